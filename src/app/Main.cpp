// The main window's life cycle and wiring: start-up and clean-up, the
// settings record, the connection's messages handed to the sign controller,
// the read, save and restore outcomes in the status bar, and the clock.
#include "Main.h"

#include "Actions.h"
#include "COMConn.h"
#include "COM_API.h"
#include "Common_Globals.h"
#include "Common_GlobalsWidgets.h"
#include "DBModule.h"
#include "DBModuleINI.h"
#include "GlyphButton.h"
#include "LED_Commands.h"
#include "PreviewWindow.h"
#include "StatusBarUpdater.h"
#include "Translations.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

namespace lumeno {

TMainForm *MainForm = nullptr;

QString InstallWindowLanguage(const QString &SettingsFile)
{
    TDBMINI settings(SettingsFile);
    return InstallTranslations(settings.ReadSettings().Lang());
}

namespace {

const QColor kAqua(0x00, 0xFF, 0xFF);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kBlue(0x00, 0x00, 0xFF);

// "Read incomplete: 3 commands failed" and its kin: the count with its noun.
QString FailedCommands(int n)
{
    return TMainForm::tr("%n commands failed", nullptr, n);
}

QString ConnStatus(size_t status)
{
    return status < ConnStatusText.size() ? QCoreApplication::translate("ConnStatus", ConnStatusText[status])
                                          : QString();
}

// Whether a remembered port is worth keeping at start: any port except none
// and a virtual sign's link whose sign has ended (each run of a virtual sign
// publishes a new one).
bool HoldsUsablePort(const QString &port)
{
    const QString p = port.trimmed();
    if (p.isEmpty() || p == QLatin1String("N/A"))
        return false;
    const QFileInfo link(p);
    return !(link.isAbsolute() && link.absolutePath() == QDir(VirtualSignLinkFolder()).absolutePath() &&
             !link.exists());
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(QWidget *owner) : TBaseFormMain(owner), AppConfig(DefaultConfigData())
{
    MainForm = this;
    OPD.Kind = TFileDialog::fdOpen;
    OPD.Filter = tr("All (*.png;*.bmp)|*.png;*.bmp|Portable Network Graphics (*.png)|*.png|Bitmaps (*.bmp)|*.bmp");
    OPD.DefaultExt = QStringLiteral("*.bmp");
    SPD.Kind = TFileDialog::fdSave;
    SPD.DefaultExt = QStringLiteral("*.bmp");
    ClockTimer.setInterval(1000);
    ClockTimer.setSingleShot(false);
    connect(&ClockTimer, &QTimer::timeout, this, [this]() { ClockTimerTimer(); });
    BuildControls();
}

TMainForm::~TMainForm()
{
    RunCleanUp();
    if (MainForm == this)
        MainForm = nullptr;
    if (DBM == FDBM.get())
        DBM = nullptr;
    // The menus and the window's actions watch the controls: they go before
    // them, so that no control's last signals reach them.
    delete MainMenuBar; // and its menus
    MainMenuBar = nullptr;
    mnFile = mnSign = mnView = mnHelp = nullptr;
    for (QAction *action :
         {acLoadPicture, acQuit, acReadClock, acSetClock, acPreview, acAutoRefresh, acManual, acAbout})
        delete action;
    acLoadPicture = acQuit = acReadClock = acSetClock = acPreview = acAutoRefresh = acManual = acAbout = nullptr;
    // The action bar and the grids draw glyphs from the data module's list:
    // they go first, and the global list must not outlive the module.
    delete FActionsForm;
    FActionsForm = nullptr;
    if (FDBM && ButtonGlyphList() == &FDBM->ilGlyphs)
        SetButtonGlyphList(nullptr);
    FDBM.reset();
}

// ---------------------------------------------------------------------------
// Life cycle

void TMainForm::Init()
{
    TBaseFormMain::Init();
    setFixedSize(ClientWidth, ClientHeight);

    // Settings, through a data module of our own.
    {
        std::unique_ptr<ICustomDataBaseModule> module = std::make_unique<TDBMINI>(SettingsFile);
        FDBM = std::make_unique<TDBM>(nullptr, std::move(module), QString::fromLatin1(TDBM::kGlyphResource));
        DBM = FDBM.get();
        TDBConfig dbc(0);
        FDBM->ReadConfig(dbc);
        if (dbc.FBlob.size() == ConfigDataSize)
            std::memcpy(&AppConfig, dbc.FBlob.constData(), sizeof AppConfig);
        else
            AppConfig = DefaultConfigData();
    }
    ApplyFormParameters(this, AppConfig.FRM_MAIN, fpState | fpPosition);

    FCOM = std::make_unique<TCOMConn>();
    FCOM->SetBaudrate(br57600);
    FCOM->AddWindowListener(this, AllMsgKinds(), {REQ_ALL_PACKETS});

    // Probe every port once (opens and closes each); the result is not used.
    (void)ListSerialPorts(true);

    // The action bar at the bottom edge, above the status bar.
    FActionsForm = new TActionsForm(this, this);
    if (auto *vl = qobject_cast<QVBoxLayout *>(layout()))
        vl->insertWidget(vl->indexOf(MainStatusBar), FActionsForm);
    FActionsForm->show();
    connect(FActionsForm, &TActionsForm::EditsChanged, this, [this](bool edited) { setWindowModified(edited); });
    BuildMenus();
    // The menu bar sits above the client area, which keeps its size.
    setFixedSize(ClientWidth, ClientHeight + MainMenuBar->sizeHint().height());

    SetControlsEnabled(pnMain, false, false);
    UpdateTitle();

    SBU = std::make_unique<TStatusBarUpdater>(MainStatusBar);
    SBU->AddPanel(1);
    SBU->AddPanel(2);
    SBU->UpdatePanel(1, tr("FW: ??"));
    SBU->UpdatePanel(2, tr("SW: ") + GetFileVersionText(QStringLiteral("%d.%d.%d.%d")));
    ShowStatus(tr("Idle"), TStatusStyle::Idle);

    ResetRows();
    FillLists();

    SetButtonGlyphList(&FDBM->ilGlyphs);
    ForEachControl(this, SetupButtonGlyphs);

    FHWDV = std::make_unique<THWDataValidator>(
        TDVAlertEvent{}, [this](TDataValidator &v, int id) { OnDVPopulate(v, id); },
        [this](TDataValidator &v, int id) { OnDVCollect(v, id); });
    FHWDV->Clear();
    FController = std::make_unique<TSignController>(FCOM.get(), FHWDV.get());
    connect(FController.get(), &TSignController::ReadStarted, this, [this](int) { ReadStart(); });
    connect(FController.get(), &TSignController::WriteStarted, this, [this](int) { SaveStart(); });
    connect(FController.get(), &TSignController::Finished, this,
            [this](const TSignResult &r) { OnControllerFinished(r); });
}

void TMainForm::PostInit()
{
    TBaseFormMain::PostInit();
    PopulateSettings();
}

void TMainForm::CleanUp()
{
    TBaseFormMain::CleanUp();
    if (FActionsForm)
        FActionsForm->AbortWait();
    ClockTimer.stop();
    ClosePreview();
    FController.reset();
    if (FCOM) {
        FCOM->Terminate();
        FCOM->WaitFor();
        FCOM.reset();
    }
    for (auto &slot : FGraphs)
        slot = TGraphSlot{};
    CollectSettings();
    if (FDBM) {
        TDBConfig dbc(0);
        dbc.FBlob = QByteArray(reinterpret_cast<const char *>(&AppConfig), sizeof AppConfig);
        try {
            FDBM->WriteConfig(dbc);
        } catch (const std::exception &e) {
            std::cerr << tr("lumeno: the settings could not be written: %1")
                             .arg(QString::fromUtf8(e.what()))
                             .toLocal8Bit()
                             .constData()
                      << '\n';
        }
    }
    FHWDV.reset();
    SBU.reset();
}

// ---------------------------------------------------------------------------
// Settings and ports

void TMainForm::PopulateSettings()
{
    // Filling and selecting in the lists writes the record back through the
    // bar's change handlers, so the stored values are taken first.
    QString port = AppConfig.ComPort();
    if (!PreferredPort.isEmpty() && !HoldsUsablePort(port)) {
        // Taken as if chosen in the list: Connect uses it, and it is kept.
        port = PreferredPort.left(255);
        AppConfig.SetComPort(port);
    }
    const int32_t speed = AppConfig.CONN_COM_SPEED;
    RefreshCOM();
    if (!FActionsForm)
        return;
    QComboBox *ports = FActionsForm->cbCOMS();
    const int i = ports->findText(port, Qt::MatchFixedString);
    if (i >= 0)
        ports->setCurrentIndex(i);
    else
        ports->setEditText(port);
    const auto &table = TActionsForm::SpeedTable();
    for (int n = 0; n < static_cast<int>(table.size()); ++n)
        if (table[static_cast<size_t>(n)] == speed)
            FActionsForm->cbCOMSpeed()->setCurrentIndex(n);
}

void TMainForm::CollectSettings()
{
    AppConfig.FRM_MAIN = CaptureFormParameters(this);
}

void TMainForm::RefreshCOM()
{
    const QList<TSerialPortEntry> ports = ListSerialPortEntries(false);
    // The bar keeps the shown text, lists "N/A" and the ports, and selects
    // the kept text again.
    if (FActionsForm)
        FActionsForm->SetPorts(ports);
}

// ---------------------------------------------------------------------------
// Reading and writing

void TMainForm::RenewValidator()
{
    if (FController)
        FController->Read();
}

void TMainForm::ExecuteCommand(const TDVCommandList *list)
{
    if (list && FController)
        FController->Write(*list);
}

// ---------------------------------------------------------------------------
// Status

void TMainForm::ShowStatus(const QString &text, TStatusStyle style)
{
    if (SBU) {
        switch (style) {
        case TStatusStyle::Idle: SBU->UpdateStatus(text, Qt::black, kAqua, false); break;
        case TStatusStyle::Alarm: SBU->UpdateStatus(text, kRed, kYellow, true); break;
        case TStatusStyle::Good: SBU->UpdateStatus(text, kWhite, kGreen, false); break;
        case TStatusStyle::Busy: SBU->UpdateStatus(text, kWhite, kBlue, false); break;
        }
    }
    if (OnStatusShown)
        OnStatusShown(text, style);
}

void TMainForm::ShowError(const QString &text)
{
    TBaseForm::ShowMessage(text, mtError, mbOK, 0);
}

// ---------------------------------------------------------------------------
// Listener messages

void TMainForm::closeEvent(QCloseEvent *e)
{
    // A second close while the question or its save runs waits for them.
    if (FClosing) {
        e->ignore();
        return;
    }
    if (FActionsForm) {
        QPointer<TMainForm> self(this);
        FClosing = true;
        const bool go = FActionsForm->ConfirmEdits(tr("Save the changes to the sign before closing?"));
        if (!self)
            return;
        FClosing = false;
        if (!go) {
            e->ignore();
            return;
        }
        // A backup waiting for the sign stops waiting when the window closes.
        FActionsForm->AbortWait();
    }
    // The preview window closes with the main window (it would keep the
    // program running).
    if (FPreview)
        FPreview->hide();
    TBaseFormMain::closeEvent(e);
}

void TMainForm::CommitEdits()
{
    // An open editor's text reaches its cell as when the editor loses focus.
    for (QTableWidget *grid : {ngTexts, ngGraphs}) {
        if (!grid)
            continue;
        // The grids hold no index widgets: a widget on the current cell is its editor.
        const QModelIndex at = grid->currentIndex();
        QWidget *editor = grid->indexWidget(at);
        QAbstractItemDelegate *delegate = grid->itemDelegateForIndex(at);
        if (editor && delegate) {
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

bool TMainForm::event(QEvent *e)
{
    if (TCOMEvent *msg = TCOMEvent::Cast(e)) {
        const int t = msg->Message();
        if (!FCOM)
            return true; // being torn down: the record is left alone
        switch (t) {
        case WM_COM_STAT: OnCOMStat(*msg); break;
        case WM_COM_PACKET: OnCOMPacket(*msg); break;
        case WM_COM_SYSTEM: OnCOMSystem(*msg); break;
        case WM_COM_INFO: OnCOMInfo(*msg); break;
        default: msg->Release(); break;
        }
        return true;
    }
    return TBaseFormMain::event(e);
}

void TMainForm::OnCOMStat(TCOMEvent &msg)
{
    if (!FCOM)
        return;
    const TCOMMessage *rec = msg.Record();
    const int status = (rec && rec->Data && rec->DataSize > 0) ? rec->Data[0] : -1;
    const int32_t value = rec ? rec->Value : 0;
    msg.Release();
    // The controller ends what the lost line interrupted before the window
    // shows the new state.
    if (FController)
        FController->HandleStatus(status, value);

    switch (status) {
    case stConnecting:
        SBU->UpdateProgress(0, FCOM->ConnectAttempts());
        SBU->IncProgress(1);
        ShowStatus(ConnStatus(stConnecting), TStatusStyle::Alarm);
        break;
    case stConnected:
        UpdateTitle();
        FSaveFailuresToReport = 0;
        FLastReadComplete = false;
        FHWDV->Clear();
        RenewValidator();
        SBU->UpdateStatusB(QString());
        ShowStatus(ConnStatus(stConnected), TStatusStyle::Good);
        break;
    case stDisconnected:
        UpdateTitle();
        ClockTimer.stop();
        FLastReadComplete = false;
        SetControlsEnabled(pnMain, false, false);
        SBU->UpdateProgress(0, 0, 0);
        ShowStatus(ConnStatus(stDisconnected), TStatusStyle::Alarm);
        break;
    case stUnableToConnect:
        if (value == EACCES || value == EPERM) {
            // The port is there but the user may not open it: say why (the action
            // bar also explains the remedy in a message box).
            SBU->UpdateStatusB(QString::fromStdString(TCOMConn::AccessDeniedShortText()));
        } else if (FCOM && IsNetworkPort(FCOM->Port()) && value != 0) {
            // A server names itself and the cause: "TLS handshake with ... timed out".
            SBU->UpdateStatusB(ConnStatus(stUnableToConnect) + QStringLiteral(": ") +
                               QString::fromStdString(TCOMConn::OpenErrorText(value, FCOM->Port())));
        } else {
            SBU->UpdateStatusB(ConnStatus(stUnableToConnect));
        }
        break;
    case stConnectTimeout:
        // The attempts are over: a sign server's reason (just shown) says more.
        if (FCOM && IsNetworkPort(FCOM->Port()) && FCOM->LastOpenError() != 0)
            break;
        SBU->UpdateStatusB(ConnStatus(static_cast<size_t>(status)));
        break;
    case stAlreadyConnected:
    case stDisconnectedFromDevice:
    case stInvalidConnectionParams: SBU->UpdateStatusB(ConnStatus(static_cast<size_t>(status))); break;
    default: break;
    }
}

void TMainForm::OnCOMPacket(TCOMEvent &msg)
{
    if (!FCOM)
        return;
    const TCOMMessage *rec = msg.Record();
    if (rec && rec->Data && rec->DataSize > 0 && FController) {
        const TAppliedAnswer a = FController->HandlePacket(rec->Data, static_cast<size_t>(rec->DataSize));
        if (a.Kind == TAnswerKind::Firmware) {
            FDeviceFW = a.FirmwareRaw;
            SBU->UpdatePanel(1, tr("FW: ") + a.FirmwareText);
        }
        if (a.ClockArrived && cbUpdateClock->isChecked() && !ClockTimer.isActive())
            ClockTimer.start();
    }
    SBU->DecProgress(static_cast<int32_t>(FCOM->CommandCount()));
    msg.Release();
}

void TMainForm::OnCOMInfo(TCOMEvent &msg)
{
    if (!FCOM)
        return;
    msg.Release();
}

void TMainForm::OnCOMSystem(TCOMEvent &msg)
{
    if (!FCOM)
        return;
    const TCOMMessage *rec = msg.Record();
    const int32_t value = rec ? rec->Value : 0;
    const uint32_t tag = rec ? rec->Tag : 0;
    const std::vector<uint8_t> data = (rec && rec->Data && rec->DataSize > 0)
                                          ? std::vector<uint8_t>(rec->Data, rec->Data + rec->DataSize)
                                          : std::vector<uint8_t>();
    msg.Release();
    // The controller follows markers and notices and calls back ReadStart,
    // SaveStart and, through its result, ReadEnd, SaveEnd and RestoreEnd.
    if (FController)
        FController->HandleSystem(value, tag, data.data(), data.size());
}

void TMainForm::ReadStart()
{
    // Edits made while the read runs would be overwritten by its values:
    // editing waits for its end.
    SetControlsEnabled(pnMain, false, false);
    FLastReadComplete = false;
    SBU->UpdateStatusB(FSaveFailuresToReport > 0 ? tr("Save failed") : QString());
    ShowStatus(tr("Reading Device"), TStatusStyle::Busy);
    SBU->UpdateProgress(0, static_cast<int32_t>(FCOM->CommandCount()), 0);
}

void TMainForm::SaveStart()
{
    ClockTimer.stop();
    SetControlsEnabled(pnMain, false, false);
    SBU->UpdateStatusB(QString());
    ShowStatus(tr("Save Changes"), TStatusStyle::Busy);
    SBU->UpdateProgress(0, static_cast<int32_t>(FCOM->CommandCount()), 0);
}

void TMainForm::OnControllerFinished(const TSignResult &result)
{
    switch (result.Kind) {
    case TSignOpKind::Read: ReadEnd(result); break;
    case TSignOpKind::Write: SaveEnd(result); break;
    default: break; // clock reads and sets report through their answers
    }
}

void TMainForm::ReadEnd(const TSignResult &result)
{
    const int failed = result.Complete() ? 0 : std::max(result.FailedSteps, 1);
    FLastReadFailures = failed;
    FLastReadComplete = result.Complete();
    // A lost line shows itself through the connection's statuses.
    if (result.LineLost)
        return;
    SBU->UpdateProgress(0, 0, 0);
    if (result.Silent) {
        // Nothing ever came back: keep editing off (there is nothing to edit)
        // and say where to look.
        FSaveFailuresToReport = 0;
        ShowStatus(tr("No answer from the sign"), TStatusStyle::Alarm);
        SBU->UpdateStatusB(tr("check port, speed and cable, or use Find Sign"));
        // Offer the search at once (it leaves the port this window holds alone).
        if (FActionsForm && OfferFindSign)
            FActionsForm->ShowFindSign();
        return;
    }
    if (cbUpdateClock->isChecked() && !ClockTimer.isActive())
        ClockTimer.start();
    SetControlsEnabled(pnMain, true, false);
    FHWDV->PopulateSetValues();
    FHWDV->SetReady(true);
    SBU->UpdateStatusB(QString());
    if (result.Restore) {
        FSaveFailuresToReport = 0;
        RestoreEnd(result);
        return;
    }
    if (FSaveFailuresToReport > 0) {
        const int saveFailed = FSaveFailuresToReport;
        FSaveFailuresToReport = 0;
        if (failed > 0)
            SBU->UpdateStatusB(tr("Read incomplete: ") + FailedCommands(failed));
        ShowStatus(tr("Save failed: ") + FailedCommands(saveFailed), TStatusStyle::Alarm);
    } else if (failed > 0) {
        ShowStatus(tr("Read incomplete: ") + FailedCommands(failed), TStatusStyle::Alarm);
    } else {
        ShowStatus(tr("Ready"), TStatusStyle::Good);
    }
}

// The end of a restore's read-back: the sign holds the backup, or the
// operator learns which items it does not hold and why.
void TMainForm::RestoreEnd(const TSignResult &result)
{
    // What counts is what the sign holds afterwards.
    if (result.Verified()) {
        ShowStatus(tr("Restore verified"), TStatusStyle::Good);
        return;
    }
    QString status;
    QString details;
    if (result.Checked) {
        const QString names = QString::fromStdString(ItemNames(result.Differing));
        status = tr("Restore not verified: %1 differ", nullptr, static_cast<int>(result.Differing.size())).arg(names);
        details = tr("After the restore the sign does not hold the backup's values of: %1.").arg(names);
    } else {
        status = tr("Restore not verified: read-back incomplete");
        details = tr("The sign could not be read back completely after the restore: ") +
                  QString::fromStdString(result.FailureText());
    }
    if (!result.WriteFailures.empty()) {
        TSignResult write;
        write.Failures = result.WriteFailures;
        write.FailedSteps = static_cast<int>(result.WriteFailures.size());
        details += tr("\nWriting failed: ") + QString::fromStdString(write.FailureText());
    }
    ShowStatus(status, TStatusStyle::Alarm);
    ShowError(details);
}

void TMainForm::SaveEnd(const TSignResult &result)
{
    const int failed = result.Complete() ? 0 : std::max(result.FailedSteps, 1);
    FLastSaveFailures = failed;
    if (result.LineLost)
        return;
    SBU->UpdateProgress(0, 0, 0);
    SBU->UpdateStatusB(QString());
    if (failed > 0) {
        // The model now holds values the sign may not have: read the sign again
        // (unless a read is already queued behind the save) and keep editing off
        // until that read has ended.
        ShowStatus(tr("Save failed: ") + FailedCommands(failed), TStatusStyle::Alarm);
        FSaveFailuresToReport = failed;
        FHWDV->SetReady(false);
        FLastReadComplete = false;
        if (!FController->ReadPendingAfter(result.Id))
            RenewValidator();
        return;
    }
    if (FController->ReadPendingAfter(result.Id))
        return; // a restore's read-back follows and reports
    ShowStatus(tr("Changes Saved"), TStatusStyle::Good);
    if (cbUpdateClock->isChecked() && !ClockTimer.isActive())
        ClockTimer.start();
    SetControlsEnabled(pnMain, true, false);
}

// ---------------------------------------------------------------------------
// Clock

void TMainForm::btnResetClick(QObject *sender)
{
    if (!FController)
        return;
    if (sender == btnReadClock) {
        FController->ReadClock();
    } else if (sender == btnAdjustClock) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        FController->SetClock(local);
    }
}

void TMainForm::cbUpdateClockClick()
{
    if (FController && cbUpdateClock->isChecked())
        FController->ReadClock();
}

void TMainForm::ClockTimerTimer()
{
    if (FController)
        FController->ReadClock();
    ClockTimer.stop();
}

void TMainForm::ShowClock(const TLED_Clock *c)
{
    if (!c) {
        lbClock->setText(QStringLiteral("??:??:??, ??.??.??"));
        return;
    }
    lbClock->setText(
        QString::asprintf("%.2d:%.2d:%.2d, %.2d.%.2d.%.2d", c->Hour, c->Min, c->Sec, c->Day, c->Month, c->Year));
}

} // namespace lumeno
