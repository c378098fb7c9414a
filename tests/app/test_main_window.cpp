// The main window against the virtual sign on a pseudo-terminal: connecting
// and reading, showing every value, saving edits, failed reads and saves,
// a lost port; and the view binding and picture cells without a sign.
#include "MainWindowFixture.h"
#include "QtWait.h"
#include "Actions.h"
#include "COMConn.h"
#include "GlyphButton.h"
#include "GraphicConvert.h"
#include "LED_Commands.h"
#include "FindSign_Form.h"
#include "Main.h"
#include "PixelEditor.h"
#include "PreviewWindow.h"
#include "SignProcess.h"
#include "SignState.h"
#include "StatusBarUpdater.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

using namespace lumeno;

namespace {

using testsupport::kWaitMs;
using testsupport::MainWindow;
using testsupport::TSign;
using testsupport::WaitUntil;

// Compares two pictures by lit pixels only. A pixel counts as lit when it reads exactly
// 0xFFFFFFFF, and every other value counts as dark, so two grey shades compare equal. The check
// passes only when every position agrees.
bool SameBits(const QImage &a, const QImage &b)
{
    // A null picture or a size mismatch always fails, so two null pictures are not the same
    // either.
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return false;
    // Visits every pixel. The first position where one picture is lit and the other is not ends
    // the check with false.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) == 0xFFFFFFFFu) != (b.pixel(x, y) == 0xFFFFFFFFu))
                return false;
    return true;
}

// Counts the pixels inside r that read exactly 0xFFFFFFFF. QRect's right() and bottom() are
// inclusive, so QRect(0, 0, 100, 10) covers 100 x 10 = 1000 pixels. The caller keeps r inside img.
int WhitePixels(const QImage &img, const QRect &r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixel(x, y) == 0xFFFFFFFFu)
                ++n;
    return n;
}

// The sample sign with a few values the tests look for: default brightness
// 50, a text item with brightness 50 and default speed, text 9 with 250
// characters, and a picture in slot 3 that ends in tile 2.
TSignState PreparedState()
{
    // The firmware string given here is what ConnectReadsEveryValueOfTheSign later expects in the
    // "FW:" panel and in FDeviceFW.
    TSignState s = TSignState::Sample("TEST-FW 2.5");
    s.Settings[0] = 3;  // speed "Fast"
    s.Settings[1] = 13; // mode "Graphic 2"
    s.Settings[2] = 50; // brightness byte 50 -> "60%"
    // Each record carries its own slot number in the index byte; text 4 lives in slot 3.
    s.Texts[3][LED_REC_INDEX] = 3;
    // A speed of LED_DEFAULT_VALUE is shown as "Default" in the speed column rather than as one of
    // the five named speeds.
    s.Texts[3][LED_REC_SPEED] = LED_DEFAULT_VALUE;
    // Brightness 50 is shown as "60%" and collected back as 60, so this record reads back with a
    // different byte even when nothing is edited.
    s.Texts[3][LED_REC_BRIGHTNESS] = 50;
    // Effect 1 is the value the grid shows as "Scroll left".
    s.Texts[3][LED_REC_EFFECT] = 1;
    // A show time of 200 is shown as "200 sec.".
    s.Texts[3][LED_REC_SHOWTIME] = 200;
    // Besides ASCII, the text holds bytes above 0x7F. ConnectReadsEveryValueOfTheSign expects each
    // of these bytes to appear as exactly one character.
    const std::string t3 = "Caf\xE9 prices \x80 2.50";
    // The length byte counts bytes. Every byte becomes one character on screen, so the cell length
    // matches this value.
    s.Texts[3][LED_REC_TEXTLEN] = static_cast<uint8_t>(t3.size());
    std::copy(t3.begin(), t3.end(), s.Texts[3].begin() + LED_REC_TEXT);
    s.Texts[9][LED_REC_INDEX] = 9;
    // 250 characters is the most a text record holds; collecting a longer cell also stores 250.
    s.Texts[9][LED_REC_TEXTLEN] = 250;
    // Fills the text with A to Z, repeated, so a cut or shifted text would be visible.
    for (size_t i = 0; i < 250; ++i)
        s.Texts[9][LED_REC_TEXT + i] = static_cast<uint8_t>('A' + i % 26);
    // The bitmap starts at LED_REC_BITMAP within the graphic record.
    uint8_t *bmp = s.Graphs[3].data() + LED_REC_BITMAP;
    // Lights x 20 to 39 on row 5, which is twenty pixels. With 16-pixel tiles these fall in tiles
    // 1 (16..31) and 2 (32..47).
    for (int x = 20; x < 40; ++x)
        SetSignPixel(bmp, x, 5);
    s.Graphs[3][LED_REC_INDEX] = 3;
    // Tiles 0 to 2 at 32 bytes each give 3 x 32 = 96, so the stored length ends exactly after the
    // last tile that holds a lit pixel.
    SetGraphDataLength(s.Graphs[3].data(), 96);
    return s;
}

// --- without a sign ------------------------------------------------------------

TEST_F(MainWindow, StartsIdleWithFixedLayoutAndEmptyView)
{
    // The menu bar sits above a client area of the size the layout was made for.
    const int menuHeight = Form->MainMenuBar->height();
    // The menu height depends on the style and font, so only a lower bound is checked and later
    // sizes are taken relative to it.
    EXPECT_GT(menuHeight, 10);
    // The client area below the menu is a fixed 814 x 466.
    EXPECT_EQ(Form->size(), QSize(814, 466 + menuHeight));
    EXPECT_EQ(Form->MainMenuBar->geometry(), QRect(0, 0, 814, menuHeight));
    EXPECT_EQ(Form->pnMain->y(), menuHeight);
    // The main panel gets what is left of the 466 pixels after the action bar and the status bar.
    EXPECT_EQ(Form->pnMain->height(), 466 - TActionsForm::kBarHeight - Form->MainStatusBar->height());
    // The action bar ends directly above the status bar, with no gap, and the status bar ends at
    // the window's bottom edge.
    EXPECT_EQ(Form->ActionsForm()->geometry().bottom() + 1, Form->MainStatusBar->y());
    EXPECT_EQ(Form->MainStatusBar->geometry().bottom() + 1, Form->height());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
    // Qt shows the "[*]" placeholder as a modified marker only while isWindowModified() is true,
    // and hides it otherwise.
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Lumeno[*]"));
    EXPECT_FALSE(Form->isWindowModified());
    EXPECT_EQ(Form->SBU->StatusBarInfo.TextA, QStringLiteral("Idle"));
    // Panel 1 holds the firmware, unknown until a read; panel 2 holds the program's own version.
    EXPECT_EQ(Form->SBU->FindPanelByID(1)->Text, QStringLiteral("FW: ??"));
    EXPECT_TRUE(Form->SBU->FindPanelByID(2)->Text.startsWith(QStringLiteral("SW: ")));
    // The placeholder shows the clock format before any clock has been read.
    EXPECT_EQ(Form->lbClock->text(), QStringLiteral("??:??:??, ??.??.??"));
    // The mode and text controls stay disabled until a read makes the model ready, while the panel
    // around them stays enabled.
    EXPECT_FALSE(Form->cbSetMode->isEnabled());
    EXPECT_FALSE(Form->ngTexts->isEnabled());
    EXPECT_TRUE(Form->pnMain->isEnabled());

    // The mode list has sixteen entries, and the last one is "Graphic 4"; there are five named
    // speeds.
    EXPECT_EQ(Form->cbSetMode->count(), 16);
    EXPECT_EQ(Form->cbSetMode->itemText(15), QStringLiteral("Graphic 4"));
    EXPECT_EQ(Form->cbSetSpeed->count(), 5);
    // Brightness index 3 is "60%", the level that brightness bytes such as 50 are shown at.
    EXPECT_EQ(Form->cbSetBrightness->itemText(3), QStringLiteral("60%"));
    // Ten text rows and four picture rows match the fourteen bits of the list mask: bits 0 to 9
    // belong to texts and bits 10 to 13 to pictures.
    EXPECT_EQ(Form->ngTexts->rowCount(), 10);
    EXPECT_EQ(Form->ngGraphs->rowCount(), 4);
    const int textWidths[] = {25, 40, 70, 60, 75, 60, 460};
    const int graphWidths[] = {25, 40, 70, 60, 75, 60, 384, 25, 25, 25};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(Form->ngTexts->columnWidth(c), textWidths[c]) << c;
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ(Form->ngGraphs->columnWidth(c), graphWidths[c]) << c;
    EXPECT_EQ(Form->ngTexts->horizontalHeaderItem(6)->text(), QStringLiteral("Text"));
    EXPECT_EQ(Form->ngGraphs->horizontalHeaderItem(6)->text(), QStringLiteral("Graphic"));
    // Every picture row carries the same UserRole values in the last three columns, which hold the
    // per-row buttons.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(Form->ngGraphs->item(r, 7)->data(Qt::UserRole).toInt(), 60);
        EXPECT_EQ(Form->ngGraphs->item(r, 8)->data(Qt::UserRole).toInt(), 276);
        EXPECT_EQ(Form->ngGraphs->item(r, 9)->data(Qt::UserRole).toInt(), 4);
    }
    // An empty model still shows the show time with its unit, as "0 sec.".
    EXPECT_EQ(Cell(Form->ngTexts, 0, 5), QStringLiteral("0 sec."));
    EXPECT_EQ(Form->btnAdjustClock->toolTip(), QStringLiteral("Set Clock from Computer"));
}

