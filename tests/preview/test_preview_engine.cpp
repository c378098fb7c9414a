// The preview engine against frames drawn by hand, exact to the pixel: static
// items inside their show time, list order and wrap-around, scroll positions
// at every speed, single-item modes, the clock, brightness levels, the empty
// list, show time 0 and the per-item picture cache.

#include "PreviewEngine.h"

#include "GraphicConvert.h"
#include "TextRenderer.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

#include <memory>

using namespace lumeno;

namespace {

// Effect bytes passed to SetItemSettings: 0 stands still, 1 scrolls.
constexpr uint8_t kStatic = 0;
constexpr uint8_t kScroll = 1;

// A picture with a few lit pixels: a 3 x 3 block at columns 10..12, rows
// 2..4, and one pixel at (last, 15).
QImage Marks(int last)
{
    // `last` is chosen per test, so the rightmost lit column sets how far a scroll must run before
    // the picture has left the sign.
    QImage p = NewGraphicBitmap();
    for (int x = 10; x <= 12; ++x)
        for (int y = 2; y <= 4; ++y)
            p.setPixel(x, y, 1);
    p.setPixel(last, 15, 1);
    return p;
}

// The frame a one-bit picture gives with its column 0 at x = `left`.
QImage Expected(const QImage &picture, int left, uint8_t level)
{
    // Each lit picture column c lands at x = left + c with the given level, everything else is 0,
    // and columns outside 0..383 are dropped; e.g. left = 380 shows only picture columns 0..3.
    QImage out(384, 16, QImage::Format_Grayscale8);
    out.fill(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 384; ++x) {
            const int c = x - left;
            if (c >= 0 && c < picture.width() && picture.pixelIndex(c, y) == 1)
                out.scanLine(y)[x] = level;
        }
    return out;
}

QImage Dark()
{
    // A blank picture gives the all-zero frame.
    return Expected(NewGraphicBitmap(), 0, 0);
}

// First differing pixel, for the failure message.
std::string Diff(const QImage &got, const QImage &want)
{
    // An empty string means equal, so EXPECT_FRAME compares against "" and a failure names the
    // first differing pixel.
    if (got.size() != want.size() || got.format() != want.format())
        return "size or format differs";
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 384; ++x)
            if (got.constScanLine(y)[x] != want.constScanLine(y)[x])
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(got.constScanLine(y)[x]) + ", expected " +
                       std::to_string(want.constScanLine(y)[x]);
    return "";
}

// Evaluates t twice, once for the frame and once for the message, so t must be a plain value.
#define EXPECT_FRAME(engine, t, want) EXPECT_EQ(Diff((engine).Frame(t), (want)), "") << "at t = " << (t)

class PreviewEngineTest : public ::testing::Test {
protected:
    // Defaults for every test: display mode 0 plays the list, default speed 2, default brightness
    // 99.
    PreviewEngineTest() : FModel(std::make_unique<THWDataValidator>())
    {
        FModel->DisplayMode = 0;
        FModel->DefaultSpeed = 2;
        FModel->DefaultBrightness = 99;
        FModel->ListMask = 0;
    }
    // Speed and brightness default to 255, which the engine resolves through the model's defaults,
    // as later tests show.
    void Graphic(int slot, const QImage &picture, uint8_t effect, uint8_t showTime, uint8_t speed = 255,
                 uint8_t brightness = 255)
    {
        FModel->SetGraphicPicture(slot, picture);
        FModel->SetItemSettings({TItemRef::Graphic, slot}, speed, brightness, effect, showTime);
    }
    void Text(int slot, const QString &text, uint8_t effect, uint8_t showTime, uint8_t speed = 255,
              uint8_t brightness = 255)
    {
        FModel->SetText(slot, text);
        FModel->SetItemSettings({TItemRef::Text, slot}, speed, brightness, effect, showTime);
    }
    void InList(TItemRef::TKind kind, int slot) { FModel->SetInList({kind, slot}, true); }
    TPreviewEngine &Engine()
    {
        // The config is rebuilt from the model on every call, so model changes take effect only at
        // the next Engine(); FEngine itself is kept, so its picture cache survives.
        FEngine.SetConfig(TPreviewConfig::FromModel(*FModel));
        return FEngine;
    }

