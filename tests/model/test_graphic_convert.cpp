// Picture conversion for graphic items: the sign's tiled byte layout in both
// directions, the data length, loading pictures of any size and colour,
// invert, and saving.

#include "GraphicConvert.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

using namespace lumeno;

namespace {

// Prefills with 0xAA so any byte EncodeGraphic leaves unwritten stays 0xAA. The byte checks expect
// every dark byte to be written as zero.
std::vector<uint8_t> Encode(const QImage &bmp, int &length)
{
    std::vector<uint8_t> data(GraphicDataSize, 0xAA);
    length = EncodeGraphic(bmp, data.data());
    return data;
}

// Counts only pixels whose colour is exactly opaque white. Any other colour, near white included,
// counts as dark.
int CountWhite(const QImage &bmp)
{
    int n = 0;
    for (int y = 0; y < bmp.height(); ++y)
        for (int x = 0; x < bmp.width(); ++x)
            n += bmp.pixel(x, y) == qRgb(255, 255, 255);
    return n;
}

// Compares lit against dark for each pixel, so images may differ in format and colour table.
// Images of different sizes are never the same.
bool SameBits(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) == qRgb(255, 255, 255)) != (b.pixel(x, y) == qRgb(255, 255, 255)))
                return false;
    return true;
}

// One white pixel: the single byte and bit it lands on, the length, and the
// way back.
struct PixelCase {
    // Pixel position, the byte index and bit mask it must land on, and the length EncodeGraphic
    // must return.
    int x, y, byte;
    uint8_t mask;
    int length;
};

class PixelPosition : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelPosition, MapsToOneBitBothWays)
{
    const PixelCase c = GetParam();
    EXPECT_EQ(GraphicByteIndex(c.x, c.y), c.byte);
    EXPECT_EQ(GraphicBitMask(c.x), c.mask);

    // In the new mono bitmap, colour index 1 is white.
    QImage bmp = NewGraphicBitmap();
    bmp.setPixel(c.x, c.y, 1);
    int length = 0;
    const std::vector<uint8_t> data = Encode(bmp, length);
    EXPECT_EQ(length, c.length);
    // Every other byte must be zero; a leftover 0xAA fails here.
    for (int i = 0; i < GraphicDataSize; ++i)
        ASSERT_EQ(data[i], i == c.byte ? c.mask : 0) << "byte " << i;

    // Decoding with the returned length must give back just this one pixel.
    const QImage back = DecodeGraphic(data.data(), data.size(), length);
    EXPECT_EQ(CountWhite(back), 1);
    EXPECT_EQ(back.pixel(c.x, c.y), qRgb(255, 255, 255));
}

// The layout is byte = 32 * (x / 16) + 2 * y + (x % 16) / 8 with mask 0x80 >> (x % 8). For (100,
// 5): tile 6 gives 192, row 5 adds 10, and column 4 of the tile adds 0, so byte 202 and mask 0x08.
// The length covers tiles 0 to 6, so 7 * 32 = 224.
INSTANTIATE_TEST_SUITE_P(Layout, PixelPosition,
                         ::testing::Values(PixelCase{0, 0, 0, 0x80, 32}, PixelCase{7, 0, 0, 0x01, 32},
                                           PixelCase{8, 0, 1, 0x80, 32}, PixelCase{15, 15, 31, 0x01, 32},
                                           PixelCase{16, 0, 32, 0x80, 64}, PixelCase{100, 5, 202, 0x08, 224},
                                           PixelCase{383, 0, 737, 0x01, 768}, PixelCase{383, 15, 767, 0x01, 768}));