TEST_F(MainWindow, PopulateAndCollectConvertValues)
{
    // Writes into the window's own model, and each SetValue is expected to show up in the widgets
    // at once.
    THWDataValidator &dv = *Form->FHWDV;
    // The clock bytes are shown as hex digits in the order seconds, minutes, hours, day, month,
    // year: 0x59, 0x59, 0x23, 0x31, 0x12, 0x99 gives "23:59:59, 31.12.99".
    const uint8_t clock[6] = {0x59, 0x59, 0x23, 0x31, 0x12, 0x99};
    dv.SetValue(DV_CLOCK, clock, 6);
    EXPECT_EQ(Form->lbClock->text(), QStringLiteral("23:59:59, 31.12.99"));

    const uint8_t bright = 50;
    // Brightness byte 50 selects the "60%" entry.
    dv.SetValue(DV_DEFAULT_BRIGHTNESS, &bright, 1);
    EXPECT_EQ(Form->cbSetBrightness->currentText(), QStringLiteral("60%"));
    // 0x0401 sets bit 0 (text row 0) and bit 10 (picture row 0), so only the first row of each
    // grid is checked.
    const uint16_t mask = 0x0401;
    dv.SetValue(DV_LIST_MASK, &mask, 2);
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(Form->ngTexts->item(r, 1)->checkState() == Qt::Checked, r == 0) << r;
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(Form->ngGraphs->item(r, 1)->checkState() == Qt::Checked, r == 0) << r;

    // Text items: speed and brightness 255 are "Default"; brightness bytes are
    // shown by level and collected as the level's byte.
    struct Case {
        // Raw speed, brightness, effect and show time, the texts these should show, and the speed
        // and brightness bytes these should collect back as.
        uint8_t speed, bright, effect, show;
        const char *speedText, *brightText;
        // The brightness byte comes back as its level's byte: 0 gives 10% and then 0, 50 gives 60%
        // and then 60, and 81 gives 100% and then 99.
        uint8_t speedBack, brightBack;
    } cases[] = {
        {255, 255, 1, 7, "Default", "Default", 255, 255},
        {0, 0, 0, 0, "Very Slow", "10%", 0, 0},
        {4, 50, 1, 255, "Very Fast", "60%", 4, 60},
        {2, 81, 0, 30, "Medium", "100%", 2, 99},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TTextRecord rec{};
        // The index byte selects the text row, so case i lands in row i.
        rec[0] = static_cast<uint8_t>(i);
        rec[1] = cases[i].speed;
        rec[2] = cases[i].bright;
        rec[3] = cases[i].effect;
        rec[4] = cases[i].show;
        // Length 3 covers the two ASCII letters plus the byte 0xE9 that follows them.
        rec[5] = 3;
        rec[6] = 'a';
        rec[7] = 'b';
        // A byte above 0x7F checks that text bytes survive the trip from record to cell and back
        // unchanged.
        rec[8] = 0xE9;
        dv.SetValue(DV_TEXT, rec.data(), static_cast<uint32_t>(rec.size()));
    }
    // A fresh model. OnDVCollect fills it from the widgets, so every value below has made the full
    // trip through the view.
    THWDataValidator back;
    Form->OnDVCollect(back, DV_ALL);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int r = static_cast<int>(i);
        EXPECT_EQ(Cell(Form->ngTexts, r, 2), QString::fromLatin1(cases[i].speedText)) << i;
        EXPECT_EQ(Cell(Form->ngTexts, r, 3), QString::fromLatin1(cases[i].brightText)) << i;
        EXPECT_EQ(Cell(Form->ngTexts, r, 5), QStringLiteral("%1 sec.").arg(cases[i].show)) << i;
        EXPECT_EQ(Form->ngTexts->item(r, 6)->text(), QString::fromUtf8("ab\xC3\xA9")) << i;
        // Unlike brightness, speed, effect, show time, length and the text byte come back exactly
        // as they were set.
        EXPECT_EQ(back.Texts[i][1], cases[i].speedBack) << i;
        EXPECT_EQ(back.Texts[i][2], cases[i].brightBack) << i;
        EXPECT_EQ(back.Texts[i][3], cases[i].effect) << i;
        EXPECT_EQ(back.Texts[i][4], cases[i].show) << i;
        EXPECT_EQ(back.Texts[i][5], 3) << i;
        EXPECT_EQ(back.Texts[i][8], 0xE9) << i;
    }
    // The default brightness shown as "60%" is collected as 60, not as the 50 that was set.
    EXPECT_EQ(back.DefaultBrightness, 60);
    EXPECT_EQ(back.ListMask, 0x0401);

    // 250 characters fill the record; anything longer is cut.
    Form->ngTexts->item(5, 6)->setText(QString(300, QLatin1Char('x')));
    Form->OnDVCollect(back, DV_ALL);
    // The length byte stops at 250.
    EXPECT_EQ(back.Texts[5][5], 250);
    // The text starts at byte 6, so its 250th character sits at byte 6 + 249 = 255 and is still
    // 'x'.
    EXPECT_EQ(back.Texts[5][255], 'x');
    // A picture row without a bitmap: length 0, empty picture.
    EXPECT_EQ(back.Graphs[2][5] | back.Graphs[2][6], 0);

    // A model of another kind is left alone by both handlers.
    struct TOtherModel : TCommonDataValidator {
        // Reports that the model never differs from another, which is all the base class requires
        // here.
        bool isDifferent(const TDataValidator *, TDVCommandList *) const override { return false; }
    } other;
    Form->OnDVPopulate(other, DV_ALL);
    Form->OnDVCollect(other, DV_ALL);
    // The clock text set earlier is unchanged, which shows that neither handler acted on the other
    // model.
    EXPECT_EQ(Form->lbClock->text(), QStringLiteral("23:59:59, 31.12.99"));

    // Emptying shows nothing of the values above.
    dv.Populate(DV_ALL);
    // After Populate(DV_ALL) every widget shows its empty form: the placeholder clock, the first
    // brightness entry, unchecked rows, empty texts, the first speed ("Very Slow") and null
    // pictures.
    EXPECT_EQ(Form->lbClock->text(), QStringLiteral("??:??:??, ??.??.??"));
    EXPECT_EQ(Form->cbSetBrightness->currentIndex(), 0);
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(Form->ngTexts->item(r, 1)->checkState(), Qt::Unchecked);
        EXPECT_TRUE(Form->ngTexts->item(r, 6)->text().isEmpty());
        EXPECT_EQ(Cell(Form->ngTexts, r, 2), QStringLiteral("Very Slow"));
    }
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(Form->GraphBitmap(r).isNull());
}

