#include "TextRenderer.h"

#include "GraphicConvert.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace lumeno {

namespace {

// One line only: breaks of any kind and tabs become spaces.
QString OneLine(const QString &Text)
{
    QString line = Text;
    for (QChar &c : line) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x2028 || u == 0x2029 || u == 0x0B || u == 0x0C)
            c = QLatin1Char(' ');
    }
    return line;
}

// Whether the family has a face of its own for bold. Without one (GNU
// Unifont has none, and Qt does not embolden fixed-pitch faces) the renderer
// widens every stroke by one pixel itself.
bool HasBoldFace(const QString &Family)
{
    const QStringList styles = QFontDatabase::styles(Family);
    for (const QString &style : styles)
        if (QFontDatabase::weight(Family, style) >= QFont::DemiBold)
            return true;
    return false;
}

} // namespace

bool TTextRenderer::FamilyInstalled(const QString &Family)
{
    if (Family.trimmed().isEmpty())
        return false;
    const QStringList families = QFontDatabase::families();
    for (const QString &f : families)
        if (f.compare(Family, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QFont TTextRenderer::FontFor(const TTextRenderOptions &Options)
{
    QFont font(Options.Family);
    font.setPixelSize(qBound(TextMinPixelSize, Options.PixelSize, TextMaxPixelSize));
    font.setBold(Options.Bold && HasBoldFace(Options.Family));
    // Whole pixels only: no grey edges to threshold away, outlines snapped to
    // the pixel grid.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

TRenderedText TTextRenderer::Render(const QString &Text, const TTextRenderOptions &Options)
{
    return Draw(Text, Options, false);
}

TRenderedText TTextRenderer::RenderNatural(const QString &Text, const TTextRenderOptions &Options)
{
    return Draw(Text, Options, true);
}

TRenderedText TTextRenderer::Draw(const QString &Text, const TTextRenderOptions &Options, bool Natural)
{
    TRenderedText out;
    out.Picture = NewGraphicBitmap();
    if (Natural)
        out.Picture = out.Picture.copy(0, 0, 1, GraphicHeight);
    const QString line = OneLine(Text);
    if (line.isEmpty())
        return out;

    const QFont font = FontFor(Options);
    const bool widenStrokes = Options.Bold && !font.bold();
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(line.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (!textLine.isValid()) {
        layout.endLayout();
        return out;
    }
    textLine.setLineWidth(1.0e6);
    textLine.setPosition(QPointF(0, 0));
    layout.endLayout();

    const int width = static_cast<int>(std::ceil(textLine.naturalTextWidth() - 1.0e-3));
    out.RenderedWidth = width;
    const int offsetX = qBound(-TextMaxOffset, Options.OffsetX, TextMaxOffset);
    const int offsetY = qBound(-TextMaxOffset, Options.OffsetY, TextMaxOffset);
    int left = 0;
    int pictureWidth = GraphicWidth;
    if (Natural) {
        // Ink may reach past the line's advance (strokes widened for bold, a
        // glyph overhanging its cell): draw with room for it, keep what is lit.
        const int overhang = qMax(font.pixelSize(), 1) + 1;
        pictureWidth = qBound(1, width + overhang, TextMaxNaturalWidth);
        out.Picture = QImage(pictureWidth, GraphicHeight, QImage::Format_Mono);
        out.Picture.setColorTable(NewGraphicBitmap().colorTable());
        out.Picture.fill(0);
    }
    switch (Natural ? TTextAlign::taLeft : Options.Align) {
    case TTextAlign::taLeft: left = 0; break;
    case TTextAlign::taCenter: left = (GraphicWidth - width) / 2; break;
    case TTextAlign::taRight: left = GraphicWidth - width; break;
    }
    if (!Natural)
        left += offsetX;
    out.Left = left;

    // The baseline sits at the primary font's ascent below the top row, also
    // when a fallback font made the line's own ascent larger.
    const QFontMetrics metrics(font);
    const int baseline = offsetY + metrics.ascent();
    // The canvas reaches well above and below the 16 rows, so that ink which
    // falls outside them can be seen and reported.
    const int reach = 2 * qMax(font.pixelSize(), metrics.height());
    const int canvasTop = qMin(0, baseline - reach);
    const int canvasBottom = qMax(GraphicHeight, baseline + reach);
    QImage canvas(pictureWidth, canvasBottom - canvasTop, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setPen(Qt::white);
        const QPointF origin(left - textLine.naturalTextRect().x(), baseline - canvasTop - textLine.ascent());
        layout.draw(&painter, origin);
    }

    // Threshold into the model's bitmap (index 1 = lit), watching the rows
    // outside the picture; a bold without a bold face lights each pixel's
    // right neighbour too.
    int lastLit = -1;
    for (int cy = 0; cy < canvas.height(); ++cy) {
        const QRgb *src = reinterpret_cast<const QRgb *>(canvas.constScanLine(cy));
        const int y = cy + canvasTop;
        const bool inside = y >= 0 && y < GraphicHeight;
        uchar *dst = inside ? out.Picture.scanLine(y) : nullptr;
        bool previous = false;
        for (int x = 0; x < pictureWidth; ++x) {
            const bool on = qGray(src[x]) >= 128;
            const bool lit = on || (widenStrokes && previous);
            previous = on;
            if (!lit)
                continue;
            if (!inside) {
                out.ClippedVertically = true;
                break;
            }
            dst[x >> 3] = static_cast<uchar>(dst[x >> 3] | (0x80u >> (x & 7)));
            if (x > lastLit)
                lastLit = x;
        }
    }
    if (Natural) {
        pictureWidth = qBound(1, qMax(width, lastLit + 1), TextMaxNaturalWidth);
        out.Picture = out.Picture.copy(0, 0, pictureWidth, GraphicHeight);
    }
    out.CutHorizontally = left < 0 || left + width > pictureWidth;
    return out;
}

QString TTextRenderer::CutReport(const TRenderedText &Result)
{
    QStringList parts;
    if (Result.RenderedWidth > GraphicWidth)
        parts << QCoreApplication::translate("TextRenderer", "text is %1 px wide, cut to %2")
                     .arg(Result.RenderedWidth)
                     .arg(GraphicWidth);
    else if (Result.CutHorizontally)
        parts << QCoreApplication::translate("TextRenderer", "text runs past the edge of the %1 columns and is cut")
                     .arg(GraphicWidth);
    if (Result.ClippedVertically)
        parts << QCoreApplication::translate("TextRenderer", "text does not fit in the %1 rows and is clipped")
                     .arg(GraphicHeight);
    return parts.join(QStringLiteral("; "));
}

} // namespace lumeno
