/*
 * The window's action bar: a port box, a speed box and buttons for refresh, connect, save, revert,
 * backup and restore, each button bound to a QAction whose text, tooltip, enabled state and glyph
 * it mirrors. An idle timer runs UpdateActions, which works out every action's state from the
 * host's connection, data validator and sign controller. Edits are found by collecting the
 * window's controls into a temporary validator and comparing it with the host's. Save, backup and
 * restore queue commands on the controller and block in a nested event loop (WaitFor) until its
 * Finished signal carries their id. FBusy keeps the actions off meanwhile, and a QPointer check
 * after every modal step stops work on a bar that was deleted.
 */
#include "Actions.h"

#include "COMConn.h"
#include "Common_Globals.h"
#include "Common_GlobalsWidgets.h"
#include "DBModuleINI.h"
#include "DataValidator.h"
#include "GlyphButton.h"
#include "IDataBaseModule.h"
#include "IniFile.h"
#include "StatusBarUpdater.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFont>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>
#include <cerrno>
#include <memory>

namespace lumeno {

namespace {

// Window colour of the panel behind the controls.
const QColor kBarColour(240, 240, 240);
// Status colours of the bar's own messages.
const QColor kWhite(255, 255, 255);
// Passed in pairs to the status bar: white with navy after a finished backup, yellow with green
// after reverted changes.
const QColor kNavy(0, 0, 128);
const QColor kYellow(255, 255, 0);
const QColor kGreen(0, 128, 0);

// Only marked for translation here; each dialog translates it at use in the same context, so the
// translated filter is shown.
const char *const kXmlFilter = QT_TRANSLATE_NOOP("lumeno::TActionsForm", "eXtensible Markup Language (*.xml)");

// Every glyph button is 25 px high and starts 3 px below the bar's top; the combo boxes are
// centred by their own size hint instead.
constexpr int kButtonTop = 3;
constexpr int kButtonHeight = 25;

// Returns an empty string when the dialog is cancelled, which DoBackup reports as rsCancelled; a
// name typed without a suffix gets ".xml".
QString RunSaveDialog(QWidget *parent, const QString &proposedName)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(QCoreApplication::translate("lumeno::TActionsForm", kXmlFilter));
    dlg.setDefaultSuffix(QStringLiteral("xml"));
    dlg.selectFile(proposedName);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.selectedFiles().value(0);
}

// The open dialog used by DoRestore when no OpenDialog hook is set; an empty result means
// cancelled.
QString RunOpenDialog(QWidget *parent)
{
    QFileDialog dlg(parent);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setNameFilter(QCoreApplication::translate("lumeno::TActionsForm", kXmlFilter));
    dlg.setDefaultSuffix(QStringLiteral("xml"));
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    // Several files may be chosen; only the first is used.
    return dlg.selectedFiles().value(0);
}

} // namespace

// Built once, on the first call, from the 16 entries of BaudRateTable. Index i is also the
// TBaudRate value passed to SetBaudrate and the row of the speed box, so one index serves all
// three.
const std::array<int32_t, 16> &TActionsForm::SpeedTable()
{
    // The driver's table as the settings record stores speeds (signed).
    static const std::array<int32_t, 16> table = [] {
        std::array<int32_t, 16> t{};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<int32_t>(BaudRateTable()[i]);
        return t;
    }();
    return table;
}

