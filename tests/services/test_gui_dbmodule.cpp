// Data module: the button glyph list cut from the built-in strip, a missing
// or damaged strip, and settings calls handed to the settings module.
#include "DBModule.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace lumeno;

namespace {

// Returns true at the first pixel whose alpha is not zero, so a cell is judged empty only after
// every pixel is checked; a 0 x 0 image has no pixels and also counts as empty.
bool HasOpaquePixels(const QImage &cell)
{
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if (qAlpha(cell.pixel(x, y)) != 0)
                return true;
    return false;
}

// Mean red, green and blue of the opaque pixels of a cell.
void MeanColour(const QImage &cell, double &r, double &g, double &b)
{
    // The outputs are reset before the loop, so a cell with no opaque pixel comes back as 0, 0, 0
    // rather than keeping the caller's old values.
    r = g = b = 0;
    int n = 0;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x) {
            const QRgb p = cell.pixel(x, y);
            // Transparent pixels are skipped so the colour stored under a zero alpha cannot pull
            // the mean away from what is actually drawn.
            if (qAlpha(p) == 0)
                continue;
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    // Guards the division: with every pixel transparent n stays 0 and the zeroed sums are left as
    // they are.
    if (n) {
        r /= n;
        g /= n;
        b /= n;
    }
}

// The open and close counters live in the test and are reached through pointers, because the data
// module owns the fake and destroys it before the test reads the close count.
struct FakeModule : ICustomDataBaseModule {
    int *opens;
    int *closes;
    int reads = 0;
    QByteArray written;
    FakeModule(int *o, int *c) : opens(o), closes(c) {}
    bool Compatible() override { return true; }
    // The comma expression counts the open and then reports success.
    bool OpenDB() override { return ++*opens, true; }
    void CloseDB() override { ++*closes; }
    void ReadConfig(TDBConfig *DBC) override
    {
        ++reads;
        // A null record is only counted as a read; otherwise the 283-byte blob shows the record
        // really came through the module.
        if (DBC)
            DBC->FBlob = QByteArray(283, 'x');
    }
    bool WriteConfig(const TDBConfig *DBC) override
    {
        // A null record fails; otherwise the blob is kept so the test can compare it with what it
        // wrote.
        if (!DBC)
            return false;
        written = DBC->FBlob;
        return true;
    }
};

// The glyphs the windows use and what each must look like.
const int kUsedGlyphs[] = {4, 60, 104, 108, 160, 220, 240, 264, 276};

} // namespace

// A 640 x 416 strip cut into 16 x 16 cells gives 40 columns by 26 rows, which is 320 cells
// numbered 0 to 319.
TEST(DataModule, BuiltInStripGivesThreeHundredTwentyGlyphCells)
{
    TDBM dbm(nullptr, nullptr, TDBM::kGlyphResource);
    EXPECT_EQ(dbm.PngAll().size(), QSize(640, 416));
    ASSERT_EQ(dbm.ilGlyphs.Count(), 320);
    EXPECT_EQ(dbm.ilGlyphs.Width(), 16);
    EXPECT_EQ(dbm.ilGlyphs.Height(), 16);
    // Each used glyph has four looks in consecutive cells, so 108 also checks 109, 110 and 111.
    for (int glyph : kUsedGlyphs)
        for (int look = 0; look < 4; ++look)
            EXPECT_TRUE(HasOpaquePixels(dbm.ilGlyphs.Image(glyph + look))) << glyph + look;
    // Cells without a picture are fully transparent.
    for (int cell : {0, 1, 100, 200, 319})
        EXPECT_FALSE(HasOpaquePixels(dbm.ilGlyphs.Image(cell))) << cell;
    // Index 320 is one past the last cell and must give a null pixmap.
    EXPECT_TRUE(dbm.ilGlyphs.Pixmap(320).isNull());
    EXPECT_FALSE(dbm.ilGlyphs.Icon(108).isNull());
}

