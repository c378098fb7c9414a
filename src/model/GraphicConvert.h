#pragma once
// Pictures of graphic items: a 384 x 16 one-bit picture, lit pixels white,
// and the sign's byte layout of it. The layout cuts the picture into 24 tiles
// of 16 x 16 pixels, left to right, 32 bytes each; inside a tile the rows go
// top to bottom, two bytes per row (left 8 pixels, right 8 pixels), the most
// significant bit being the leftmost pixel.
//
// The bitmaps made here are QImage::Format_Mono with the colour table
// {black, white}, so pixel index 1 is a lit LED. Pure functions: any thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace lumeno {

constexpr int GraphicWidth = 384;
constexpr int GraphicHeight = 16;
constexpr int GraphicTileCount = 24;
constexpr int GraphicTileBytes = 32;
constexpr int GraphicDataSize = 768;

// Byte and bit mask that hold pixel (x, y) in the layout.
constexpr int GraphicByteIndex(int x, int y)
{
    return 32 * (x / 16) + 2 * y + (x % 16) / 8;
}
constexpr uint8_t GraphicBitMask(int x)
{
    return static_cast<uint8_t>(0x80u >> (x % 8));
}

// A new 384 x 16 two-colour bitmap, all black.
QImage NewGraphicBitmap();

// Picture data to a new bitmap. Pairs of bytes are walked in layout order
// until at least `Length` bytes (at most 768) are taken; pixels the data does
// not reach stay black. Bytes beyond `Size` are never read (taken as zero).
QImage DecodeGraphic(const uint8_t *Data, size_t Size, int Length);
QImage DecodeGraphic(const QByteArray &Data, int Length);

// A bitmap to the 768 bytes of picture data; a bit is set where the pixel is
// exactly white (pixels outside the bitmap count as black). Returns the data
// length the item carries: 32 x (index of the last tile holding a white
// pixel + 1), or 768 when no pixel is white.
int EncodeGraphic(const QImage &Bitmap, uint8_t Data[GraphicDataSize]);
int EncodeGraphic(const QImage &Bitmap, QByteArray &Data); // Data becomes 768 bytes

// The picture data an item carries for `Bitmap` when it held `HeldData`
// (`HeldLength` significant bytes) before: the held bytes and length, exactly
// as they are, when the bitmap shows the same pixels as the held data;
// otherwise the bitmap's own encoding. So a picture nobody changed is never
// re-encoded with another length. `HeldData` may be null (nothing held).
// Returns the length; Data receives 768 bytes.
int GraphicDataFor(const QImage &Bitmap, const uint8_t *HeldData, int HeldLength, uint8_t Data[GraphicDataSize]);

// Any picture to a slot bitmap: drawn unscaled at (0, 0) onto black (parts
// beyond 384 x 16 cut off, a smaller picture leaves the rest black, see-through
// parts black), then reduced to black and white by Qt's two-colour conversion
// (threshold on the grey level: 128 and above is white).
QImage ToGraphicBitmap(const QImage &Picture);

// Loads a picture file (PNG or BMP, recognised by content) into a slot
// bitmap. On failure returns false, sets Error to a readable reason and
// leaves Bitmap untouched.
bool LoadGraphicPicture(const QString &FileName, QImage &Bitmap, QString &Error);

// Black becomes white and white black.
void InvertGraphic(QImage &Bitmap);

enum class TPictureFormat { pfBMP, pfPNG };
// PNG for a name ending in ".png" (any case), BMP otherwise.
TPictureFormat PictureFormatForFile(const QString &FileName);
// Writes the bitmap as a BMP or PNG file with the same pixels. On failure
// returns false with a readable reason in Error.
bool SaveGraphicPicture(const QImage &Bitmap, const QString &FileName, TPictureFormat Format, QString &Error);

} // namespace lumeno
