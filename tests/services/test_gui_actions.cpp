// The action bar hosted in a small test window with a real connection, model
// and status bar, against the virtual sign (lumeno-sign) on a pseudo-terminal:
// connect and disconnect, save and revert, backup and restore with their
// questions and failures, and the bar's layout, lists and texts.

#include <gtest/gtest.h>

#include "QtWait.h"
#include "ScriptedBoxes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Actions.h"
#include "COMConn.h"
#include "CPDrv.h"
#include "DBModule.h"
#include "Common_GlobalsWidgets.h"
#include "DataValidator.h"
#include "GlyphButton.h"
#include "IDataBaseModule.h"
#include "LED_Commands.h"
#include "SignController.h"
#include "SignProcess.h"
#include "StatusBarUpdater.h"
#include "Translations.h"

using namespace lumeno;

namespace {

using testsupport::WaitUntil;

// Everything the window shows of the sign, as plain values.
struct TView {
    // Mirrors the hardware model's fields one to one. OnDVPopulate copies each field in by id and
    // OnDVCollect copies all of them back, so a test edits what the sign would receive by writing
    // these members and then calling UpdateActions.
    uint8_t DisplayMode = 0, DefaultSpeed = 0, DefaultBrightness = 0;
    uint16_t ListMask = 0;
    TLED_Clock Clock;
    // Value-initialised, so the fresh TView that DV_ALL assigns starts with all-zero text and
    // graphic records.
    std::array<TTextRecord, LED_TEXT_COUNT> Texts{};
    std::array<TGraphRecord, LED_GRAPH_COUNT> Graphs{};
};

// A window hosting the bar the way the main window does: it owns the
// connection, the model and the status bar, hands the connection's messages
// to the shared sign controller and reads the sign on connect through it.
class TTestHost : public QWidget, public IActionsHost {
public:
    // The order matters: the updater needs the status bar, and the controller needs both the
    // connection and the model. The bar is built only after everything the IActionsHost getters
    // return exists.
    TTestHost()
    {
        // Leaves room for the 32-pixel bar above the status bar; Layout places both.
        resize(814, 32 + 24);
        FStatusBar = new QStatusBar(this);
        SBU = std::make_unique<TStatusBarUpdater>(FStatusBar);
        FCOM = std::make_unique<TCOMConn>();
        // Short pauses keep the tests quick; a lost answer times out soon.
        FCOM->Queue().SetDelay(2);
        FCOM->Queue().SetTimeout(400);
        // A single attempt makes a missing port fail at once, so the tests that click Connect on a
        // bad path see stDisconnected again quickly.
        FCOM->SetConnectAttempts(1);
        FCOM->SetReconnectTimeout(200);
        // The model's populate and collect callbacks come back to this host, so the model and View
        // exchange values only through OnDVPopulate and OnDVCollect.
        FHWDV = std::make_unique<THWDataValidator>(
            TDVAlertEvent{}, [this](TDataValidator &v, int id) { OnDVPopulate(v, id); },
            [this](TDataValidator &v, int id) { OnDVCollect(v, id); });
        FHWDV->Clear();
        FController = std::make_unique<TSignController>(FCOM.get(), FHWDV.get());
        // Tests wait on ReadsDone and SavesDone rather than on signals. A finished read also
        // stores completeness and failure counts for LastReadComplete and LastReadFailures, pushes
        // the values into View and marks the model ready.
        QObject::connect(FController.get(), &TSignController::Finished, this, [this](const TSignResult &r) {
            if (r.Kind == TSignOpKind::Read) {
                FLastComplete = r.Complete();
                FLastFailures = r.FailedSteps;
                // Sends every value through OnDVPopulate into View, so View shows what the sign
                // holds after each read.
                FHWDV->PopulateSetValues();
                FHWDV->SetReady(true);
                ++ReadsDone;
            } else if (r.Kind == TSignOpKind::Write) {
                ++SavesDone;
            }
        });
        FConfig = DefaultConfigData();
        // All message kinds and all packets reach this widget as events, which event() below hands
        // to the controller.
        FCOM->AddWindowListener(this, AllMsgKinds(), {REQ_ALL_PACKETS});
        Bar = new TActionsForm(this, this);
        Layout();
    }
    // The bar goes first, and the controller before the connection, because the controller was
    // given a raw pointer to it. The connection is asked to stop and is waited for before it is
    // freed.
    ~TTestHost() override
    {
        delete Bar;
        FController.reset();
        FCOM->Terminate();
        FCOM->WaitFor();
        FCOM.reset();
    }

    // IActionsHost
    TCOMConn *COM() override { return FCOM.get(); }
    THWDataValidator *HWDV() override { return FHWDV.get(); }
    TSignController *Controller() override { return FController.get(); }
    TStatusBarUpdater *StatusBar() override { return SBU.get(); }
    TConfigData &Config() override { return FConfig; }
    // Feeds the test's own Ports list to the bar instead of scanning the machine, and counts the
    // calls so a test can see that the refresh button reached the host.
    void RefreshCOM() override
    {
        ++RefreshCalls;
        Bar->SetPorts(Ports);
    }
    // Starts a read and returns at once. Its end arrives through Finished, which raises ReadsDone.
    void RenewValidator() override { FController->Read(); }
    // A null list writes nothing. Otherwise the write ends in a Finished of kind Write, which
    // raises SavesDone.
    void ExecuteCommand(const TDVCommandList *list) override
    {
        if (list)
            FController->Write(*list);
    }
    void OnDVPopulate(TDataValidator &validator, int id) override
    {
        // A model being built announces itself with its base type: not ours.
        if (validator.DVType() != DV_TYPE_HARDWARE)
            return;
        // The DVType check above guarantees that the downcast matches the object.
        auto &m = static_cast<THWDataValidator &>(validator);
        switch (id) {
        // DV_ALL starts View over, so any id the switch does not handle leaves its fields at their
        // defaults.
        case DV_ALL: View = TView(); break;
        case DV_DISPLAY_MODE: View.DisplayMode = m.DisplayMode; break;
        case DV_DEFAULT_SPEED: View.DefaultSpeed = m.DefaultSpeed; break;
        case DV_DEFAULT_BRIGHTNESS: View.DefaultBrightness = m.DefaultBrightness; break;
        case DV_LIST_MASK: View.ListMask = m.ListMask; break;
        case DV_CLOCK: View.Clock = m.Clock; break;
        case DV_TEXT: View.Texts = m.Texts; break;
        case DV_GRAPH: View.Graphs = m.Graphs; break;
        default: break;
        }
    }
    // The id is ignored: every field is copied back on each collect, whatever part was asked for.
    void OnDVCollect(TDataValidator &validator, int) override
    {
        if (validator.DVType() != DV_TYPE_HARDWARE)
            return;
        auto &m = static_cast<THWDataValidator &>(validator);
        m.DisplayMode = View.DisplayMode;
        m.DefaultSpeed = View.DefaultSpeed;
        m.DefaultBrightness = View.DefaultBrightness;
        m.ListMask = View.ListMask;
        m.Clock = View.Clock;
        m.Texts = View.Texts;
        m.Graphs = View.Graphs;
    }
    QWidget *HostWindow() override { return this; }
    bool LastReadComplete() const override { return FLastComplete; }
    int LastReadFailures() const override { return FLastFailures; }