TEST_F(MainWindow, PictureCellsLoadInvertAndSave)
{
    // A white 100 x 10 picture.
    QImage picture(100, 10, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString png = Dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(picture.save(png, "PNG"));
    int opened = 0;
    // Replaces the open dialog: it counts its calls and returns the file as if the user had chosen
    // it.
    Form->OPD.OnExecute = [&](TFileDialog &d, QWidget *) {
        ++opened;
        d.FileName = png;
        return true;
    };
    // ngGraphsCellClick takes the column first and the row second, the reverse of the cellClicked
    // signal emitted further down.
    Form->ngGraphsCellClick(TMainForm::colLoad, 1);
    EXPECT_EQ(opened, 1);
    const QImage loaded = Form->GraphBitmap(1);
    ASSERT_FALSE(loaded.isNull());
    // A loaded picture always becomes a full 384 x 16 bitmap. The file's pixels sit at the top
    // left and the rest stays dark.
    EXPECT_EQ(loaded.size(), QSize(384, 16));
    // 100 x 10 lit pixels is 1000; the strip to the right and the rows below hold none.
    EXPECT_EQ(WhitePixels(loaded, QRect(0, 0, 100, 10)), 1000);
    EXPECT_EQ(WhitePixels(loaded, QRect(100, 0, 284, 16)), 0);
    EXPECT_EQ(WhitePixels(loaded, QRect(0, 10, 384, 6)), 0);
    // Loading into row 1 leaves row 0 without a bitmap.
    EXPECT_TRUE(Form->GraphBitmap(0).isNull()) << "other rows untouched";

    // The collected length covers every tile with a white pixel.
    THWDataValidator back;
    Form->OnDVCollect(back, DV_ALL);
    // 100 pixels wide spans tiles 0 to 6 (0..111 at 16 pixels each), so the length is 7 x 32 = 224
    // bytes.
    EXPECT_EQ(GraphDataLength(back.Graphs[1].data(), back.Graphs[1].size()), 32 * 7);

    // Emitting the grid's own signal checks that a real click reaches the same invert handler.
    emit Form->ngGraphs->cellClicked(1, TMainForm::colInvert); // a click on the cell
    // Inverting lights the whole bitmap except the former picture: 384 x 16 - 1000 = 5144.
    EXPECT_EQ(WhitePixels(Form->GraphBitmap(1), QRect(0, 0, 384, 16)), 384 * 16 - 1000);
    Form->OnDVCollect(back, DV_ALL);
    // After inverting, every tile has a lit pixel, so the length grows to all 24 tiles: 24 x 32 =
    // 768.
    EXPECT_EQ(GraphDataLength(back.Graphs[1].data(), back.Graphs[1].size()), 768) << "encoding follows the change";
    // A second inversion gives back exactly the loaded bits.
    Form->ngGraphsCellClick(TMainForm::colInvert, 1);
    EXPECT_TRUE(SameBits(Form->GraphBitmap(1), loaded));

    // Saving: the first filter writes BMP, the second PNG; loading gives the same bits.
    for (int filter : {1, 2}) {
        const QString out = Dir.filePath(filter == 1 ? QStringLiteral("out.bmp") : QStringLiteral("out.png"));
        Form->SPD.OnExecute = [&](TFileDialog &d, QWidget *) {
            // The filter string lists description and pattern pairs separated by '|'.
            EXPECT_EQ(d.Filter, QStringLiteral("Bitmap Image (*.bmp)|*.bmp|PNG Image (*.png)|*.png"));
            d.FileName = out;
            d.FilterIndex = filter;
            return true;
        };
        Form->ngGraphsCellClick(TMainForm::colSave, 1);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << filter;
        // A BMP file starts with "BM". The PNG signature has "PNG" at offsets 1 to 3, after a
        // first byte that is not ASCII.
        const QByteArray head = f.read(4);
        EXPECT_EQ(head.startsWith("BM"), filter == 1);
        EXPECT_EQ(head.mid(1, 3) == "PNG", filter == 2);
        Form->OPD.OnExecute = [&](TFileDialog &d, QWidget *) {
            d.FileName = out;
            return true;
        };
        // Loading the saved file into another row and comparing bits checks that neither format
        // loses pixels.
        Form->ngGraphsCellClick(TMainForm::colLoad, 2);
        EXPECT_TRUE(SameBits(Form->GraphBitmap(2), loaded)) << filter;
    }

    // Invert and save do nothing on an empty row; a cancelled dialog changes nothing.
    int saves = 0;
    // The comma operator counts the call and then returns false. The count must stay zero, because
    // an empty row never opens the save dialog.
    Form->SPD.OnExecute = [&](TFileDialog &, QWidget *) { return ++saves, false; };
    Form->ngGraphsCellClick(TMainForm::colInvert, 0);
    Form->ngGraphsCellClick(TMainForm::colSave, 0);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(Form->GraphBitmap(0).isNull());
    // A cancelled open dialog leaves row 1's bitmap as it was.
    Form->OPD.OnExecute = [](TFileDialog &, QWidget *) { return false; };
    Form->ngGraphsCellClick(TMainForm::colLoad, 1);
    EXPECT_TRUE(SameBits(Form->GraphBitmap(1), loaded));

    // A file that is no picture: an error message, the row keeps its bitmap.
    const QString junk = Dir.filePath(QStringLiteral("junk.png"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Text content that no image reader accepts.
        f.write("definitely not a picture");
    }
    Form->OPD.OnExecute = [&](TFileDialog &d, QWidget *) {
        d.FileName = junk;
        return true;
    };
    Form->ngGraphsCellClick(TMainForm::colLoad, 1);
    // Exactly one message box text is recorded for the failed load.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(SameBits(Form->GraphBitmap(1), loaded));
}

TEST_F(MainWindow, AccessDeniedNamesTheDialoutGroup)
{
    // A port name that does not exist. The status message is queued directly, so no real device is
    // opened.
    Form->FCOM->SetPort("/dev/ttyS99");
    const uint8_t st[4] = {stUnableToConnect, 0, 0, 0};
    // The status is queued with the errno value; EACCES must produce a hint naming the dialout
    // group, the usual Linux group for access to serial ports.
    Form->FCOM->QueueMessage(mkStat, st, EACCES, 4);
    // Status messages arrive asynchronously, so the test waits until the second status text is
    // set.
    ASSERT_TRUE(WaitUntil([&]() { return !Form->SBU->StatusBarInfo.TextB.isEmpty(); }));
    EXPECT_TRUE(Form->SBU->StatusBarInfo.TextB.contains(QStringLiteral("dialout")))
        << Form->SBU->StatusBarInfo.TextB.toStdString();
    // Other failures keep the plain text.
    Form->FCOM->QueueMessage(mkStat, st, ENOENT, 4);
    // With ENOENT the text stays the plain "Unable to Connect", without the group hint.
    ASSERT_TRUE(WaitUntil([&]() { return Form->SBU->StatusBarInfo.TextB == QStringLiteral("Unable to Connect"); }));
}

// --- against the virtual sign -------------------------------------------------

TEST_F(MainWindow, ConnectReadsEveryValueOfTheSign)
{
    const TSignState state = PreparedState();
    WriteState(state);
    TSign sign;
    // The virtual sign loads the state written just before, so every value the window shows can be
    // checked against it.
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));
    ConnectTo(sign.Path);
    // On failure, every status seen so far is printed in order.
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready"))) << Statuses.join(QStringLiteral(", ")).toStdString();

    // "Idle" entries are left out, and the remaining statuses must appear exactly in this order.
    QStringList seen;
    for (const QString &s : Statuses)
        if (s != QStringLiteral("Idle"))
            seen << s;
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Connecting"), QStringLiteral("Connected"),
                                 QStringLiteral("Reading Device"), QStringLiteral("Ready")}));
    EXPECT_TRUE(Form->LastReadComplete());
    EXPECT_TRUE(Form->FHWDV->Ready());
    EXPECT_TRUE(Form->ngTexts->isEnabled());
    EXPECT_TRUE(Form->cbSetMode->isEnabled());
    EXPECT_EQ(Form->SBU->FindPanelByID(1)->Text, QStringLiteral("FW: TEST-FW 2.5"));
    EXPECT_EQ(Form->FDeviceFW, "TEST-FW 2.5");
    // Only the clock's shape is checked, since the sign's clock follows real time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d, \\d\\d\\.\\d\\d\\.\\d\\d$"))
                    .match(Form->lbClock->text())
                    .hasMatch())
        << Form->lbClock->text().toStdString();

    EXPECT_EQ(Form->cbSetSpeed->currentText(), QStringLiteral("Fast"));
    EXPECT_EQ(Form->cbSetMode->currentText(), QStringLiteral("Graphic 2"));
    EXPECT_EQ(Form->cbSetBrightness->currentText(), QStringLiteral("60%"));
    // The list mask is split over two settings bytes: Settings[3] is the low byte and Settings[4]
    // the high byte.
    const uint16_t mask = static_cast<uint16_t>(state.Settings[3] | (state.Settings[4] << 8));
    for (int r = 0; r < 10; ++r) {
        const auto &rec = state.Texts[static_cast<size_t>(r)];
        // Text row r is checked exactly when mask bit r is set.
        EXPECT_EQ(Form->ngTexts->item(r, 1)->checkState() == Qt::Checked, (mask >> r) & 1) << r;
        // A speed of 255 selects index 5, the "Default" entry after the five named speeds, and any
        // other byte is its own index.
        const int speed = rec[1] == 255 ? 5 : rec[1];
        // A brightness of 255 selects index 6, "Default"; other bytes go through
        // BrightnessToIndex, so 50 becomes the "60%" index.
        const int bright = rec[2] == 255 ? 6 : BrightnessToIndex(rec[2]);
        EXPECT_EQ(Form->ngTexts->item(r, 2)->data(Qt::EditRole).toInt(), speed) << r;
        EXPECT_EQ(Form->ngTexts->item(r, 3)->data(Qt::EditRole).toInt(), bright) << r;
        EXPECT_EQ(Form->ngTexts->item(r, 4)->data(Qt::EditRole).toInt(), rec[3]) << r;
        EXPECT_EQ(Form->ngTexts->item(r, 5)->data(Qt::EditRole).toInt(), rec[4]) << r;
        // Each byte of the sign's text becomes one character, so the cell length equals the
        // record's length byte.
        EXPECT_EQ(Form->ngTexts->item(r, 6)->text().size(), rec[5]) << r;
    }
    EXPECT_EQ(Form->ngTexts->item(0, 6)->text(), QStringLiteral("Welcome to Lumeno"));
    EXPECT_EQ(Form->ngTexts->item(3, 6)->text(), QString::fromUtf8("Caf\xC3\xA9 prices \xE2\x82\xAC 2.50"));
    EXPECT_EQ(Cell(Form->ngTexts, 3, 2), QStringLiteral("Default"));
    EXPECT_EQ(Cell(Form->ngTexts, 3, 3), QStringLiteral("60%"));
    EXPECT_EQ(Cell(Form->ngTexts, 3, 4), QStringLiteral("Scroll left"));
    EXPECT_EQ(Cell(Form->ngTexts, 3, 5), QStringLiteral("200 sec."));
    for (int r = 0; r < 4; ++r) {
        const auto &rec = state.Graphs[static_cast<size_t>(r)];
        // Picture row r is checked by mask bit 10 + r.
        EXPECT_EQ(Form->ngGraphs->item(r, 1)->checkState() == Qt::Checked, (mask >> (10 + r)) & 1) << r;
        const int len = GraphDataLength(rec.data(), rec.size());
        // The bitmap starts at byte 7, and only the stored data length is decoded out of the
        // 768-byte area.
        const QImage expected = DecodeGraphic(rec.data() + 7, 768, len);
        EXPECT_TRUE(SameBits(Form->GraphBitmap(r), expected)) << r;
    }
    EXPECT_GT(WhitePixels(Form->GraphBitmap(0), QRect(0, 0, 384, 16)), 700);
    // Picture 4 holds exactly the twenty pixels PreparedState lit.
    EXPECT_EQ(WhitePixels(Form->GraphBitmap(3), QRect(0, 0, 384, 16)), 20);
    // Nothing differs from what was read; the brightness 50 comes back as 60.
    THWDataValidator edited;
    // Collecting right after the read: only the brightness bytes change, from 50 to 60, by the
    // same level mapping as in the populate test.
    Form->OnDVCollect(edited, DV_ALL);
    EXPECT_EQ(edited.DefaultBrightness, 60);
    EXPECT_EQ(edited.Texts[3][2], 60);
}

