// The main window's menu bar against the virtual sign: every entry is enabled
// exactly when its control is, through every stage of a session, and runs
// its command; the title names the port and marks edits; and edits are not
// lost without a question when the window closes, quits, disconnects or moves
// to another port.
#include "FindSign_Form.h"
#include "GlyphButton.h"
#include "MainWindowFixture.h"
#include "PreviewWindow.h"
#include "ScriptedBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <map>
#include <set>

using namespace lumeno;

namespace {

using testsupport::MainWindow;
using testsupport::TSign;
using testsupport::WaitUntil;

// Entries of a menu, separators left out.
QList<QAction *> Entries(QMenu *menu)
{
    // Order is kept, so callers can compare the result entry by entry against an expected list. An
    // empty menu gives an empty list.
    QList<QAction *> out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a;
    return out;
}

// The write frames of a frame log (write text, graphic, settings, clock).
std::vector<QByteArray> WriteFrames(const QString &log)
{
    // If the log cannot be opened, for example because the sign never wrote it, the result is an
    // empty vector rather than an error, and the caller's count assertion then reports it.
    QFile f(log);
    std::vector<QByteArray> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Reads the whole file and splits it on newlines. The empty piece after the final newline, and
    // any line shorter than eleven bytes, yields a code that matches none of the four and is
    // dropped.
    for (const QByteArray &line : f.readAll().split('\n')) {
        // The frame code is the two bytes at offset 9 of each line. Matching lines keep their
        // order from the log.
        const QByteArray code = line.mid(9, 2);
        if (code == "01" || code == "03" || code == "07" || code == "09")
            out.push_back(line);
    }
    return out;
}

// Adds the steps these tests repeat to the shared MainWindow fixture: connecting and waiting for
// the first read, running the action-enabling pass at once, and reading or writing a text cell.
class MainWindowMenu : public MainWindow {
protected:
    // Connects and waits for the read's end.
    void ConnectAndRead(const QString &path)
    {
        ConnectTo(path);
        // An ASSERT in a void helper returns only from the helper, and the caller goes on. The
        // message joins every status seen, which shows where a stalled connect stopped.
        ASSERT_TRUE(WaitStatus(QStringLiteral("Ready"))) << Statuses.join(QStringLiteral(", ")).toStdString();
        // Settles so that enabled states reflect the finished read before the caller checks them.
        Settle();
    }
    // What the idle timer does, at once.
    void Settle()
    {
        // Runs the enabling pass directly, so checks made right after an edit do not depend on the
        // timer having fired. processEvents then delivers any signals the pass queued.
        Form->ActionsForm()->UpdateActions();
        QCoreApplication::processEvents();
    }
    // Writes into the text column of a 0-based row, which the window takes as an edit. Row 2 is
    // the third text.
    void Edit(int row, const QString &text) { Form->ngTexts->item(row, TMainForm::colText)->setText(text); }
    QString Text(int row) { return Form->ngTexts->item(row, TMainForm::colText)->text(); }
    // True only for stConnected. Any other connection state counts as not connected.
    bool Connected() { return Form->FCOM->Connected() == stConnected; }
};

// --- what the menus hold ------------------------------------------------------------

TEST_F(MainWindowMenu, EveryCommandIsInTheMenusWithItsShortcut)
{
    TActionsForm *bar = Form->ActionsForm();
    ASSERT_NE(Form->MainMenuBar, nullptr);
    const QList<QAction *> menus = Form->MainMenuBar->actions();
    // Exactly four top-level menus, in order. Every loop below indexes 0 to 3 on this.
    ASSERT_EQ(menus.size(), 4);
    const char *const titles[] = {"&File", "&Sign", "&View", "&Help"};
    const char *const spoken[] = {"File", "Sign", "View", "Help"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menus[i]->text(), QString::fromLatin1(titles[i]));
        // The accessible name is the title without its & marker.
        EXPECT_EQ(menus[i]->menu()->accessibleName(), QString::fromLatin1(spoken[i]));
    }
    EXPECT_FALSE(Form->MainMenuBar->accessibleName().isEmpty());

