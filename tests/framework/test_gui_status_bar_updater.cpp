// Status bar updater: panels by id, layout, colours and flashing, the
// progress bar with the text inverted over its filled part.
#include "StatusBarUpdater.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStatusBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace lumeno;

namespace {

// Pure colours, so the exact pixel comparisons below can match what the panels paint.
const QColor kWhite(255, 255, 255);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);

// Builds a window with a stretch above a status bar, so the bar sits at the bottom, hands the bar
// to a TStatusBarUpdater and adds panels 1 and 2; the tests expect two further panels, ids -1 and
// -2, to come before them.
class StatusBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        bar = new QStatusBar(&window);
        bar->setSizeGripEnabled(false);
        layout->addWidget(bar);
        sbu = std::make_unique<TStatusBarUpdater>(bar);
        sbu->AddPanel(1);
        sbu->AddPanel(2);
        sbu->UpdatePanel(1, "FW: ??");
        sbu->UpdatePanel(2, "SW: 1.0.0.1");
        window.resize(814, 60);
        window.show();
        // Lets the show and the layout take effect before any test reads geometry or grabs pixels.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // When the variable is set, each test's final look is saved as statusbar-<test name>.png;
        // this runs before the reset because Snapshot needs the updater.
        if (const char *dir = std::getenv("LUMENO_SNAPSHOT_DIR"))
            Snapshot().save(QString::fromLocal8Bit(dir) + "/statusbar-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        sbu.reset();
    }
    // Renders the panels widget into an image, so pixel checks read what its own painting
    // produces.
    QImage Snapshot() { return sbu->Panels()->grab().toImage(); }
    // Index 1 holds the panel with id -2, the status panel that carries the colours, the status
    // text and the progress bar.
    QRect StatusRect() { return sbu->Panels()->PanelRect(1); }

    QWidget window;
    QStatusBar *bar = nullptr;
    std::unique_ptr<TStatusBarUpdater> sbu;
};