    std::unique_ptr<THWDataValidator> FModel;
    TPreviewEngine FEngine;
};

TEST_F(PreviewEngineTest, StaticGraphicStandsStillForItsShowTime)
{
    // The lit pixel in column 383 makes any sideways shift show up.
    const QImage picture = Marks(383);
    Graphic(0, picture, kStatic, 3);
    InList(TItemRef::Graphic, 0);
    TPreviewEngine &e = Engine();
    ASSERT_EQ(e.Playlist().size(), 1u);
    EXPECT_DOUBLE_EQ(e.RoundLength(), 3.0);
    // 3.0 and 7.25 fall into later rounds; a static item gives the same frame at every time.
    for (double t : {0.0, 0.02, 1.5, 2.999, 3.0, 7.25})
        EXPECT_FRAME(e, t, Expected(picture, 0, 255));
    // 4.5 is 1.5 s into the second 3 s round.
    const TPreviewPosition p = e.PositionAt(4.5);
    EXPECT_EQ(p.Name, QStringLiteral("Graphic 1"));
    EXPECT_DOUBLE_EQ(p.ItemTime, 1.5);
    EXPECT_DOUBLE_EQ(p.ItemLength, 3.0);
}

TEST_F(PreviewEngineTest, ListPlaysTextsThenGraphicsAndWrapsAround)
{
    const QImage picture = Marks(200);
    Graphic(0, picture, kStatic, 3);
    Text(1, QStringLiteral("Hello"), kStatic, 2);
    Text(4, QStringLiteral("never"), kStatic, 9); // not in the list
    InList(TItemRef::Graphic, 0);
    InList(TItemRef::Text, 1);
    TPreviewEngine &e = Engine();
    // Texts come before graphics whatever the order of the InList calls.
    ASSERT_EQ(e.Playlist().size(), 2u);
    EXPECT_EQ(e.Playlist()[0].Item, (TItemRef{TItemRef::Text, 1}));
    EXPECT_EQ(e.Playlist()[1].Item, (TItemRef{TItemRef::Graphic, 0}));

    const QImage text = Expected(TTextRenderer::Render(QStringLiteral("Hello")).Picture, 0, 255);
    const QImage graphic = Expected(picture, 0, 255);
    struct {
        double T;
        const QImage *Want;
    } cases[] = {{0.0, &text}, {1.999, &text}, {2.0, &graphic}, {4.999, &graphic},
                 {5.0, &text}, {6.999, &text}, {7.0, &graphic}, {5000.0 + 2.5, &graphic}};
    for (const auto &c : cases)
        EXPECT_FRAME(e, c.T, *c.Want);
    EXPECT_EQ(e.PositionAt(2.0).Name, QStringLiteral("Graphic 1"));
    // 5.25 is 0.25 s into the second round's text.
    EXPECT_DOUBLE_EQ(e.PositionAt(5.25).ItemTime, 0.25);
}