TEST_F(MainWindow, SavedEditsReachTheSign)
{
    // (The prepared state's brightness 50 would itself count as an edit: it
    // is shown as "60%" and collected as 60.)
    WriteState(TSignState::Sample("FW"));
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    EXPECT_FALSE(HasEdits());

    Form->ngTexts->item(4, 6)->setText(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                         "e aus Lumeno"));
    // Checking row 4 sets mask bit 4, which is 0x10 in the low mask byte Settings[3].
    Form->ngTexts->item(4, 1)->setCheckState(Qt::Checked);
    Form->ngTexts->item(4, 5)->setData(Qt::EditRole, 12);
    // A 30 x 4 block at (3, 2) is 120 lit pixels. Its x range 3 to 32 spans tiles 0 to 2, which
    // gives a length of 3 x 32 = 96.
    QImage picture(40, 16, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter p(&picture);
        p.fillRect(QRect(3, 2, 30, 4), Qt::white);
    }
    const QString file = Dir.filePath(QStringLiteral("edit.png"));
    ASSERT_TRUE(picture.save(file));
    Form->OPD.OnExecute = [&](TFileDialog &d, QWidget *) {
        d.FileName = file;
        return true;
    };
    // Loading into picture row 3 stores the drawing in graphic 4.
    Form->ngGraphsCellClick(TMainForm::colLoad, 3);
    ASSERT_TRUE(HasEdits());

    // Clearing the list leaves only the statuses of the save to check.
    Statuses.clear();
    ASSERT_TRUE(SaveEdits());
    ASSERT_TRUE(WaitStatus(QStringLiteral("Changes Saved"))) << Statuses.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(Statuses.contains(QStringLiteral("Save Changes")));
    EXPECT_EQ(Form->LastSaveFailures(), 0);
    EXPECT_TRUE(Form->ngTexts->isEnabled());
    EXPECT_FALSE(HasEdits());

    const TSignState s = ReadState();
    const auto &t = s.Texts[4];
    // The sign stores text as one byte per character, read here from byte 6 on with the length
    // byte t[5].
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t.data() + 6), t[5]), "Gr\xFC\xDF"
                                                                               "e aus Lumeno");
    EXPECT_EQ(t[4], 12);
    EXPECT_TRUE(s.Settings[3] & 0x10);
    const auto &g = s.Graphs[3];
    EXPECT_EQ(GraphDataLength(g.data(), g.size()), 96);
    EXPECT_TRUE(SameBits(DecodeGraphic(g.data() + 7, 768, 96), Form->GraphBitmap(3)));
    EXPECT_EQ(WhitePixels(Form->GraphBitmap(3), QRect(0, 0, 384, 16)), 120);
}

