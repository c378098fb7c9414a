// The text renderer on real fonts: Latin pixels against the outlines of the
// font itself, Unifont's glyphs inside the 16 rows, CJK cell widths, Arabic
// joining, right-to-left and mixed runs, alignment, offsets, cutting and
// clipping reports, and that only black and white come out.

#include "TextRenderer.h"

#include "GraphicConvert.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>

#include <gtest/gtest.h>

using namespace lumeno;

namespace {

bool Lit(const QImage &bmp, int x, int y)
{
    return bmp.pixelIndex(x, y) == 1;
}

int CountLit(const QImage &bmp)
{
    int n = 0;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            n += Lit(bmp, x, y);
    return n;
}

// Rows of columns [x0, x0 + w) as '#' and '.', for readable failures.
std::string Cells(const QImage &bmp, int x0, int w)
{
    std::string s;
    for (int y = 0; y < GraphicHeight; ++y) {
        for (int x = x0; x < x0 + w; ++x)
            s += (x >= 0 && x < GraphicWidth && Lit(bmp, x, y)) ? '#' : '.';
        s += '\n';
    }
    return s;
}

int RightmostLitColumn(const QImage &bmp)
{
    for (int x = GraphicWidth - 1; x >= 0; --x)
        for (int y = 0; y < GraphicHeight; ++y)
            if (Lit(bmp, x, y))
                return x;
    return -1;
}

QRawFont Unifont16()
{
    QRawFont raw = QRawFont::fromFont(TTextRenderer::FontFor(TTextRenderOptions{}));
    EXPECT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName(), QStringLiteral("Unifont"));
    return raw;
}

// The cell of one character as the font's outline draws it: a pixel is lit
// when its centre lies inside the glyph's path (Unifont's outlines are unions
// of whole pixel squares). Baseline at row 14, the cell `width` wide.
std::string OutlineCells(const QRawFont &raw, QChar c, int width)
{
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString(c));
    EXPECT_EQ(glyphs.size(), 1);
    EXPECT_NE(glyphs.value(0), 0u) << "no glyph for U+" << std::hex << c.unicode();
    const QPainterPath path = raw.pathForGlyph(glyphs.value(0));
    std::string s;
    for (int y = 0; y < GraphicHeight; ++y) {
        for (int x = 0; x < width; ++x)
            s += path.contains(QPointF(x + 0.5, y + 0.5 - 14)) ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(TextRenderer, LatinPixelsAreTheFontsOwnGlyphs)
{
    const QRawFont raw = Unifont16();
    const QString text = QStringLiteral("MWg Hello, Ejy|ÉÅ§@");
    const TRenderedText r = TTextRenderer::Render(text);
    ASSERT_EQ(r.RenderedWidth, 8 * text.size());
    EXPECT_FALSE(r.CutHorizontally);
    EXPECT_FALSE(r.ClippedVertically);
    for (int i = 0; i < text.size(); ++i)
        EXPECT_EQ(Cells(r.Picture, 8 * i, 8), OutlineCells(raw, text.at(i), 8))
            << "character " << i << " '" << QString(text.at(i)).toStdString() << "'";
    // Nothing beyond the text.
    for (int x = 8 * text.size(); x < GraphicWidth; ++x)
        for (int y = 0; y < GraphicHeight; ++y)
            ASSERT_FALSE(Lit(r.Picture, x, y)) << x << "," << y;
    // M and W use their full height: the top of their strokes is row 4, the
    // bottom row 13, just above the baseline; g reaches row 15.
    EXPECT_EQ(Cells(r.Picture, 0, 8).substr(4 * 9, 8), ".#....#.");
    EXPECT_EQ(Cells(r.Picture, 0, 8).substr(13 * 9, 8), ".#....#.");
    EXPECT_NE(Cells(r.Picture, 16, 8).substr(15 * 9, 8), "........");
}

// Every glyph of Unifont's Basic Multilingual Plane lies inside ascent 14 and
// descent 2, so with the baseline on row 14 no glyph is cut.
TEST(TextRenderer, EveryUnifontGlyphFitsTheSixteenRows)
{
    const QRawFont raw = Unifont16();
    EXPECT_EQ(raw.ascent(), 14.0);
    EXPECT_EQ(raw.descent(), 2.0);
    int checked = 0;
    QString tallest;
    for (char32_t u = 0x20; u < 0x10000; ++u) {
        if (u >= 0xD800 && u < 0xE000)
            continue;
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(static_cast<char16_t>(u))));
        if (glyphs.size() != 1 || glyphs[0] == 0)
            continue;
        const QRectF box = raw.pathForGlyph(glyphs[0]).boundingRect();
        if (box.isEmpty())
            continue;
        ++checked;
        ASSERT_GE(box.top(), -14.0) << "U+" << std::hex << u;
        ASSERT_LE(box.bottom(), 2.0) << "U+" << std::hex << u;
        if (box.top() == -14.0 && tallest.size() < 40)
            tallest += QChar(static_cast<char16_t>(u));
    }
    EXPECT_GT(checked, 50000);
    // Glyphs that touch row 0 come out whole and nothing is reported clipped.
    ASSERT_FALSE(tallest.isEmpty());
    const TRenderedText r = TTextRenderer::Render(tallest + QStringLiteral("gjpqy"));
    EXPECT_FALSE(r.ClippedVertically);
    bool top = false, bottom = false;
    for (int x = 0; x < GraphicWidth; ++x) {
        top = top || Lit(r.Picture, x, 0);
        bottom = bottom || Lit(r.Picture, x, 15);
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);
}

