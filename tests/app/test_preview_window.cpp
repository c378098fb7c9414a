// The Sign Preview window offscreen: an edit reaches the shown frame and the
// drawn dots at once, playing advances and pausing stops, one item can be
// previewed alone, only changed dots are drawn again, and the placement
// round-trips. Writes docs/screenshots/preview.png when LUMENO_SCREENSHOT_DIR
// is set.

#include "PreviewWindow.h"

#include "GraphicConvert.h"
#include "TextRenderer.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace lumeno;

namespace {

QImage Block(int x0, int width)
{
    QImage p = NewGraphicBitmap();
    for (int x = x0; x < x0 + width; ++x)
        for (int y = 3; y < 13; ++y)
            p.setPixel(x, y, 1);
    return p;
}

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Model = std::make_unique<THWDataValidator>();
        Model->DisplayMode = 0;
        Model->DefaultSpeed = 2;
        Model->DefaultBrightness = 99;
        Model->SetGraphicPicture(0, Block(10, 20));
        Model->SetItemSettings({TItemRef::Graphic, 0}, 255, 255, 0, 10);
        Model->SetInList({TItemRef::Graphic, 0}, true);
        Window = std::make_unique<TPreviewWindow>();
        Window->resize(1200, 120);
        Window->SetConfiguration(*Model);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    // The colour at the centre of dot (x, y) as drawn on the screen.
    QRgb DotColour(const QImage &shot, int x, int y) const
    {
        TLedField *f = Window->Field();
        const int p = f->Pitch();
        const QPoint origin((f->width() - 384 * p) / 2, (f->height() - 16 * p) / 2);
        return shot.pixel(origin.x() + x * p + p / 2, origin.y() + y * p + p / 2);
    }

    std::unique_ptr<THWDataValidator> Model;
    std::unique_ptr<TPreviewWindow> Window;
};

TEST_F(PreviewWindowTest, AnEditReachesTheShownFrameAtOnce)
{
    EXPECT_EQ(Window->ShownFrame().pixelColor(15, 8).red(), 255);
    EXPECT_EQ(Window->ShownFrame().pixelColor(200, 8).red(), 0);
    const QImage before = Window->Field()->grab().toImage();
    const QRgb lit = DotColour(before, 15, 8);
    const QRgb dark = DotColour(before, 200, 8);
    EXPECT_NE(lit, dark);

    // The picture moves and the item dims: no timer tick is needed.
    Model->SetGraphicPicture(0, Block(190, 20));
    Model->SetItemSettings({TItemRef::Graphic, 0}, 255, 20, 0, 10);
    Window->SetConfiguration(*Model);
    EXPECT_EQ(Window->ShownFrame().pixelColor(15, 8).red(), 0);
    EXPECT_EQ(Window->ShownFrame().pixelColor(200, 8).red(), 52);
    const QImage after = Window->Field()->grab().toImage();
    EXPECT_EQ(DotColour(after, 15, 8), dark);
    EXPECT_NE(DotColour(after, 200, 8), dark);
    EXPECT_NE(DotColour(after, 200, 8), lit); // dimmer than full brightness

    // A change of the display mode shows at once too.
    Model->DisplayMode = 1;
    Window->SetConfiguration(*Model);
    EXPECT_EQ(Window->ShownPosition().What, TPreviewPosition::pwClock);
    EXPECT_TRUE(Window->findChild<QLabel *>(QStringLiteral("itemLabel"))->text().startsWith(QStringLiteral("Clock ")));
}

TEST_F(PreviewWindowTest, PlayingAdvancesPausingStopsRestartGoesBack)
{
    Model->SetItemSettings({TItemRef::Graphic, 0}, 4, 255, 1, 0); // scrolls at 128 steps per second
    Window->SetConfiguration(*Model);
    Window->Restart();
    QTest::qWait(200);
    const int step = Window->ShownPosition().Step;
    EXPECT_GT(step, 10); // the timer drew new frames meanwhile
    TPreviewEngine same;
    same.SetConfig(Window->Engine().Config());
    EXPECT_EQ(Window->ShownFrame(), same.Frame(step / 128.0));

    Window->findChild<QPushButton *>(QStringLiteral("playButton"))->click();
    EXPECT_FALSE(Window->Playing());
    const double paused = Window->CurrentTime();
    const QImage frame = Window->ShownFrame();
    QTest::qWait(100);
    EXPECT_DOUBLE_EQ(Window->CurrentTime(), paused);
    EXPECT_EQ(Window->ShownFrame(), frame);

    Window->findChild<QPushButton *>(QStringLiteral("restartButton"))->click();
    EXPECT_EQ(Window->ShownPosition().Step, 0);
    EXPECT_DOUBLE_EQ(Window->CurrentTime(), 0.0);
    Window->findChild<QPushButton *>(QStringLiteral("playButton"))->click();
    EXPECT_TRUE(Window->Playing());
}

