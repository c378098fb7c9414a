#include "GraphicConvert.h"

#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cstring>

namespace lumeno {

namespace {

const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);

bool IsWhite(QRgb c)
{
    return (c & 0x00FFFFFFu) == 0x00FFFFFFu;
}

} // namespace

QImage NewGraphicBitmap()
{
    QImage bmp(GraphicWidth, GraphicHeight, QImage::Format_Mono);
    bmp.setColorTable({Black, White});
    bmp.fill(0);
    return bmp;
}

QImage DecodeGraphic(const uint8_t *Data, size_t Size, int Length)
{
    QImage bmp = NewGraphicBitmap();
    if (Length > GraphicDataSize)
        Length = GraphicDataSize;
    const auto byteAt = [&](int i) -> uint8_t { return (Data && static_cast<size_t>(i) < Size) ? Data[i] : 0; };
    // Each step takes one row of one tile (two bytes), as the sign stores it.
    for (int consumed = 0; consumed < Length; consumed += 2) {
        const int tile = consumed / GraphicTileBytes;
        const int y = (consumed % GraphicTileBytes) / 2;
        const uint8_t left = byteAt(consumed);
        const uint8_t right = byteAt(consumed + 1);
        for (int bit = 0; bit < 8; ++bit) {
            if (left & (0x80u >> bit))
                bmp.setPixel(16 * tile + bit, y, 1);
            if (right & (0x80u >> bit))
                bmp.setPixel(16 * tile + 8 + bit, y, 1);
        }
    }
    return bmp;
}

QImage DecodeGraphic(const QByteArray &Data, int Length)
{
    return DecodeGraphic(reinterpret_cast<const uint8_t *>(Data.constData()), static_cast<size_t>(Data.size()), Length);
}

int EncodeGraphic(const QImage &Bitmap, uint8_t Data[GraphicDataSize])
{
    std::memset(Data, 0, GraphicDataSize);
    int lastTile = -1;
    if (Bitmap.format() == QImage::Format_Mono && Bitmap.colorCount() == 2 && Bitmap.width() >= GraphicWidth &&
        Bitmap.height() >= GraphicHeight) {
        // A two-colour bitmap stores each row most significant bit first, as
        // the layout does: the two bytes of a tile's row are bytes 2t and
        // 2t + 1 of the scan line, taken as they are, inverted, all set or
        // none, depending on which colours are white.
        const bool litOne = IsWhite(Bitmap.color(1));
        const bool litZero = IsWhite(Bitmap.color(0));
        for (int y = 0; y < GraphicHeight; ++y) {
            const uchar *line = Bitmap.constScanLine(y);
            for (int tile = 0; tile < GraphicTileCount; ++tile)
                for (int half = 0; half < 2; ++half) {
                    const uint8_t bits = line[2 * tile + half];
                    const uint8_t lit = static_cast<uint8_t>((litOne ? bits : 0) | (litZero ? ~bits : 0));
                    Data[GraphicTileBytes * tile + 2 * y + half] = lit;
                    if (lit != 0)
                        lastTile = qMax(lastTile, tile);
                }
        }
    } else {
        const int w = qMin(Bitmap.width(), GraphicWidth);
        const int h = qMin(Bitmap.height(), GraphicHeight);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (IsWhite(Bitmap.pixel(x, y))) {
                    Data[GraphicByteIndex(x, y)] |= GraphicBitMask(x);
                    lastTile = qMax(lastTile, x / 16);
                }
    }
    return lastTile < 0 ? GraphicDataSize : GraphicTileBytes * (lastTile + 1);
}

int EncodeGraphic(const QImage &Bitmap, QByteArray &Data)
{
    Data.resize(GraphicDataSize);
    return EncodeGraphic(Bitmap, reinterpret_cast<uint8_t *>(Data.data()));
}

int GraphicDataFor(const QImage &Bitmap, const uint8_t *HeldData, int HeldLength, uint8_t Data[GraphicDataSize])
{
    const int length = EncodeGraphic(Bitmap, Data);
    if (HeldData == nullptr)
        return length;
    // The held data shows exactly the bits of the row pairs its length
    // reaches (an odd length takes the whole last pair), and nothing beyond.
    // Every pixel has its own bit, so the pictures are the same when the new
    // encoding has those bytes and is dark after them.
    const int held = qBound(0, HeldLength, GraphicDataSize);
    const int reached = qMin(GraphicDataSize, held + held % 2);
    if (std::memcmp(HeldData, Data, static_cast<size_t>(reached)) != 0)
        return length;
    for (int i = reached; i < GraphicDataSize; ++i)
        if (Data[i] != 0)
            return length;
    std::memcpy(Data, HeldData, GraphicDataSize);
    return held;
}

QImage ToGraphicBitmap(const QImage &Picture)
{
    // Compose onto black first so that see-through parts end up black and a
    // picture of any size or colour depth is treated alike.
    QImage canvas(GraphicWidth, GraphicHeight, QImage::Format_RGB32);
    canvas.fill(Black);
    if (!Picture.isNull()) {
        QPainter p(&canvas);
        p.drawImage(0, 0, Picture);
    }
    const QImage mono =
        canvas.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither | Qt::AvoidDither);
    // The conversion picks its own colour table; map it onto {black, white}.
    QImage bmp = NewGraphicBitmap();
    for (int y = 0; y < GraphicHeight; ++y)
        for (int x = 0; x < GraphicWidth; ++x)
            if (IsWhite(mono.pixel(x, y)))
                bmp.setPixel(x, y, 1);
    return bmp;
}

bool LoadGraphicPicture(const QString &FileName, QImage &Bitmap, QString &Error)
{
    QImageReader reader(FileName);
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        Error = QStringLiteral("Unable to load the picture \"%1\": %2").arg(FileName, reader.errorString());
        return false;
    }
    Bitmap = ToGraphicBitmap(picture);
    return true;
}

void InvertGraphic(QImage &Bitmap)
{
    Bitmap.invertPixels(QImage::InvertRgb);
}

TPictureFormat PictureFormatForFile(const QString &FileName)
{
    return FileName.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? TPictureFormat::pfPNG
                                                                          : TPictureFormat::pfBMP;
}

bool SaveGraphicPicture(const QImage &Bitmap, const QString &FileName, TPictureFormat Format, QString &Error)
{
    QImageWriter writer(FileName, Format == TPictureFormat::pfPNG ? "png" : "bmp");
    if (!writer.write(Bitmap)) {
        Error = QStringLiteral("Unable to save the picture \"%1\": %2").arg(FileName, writer.errorString());
        return false;
    }
    return true;
}

} // namespace lumeno