TEST(DataModule, GlyphLooksAreInTheirCells)
{
    TDBM dbm(nullptr, nullptr, TDBM::kGlyphResource);
    double r, g, b;
    // 104 and 108 are base looks; 105 is the look after 104, and 110 and 111 are the third and
    // fourth looks of 108.
    MeanColour(dbm.ilGlyphs.Image(108), r, g, b); // connect: green play mark
    EXPECT_GT(g, r);
    MeanColour(dbm.ilGlyphs.Image(104), r, g, b); // disconnect: red stop mark
    EXPECT_GT(r, g);
    MeanColour(dbm.ilGlyphs.Image(105), r, g, b); // disabled: grey
    EXPECT_NEAR(r, g, 2.0);
    EXPECT_NEAR(g, b, 2.0);
    MeanColour(dbm.ilGlyphs.Image(110), r, g, b); // hot: orange
    EXPECT_GT(r, b + 40);
    MeanColour(dbm.ilGlyphs.Image(111), r, g, b); // pressed: light blue
    EXPECT_GT(b, r);
}

TEST(DataModule, MissingStripLeavesTheListEmpty)
{
    int opens = 0, closes = 0;
    {
        // The strip path does not exist, yet the module is still opened once and no exception is
        // thrown.
        TDBM dbm(nullptr, std::make_unique<FakeModule>(&opens, &closes), ":/no/such/strip");
        EXPECT_EQ(dbm.ilGlyphs.Count(), 0);
        EXPECT_EQ(opens, 1);
    }
    // The close is counted only after the inner scope destroys the data module.
    EXPECT_EQ(closes, 1);
}

TEST(DataModule, DamagedStripIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("broken.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file starts with PNG header bytes followed by plain text, so it is read as a PNG that
    // cannot be decoded.
    file.write("\x89PNG\r\n\x1a\n this is not a picture");
    file.close();
    EXPECT_THROW(TDBM(nullptr, nullptr, path), EGlyphStripError);
}

TEST(DataModule, SmallStripGivesTransparentCellsBeyondItsEdge)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The format has no alpha channel, so any transparency in the cells must come from the magenta
    // fill being keyed out; the black pixel at (3, 3) must survive.
    QImage small(32, 16, QImage::Format_RGB888);
    small.fill(QColor(255, 0, 255));
    small.setPixel(3, 3, qRgb(0, 0, 0));
    const QString path = dir.filePath("small.png");
    ASSERT_TRUE(small.save(path));
    TDBM dbm(nullptr, nullptr, path);
    ASSERT_EQ(dbm.ilGlyphs.Count(), 320);
    EXPECT_EQ(dbm.ilGlyphs.Image(0).pixel(3, 3), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(dbm.ilGlyphs.Image(0).pixel(4, 4)), 0);
    // The 32 x 16 strip holds only cells 0 and 1; 2 is just past it, 39 ends the first row of 40,
    // 40 begins the second and 319 is the last.
    for (int cell : {2, 39, 40, 319})
        EXPECT_FALSE(HasOpaquePixels(dbm.ilGlyphs.Image(cell))) << cell;
}

TEST(DataModule, SettingsCallsGoToTheSettingsModule)
{
    int opens = 0, closes = 0;
    auto module = std::make_unique<FakeModule>(&opens, &closes);
    // A raw pointer is taken before the move so the test can still read the fake's counters once
    // the data module owns it.
    FakeModule *fake = module.get();
    TDBM dbm(nullptr, std::move(module), QString());
    TDBConfig config(0);
    dbm.ReadConfig(config);
    EXPECT_EQ(fake->reads, 1);
    EXPECT_EQ(config.FBlob.size(), 283);
    TDBConfig out(0);
    out.FBlob = QByteArray(283, 'y');
    EXPECT_TRUE(dbm.WriteConfig(out));
    EXPECT_EQ(fake->written, out.FBlob);

    // With no settings module, reading leaves the record empty and writing reports failure.
    TDBM none(nullptr, nullptr, QString());
    TDBConfig untouched(0);
    none.ReadConfig(untouched);
    EXPECT_TRUE(untouched.FBlob.isEmpty());
    EXPECT_FALSE(none.WriteConfig(out));
}
