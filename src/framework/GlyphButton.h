#pragma once
// A push button that takes its picture from a shared image list by index and
// shows a different cell for its disabled, hot (mouse over), pressed and
// selected (focused) looks. Window thread only.

#include <QMargins>
#include <QPushButton>

namespace lumeno {

class TImageList;

class TGlyphButton : public QPushButton {
    Q_OBJECT
public:
    explicit TGlyphButton(QWidget *parent = nullptr);
    explicit TGlyphButton(const QString &text, QWidget *parent = nullptr);

    // Glyph of the normal look; -1 shows no glyph.
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);
    int DisabledImageIndex() const { return FDisabledImageIndex; }
    void SetDisabledImageIndex(int index);
    int HotImageIndex() const { return FHotImageIndex; }
    void SetHotImageIndex(int index);
    int PressedImageIndex() const { return FPressedImageIndex; }
    void SetPressedImageIndex(int index);
    int SelectedImageIndex() const { return FSelectedImageIndex; }
    void SetSelectedImageIndex(int index);

    // The list the glyphs come from; not owned.
    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *images);
    // Space left of, above and right of (between glyph and caption) the glyph.
    QMargins ImageMargins() const { return FImageMargins; }
    void SetImageMargins(const QMargins &margins);

    // The glyph index the button shows in its present state (falls back to
    // ImageIndex when the state's own index is -1).
    int CurrentImageIndex() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *e) override;

private:
    int FImageIndex = -1;
    int FDisabledImageIndex = -1;
    int FHotImageIndex = -1;
    int FPressedImageIndex = -1;
    int FSelectedImageIndex = -1;
    TImageList *FImages = nullptr;
    QMargins FImageMargins;
};

} // namespace lumeno