TEST_F(MainWindow, PicturesOfAnyLengthAreNotWrittenWithoutAnEdit)
{
    // Picture data lengths that are not whole tiles, with bytes set beyond
    // them: right after the read nothing counts as an edit, and saving one
    // edited text writes that text alone.
    TSignState st = TSignState::Sample("FW");
    // None of these lengths is a whole number of 32-byte tiles, and 0 is an empty picture.
    const int lengths[4] = {1, 257, 0, 767};
    for (size_t g = 0; g < 4; ++g) {
        // Bytes beyond each stored length are filled with a pattern. The read must not count them
        // as picture content, or the picture would look edited.
        for (size_t i = LED_REC_BITMAP; i < st.Graphs[g].size(); ++i)
            st.Graphs[g][i] = static_cast<uint8_t>(i * 29 + 7 * g + 3);
        st.Graphs[g][LED_REC_INDEX] = static_cast<uint8_t>(g);
        SetGraphDataLength(st.Graphs[g].data(), static_cast<uint16_t>(lengths[g]));
    }
    WriteState(st);
    const QString frames = Dir.filePath(QStringLiteral("frames.log"));
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile(), QStringLiteral("--frame-log"), frames}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    EXPECT_FALSE(HasEdits());
    // Without edits, both Save and Revert stay disabled after UpdateActions().
    TActionsForm *bar = Form->ActionsForm();
    bar->UpdateActions();
    EXPECT_FALSE(bar->_ac_SaveChanges->isEnabled());
    EXPECT_FALSE(bar->_ac_RevertChanges->isEnabled());

    // Inverting a picture twice shows the same pixels: still no edit.
    Form->ngGraphsCellClick(TMainForm::colInvert, 1);
    EXPECT_TRUE(HasEdits());
    Form->ngGraphsCellClick(TMainForm::colInvert, 1);
    EXPECT_FALSE(HasEdits());

    {
        // Truncating the frame log leaves only the frames of the save in it.
        QFile clear(frames);
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    Form->ngTexts->item(2, 6)->setText(QStringLiteral("one edit"));
    Statuses.clear();
    ASSERT_TRUE(SaveEdits());
    ASSERT_TRUE(WaitStatus(QStringLiteral("Changes Saved"))) << Statuses.join(QStringLiteral(", ")).toStdString();
    QFile log(frames);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One line per frame the window sent, so a single line means the save sent one command.
    const QList<QByteArray> sent = log.readAll().trimmed().split('\n');
    ASSERT_EQ(sent.size(), 1) << log.fileName().toStdString();
    // Characters 9 and 10 of the logged frame hold the command code, and "01" is writing a text.
    EXPECT_EQ(sent[0].mid(9, 2), QByteArray("01")) << sent[0].toStdString(); // write text
    const TSignState after = ReadState();
    // Every graphic record, including the bytes beyond its length, is left byte for byte as it
    // was.
    for (size_t g = 0; g < 4; ++g)
        EXPECT_TRUE(after.Graphs[g] == st.Graphs[g]) << "graphic " << g + 1;
    // After the save nothing is pending, so Save is disabled again.
    bar->UpdateActions();
    EXPECT_FALSE(bar->_ac_SaveChanges->isEnabled());
}

TEST_F(MainWindow, ReadWithAValueMissingIsIncomplete)
{
    // Every command is answered, but graphic 4's answer cannot be joined.
    TSign sign;
    // The sign answers graphic 4 with data too short to join, while every other command succeeds.
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample"), QStringLiteral("--short-graphic"), QStringLiteral("4")}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatusPrefix(QStringLiteral("Read incomplete")))
        << Statuses.join(QStringLiteral(", ")).toStdString();
    // The failure count goes into the status text, singular for one.
    EXPECT_EQ(Form->SBU->StatusBarInfo.TextA, QStringLiteral("Read incomplete: 1 command failed"));
    EXPECT_FALSE(Form->LastReadComplete());
    EXPECT_EQ(Form->LastReadFailures(), 1);
    ASSERT_EQ(Form->Controller()->LastRead().Failures.size(), 1u);
    // Each failed command leaves a text that names the value it was reading.
    EXPECT_EQ(Form->Controller()->LastRead().Failures[0], "no valid answer for graphic 4");
}

TEST_F(MainWindow, RestoreIsVerifiedOrNamesTheItemsThatDiffer)
{
    // A backup of the sign as it is, then the sign is changed in text 3 and
    // graphic 2.
    WriteState(TSignState::Sample("FW"));
    const QString backup = Dir.filePath(QStringLiteral("b.xml"));
    {
        TSign sign;
        ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));
        ConnectTo(sign.Path);
        ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
        std::string error;
        ASSERT_TRUE(SaveBackupFile(backup, *Form->FHWDV, BACKUP_ROOT, &error)) << error;
        // Disconnecting before the sign leaves its scope makes the next connect start from a
        // closed port.
        Form->FCOM->Disconnect();
        ASSERT_TRUE(WaitStatus(QStringLiteral("Disconnected")));
    }
    TSignState changed = TSignState::Sample("FW");
    // Text 3 (index 2) gets a three-byte text and graphic 2 (index 1) a tile of lit bytes, so both
    // differ from the backup.
    changed.Texts[2][LED_REC_INDEX] = 2;
    changed.Texts[2][LED_REC_TEXTLEN] = 3;
    changed.Texts[2][LED_REC_TEXT] = 'x';
    changed.Graphs[1][LED_REC_INDEX] = 1;
    SetGraphDataLength(changed.Graphs[1].data(), 32);
    changed.Graphs[1][LED_REC_BITMAP] = 0xFF;
    WriteState(changed);

    TActionsForm *bar = Form->ActionsForm();
    // The open dialog is replaced and always returns the backup file.
    bar->OpenDialog = [&](QWidget *) { return backup; };
    TBaseForm::SetMessageBoxHandler([this](const QString &text, TMsgDlgType, TMsgDlgButtons) {
        Messages << text;
        // Answers "No" to the question about a backup before restoring and OK to everything else,
        // so no second backup file is made.
        return static_cast<int>(text == QStringLiteral("Backup before Restore?") ? mrNo : mrOk);
    });

    // A sign that refuses every write keeps its values: the read-back names
    // the items that differ from the backup.
    {
        TSign sign;
        ASSERT_TRUE(
            sign.Start({QStringLiteral("--state"), StateFile(), QStringLiteral("--error-rate"), QStringLiteral("1")}));
        ConnectTo(sign.Path);
        ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
        Messages.clear();
        // The checks that follow come directly after the call, so the restore's writes and
        // read-back have finished when it returns.
        bar->_ac_RestoreLEDExecute();
        // Items are named counting from 1, in text then graphic order.
        EXPECT_EQ(Form->SBU->StatusBarInfo.TextA, QStringLiteral("Restore not verified: Text 3, Graphic 2 differ"))
            << Statuses.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(LastStyle, TStatusStyle::Alarm);
        // Two message texts are recorded, and the second one names the items that differ.
        ASSERT_EQ(Messages.size(), 2) << Messages.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(Messages[1].contains(QStringLiteral("Text 3, Graphic 2"))) << Messages[1].toStdString();
        Form->FCOM->Disconnect();
        ASSERT_TRUE(WaitStatus(QStringLiteral("Disconnected")));
    }
    // A sign that takes the writes holds the backup again: verified.
    {
        TSign sign;
        ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));
        ConnectTo(sign.Path);
        ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
        Statuses.clear();
        bar->_ac_RestoreLEDExecute();
        EXPECT_EQ(Form->SBU->StatusBarInfo.TextA, QStringLiteral("Restore verified"))
            << Statuses.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(LastStyle, TStatusStyle::Good);
        // The read-back is visible as a "Reading Device" status during the restore.
        EXPECT_TRUE(Statuses.contains(QStringLiteral("Reading Device")));
    }
    // The sign's text 3 matches the sample again, which shows the backup's values were written.
    EXPECT_TRUE(ReadState().Texts[2] == TSignState::Sample("FW").Texts[2]);
}