TEST_F(PreviewEngineTest, ScrollingPictureMovesOneColumnPerStepAtEachSpeed)
{
    const int last = 300;
    const QImage picture = Marks(last);
    InList(TItemRef::Graphic, 2);
    // At step k picture column 0 is at x = 384 - k, so column 300 has left the sign at k = 384 +
    // 300 + 1 = 685.
    const int steps = 384 + last + 1; // until column `last` has left the left edge
    // Speeds 0 to 4 double the steps per second from 8 up to 128.
    const int perSecond[] = {8, 16, 32, 64, 128};
    for (uint8_t speed = 0; speed < 5; ++speed) {
        SCOPED_TRACE(speed);
        Graphic(2, picture, kScroll, 200 /* not used */, speed);
        TPreviewEngine &e = Engine();
        const double sps = perSecond[speed];
        // The round is steps divided by steps per second, e.g. 685 / 8 = 85.625 s at speed 0; the
        // show time plays no part for scrolling.
        EXPECT_DOUBLE_EQ(e.RoundLength(), steps / sps);
        for (int k : {0, 1, 2, 100, 374, 384, 500, steps - 1}) {
            EXPECT_FRAME(e, k / sps, Expected(picture, 384 - k, 255));
            EXPECT_FRAME(e, (k + 0.5) / sps, Expected(picture, 384 - k, 255)); // between two steps
        }
        // The next round starts with the picture outside the right edge again.
        EXPECT_FRAME(e, steps / sps, Expected(picture, 384, 255));
        // The step is the whole number of steps elapsed, so 374 / sps is exactly step 374.
        EXPECT_EQ(e.PositionAt(374 / sps).Step, 374);
    }
    // Speed 255 follows the default speed.
    FModel->DefaultSpeed = 4;
    Graphic(2, picture, kScroll, 0, 255);
    EXPECT_DOUBLE_EQ(Engine().RoundLength(), steps / 128.0);
    // Ten steps at 128 per second put column 0 at 384 - 10 = 374.
    EXPECT_FRAME(Engine(), 10 / 128.0, Expected(picture, 374, 255));
}

TEST_F(PreviewEngineTest, ScrollingTextUsesItsWholeWidthAndBlankItemsScroll384Steps)
{
    const QString line = QStringLiteral("A line of text that is much wider than the sign itself, 0123456789");
    // RenderNatural keeps the full line, wider than 384, so the scroll can show columns Render
    // would cut.
    const TRenderedText natural = TTextRenderer::RenderNatural(line);
    ASSERT_GT(natural.Picture.width(), 384);
    int lastLit = -1;
    for (int x = 0; x < natural.Picture.width(); ++x)
        for (int y = 0; y < 16; ++y)
            if (natural.Picture.pixelIndex(x, y) == 1)
                lastLit = x;
    Text(0, line, kScroll, 0, 1);
    Graphic(0, NewGraphicBitmap(), kScroll, 0, 1); // nothing lit
    InList(TItemRef::Text, 0);
    InList(TItemRef::Graphic, 0);
    TPreviewEngine &e = Engine();
    ASSERT_EQ(e.Playlist().size(), 2u);
    // A scroll lasts until the last lit column has passed, not the picture's width; with nothing
    // lit it still takes 384 steps.
    EXPECT_EQ(e.Playlist()[0].Steps, 384 + lastLit + 1);
    EXPECT_EQ(e.Playlist()[1].Steps, 384);
    // Speed 1 is 16 steps per second.
    EXPECT_DOUBLE_EQ(e.RoundLength(), (384 + lastLit + 1 + 384) / 16.0);
    // Far into the text: columns beyond 384 are on the sign.
    const int k = 384 + 200;
    // At step 584 left is 384 - 584 = -200, so text column 200 sits at x = 0.
    EXPECT_FRAME(e, k / 16.0, Expected(natural.Picture, 384 - k, 255));
    // Ten steps into the blank graphic nothing is lit.
    EXPECT_FRAME(e, (384 + lastLit + 1 + 10) / 16.0, Dark());
}