TEST_F(PreviewWindowTest, OneItemAloneAndBackToTheWholeConfiguration)
{
    Model->SetText(2, QStringLiteral("Alone"));
    Model->SetItemSettings({TItemRef::Text, 2}, 255, 255, 0, 4);
    Window->PreviewItem(TItemRef::Text, 2);
    ASSERT_TRUE(Window->SoloItem().has_value());
    EXPECT_EQ(Window->ShownPosition().Name, QStringLiteral("Text 3"));
    QImage alone(384, 16, QImage::Format_Grayscale8);
    alone.fill(0);
    const QImage text = TTextRenderer::Render(QStringLiteral("Alone")).Picture;
    // Edits keep reaching the item previewed alone.
    Window->SetConfiguration(*Model);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 384; ++x)
            if (text.pixelIndex(x, y) == 1)
                alone.scanLine(y)[x] = 255;
    EXPECT_EQ(Window->ShownFrame(), alone);
    auto *all = Window->findChild<QPushButton *>(QStringLiteral("allButton"));
    EXPECT_TRUE(all->isVisible());
    all->click();
    EXPECT_FALSE(Window->SoloItem().has_value());
    EXPECT_FALSE(all->isVisible());
    EXPECT_EQ(Window->ShownPosition().Name, QStringLiteral("Graphic 1"));
    // Items outside the counts are ignored.
    Window->PreviewItem(TItemRef::Graphic, 4);
    Window->PreviewItem(TItemRef::Settings, 0);
    EXPECT_FALSE(Window->SoloItem().has_value());
}

TEST_F(PreviewWindowTest, OnlyChangedDotsAreDrawnAgain)
{
    TLedField *f = Window->Field();
    QImage frame = Window->ShownFrame().copy();
    frame.scanLine(5)[300] = 206;
    f->SetFrame(frame);
    EXPECT_EQ(f->DotsRedrawn(), 1);
    f->SetFrame(frame);
    EXPECT_EQ(f->DotsRedrawn(), 0);
    // Something that is not a frame of the sign is ignored.
    f->SetFrame(QImage(10, 10, QImage::Format_Grayscale8));
    EXPECT_EQ(f->Frame(), frame);
}

TEST_F(PreviewWindowTest, PlacementRoundTrips)
{
    TFormParameters p;
    p.X = 40;
    p.Y = 50;
    p.Width = 1000;
    p.Height = 140;
    Window->RestorePlacement(p);
    QApplication::processEvents();
    const TFormParameters back = Window->SavePlacement();
    EXPECT_EQ(back.Width, 1000);
    EXPECT_EQ(back.Height, 140);
    EXPECT_EQ(back.Maximized, 0);
    // A record that was never written keeps the window's own size.
    Window->RestorePlacement(TFormParameters{});
    EXPECT_EQ(Window->width(), 1000);
}

TEST_F(PreviewWindowTest, Screenshot)
{
    const QByteArray dir = qgetenv("LUMENO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "LUMENO_SCREENSHOT_DIR not set";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    // A picture: a heart, a line of text and a bar at two brightness levels
    // in a list with a text scrolling in.
    QImage picture = NewGraphicBitmap();
    TTextRenderOptions o;
    o.Align = TTextAlign::taCenter;
    picture = TTextRenderer::Render(QStringLiteral("Fresh bread daily \u2022 open 7\u201322"), o).Picture;
    const char *heart[] = {".##...##.", "####.####", "#########", "#########",
                           ".#######.", "..#####..", "...###...", "....#...."};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; heart[y][x]; ++x)
            if (heart[y][x] == '#') {
                picture.setPixel(8 + x, 4 + y, 1);
                picture.setPixel(366 + x, 4 + y, 1);
            }
    Model->SetGraphicPicture(0, picture);
    Model->SetItemSettings({TItemRef::Graphic, 0}, 255, 99, 0, 5);
    Model->SetText(0, QStringLiteral("Welcome! Today: rye, spelt and sourdough"));
    Model->SetItemSettings({TItemRef::Text, 0}, 2, 80, 1, 0);
    Model->SetInList({TItemRef::Text, 0}, true);
    Window->SetConfiguration(*Model);
    Window->resize(384 * 5 + 16, 150);
    QApplication::processEvents();
    Window->SetPlaying(false);
    const double textLength = Window->Engine().Playlist()[0].Duration;
    Window->Seek(textLength + 2.4);
    QApplication::processEvents();
    ASSERT_TRUE(Window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/preview.png")));
}

} // namespace