TEST(EncodeGraphic, LengthCoversTheLastTileWithAWhitePixel)
{
    int length = 0;
    QImage bmp = NewGraphicBitmap();
    Encode(bmp, length);
    // An empty picture reports the full 768 bytes, not zero.
    EXPECT_EQ(length, 768); // nothing lit

    bmp.fill(1);
    std::vector<uint8_t> data = Encode(bmp, length);
    EXPECT_EQ(length, 768);
    EXPECT_EQ(data, std::vector<uint8_t>(768, 0xFF));

    // Low rows only, and a pixel on a tile's first column: every lit tile must
    // lie within the length.
    bmp = NewGraphicBitmap();
    bmp.setPixel(3, 0, 1);
    // Pixel 80 is in tile 80 / 16 = 5, so the length is 6 * 32 = 192 even though only row 0 is
    // lit.
    bmp.setPixel(80, 0, 1); // tile 5, first column
    data = Encode(bmp, length);
    EXPECT_EQ(length, 192);
    EXPECT_TRUE(SameBits(DecodeGraphic(data.data(), data.size(), length), bmp));
}

TEST(EncodeGraphic, OnlyExactlyWhiteIsLitAndMissingPixelsAreDark)
{
    QImage rgb(100, 10, QImage::Format_RGB32);
    // A red of 254 keeps the fill dark. Only the one pure white pixel is lit.
    rgb.fill(qRgb(254, 255, 255));
    rgb.setPixel(1, 2, qRgb(255, 255, 255));
    int length = 0;
    const std::vector<uint8_t> data = Encode(rgb, length);
    // Only tile 0 holds a lit pixel, so the length is 32.
    EXPECT_EQ(length, 32);
    EXPECT_EQ(data[GraphicByteIndex(1, 2)], GraphicBitMask(1));
    int set = 0;
    for (uint8_t b : data)
        set += b != 0;
    EXPECT_EQ(set, 1);

    // A null image encodes as nothing lit, which gives the full length.
    Encode(QImage(), length);
    EXPECT_EQ(length, 768);
}

TEST(GraphicRoundTrip, RandomPicturesSurviveDecodeAndEncode)
{
    std::mt19937 rng(20181107);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> data(GraphicDataSize, 0);
        // Between 1 and all tiles are filled with random bytes. The bytes after them stay zero.
        const int tiles = 1 + static_cast<int>(rng() % GraphicTileCount);
        for (int i = 0; i < tiles * GraphicTileBytes; ++i)
            data[i] = static_cast<uint8_t>(rng());
        // One bit is forced on in the last filled tile, so the encoded length must end exactly
        // there.
        data[(tiles - 1) * GraphicTileBytes + rng() % 32] |= 1; // last tile surely lit

        const QImage bmp = DecodeGraphic(data.data(), data.size(), GraphicDataSize);
        QByteArray back;
        // The QByteArray overload fills the whole data size and returns the length separately.
        const int length = EncodeGraphic(bmp, back);
        ASSERT_EQ(back.size(), GraphicDataSize);
        EXPECT_EQ(length, tiles * GraphicTileBytes);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(data.data()), GraphicDataSize), back);
        // Decoding the re-encoded bytes with their own length must give the same picture.
        EXPECT_TRUE(SameBits(DecodeGraphic(back, length), bmp));
    }
}

// Every kind of bitmap encodes as its pixels say, one pixel at a time: the
// sign's two-colour bitmaps, whatever their colour table, take a faster road
// than other formats and sizes, and must land on the same bytes and length.
struct BitmapKind {
    const char *name;
    QImage::Format format;
    int width, height;
    // An empty colour list marks a direct-colour format: pixels are set as RGB, not by index.
    QVector<QRgb> colours; // indexed formats only
};

// Gives gtest a readable name for each parameter in test output.
void PrintTo(const BitmapKind &kind, std::ostream *os)
{
    *os << kind.name;
}

class EncodeAnyBitmap : public ::testing::TestWithParam<BitmapKind> {};