TEST(TextRenderer, CjkGlyphsAreSixteenPixelsWide)
{
    const QRawFont raw = Unifont16();
    const QString text = QStringLiteral("中文字幕漢字");
    const TRenderedText r = TTextRenderer::Render(text);
    EXPECT_EQ(r.RenderedWidth, 16 * text.size());
    for (int i = 0; i < text.size(); ++i)
        EXPECT_EQ(Cells(r.Picture, 16 * i, 16), OutlineCells(raw, text.at(i), 16)) << "character " << i;
    // Latin and CJK mixed: 8 + 16 + 8.
    EXPECT_EQ(TTextRenderer::Render(QStringLiteral("a中b")).RenderedWidth, 32);
}

TEST(TextRenderer, ArabicLettersJoin)
{
    const QString joined = QStringLiteral("سلام");
    QString apart;
    for (QChar c : joined) {
        if (!apart.isEmpty())
            apart += QChar(0x200C); // zero width non-joiner
        apart += c;
    }
    const TRenderedText a = TTextRenderer::Render(joined);
    const TRenderedText b = TTextRenderer::Render(apart);
    EXPECT_GT(a.RenderedWidth, 0);
    EXPECT_GT(CountLit(a.Picture), 0);
    EXPECT_NE(a.Picture, b.Picture) << Cells(a.Picture, 0, 40) << "\n" << Cells(b.Picture, 0, 40);
    // Joined letters connect along the baseline: the joined word has a run of
    // lit pixels on one row that is longer than any of the separate letters'.
    auto longestRun = [](const QImage &bmp) {
        int best = 0;
        for (int y = 0; y < GraphicHeight; ++y)
            for (int x = 0, run = 0; x < GraphicWidth; ++x) {
                run = Lit(bmp, x, y) ? run + 1 : 0;
                best = qMax(best, run);
            }
        return best;
    };
    EXPECT_GT(longestRun(a.Picture), longestRun(b.Picture));
}

TEST(TextRenderer, RightToLeftLineRightAlignedEndsAtTheLastColumn)
{
    const QRawFont raw = Unifont16();
    const QString hebrew = QStringLiteral("שלום");
    TTextRenderOptions o;
    o.Align = TTextAlign::taRight;
    const TRenderedText r = TTextRenderer::Render(hebrew, o);
    ASSERT_EQ(r.RenderedWidth, 32);
    EXPECT_EQ(r.Left + r.RenderedWidth - 1, 383);
    EXPECT_FALSE(r.CutHorizontally);
    // Right to left: the first letter is the rightmost cell, the last the leftmost.
    for (int i = 0; i < hebrew.size(); ++i)
        EXPECT_EQ(Cells(r.Picture, 376 - 8 * i, 8), OutlineCells(raw, hebrew.at(i), 8)) << "letter " << i;
    const QRectF shin = raw.pathForGlyph(raw.glyphIndexesForString(hebrew.left(1)).value(0)).boundingRect();
    EXPECT_EQ(RightmostLitColumn(r.Picture), 376 + qCeil(shin.right()) - 1);
}