TEST_F(PreviewEngineTest, SingleItemModesRepeatOnlyThatItem)
{
    QImage pictures[4];
    for (int i = 0; i < 4; ++i) {
        pictures[i] = Marks(50 + 100 * i);
        Graphic(i, pictures[i], kStatic, 2);
        InList(TItemRef::Graphic, i);
    }
    for (int i = 0; i < 10; ++i) {
        Text(i, QStringLiteral("Item %1").arg(i + 1), kStatic, 4);
        InList(TItemRef::Text, i);
    }
    struct {
        uint8_t Mode;
        TItemRef Item;
    } cases[] = {{2, {TItemRef::Text, 0}},     {7, {TItemRef::Text, 5}},     {11, {TItemRef::Text, 9}},
                 {12, {TItemRef::Graphic, 0}}, {14, {TItemRef::Graphic, 2}}, {15, {TItemRef::Graphic, 3}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Mode));
        FModel->DisplayMode = c.Mode;
        TPreviewEngine &e = Engine();
        ASSERT_EQ(e.Playlist().size(), 1u);
        EXPECT_EQ(e.Playlist()[0].Item, c.Item);
        const QImage want =
            c.Item.Kind == TItemRef::Graphic
                ? Expected(pictures[c.Item.Slot], 0, 255)
                : Expected(TTextRenderer::Render(QStringLiteral("Item %1").arg(c.Item.Slot + 1)).Picture, 0, 255);
        // The chosen item repeats alone, so times past its show time still give the same frame.
        for (double t : {0.0, 1.0, 3.999, 4.0, 123.4})
            EXPECT_FRAME(e, t, want);
    }
    FModel->DisplayMode = 16; // no such mode: nothing is shown
    EXPECT_FRAME(Engine(), 0.0, Dark());
}

TEST_F(PreviewEngineTest, ClockModeShowsTheClockCentredAndAdvancing)
{
    FModel->DisplayMode = 1;
    FModel->DefaultBrightness = 40;
    FModel->Clock.Hour = 23;
    FModel->Clock.Min = 59;
    FModel->Clock.Sec = 58;
    // In clock mode the list is ignored even though an item is in it.
    InList(TItemRef::Graphic, 0);
    Graphic(0, Marks(5), kStatic, 1);
    TTextRenderOptions centred;
    centred.Align = TTextAlign::taCenter;
    auto clock = [&](const char *text) {
        // Brightness 40 gives level 103, as in the brightness table below.
        return Expected(TTextRenderer::Render(QString::fromLatin1(text), centred).Picture, 0, 103);
    };
    TPreviewEngine &e = Engine();
    EXPECT_TRUE(e.Playlist().empty());
    EXPECT_FRAME(e, 0.0, clock("23:59:58"));
    EXPECT_FRAME(e, 0.999, clock("23:59:58"));
    EXPECT_FRAME(e, 1.0, clock("23:59:59"));
    // The clock wraps at midnight; 23:59:58 plus 3723 s is 86398 + 3723 = 90121 s, which wraps to
    // 3721 s, i.e. 01:02:01.
    EXPECT_FRAME(e, 2.5, clock("00:00:00"));
    EXPECT_FRAME(e, 3723.0, clock("01:02:01"));
    EXPECT_EQ(e.PositionAt(2.0).Name, QStringLiteral("Clock 00:00:00"));
    // Times far beyond any integer of seconds still give a clock reading.
    EXPECT_FRAME(e, 86400.0 * 1e6 + 2.0, clock("00:00:00"));
    // Even with the largest doubles the name keeps three two-digit fields.
    for (double t : {1e19, 1e300, std::numeric_limits<double>::max()})
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^Clock \\d\\d:\\d\\d:\\d\\d$")).match(e.PositionAt(t).Name).hasMatch())
            << t;
}

TEST_F(PreviewEngineTest, BrightnessBytesGiveTheLevelsOfTheTable)
{
    const QImage picture = Marks(20);
    InList(TItemRef::Graphic, 0);
    struct {
        uint8_t Brightness;
        uint8_t Default;
        uint8_t Level;
    } cases[] = {
        {99, 0, 255}, {80, 0, 206},   {60, 0, 155},  {40, 0, 103},    {20, 0, 52},
        {0, 99, 26},  {255, 60, 155}, {255, 0, 26},  {255, 255, 255}, // default brightness
        {50, 0, 155}, {1, 0, 52},     {100, 0, 255}, {254, 0, 255},   // through the lookup
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Brightness));
        FModel->DefaultBrightness = c.Default;
        Graphic(0, picture, kStatic, 5, 255, c.Brightness);
        TPreviewEngine &e = Engine();
        // DefaultBrightness is set before Engine(), so a 255 byte resolves through the new
        // default.
        EXPECT_EQ(e.LevelFor(c.Brightness), c.Level);
        EXPECT_FRAME(e, 1.0, Expected(picture, 0, c.Level));
    }
}

