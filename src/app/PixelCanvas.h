#pragma once
// TPixelCanvas: the zoomed view of a graphic item's picture in the pixel
// editor. Every pixel is a cell drawn like an LED (lit or dark), with lines
// between the 16-column tiles in which the sign stores a picture. A preview
// layer shows what a tool would draw (a line being dragged, text being
// placed) without changing the picture. The canvas only shows and reports
// the cells under the mouse; the editor does the drawing.
//
// Window thread only.

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace lumeno {

class TPixelCanvas : public QWidget {
    Q_OBJECT
public:
    enum class TPreview { pvNone, pvLight, pvDark };

    explicit TPixelCanvas(QWidget *Parent = nullptr);

    static constexpr int DefaultZoom = 4;
    static constexpr int MinZoom = 2;
    static constexpr int MaxZoom = 12;

    // The picture shown (the model's 384 x 16 bitmap).
    void SetPicture(const QImage &Picture);
    const QImage &Picture() const { return FPicture; }

    // Cells set in `Mask` (a bitmap of the same size, index 1) are shown lit
    // (pvLight) or dark (pvDark) in the preview colour; pvNone hides the layer.
    void SetPreview(const QImage &Mask, TPreview Kind);
    TPreview PreviewKind() const { return FPreviewKind; }

    void SetZoom(int Zoom);
    int Zoom() const { return FZoom; }

    // The cell under a point of the widget, or (-1, -1) outside the picture;
    // the middle of a cell in widget coordinates.
    QPoint CellAt(const QPoint &Pos) const;
    QPoint CellCentre(const QPoint &Cell) const;
    // The cell under the mouse, or (-1, -1).
    QPoint HoverCell() const { return FHover; }

    QSize sizeHint() const override;

signals:
    void CellPressed(QPoint Cell, Qt::MouseButton Button);
    void CellDragged(QPoint Cell);
    void CellReleased(QPoint Cell);
    void HoverChanged(QPoint Cell);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void leaveEvent(QEvent *Event) override;

private:
    void RebuildCells();
    QPoint ClampedCell(const QPoint &Pos) const;

    QImage FPicture;
    QImage FPreview;
    TPreview FPreviewKind = TPreview::pvNone;
    int FZoom = DefaultZoom;
    QPoint FHover{-1, -1};
    bool FDragging = false;
    // The cells as drawn, rebuilt only when the picture, the preview or the
    // zoom changed; a repaint copies it and adds the tile lines and the cursor.
    QImage FCells;
    bool FCellsValid = false;
    // One cell of each look (lit, dark, preview lit, preview dark), FZoom square.
    QImage FSprites[4];
};

} // namespace lumeno