    // The bar's commands are its own actions, not copies with rules of their own.
    const QList<QList<QAction *>> expected = {
        {bar->_ac_BackupLED, bar->_ac_RestoreLED, Form->acLoadPicture, Form->acQuit},
        {bar->_ac_ConnectionConnect, bar->_ac_FindSign, bar->_ac_ReadAgain, bar->_ac_SaveChanges,
         bar->_ac_RevertChanges, Form->acReadClock, Form->acSetClock},
        {Form->acPreview, Form->acAutoRefresh},
        {Form->acManual, Form->acAbout},
    };
    const QList<QStringList> texts = {
        {QString::fromUtf8("Backup\xE2\x80\xA6"), QString::fromUtf8("Restore\xE2\x80\xA6"),
         QString::fromUtf8("Load Picture into Graphic\xE2\x80\xA6"), QStringLiteral("Quit")},
        {QStringLiteral("Connect"), QString::fromUtf8("Find Sign\xE2\x80\xA6"), QStringLiteral("Read Again"),
         QStringLiteral("Save Changes"), QStringLiteral("Revert Changes"), QStringLiteral("Read Clock"),
         QStringLiteral("Set Clock from Computer")},
        {QStringLiteral("Sign Preview"), QStringLiteral("Auto Refresh Clock")},
        {QStringLiteral("Lumeno Manual"), QStringLiteral("About Lumeno")},
    };
    for (int m = 0; m < 4; ++m) {
        // Separators are removed first, so only the identity and order of the commands are
        // compared. Identity is checked by pointer, so each entry must be the very QAction that
        // the bar or form owns.
        const QList<QAction *> entries = Entries(menus[m]->menu());
        EXPECT_EQ(entries, expected[m]) << titles[m];
        // The bound on both sizes keeps a menu of the wrong length from indexing past either list.
        // The length mismatch itself is already reported by the comparison above.
        for (int i = 0; i < entries.size() && i < texts[m].size(); ++i)
            EXPECT_EQ(entries[i]->text(), texts[m][i]) << titles[m] << " " << i;
    }
    // The buttons keep their captions.
    EXPECT_EQ(bar->btnBackup()->text(), QStringLiteral("Backup"));
    // The button and the Restore entry share one action, yet the entry text carries an ending that
    // the button caption must not take.
    EXPECT_EQ(bar->btnRestore()->text(), QStringLiteral("Restore"));

    // Only these five actions are checked for a shortcut; the others are not checked at all.
    const std::map<QAction *, QKeySequence> keys = {
        {Form->acQuit, QKeySequence(QStringLiteral("Ctrl+Q"))},
        {bar->_ac_FindSign, QKeySequence(QStringLiteral("Ctrl+F"))},
        {bar->_ac_SaveChanges, QKeySequence(QStringLiteral("Ctrl+S"))},
        {Form->acPreview, QKeySequence(QStringLiteral("F5"))},
        {Form->acManual, QKeySequence(QStringLiteral("F1"))},
    };
    // The map orders by pointer value, so failures can come out in any order. The action's text
    // labels each one.
    for (const auto &k : keys)
        EXPECT_EQ(k.first->shortcut(), k.second) << k.first->text().toStdString();
}

// --- enabled exactly when the control is ----------------------------------------------

