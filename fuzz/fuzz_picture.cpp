// Arbitrary files loaded as the picture of a graphic slot, the way the window
// loads one (a reader that decides the format from the content), then turned
// into the slot bitmap and the sign's byte layout:
//   - the slot bitmap is 384 x 16, two colours;
//   - the data length is a multiple of 32 within 32..768 and covers every
//     white pixel;
//   - decoding the bytes gives the bitmap back, and encoding a decoded
//     layout gives the bytes back.
#include "GraphicConvert.h"
#include "fuzz_check.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace lumeno;

namespace {

bool SamePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixelIndex(x, y) != b.pixelIndex(x, y))
                return false;
    return true;
}

void CheckSlot(const QImage &bitmap)
{
    FUZZ_CHECK(bitmap.width() == GraphicWidth && bitmap.height() == GraphicHeight);
    FUZZ_CHECK(bitmap.format() == QImage::Format_Mono);
    uint8_t bytes[GraphicDataSize];
    const int length = EncodeGraphic(bitmap, bytes);
    FUZZ_CHECK(length >= GraphicTileBytes && length <= GraphicDataSize && length % GraphicTileBytes == 0);
    for (int y = 0; y < GraphicHeight; ++y)
        for (int x = 0; x < GraphicWidth; ++x)
            if (bitmap.pixelIndex(x, y) == 1)
                FUZZ_CHECK(GraphicByteIndex(x, y) < length);
    FUZZ_CHECK(SamePixels(DecodeGraphic(bytes, sizeof bytes, GraphicDataSize), bitmap));
    FUZZ_CHECK(SamePixels(DecodeGraphic(bytes, sizeof bytes, length), bitmap));
    QByteArray asArray;
    FUZZ_CHECK(EncodeGraphic(bitmap, asArray) == length);
    FUZZ_CHECK(asArray.size() == GraphicDataSize && std::memcmp(asArray.constData(), bytes, sizeof bytes) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Keep every decoder's image well below the fuzzer's memory limit.
    QImageReader::setAllocationLimit(16);
    // Decoder complaints about broken files are expected by the thousand.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<int>(size));
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setDecideFormatFromContent(true);
        const QImage picture = reader.read();
        if (!picture.isNull())
            CheckSlot(ToGraphicBitmap(picture));
    }

    // The input as the sign's layout (as a graphic answer carries it): cut or
    // zero-filled to 768 bytes, decoded and encoded again it is unchanged;
    // a shorter length leaves the pixels beyond it black.
    uint8_t layout[GraphicDataSize] = {};
    std::memcpy(layout, data, std::min<size_t>(size, sizeof layout));
    const QImage decoded = DecodeGraphic(data, size, GraphicDataSize);
    CheckSlot(decoded);
    uint8_t again[GraphicDataSize];
    EncodeGraphic(decoded, again);
    FUZZ_CHECK(std::memcmp(again, layout, sizeof layout) == 0);
    const int partial = size > 0 ? data[0] * 3 : 0;
    const QImage cut = DecodeGraphic(data, size, partial);
    EncodeGraphic(cut, again);
    for (int i = 0; i < GraphicDataSize; ++i)
        if (i >= partial + 1)
            FUZZ_CHECK(again[i] == 0);
    return 0;
}
