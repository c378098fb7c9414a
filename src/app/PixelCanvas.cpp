/*
 * Draws a one-bit picture as a grid of zoomed, LED-like cells and turns the mouse into cell
 * coordinates. SetPicture, SetPreview and SetZoom clear FCellsValid. The next paintEvent then
 * rebuilds FCells, a cached RGB image of every cell, by copying one prebuilt sprite per look. Each
 * repaint copies that image and draws the tile lines and the hover frame on top. A press on a cell
 * starts a drag, and its moves and release are reported as cells clamped to the picture. Hover
 * changes are reported separately.
 */
#include "PixelCanvas.h"

#include "GraphicConvert.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>

namespace lumeno {

namespace {

const QColor kBackground(0x14, 0x14, 0x14);
const QColor kLit(0xFF, 0x6A, 0x1F);  // a lit LED
const QColor kDark(0x3C, 0x20, 0x18); // an LED that is off
const QColor kPreviewLit(0x55, 0xD0, 0xFF);
const QColor kPreviewDark(0x1E, 0x4A, 0x5E);
const QColor kTileLine(0x80, 0x80, 0x80);
const QColor kCursor(0xFF, 0xFF, 0xFF);

// These values index FSprites, so their order must match the colours array built in SetZoom.
enum TSprite { spLit, spDark, spPreviewLit, spPreviewDark };

// Reads a pixel straight from a Format_Mono scan line, where the leftmost pixel of a byte is its
// highest bit: x = 10 reads byte 1 shifted right by 5.
bool Bit(const QImage &Bitmap, int x, int y)
{
    return (Bitmap.constScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

} // namespace

TPixelCanvas::TPixelCanvas(QWidget *Parent) : QWidget(Parent)
{
    // Tracking lets hover moves arrive with no button pressed.
    setMouseTracking(true);
    // FCells covers the whole fixed-size widget, so nothing below it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FPicture = NewGraphicBitmap();
    FPreview = NewGraphicBitmap();
    // FZoom already equals DefaultZoom, but the sprites are still null, so this first call builds
    // them and fixes the widget's size.
    SetZoom(DefaultZoom);
}

void TPixelCanvas::SetPicture(const QImage &Picture)
{
    // The picture is kept as it is only when it already has the graphic's size, mono format and
    // colour table, so that index 1 is the bit Bit reads as lit. Anything else goes through
    // ToGraphicBitmap.
    FPicture = (Picture.format() == QImage::Format_Mono && Picture.size() == QSize(GraphicWidth, GraphicHeight) &&
                Picture.colorTable() == NewGraphicBitmap().colorTable())
                   ? Picture
                   : ToGraphicBitmap(Picture);
    FCellsValid = false;
    update();
}

void TPixelCanvas::SetPreview(const QImage &Mask, TPreview Kind)
{
    // With no layer shown and none asked for, nothing is repainted.
    if (Kind == TPreview::pvNone && FPreviewKind == TPreview::pvNone)
        return;
    // A null mask hides the layer whatever Kind says. The old FPreview stays but is not read while
    // the kind is pvNone.
    FPreviewKind = Mask.isNull() ? TPreview::pvNone : Kind;
    if (FPreviewKind != TPreview::pvNone)
        FPreview = Mask.format() == QImage::Format_Mono ? Mask : ToGraphicBitmap(Mask);
    FCellsValid = false;
    update();
}

void TPixelCanvas::SetZoom(int Zoom)
{
    // Out-of-range values are pulled in: 15 becomes 12 and 1 becomes 2.
    Zoom = qBound(MinZoom, Zoom, MaxZoom);
    if (Zoom == FZoom && !FSprites[0].isNull())
        return;
    FZoom = Zoom;
    // The LED of a cell: a round dot from zoom 5 on, a square below; the last
    // row and column of the cell stay background, so the dots stand apart.
    const QColor colours[4] = {kLit, kDark, kPreviewLit, kPreviewDark};
    for (int i = 0; i < 4; ++i) {
        QImage sprite(FZoom, FZoom, QImage::Format_RGB32);
        sprite.fill(kBackground);
        QPainter p(&sprite);
        if (FZoom >= 5) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colours[i]);
            p.drawEllipse(QRectF(0, 0, FZoom - 1, FZoom - 1));
        } else {
            // At zoom 4 this is a 3 x 3 block of colour inside a 4 x 4 sprite.
            p.fillRect(0, 0, FZoom - 1, FZoom - 1, colours[i]);
        }
        FSprites[i] = sprite;
    }
    FCellsValid = false;
    // The size follows the zoom, so a scroll area around the canvas sees the new extent.
    setFixedSize(sizeHint());
    update();
}

QSize TPixelCanvas::sizeHint() const
{
    return QSize(GraphicWidth * FZoom, GraphicHeight * FZoom);
}

QPoint TPixelCanvas::CellAt(const QPoint &Pos) const
{
    // This is tested before dividing because integer division truncates toward zero: x = -3 at
    // zoom 4 would give 0 and be taken as column 0.
    if (Pos.x() < 0 || Pos.y() < 0)
        return QPoint(-1, -1);
    const int x = Pos.x() / FZoom, y = Pos.y() / FZoom;
    if (x >= GraphicWidth || y >= GraphicHeight)
        return QPoint(-1, -1);
    return QPoint(x, y);
}

QPoint TPixelCanvas::ClampedCell(const QPoint &Pos) const
{
    // Drags use this so a pointer beyond the widget still reports an edge cell: at zoom 4, x = -20
    // gives 0 and x = 2000 gives 383.
    return QPoint(qBound(0, Pos.x() / FZoom, GraphicWidth - 1), qBound(0, Pos.y() / FZoom, GraphicHeight - 1));
}

QPoint TPixelCanvas::CellCentre(const QPoint &Cell) const
{
    return QPoint(Cell.x() * FZoom + FZoom / 2, Cell.y() * FZoom + FZoom / 2);
}

void TPixelCanvas::RebuildCells()
{
    const QSize size = sizeHint();
    if (FCells.size() != size)
        FCells = QImage(size, QImage::Format_RGB32);
    // RGB32 takes four bytes per pixel, so a sprite row is FZoom * 4 bytes and cell x starts x *
    // rowBytes into the scan line. At zoom 4, cell 2 starts at byte 32.
    const size_t rowBytes = static_cast<size_t>(FZoom) * 4;
    const bool preview = FPreviewKind != TPreview::pvNone;
    const TSprite previewSprite = FPreviewKind == TPreview::pvDark ? spPreviewDark : spPreviewLit;
    for (int y = 0; y < GraphicHeight; ++y)
        for (int x = 0; x < GraphicWidth; ++x) {
            TSprite s = Bit(FPicture, x, y) ? spLit : spDark;
            // The preview replaces the picture's look only where its mask bit is set.
            if (preview && Bit(FPreview, x, y))
                s = previewSprite;
            const QImage &sprite = FSprites[s];
            for (int sy = 0; sy < FZoom; ++sy)
                std::memcpy(FCells.scanLine(y * FZoom + sy) + static_cast<size_t>(x) * rowBytes,
                            sprite.constScanLine(sy), rowBytes);
        }
    FCellsValid = true;
}

void TPixelCanvas::paintEvent(QPaintEvent *)
{
    // The rebuild happens only here, so several setters called in a row cost one rebuild.
    if (!FCellsValid)
        RebuildCells();
    QPainter p(this);
    // At zoom 4 the first tile line falls at x = 63, the background column of cell 15.
    p.drawImage(0, 0, FCells);
    // Tile borders in the gap after every 16th column.
    for (int tile = 1; tile < GraphicTileCount; ++tile)
        p.fillRect(tile * 16 * FZoom - 1, 0, 1, height(), kTileLine);
    // The frame starts one pixel before the cell and is FZoom wide, so its outline lies in the
    // background gaps around the cell's dot.
    if (FHover.x() >= 0) {
        p.setPen(kCursor);
        p.setBrush(Qt::NoBrush);
        p.drawRect(FHover.x() * FZoom - 1, FHover.y() * FZoom - 1, FZoom, FZoom);
    }
}

void TPixelCanvas::mousePressEvent(QMouseEvent *Event)
{
    const QPoint cell = CellAt(Event->position().toPoint());
    // Only left and right presses on a cell start a drag; others, and presses outside the picture,
    // are ignored.
    if (cell.x() < 0 || (Event->button() != Qt::LeftButton && Event->button() != Qt::RightButton))
        return;
    // The hover is brought up to date before CellPressed, so a listener reading HoverCell sees the
    // pressed cell.
    if (cell != FHover) {
        FHover = cell;
        update();
        emit HoverChanged(cell);
    }
    FDragging = true;
    emit CellPressed(cell, Event->button());
}

void TPixelCanvas::mouseMoveEvent(QMouseEvent *Event)
{
    const QPoint pos = Event->position().toPoint();
    const QPoint cell = CellAt(pos);
    if (cell != FHover) {
        FHover = cell;
        update();
        emit HoverChanged(cell);
    }
    // Drag positions are clamped rather than checked, so a drag that leaves the widget keeps
    // reporting edge cells.
    if (FDragging)
        emit CellDragged(ClampedCell(pos));
}

void TPixelCanvas::mouseReleaseEvent(QMouseEvent *Event)
{
    // A release whose press did not start a drag reports nothing.
    if (!FDragging)
        return;
    FDragging = false;
    emit CellReleased(ClampedCell(Event->position().toPoint()));
}

void TPixelCanvas::leaveEvent(QEvent *)
{
    // When the pointer left from outside the picture, the hover is already clear, so no repaint or
    // signal follows.
    if (FHover.x() < 0)
        return;
    FHover = QPoint(-1, -1);
    update();
    emit HoverChanged(FHover);
}

} // namespace lumeno
