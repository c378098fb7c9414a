// Draws arbitrary text with arbitrary options and checks:
//   - Render gives a 384 x 16 one-bit picture, RenderNatural a 16-row one of
//     1 .. TextMaxNaturalWidth columns, both {black, white};
//   - the same text and options give the same picture;
//   - for a left-aligned line without a horizontal offset the natural
//     picture's first 384 columns are what Render draws;
//   - the cut report is empty exactly when nothing was cut or clipped.
// Input: family choice, pixel size, alignment, offsets and bold, then the
// text (UTF-8, or UTF-16 code units with unpaired surrogates allowed).
#include "TextRenderer.h"

#include "fuzz_check.h"
#include "fuzz_gui_app.h"

#include <cstdint>
#include <cstring>

using lumeno::TRenderedText;
using lumeno::TTextRenderer;
using lumeno::TTextRenderOptions;

namespace {

bool IsModelBitmap(const QImage &image)
{
    return image.height() == 16 && image.format() == QImage::Format_Mono && image.colorCount() == 2 &&
           image.color(0) == qRgb(0, 0, 0) && image.color(1) == qRgb(255, 255, 255);
}

bool Pixel(const QImage &image, int x, int y)
{
    return image.constScanLine(y)[x >> 3] & (0x80u >> (x & 7));
}

int16_t Int16(const uint8_t *p)
{
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lumeno::fuzz::StartGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t header = 8;
    if (size < header)
        return 0;
    static const char *const families[] = {"Unifont", "DejaVu Sans", "DejaVu Sans Mono", "unifont",
                                           "No Such Family 42"};
    TTextRenderOptions options;
    options.Family = QString::fromLatin1(families[data[0] % 5]);
    options.PixelSize = static_cast<int8_t>(data[1]);
    options.Align = static_cast<lumeno::TTextAlign>(data[2] % 3);
    options.Bold = data[2] & 0x80;
    options.OffsetX = Int16(data + 3);
    options.OffsetY = Int16(data + 5);
    const bool utf16 = data[7] & 1;
    const char *rest = reinterpret_cast<const char *>(data + header);
    const qsizetype restSize = static_cast<qsizetype>(size - header);
    QString text;
    if (utf16) {
        text = QString(restSize / 2, Qt::Uninitialized);
        std::memcpy(text.data(), rest, static_cast<size_t>(restSize / 2) * 2);
    } else {
        text = QString::fromUtf8(rest, restSize);
    }

    const TRenderedText one = TTextRenderer::Render(text, options);
    FUZZ_CHECK(IsModelBitmap(one.Picture) && one.Picture.width() == 384);
    FUZZ_CHECK(one.RenderedWidth >= 0);
    FUZZ_CHECK(TTextRenderer::CutReport(one).isEmpty() == (!one.CutHorizontally && !one.ClippedVertically));
    const TRenderedText again = TTextRenderer::Render(text, options);
    FUZZ_CHECK(again.Picture == one.Picture && again.RenderedWidth == one.RenderedWidth && again.Left == one.Left &&
               again.CutHorizontally == one.CutHorizontally && again.ClippedVertically == one.ClippedVertically);

    const TRenderedText natural = TTextRenderer::RenderNatural(text, options);
    FUZZ_CHECK(IsModelBitmap(natural.Picture));
    FUZZ_CHECK(natural.Picture.width() >= 1 && natural.Picture.width() <= lumeno::TextMaxNaturalWidth);
    if (options.Align == lumeno::TTextAlign::taLeft && options.OffsetX == 0) {
        const int columns = std::min(384, natural.Picture.width());
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 384; ++x)
                FUZZ_CHECK(Pixel(one.Picture, x, y) == (x < columns && Pixel(natural.Picture, x, y)));
    }
    return 0;
}