TEST_F(MainWindowMenu, EntriesAreEnabledExactlyWhenTheirControlsAre)
{
    // A slow sign, so that reads and saves last long enough to be looked at.
    WriteState(TSignState::Sample("FW"));
    TSign sign;
    // The --delay-ms 150 option slows the sign so that the reading and saving stages last long
    // enough for WaitStatus and the Busy checks to see them.
    ASSERT_TRUE(
        sign.Start({QStringLiteral("--state"), StateFile(), QStringLiteral("--delay-ms"), QStringLiteral("150")}));
    TActionsForm *bar = Form->ActionsForm();

    struct Entry {
        const char *name;
        QAction *action;
        QWidget *control; // null: the entry has no control of its own
    };
    // Lists all fifteen menu entries. Entries that have a control are also checked to agree with
    // it.
    const std::vector<Entry> entries = {
        {"Backup", bar->_ac_BackupLED, bar->btnBackup()},
        {"Restore", bar->_ac_RestoreLED, bar->btnRestore()},
        {"Load Picture", Form->acLoadPicture, nullptr},
        {"Quit", Form->acQuit, nullptr},
        {"Connect", bar->_ac_ConnectionConnect, bar->btnConnect()},
        {"Find Sign", bar->_ac_FindSign, nullptr},
        {"Read Again", bar->_ac_ReadAgain, nullptr},
        {"Save Changes", bar->_ac_SaveChanges, bar->btnSave()},
        {"Revert Changes", bar->_ac_RevertChanges, bar->btnRevert()},
        {"Read Clock", Form->acReadClock, Form->btnReadClock},
        {"Set Clock", Form->acSetClock, Form->btnAdjustClock},
        {"Sign Preview", Form->acPreview, Form->btnPreview},
        {"Auto Refresh", Form->acAutoRefresh, Form->cbUpdateClock},
        {"Manual", Form->acManual, nullptr},
        {"About", Form->acAbout, nullptr},
    };
    // The stages of a session and how to reach each from the one before.
    struct Stage {
        const char *name;
        // Runs from the state the previous stage left, so the order of the stages vector matters.
        std::function<void()> reach;
        // Names that must be enabled in this stage. Every entry not named must be disabled.
        std::set<std::string> enabled;
    };
    // These five stay enabled in every stage, including while reading and while saving.
    const std::set<std::string> always = {"Quit", "Connect", "Find Sign", "Manual", "About"};
    // Takes its argument by value and adds the always-enabled names. with({}) is therefore exactly
    // `always`.
    auto with = [&](std::set<std::string> more) {
        more.insert(always.begin(), always.end());
        return more;
    };
    // Eight entries come on once a read has finished and nothing is busy. With the five
    // always-enabled ones that makes 13 enabled, leaving only Save and Revert off.
    const std::set<std::string> editing = {"Backup",     "Restore",   "Load Picture", "Read Again",
                                           "Read Clock", "Set Clock", "Sign Preview", "Auto Refresh"};
    std::set<std::string> edited = editing;
    // Ten names here plus the five always-enabled ones covers all fifteen entries, so every entry
    // is enabled once there are edits.
    edited.insert({"Save Changes", "Revert Changes"});
    const std::vector<Stage> stages = {
        {"before connecting", [] {}, with({})},
        {"while reading",
         [&] {
             ConnectTo(sign.Path);
             ASSERT_TRUE(WaitStatus(QStringLiteral("Reading Device")));
             // Confirms that the read is still running, so this stage really observes the busy
             // state and not one after it.
             ASSERT_TRUE(Form->Controller()->Busy(TSignOpKind::Read));
         },
         with({})},
        {"after a read",
         [&] {
             ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
             // Selects a graphic row so that Load Picture can be enabled in the stages that
             // follow; the end of this test shows it needs one.
             Form->ngGraphs->setCurrentCell(1, TMainForm::colGraphic);
         },
         with(editing)},
        {"with edits", [&] { Edit(2, QStringLiteral("edited")); }, with(edited)},
        {"while saving",
         [&] {
             bar->_ac_SaveChanges->trigger();
             ASSERT_TRUE(WaitStatus(QStringLiteral("Save Changes")));
             // Confirms that the write is running while the entries are judged.
             ASSERT_TRUE(Form->Controller()->Busy(TSignOpKind::Write));
         },
         // Backup and restore queue behind the write; the grids wait for it.
         with({"Backup", "Restore"})},
    };
    for (const Stage &stage : stages) {
        stage.reach();
        // An ASSERT inside reach() leaves only the lambda. The loop therefore checks for a fatal
        // failure and stops, instead of judging later stages from the wrong state.
        if (::testing::Test::HasFatalFailure())
            return;
        Settle();
        for (const Entry &e : entries) {
            const bool expected = stage.enabled.count(e.name) > 0;
            EXPECT_EQ(e.action->isEnabled(), expected) << stage.name << ": " << e.name;
            if (e.control) {
                // The control must match its action whatever the action's state is, so a
                // disagreement is reported even where the check above has already failed.
                EXPECT_EQ(e.control->isEnabled(), e.action->isEnabled()) << stage.name << ": " << e.name;
            }
        }
    }
    // The picture entry needs a selected row as well as the grid.
    ASSERT_TRUE(WaitStatus(QStringLiteral("Changes Saved")));
    // Clearing the current index leaves the grid enabled but with no selected row.
    Form->ngGraphs->setCurrentIndex(QModelIndex());
    Settle();
    EXPECT_TRUE(Form->ngGraphs->isEnabled());
    EXPECT_FALSE(Form->acLoadPicture->isEnabled());
    // Selecting any cell of row 3 is enough. The check follows at once without Settle, so the
    // entry must follow the selection directly.
    Form->ngGraphs->setCurrentCell(3, TMainForm::colLoad);
    EXPECT_TRUE(Form->acLoadPicture->isEnabled());
}