// Order matters: widgets first, then the actions and their bindings, the signal connections, the
// speed list, the tab order and layout, and last the idle timer and a first update, so every
// action has a state before the bar is shown.
TActionsForm::TActionsForm(IActionsHost *host, QWidget *parent) : TBaseForm(parent, Qt::Widget), FHost(host)
{
    setObjectName(QStringLiteral("ActionsForm"));
    setFixedHeight(kBarHeight);
    resize(kDesignWidth, kBarHeight);
    // The bar's layout was made for an 8 point font; larger desktop fonts would
    // cut the captions of the fixed-size buttons.
    QFont barFont = font();
    barFont.setPointSize(8);
    setFont(barFont);

    FpnActions = new QWidget(this);
    FpnActions->setObjectName(QStringLiteral("pnActions"));
    FpnActions->setAutoFillBackground(true);
    QPalette pal = FpnActions->palette();
    pal.setColor(QPalette::Window, kBarColour);
    FpnActions->setPalette(pal);

    FcbCOMS = new QComboBox(FpnActions);
    FcbCOMS->setObjectName(QStringLiteral("cbCOMS"));
    // NoInsert: typed text never becomes a list entry. The 255-character limit matches the
    // left(255) cut in cbCOMSChange.
    FcbCOMS->setEditable(true);
    FcbCOMS->setInsertPolicy(QComboBox::NoInsert);
    FcbCOMS->lineEdit()->setMaxLength(255);
    // A sign behind a serial device server is typed in like a port name.
    const QString portNote(
        tr("Serial port, or a sign server: socket://HOST:PORT (raw TCP: the speed chosen here does not\n"
           "reach the line, the server's own port settings decide) or rfc2217://HOST:PORT (sets the\n"
           "server's port to the speed chosen here); tls://HOST:PORT and rfc2217+tls://HOST:PORT for\n"
           "the same inside TLS (right-click: Secure Connection…)"));
    FcbCOMS->setToolTip(portNote);
    FcbCOMS->setAccessibleName(tr("Port"));
    FcbCOMS->setAccessibleDescription(portNote);

    FbtnRefreshCOM = new TGlyphButton(FpnActions);
    FbtnRefreshCOM->setObjectName(QStringLiteral("btnRefreshCOM"));
    FbtnRefreshCOM->setToolTip(tr("Refresh COM ports (right-click or Ctrl+F: Find Sign)"));
    FbtnRefreshCOM->SetImageIndex(GlyphRefresh);
    // A glyph-only button: its name and what it does for a screen reader.
    FbtnRefreshCOM->setAccessibleName(tr("Refresh COM ports"));
    FbtnRefreshCOM->setAccessibleDescription(FbtnRefreshCOM->toolTip());

    FcbCOMSpeed = new QComboBox(FpnActions);
    FcbCOMSpeed->setObjectName(QStringLiteral("cbCOMSpeed"));
    FcbCOMSpeed->setEditable(false);
    FcbCOMSpeed->setAccessibleName(tr("Line speed"));

    FbtnConnect = new TGlyphButton(FpnActions);
    FbtnConnect->setObjectName(QStringLiteral("btnConnect"));
    FbtnBackup = new TGlyphButton(FpnActions);
    FbtnBackup->setObjectName(QStringLiteral("btnBackup"));
    FbtnRestore = new TGlyphButton(FpnActions);
    FbtnRestore->setObjectName(QStringLiteral("btnRestore"));
    FbtnSave = new TGlyphButton(FpnActions);
    FbtnSave->setObjectName(QStringLiteral("btnSave"));
    FbtnRevert = new TGlyphButton(FpnActions);
    FbtnRevert->setObjectName(QStringLiteral("btnRevert"));
    FbtnRevert->SetImageIndex(GlyphRevert);

    // Revert gets glyph -1, which SyncButton skips, so its button keeps the glyph set just above.
    _ac_ConnectionConnect = MakeAction(tr("Connect"), tr("Connect"), GlyphConnect);
    _ac_SaveChanges = MakeAction(tr("Save Changes"), tr("Save Changes"), GlyphSave);
    _ac_RevertChanges = MakeAction(tr("Revert Changes"), tr("Revert Changes"), -1);
    _ac_BackupLED = MakeAction(tr("Backup"), tr("Backup\u2026"), GlyphBackup);
    _ac_RestoreLED = MakeAction(tr("Restore"), tr("Restore\u2026"), GlyphRestore);
    _ac_ConnectionConnect->setObjectName(QStringLiteral("acConnect"));
    _ac_SaveChanges->setObjectName(QStringLiteral("acSaveChanges"));
    _ac_RevertChanges->setObjectName(QStringLiteral("acRevertChanges"));
    _ac_BackupLED->setObjectName(QStringLiteral("acBackup"));
    _ac_RestoreLED->setObjectName(QStringLiteral("acRestore"));
    // Ctrl+S wherever the window has the focus, as Ctrl+F below.
    _ac_SaveChanges->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    _ac_SaveChanges->setShortcutContext(Qt::WindowShortcut);
    addAction(_ac_SaveChanges);
    // Not bound to a button, so SyncButton never touches it; only _ac_ReadAgainUpdate sets whether
    // it is enabled.
    _ac_ReadAgain = new QAction(tr("Read Again"), this);
    _ac_ReadAgain->setObjectName(QStringLiteral("acReadAgain"));
    _ac_ReadAgain->setToolTip(tr("Read the whole sign again"));
    connect(_ac_ReadAgain, &QAction::triggered, this, [this] { _ac_ReadAgainExecute(); });
    // Five bindings. The glyph snapshot in _ac_ConnectionConnectUpdate holds five entries, one per
    // binding in this order, so adding a binding means widening it too.
    Bind(_ac_ConnectionConnect, FbtnConnect);
    Bind(_ac_SaveChanges, FbtnSave);
    Bind(_ac_RevertChanges, FbtnRevert);
    Bind(_ac_BackupLED, FbtnBackup);
    Bind(_ac_RestoreLED, FbtnRestore);

    // A click on a bound button triggers its action (see Bind), and the action's trigger runs the
    // handler; the buttons are never connected to the handlers directly.
    connect(_ac_ConnectionConnect, &QAction::triggered, this, [this] { _ac_ConnectionConnectExecute(); });
    connect(_ac_SaveChanges, &QAction::triggered, this, [this] { _ac_SaveChangesExecute(); });
    connect(_ac_RevertChanges, &QAction::triggered, this, [this] { _ac_RevertChangesExecute(); });
    connect(_ac_BackupLED, &QAction::triggered, this, [this] { _ac_BackupLEDExecute(); });
    connect(_ac_RestoreLED, &QAction::triggered, this, [this] { _ac_RestoreLEDExecute(); });
    connect(FbtnRefreshCOM, &QPushButton::clicked, this, [this] { btnRefreshCOMClick(); });
    // Find Sign moves no control: it sits in the refresh button's context menu
    // and on Ctrl+F, which works wherever the window has the focus.
    _ac_FindSign = new QAction(tr("Find Sign…"), this);
    _ac_FindSign->setObjectName(QStringLiteral("acFindSign"));
    _ac_FindSign->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    _ac_FindSign->setShortcutContext(Qt::WindowShortcut);
    connect(_ac_FindSign, &QAction::triggered, this, [this] { ShowFindSign(); });
    addAction(_ac_FindSign);
    FbtnRefreshCOM->addAction(_ac_FindSign);
    FbtnRefreshCOM->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Secure Connection… sits in the port box's context menu, beside the
    // editor's own entries.
    _ac_SecureConnection = new QAction(tr("Secure Connection…"), this);
    _ac_SecureConnection->setObjectName(QStringLiteral("acSecureConnection"));
    _ac_SecureConnection->setToolTip(tr("CA certificates, client certificate and key of a TLS address"));
    connect(_ac_SecureConnection, &QAction::triggered, this,
            [this] { ShowSecureConnection(FcbCOMS->currentText().trimmed()); });
    // The line edit's own menu is replaced by BuildPortMenu, which adds Secure Connection… to the
    // standard entries; the unique_ptr deletes the menu once exec returns.
    FcbCOMS->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FcbCOMS->lineEdit(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        std::unique_ptr<QMenu> menu(BuildPortMenu());
        menu->exec(FcbCOMS->lineEdit()->mapToGlobal(at));
    });
    // Only the operator's own edits and choices count as changes, as with the
    // host's programmatic filling of the lists nothing is to be stored.
    connect(FcbCOMS, &QComboBox::activated, this, [this] {
        // Choosing an entry while connected may move the connection to that port. Typed text is
        // only stored (next connect) and switches nothing.
        cbCOMSChange();
        SwitchPort();
    });
    connect(FcbCOMS->lineEdit(), &QLineEdit::textEdited, this, [this] { cbCOMSChange(); });
    // A listed port shows its description from SetPorts as the tooltip; typed text (index -1) or
    // an entry with no description shows the general note.
    connect(FcbCOMS, &QComboBox::currentIndexChanged, this, [this, portNote](int index) {
        const QString item = index >= 0 ? FcbCOMS->itemData(index, Qt::ToolTipRole).toString() : QString();
        FcbCOMS->setToolTip(item.isEmpty() ? portNote : item);
    });
    connect(FcbCOMSpeed, &QComboBox::activated, this, [this] { cbCOMSpeedChange(); });

    // The rows follow SpeedTable's order, so the speed box's index is the table index used in
    // cbCOMSpeedChange and when connecting.
    FcbCOMSpeed->clear();
    for (int32_t rate : SpeedTable())
        FcbCOMSpeed->addItem(QString::asprintf("%d bps", static_cast<int>(rate)));
    FcbCOMSpeed->setCurrentIndex(0);

    setTabOrder(FbtnConnect, FbtnRefreshCOM);
    setTabOrder(FbtnRefreshCOM, FcbCOMS);
    setTabOrder(FcbCOMS, FbtnSave);
    setTabOrder(FbtnSave, FbtnRevert);
    setTabOrder(FbtnRevert, FbtnBackup);
    setTabOrder(FbtnBackup, FbtnRestore);
    setTabOrder(FbtnRestore, FcbCOMSpeed);

    LayoutControls();

    // Polling keeps the buttons in step with the connection thread and the validator, whose
    // changes send no signal to this bar.
    FIdleTimer.setInterval(kIdleUpdateInterval);
    connect(&FIdleTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
    FIdleTimer.start();
    UpdateActions();
}

