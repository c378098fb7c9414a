#pragma once
// A list of equally sized images (cells), filled by cutting strips into cells.
// Window thread only.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <vector>

namespace lumeno {

class TImageList {
public:
    explicit TImageList(int cellWidth = 16, int cellHeight = 16);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return static_cast<int>(FImages.size()); }

    // Cuts `strip` into as many whole cells as fit across its width (one row,
    // the cell height tall) and appends them in order. Pixels of exactly
    // `maskColour` become transparent. Returns the number of cells added.
    int AddMasked(const QImage &strip, const QColor &maskColour);
    void Clear();

    // The cell as an image with alpha; a null image for an index out of range.
    QImage Image(int index) const;
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const;

private:
    int FWidth;
    int FHeight;
    std::vector<QImage> FImages;
};

} // namespace lumeno