    // Public so the tests can reach the bar. DestroyingTheBarEndsTheBackupWait sets it to null
    // after deleting the bar.
    TActionsForm *Bar = nullptr;
    TView View;
    QList<TSerialPortEntry> Ports;
    int RefreshCalls = 0;
    int ReadsDone = 0;
    int SavesDone = 0;
    // Every status byte received, in order, so a test can see that a state such as stConnecting
    // passed by.
    std::vector<TConnStatus> Statuses;
    std::unique_ptr<TStatusBarUpdater> SBU;

protected:
    // Events outside the WM_COM_STAT..WM_COM_SYSTEM range go to QWidget. Inside it, each event
    // carries a connection record that is copied first and then released.
    bool event(QEvent *e) override
    {
        const int type = static_cast<int>(e->type());
        if (type < WM_COM_STAT || type > WM_COM_SYSTEM)
            return QWidget::event(e);
        auto *ev = static_cast<TCOMEvent *>(e);
        TCOMMessage *rec = ev->Record();
        if (FCOM && FController && rec) {
            const int32_t value = rec->Value;
            const uint32_t tag = rec->Tag;
            // Clamping to zero turns a negative DataSize into an empty copy instead of an invalid
            // range.
            const std::vector<uint8_t> data(rec->Data, rec->Data + std::max(rec->DataSize, 0));
            // Released right after copying. Everything below works only on the local copies of
            // value, tag and data.
            ev->Release();
            if (type == WM_COM_STAT && !data.empty()) {
                // The first data byte is the connection status.
                const auto st = static_cast<TConnStatus>(data[0]);
                Statuses.push_back(st);
                FController->HandleStatus(st, value);
                // Like the main window, a new connection clears the model and reads the sign. This
                // is the read that ConnectAndRead waits for.
                if (st == stConnected) {
                    FHWDV->Clear();
                    RenewValidator();
                }
            } else if (type == WM_COM_PACKET && !data.empty()) {
                FController->HandlePacket(data.data(), data.size());
            } else if (type == WM_COM_SYSTEM) {
                FController->HandleSystem(value, tag, data.data(), data.size());
            }
            return true;
        }
        // Records that cannot be handled are still released and the event is still consumed. This
        // happens, for instance, when there is no record or no controller.
        ev->Release();
        return true;
    }
    void resizeEvent(QResizeEvent *) override { Layout(); }

private:
    // The status bar takes its hinted height at the bottom, and the bar sits right above it at its
    // fixed height. For example, with a 60-pixel window and a 20-pixel hint, the status bar covers
    // y 40..60 and the bar covers y 8..40.
    void Layout()
    {
        const int sb = FStatusBar->sizeHint().height();
        FStatusBar->setGeometry(0, height() - sb, width(), sb);
        // Layout also runs from the constructor before Bar is set, and from resizes, so the bar is
        // placed only once it exists.
        if (Bar)
            Bar->setGeometry(0, height() - sb - TActionsForm::kBarHeight, width(), TActionsForm::kBarHeight);
    }

    QStatusBar *FStatusBar = nullptr;
    std::unique_ptr<TCOMConn> FCOM;
    std::unique_ptr<THWDataValidator> FHWDV;
    std::unique_ptr<TSignController> FController;
    TConfigData FConfig;
    bool FLastComplete = false;
    int FLastFailures = 0;
};

// One running virtual sign.
class TSign {
public:
    // Holds the scratch folder where the state file and the frame log are kept.
    explicit TSign(const QString &dir) : FDir(dir) {}
    ~TSign() { Kill(); }

