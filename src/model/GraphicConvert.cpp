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
    const int w = qMin(Bitmap.width(), GraphicWidth);
    const int h = qMin(Bitmap.height(), GraphicHeight);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (IsWhite(Bitmap.pixel(x, y))) {
                Data[GraphicByteIndex(x, y)] |= GraphicBitMask(x);
                lastTile = qMax(lastTile, x / 16);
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
    // Equal pixels give equal encodings, so comparing the encodings of both
    // pictures compares what the sign shows.
    const int held = qBound(0, HeldLength, GraphicDataSize);
    uint8_t shown[GraphicDataSize];
    EncodeGraphic(DecodeGraphic(HeldData, GraphicDataSize, held), shown);
    if (std::memcmp(shown, Data, GraphicDataSize) != 0)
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
