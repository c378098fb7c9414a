// Draws the button glyph strip of the desktop tool: a 640 x 416 picture of
// 16 x 16 cells, 40 to a row, 8-bit RGB, pure magenta where a cell is
// transparent. Each glyph takes four cells in a row: normal, disabled (grey),
// hot (orange) and pressed (light blue). Only the glyphs the tool uses are
// drawn; every other cell stays transparent.
//
// Usage: lumeno-glyphgen OUTPUT.png

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCell = 16;
constexpr int kColumns = 40;
constexpr int kWidth = 640;
constexpr int kHeight = 416;
const QRgb kMagenta = qRgb(255, 0, 255);

using DrawFn = std::function<void(QPainter &)>;

QPen Outline(const QColor &colour, qreal width = 1.0)
{
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// A thick arrow shaft with a triangular head, from `from` to `to`.
void Arrow(QPainter &p, QPointF from, QPointF to, const QColor &fill, qreal shaft, qreal head)
{
    const QPointF d = to - from;
    const qreal length = std::hypot(d.x(), d.y());
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    const QPointF base = to - u * head;
    QPolygonF shape;
    shape << from + n * (shaft / 2) << base + n * (shaft / 2) << base + n * head << to << base - n * head
          << base - n * (shaft / 2) << from - n * (shaft / 2);
    p.setPen(Outline(fill.darker(160)));
    p.setBrush(fill);
    p.drawPolygon(shape);
}

void FloppyDisk(QPainter &p)
{
    p.setPen(Outline(QColor(20, 30, 90)));
    p.setBrush(QColor(40, 70, 170));
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(12.5, 1.5);
    body.lineTo(14.5, 3.5);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    p.drawPath(body);
    // Metal shutter with its slot.
    p.setPen(Outline(QColor(90, 90, 100)));
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(QRectF(4.5, 1.5, 7, 4.5));
    p.setBrush(QColor(40, 70, 170));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(8.5, 2.5, 2, 3));
    // Label.
    p.setPen(Outline(QColor(150, 150, 160)));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(3.5, 8.5, 9, 6));
    p.setPen(Outline(QColor(120, 120, 200)));
    p.drawLine(QPointF(5, 10.5), QPointF(11, 10.5));
    p.drawLine(QPointF(5, 12.5), QPointF(11, 12.5));
}

void Disc(QPainter &p, const QColor &colour)
{
    QRadialGradient shade(QPointF(6, 5), 10);
    shade.setColorAt(0, colour.lighter(150));
    shade.setColorAt(1, colour);
    p.setPen(Outline(colour.darker(170)));
    p.setBrush(shade);
    p.drawEllipse(QRectF(1, 1, 14, 14));
}

