#pragma once
// The action bar: the strip along the bottom of the main window with the
// port and speed lists and the buttons Connect/Disconnect, Backup, Restore,
// Save Changes and Revert Changes. It keeps no device state of its own: it
// works on the host window's connection, model, status bar and settings
// record through IActionsHost. Window thread only.
//
// The enabled states follow the connection status and the model's Ready
// flag; the update handlers run on an idle timer (every kIdleUpdateInterval
// ms, and right after every action) instead of the toolkit's idle cycle. The
// host's menus show the same actions, so the rules hold there too.
//
// Edits the window shows and the sign does not hold are never dropped
// silently: disconnecting, choosing another port while connected and reading
// again ask first (ConfirmEdits), and the host asks the same before it closes.
//
// A backup re-reads the sign, a restore writes the backup and reads the sign
// back; both wait for the sign controller to report the read's end while
// they keep processing the application's events. The wait also ends when the
// line is lost, when the host window is hidden or torn down, when the
// application quits or when the bar is destroyed. A backup file is written
// only from a complete read; a restore is done only when the read-back holds
// the backup's values.

#include "ActionsHost.h"
#include "Base_Form1.h"
#include "COM_API.h"
#include "FindSign_Form.h"
#include "SecureConnection_Form.h"
#include "Preflight_Form.h"
#include "SignController.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

class QAction;
class QComboBox;
class QEventLoop;
class QWidget;

namespace lumeno {

class TGlyphButton;

class TActionsForm : public TBaseForm {
    Q_OBJECT
public:
    // Height of the bar and the width its layout was designed for; the save
    // and revert buttons keep their distance to the right edge.
    static constexpr int kBarHeight = 32;
    static constexpr int kDesignWidth = 835;
    static constexpr int kIdleUpdateInterval = 100;

    // Glyphs in the shared glyph list.
    static constexpr int GlyphConnect = 108;
    static constexpr int GlyphDisconnect = 104;
    static constexpr int GlyphSave = 4;
    static constexpr int GlyphBackup = 220;
    static constexpr int GlyphRestore = 160;
    static constexpr int GlyphRefresh = 240;
    static constexpr int GlyphRevert = 264;

    // Results of DoBackup and DoRestore.
    enum : int {
        rsDone = 0,
        rsCancelled = -2,     // the file dialog was cancelled
        rsNotWritten = -3,    // the backup file was not written (incomplete read, file error)
        rsDisconnected = -4,  // the connection left the connected state while waiting
        rsLoadRefused = -5,   // the backup file was refused while loading
        rsValuesRefused = -6, // the loaded values were refused
        rsNoCommands = -7,    // the command list could not be built
        rsNotVerified = -8,   // the sign does not hold the restored values (or could not be read back)
        rsAborted = -9,       // the bar, its host or the application went away while waiting
    };

    // Bits per second of the 16 speeds; the position is the serial driver's
    // TBaudRate value (brCustom first, shown as 0).
    static const std::array<int32_t, 16> &SpeedTable();

    // Builds the bar as a borderless child of `parent` (the host docks it at
    // its bottom edge). `host` must outlive the bar's use of it; the bar never
    // calls the host from its destructor.
    TActionsForm(IActionsHost *host, QWidget *parent);
    ~TActionsForm() override;

    QComboBox *cbCOMS() const { return FcbCOMS; }
    QComboBox *cbCOMSpeed() const { return FcbCOMSpeed; }
    TGlyphButton *btnRefreshCOM() const { return FbtnRefreshCOM; }
    TGlyphButton *btnConnect() const { return FbtnConnect; }
    TGlyphButton *btnBackup() const { return FbtnBackup; }
    TGlyphButton *btnRestore() const { return FbtnRestore; }
    TGlyphButton *btnSave() const { return FbtnSave; }
    TGlyphButton *btnRevert() const { return FbtnRevert; }
    QWidget *pnActions() const { return FpnActions; }