// --- each entry runs its command ---------------------------------------------------------

TEST_F(MainWindowMenu, EachEntryRunsItsCommand)
{
    TSignState state = TSignState::Sample("FW 7.1");
    state.ClockOffset = 86400; // a day ahead: Set Clock mends it
    // The state, including the day's clock offset, is on file before the sign starts with --state
    // pointing at it.
    WriteState(state);
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile()}));

    // Before connecting, About says there is no sign.
    {
        // The one box is answered with mrOk, and its text is recorded in boxes.Texts.
        ScriptedBoxes boxes({mrOk});
        Form->acAbout->trigger();
        ASSERT_EQ(boxes.Texts.size(), 1u);
        EXPECT_TRUE(boxes.Texts[0].contains(QStringLiteral("no sign connected"))) << boxes.Texts[0].toStdString();
    }
    Form->ActionsForm()->cbCOMS()->setEditText(sign.Path);
    // Sets the port by editing the combo's text and calling its change handler directly, unlike
    // the activated signal used in the leaving test.
    Form->ActionsForm()->cbCOMSChange();
    Form->FCOM->Queue().SetDelay(10);
    // With no connection, this action connects. The same action disconnects near the end of this
    // test.
    Form->ActionsForm()->_ac_ConnectionConnect->trigger();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
    Settle();
    EXPECT_TRUE(Connected());

    // Help: the About box and the manual.
    {
        ScriptedBoxes boxes({mrOk});
        Form->acAbout->trigger();
        ASSERT_EQ(boxes.Texts.size(), 1u);
        // Every fragment must appear in the About text. The firmware part comes from the sample
        // state made with "FW 7.1" above.
        for (const QString &part :
             {QStringLiteral("Lumeno 1."), QStringLiteral("MIT"),
              QStringLiteral("Qt: ") + QString::fromLatin1(qVersion()), QStringLiteral("Sign firmware: FW 7.1")})
            EXPECT_TRUE(boxes.Texts[0].contains(part)) << part.toStdString() << " in " << boxes.Texts[0].toStdString();
    }
    QList<QUrl> opened;
    // Replaces opening the URL, so the test records the URL instead of launching a viewer.
    // Returning true reports success.
    Form->OnOpenUrl = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    Form->acManual->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("/README.md")));
    // The README must exist on disk, not just end the path. ManualFile, tested below, chooses
    // which one.
    EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isFile());

    // Sign: the clock is read and set.
    Form->lbClock->clear();
    Form->acSetClock->trigger();
    // Both commands are triggered before any wait. The two waits below then check the label and
    // the sign's clock on their own.
    Form->acReadClock->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !Form->lbClock->text().isEmpty(); }));
    // Set Clock must bring the sign's offset from 86400 s to within 2 s either way, which leaves
    // room for the time between setting and reading.
    ASSERT_TRUE(WaitUntil([&] { return std::llabs(static_cast<long long>(ReadState().ClockOffset)) <= 2; }));

    // View: the auto refresh follows the check box both ways; the preview opens.
    Form->acAutoRefresh->trigger();
    EXPECT_TRUE(Form->cbUpdateClock->isChecked());
    EXPECT_TRUE(Form->acAutoRefresh->isChecked());
    // Ticking through the action also ticks the box and starts the clock timer.
    ASSERT_TRUE(WaitUntil([&] { return Form->ClockTimer.isActive(); }));
    Form->cbUpdateClock->click();
    // Clicking the box unticks the action, so the link holds both ways.
    EXPECT_FALSE(Form->acAutoRefresh->isChecked());
    Form->acPreview->trigger();
    ASSERT_NE(Form->PreviewWindow(), nullptr);
    EXPECT_TRUE(Form->PreviewWindow()->isVisible());
    Form->PreviewWindow()->hide();

    // File: a picture into the selected row.
    QImage picture(30, 16, QImage::Format_RGB32);
    // The picture is 30 by 16, so (29,15) is its last pixel.
    picture.fill(Qt::white);
    const QString png = Dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(picture.save(png));
    // Stands in for the file dialog: it fills in the picture's path and reports the dialog as
    // accepted.
    Form->OPD.OnExecute = [&](TFileDialog &d, QWidget *) {
        d.FileName = png;
        return true;
    };
    Form->ngGraphs->setCurrentCell(2, TMainForm::colGraphic);
    Form->acLoadPicture->trigger();
    EXPECT_EQ(Form->GraphBitmap(2).pixelColor(29, 15), QColor(Qt::white));
    // (29,15) is white and (30,0), one pixel past the picture's width, is black. So the picture
    // was drawn from the left edge and not stretched over the row's bitmap.
    EXPECT_EQ(Form->GraphBitmap(2).pixelColor(30, 0), QColor(Qt::black));

    // Sign: Revert takes the edits back, Save writes them.
    Settle();
    Form->ActionsForm()->_ac_RevertChanges->trigger();
    EXPECT_FALSE(HasEdits());
    Edit(0, QStringLiteral("from the menu"));
    Settle();
    Form->ActionsForm()->_ac_SaveChanges->trigger();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Changes Saved")));
    const TSignState saved = ReadState();
    const auto &t = saved.Texts[0];
    // A text record holds its length at LED_REC_TEXTLEN and its characters from LED_REC_TEXT, and
    // the string is built from exactly that many bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(t.data() + LED_REC_TEXT), t[LED_REC_TEXTLEN]),
              "from the menu");

    // Read Again with an edit asks; Discard reads the sign's values back.
    Edit(0, QStringLiteral("not kept"));
    Settle();
    {
        ScriptedBoxes boxes({mrDiscard});
        // Cleared so the check below sees only the statuses of this read.
        Statuses.clear();
        Form->ActionsForm()->_ac_ReadAgain->trigger();
        ASSERT_EQ(boxes.Texts.size(), 1u);
        EXPECT_EQ(boxes.Texts[0], QStringLiteral("Save the changes to the sign before reading it again?"));
        EXPECT_EQ(boxes.Buttons[0], mbSaveDiscardCancel);
        ASSERT_TRUE(WaitStatus(QStringLiteral("Ready")));
        EXPECT_TRUE(Statuses.contains(QStringLiteral("Reading Device")));
        // Discard drops "not kept", and the read brings back the saved "from the menu".
        EXPECT_EQ(Text(0), QStringLiteral("from the menu"));
    }

    // File: backup and restore through their dialogs.
    const QString backup = Dir.filePath(QStringLiteral("menu.xml"));
    Form->ActionsForm()->SaveDialog = [&](QWidget *, const QString &) { return backup; };
    // Both dialogs return the same path, so the backup writes the file that the restore then
    // reads.
    Form->ActionsForm()->OpenDialog = [&](QWidget *) { return backup; };
    Settle();
    Form->ActionsForm()->_ac_BackupLED->trigger();
    EXPECT_TRUE(QFileInfo(backup).isFile());
    {
        // The one box raised during the restore is answered with mrNo. The status bar must still
        // end at "Restore verified".
        ScriptedBoxes boxes({mrNo});
        Settle();
        Form->ActionsForm()->_ac_RestoreLED->trigger();
        EXPECT_EQ(Form->SBU->StatusBarInfo.TextA, QStringLiteral("Restore verified"));
    }

    // Sign: Find Sign opens its dialog.
    Form->ActionsForm()->_ac_FindSign->trigger();
    ASSERT_NE(Form->ActionsForm()->FindSignForm(), nullptr);
    // processEvents then runs the events that the close queued.
    Form->ActionsForm()->FindSignForm()->close();
    QCoreApplication::processEvents();

    // Sign: Disconnect; File: Quit closes the window.
    Form->ActionsForm()->_ac_ConnectionConnect->trigger();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Disconnected")));
    Form->acQuit->trigger();
    EXPECT_FALSE(Form->isVisible());
}