void StopMark(QPainter &p)
{
    Disc(p, QColor(200, 30, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(5, 5, 6, 6));
}

void PlayMark(QPainter &p)
{
    Disc(p, QColor(30, 150, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    QPolygonF triangle;
    triangle << QPointF(6, 4.5) << QPointF(12, 8) << QPointF(6, 11.5);
    p.drawPolygon(triangle);
}

void DeviceWithArrow(QPainter &p)
{
    // The sign: a dark box with a row of lit dots.
    p.setPen(Outline(QColor(40, 40, 40)));
    p.setBrush(QColor(70, 70, 80));
    p.drawRect(QRectF(0.5, 9.5, 15, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 170, 0));
    for (int i = 0; i < 6; ++i)
        p.drawEllipse(QRectF(2 + i * 2.2, 11.5, 1.6, 1.6));
    Arrow(p, QPointF(8, 0.5), QPointF(8, 9), QColor(30, 110, 230), 3.0, 3.5);
}

void Folder(QPainter &p, bool open)
{
    p.setPen(Outline(QColor(150, 110, 20)));
    p.setBrush(QColor(225, 180, 60));
    QPainterPath back;
    back.moveTo(0.5, 4.5);
    back.lineTo(5.5, 4.5);
    back.lineTo(7, 6);
    back.lineTo(14.5, 6);
    back.lineTo(14.5, 14.5);
    back.lineTo(0.5, 14.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(250, 215, 100));
    QPainterPath front;
    if (open) {
        front.moveTo(2.5, 8.5);
        front.lineTo(15.5, 8.5);
        front.lineTo(13.5, 14.5);
        front.lineTo(0.5, 14.5);
    } else {
        front.moveTo(0.5, 8);
        front.lineTo(14.5, 8);
        front.lineTo(14.5, 14.5);
        front.lineTo(0.5, 14.5);
    }
    front.closeSubpath();
    p.drawPath(front);
}

void FolderWithArrow(QPainter &p)
{
    Folder(p, false);
    Arrow(p, QPointF(10.5, 0.5), QPointF(10.5, 11), QColor(30, 150, 40), 3.0, 3.5);
}

void LoadFolder(QPainter &p)
{
    Folder(p, true);
    Arrow(p, QPointF(10.5, 9), QPointF(10.5, 0.5), QColor(30, 110, 230), 2.6, 3.0);
}

void ArcArrow(QPainter &p, qreal startDeg, const QColor &colour)
{
    // An arc of 120 degrees round the centre, ending in an arrow head.
    const QPointF c(8, 8);
    const qreal r = 5.5;
    QPainterPath arc;
    arc.arcMoveTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), startDeg);
    arc.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), startDeg, 120);
    p.setPen(Outline(colour, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    const qreal end = (startDeg + 120) * kPi / 180.0;
    const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
    // Tangent in the direction of travel (counter-clockwise on screen).
    const QPointF t(-std::sin(end), -std::cos(end));
    const QPointF n(-t.y(), t.x());
    QPolygonF head;
    head << tip + t * 4.0 << tip + n * 3.2 << tip - n * 3.2;
    p.setPen(Outline(colour.darker(140)));
    p.setBrush(colour);
    p.drawPolygon(head);
}

void CirclingArrows(QPainter &p)
{
    ArcArrow(p, 40, QColor(30, 150, 40));
    ArcArrow(p, 220, QColor(30, 150, 40));
}

void BackArrow(QPainter &p)
{
    // A hook: from the lower right up and round to the left, head pointing left.
    QPainterPath hook;
    hook.moveTo(12, 14);
    hook.lineTo(12, 9);
    hook.cubicTo(12, 5, 10, 4.5, 7, 4.5);
    hook.lineTo(5.5, 4.5);
    p.setPen(Outline(QColor(30, 90, 200), 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    QPolygonF head;
    head << QPointF(1, 4.5) << QPointF(6, 0.5) << QPointF(6, 8.5);
    p.setPen(Outline(QColor(20, 60, 150)));
    p.setBrush(QColor(30, 90, 200));
    p.drawPolygon(head);
}

void InvertMark(QPainter &p)
{
    // Half black, half white square: black and white swap.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    p.drawRect(QRectF(1, 1, 7, 14));
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(8, 1, 7, 14));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(2.5, 5.5, 5, 5));
    p.setBrush(QColor(0, 0, 0));
    p.drawEllipse(QRectF(8.5, 5.5, 5, 5));
    p.setPen(Outline(QColor(60, 60, 60)));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, 15, 15));
}

// The four looks of a glyph from its normal picture.
QRgb Look(QRgb pixel, int look)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    const int luma = (r * 30 + g * 59 + b * 11) / 100;
    // Tints towards a colour, keeping light and dark parts apart.
    auto tint = [&](int tr, int tg, int tb, int percent) {
        const int f = 160 + luma * 95 / 255; // 160..255
        const auto blend = [percent](int from, int to) { return (from * (100 - percent) + to * percent) / 100; };
        return qRgb(blend(r, tr * f / 255), blend(g, tg * f / 255), blend(b, tb * f / 255));
    };
    switch (look) {
    case 1: { // disabled: light grey
        const int grey = 110 + luma * 130 / 255;
        return qRgb(grey, grey, grey);
    }
    case 2: // hot: orange
        return tint(255, 150, 20, 75);
    case 3: // pressed: light blue
        return tint(140, 200, 255, 70);
    default: return qRgb(r, g, b);
    }
}

void PutGlyph(QImage &strip, int index, const DrawFn &draw)
{
    QImage art(kCell, kCell, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    for (int look = 0; look < 4; ++look) {
        const int cell = index + look;
        const int x0 = (cell % kColumns) * kCell;
        const int y0 = (cell / kColumns) * kCell;
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                const QRgb pixel = art.pixel(x, y); // unpremultiplied
                if (qAlpha(pixel) < 110)
                    continue; // stays transparent (magenta)
                QRgb out = Look(pixel, look);
                if ((out & 0xFFFFFFu) == (kMagenta & 0xFFFFFFu))
                    out = qRgb(254, 0, 254); // never the transparent colour by accident
                strip.setPixel(x0 + x, y0 + y, out);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    QImage strip(kWidth, kHeight, QImage::Format_RGB888);
    strip.fill(QColor(255, 0, 255));

    PutGlyph(strip, 4, FloppyDisk);        // save
    PutGlyph(strip, 60, LoadFolder);       // load picture
    PutGlyph(strip, 104, StopMark);        // disconnect
    PutGlyph(strip, 108, PlayMark);        // connect
    PutGlyph(strip, 160, DeviceWithArrow); // restore to the sign
    PutGlyph(strip, 220, FolderWithArrow); // backup to a file
    PutGlyph(strip, 240, CirclingArrows);  // refresh ports
    PutGlyph(strip, 264, BackArrow);       // revert
    PutGlyph(strip, 276, InvertMark);      // invert picture

    if (!strip.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