TEST_F(MainWindow, TextTheSignCannotShowIsMarkedAndBecomesAPicture)
{
    WriteState(TSignState::Sample("FW"));
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));

    // The cell is tinted and its hint lists what becomes "?".
    QTableWidgetItem *cell = Form->ngTexts->item(1, TMainForm::colText);
    // A text with characters the sign cannot store; the hint lists only those that will become
    // "?".
    cell->setText(QString::fromUtf8("\xD0\x96"
                                    "ar \xE2\x82\xAC"));
    EXPECT_EQ(cell->toolTip(),
              QString::fromUtf8("These characters cannot be shown by the sign and will be sent as ?: \xD0\x96"));
    // An unshowable character gives the cell a background other than the default brush.
    EXPECT_NE(cell->background(), QBrush());
    cell->setText(QStringLiteral("plain"));
    // Once the text is plain, both the hint and the tint go away.
    EXPECT_TRUE(cell->toolTip().isEmpty());
    EXPECT_EQ(cell->background(), QBrush());
    // One unshowable character is left, so the later save must still ask.
    cell->setText(QString::fromUtf8("\xD0\x96"));

    // "Make a picture of this text..." through the real dialogs: graphic 3 is
    // chosen, the editor opens with the text placed, OK stores it.
    const QImage before = Form->GraphBitmap(2);
    // trigger() below runs the dialogs modally and blocks. The timer fires inside their event
    // loops, finds the active modal widget, and answers it.
    QTimer driver;
    QStringList seen;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *choose = qobject_cast<QInputDialog *>(modal)) {
            seen << QStringLiteral("choose");
            // Choosing "Graphic 3" makes the new picture land in picture row 2.
            choose->setTextValue(QStringLiteral("Graphic 3"));
            choose->accept();
        } else if (auto *editor = qobject_cast<TPixelEditor *>(modal)) {
            seen << QStringLiteral("editor");
            // Accepting the editor unchanged keeps the picture made from the text.
            editor->accept();
        }
    });
    driver.start(20);
    QMenu menu;
    Form->FillTextMenu(menu, 1);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions()[0]->text(), QString::fromUtf8("Make a picture of this text\xE2\x80\xA6"));
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Preview this item"));
    // Returns only after both dialogs have been closed by the timer.
    menu.actions()[0]->trigger();
    driver.stop();
    // The choice dialog comes before the editor, and each opens only once.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("choose"), QStringLiteral("editor")}));
    const QImage after = Form->GraphBitmap(2);
    ASSERT_FALSE(after.isNull());
    EXPECT_FALSE(SameBits(after, before));
    // Converting to RGB32 makes white read as 0xFFFFFFFF whatever format the stored picture uses,
    // so WhitePixels can count it.
    EXPECT_GT(WhitePixels(after.convertToFormat(QImage::Format_RGB32), QRect(0, 0, 16, 16)), 10)
        << "the Cyrillic letter is drawn at the left";

    // Saving asks once whether to go on; "No" sends nothing.
    QStringList asked;
    // Every question is answered "No".
    TBaseForm::SetMessageBoxHandler([&](const QString &text, TMsgDlgType, TMsgDlgButtons) {
        asked << text;
        return static_cast<int>(mrNo);
    });
    // SaveEdits still reports true when the user declines; the edits stay pending.
    EXPECT_TRUE(SaveEdits());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Text 2 holds characters the sign cannot show")))
        << asked[0].toStdString();
    EXPECT_TRUE(HasEdits()) << "nothing was saved";
}

TEST_F(MainWindow, PictureEditorOpensFromTheCellAndCancelKeepsTheRow)
{
    WriteState(TSignState::Sample("FW"));
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    const QImage held = Form->GraphBitmap(0);
    int opened = 0;
    bool accept = false;
    // Replaces the picture editor. It returns a fixed picture and the accept flag, and the text
    // pointer is null when no text is given to place.
    Form->OnEditPicture = [&](QWidget *, QImage &picture, const QString *text) {
        ++opened;
        EXPECT_EQ(text, nullptr);
        // The picture is indexed, so pixel (5, 5) set to index 1 can be read back with pixelIndex.
        picture = NewGraphicBitmap();
        picture.setPixel(5, 5, 1);
        // Returning false plays the part of Cancel, and the row must keep its picture.
        return accept;
    };
    emit Form->ngGraphs->cellDoubleClicked(0, TMainForm::colGraphic);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(SameBits(Form->GraphBitmap(0), held)) << "Cancel changes nothing";
    EXPECT_FALSE(HasEdits());
    // A double-click on any column but the picture does not open the editor.
    emit Form->ngGraphs->cellDoubleClicked(0, TMainForm::colSpeed);
    EXPECT_EQ(opened, 1) << "only the picture cell opens the editor";

    // The speed is kept to check that accepting the editor changes only the picture.
    const int speed = Form->ngGraphs->item(0, TMainForm::colSpeed)->data(Qt::EditRole).toInt();
    accept = true;
    QMenu menu;
    Form->FillGraphMenu(menu, 0);
    QStringList texts;
    // Separators have no text and are left out of the list.
    for (QAction *a : menu.actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts,
              (QStringList{QString::fromUtf8("Edit\xE2\x80\xA6"), QString::fromUtf8("Text to picture\xE2\x80\xA6"),
                           QString::fromUtf8("Load\xE2\x80\xA6"), QStringLiteral("Invert"),
                           QString::fromUtf8("Save\xE2\x80\xA6"), QStringLiteral("Preview this item")}));
    // The first action, "Edit…", opens the same editor hook as the double-click.
    menu.actions()[0]->trigger();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(Form->GraphBitmap(0).pixelIndex(5, 5), 1);
    EXPECT_EQ(Form->ngGraphs->item(0, TMainForm::colSpeed)->data(Qt::EditRole).toInt(), speed);
    EXPECT_TRUE(HasEdits());
}