TEST_P(EncodeAnyBitmap, GivesTheBytesOfItsWhitePixels)
{
    const BitmapKind kind = GetParam();
    std::mt19937 rng(20261213);
    // -1 lights nothing, so the expected length is the full 768. The other values end the lit area
    // at tiles 0, 7 and 23.
    for (int lastLitTile : {-1, 0, 7, 23}) {
        QImage bmp(kind.width, kind.height, kind.format);
        if (!kind.colours.isEmpty())
            bmp.setColorTable(kind.colours);
        for (int y = 0; y < kind.height; ++y)
            for (int x = 0; x < kind.width; ++x) {
                // Lit pixels are only possible up to the chosen tile, about one in three. Dark RGB
                // pixels get a random red from 0 to 254, so they are near white but not white.
                const bool on = x / 16 <= lastLitTile && rng() % 3 == 0;
                if (kind.colours.isEmpty())
                    bmp.setPixel(x, y, on ? qRgb(255, 255, 255) : qRgb(static_cast<int>(rng() % 255), 255, 255));
                else
                    bmp.setPixel(x, y, on ? 1 : 0);
            }
        std::vector<uint8_t> expected(GraphicDataSize, 0);
        int lastTile = -1;
        // The reference encoding reads the pixels back through QImage::pixel, so the colour table
        // decides what is lit, not the index. Masking with 0xFFFFFF ignores alpha, so the
        // transparent white entry of "mono all white" counts as lit. Only the first 16 rows and
        // 384 columns count; the rest is cut.
        for (int y = 0; y < qMin(kind.height, 16); ++y)
            for (int x = 0; x < qMin(kind.width, 384); ++x)
                if ((bmp.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu) {
                    expected[static_cast<size_t>(32 * (x / 16) + 2 * y + (x % 16) / 8)] |= 0x80u >> (x % 8);
                    lastTile = qMax(lastTile, x / 16);
                }
        // When nothing is lit, the length is the whole data size.
        const int expectedLength = lastTile < 0 ? GraphicDataSize : 32 * (lastTile + 1);
        int length = 0;
        EXPECT_EQ(Encode(bmp, length), expected) << kind.name << ", lit up to tile " << lastLitTile;
        EXPECT_EQ(length, expectedLength) << kind.name << ", lit up to tile " << lastLitTile;
    }
}

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// The larger, narrower and lower sizes check cropping and dark filling. The palettes with white
// first, all white or all dark check that the colour table, not the index, decides.
INSTANTIATE_TEST_SUITE_P(
    Formats, EncodeAnyBitmap,
    ::testing::Values(BitmapKind{"mono black-white", QImage::Format_Mono, 384, 16, {kBlack, kWhite}},
                      BitmapKind{"mono white-black", QImage::Format_Mono, 384, 16, {kWhite, kBlack}},
                      BitmapKind{"mono all white", QImage::Format_Mono, 384, 16, {kWhite, qRgba(255, 255, 255, 0)}},
                      BitmapKind{"mono all dark", QImage::Format_Mono, 384, 16, {kBlack, qRgb(255, 255, 254)}},
                      BitmapKind{"mono larger", QImage::Format_Mono, 401, 19, {kBlack, kWhite}},
                      BitmapKind{"mono narrower", QImage::Format_Mono, 383, 16, {kBlack, kWhite}},
                      BitmapKind{"mono lower", QImage::Format_Mono, 384, 15, {kBlack, kWhite}},
                      BitmapKind{"mono LSB first", QImage::Format_MonoLSB, 384, 16, {kBlack, kWhite}},
                      BitmapKind{"indexed", QImage::Format_Indexed8, 384, 16, {kBlack, kWhite}},
                      BitmapKind{"RGB", QImage::Format_RGB32, 384, 16, {}},
                      BitmapKind{"RGB larger", QImage::Format_RGB32, 500, 20, {}}));

// The data an item carries for a picture: the held bytes and length exactly
// as they are when the picture shows the same pixels as the held data (its
// length decides which bytes it shows), the picture's own encoding otherwise.
TEST(GraphicDataFor, KeepsTheHeldDataExactlyWhenThePixelsAreTheSame)
{
    std::mt19937 rng(7);
    // Random held bytes make almost every tile lit, so a wrongly chosen length shows up as
    // different pixels.
    std::vector<uint8_t> held(GraphicDataSize);
    for (uint8_t &b : held)
        b = static_cast<uint8_t>(rng());
    // Takes the image by value and toggles one pixel's colour index in the copy.
    const auto flipped = [](QImage bmp, int x, int y) {
        bmp.setPixel(x, y, bmp.pixelIndex(x, y) ^ 1);
        return bmp;
    };
    const QImage blank = NewGraphicBitmap();
    struct Case {
        const char *name;
        int heldLength;
        QImage bitmap;
        bool same;
    };
    // The expected answers follow from the held bytes. Length 33 reaches into byte 32, the left
    // half of row 0 in tile 1, and decoding takes its partner byte 33 too, so it matches a decode
    // with 34 and not one with 32. Pixel (16, 0) is in tile 1, outside length 32.
    const Case cases[] = {
        {"all of it", 768, DecodeGraphic(held.data(), held.size(), 768), true},
        {"one tile, bytes after it ignored", 32, DecodeGraphic(held.data(), held.size(), 32), true},
        {"odd length takes the whole pair", 33, DecodeGraphic(held.data(), held.size(), 34), true},
        {"odd length shows the whole last pair", 33, DecodeGraphic(held.data(), held.size(), 32), false},
        {"length past the data", 5000, DecodeGraphic(held.data(), held.size(), 768), true},
        {"nothing held, nothing lit", 0, blank, true},
        {"negative length, nothing lit", -3, blank, true},
        {"nothing held, one pixel lit", 0, flipped(blank, 0, 0), false},
        {"pixel changed inside", 96, flipped(DecodeGraphic(held.data(), held.size(), 96), 40, 9), false},
        {"pixel lit beyond the length", 32, flipped(DecodeGraphic(held.data(), held.size(), 32), 16, 0), false},
        {"last pixel changed", 768, flipped(DecodeGraphic(held.data(), held.size(), 768), 383, 15), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // What the sign shows for the held data decides; the picture's own
        // encoding is what any other answer must be.
        ASSERT_EQ(SameBits(DecodeGraphic(held.data(), held.size(), c.heldLength), c.bitmap), c.same);
        int ownLength = 0;
        const std::vector<uint8_t> own = Encode(c.bitmap, ownLength);

        // Prefilled with 0xAA so bytes left unwritten by GraphicDataFor show up.
        std::vector<uint8_t> data(GraphicDataSize, 0xAA);
        const int length = GraphicDataFor(c.bitmap, held.data(), c.heldLength, data.data());
        if (c.same) {
            // When the pixels agree, the held bytes come back whole, and the length is clamped to
            // 0 to 768. So 5000 gives 768, and -3 gives 0.
            EXPECT_EQ(length, qBound(0, c.heldLength, 768));
            EXPECT_EQ(data, held);
        } else {
            EXPECT_EQ(length, ownLength);
            EXPECT_EQ(data, own);
        }
        // Without held data, the result is always the picture's own encoding.
        EXPECT_EQ(GraphicDataFor(c.bitmap, nullptr, c.heldLength, data.data()), ownLength);
        EXPECT_EQ(data, own);
    }
}

TEST(DecodeGraphic, StopsAtTheLengthAndNeverReadsPastTheData)
{
    const QByteArray ones(GraphicDataSize, '\xFF');
    // The first 32 bytes are the whole of tile 0: 16 × 16 = 256 pixels.
    QImage bmp = DecodeGraphic(ones, 32);
    EXPECT_EQ(CountWhite(bmp), 256);
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(bmp.pixel(15, y), qRgb(255, 255, 255));
        EXPECT_EQ(bmp.pixel(16, y), qRgb(0, 0, 0));
    }
    EXPECT_EQ(CountWhite(DecodeGraphic(ones, 0)), 0);
    EXPECT_EQ(CountWhite(DecodeGraphic(ones, -5)), 0);
    // A length past the data is limited to the data, so every one of the 384 × 16 pixels is lit.
    EXPECT_EQ(CountWhite(DecodeGraphic(ones, 5000)), 384 * 16);
    // The picture is always full size, even when nothing is decoded.
    EXPECT_EQ(DecodeGraphic(ones, 0).size(), QSize(384, 16));

    // An odd length takes the whole last row pair when the data has it ...
    EXPECT_EQ(CountWhite(DecodeGraphic(ones, 33)), 256 + 16);
    // ... and stops at the end of the data when it does not.
    std::vector<uint8_t> heap(33, 0xFF); // exact size: a sanitizer sees any overrun
    // Only 33 bytes exist, so byte 32 alone adds 8 pixels.
    EXPECT_EQ(CountWhite(DecodeGraphic(heap.data(), heap.size(), 768)), 256 + 8);
    EXPECT_EQ(CountWhite(DecodeGraphic(nullptr, 0, 768)), 0);
}

TEST(GraphicBitmap, NewBitmapIsBlackTwoColourAndInvertTwiceRestores)
{
    QImage bmp = NewGraphicBitmap();
    EXPECT_EQ(bmp.size(), QSize(384, 16));
    EXPECT_EQ(bmp.format(), QImage::Format_Mono);
    EXPECT_EQ(CountWhite(bmp), 0);

    // Index 1 is white, so exactly one pixel is lit before inverting.
    bmp.setPixel(10, 3, 1);
    const QImage first = bmp;
    InvertGraphic(bmp);
    // Inverting flips every pixel: all but the one lit pixel become white.
    EXPECT_EQ(CountWhite(bmp), 384 * 16 - 1);
    EXPECT_EQ(bmp.pixel(10, 3), qRgb(0, 0, 0));
    InvertGraphic(bmp);
    EXPECT_TRUE(SameBits(bmp, first));
}

class PictureFiles : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder, which QTemporaryDir removes when the fixture is
    // destroyed.
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(name); }

    // Loads a picture that is expected to load, and prints the loader's error text if it fails.
    QImage load(const QString &file)
    {
        QImage bmp;
        QString error;
        EXPECT_TRUE(LoadGraphicPicture(file, bmp, error)) << error.toStdString();
        return bmp;
    }
};