    // The bar's commands. Each has the button's caption as its icon text and
    // the menu's wording as its text ("Backup" / "Backup…").
    QAction *_ac_ConnectionConnect = nullptr;
    QAction *_ac_SaveChanges = nullptr; // Ctrl+S
    QAction *_ac_RevertChanges = nullptr;
    QAction *_ac_BackupLED = nullptr;
    QAction *_ac_RestoreLED = nullptr;
    // "Find Sign…": the refresh button's context menu and Ctrl+F.
    QAction *_ac_FindSign = nullptr;
    // "Read Again": the complete read of the connected sign (no button; the
    // host's menu shows it).
    QAction *_ac_ReadAgain = nullptr;
    // "Secure Connection…": the TLS files of the address in the port box
    // (the port box's context menu).
    QAction *_ac_SecureConnection = nullptr;

    // Rebuilds the port list: remembers the shown text, lists "N/A" and then
    // every port (its description as the entry's tool tip), and selects the
    // remembered text again (any case), shows it as typed text when it is not
    // listed, or selects "N/A" when it was empty. The host's RefreshCOM calls it.
    void SetPorts(const QList<TSerialPortEntry> &ports);

    // File dialogs; tests replace them. Each returns the chosen path, or an
    // empty text when the dialog was cancelled.
    using TSaveDialogFunc = std::function<QString(QWidget *parent, const QString &proposedName)>;
    using TOpenDialogFunc = std::function<QString(QWidget *parent)>;
    TSaveDialogFunc SaveDialog;
    TOpenDialogFunc OpenDialog;

    // "Backup_LED_dd_mmm_yyyy_hh_nn.xml" for `when`, with the locale's short
    // month name (English when it has none), cleaned for use as a file name.
    static QString BackupFileName(const QDateTime &when, const QLocale &locale = QLocale::system());
    // The operator's text when the port could not be opened with `err`
    // (errno); for a refused access it says how to get the right. Empty when
    // `err` needs no text of its own.
    static QString ConnectFailureText(int err, const QString &port);

    // Shows the issues of the bar's own temporary models (the loaded backup,
    // the collected edits) in the issues dialog.
    TPreflightPresenter &Presenter() { return FPresenter; }

    // Runs every update handler once (what the idle timer does).
    void UpdateActions();
    // True while a backup or restore runs (its handler is on the stack).
    bool Busy() const { return FBusy; }
    // Ends a backup's wait for the sign at once (result rsAborted); the host
    // calls it when it closes.
    void AbortWait();

    // --- unsaved edits -------------------------------------------------------------
    // Whether the window shows values that differ from the sign's (worked out
    // now, after the host has committed an open cell editor).
    bool HasEdits();
    // Before something that would drop the edits: true at once when there are
    // none; otherwise asks `question` with Save, Discard and Cancel through
    // the message seam. Discard shows the sign's values again and gives true,
    // Cancel gives false, and Save runs the
    // normal save (its checks and questions included), waits for the sign and
    // gives true only when every write was taken.
    bool ConfirmEdits(const QString &question);

    // --- handlers --------------------------------------------------------------
    void btnRefreshCOMClick();
    void cbCOMSChange();
    void cbCOMSpeedChange();
    void _ac_ConnectionConnectExecute();
    void _ac_ConnectionConnectUpdate();
    void _ac_SaveChangesExecute();
    void _ac_SaveChangesUpdate(QAction *action);
    void _ac_RevertChangesExecute();
    void _ac_BackupLEDExecute();
    void _ac_BackupLEDUpdate(QAction *action);
    void _ac_RestoreLEDExecute();
    void _ac_ReadAgainExecute();
    void _ac_ReadAgainUpdate();

    int DoBackup();
    int DoRestore();