// The manual: the installed README beside the program, else the checkout's
// README of a program in its build tree, else none.
TEST(MainWindowManual, InstalledReadmeElseTheCheckoutsElseNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString installed = dir.filePath(QStringLiteral("usr/share/doc/lumeno/README.md"));
    // Three fake program directories are set up: usr/bin with a README under share/doc/lumeno,
    // build/bin beside a translations directory, and elsewhere/bin with neither.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    QFile f(installed);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An empty file is enough; only its existence is checked.
    f.close();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("build/bin"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("build/translations"))));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere/bin"))));
    EXPECT_EQ(TMainForm::ManualFile(dir.filePath(QStringLiteral("usr/bin"))), installed);
    // build/bin differs from elsewhere/bin only by its sibling translations directory, and it gets
    // the cleaned checkout README path built in as LUMENO_SOURCE_README.
    EXPECT_EQ(TMainForm::ManualFile(dir.filePath(QStringLiteral("build/bin"))),
              QDir::cleanPath(QStringLiteral(LUMENO_SOURCE_README)));
    // Neither case applies, so the result is an empty string, meaning no manual.
    EXPECT_EQ(TMainForm::ManualFile(dir.filePath(QStringLiteral("elsewhere/bin"))), QString());
}

// --- title ------------------------------------------------------------------------------