TEST_F(MainWindow, PreviewPlaysTheEditedConfigurationAtOnce)
{
    WriteState(TSignState::Sample("FW"));
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    ASSERT_NE(Form->btnPreview, nullptr);
    EXPECT_FALSE(Form->btnPreview->toolTip().isEmpty());
    // The button sits in the clock group without covering its controls.
    for (QWidget *w : {static_cast<QWidget *>(Form->cbUpdateClock), static_cast<QWidget *>(Form->btnReadClock),
                       static_cast<QWidget *>(Form->btnAdjustClock)}) {
        EXPECT_FALSE(Form->btnPreview->geometry().intersects(w->geometry())) << w->objectName().toStdString();
    }
    // ... nor the clock's text.
    const int textEnd = Form->lbClock->x() + Form->lbClock->fontMetrics().horizontalAdvance(Form->lbClock->text());
    EXPECT_GT(Form->btnPreview->x(), textEnd);

    // "Preview this item" on text 1: a static item, so the frame is fixed.
    Form->ngTexts->item(0, TMainForm::colEffect)->setData(Qt::EditRole, 0);
    QMenu menu;
    Form->FillTextMenu(menu, 0);
    // The last menu action is "Preview this item".
    menu.actions().back()->trigger();
    ASSERT_NE(Form->PreviewWindow(), nullptr);
    ASSERT_TRUE(Form->PreviewWindow()->isVisible());
    // Handling pending events lets the preview draw its first frame before that frame is copied.
    QCoreApplication::processEvents();
    // The copy keeps the old frame apart from the one the window goes on drawing into.
    const QImage before = Form->PreviewWindow()->ShownFrame().copy();

    // An edit reaches the preview within one frame (20 ms at 50 per second).
    Form->ngTexts->item(0, TMainForm::colText)->setText(QStringLiteral("WWWWWWWWWWWWWWWW"));
    QElapsedTimer t;
    t.start();
    // Handles events for 20 ms, the length of one frame at 50 frames per second.
    while (t.elapsed() < 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QImage after = Form->PreviewWindow()->ShownFrame();
    EXPECT_NE(after, before);
    int lit = 0;
    // Only the left 128 x 16 pixels are counted, which is where the text starts.
    for (int x = 0; x < 128; ++x)
        for (int y = 0; y < 16; ++y)
            lit += qGray(after.pixel(x, y)) > 0;
    EXPECT_GT(lit, 200) << "sixteen W's light many LEDs";
}

TEST_F(MainWindow, SilentLineStopsAtTheFirstCommand)
{
    // A sign that never sends a byte: the read ends at its first command, the
    // rest is never sent, and the window says where to look.
    TSign sign;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString frames = dir.filePath(QStringLiteral("frames.log"));
    // A drop rate of 1 loses every answer, and the frame log records each frame the sign receives.
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample"), QStringLiteral("--drop-rate"), QStringLiteral("1"),
                            QStringLiteral("--frame-log"), frames}));
    ConnectTo(sign.Path, 150);
    ASSERT_TRUE(WaitStatus(QStringLiteral("No answer from the sign")))
        << Statuses.join(QStringLiteral(", ")).toStdString();
    // The alarm style and the hint in the second status text point the user to the port, the
    // speed, the cable and Find Sign.
    EXPECT_EQ(LastStyle, TStatusStyle::Alarm);
    EXPECT_EQ(Form->SBU->StatusBarInfo.TextB, QStringLiteral("check port, speed and cable, or use Find Sign"));
    EXPECT_FALSE(Form->LastReadComplete());
    EXPECT_FALSE(Form->ngTexts->isEnabled());
    // Without a single answer the model never becomes ready, so the grids stay disabled.
    EXPECT_FALSE(Form->FHWDV->Ready());
    // Nothing after the first command is sent; the connection stays open.
    QElapsedTimer waited;
    waited.start();
    // Waits half a second so that any further command the window would send reaches the frame log.
    while (waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QFile log(frames);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    // Only the first command was sent.
    EXPECT_EQ(lines.size(), 1) << log.fileName().toStdString();
    // The port stays open, and the status still reads "No answer from the sign".
    EXPECT_EQ(Form->FCOM->Connected(), stConnected);
    EXPECT_EQ(Form->SBU->StatusBarInfo.TextA, QStringLiteral("No answer from the sign"));
    // The search is offered at once.
    ASSERT_NE(Form->ActionsForm()->FindSignForm(), nullptr);
    Form->ActionsForm()->FindSignForm()->close();
}

TEST_F(MainWindow, UnansweredCommandsAfterTheFirstEndWithAlarm)
{
    // A sign that answers the first command and then falls silent keeps the
    // per-command path: every later command waits its time-out and counts.
    TSign sign;
    // The sign answers one command and then stays silent.
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample"), QStringLiteral("--silent-after"), QStringLiteral("1")}));
    ConnectTo(sign.Path, 150);
    ASSERT_TRUE(WaitStatusPrefix(QStringLiteral("Read incomplete")))
        << Statuses.join(QStringLiteral(", ")).toStdString();
    // After the first answer, sixteen commands each time out and count as failed.
    EXPECT_EQ(Form->SBU->StatusBarInfo.TextA, QStringLiteral("Read incomplete: 16 commands failed"));
    EXPECT_EQ(LastStyle, TStatusStyle::Alarm);
    // An incomplete read makes the status bar flash in the alarm style.
    EXPECT_TRUE(Form->SBU->StatusBarInfo.Flash);
    EXPECT_FALSE(Form->LastReadComplete());
    EXPECT_EQ(Form->LastReadFailures(), 16);
    // The read still ends: editing is possible.
    EXPECT_TRUE(Form->ngTexts->isEnabled());
    // The clock command got no answer, so the placeholder stays.
    EXPECT_EQ(Form->lbClock->text(), QStringLiteral("??:??:??, ??.??.??"));
}