// Counts pixels of a region close to a colour.
int CountNear(const QImage &image, const QRect &region, const QColor &colour, int tolerance = 40)
{
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel must lie within the tolerance on its own: with 40, (230, 230, 230)
            // counts as near white but (200, 255, 255) does not.
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace

TEST_F(StatusBar, PanelsAreFoundByIdInAddingOrder)
{
    // Panels 1 and 2 plus the two with negative ids make four.
    EXPECT_EQ(sbu->PanelCount(), 4);
    TStatusPanels *panels = sbu->Panels();
    EXPECT_EQ(panels->IndexOf(sbu->FindPanelByID(-1)), 0);
    EXPECT_EQ(panels->IndexOf(sbu->FindPanelByID(-2)), 1);
    EXPECT_EQ(panels->IndexOf(sbu->FindPanelByID(1)), 2);
    EXPECT_EQ(panels->IndexOf(sbu->FindPanelByID(2)), 3);
    EXPECT_EQ(sbu->FindPanelByID(99), nullptr);

    TStatusPanel *fw = sbu->FindPanelByID(1);
    EXPECT_EQ(sbu->AddPanel(1), fw); // an existing id adds nothing
    EXPECT_EQ(sbu->PanelCount(), 4);
    EXPECT_EQ(panels->Count(), 4);
    EXPECT_EQ(fw->Text, "FW: ??");

    // RepaintCount shows whether an update asked for a repaint; an unknown id changes neither any
    // text nor the count.
    const int repaints = sbu->RepaintCount();
    sbu->UpdatePanel(99, "nothing");
    EXPECT_EQ(sbu->RepaintCount(), repaints);
    sbu->UpdatePanel(1, "FW: 2.10");
    EXPECT_EQ(fw->Text, "FW: 2.10");
    EXPECT_GT(sbu->RepaintCount(), repaints);
}

TEST_F(StatusBar, LayoutGivesTheStatusPanelItsWidthAndTheFirstPanelTheRest)
{
    sbu->UpdatePanel(1, "FW: a much longer firmware text");
    sbu->LayoutPanels();
    TStatusPanels *panels = sbu->Panels();
    int h, v, gap;
    panels->BorderWidths(h, v, gap);
    const QFontMetrics metrics(panels->font());
    // Each text panel is expected to be as wide as its text's advance plus twice the v border,
    // twice the gap and 10 pixels.
    const int fwWidth = metrics.horizontalAdvance("FW: a much longer firmware text") + 2 * v + 2 * gap + 10;
    const int swWidth = metrics.horizontalAdvance("SW: 1.0.0.1") + 2 * v + 2 * gap + 10;
    EXPECT_EQ(panels->Panel(1)->Width, 350);
    EXPECT_EQ(panels->Panel(2)->Width, fwWidth);
    EXPECT_EQ(panels->Panel(3)->Width, swWidth);
    // The hint panel at index 0 takes whatever width the three others leave.
    EXPECT_EQ(panels->Panel(0)->Width, panels->width() - 350 - fwWidth - swWidth);
    // The texts of the other panels are drawn.
    const QImage image = Snapshot();
    // The region is inset from the panel's edges so its frame is not counted, and the wider
    // tolerance of 60 also catches the anti-aliased edges of the glyphs.
    EXPECT_GT(CountNear(image, panels->PanelRect(2).adjusted(5, 2, -2, -2),
                        panels->palette().color(QPalette::WindowText), 60),
              0);
}

TEST_F(StatusBar, StatusColoursFlashOnceATickAndStopInTheNormalColours)
{
    EXPECT_TRUE(sbu->StatusBarTimer().isActive());
    EXPECT_EQ(sbu->StatusBarTimer().interval(), 1000);

    // The first colour is for the text and the second for the background, as the yellow pixel
    // below shows; the last argument starts the flashing.
    sbu->UpdateStatus("Timeout", kRed, kYellow, true);
    // A point 4 pixels in from the right edge and 3 down, away from the short text, so it samples
    // the background.
    const QPoint inside = StatusRect().topLeft() + QPoint(StatusRect().width() - 4, 3);
    EXPECT_EQ(Snapshot().pixelColor(inside), kYellow);
    // The tick is called directly rather than waiting a second for the timer; each tick toggles
    // Inverse and with it swaps the two colours.
    sbu->FlashTick();
    EXPECT_TRUE(sbu->StatusBarInfo.Inverse);
    EXPECT_EQ(Snapshot().pixelColor(inside), kRed);
    sbu->FlashTick();
    EXPECT_FALSE(sbu->StatusBarInfo.Inverse);
    sbu->FlashTick();
    ASSERT_TRUE(sbu->StatusBarInfo.Inverse);

    // Stopping while swapped shows the normal colours at once and for good.
    sbu->UpdateStatus("Ready", kWhite, QColor(0, 128, 0), false);
    EXPECT_FALSE(sbu->StatusBarInfo.Inverse);
    EXPECT_EQ(Snapshot().pixelColor(inside), QColor(0, 128, 0));
    const int repaints = sbu->RepaintCount();
    sbu->FlashTick();
    EXPECT_FALSE(sbu->StatusBarInfo.Inverse);
    EXPECT_GT(sbu->RepaintCount(), repaints); // the tick repaints in every case
}

TEST_F(StatusBar, SecondaryTextFollowsAfterAColon)
{
    sbu->UpdateStatus("Connected", kWhite, QColor(0, 128, 0), false);
    EXPECT_EQ(sbu->StatusText(), "Connected");
    sbu->UpdateStatusB("Already Connected");
    // The B text follows the A text after " : ", and an empty B drops the separator again.
    EXPECT_EQ(sbu->StatusText(), "Connected : Already Connected");
    sbu->UpdateStatusA("Idle");
    EXPECT_EQ(sbu->StatusText(), "Idle : Already Connected");
    sbu->UpdateStatusB("");
    EXPECT_EQ(sbu->StatusText(), "Idle");
}

TEST_F(StatusBar, ProgressBarGeometry)
{
    // For this 400 by 20 panel, 5 of 0..20 is a quarter, 100 pixels, less 2 margin pixels on each
    // side gives 96 at (12, 4) with height 20 - 4 = 16; for 1 of 0..3, 400 / 3 is truncated to
    // 133, giving 129.
    const QRect rect(10, 2, 400, 20);
    struct Case {
        int min, max, progress;
        QRect expected; // null: no bar
    };
    const Case cases[] = {
        {0, 0, 0, QRect()},   // empty range hides the bar
        {0, 20, 20, QRect()}, // complete hides the bar
        {0, 20, 25, QRect()},
        {0, 20, 5, QRect(12, 4, 100 - 4, 16)}, // a quarter, less the margins
        {0, 20, 10, QRect(12, 4, 200 - 4, 16)},
        {0, 3, 1, QRect(12, 4, 133 - 4, 16)}, // truncated
    };
    for (const Case &c : cases) {
        sbu->UpdateProgress(c.min, c.max, c.progress);
        EXPECT_EQ(sbu->ProgressRect(rect), c.expected) << c.min << " " << c.max << " " << c.progress;
    }
    // Far outside values neither overflow nor reach outside the panel.
    sbu->UpdateProgress(-2000000000, 2000000000, 1999999999);
    const QRect huge = sbu->ProgressRect(rect);
    EXPECT_LE(huge.right(), rect.right());
}

TEST_F(StatusBar, ProgressCalls)
{
    sbu->UpdateProgress(0, 20);
    // A single argument sets only the position, within the range set just before.
    sbu->UpdateProgress(4);
    sbu->IncProgress(2);
    EXPECT_EQ(sbu->StatusBarInfo.progress, 6);
    const int repaints = sbu->RepaintCount();
    // The test expects 17 here, the maximum less 3, and no repaint.
    sbu->DecProgress(3);
    EXPECT_EQ(sbu->StatusBarInfo.progress, 17);
    EXPECT_EQ(sbu->RepaintCount(), repaints); // shown only by the next repaint
    EXPECT_EQ(sbu->StatusBarInfo.min, 0);
    EXPECT_EQ(sbu->StatusBarInfo.max, 20);
}

TEST_F(StatusBar, TextIsInvertedOverTheFilledPart)
{
    // Long enough to run from the filled part of the bar on into the part past it.
    const QString text = "Reading Device Reading Device Reading Device";
    sbu->UpdateStatus(text, kWhite, kBlue, false);
    sbu->UpdateProgress(0, 20, 10);
    const QImage image = Snapshot();
    if (const char *dir = std::getenv("LUMENO_SNAPSHOT_DIR"))
        image.save(QString::fromLocal8Bit(dir) + "/statusbar-progress.png");
    const QRect panel = StatusRect();
    const QRect bar = sbu->ProgressRect(panel);
    ASSERT_FALSE(bar.isEmpty());
    // The text band inside the bar and right of it.
    const QRect inBar(bar.left() + 4, bar.top(), bar.width() - 8, bar.height());
    const QRect pastBar(bar.right() + 4, bar.top(), panel.right() - bar.right() - 12, bar.height());
    // Inside: the bar is white, the text over it blue.
    EXPECT_GT(CountNear(image, inBar, kWhite), inBar.width() * inBar.height() / 2);
    EXPECT_GT(CountNear(image, inBar, kBlue), 20);
    // Past the bar: blue background with white text.
    EXPECT_GT(CountNear(image, pastBar, kBlue), pastBar.width() * pastBar.height() / 2);
    EXPECT_GT(CountNear(image, pastBar, kWhite), 20);
    // Frame in the text colour, and the 2-pixel margin round the bar in the background.
    EXPECT_EQ(image.pixelColor(panel.left(), panel.center().y()), kWhite);
    EXPECT_EQ(image.pixelColor(panel.left() + 1, panel.center().y()), kBlue);
    EXPECT_EQ(image.pixelColor(bar.left(), bar.bottom()), kWhite);

    // Without a bar no white fill is left.
    sbu->UpdateProgress(0, 0, 0);
    const QImage plain = Snapshot();
    EXPECT_LT(CountNear(plain, inBar, kWhite), inBar.width() * inBar.height() / 3);
}

TEST_F(StatusBar, HintPanelShowsTheHintOfTheControlUnderTheMouse)
{
    // The widget is never shown; its Enter and Leave events are sent directly instead of moving
    // the mouse.
    auto *button = new QWidget(&window);
    button->setToolTip("Refresh COM ports");
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    // Entering puts the tooltip text into the hint panel with id -1, and leaving empties it again.
    EXPECT_EQ(sbu->FindPanelByID(-1)->Text, "Refresh COM ports");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(sbu->FindPanelByID(-1)->Text, "");
}