TEST_F(PictureFiles, SmallerPictureLeavesTheRestBlackAndLargerIsCut)
{
    // A white picture of 100 × 10 lands at the top left, and everything outside it stays black.
    QImage small(100, 10, QImage::Format_RGB32);
    small.fill(Qt::white);
    ASSERT_TRUE(small.save(path("small.png")));
    QImage bmp = load(path("small.png"));
    EXPECT_EQ(bmp.size(), QSize(384, 16));
    EXPECT_EQ(bmp.format(), QImage::Format_Mono);
    EXPECT_EQ(CountWhite(bmp), 100 * 10);
    EXPECT_EQ(bmp.pixel(99, 9), qRgb(255, 255, 255));
    EXPECT_EQ(bmp.pixel(100, 9), qRgb(0, 0, 0));
    EXPECT_EQ(bmp.pixel(99, 10), qRgb(0, 0, 0));

    QImage large(500, 40, QImage::Format_RGB32);
    large.fill(Qt::black);
    // Only (383, 15) is inside the 384 × 16 area. The pixels at column 384 and row 16 are cut off.
    large.setPixel(383, 15, qRgb(255, 255, 255));
    large.setPixel(384, 15, qRgb(255, 255, 255));
    large.setPixel(0, 16, qRgb(255, 255, 255));
    ASSERT_TRUE(large.save(path("large.bmp")));
    bmp = load(path("large.bmp"));
    EXPECT_EQ(CountWhite(bmp), 1);
    EXPECT_EQ(bmp.pixel(383, 15), qRgb(255, 255, 255));
}

