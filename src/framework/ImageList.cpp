/*
 * Keeps a vector of equally sized images cut from strips and hands out a cell as an image, a
 * pixmap or an icon, each built from the stored image on every call.
 */
#include "ImageList.h"

namespace lumeno {

// Non-positive cell sizes fall back to 16.
TImageList::TImageList(int cellWidth, int cellHeight)
    : FWidth(cellWidth > 0 ? cellWidth : 16), FHeight(cellHeight > 0 ? cellHeight : 16)
{
}

int TImageList::AddMasked(const QImage &strip, const QColor &maskColour)
{
    if (strip.isNull() || strip.height() < FHeight)
        return 0;
    // ARGB32 gives one 32-bit QRgb per pixel, so scan lines can be read as QRgb arrays. Alpha is
    // ignored when matching the mask colour, and a matching pixel becomes fully transparent 0.
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb mask = maskColour.rgb() & 0x00FFFFFFu;
    // Columns past the last whole cell are dropped: a 100 px strip with 16 px cells gives 6 cells.
    const int cells = source.width() / FWidth;
    for (int c = 0; c < cells; ++c) {
        QImage cell = source.copy(c * FWidth, 0, FWidth, FHeight);
        for (int y = 0; y < FHeight; ++y) {
            auto *line = reinterpret_cast<QRgb *>(cell.scanLine(y));
            for (int x = 0; x < FWidth; ++x) {
                if ((line[x] & 0x00FFFFFFu) == mask)
                    line[x] = 0;
            }
        }
        FImages.push_back(std::move(cell));
    }
    return cells;
}

void TImageList::Clear()
{
    FImages.clear();
}

QImage TImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        return QImage();
    return FImages[static_cast<size_t>(index)];
}

QPixmap TImageList::Pixmap(int index) const
{
    const QImage image = Image(index);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon TImageList::Icon(int index) const
{
    const QPixmap pixmap = Pixmap(index);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

} // namespace lumeno