TEST_F(MainWindow, RefusedSaveReadsTheSignAgain)
{
    WriteState(TSignState::Sample("FW"));
    TSign sign;
    ASSERT_TRUE(
        sign.Start({QStringLiteral("--state"), StateFile(), QStringLiteral("--error-rate"), QStringLiteral("1")}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    const QString before = Form->ngTexts->item(0, 6)->text();
    Form->ngTexts->item(0, 6)->setText(QStringLiteral("never stored"));
    ASSERT_TRUE(SaveEdits());
    // Waits for both the failed save and the read that follows it to finish.
    ASSERT_TRUE(WaitUntil([&]() {
        return Form->FHWDV->Ready() && Form->SBU->StatusBarInfo.TextA.startsWith(QStringLiteral("Save failed"));
    })) << Statuses.join(QStringLiteral(", ")).toStdString();
    // The single edited text gives one failed command.
    EXPECT_EQ(Form->SBU->StatusBarInfo.TextA, QStringLiteral("Save failed: 1 command failed"));
    // A refused save reads the sign again instead of reporting "Changes Saved".
    EXPECT_TRUE(Statuses.contains(QStringLiteral("Reading Device")));
    EXPECT_FALSE(Statuses.contains(QStringLiteral("Changes Saved")));
    EXPECT_EQ(Form->LastSaveFailures(), 1);
    EXPECT_TRUE(Form->LastReadComplete());
    // The window shows what the sign holds.
    EXPECT_EQ(Form->ngTexts->item(0, 6)->text(), before);
    EXPECT_FALSE(HasEdits());
    EXPECT_TRUE(Form->ngTexts->isEnabled());
}

TEST_F(MainWindow, LostPortShowsDisconnected)
{
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample")}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    Form->cbUpdateClock->setChecked(true);
    // setChecked does not call the click handler, so the handler is called directly to start the
    // clock timer.
    Form->cbUpdateClockClick();
    ASSERT_TRUE(WaitUntil([&]() { return Form->ClockTimer.isActive(); }));
    // Killing the sign closes its end of the pseudo-terminal, and the window sees the port as
    // lost.
    sign.Kill();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Disconnected")));
    EXPECT_EQ(Form->SBU->StatusBarInfo.TextB, QStringLiteral("Disconnected from Device"));
    // The full status text joins the first and second texts with " : ".
    EXPECT_EQ(Form->SBU->StatusText(), QStringLiteral("Disconnected : Disconnected from Device"));
    EXPECT_FALSE(Form->ngTexts->isEnabled());
    EXPECT_FALSE(Form->cbSetMode->isEnabled());
    EXPECT_FALSE(Form->btnReadClock->isEnabled());
    // Losing the port also stops the clock timer and disables the clock buttons.
    EXPECT_FALSE(Form->ClockTimer.isActive());
    EXPECT_EQ(Form->FCOM->Connected(), stDisconnected);
}

TEST_F(MainWindow, ClockReadsAndSets)
{
    // The sign's clock runs a day ahead; setting it from the computer mends that.
    TSignState state = TSignState::Sample("FW");
    // An offset of 86400 seconds puts the sign's clock one day ahead.
    state.ClockOffset = 86400;
    WriteState(state);
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    // Clearing the label lets the wait below notice the next clock answer.
    Form->lbClock->clear();
    // Both buttons share btnResetClick, which acts on the button passed in: the clock is set first
    // and then read back.
    Form->btnResetClick(Form->btnAdjustClock);
    Form->btnResetClick(Form->btnReadClock);
    ASSERT_TRUE(WaitUntil([&]() { return !Form->lbClock->text().isEmpty(); }));
    const TSignState s = ReadState();
    // After setting, the sign's clock is within two seconds of the computer's.
    EXPECT_LE(std::llabs(static_cast<long long>(s.ClockOffset)), 2);
    // Auto refresh: each answer arms the one-shot timer, each tick reads once.
    Form->cbUpdateClock->setChecked(true);
    Form->cbUpdateClockClick();
    ASSERT_TRUE(WaitUntil([&]() { return Form->ClockTimer.isActive(); }));
    Form->lbClock->clear();
    // The longer wait gives the one-shot timer time to tick and the read time to answer.
    ASSERT_TRUE(WaitUntil([&]() { return !Form->lbClock->text().isEmpty(); }, 5000));
    Form->cbUpdateClock->setChecked(false);
}

TEST_F(MainWindow, ClosingDuringAReadStopsTheConnectionFirst)
{
    TSign sign;
    // A 50 ms delay per answer keeps the read running long enough to close the window in the
    // middle of it.
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample"), QStringLiteral("--delay-ms"), QStringLiteral("50")}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Reading Device")));
    // The settings path is kept because the form is deleted before the file is read.
    const QString settings = Form->SettingsFile;
    // Deleting the form stops the connection thread first and then writes the settings, so the
    // file exists when the test opens it.
    delete Form; // stops the connection thread, then writes the settings
    // The null pointer keeps the form from being deleted a second time after the test.
    Form = nullptr;
    QCoreApplication::processEvents();
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(f.readAll());
    // The connected port and speed are stored under ComPort and ComSpeed.
    EXPECT_TRUE(ini.contains(QStringLiteral("ComPort=") + sign.Path)) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("ComSpeed=57600")));
}

// Settings read at start: the stored port is shown even when it is not
// listed, the stored speed is selected; unknown speeds leave the selection.
TEST(MainWindowSettings, StoredPortAndSpeedAreShown)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("led.ini"));
    // Each case gives a settings file's content, the port the window should show and the speed
    // index it should select.
    struct Case {
        const char *ini;
        const char *port;
        int speedIndex;
    } cases[] = {
        {"[Application]\nComPort=/dev/ttyNOPE7\nComSpeed=115200\n", "/dev/ttyNOPE7", 13},
        {"[Application]\nComPort=\nComSpeed=12345\n", "", 0},
        {"", "", 12},
    };
    for (const Case &c : cases) {
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.ini);
        }
        // Built without the test fixture, in the order Init, show, PostInit, with the settings
        // file set before Init reads it.
        auto *form = new TMainForm();
        form->SettingsFile = file;
        form->Init();
        form->show();
        form->PostInit();
        EXPECT_EQ(form->ActionsForm()->cbCOMS()->currentText(), QString::fromLatin1(c.port)) << c.ini;
        EXPECT_EQ(form->ActionsForm()->cbCOMSpeed()->currentIndex(), c.speedIndex) << c.ini;
        // The port list always starts with "N/A".
        EXPECT_EQ(form->ActionsForm()->cbCOMS()->itemText(0), QStringLiteral("N/A"));
        delete form;
    }
}

// --- screenshots (written only when LUMENO_SCREENSHOT_DIR is set) ----------------

TEST_F(MainWindow, Screenshots)
{
    const QByteArray dir = qgetenv("LUMENO_SCREENSHOT_DIR");
    // Screenshots are written only when the variable names a directory; otherwise the test is
    // skipped.
    if (dir.isEmpty())
        GTEST_SKIP() << "LUMENO_SCREENSHOT_DIR not set";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    // Handling pending events lets the window finish its layout before it is grabbed.
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/main-idle.png")));
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample")}));
    ConnectTo(sign.Path);
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    Form->ActionsForm()->UpdateActions();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/main-read.png")));
    // A text the sign cannot show, marked, with its hint.
    Form->ngTexts->item(1, TMainForm::colText)
        ->setText(QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xBD\xA0\xE5\xA5\xBD"));
    QCoreApplication::processEvents();
    // The grab becomes an image so the hint can be drawn on top of it.
    QImage marked = Form->grab().toImage();
    {
        // The hint as it appears under the pointer.
        QPainter p(&marked);
        const QRect cell = Form->ngTexts->visualItemRect(Form->ngTexts->item(1, TMainForm::colText));
        // The hint is placed 40 pixels into the cell and just below it, mapped from the grid's
        // viewport to window coordinates.
        const QPoint at = Form->ngTexts->viewport()->mapTo(Form, cell.topLeft()) + QPoint(40, cell.height() + 4);
        const QString hint = Form->ngTexts->item(1, TMainForm::colText)->toolTip();
        QFont f = Form->font();
        p.setFont(f);
        // The hint's box is its text bounds padded by 4 and 3 pixels and moved a little down and
        // right of that point.
        QRect box = p.fontMetrics().boundingRect(hint).adjusted(-4, -3, 4, 3).translated(at + QPoint(4, 14));
        // A box past the right edge is moved left, leaving an 8-pixel margin.
        if (box.right() > marked.width() - 8)
            box.translate(marked.width() - 8 - box.right(), 0);
        // A pale yellow box with a black frame and centred text.
        p.fillRect(box, QColor(0xFF, 0xFF, 0xE1));
        p.setPen(Qt::black);
        p.drawRect(box.adjusted(0, 0, -1, -1));
        p.drawText(box, Qt::AlignCenter, hint);
    }
    ASSERT_TRUE(marked.save(QString::fromLocal8Bit(dir) + QStringLiteral("/main-marked-text.png")));
}

} // namespace