TEST_F(MainWindowMenu, TitleNamesThePortAndMarksUnsavedEdits)
{
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample")}));
    // windowHandle()->title() is the title as shown. Before connecting it is just the program
    // name.
    EXPECT_EQ(Form->windowHandle()->title(), QStringLiteral("Lumeno"));
    ConnectAndRead(sign.Path);
    // windowTitle() keeps the [*] placeholder, which Qt shows only while the window is marked
    // modified.
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Lumeno - ") + sign.Path + QStringLiteral("[*]"));
    EXPECT_FALSE(Form->isWindowModified());
    Edit(1, QStringLiteral("edited"));
    Settle();
    EXPECT_TRUE(Form->isWindowModified());
    // In the shown title the placeholder becomes "*", placed right after the port with no space.
    EXPECT_EQ(Form->windowHandle()->title(), QStringLiteral("Lumeno - ") + sign.Path + QStringLiteral("*"));
    Form->ActionsForm()->_ac_RevertChanges->trigger();
    Settle();
    EXPECT_FALSE(Form->isWindowModified());
    Form->ActionsForm()->_ac_ConnectionConnect->trigger();
    ASSERT_TRUE(WaitStatus(QStringLiteral("Disconnected")));
    // After a disconnect the port is gone from the title, but the placeholder stays.
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Lumeno[*]"));
}

// --- no edit is lost without a question --------------------------------------------------