TEST_F(PreviewEngineTest, EmptyListIsADarkSign)
{
    Graphic(0, Marks(100), kStatic, 5);
    Text(0, QStringLiteral("not in the list"), kStatic, 5);
    TPreviewEngine &e = Engine();
    // Items whose settings are set but which are not in the list never play.
    EXPECT_TRUE(e.Playlist().empty());
    for (double t : {0.0, 0.5, 99.0})
        EXPECT_FRAME(e, t, Dark());
    EXPECT_EQ(e.PositionAt(0).What, TPreviewPosition::pwDark);
    EXPECT_EQ(e.PositionAt(0).Name, QStringLiteral("Dark sign (empty list)"));
}

TEST_F(PreviewEngineTest, ShowTimeZeroLastsOneSecond)
{
    const QImage a = Marks(30), b = Marks(330);
    Graphic(0, a, kStatic, 0);
    Graphic(1, b, kStatic, 0);
    InList(TItemRef::Graphic, 0);
    InList(TItemRef::Graphic, 1);
    TPreviewEngine &e = Engine();
    // Show time 0 counts as 1 s, so two such items make a 2 s round.
    EXPECT_DOUBLE_EQ(e.RoundLength(), 2.0);
    EXPECT_FRAME(e, 0.999, Expected(a, 0, 255));
    EXPECT_FRAME(e, 1.0, Expected(b, 0, 255));
    EXPECT_FRAME(e, 2.0, Expected(a, 0, 255));
}

TEST_F(PreviewEngineTest, PicturesAreDrawnAgainOnlyWhenTheirBytesChange)
{
    Graphic(0, Marks(100), kStatic, 5);
    Text(0, QStringLiteral("cached"), kStatic, 5);
    InList(TItemRef::Graphic, 0);
    InList(TItemRef::Text, 0);
    TPreviewEngine &e = Engine();
    e.Frame(0);
    e.Frame(6);
    // t = 0 falls in the text and t = 6 in the graphic, so each picture has been drawn once.
    const int drawn = e.PicturesDrawn();
    EXPECT_EQ(drawn, 2);
    // Settings of the items change, their pictures do not.
    Graphic(0, Marks(100), kScroll, 1, 4, 20);
    Text(0, QStringLiteral("cached"), kScroll, 5, 0, 40);
    FModel->DefaultBrightness = 0;
    Engine().Frame(1);
    EXPECT_EQ(e.PicturesDrawn(), drawn);
    // New text means new bytes: exactly one more picture is drawn.
    Text(0, QStringLiteral("changed"), kScroll, 5, 0, 40);
    Engine().Frame(1);
    EXPECT_EQ(e.PicturesDrawn(), drawn + 1);
}

TEST_F(PreviewEngineTest, SameInputSameFrame)
{
    Text(3, QStringLiteral("Deterministic"), kScroll, 0, 2);
    Graphic(1, Marks(222), kScroll, 0, 3);
    InList(TItemRef::Text, 3);
    InList(TItemRef::Graphic, 1);
    // A second engine with the same config must give identical frames.
    TPreviewEngine other;
    other.SetConfig(TPreviewConfig::FromModel(*FModel));
    TPreviewEngine &e = Engine();
    for (double t = 0; t < 40; t += 0.37)
        ASSERT_EQ(e.Frame(t), other.Frame(t)) << t;
    // A negative time gives the same frame as time 0.
    EXPECT_EQ(e.Frame(-5), e.Frame(0));
}

} // namespace