    // Puts the state file and the frame log in the scratch folder and appends any extra switches.
    // It succeeds only when the process starts and reports a non-empty device path.
    bool Start(const QStringList &extra = {})
    {
        StateFile = FDir + "/state.txt";
        FrameLog = FDir + "/frames.log";
        std::vector<std::string> args{"--state", StateFile.toStdString(), "--frame-log", FrameLog.toStdString()};
        for (const QString &arg : extra)
            args.push_back(arg.toStdString());
        // Its messages are not looked at.
        if (!FProc.Start(LUMENO_SIGN_BIN, args, FDir.toStdString(), "/dev/null", 10000))
            return false;
        // The device the sign listens on; the tests store it as the port to connect to.
        Path = QString::fromStdString(FProc.Path());
        return !Path.isEmpty();
    }
    void Kill() { FProc.Kill(); }
    // Returns an empty array when the state file cannot be opened, so a comparison against it
    // fails instead of throwing.
    QByteArray State() const
    {
        QFile f(StateFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Command codes of the frames the tool sent, in order.
    std::vector<int> SentCodes() const
    {
        std::vector<int> codes;
        QFile f(FrameLog);
        if (!f.open(QIODevice::ReadOnly))
            return codes;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> bytes = line.trimmed().split(' ');
            if (bytes.size() > 3)
                codes.push_back(bytes[3].toInt(nullptr, 16));
        }
        return codes;
    }

    QString Path;
    QString StateFile;
    QString FrameLog;

private:
    QString FDir;
    testsupport::TSignProcess FProc;
};

// Used to count, among the frames a save sent, those that change the sign.
bool IsWriteCode(int code)
{
    return code == cmdWriteText || code == cmdWriteGraph || code == cmdWriteSettings;
}

// Byte 5 holds the length and the text starts at byte 6, with the rest zero-filled so that no old
// characters remain. For example, "EDITED" gives rec[5] = 6 and fills bytes 6..11.
void SetText(TTextRecord &rec, const std::string &text)
{
    rec[5] = static_cast<uint8_t>(text.size());
    std::fill(rec.begin() + 6, rec.end(), 0);
    std::memcpy(rec.data() + 6, text.data(), text.size());
}

// Host, sign and a scratch folder; most tests start connected and read.
class ActionBar : public ::testing::Test {
protected:
    // The locale variables are set before InstallTranslations, so the texts the tests compare
    // against are the English ones with their plural forms.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // English with its plural forms ("1 command ... failed"), whatever the
        // machine's locale.
        qputenv("LANGUAGE", "");
        qputenv("LC_ALL", "C");
        qputenv("LANG", "C");
        InstallTranslations(QString());
        FSign = std::make_unique<TSign>(FDir.path());
    }
    // The host and its connection go first, then the sign process is killed.
    void TearDown() override
    {
        FHost.reset();
        FSign.reset();
    }

    // By default the sign starts with --sample, so a read returns filled records.
    void StartSign(const QStringList &extra = {"--sample"}) { ASSERT_TRUE(FSign->Start(extra)); }

    void MakeHost()
    {
        FHost = std::make_unique<TTestHost>();
        FHost->show();
    }

    // Connects through the bar and waits for the first complete read.
    void ConnectAndRead()
    {
        // Tests that need a host before connecting call MakeHost themselves; the host is reused
        // here.
        if (!FHost)
            MakeHost();
        FHost->Config().SetComPort(FSign->Path);
        // The count is taken before the click, so only a read that starts after this connect can
        // end the wait.
        const int reads = FHost->ReadsDone;
        Bar()->btnConnect()->click();
        ASSERT_TRUE(WaitUntil([&] { return FHost->ReadsDone > reads; })) << "no read after connect";
        // Brings the buttons up to the new connection and model state before the test looks at
        // them.
        Bar()->UpdateActions();
    }

    // Reads the sign once more into the host's model and waits for it.
    void ReRead()
    {
        const int reads = FHost->ReadsDone;
        // Clears the model first, just as the connect path does, so the read fills a fresh model.
        FHost->HWDV()->Clear();
        FHost->RenewValidator();
        ASSERT_TRUE(WaitUntil([&] { return FHost->ReadsDone > reads; }));
    }

    // The caller passes SavesDone as it was before starting the save; otherwise the wait may
    // already be satisfied.
    void WaitSaved(int before)
    {
        ASSERT_TRUE(WaitUntil([&] { return FHost->SavesDone > before; })) << "writes never ended";
    }

    TActionsForm *Bar() { return FHost->Bar; }
    QString FilePath(const QString &name) const { return FDir.path() + "/" + name; }

    QTemporaryDir FDir;
    std::unique_ptr<TSign> FSign;
    std::unique_ptr<TTestHost> FHost;
};

} // namespace

// --- layout, lists and texts -------------------------------------------------------