// Mixed runs: a left-to-right line keeps "AB" first and shows the Hebrew word
// after it in right-to-left order; a line that starts with Hebrew runs right
// to left as a whole.
TEST(TextRenderer, MixedRunsAreOrdered)
{
    const QRawFont raw = Unifont16();
    const TRenderedText ltr = TTextRenderer::Render(QStringLiteral("AB אב"));
    EXPECT_EQ(Cells(ltr.Picture, 0, 8), OutlineCells(raw, u'A', 8));
    EXPECT_EQ(Cells(ltr.Picture, 8, 8), OutlineCells(raw, u'B', 8));
    EXPECT_EQ(Cells(ltr.Picture, 24, 8), OutlineCells(raw, QChar(0x05D1), 8));
    EXPECT_EQ(Cells(ltr.Picture, 32, 8), OutlineCells(raw, QChar(0x05D0), 8));

    const TRenderedText rtl = TTextRenderer::Render(QStringLiteral("אב AB"));
    EXPECT_EQ(Cells(rtl.Picture, 32, 8), OutlineCells(raw, QChar(0x05D0), 8));
    EXPECT_EQ(Cells(rtl.Picture, 24, 8), OutlineCells(raw, QChar(0x05D1), 8));
    EXPECT_EQ(Cells(rtl.Picture, 0, 8), OutlineCells(raw, u'A', 8));
    EXPECT_EQ(Cells(rtl.Picture, 8, 8), OutlineCells(raw, u'B', 8));
}

QImage Shifted(const QImage &bmp, int dx)
{
    QImage out = NewGraphicBitmap();
    for (int y = 0; y < GraphicHeight; ++y)
        for (int x = 0; x < GraphicWidth; ++x)
            if (x - dx >= 0 && x - dx < GraphicWidth && Lit(bmp, x - dx, y))
                out.setPixel(x, y, 1);
    return out;
}

TEST(TextRenderer, AlignmentAndOffsetsPlaceTheLine)
{
    const TRenderedText left = TTextRenderer::Render(QStringLiteral("AB"));
    TTextRenderOptions o;
    o.Align = TTextAlign::taCenter;
    const TRenderedText centre = TTextRenderer::Render(QStringLiteral("AB"), o);
    EXPECT_EQ(centre.Left, 184);
    EXPECT_EQ(centre.Picture, Shifted(left.Picture, 184));
    o.Align = TTextAlign::taRight;
    o.OffsetX = -10;
    const TRenderedText right = TTextRenderer::Render(QStringLiteral("AB"), o);
    EXPECT_EQ(right.Left, 384 - 16 - 10);
    EXPECT_EQ(right.Picture, Shifted(left.Picture, 358));

    o = TTextRenderOptions{};
    o.OffsetY = -2;
    const TRenderedText up = TTextRenderer::Render(QStringLiteral("AB"), o);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Lit(up.Picture, x, y), Lit(left.Picture, x, y + 2)) << x << "," << y;
    EXPECT_FALSE(up.ClippedVertically); // "AB" has two blank rows on top

    o.OffsetY = 1; // g's descender then falls below row 15
    EXPECT_TRUE(TTextRenderer::Render(QStringLiteral("g"), o).ClippedVertically);
    EXPECT_FALSE(TTextRenderer::Render(QStringLiteral("A"), o).ClippedVertically);
}

TEST(TextRenderer, WideTextIsCutAndReported)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QChar(u'A' + i % 26);
    const TRenderedText r = TTextRenderer::Render(text);
    EXPECT_EQ(r.RenderedWidth, 480);
    EXPECT_TRUE(r.CutHorizontally);
    EXPECT_EQ(TTextRenderer::CutReport(r), QStringLiteral("text is 480 px wide, cut to 384"));
    EXPECT_EQ(r.Picture, TTextRenderer::Render(text.left(48)).Picture);

    // Right-aligned: cut at the left edge, the end of the text shows.
    TTextRenderOptions o;
    o.Align = TTextAlign::taRight;
    const TRenderedText right = TTextRenderer::Render(text, o);
    EXPECT_EQ(right.Left, 384 - 480);
    EXPECT_EQ(right.Picture, TTextRenderer::Render(text.right(48)).Picture);

    EXPECT_EQ(TTextRenderer::CutReport(TTextRenderer::Render(QStringLiteral("fits"))), QString());
}

TEST(TextRenderer, OtherFontsAndSizesAreClippedAndSaySo)
{
    ASSERT_TRUE(TTextRenderer::FamilyInstalled(QStringLiteral("DejaVu Sans")));
    TTextRenderOptions o;
    o.Family = QStringLiteral("DejaVu Sans");
    o.PixelSize = 40;
    const TRenderedText big = TTextRenderer::Render(QStringLiteral("Hg"), o);
    EXPECT_TRUE(big.ClippedVertically);
    EXPECT_NE(TTextRenderer::CutReport(big).indexOf(QStringLiteral("clipped")), -1);
    o.PixelSize = 11;
    const TRenderedText small = TTextRenderer::Render(QStringLiteral("Hello"), o);
    EXPECT_FALSE(small.ClippedVertically);
    EXPECT_GT(CountLit(small.Picture), 20);
    EXPECT_LT(small.RenderedWidth, 40);
}

