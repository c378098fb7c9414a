#pragma once
// Text drawn into the picture of a graphic item: one line of any script,
// shaped and ordered by Qt's text layout (HarfBuzz shaping, so Arabic letters
// join; the bidirectional algorithm, so Hebrew and Arabic run right to left
// and mixed runs are ordered; characters missing in the chosen font taken
// from another font through fontconfig), drawn without anti-aliasing and
// reduced to lit / unlit by a threshold. The result is the model's bitmap
// (see GraphicConvert.h: 384 x 16, Format_Mono, {black, white}), so it is
// encoded and stored like a loaded picture.
//
// The default font is GNU Unifont at 16 px: every glyph of it lies inside
// its 14 px ascent and 2 px descent, so the baseline sits on row 14 and
// nothing is cut. Other fonts and sizes use the same baseline (their own
// ascent from the top, moved by the y offset); ink outside the 16 rows is
// clipped and reported.
//
// Thread-safety: needs a QGuiApplication (the font database). Render is
// reentrant: any thread may call it once the application exists; each call
// uses only its own font, layout and images.

#include <QImage>
#include <QString>

namespace lumeno {

enum class TTextAlign { taLeft, taCenter, taRight };

struct TTextRenderOptions {
    QString Family = QStringLiteral("Unifont");
    int PixelSize = 16;
    TTextAlign Align = TTextAlign::taLeft;
    // Moves the aligned text right / down by this many pixels (negative: left / up).
    int OffsetX = 0;
    int OffsetY = 0;
    bool Bold = false; // the bold face, or strokes one pixel wider when the family has none

    bool operator==(const TTextRenderOptions &o) const
    {
        return Family == o.Family && PixelSize == o.PixelSize && Align == o.Align && OffsetX == o.OffsetX &&
               OffsetY == o.OffsetY && Bold == o.Bold;
    }
    bool operator!=(const TTextRenderOptions &o) const { return !(*this == o); }
};

// Accepted ranges of the options (wider values are brought into them).
constexpr int TextMinPixelSize = 4;
constexpr int TextMaxPixelSize = 64;
constexpr int TextMaxOffset = 384;
// Widest picture RenderNatural makes (columns beyond it are cut).
constexpr int TextMaxNaturalWidth = 32768;

struct TRenderedText {
    QImage Picture;                 // 384 x 16 model bitmap, lit pixels white (RenderNatural: W x 16)
    int RenderedWidth = 0;          // advance width of the whole line, pixels
    int Left = 0;                   // column where the line's box starts (may be < 0)
    bool CutHorizontally = false;   // the line's box reaches beyond column 0 or 383
    bool ClippedVertically = false; // some ink fell above row 0 or below row 15
};

class TTextRenderer {
public:
    // Whether `Family` names an installed font family (any case). A family that
    // is not installed would silently be replaced by another one, so callers
    // refuse it instead.
    static bool FamilyInstalled(const QString &Family);

    // The text as one line (line breaks and tabs count as spaces) into a new
    // picture. Alignment places the line's box at the left edge, in the middle
    // or at the right edge of the 384 columns, then the offsets move it. A line
    // wider than 384 px is cut at the right edge, or at the left edge when it
    // is right-aligned. The base direction follows the first strong character.
    static TRenderedText Render(const QString &Text, const TTextRenderOptions &Options = {});

    // The same line at its natural width, nothing cut at the sides: Picture is
    // as wide as the line's box, or as its ink where that reaches further
    // (strokes widened for bold, a glyph overhanging its advance), at least 1
    // and at most TextMaxNaturalWidth columns, and 16 rows, Format_Mono {black, white}, the box starting at
    // column 0. Alignment and OffsetX do not apply; OffsetY does. Its first 384
    // columns are exactly what Render draws for a left-aligned line.
    static TRenderedText RenderNatural(const QString &Text, const TTextRenderOptions &Options = {});

    // The font the renderer uses for these options.
    static QFont FontFor(const TTextRenderOptions &Options);

    // One line of the report for a caller: "text is N px wide, cut to 384",
    // and/or that the text did not fit in the 16 rows. Empty when nothing was cut.
    static QString CutReport(const TRenderedText &Result);

private:
    static TRenderedText Draw(const QString &Text, const TTextRenderOptions &Options, bool Natural);
};

} // namespace lumeno