    // --- finding the sign --------------------------------------------------------
    // Opens the Find Sign dialog (window-modal, without blocking) over the
    // listed ports (the list is refreshed first; a typed port is added, unless
    // it is a network address) and
    // starts its search. The port the connection holds is shown as in use and
    // not opened. A sign chosen there is selected with SelectPortAndSpeed. An
    // open dialog is raised instead of opening a second one. Returns the dialog
    // (it deletes itself when closed).
    TFindSignForm *ShowFindSign();
    // The open Find Sign dialog; null when none is open.
    TFindSignForm *FindSignForm() const { return FFindSign; }
    // The port box's context menu: the line editor's own entries and
    // Secure Connection…; the caller owns it.
    QMenu *BuildPortMenu();
    // Opens the Secure Connection dialog for `address` (a TLS address) with
    // the files the settings keep for it; OK keeps the entered files there
    // and, with `connectAfter`, connects. A non-TLS address gets a message
    // instead (null returned). The dialog is window-modal and deletes itself
    // when closed; an open one is raised instead.
    TSecureConnectionForm *ShowSecureConnection(const QString &address, bool connectAfter = false);
    // The open Secure Connection dialog; null when none is open.
    TSecureConnectionForm *SecureConnectionForm() const { return FSecure; }
    // The files kept for a TLS address; false when none are kept.
    bool KeptTlsFiles(const QString &address, TTlsFiles &files) const;
    // Selects `port` in the port list (typed text when it is not listed) and
    // `baud` in the speed list, and stores both in the settings record. While
    // connected to another port, the connection moves to the chosen one
    // (SwitchPort).
    void SelectPortAndSpeed(const QString &port, uint32_t baud);
    // A port chosen in the list (or in Find Sign) while the bar is connected
    // to another one: asks about unsaved edits, then disconnects and connects
    // to the chosen port and speed. Cancel selects the connected port again.
    void SwitchPort();

signals:
    // The window's edits began to differ from the sign's values, or stopped
    // to (checked with the idle update).
    void EditsChanged(bool edited);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct TBinding {
        QAction *Action;
        TGlyphButton *Button;
    };
    QAction *MakeAction(const QString &caption, const QString &menuText, int glyph);
    void Bind(QAction *action, TGlyphButton *button);
    void SyncButton(QAction *action);
    void SetGlyph(QAction *action, int glyph);
    void LayoutControls();
    // Waits until operation `id` of the host's controller ends; rsDone with
    // its result, rsDisconnected when the line was lost, rsAborted otherwise.
    int WaitFor(int id, TSignResult &result);
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool HostGone() const;
    // The shared rule of save and revert: the window shows values that differ
    // from the sign's.
    bool ViewDiffers();
    // The shared rule of backup and restore.
    bool CanTransfer();
    // The save of the edits: checks them and queues the writes. The write's
    // operation id, 0 when nothing differs, -1 when the checks or the
    // operator stopped it.
    int QueueSave();
    // QueueSave, then waits for the sign: rsDone when every write was taken
    // (or nothing differed), rsNotWritten when the save was stopped or a
    // write failed, rsDisconnected or rsAborted as WaitFor.
    int SaveAndWait();

    IActionsHost *FHost;
    QWidget *FpnActions = nullptr;
    QComboBox *FcbCOMS = nullptr;
    QComboBox *FcbCOMSpeed = nullptr;
    TGlyphButton *FbtnRefreshCOM = nullptr;
    TGlyphButton *FbtnConnect = nullptr;
    TGlyphButton *FbtnBackup = nullptr;
    TGlyphButton *FbtnRestore = nullptr;
    TGlyphButton *FbtnSave = nullptr;
    TGlyphButton *FbtnRevert = nullptr;
    std::array<TBinding, 5> FBindings{};
    int FBindingCount = 0;
    QTimer FIdleTimer;
    bool FBusy = false;
    bool FAbortWait = false;
    bool FConnectPending = false; // a connect was requested and has not come up yet
    bool FSwitchPending = false;  // connect again (to the chosen port) once disconnected
    bool FEdited = false;         // the last EditsChanged state
    QEventLoop *FWaitLoop = nullptr;
    TPreflightPresenter FPresenter;
    std::array<int, 5> FAppliedGlyphs{};
    TImageList *FAppliedList = nullptr;
    bool FGlyphsApplied = false;
    QPointer<TFindSignForm> FFindSign;
    QPointer<TSecureConnectionForm> FSecure;
};

} // namespace lumeno