TActionsForm::~TActionsForm()
{
    // A backup waiting for the sign returns at once; it sees that the bar is
    // gone and touches nothing of it.
    FIdleTimer.stop();
    // FAbortWait keeps a WaitFor that has not yet entered its loop from entering it; quit ends a
    // running loop, after which WaitFor finds its QPointer to the bar null.
    FAbortWait = true;
    if (FWaitLoop)
        FWaitLoop->quit();
}

// menuText becomes the action's text (menus, the "…" of a dialog), caption the button text and
// tooltip; the glyph index rides in the action's data, where SyncButton reads it.
QAction *TActionsForm::MakeAction(const QString &caption, const QString &menuText, int glyph)
{
    auto *action = new QAction(menuText, this);
    action->setIconText(caption);
    action->setToolTip(caption);
    action->setData(glyph);
    return action;
}

void TActionsForm::Bind(QAction *action, TGlyphButton *button)
{
    // FBindingCount is both the next free slot and the number of bindings SyncButton and the glyph
    // snapshot walk.
    FBindings[static_cast<size_t>(FBindingCount++)] = TBinding{action, button};
    connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
    // Any change of the action's text, tooltip or enabled state is mirrored to its button at once;
    // the SyncButton right after copies the starting state.
    connect(action, &QAction::changed, this, [this, action] { SyncButton(action); });
    SyncButton(action);
}

// Writes only the properties that differ, so the many changed signals from each update do not
// repaint the buttons; a negative glyph leaves the button's glyph as it is.
void TActionsForm::SyncButton(QAction *action)
{
    for (int i = 0; i < FBindingCount; ++i) {
        const TBinding &b = FBindings[static_cast<size_t>(i)];
        if (b.Action != action)
            continue;
        if (b.Button->text() != action->iconText())
            b.Button->setText(action->iconText());
        if (b.Button->toolTip() != action->toolTip())
            b.Button->setToolTip(action->toolTip());
        if (b.Button->isEnabled() != action->isEnabled())
            b.Button->setEnabled(action->isEnabled());
        const int glyph = action->data().toInt();
        if (glyph >= 0 && b.Button->ImageIndex() != glyph)
            b.Button->SetImageIndex(glyph);
    }
}

// Nothing happens when the glyph is already set; otherwise the new glyph is pushed to the bound
// button straight away.
void TActionsForm::SetGlyph(QAction *action, int glyph)
{
    if (action->data().toInt() == glyph)
        return;
    action->setData(glyph);
    SyncButton(action);
}

void TActionsForm::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    LayoutControls();
}

// Fixed x positions for a design width of kDesignWidth. Example: a bar 100 px wider than that puts
// Save at 694 and Revert at 815, so both keep their distance to the right edge while the left
// group stays put.
void TActionsForm::LayoutControls()
{
    FpnActions->setGeometry(0, 0, width(), kBarHeight);
    const int comboHeight = FcbCOMS->sizeHint().height();
    const int comboTop = (kBarHeight - comboHeight) / 2;
    FcbCOMS->setGeometry(6, comboTop, 142, comboHeight);
    FbtnRefreshCOM->setGeometry(154, kButtonTop, 25, kButtonHeight);
    FcbCOMSpeed->setGeometry(185, comboTop, 88, comboHeight);
    FbtnConnect->setGeometry(279, kButtonTop, 88, kButtonHeight);
    FbtnBackup->setGeometry(373, kButtonTop, 88, kButtonHeight);
    FbtnRestore->setGeometry(467, kButtonTop, 88, kButtonHeight);
    // Save and revert keep their distance to the right edge.
    const int shift = width() - kDesignWidth;
    FbtnSave->setGeometry(594 + shift, kButtonTop, 115, kButtonHeight);
    FbtnRevert->setGeometry(715 + shift, kButtonTop, 114, kButtonHeight);
}