TEST_F(MainWindowMenu, LeavingWithEditsAsksAndCancelKeepsEverything)
{
    TSign sign;
    TSign other;
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample")}));
    ASSERT_TRUE(other.Start({QStringLiteral("--sample")}));
    // The ways to leave the edits behind, how each is taken and whether it
    // was taken.
    struct Way {
        const char *name;
        QString question;
        std::function<void()> take;
        // Reports whether the way went through. The two connection ways poll for up to 5000 ms.
        std::function<bool()> taken;
    };
    TActionsForm *bar = Form->ActionsForm();
    const QString closing = QStringLiteral("Save the changes to the sign before closing?");
    const std::vector<Way> ways = {
        {"close", closing, [&] { Form->close(); }, [&] { return !Form->isVisible(); }},
        {"quit", closing, [&] { Form->acQuit->trigger(); }, [&] { return !Form->isVisible(); }},
        {"disconnect", QStringLiteral("Save the changes to the sign before disconnecting?"),
         [&] { bar->_ac_ConnectionConnect->trigger(); },
         [&] { return WaitUntil([&] { return Form->FCOM->Connected() == stDisconnected; }, 5000); }},
        {"another port", QStringLiteral("Save the changes to the sign before switching to another port?"),
         [&] {
             bar->cbCOMS()->addItem(other.Path);
             bar->cbCOMS()->setCurrentIndex(bar->cbCOMS()->count() - 1);
             // setCurrentIndex does not emit activated, so the signal is emitted by hand, as a
             // user's pick would emit it.
             emit bar->cbCOMS()->activated(bar->cbCOMS()->count() - 1);
         },
         [&] {
             // Counts as taken only once the window is connected on the other port.
             return WaitUntil([&] { return Form->FCOM->Port() == other.Path.toStdString() && Connected(); }, 5000);
         }},
    };
    // Each way: without edits no question; with edits Cancel keeps the window,
    // the connection and the edits; Discard goes on.
    for (const Way &way : ways) {
        // mrNone stands for the run without edits. No box may appear then, so the answer is never
        // used.
        for (const int answer : {int(mrNone), int(mrCancel), int(mrDiscard)}) {
            const bool edit = answer != mrNone;
            SCOPED_TRACE(std::string(way.name) +
                         (edit ? (answer == mrCancel ? ", Cancel" : ", Discard") : ", no edits"));
            // Brings back a window that an earlier close or quit hid.
            Form->show();
            // Reconnects to the first sign if an earlier round disconnected or moved to the other
            // port. The read that follows gives rows to edit.
            if (!Connected() || Form->FCOM->Port() != sign.Path.toStdString()) {
                if (Connected()) {
                    Form->FCOM->Disconnect();
                    ASSERT_TRUE(WaitStatus(QStringLiteral("Disconnected")));
                }
                ConnectAndRead(sign.Path);
            }
            if (edit) {
                Edit(4, QStringLiteral("unsaved"));
                Settle();
                ASSERT_TRUE(Form->isWindowModified());
            }
            ScriptedBoxes boxes({answer});
            way.take();
            // Without edits there must be no box at all.
            ASSERT_EQ(boxes.Texts.size(), edit ? 1u : 0u);
            if (edit) {
                EXPECT_EQ(boxes.Texts[0], way.question);
                EXPECT_EQ(boxes.Types[0], mtConfirmation);
                EXPECT_EQ(boxes.Buttons[0], mbSaveDiscardCancel);
            }
            if (answer == mrCancel) {
                // Delivers anything the cancelled way queued before the state is checked.
                QCoreApplication::processEvents();
                EXPECT_TRUE(Form->isVisible());
                EXPECT_TRUE(Connected());
                EXPECT_EQ(Form->FCOM->Port(), sign.Path.toStdString());
                EXPECT_EQ(bar->cbCOMS()->currentText(), sign.Path);
                EXPECT_EQ(Text(4), QStringLiteral("unsaved"));
                EXPECT_TRUE(HasEdits());
                // Reverts so the next round starts with no edits.
                Form->ActionsForm()->_ac_RevertChanges->trigger();
            } else {
                // Both Discard and the run without edits must carry the way through.
                EXPECT_TRUE(way.taken());
            }
        }
    }
}

TEST_F(MainWindowMenu, SaveThenCloseWritesExactlyTheEditedItems)
{
    const TSignState before = TSignState::Sample("FW");
    WriteState(before);
    const QString frames = Dir.filePath(QStringLiteral("frames.log"));
    TSign sign;
    // --frame-log makes the sign log every frame it receives into the given file.
    ASSERT_TRUE(sign.Start({QStringLiteral("--state"), StateFile(), QStringLiteral("--frame-log"), frames}));
    ConnectAndRead(sign.Path);
    {
        QFile clear(frames);
        // Truncating the log after the read leaves in it only the frames sent by the save.
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    // Text 3 edited in its cell; text 6 still in its open editor when the
    // window is closed.
    Edit(2, QStringLiteral("third"));
    QTableWidgetItem *sixth = Form->ngTexts->item(5, TMainForm::colText);
    Form->ngTexts->setCurrentItem(sixth);
    Form->ngTexts->editItem(sixth);
    // While an item is being edited, its editor is the index widget at the current cell.
    auto *editor = qobject_cast<QLineEdit *>(Form->ngTexts->indexWidget(Form->ngTexts->currentIndex()));
    ASSERT_NE(editor, nullptr);
    // The text is typed but not committed. The save must still pick it up from the open editor.
    editor->setText(QStringLiteral("sixth, typed"));

    ScriptedBoxes boxes({mrSave});
    // Save is chosen. The write finishes before close() returns, as the status check just after it
    // shows.
    Form->close();
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Statuses.contains(QStringLiteral("Changes Saved")));

    const TSignState after = ReadState();
    auto text = [&](size_t i) {
        const auto &t = after.Texts[i];
        return std::string(reinterpret_cast<const char *>(t.data() + LED_REC_TEXT), t[LED_REC_TEXTLEN]);
    };
    EXPECT_EQ(text(2), "third");
    EXPECT_EQ(text(5), "sixth, typed");
    // Every other text, every graphic and the settings must be unchanged, compared as whole
    // records.
    for (size_t i = 0; i < after.Texts.size(); ++i)
        if (i != 2 && i != 5) {
            EXPECT_TRUE(after.Texts[i] == before.Texts[i]) << "text " << i + 1;
        }
    for (size_t i = 0; i < after.Graphs.size(); ++i)
        EXPECT_TRUE(after.Graphs[i] == before.Graphs[i]) << "graphic " << i + 1;
    EXPECT_TRUE(after.Settings == before.Settings);
    const std::vector<QByteArray> writes = WriteFrames(frames);
    // Two edited texts give two write frames, both with code 01 and none with any of the other
    // three write codes.
    ASSERT_EQ(writes.size(), 2u);
    for (const QByteArray &w : writes)
        EXPECT_EQ(w.mid(9, 2), QByteArray("01")) << w.toStdString();
}