// Unifont has no bold face: every lit pixel also lights its right neighbour.
// A family with a bold face uses it.
// DejaVu Sans has no Chinese: the characters come from another installed
// font (Unifont here), the Latin ones stay DejaVu's.
TEST(TextRenderer, MissingCharactersFallBackToAnotherFont)
{
    TTextRenderOptions o;
    o.Family = QStringLiteral("DejaVu Sans");
    ASSERT_FALSE(QRawFont::fromFont(TTextRenderer::FontFor(o)).supportsCharacter(QChar(0x4E2D)));
    const TRenderedText cjk = TTextRenderer::Render(QStringLiteral("中文"), o);
    EXPECT_EQ(cjk.RenderedWidth, 32);
    // Unifont's glyphs, on DejaVu's baseline.
    const int down = QFontMetrics(TTextRenderer::FontFor(o)).ascent() - 14;
    const QImage unifont = TTextRenderer::Render(QStringLiteral("中文")).Picture;
    ASSERT_GE(down, 0);
    for (int y = 0; y + down < GraphicHeight; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(Lit(cjk.Picture, x, y + down), Lit(unifont, x, y))
                << Cells(cjk.Picture, 0, 32) << Cells(unifont, 0, 32);
    EXPECT_NE(TTextRenderer::Render(QStringLiteral("Ab"), o).Picture,
              TTextRenderer::Render(QStringLiteral("Ab")).Picture);
}

TEST(TextRenderer, BoldIsHeavier)
{
    TTextRenderOptions o;
    const TRenderedText regular = TTextRenderer::Render(QStringLiteral("Bold text"), o);
    o.Bold = true;
    const TRenderedText bold = TTextRenderer::Render(QStringLiteral("Bold text"), o);
    EXPECT_EQ(bold.RenderedWidth, regular.RenderedWidth);
    for (int y = 0; y < GraphicHeight; ++y)
        for (int x = 0; x < GraphicWidth; ++x)
            ASSERT_EQ(Lit(bold.Picture, x, y), Lit(regular.Picture, x, y) || (x > 0 && Lit(regular.Picture, x - 1, y)))
                << x << "," << y;

    o.Family = QStringLiteral("DejaVu Sans");
    o.Bold = false;
    const int plain = CountLit(TTextRenderer::Render(QStringLiteral("Bold text"), o).Picture);
    o.Bold = true;
    EXPECT_TRUE(TTextRenderer::FontFor(o).bold());
    EXPECT_GT(CountLit(TTextRenderer::Render(QStringLiteral("Bold text"), o).Picture), plain);
}

// Only the two colours of the model's bitmap, whatever the script, font,
// size or weight.
TEST(TextRenderer, OnlyBlackAndWhiteComeOut)
{
    struct Case {
        const char *text;
        const char *family;
        int size;
        bool bold;
    };
    const Case cases[] = {{"Hello World", "Unifont", 16, false},          {"مرحبا بالعالم", "Unifont", 16, true},
                          {"你好，世界", "Unifont", 16, false},           {"Grüße ÄÖÜ", "DejaVu Sans", 13, false},
                          {"Italic-ish Serif", "DejaVu Serif", 17, true}, {"שלום עולם", "DejaVu Sans", 9, false}};
    for (const Case &c : cases) {
        TTextRenderOptions o;
        o.Family = QString::fromUtf8(c.family);
        o.PixelSize = c.size;
        o.Bold = c.bold;
        const QImage bmp = TTextRenderer::Render(QString::fromUtf8(c.text), o).Picture;
        ASSERT_EQ(bmp.size(), QSize(GraphicWidth, GraphicHeight)) << c.text;
        EXPECT_EQ(bmp.format(), QImage::Format_Mono) << c.text;
        EXPECT_EQ(bmp.colorTable(), QList<QRgb>({qRgb(0, 0, 0), qRgb(255, 255, 255)})) << c.text;
        int lit = 0;
        for (int y = 0; y < GraphicHeight; ++y)
            for (int x = 0; x < GraphicWidth; ++x) {
                const QRgb p = bmp.pixel(x, y);
                ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << c.text;
                lit += p == qRgb(255, 255, 255);
            }
        EXPECT_GT(lit, 0) << c.text;
    }
}

TEST(TextRenderer, InstalledFamilies)
{
    EXPECT_TRUE(TTextRenderer::FamilyInstalled(QStringLiteral("Unifont")));
    EXPECT_TRUE(TTextRenderer::FamilyInstalled(QStringLiteral("unifont")));
    EXPECT_FALSE(TTextRenderer::FamilyInstalled(QStringLiteral("No Such Family 4711")));
    EXPECT_FALSE(TTextRenderer::FamilyInstalled(QString()));
}

TEST(TextRenderer, EmptyAndMultiLineText)
{
    const TRenderedText empty = TTextRenderer::Render(QString());
    EXPECT_EQ(empty.RenderedWidth, 0);
    EXPECT_EQ(CountLit(empty.Picture), 0);
    // A line break counts as a space: one line.
    EXPECT_EQ(TTextRenderer::Render(QStringLiteral("ab\ncd")).Picture,
              TTextRenderer::Render(QStringLiteral("ab cd")).Picture);
}

TEST(TextRenderer, NaturalWidthKeepsTheWholeLine)
{
    // 60 Unifont cells of 8 px: 480 columns, more than the sign's 384.
    const QString line = QString(60, QLatin1Char('W'));
    const TRenderedText natural = TTextRenderer::RenderNatural(line);
    const TRenderedText cut = TTextRenderer::Render(line);
    EXPECT_EQ(natural.Picture.width(), 480);
    EXPECT_EQ(natural.Picture.height(), GraphicHeight);
    EXPECT_EQ(natural.Picture.format(), QImage::Format_Mono);
    EXPECT_EQ(natural.Picture.colorTable(), cut.Picture.colorTable());
    EXPECT_FALSE(natural.CutHorizontally);
    // The first 384 columns are what Render draws; the rest carries on.
    EXPECT_EQ(natural.Picture.copy(0, 0, GraphicWidth, GraphicHeight).convertToFormat(QImage::Format_Grayscale8),
              cut.Picture.convertToFormat(QImage::Format_Grayscale8));
    EXPECT_GT(CountLit(natural.Picture.copy(GraphicWidth, 0, 480 - GraphicWidth, GraphicHeight)), 0);
    // Alignment and OffsetX do not move it.
    TTextRenderOptions moved;
    moved.Align = TTextAlign::taRight;
    moved.OffsetX = 50;
    EXPECT_EQ(TTextRenderer::RenderNatural(line, moved).Picture, natural.Picture);
    // An empty line is one dark column.
    const TRenderedText empty = TTextRenderer::RenderNatural(QString());
    EXPECT_EQ(empty.Picture.size(), QSize(1, GraphicHeight));
    EXPECT_EQ(CountLit(empty.Picture), 0);
}

TEST(TextRenderer, NaturalPictureKeepsInkBeyondTheAdvance)
{
    // Strokes widened for bold, or a fallback glyph reaching past its
    // advance, may light columns right of the line's box; the natural
    // picture keeps them, so its first columns stay what Render draws.
    struct {
        const char *Family;
        int Size;
        bool Bold;
        const char *Text;
    } cases[] = {
        {"No Such Family 42", 8, true,
         "Fallback F \xf0\x9f\x98\x80"
         "DFKaiShud Fallb}ackFall \xf0\x9f\x98\x80"},
        {"Unifont", 16, true, "Bold \xe2\x96\x88"},
        {"DejaVu Sans", 13, true, "italic-ish fj}"},
        {"DejaVu Sans Mono", 16, false, "plain"},
    };
    for (const auto &c : cases) {
        TTextRenderOptions o;
        o.Family = QString::fromLatin1(c.Family);
        o.PixelSize = c.Size;
        o.Bold = c.Bold;
        const QString text = QString::fromUtf8(c.Text);
        const TRenderedText natural = TTextRenderer::RenderNatural(text, o);
        const TRenderedText cut = TTextRenderer::Render(text, o);
        ASSERT_LE(natural.Picture.width(), GraphicWidth) << c.Text;
        EXPECT_GE(natural.Picture.width(), natural.RenderedWidth) << c.Text;
        EXPECT_EQ(CountLit(natural.Picture), CountLit(cut.Picture)) << c.Text;
        EXPECT_EQ(
            natural.Picture.convertToFormat(QImage::Format_Grayscale8),
            cut.Picture.copy(0, 0, natural.Picture.width(), GraphicHeight).convertToFormat(QImage::Format_Grayscale8))
            << c.Text;
    }
}

} // namespace