// Refills the list with "N/A" first and keeps the operator's choice. The old text is matched
// case-insensitively, "com3" picking the entry "COM3"; text matching no entry stays in the edit
// field with no current index; an empty box falls back to "N/A". Only activated stores a setting,
// so this refill stores nothing.
void TActionsForm::SetPorts(const QList<TSerialPortEntry> &ports)
{
    const QString remembered = FcbCOMS->currentText();
    FcbCOMS->clear();
    FcbCOMS->addItem(QStringLiteral("N/A"));
    for (const TSerialPortEntry &p : ports) {
        FcbCOMS->addItem(p.Name);
        if (!p.Description.isEmpty())
            FcbCOMS->setItemData(FcbCOMS->count() - 1, p.Description, Qt::ToolTipRole);
    }
    int found = -1;
    for (int i = 0; i < FcbCOMS->count(); ++i) {
        if (FcbCOMS->itemText(i).compare(remembered, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        FcbCOMS->setCurrentIndex(found);
    } else if (!remembered.isEmpty()) {
        FcbCOMS->setCurrentIndex(-1);
        FcbCOMS->setEditText(remembered);
    } else {
        FcbCOMS->setCurrentIndex(0);
    }
}

QString TActionsForm::BackupFileName(const QDateTime &when, const QLocale &locale)
{
    return lumeno::BackupFileName(when, locale);
}

// Empty unless the open failed for lack of permission (EACCES or EPERM); the text uses CRLF line
// ends throughout.
QString TActionsForm::ConnectFailureText(int err, const QString &port)
{
    if (err != EACCES && err != EPERM)
        return QString();
    return QString::fromStdString(TCOMConn::OpenErrorText(err, port.toStdString())) + QStringLiteral(".\r\n") +
           tr("To be allowed to use serial ports, add your user to that group:\n"
              "    sudo usermod -aG dialout $USER\n"
              "then log out and log in again.")
               .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// --- update handlers -------------------------------------------------------------

void TActionsForm::UpdateActions()
{
    // The connect update may show a modal message, during which the bar can be deleted; the later
    // updates then must not run.
    QPointer<TActionsForm> self(this);
    _ac_ConnectionConnectUpdate();
    if (!self)
        return; // closed while a message was shown
    // Save and revert share one rule; it is worked out once for both.
    _ac_SaveChangesUpdate(nullptr);
    _ac_BackupLEDUpdate(nullptr);
    _ac_ReadAgainUpdate();
}

// The button names the action the status allows: Disconnect while connected, Connect while
// disconnected. Any other status, including no host or no connection, disables it until the status
// settles.
void TActionsForm::_ac_ConnectionConnectUpdate()
{
    TCOMConn *com = FHost ? FHost->COM() : nullptr;
    const TConnStatus status = com ? com->Connected() : stUnknown;
    if (status == stConnected) {
        _ac_ConnectionConnect->setText(tr("Disconnect"));
        _ac_ConnectionConnect->setIconText(tr("Disconnect"));
        _ac_ConnectionConnect->setToolTip(tr("Disconnect"));
        SetGlyph(_ac_ConnectionConnect, GlyphDisconnect);
        _ac_ConnectionConnect->setEnabled(true);
    } else if (status == stDisconnected) {
        _ac_ConnectionConnect->setText(tr("Connect"));
        _ac_ConnectionConnect->setIconText(tr("Connect"));
        _ac_ConnectionConnect->setToolTip(tr("Connect"));
        SetGlyph(_ac_ConnectionConnect, GlyphConnect);
        _ac_ConnectionConnect->setEnabled(true);
    } else {
        _ac_ConnectionConnect->setEnabled(false);
    }
    // A port switch connects again once the old port is closed.
    if (FSwitchPending && status == stDisconnected) {
        FSwitchPending = false;
        // Queued, so the reconnect runs after this update returns instead of inside it.
        QMetaObject::invokeMethod(
            this, [this] { _ac_ConnectionConnectExecute(); }, Qt::QueuedConnection);
    }
    // A connection request that ended without a connection because the port
    // may not be opened by this user gets the same explanation as a refused
    // probe.
    if (FConnectPending && com) {
        if (status == stConnected) {
            FConnectPending = false;
        } else if (status == stDisconnected && com->LastOpenError() != 0) {
            FConnectPending = false;
            const QString text = ConnectFailureText(com->LastOpenError(), QString::fromStdString(com->Port()));
            if (!text.isEmpty()) {
                QPointer<TActionsForm> self(this);
                ShowMessage(text, mtError, mbOK, 0);
                if (!self)
                    return;
            }
        }
    }
    // The port box and the refresh button follow the connect action, so the port cannot be changed
    // while a connection is opening or closing.
    const bool enabled = _ac_ConnectionConnect->isEnabled();
    if (FcbCOMS->isEnabled() != enabled)
        FcbCOMS->setEnabled(enabled);
    if (FbtnRefreshCOM->isEnabled() != enabled)
        FbtnRefreshCOM->setEnabled(enabled);
    // The state glyphs follow each button's glyph; they are set again only when
    // a glyph or the shared list changed, which is all a repeat would do.
    std::array<int, 5> glyphs{};
    for (int i = 0; i < FBindingCount; ++i)
        glyphs[static_cast<size_t>(i)] = FBindings[static_cast<size_t>(i)].Button->ImageIndex();
    // FGlyphsApplied is false only before the first pass, which forces one application of
    // SetupButtonGlyphs to every control.
    if (!FGlyphsApplied || glyphs != FAppliedGlyphs || ButtonGlyphList() != FAppliedList) {
        FGlyphsApplied = true;
        FAppliedGlyphs = glyphs;
        FAppliedList = ButtonGlyphList();
        ForEachControl(this, SetupButtonGlyphs);
    }
}

// The temporary validator's collect callback reads the window's controls through the host; the
// result is compared with the host's validator without building commands. Before the host's
// validator is ready, nothing counts as an edit, so Save and Revert stay off.
bool TActionsForm::ViewDiffers()
{
    THWDataValidator *dv = FHost ? FHost->HWDV() : nullptr;
    if (!dv || !dv->Ready())
        return false;
    IActionsHost *host = FHost;
    THWDataValidator view({}, {}, [host](TDataValidator &v, int id) { host->OnDVCollect(v, id); });
    view.Collect(DV_ALL);
    return dv->isDifferent(&view, nullptr);
}

// A transfer needs an open connection and a ready validator; backup and restore both use this
// rule.
bool TActionsForm::CanTransfer()
{
    TCOMConn *com = FHost ? FHost->COM() : nullptr;
    THWDataValidator *dv = FHost ? FHost->HWDV() : nullptr;
    return com && dv && com->Connected() == stConnected && dv->Ready();
}

// With an action, only that action is set and EditsChanged is not sent. Without one, Save and
// Revert are set together and EditsChanged is emitted only when the edited state flips.
void TActionsForm::_ac_SaveChangesUpdate(QAction *action)
{
    const bool differs = ViewDiffers();
    const bool enabled = !FBusy && differs;
    if (action) {
        action->setEnabled(enabled);
        return;
    }
    _ac_SaveChanges->setEnabled(enabled);
    _ac_RevertChanges->setEnabled(enabled);
    if (differs != FEdited) {
        FEdited = differs;
        emit EditsChanged(differs);
    }
}

void TActionsForm::_ac_ReadAgainUpdate()
{
    // Connected, and neither a read nor a write of the sign under way (clock
    // reads do not count: the auto refresh runs one every second).
    TCOMConn *com = FHost ? FHost->COM() : nullptr;
    TSignController *controller = FHost ? FHost->Controller() : nullptr;
    const bool enabled = !FBusy && com && controller && com->Connected() == stConnected &&
                         !controller->Busy(TSignOpKind::Read) && !controller->Busy(TSignOpKind::Write);
    _ac_ReadAgain->setEnabled(enabled);
}

// Backup and restore share this rule; the parameter works as in _ac_SaveChangesUpdate.
void TActionsForm::_ac_BackupLEDUpdate(QAction *action)
{
    const bool enabled = !FBusy && CanTransfer();
    if (action) {
        action->setEnabled(enabled);
        return;
    }
    _ac_BackupLED->setEnabled(enabled);
    _ac_RestoreLED->setEnabled(enabled);
}

// --- port and speed -----------------------------------------------------------------

void TActionsForm::btnRefreshCOMClick()
{
    if (FHost)
        FHost->RefreshCOM();
}

void TActionsForm::cbCOMSChange()
{
    if (!FHost)
        return;
    // A chosen entry shows its own text in the edit field; typed text is taken
    // as it stands.
    FHost->Config().SetComPort(FcbCOMS->currentText().left(255));
}

// An index outside the table is ignored; the setting holds the signed speed value itself, not the
// index.
void TActionsForm::cbCOMSpeedChange()
{
    const int index = FcbCOMSpeed->currentIndex();
    if (!FHost || index < 0 || index >= static_cast<int>(SpeedTable().size()))
        return;
    FHost->Config().CONN_COM_SPEED = SpeedTable()[static_cast<size_t>(index)];
}

// --- finding the sign ------------------------------------------------------------------

TFindSignForm *TActionsForm::ShowFindSign()
{
    // An open search window is brought to the front instead of a second one being made.
    if (FFindSign) {
        FFindSign->raise();
        FFindSign->activateWindow();
        return FFindSign;
    }
    // The list is refreshed first, so the search starts from the current ports.
    if (FHost)
        FHost->RefreshCOM();
    QList<TSerialPortEntry> ports;
    for (int i = 1; i < FcbCOMS->count(); ++i) // entry 0 is "N/A"
        ports.append({FcbCOMS->itemText(i), FcbCOMS->itemData(i, Qt::ToolTipRole).toString()});
    const QString typed = FcbCOMS->currentText().trimmed();
    // A typed sign server's address is left alone: the search is for serial ports.
    if (!typed.isEmpty() && typed != QLatin1String("N/A") && !IsNetworkPort(typed.toStdString()) &&
        FcbCOMS->findText(typed, Qt::MatchFixedString) < 0)
        ports.append({typed, QString()});
    QStringList held;
    TCOMConn *com = FHost ? FHost->COM() : nullptr;
    // The port this program holds (anything short of fully disconnected) is passed on separately
    // as held.
    if (com && com->Connected() != stDisconnected)
        held << QString::fromStdString(com->Port());
    // The host's window owns the search window when there is one, so the window-modal dialog
    // blocks that window; otherwise this bar's window does.
    QWidget *owner = FHost && FHost->HostWindow() ? FHost->HostWindow() : window();
    FFindSign = new TFindSignForm(ports, held, owner);
    FFindSign->setAttribute(Qt::WA_DeleteOnClose);
    FFindSign->setWindowModality(Qt::WindowModal);
    // A sign found by the search sets port and speed and may switch the connection.
    connect(FFindSign, &TFindSignForm::SignChosen, this,
            [this](const QString &port, quint32 baud) { SelectPortAndSpeed(port, baud); });
    FFindSign->show();
    FFindSign->Start();
    return FFindSign;
}

// A port missing from the list is shown as typed text. A speed not in the table leaves the speed
// box as it was. Both are then stored and, if connected elsewhere, the connection switches.
void TActionsForm::SelectPortAndSpeed(const QString &port, uint32_t baud)
{
    const int listed = FcbCOMS->findText(port, Qt::MatchFixedString);
    if (listed >= 0) {
        FcbCOMS->setCurrentIndex(listed);
    } else {
        FcbCOMS->setCurrentIndex(-1);
        FcbCOMS->setEditText(port);
    }
    // The search starts at 1, so row 0 is never chosen from a found sign's speed.
    for (size_t i = 1; i < SpeedTable().size(); ++i)
        if (SpeedTable()[i] == static_cast<int32_t>(baud))
            FcbCOMSpeed->setCurrentIndex(static_cast<int>(i));
    cbCOMSChange();
    cbCOMSpeedChange();
    SwitchPort();
}

// Acts only when connected and not busy, and only when the stored port differs from the connected
// one; the comparison is case-sensitive, so "com3" against "COM3" counts as another port.
void TActionsForm::SwitchPort()
{
    TCOMConn *com = FHost ? FHost->COM() : nullptr;
    if (!com || FBusy || com->Connected() != stConnected)
        return;
    const QString connected = QString::fromStdString(com->Port());
    if (FHost->Config().ComPort().compare(connected, Qt::CaseSensitive) == 0)
        return;
    QPointer<TActionsForm> self(this);
    // True when there were no edits, when they were discarded, or when the save reached the sign;
    // false on cancel or a failed save.
    const bool go = ConfirmEdits(tr("Save the changes to the sign before switching to another port?"));
    if (!self)
        return;
    // A refusal puts the connected port back in the box and in the setting, so box, setting and
    // connection agree again.
    if (!go) {
        // Keep the connected port in the list and the settings.
        const int listed = FcbCOMS->findText(connected, Qt::MatchFixedString);
        if (listed >= 0) {
            FcbCOMS->setCurrentIndex(listed);
        } else {
            FcbCOMS->setCurrentIndex(-1);
            FcbCOMS->setEditText(connected);
        }
        cbCOMSChange();
        return;
    }
    // Closing takes time on the connection thread; FSwitchPending makes UpdateActions connect to
    // the new port once the status reaches stDisconnected.
    com->Disconnect(stDisconnecting);
    FSwitchPending = true;
    UpdateActions();
}

// --- secure connections ------------------------------------------------------------------

QMenu *TActionsForm::BuildPortMenu()
{
    // The caller owns the returned menu; the port box's handler deletes it after exec.
    QMenu *menu = FcbCOMS->lineEdit()->createStandardContextMenu();
    menu->setObjectName(QStringLiteral("mnuPort"));
    menu->addSeparator();
    menu->addAction(_ac_SecureConnection);
    return menu;
}

// Reads the TLS files kept for the address from the settings file (an empty file name when there
// is no host); false when none are kept.
bool TActionsForm::KeptTlsFiles(const QString &address, TTlsFiles &files) const
{
    TDBMINI settings(FHost ? FHost->SettingsFileName() : QString());
    return settings.ReadTlsFiles(address, files);
}

// Non-TLS addresses get an information message and nullptr. With connectAfter, accepting the
// dialog stores the files and then connects. An open dialog is brought to the front, keeping its
// own connectAfter.
TSecureConnectionForm *TActionsForm::ShowSecureConnection(const QString &address, bool connectAfter)
{
    if (!IsTlsPort(address.toStdString())) {
        ShowMessage(tr("Secure Connection settings are for TLS addresses: tls://HOST:PORT or "
                       "rfc2217+tls://HOST:PORT."),
                    mtInformation, mbOK, 0);
        return nullptr;
    }
    if (FSecure) {
        FSecure->raise();
        FSecure->activateWindow();
        return FSecure;
    }
    TTlsFiles files;
    // The result is ignored: the dialog starts with whatever files were found, empty ones for a
    // new address.
    KeptTlsFiles(address, files);
    QWidget *owner = FHost ? FHost->HostWindow() : window();
    FSecure = new TSecureConnectionForm(address, files, owner);
    FSecure->setAttribute(Qt::WA_DeleteOnClose);
    FSecure->setWindowModality(Qt::WindowModal);
    TSecureConnectionForm *form = FSecure;
    connect(form, &QDialog::accepted, this, [this, form, connectAfter] {
        TDBMINI settings(FHost ? FHost->SettingsFileName() : QString());
        try {
            // A failed write is reported and nothing is connected, so the next connect asks for
            // the settings again.
            settings.WriteTlsFiles(form->Address(), form->Files());
        } catch (const EIniFileException &e) {
            ShowMessage(QString::fromUtf8(e.what()), mtError, mbOK, 0);
            return;
        }
        if (connectAfter)
            QMetaObject::invokeMethod(this, [this] { _ac_ConnectionConnectExecute(); }, Qt::QueuedConnection);
    });
    FSecure->show();
    return FSecure;
}

// --- connect ---------------------------------------------------------------------------

void TActionsForm::_ac_ConnectionConnectExecute()
{
    TCOMConn *com = FHost ? FHost->COM() : nullptr;
    if (!com)
        return;
    // Connected: this is a disconnect, after edits were saved or discarded. Clearing
    // FSwitchPending keeps a manual disconnect from being followed by an automatic reconnect.
    if (com->Connected() == stConnected) {
        QPointer<TActionsForm> self(this);
        const bool go = ConfirmEdits(tr("Save the changes to the sign before disconnecting?"));
        if (!self || !go)
            return;
        FSwitchPending = false;
        com->Disconnect(stDisconnecting);
        UpdateActions();
        return;
    }
    const QString port = FHost->Config().ComPort();
    if (port.isEmpty()) {
        ShowMessage(tr("Invalid COM Port!"), mtError, mbOK, 0);
        return;
    }
    TTlsFiles tls;
    // A TLS address without kept files opens the settings dialog with connectAfter. Accepting it
    // runs this handler again, which then finds the files and goes on.
    if (IsTlsPort(port.toStdString()) && !KeptTlsFiles(port, tls)) {
        // A TLS address without settings: they are asked for first.
        ShowSecureConnection(port, true);
        return;
    }
    com->SetTlsFiles(tls);
    com->SetPort(port.toStdString());
    // 57600 is used when the stored speed is not in the table; otherwise the first entry equal to
    // the stored speed sets the rate.
    com->SetBaudrate(br57600);
    const int32_t stored = FHost->Config().CONN_COM_SPEED;
    for (size_t i = 0; i < SpeedTable().size(); ++i) {
        if (SpeedTable()[i] == stored) {
            com->SetBaudrate(static_cast<TBaudRate>(i));
            break;
        }
    }
    // When the request is taken, the connection thread opens the port and a
    // failure shows up later (see the update rule).
    FConnectPending = com->Connect();
    if (!FConnectPending) {
        // The connection reports its failure in the status bar; a refused access
        // also needs the reason and its remedy, which a status text cannot hold.
        const QString text = ConnectFailureText(com->LastOpenError(), port);
        if (!text.isEmpty())
            ShowMessage(text, mtError, mbOK, 0);
    }
    UpdateActions();
}

// --- save and revert -------------------------------------------------------------------

void TActionsForm::_ac_SaveChangesExecute()
{
    // QueueSave may show messages during which the bar is deleted; the update then is skipped.
    QPointer<TActionsForm> self(this);
    QueueSave();
    if (self)
        UpdateActions();
}

// Returns -1 when nothing was queued (busy, no validator, refused values, the operator declined
// the host's warning, or the controller's id did not move), 0 when the window matched the sign, or
// else the controller's id of the queued write.
int TActionsForm::QueueSave()
{
    THWDataValidator *dv = FHost ? FHost->HWDV() : nullptr;
    if (FBusy || !dv)
        return -1;
    IActionsHost *host = FHost;
    THWDataValidator view(
        {}, [host](TDataValidator &v, int id) { host->OnDVPopulate(v, id); },
        [host](TDataValidator &v, int id) { host->OnDVCollect(v, id); });
    // The presenter shows what validation finds to the operator.
    view.SetPresenter(&FPresenter);
    view.Collect(DV_ALL);
    QPointer<TActionsForm> self(this);
    // isValid may show a dialog, hence the check of self before the result is used.
    const bool valid = view.isValid(dv, true);
    if (!self || !valid)
        return -1;
    int queued = 0;
    TDVCommandList list;
    if (dv->isDifferent(&view, &list)) {
        const QString warning = FHost->SaveWarning();
        if (!warning.isEmpty()) {
            const int answer = ShowMessage(warning + tr("\n\nSave anyway?"), mtConfirmation, mbYesNo, 0);
            if (!self)
                return -1;
            if (answer != mrYes) {
                TDataValidator::QueueCommandClear(&list);
                return -1;
            }
        }
        TSignController *controller = FHost->Controller();
        // The id before and after ExecuteCommand tells whether anything was queued at all.
        const int before = controller ? controller->LastQueued() : 0;
        FHost->ExecuteCommand(&list);
        queued = controller && controller->LastQueued() != before ? controller->LastQueued() : -1;
        view.PopulateSetValues();
        dv->Collect(DV_ALL);
    }
    // Reached on every path after the comparison, so the command list is also cleared when it
    // stayed empty.
    TDataValidator::QueueCommandClear(&list);
    return queued;
}

// Maps QueueSave to a result: -1 is rsNotWritten, 0 is rsDone at once (nothing differed), any
// other id is waited for and rsDone only when the controller reports the write complete.
int TActionsForm::SaveAndWait()
{
    QPointer<TActionsForm> self(this);
    const int id = QueueSave();
    if (!self)
        return rsAborted;
    if (id < 0)
        return rsNotWritten;
    if (id == 0)
        return rsDone;
    // While FBusy is set, every update keeps Save, Revert, Backup, Restore and Read Again off.
    FBusy = true;
    UpdateActions();
    TSignResult result;
    const int waited = WaitFor(id, result);
    if (!self)
        return rsAborted;
    // Reset before the result is checked, so a failed or aborted wait also frees the bar.
    FBusy = false;
    UpdateActions();
    if (waited != rsDone)
        return waited;
    return result.Complete() ? rsDone : rsNotWritten;
}

// CommitEdits first, so an edit still open in a control counts as a change.
bool TActionsForm::HasEdits()
{
    if (FHost)
        FHost->CommitEdits();
    return ViewDiffers();
}

// Asks only when there are edits: Discard shows the sign's values again and returns true, Save
// returns whether the write reached the sign, any other answer returns false.
bool TActionsForm::ConfirmEdits(const QString &question)
{
    if (!HasEdits())
        return true;
    QPointer<TActionsForm> self(this);
    const int answer = ShowMessage(question, mtConfirmation, mbSaveDiscardCancel, 0);
    if (!self)
        return false;
    if (answer == mrDiscard) {
        // The view shows the sign's values again: discarded edits are not
        // asked about a second time.
        if (THWDataValidator *dv = FHost ? FHost->HWDV() : nullptr) {
            dv->Populate(DV_ALL);
            dv->PopulateSetValues();
        }
        UpdateActions();
        return true;
    }
    if (answer != mrSave)
        return false;
    return SaveAndWait() == rsDone;
}

// --- read again ------------------------------------------------------------------------

void TActionsForm::_ac_ReadAgainExecute()
{
    // Also refused while the action is off, so a shortcut or a direct call follows the same rule
    // as the menu.
    QPointer<TActionsForm> self(this);
    if (FBusy || HostGone() || !_ac_ReadAgain->isEnabled())
        return;
    if (!ConfirmEdits(tr("Save the changes to the sign before reading it again?")) || !self || HostGone())
        return;
    // As after connecting: the view empties and fills with what the sign sends.
    THWDataValidator *dv = FHost->HWDV();
    dv->Clear();
    dv->Populate(DV_ALL);
    // The same steps DoBackup takes before waiting on the controller's last queued read.
    FHost->RenewValidator();
    UpdateActions();
}

// Nothing is sent to the sign: the window is filled again from the host's validator, and the
// status bar says so.
void TActionsForm::_ac_RevertChangesExecute()
{
    THWDataValidator *dv = FHost ? FHost->HWDV() : nullptr;
    if (FBusy || !dv)
        return;
    if (TStatusBarUpdater *sbu = FHost->StatusBar()) {
        sbu->UpdateProgress(0, 0, 0);
        sbu->UpdateStatusB(QString());
        sbu->UpdateStatus(tr("Changes Reverted"), kYellow, kGreen, false);
    }
    // Populate then PopulateSetValues, the same pair a discard uses in ConfirmEdits.
    dv->Populate(DV_ALL);
    dv->PopulateSetValues();
    UpdateActions();
}

// --- backup and restore ----------------------------------------------------------------

void TActionsForm::_ac_BackupLEDExecute()
{
    // FBusy and the disabled action cover the whole backup, dialogs and wait included; a bar
    // deleted meanwhile restores nothing.
    if (FBusy)
        return;
    QPointer<TActionsForm> self(this);
    FBusy = true;
    _ac_BackupLED->setEnabled(false);
    DoBackup();
    if (!self)
        return;
    FBusy = false;
    _ac_BackupLED->setEnabled(true);
    UpdateActions();
}

// Yes backs up first and restores only after a written backup; a lost line ends with an error; a
// cancelled save dialog asks whether to go on. No restores directly; Cancel does nothing.
void TActionsForm::_ac_RestoreLEDExecute()
{
    if (FBusy)
        return;
    QPointer<TActionsForm> self(this);
    FBusy = true;
    _ac_RestoreLED->setEnabled(false);
    const int answer = ShowMessage(tr("Backup before Restore?"), mtConfirmation, mbYesNoCancel, 0);
    if (!self)
        return;
    if (answer == mrYes) {
        const int backup = DoBackup();
        if (!self)
            return;
        if (backup == rsDone) {
            DoRestore();
        } else if (backup == rsDisconnected) {
            ShowMessage(tr("Device disconnected. Restore Aborted!"), mtError, mbOK, 0);
        } else if (backup == rsCancelled) {
            const int goOn = ShowMessage(tr("Continue without Backup?"), mtConfirmation, mbYesNo, 0);
            if (self && goOn == mrYes)
                DoRestore();
        }
        // A backup that was not written (incomplete read, file error) has told
        // the operator why; the restore does not go on without it.
    } else if (answer == mrNo) {
        DoRestore();
    }
    if (!self)
        return;
    FBusy = false;
    _ac_RestoreLED->setEnabled(true);
    UpdateActions();
}

// True when the host, the connection, the validator or the controller is missing; the steps that
// follow a wait or a dialog check it before using any of them.
bool TActionsForm::HostGone() const
{
    return !FHost || !FHost->COM() || !FHost->HWDV() || !FHost->Controller();
}

// Ends a running WaitFor, or keeps the next one from waiting; the wait then returns rsAborted.
void TActionsForm::AbortWait()
{
    FAbortWait = true;
    if (FWaitLoop)
        FWaitLoop->quit();
}

// Installed on the host window only while WaitFor runs.
bool TActionsForm::eventFilter(QObject *watched, QEvent *event)
{
    // The host window going away (hidden or closed) ends a wait.
    if (FWaitLoop && FHost && watched == FHost->HostWindow() &&
        (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        FWaitLoop->quit();
    return TBaseForm::eventFilter(watched, event);
}

// rsAborted when the bar is gone or the loop ended without this id's result (controller destroyed,
// application quitting, host window hidden or closed, AbortWait). rsDisconnected when the result
// reports the line lost; otherwise rsDone, leaving Complete or Verified to the caller.
int TActionsForm::WaitFor(int id, TSignResult &result)
{
    QPointer<TActionsForm> self(this);
    TSignController *controller = FHost->Controller();
    QPointer<QWidget> hostWindow(FHost->HostWindow());
    // Only a window visible at the start is watched; one that was hidden then does not keep the
    // loop from running.
    const bool hostShown = hostWindow && hostWindow->isVisible();
    FAbortWait = false;
    bool finished = false;
    QEventLoop loop;
    // Results of other operations are ignored. The loop is the connection's context, and the
    // connection is also removed explicitly after the wait.
    const QMetaObject::Connection c = connect(controller, &TSignController::Finished, &loop, [&](const TSignResult &r) {
        if (r.Id != id)
            return;
        result = r;
        finished = true;
        loop.quit();
    });
    connect(controller, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    if (hostWindow)
        hostWindow->installEventFilter(this);
    FWaitLoop = &loop;
    // Nothing is polled: the controller's result, the line's loss (which ends
    // every operation), the host window and the application end the loop.
    if (controller->Pending(id) && !FAbortWait && (!hostShown || hostWindow->isVisible()))
        loop.exec();
    if (!self)
        return rsAborted; // the bar is gone: touch nothing of it
    FWaitLoop = nullptr;
    disconnect(c);
    if (hostWindow)
        hostWindow->removeEventFilter(this);
    if (!finished)
        return rsAborted;
    return result.LineLost ? rsDisconnected : rsDone;
}

// The SaveDialog hook replaces the file dialog when set; the proposed name comes from the current
// time.
int TActionsForm::DoBackup()
{
    QPointer<TActionsForm> self(this);
    const QString proposed = BackupFileName(QDateTime::currentDateTime());
    const QString path = SaveDialog ? SaveDialog(this, proposed) : RunSaveDialog(this, proposed);
    if (!self)
        return rsAborted;
    if (path.isEmpty())
        return rsCancelled;
    if (HostGone())
        return rsAborted;
    THWDataValidator *dv = FHost->HWDV();
    // Read the sign again so that the file holds what the sign holds now, not
    // the window's edits.
    dv->Clear();
    dv->Populate(DV_ALL);
    FHost->RenewValidator();
    TSignResult read;
    // Waits for the read that RenewValidator queued, so the file is written only after the sign
    // has answered.
    const int waited = WaitFor(FHost->Controller()->LastQueuedRead(), read);
    if (!self)
        return rsAborted;
    if (waited != rsDone)
        return waited;
    if (HostGone())
        return rsAborted;
    // FailedSteps picks the message: with a count it gives the number of failed commands (plural
    // form by %n), without one a general line.
    if (!read.Complete()) {
        const int failed = read.FailedSteps;
        QString text;
        if (failed > 0)
            text = tr("Backup not written: %n commands of the sign's read failed "
                      "(no answer, refused or not whole), so the backup would be incomplete.",
                      nullptr, failed);
        else
            text = tr("Backup not written: the sign's read was incomplete.");
        ShowMessage(text, mtError, mbOK, 0);
        return rsNotWritten;
    }
    std::string error;
    // The file is written from the host's validator, which now holds the values just read from the
    // sign.
    if (!SaveBackupFile(path, *dv, BACKUP_ROOT, &error)) {
        ShowMessage(tr("Backup not written: ") + QString::fromStdString(error), mtError, mbOK, 0);
        return rsNotWritten;
    }
    if (TStatusBarUpdater *sbu = FHost->StatusBar()) {
        sbu->UpdateProgress(0, 0, 0);
        sbu->UpdateStatusB(QString());
        sbu->UpdateStatus(tr("Backup Done"), kWhite, kNavy, false);
    }
    return rsDone;
}

// Returns rsCancelled for no file, rsLoadRefused or rsValuesRefused when the file or its values
// are refused, rsNoCommands when no commands result, the wait's code when it failed, and otherwise
// rsDone or rsNotVerified by the read-back check.
int TActionsForm::DoRestore()
{
    QPointer<TActionsForm> self(this);
    const QString path = OpenDialog ? OpenDialog(this) : RunOpenDialog(this);
    if (!self)
        return rsAborted;
    if (path.isEmpty())
        return rsCancelled;
    // A validator without callbacks: it holds the file's values only and touches no control.
    THWDataValidator loaded;
    loaded.SetPresenter(&FPresenter);
    // Loading checks the document (type declaration, root, fingerprint,
    // versions) and shows what it found in the issues dialog.
    const bool ok = LoadBackupFile(path, loaded, BACKUP_ROOT, nullptr);
    if (!self)
        return rsAborted;
    if (!ok)
        return rsLoadRefused;
    const bool valid = loaded.isValid(nullptr, true);
    if (!self)
        return rsAborted;
    if (!valid)
        return rsValuesRefused;
    if (HostGone())
        return rsAborted;
    THWDataValidator *dv = FHost->HWDV();
    TDVCommandList commands;
    // Builds the write commands from the loaded values against the host's validator; false means
    // nothing to send.
    if (!dv->SaveToCommands(&loaded, &commands))
        return rsNoCommands;
    // The window's settings stay empty until the sign has been read back.
    dv->SetReady(false);
    dv->Populate(DV_ALL);
    TSignController *controller = FHost->Controller();
    FHost->ExecuteCommand(&commands);
    // The write's id is taken right after ExecuteCommand and the read's right after
    // RenewValidator, so each names its own operation for VerifyRead and WaitFor.
    const int write = controller->LastQueued();
    TDataValidator::QueueCommandClear(&commands);
    FHost->RenewValidator();
    const int read = controller->LastQueuedRead();
    // The read-back is compared with the backup; the host shows the outcome.
    controller->VerifyRead(read, loaded, write);
    TSignResult result;
    const int waited = WaitFor(read, result);
    if (!self)
        return rsAborted;
    if (waited != rsDone)
        return waited;
    // rsDone only when the values read back match the backup.
    return result.Verified() ? rsDone : rsNotVerified;
}

} // namespace lumeno