TEST_F(PictureFiles, ColoursGreysAndTransparencyBecomeBlackOrWhite)
{
    struct Case {
        QRgb colour;
        bool white;
    };
    // Grey 128 becomes white and 127 stays dark. Yellow turns white while red and blue do not.
    // Fully transparent white is dark.
    const Case cases[] = {{qRgb(128, 128, 128), true},       {qRgb(127, 127, 127), false},
                          {qRgb(255, 255, 0), true},         {qRgb(255, 0, 0), false},
                          {qRgb(0, 0, 255), false},          {qRgba(255, 255, 255, 0), false},
                          {qRgba(255, 255, 255, 255), true}, {qRgb(0, 0, 0), false}};
    QImage picture(int(std::size(cases)), 1, QImage::Format_ARGB32);
    for (int i = 0; i < picture.width(); ++i)
        picture.setPixel(i, 0, cases[i].colour);
    ASSERT_TRUE(picture.save(path("colours.png")));
    const QImage bmp = load(path("colours.png"));
    for (int i = 0; i < picture.width(); ++i)
        EXPECT_EQ(bmp.pixel(i, 0) == qRgb(255, 255, 255), cases[i].white) << "case " << i;

    // A two-colour picture whose palette has white first keeps its look.
    QImage mono(16, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(1);           // black
    mono.setPixel(4, 0, 0); // white
    ASSERT_TRUE(mono.save(path("palette.bmp")));
    const QImage fromMono = load(path("palette.bmp"));
    EXPECT_EQ(CountWhite(fromMono), 1);
    EXPECT_EQ(fromMono.pixel(4, 0), qRgb(255, 255, 255));
}

TEST_F(PictureFiles, SavedPicturesLoadBackWithTheSameBits)
{
    std::mt19937 rng(7);
    QImage bmp = NewGraphicBitmap();
    // 1500 random positions, some possibly repeated, give an irregular pattern to round-trip.
    for (int i = 0; i < 1500; ++i)
        bmp.setPixel(int(rng() % 384), int(rng() % 16), 1);
    // PictureFormatForFile chooses the format from the extension, including the upper-case ".PNG".
    for (const char *name : {"pic.bmp", "pic.PNG"}) {
        QString error;
        ASSERT_TRUE(SaveGraphicPicture(bmp, path(name), PictureFormatForFile(path(name)), error))
            << error.toStdString();
        EXPECT_TRUE(SameBits(load(path(name)), bmp)) << name;
    }
    QFile png(path("pic.PNG"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // A PNG file starts with byte 0x89 followed by "PNG", so the first four bytes end with "PNG".
    EXPECT_TRUE(png.read(4).endsWith("PNG"));
    QFile bmpFile(path("pic.bmp"));
    ASSERT_TRUE(bmpFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(bmpFile.read(2), QByteArray("BM"));

    // The chosen format wins over the name, and loading goes by content.
    QString error;
    // The format argument is used even when the name says .bmp. Loading then reads the content and
    // still succeeds.
    ASSERT_TRUE(SaveGraphicPicture(bmp, path("really-png.bmp"), TPictureFormat::pfPNG, error));
    EXPECT_TRUE(SameBits(load(path("really-png.bmp")), bmp));
}

TEST_F(PictureFiles, UnreadableOrUnwritableFilesGiveAClearError)
{
    QFile junk(path("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A valid PNG signature followed by a body that is not a picture.
    junk.write("\x89PNG\r\n\x1a\n this is not really a picture");
    junk.close();
    QFile empty(path("empty.bmp"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    QImage keep = NewGraphicBitmap();
    keep.setPixel(1, 1, 1);
    // A missing file, junk, an empty file and a folder must each fail with an error naming the
    // path.
    for (const QString &file : {path("missing.png"), path("junk.png"), path("empty.bmp"), dir.path()}) {
        QImage bmp = keep;
        QString error;
        EXPECT_FALSE(LoadGraphicPicture(file, bmp, error)) << file.toStdString();
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        // A failed load leaves the given bitmap unchanged.
        EXPECT_TRUE(SameBits(bmp, keep));
    }

    QString error;
    // Saving into a folder that does not exist fails, and the error names the file.
    EXPECT_FALSE(SaveGraphicPicture(keep, path("no/such/folder/x.bmp"), TPictureFormat::pfBMP, error));
    EXPECT_TRUE(error.contains("x.bmp")) << error.toStdString();
}

} // namespace