TEST_F(MainWindowMenu, FailedSaveKeepsTheWindowOpen)
{
    // A sign that refuses every write: Save does not close, and the window
    // says why.
    TSign sign;
    // --error-rate 1 is what makes the sign refuse every write.
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample"), QStringLiteral("--error-rate"), QStringLiteral("1")}));
    ConnectAndRead(sign.Path);
    Edit(2, QStringLiteral("refused"));
    ScriptedBoxes boxes({mrSave});
    // Save is chosen at the close question, and the failed write must cancel the close.
    Form->close();
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Connected());
    // Only the start of the status is fixed; the whole text is printed on a mismatch.
    EXPECT_TRUE(Form->SBU->StatusBarInfo.TextA.startsWith(QStringLiteral("Save failed")))
        << Form->SBU->StatusBarInfo.TextA.toStdString();
}

// --- screenshots (written only when LUMENO_SCREENSHOT_DIR is set) ----------------------

TEST_F(MainWindowMenu, Screenshots)
{
    const QByteArray dir = qgetenv("LUMENO_SCREENSHOT_DIR");
    // Skips the test without failing it when no output directory is given.
    if (dir.isEmpty())
        GTEST_SKIP() << "LUMENO_SCREENSHOT_DIR not set";
    QDir().mkpath(QString::fromLocal8Bit(dir));
    TSign sign;
    ASSERT_TRUE(sign.Start({QStringLiteral("--sample")}));
    ConnectAndRead(sign.Path);
    // A selected graphic row and an unsaved edit make the menus show their state during editing.
    Form->ngGraphs->setCurrentCell(1, TMainForm::colGraphic);
    Edit(1, QStringLiteral("Edited, not saved yet"));
    Settle();
    // Each menu open below its title, drawn onto the window as it appears.
    const QList<QAction *> menus = Form->MainMenuBar->actions();
    // Four file names for the four menus that the first test checks. The loop still runs over
    // menus.size().
    const char *const names[] = {"file", "sign", "view", "help"};
    for (int i = 0; i < menus.size(); ++i) {
        QMenu *menu = menus[i]->menu();
        const QRect title = Form->MainMenuBar->actionGeometry(menus[i]);
        // Marks the title as active so it is drawn highlighted while its menu is open.
        Form->MainMenuBar->setActiveAction(menus[i]);
        menu->popup(Form->MainMenuBar->mapToGlobal(title.bottomLeft()));
        // The popup shows asynchronously, so the test polls for up to 5000 ms before grabbing.
        ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }, 5000));
        QCoreApplication::processEvents();
        // Grabbing the window does not include the popup, which is a separate top-level window, so
        // the menu's own grab is painted onto the shot.
        QImage shot = Form->grab().toImage();
        {
            QPainter p(&shot);
            // mapTo turns the title's bottom-left corner from bar coordinates into window
            // coordinates, where the popup was opened.
            p.drawPixmap(Form->MainMenuBar->mapTo(Form, title.bottomLeft()), menu->grab());
        }
        // Hides the menu before the next one opens, so each shot shows only one menu.
        menu->hide();
        ASSERT_TRUE(
            shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/menu-%1.png").arg(QLatin1String(names[i]))));
    }
}

} // namespace