TEST(ActionBarLayout, ControlsCaptionsGlyphsAndTabOrder)
{
    // The glyph list is installed globally for the buttons and removed at the end of the test,
    // because dbm is destroyed when this scope ends.
    TDBM dbm(nullptr, nullptr, QString::fromLatin1(TDBM::kGlyphResource));
    SetButtonGlyphList(&dbm.ilGlyphs);
    TTestHost host;
    host.show();
    // At the design width every control must sit at its designed position; the resize to 814 below
    // checks the anchoring.
    host.resize(TActionsForm::kDesignWidth, 60);
    QCoreApplication::processEvents();
    TActionsForm *bar = host.Bar;
    bar->UpdateActions();
    EXPECT_EQ(bar->height(), 32);
    EXPECT_EQ(bar->pnActions()->height(), 32);
    EXPECT_EQ(bar->cbCOMS()->x(), 6);
    EXPECT_EQ(bar->cbCOMS()->width(), 142);
    EXPECT_TRUE(bar->cbCOMS()->isEditable());
    EXPECT_EQ(bar->btnRefreshCOM()->geometry().size(), QSize(25, 25));
    EXPECT_EQ(bar->btnRefreshCOM()->x(), 154);
    EXPECT_EQ(bar->cbCOMSpeed()->x(), 185);
    EXPECT_EQ(bar->cbCOMSpeed()->width(), 88);
    EXPECT_FALSE(bar->cbCOMSpeed()->isEditable());
    EXPECT_EQ(bar->btnConnect()->geometry(), QRect(279, bar->btnConnect()->y(), 88, 25));
    EXPECT_EQ(bar->btnBackup()->geometry(), QRect(373, bar->btnBackup()->y(), 88, 25));
    EXPECT_EQ(bar->btnRestore()->geometry(), QRect(467, bar->btnRestore()->y(), 88, 25));
    EXPECT_EQ(bar->btnSave()->geometry(), QRect(594, bar->btnSave()->y(), 115, 25));
    EXPECT_EQ(bar->btnRevert()->geometry(), QRect(715, bar->btnRevert()->y(), 114, 25));
    // Save and revert are anchored to the right edge.
    host.resize(814, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->width(), 814);
    // The expectations imply a design width of 835: revert ends at 715 + 114 = 829, which is 6
    // from the edge. Shrinking to 814 therefore moves save 835 − 814 = 21 to the left.
    EXPECT_EQ(bar->btnSave()->x(), 594 - 21);
    EXPECT_EQ(bar->btnRevert()->x() + bar->btnRevert()->width(), 814 - 6);
    // Restore does not move, so the left group is anchored to the left edge.
    EXPECT_EQ(bar->btnRestore()->x(), 467);

    struct Expect {
        QAction *Action;
        TGlyphButton *Button;
        const char *Caption;
        int Glyph;
    } expected[] = {
        {bar->_ac_ConnectionConnect, bar->btnConnect(), "Connect", 108},
        {bar->_ac_SaveChanges, bar->btnSave(), "Save Changes", 4},
        {bar->_ac_RevertChanges, bar->btnRevert(), "Revert Changes", 264},
        {bar->_ac_BackupLED, bar->btnBackup(), "Backup", 220},
        {bar->_ac_RestoreLED, bar->btnRestore(), "Restore", 160},
    };
    // Each button uses four consecutive images starting at its glyph: normal, disabled, hot and
    // pressed.
    for (const Expect &e : expected) {
        // The button shows the caption; the menus show the text, with "…"
        // where a dialog follows.
        EXPECT_EQ(e.Action->iconText(), e.Caption);
        EXPECT_TRUE(e.Action->text() == QString::fromUtf8(e.Caption) ||
                    e.Action->text() == QString::fromUtf8(e.Caption) + QStringLiteral("\u2026"))
            << e.Action->text().toStdString();
        EXPECT_EQ(e.Button->text(), e.Caption);
        EXPECT_EQ(e.Button->toolTip(), e.Caption);
        EXPECT_EQ(e.Button->ImageIndex(), e.Glyph) << e.Caption;
        EXPECT_EQ(e.Button->DisabledImageIndex(), e.Glyph + 1) << e.Caption;
        EXPECT_EQ(e.Button->HotImageIndex(), e.Glyph + 2) << e.Caption;
        EXPECT_EQ(e.Button->PressedImageIndex(), e.Glyph + 3) << e.Caption;
        EXPECT_EQ(e.Button->Images(), &dbm.ilGlyphs) << e.Caption;
    }
    EXPECT_EQ(bar->btnRefreshCOM()->toolTip(), "Refresh COM ports (right-click or Ctrl+F: Find Sign)");
    EXPECT_EQ(bar->btnRefreshCOM()->ImageIndex(), 240);
    // Disconnected and nothing read: only Connect (and the port controls) work.
    EXPECT_TRUE(bar->btnConnect()->isEnabled());
    EXPECT_TRUE(bar->cbCOMS()->isEnabled());
    EXPECT_TRUE(bar->btnRefreshCOM()->isEnabled());
    for (TGlyphButton *b : {bar->btnSave(), bar->btnRevert(), bar->btnBackup(), bar->btnRestore()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();

    // Tab order: connect, refresh, port list, save, revert, backup, restore, speed list.
    const std::vector<QWidget *> order = {bar->btnConnect(), bar->btnRefreshCOM(), bar->cbCOMS(),
                                          bar->btnSave(),    bar->btnRevert(),     bar->btnBackup(),
                                          bar->btnRestore(), bar->cbCOMSpeed()};
    std::vector<QWidget *> seen;
    QWidget *w = bar->btnConnect();
    // The focus chain is circular, so the walk stops once every expected widget has been seen, or
    // after 100 steps. Widgets not in the list are passed over, and repeats count once.
    for (int guard = 0; guard < 100 && seen.size() < order.size(); ++guard) {
        // Focus of an editable combo box lands on its line edit, so that widget counts as the
        // combo itself.
        QWidget *owner = w == bar->cbCOMS()->lineEdit() ? bar->cbCOMS() : w;
        if (std::find(order.begin(), order.end(), owner) != order.end() &&
            std::find(seen.begin(), seen.end(), owner) == seen.end())
            seen.push_back(owner);
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(seen, order);

    // Look at it.
    host.grab().save(QDir::tempPath() + "/lumeno-action-bar.png");
    SetButtonGlyphList(nullptr);
}

TEST(ActionBarLists, SpeedsPortsAndTheirSettings)
{
    TTestHost host;
    TActionsForm *bar = host.Bar;
    QComboBox *speeds = bar->cbCOMSpeed();
    // One entry per TBaudRate value from 0 to 15, each labelled with its rate and matching
    // SpeedTable at the same index.
    ASSERT_EQ(speeds->count(), 16);
    EXPECT_EQ(speeds->currentIndex(), 0);
    for (int i = 0; i < 16; ++i) {
        const uint32_t rate = BaudRateToValue(static_cast<TBaudRate>(i));
        EXPECT_EQ(speeds->itemText(i), QString("%1 bps").arg(rate));
        EXPECT_EQ(TActionsForm::SpeedTable()[static_cast<size_t>(i)], static_cast<int32_t>(rate));
    }
    EXPECT_EQ(speeds->itemText(0), "0 bps");
    EXPECT_EQ(speeds->itemText(15), "256000 bps");
    speeds->setCurrentIndex(13);
    // setCurrentIndex does not emit activated in Qt, so the signal is emitted by hand to reach the
    // bar's handler, which stores index 13's rate, 115200.
    emit speeds->activated(13);
    const int32_t storedSpeed = host.Config().CONN_COM_SPEED;
    EXPECT_EQ(storedSpeed, 115200);

    // Port list: "N/A" first, descriptions as tool tips, the shown text kept.
    host.Ports = {{"ttyUSB0", "USB serial adapter"}, {"ttyS0", ""}};
    // The click goes through RefreshCOM, which hands the two canned ports to SetPorts. The list
    // then holds N/A plus both ports.
    bar->btnRefreshCOM()->click();
    EXPECT_EQ(host.RefreshCalls, 1);
    QComboBox *ports = bar->cbCOMS();
    ASSERT_EQ(ports->count(), 3);
    EXPECT_EQ(ports->itemText(0), "N/A");
    EXPECT_EQ(ports->currentIndex(), 0) << "an empty text selects N/A";
    EXPECT_EQ(ports->itemData(1, Qt::ToolTipRole).toString(), "USB serial adapter");
    ports->setCurrentIndex(1);
    emit ports->activated(1);
    EXPECT_EQ(host.Config().ComPort(), "ttyUSB0");
    EXPECT_EQ(ports->toolTip(), "USB serial adapter");
    ports->setCurrentIndex(0);
    emit ports->activated(0);
    EXPECT_EQ(host.Config().ComPort(), "N/A");

    // The remembered text is found again without regard to case ...
    ports->setCurrentIndex(-1);
    ports->setEditText("TTYS0");
    bar->SetPorts(host.Ports);
    EXPECT_EQ(ports->currentIndex(), 2);
    // ... and a name that is not listed stays as typed text.
    ports->setCurrentIndex(-1);
    ports->setEditText("/dev/pts/77");
    bar->SetPorts(host.Ports);
    EXPECT_EQ(ports->currentIndex(), -1);
    EXPECT_EQ(ports->currentText(), "/dev/pts/77");

    // Typing stores the typed text.
    ports->lineEdit()->clear();
    ports->lineEdit()->setFocus();
    for (QChar c : QString("/dev/ttyX")) {
        // Key code 0 with text makes the line edit insert that character.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(ports->lineEdit(), &key);
    }
    EXPECT_EQ(host.Config().ComPort(), "/dev/ttyX");
}

TEST(ActionBarLists, SignServerIsTypedAndKeptLikeAPortName)
{
    TTestHost host;
    TActionsForm *bar = host.Bar;
    QComboBox *ports = bar->cbCOMS();
    host.Ports = {{"ttyUSB0", "USB serial adapter"}};
    bar->btnRefreshCOM()->click();
    // Dropping the selection and clearing the line makes the typed address the only text in the
    // box.
    ports->setCurrentIndex(-1);
    ports->lineEdit()->clear();
    ports->lineEdit()->setFocus();
    for (QChar c : QString("rfc2217://[::1]:2217")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(ports->lineEdit(), &key);
    }
    EXPECT_EQ(host.Config().ComPort(), "rfc2217://[::1]:2217");
    bar->SetPorts(host.Ports); // a refresh keeps the typed server
    EXPECT_EQ(ports->currentText(), "rfc2217://[::1]:2217");
    // Without a listed port's description the tip tells what the speed does.
    EXPECT_TRUE(ports->toolTip().contains("socket://HOST:PORT")) << ports->toolTip().toStdString();
    EXPECT_TRUE(ports->toolTip().contains("speed"));
}

TEST(ActionBarTexts, BackupFileNameAndAccessRemedy)
{
    // The seconds do not appear in the name: the time 13:45:59 ends in _13_45.
    const QDateTime when(QDate(2026, 12, 8), QTime(13, 45, 59));
    EXPECT_EQ(TActionsForm::BackupFileName(when, QLocale(QLocale::English)), "Backup_LED_08_Dec_2026_13_45.xml");
    EXPECT_EQ(TActionsForm::BackupFileName(QDateTime(QDate(2027, 3, 1), QTime(0, 5)), QLocale(QLocale::English)),
              "Backup_LED_01_Mar_2027_00_05.xml");
    // Whatever the locale's month name holds, the name has no character that
    // file names may not carry.
    for (QLocale::Language lang : {QLocale::German, QLocale::French, QLocale::Japanese, QLocale::Russian}) {
        const QString name = TActionsForm::BackupFileName(when, QLocale(lang));
        EXPECT_TRUE(name.startsWith("Backup_LED_08_")) << name.toStdString();
        EXPECT_TRUE(name.endsWith("_2026_13_45.xml")) << name.toStdString();
        for (QChar bad : QString("\"*/:<>?\\|"))
            EXPECT_FALSE(name.contains(bad)) << name.toStdString();
    }

    // Only EACCES gets a remedy text that names the port and the group. Other error codes, and
    // zero, give an empty text, which means no box of its own.
    const QString denied = TActionsForm::ConnectFailureText(EACCES, "ttyUSB0");
    EXPECT_TRUE(denied.contains("ttyUSB0"));
    EXPECT_TRUE(denied.contains("dialout"));
    EXPECT_TRUE(denied.contains("sudo usermod -aG dialout $USER"));
    EXPECT_TRUE(denied.contains("log in again"));
    EXPECT_TRUE(TActionsForm::ConnectFailureText(ENOENT, "ttyUSB0").isEmpty());
    EXPECT_TRUE(TActionsForm::ConnectFailureText(0, "ttyUSB0").isEmpty());
}

TEST(ActionBarConnect, EmptyPortIsRefusedAndStoredSpeedPicksTheRate)
{
    TTestHost host;
    TActionsForm *bar = host.Bar;
    {
        // The one scripted answer closes the error box. Statuses staying empty after the events
        // are processed shows that no connection status arrived.
        ScriptedBoxes boxes({mrOk});
        host.Config().SetComPort(QString());
        bar->btnConnect()->click();
        ASSERT_EQ(boxes.Texts.size(), 1u);
        EXPECT_EQ(boxes.Texts[0], "Invalid COM Port!");
        EXPECT_EQ(boxes.Types[0], mtError);
        EXPECT_EQ(boxes.Buttons[0], TMsgDlgButtons(mbOK));
        QCoreApplication::processEvents();
        EXPECT_TRUE(host.Statuses.empty()) << "nothing was asked of the connection";
    }
    // Stored rates: a table rate picks its entry, 0 picks brCustom, anything
    // else connects at 57600. A missing port fails in the connection, quietly.
    const struct {
        int32_t Stored;
        TBaudRate Expected;
    } rates[] = {{57600, br57600}, {9600, br9600}, {0, brCustom}, {256000, br256000}, {12345, br57600}};
    ScriptedBoxes boxes;
    for (const auto &r : rates) {
        // The path does not exist, so each connect fails. Waiting for stDisconnected lets the next
        // click start from a closed connection.
        host.Config().SetComPort(QDir::tempPath() + "/lumeno-no-such-port");
        host.Config().CONN_COM_SPEED = r.Stored;
        // Checked right after the click: the connection already holds the chosen rate and port
        // before it fails.
        bar->btnConnect()->click();
        EXPECT_EQ(host.COM()->Baudrate(), r.Expected) << r.Stored;
        EXPECT_EQ(host.COM()->Port(), (QDir::tempPath() + "/lumeno-no-such-port").toStdString());
        ASSERT_TRUE(WaitUntil([&] { return host.COM()->Connected() == stDisconnected; }));
    }
    // No answers are scripted here; any box that appeared would be recorded in Texts.
    EXPECT_TRUE(boxes.Texts.empty()) << "only a refused access has a box of its own";
}

TEST(ActionBarConnect, RefusedAccessSaysHowToFixIt)
{
    // The check needs a file that cannot be opened, and the superuser can open any file.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may open any port";
    QTemporaryDir dir;
    const QString port = dir.path() + "/ttyLocked";
    QFile f(port);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The file exists but has no permissions at all, so opening it fails with EACCES and the bar
    // shows the remedy.
    QFile::setPermissions(port, QFileDevice::Permissions());
    TTestHost host;
    ScriptedBoxes boxes({mrOk});
    host.Config().SetComPort(port);
    host.Bar->btnConnect()->click();
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_TRUE(boxes.Texts[0].contains("sudo usermod -aG dialout $USER"));
}

// --- against the virtual sign ------------------------------------------------------------

TEST_F(ActionBar, ConnectButtonFollowsTheConnection)
{
    StartSign();
    MakeHost();
    TActionsForm *bar = Bar();
    EXPECT_EQ(bar->btnConnect()->text(), "Connect");
    EXPECT_EQ(bar->btnConnect()->ImageIndex(), 108);
    // After the read, Save and Revert stay off because the model and View still agree.
    ConnectAndRead();
    EXPECT_EQ(bar->btnConnect()->text(), "Disconnect");
    EXPECT_EQ(bar->btnConnect()->toolTip(), "Disconnect");
    EXPECT_EQ(bar->btnConnect()->ImageIndex(), 104);
    EXPECT_TRUE(bar->btnConnect()->isEnabled());
    EXPECT_TRUE(bar->btnBackup()->isEnabled());
    EXPECT_TRUE(bar->btnRestore()->isEnabled());
    EXPECT_FALSE(bar->btnSave()->isEnabled()) << "the window shows what the sign holds";
    EXPECT_FALSE(bar->btnRevert()->isEnabled());
    // While the connection is on its way, connect and the port controls rest.
    const auto connecting = std::find(FHost->Statuses.begin(), FHost->Statuses.end(), stConnecting);
    EXPECT_NE(connecting, FHost->Statuses.end());

    // A second click on the same button disconnects.
    bar->btnConnect()->click();
    ASSERT_TRUE(WaitUntil([&] { return FHost->COM()->Connected() == stDisconnected; }));
    bar->UpdateActions();
    EXPECT_EQ(bar->btnConnect()->text(), "Connect");
    EXPECT_EQ(bar->btnConnect()->ImageIndex(), 108);
    EXPECT_TRUE(bar->btnConnect()->isEnabled());
    EXPECT_TRUE(bar->cbCOMS()->isEnabled());
    EXPECT_FALSE(bar->btnBackup()->isEnabled());
    EXPECT_FALSE(bar->btnRestore()->isEnabled());
}

TEST_F(ActionBar, SaveAndRevertFollowTheEdits)
{
    StartSign();
    ConnectAndRead();
    TActionsForm *bar = Bar();
    // Kept so the revert can be checked against the sign's values.
    const TView original = FHost->View;

    // An edit enables both; reverting brings the sign's values back.
    SetText(FHost->View.Texts[0], "EDITED");
    bar->UpdateActions();
    EXPECT_TRUE(bar->btnSave()->isEnabled());
    EXPECT_TRUE(bar->btnRevert()->isEnabled());
    bar->btnRevert()->click();
    EXPECT_EQ(FHost->View.Texts, original.Texts);
    EXPECT_EQ(FHost->View.DisplayMode, original.DisplayMode);
    EXPECT_EQ(FHost->SBU->StatusBarInfo.TextA, "Changes Reverted");
    EXPECT_EQ(FHost->SBU->StatusBarInfo.Fore, QColor(255, 255, 0));
    EXPECT_EQ(FHost->SBU->StatusBarInfo.Back, QColor(0, 128, 0));
    EXPECT_FALSE(FHost->SBU->StatusBarInfo.Flash);
    bar->UpdateActions();
    EXPECT_FALSE(bar->btnSave()->isEnabled());
    EXPECT_FALSE(bar->btnRevert()->isEnabled());

    // Saving writes only what differs and leaves nothing to save.
    SetText(FHost->View.Texts[3], "NEW TEXT 3");
    // (x + 1) % 5 never equals x: for x below 5 it is x + 1 or 0, and for larger x it is below 5.
    // So the settings always differ.
    FHost->View.DefaultSpeed = static_cast<uint8_t>((original.DefaultSpeed + 1) % 5);
    bar->UpdateActions();
    ASSERT_TRUE(bar->btnSave()->isEnabled());
    // Only frames logged after this point belong to the save; the erase below drops the earlier
    // ones.
    const size_t framesBefore = FSign->SentCodes().size();
    const int saves = FHost->SavesDone;
    bar->btnSave()->click();
    // Checked before the write finishes: the model takes the saved values at the click, so Save
    // turns off at once.
    bar->UpdateActions();
    EXPECT_FALSE(bar->btnSave()->isEnabled()) << "the model takes the saved values";
    WaitSaved(saves);
    std::vector<int> codes = FSign->SentCodes();
    codes.erase(codes.begin(), codes.begin() + static_cast<long>(framesBefore));
    const long writes = std::count_if(codes.begin(), codes.end(), IsWriteCode);
    EXPECT_EQ(writes, 2) << "one text and the settings";
    const TView edited = FHost->View;
    // Reading back shows that the sign now holds the edited text and speed.
    ReRead();
    EXPECT_EQ(FHost->View.Texts, edited.Texts);
    EXPECT_EQ(FHost->View.DefaultSpeed, edited.DefaultSpeed);
}

TEST_F(ActionBar, BackupWritesWhatTheSignHoldsAndRestoreBringsItBack)
{
    StartSign();
    ConnectAndRead();
    TActionsForm *bar = Bar();
    // The sign's state file before any change, used to show that the restore makes it identical
    // again.
    const QByteArray signBefore = FSign->State();
    ASSERT_FALSE(signBefore.isEmpty());

    // Unsaved edits are not what a backup holds.
    SetText(FHost->View.Texts[1], "NOT SAVED");
    const QString file = FilePath("backup.xml");
    QString proposed;
    // The injected dialog records the proposed name and returns a path in the scratch folder
    // instead of asking.
    bar->SaveDialog = [&](QWidget *, const QString &name) {
        proposed = name;
        return file;
    };
    bar->btnBackup()->click();
    EXPECT_TRUE(proposed.startsWith("Backup_LED_") && proposed.endsWith(".xml")) << proposed.toStdString();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(FHost->SBU->StatusBarInfo.TextA, "Backup Done");
    EXPECT_EQ(FHost->SBU->StatusBarInfo.Fore, QColor(255, 255, 255));
    EXPECT_EQ(FHost->SBU->StatusBarInfo.Back, QColor(0, 0, 128));
    THWDataValidator loaded;
    ASSERT_TRUE(LoadBackupFile(file, loaded));
    EXPECT_FALSE(FHost->HWDV()->isDifferent(&loaded, nullptr)) << "the file equals the sign";
    // Compares the 9 characters of "NOT SAVED" at the text's offset 6. The backup re-read replaced
    // the unsaved edit.
    EXPECT_NE(std::string(reinterpret_cast<const char *>(FHost->View.Texts[1].data() + 6), 9), "NOT SAVED")
        << "the edit is gone, the window shows the sign again";
    bar->UpdateActions();
    EXPECT_TRUE(bar->btnBackup()->isEnabled());

    // Change the sign, then restore the file (no backup first).
    SetText(FHost->View.Texts[0], "CHANGED");
    // Changes a text, one graphic byte and the display mode, so the restore must write all three
    // kinds back.
    FHost->View.Graphs[2][7] ^= 0xFF;
    FHost->View.DisplayMode = static_cast<uint8_t>((FHost->View.DisplayMode + 1) % 16);
    int saves = FHost->SavesDone;
    bar->UpdateActions();
    bar->btnSave()->click();
    WaitSaved(saves);
    ASSERT_NE(FSign->State(), signBefore);

    // The answer No to "Backup before Restore?" skips the backup and goes straight to opening the
    // file.
    ScriptedBoxes boxes({mrNo});
    int opened = 0;
    bar->OpenDialog = [&](QWidget *) {
        ++opened;
        return file;
    };
    bar->SaveDialog = [&](QWidget *, const QString &) -> QString {
        ADD_FAILURE() << "no backup was asked for";
        return QString();
    };
    saves = FHost->SavesDone;
    const int reads = FHost->ReadsDone;
    bar->btnRestore()->click();
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0], "Backup before Restore?");
    EXPECT_EQ(boxes.Types[0], mtConfirmation);
    EXPECT_EQ(boxes.Buttons[0], mbYesNoCancel);
    // The restore waits for its read-back: when the click returns, the sign
    // has been written, read again and compared.
    EXPECT_GT(FHost->SavesDone, saves);
    EXPECT_GT(FHost->ReadsDone, reads);
    EXPECT_TRUE(FHost->HWDV()->Ready());
    EXPECT_TRUE(FHost->Controller()->LastRead().Restore);
    EXPECT_TRUE(FHost->Controller()->LastRead().Ok());
    EXPECT_EQ(FSign->State(), signBefore) << "the sign holds the backup again, byte for byte";
    EXPECT_FALSE(FHost->HWDV()->isDifferent(&loaded, nullptr));
}

TEST_F(ActionBar, BackupBeforeRestoreQuestions)
{
    StartSign();
    ConnectAndRead();
    TActionsForm *bar = Bar();
    int saveDialogs = 0;
    int openDialogs = 0;
    QString backupPath;
    // Each injected dialog counts its calls. The open dialog returns an empty path, so no case
    // ever writes to the sign.
    bar->SaveDialog = [&](QWidget *, const QString &) {
        ++saveDialogs;
        return backupPath;
    };
    bar->OpenDialog = [&](QWidget *) {
        ++openDialogs;
        return QString(); // the restore itself is cancelled
    };
    const struct {
        const char *Name;
        std::vector<int> Answers;
        QString BackupPath; // empty: the backup dialog is cancelled
        int SaveDialogs;
        int OpenDialogs;
        std::vector<QString> Questions;
    } cases[] = {
        {"Cancel", {mrCancel}, "", 0, 0, {"Backup before Restore?"}},
        {"No", {mrNo}, "", 0, 1, {"Backup before Restore?"}},
        {"Yes", {mrYes}, FilePath("before.xml"), 1, 1, {"Backup before Restore?"}},
        {"YesCancelledThenNo", {mrYes, mrNo}, "", 1, 0, {"Backup before Restore?", "Continue without Backup?"}},
        {"YesCancelledThenYes", {mrYes, mrYes}, "", 1, 1, {"Backup before Restore?", "Continue without Backup?"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        saveDialogs = openDialogs = 0;
        backupPath = c.BackupPath;
        ScriptedBoxes boxes(c.Answers);
        bar->UpdateActions();
        ASSERT_TRUE(bar->btnRestore()->isEnabled());
        bar->btnRestore()->click();
        EXPECT_EQ(saveDialogs, c.SaveDialogs);
        EXPECT_EQ(openDialogs, c.OpenDialogs);
        EXPECT_EQ(boxes.Texts, c.Questions);
        if (!c.BackupPath.isEmpty()) {
            EXPECT_TRUE(QFile::exists(c.BackupPath));
        }
        // Every branch, finished or cancelled, must leave the bar no longer busy.
        EXPECT_FALSE(bar->Busy());
    }
}

TEST_F(ActionBar, ConnectionLostDuringBackupWritesNoFile)
{
    // Answers arrive 40 later each, so the backup's re-read is still running when the sign is
    // killed from inside the dialog.
    StartSign({"--sample", "--delay-ms", "40"});
    ConnectAndRead();
    TActionsForm *bar = Bar();
    const QString file = FilePath("lost.xml");
    bar->SaveDialog = [&](QWidget *, const QString &) {
        // The sign goes away while the backup waits for its re-read.
        QTimer::singleShot(150, [this] { FSign->Kill(); });
        return file;
    };
    int opened = 0;
    bar->OpenDialog = [&](QWidget *) {
        ++opened;
        return QString();
    };
    // Yes to the backup question, then OK to the error box about the lost device.
    ScriptedBoxes boxes({mrYes, mrOk});
    bar->btnRestore()->click();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(opened, 0) << "nothing is restored";
    ASSERT_EQ(boxes.Texts.size(), 2u);
    EXPECT_EQ(boxes.Texts[1], "Device disconnected. Restore Aborted!");
    EXPECT_EQ(boxes.Types[1], mtError);
    EXPECT_FALSE(bar->Busy());
    EXPECT_NE(FHost->SBU->StatusBarInfo.TextA, "Backup Done");
}

TEST_F(ActionBar, IncompleteReadWritesNoBackup)
{
    // Half of the answers get lost: the read ends, but not complete.
    StartSign({"--sample", "--drop-rate", "0.5", "--seed", "7"});
    ConnectAndRead();
    TActionsForm *bar = Bar();
    const QString file = FilePath("partial.xml");
    bar->SaveDialog = [&](QWidget *, const QString &) { return file; };
    ScriptedBoxes boxes({mrOk});
    bar->btnBackup()->click();
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_TRUE(boxes.Texts[0].startsWith("Backup not written: ")) << boxes.Texts[0].toStdString();
    // The box names the number of failed steps of the last read, and that number must be above
    // zero.
    EXPECT_TRUE(boxes.Texts[0].contains(QString::number(FHost->LastReadFailures())));
    EXPECT_GT(FHost->LastReadFailures(), 0);
    EXPECT_EQ(boxes.Types[0], mtError);
    EXPECT_NE(FHost->SBU->StatusBarInfo.TextA, "Backup Done");
}

TEST_F(ActionBar, ReadWithAValueMissingWritesNoBackup)
{
    // Every command is answered, but graphic 4's answer cannot be joined: the
    // read is not complete, so no backup comes from it.
    StartSign({"--sample", "--short-graphic", "4"});
    ConnectAndRead();
    TActionsForm *bar = Bar();
    const QString file = FilePath("missing-value.xml");
    bar->SaveDialog = [&](QWidget *, const QString &) { return file; };
    ScriptedBoxes boxes({mrOk});
    bar->btnBackup()->click();
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(boxes.Texts.size(), 1u);
    // The singular "1 command" comes from the plural forms installed in SetUp.
    EXPECT_EQ(boxes.Texts[0],
              "Backup not written: 1 command of the sign's read failed (no answer, refused or not whole), so "
              "the backup would be incomplete.");
    EXPECT_FALSE(FHost->Controller()->LastRead().Complete());
}

TEST_F(ActionBar, RefusedDocumentShowsTheIssuesAndSendsNothing)
{
    StartSign();
    ConnectAndRead();
    TActionsForm *bar = Bar();
    const QString file = FilePath("foreign.xml");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A well-formed XML document with an unexpected root, which the restore refuses in its
        // preflight form.
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SomethingElse><Param/></SomethingElse>\n");
    }
    bar->OpenDialog = [&](QWidget *) { return file; };
    bool dialogShown = false;
    bool saveEnabled = true;
    // Runs when the preflight form appears: it records whether saving was possible, writes an
    // image of the form, and cancels it.
    bar->Presenter().OnShown = [&](TPreflightForm &f) {
        dialogShown = true;
        saveEnabled = f.btnSave()->isEnabled();
        f.grab().save(QDir::tempPath() + "/lumeno-preflight.png");
        f.btnCancel()->click();
    };
    const size_t framesBefore = FSign->SentCodes().size();
    const int reads = FHost->ReadsDone;
    // No to the backup question, so the refused file is the next thing the restore looks at.
    ScriptedBoxes boxes({mrNo});
    bar->btnRestore()->click();
    EXPECT_TRUE(dialogShown);
    EXPECT_FALSE(saveEnabled);
    EXPECT_TRUE(FHost->HWDV()->Ready()) << "the window keeps its state";
    // Give any stray command time to reach the sign, then look.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(FSign->SentCodes().size(), framesBefore) << "nothing was sent";
    EXPECT_EQ(FHost->ReadsDone, reads);
}

TEST_F(ActionBar, DestroyingTheBarEndsTheBackupWait)
{
    StartSign({"--sample", "--delay-ms", "40"});
    ConnectAndRead();
    TActionsForm *bar = Bar();
    const QString file = FilePath("never.xml");
    // The bar is deleted from a timer while the backup waits for its re-read; the wait must end
    // instead of using the deleted bar.
    bar->SaveDialog = [&](QWidget *, const QString &) {
        QTimer::singleShot(100, [this] {
            delete FHost->Bar;
            FHost->Bar = nullptr;
        });
        return file;
    };
    // Triggered through the action, because the button is deleted along with the bar during the
    // call.
    bar->_ac_BackupLED->trigger(); // returns once the bar is gone
    EXPECT_EQ(FHost->Bar, nullptr);
    EXPECT_FALSE(QFile::exists(file));
}
