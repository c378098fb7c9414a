#pragma once
// The main window of the desktop tool. It owns the connection to the sign
// (FCOM), the configuration model of the connected sign (FHWDV), the status
// bar manager (SBU) and the settings record (AppConfig); it hosts the action
// bar at its bottom edge. It reads the whole sign when a connection comes up,
// shows every answer at once, turns the model's change lists into device
// commands, and reports connection, reading and saving in the status bar.
// Its menu bar shows every command of the window (MainMenu.cpp); the title
// names the connected port and marks unsaved edits, and closing with unsaved
// edits asks whether to save them first.
//
// Window thread only. The connection's threads reach the window only through
// posted TCOMEvent events (status, packet, info, system), handled by the
// OnCOM... handlers below.

#include "ActionsHost.h"
#include "FileDialog.h"
#include "Base_FormMain.h"
#include "DataValidator.h"
#include "IDataBaseModule.h"
#include "SignController.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QUrl;
class QStatusBar;
class QTableWidget;
class QTabWidget;
class QToolButton;

namespace lumeno {

class TActionsForm;
class TCOMConn;
class TCOMEvent;
class TDBM;
class TGlyphButton;
class TPreviewWindow;
class TStatusBarUpdater;

// Colour styles of the status text.
enum class TStatusStyle { Idle, Alarm, Good, Busy };

class TMainForm : public TBaseFormMain, public IActionsHost {
    Q_OBJECT
public:
    // Column positions of the two grids.
    enum : int {
        colNo = 0,
        colInList = 1,
        colSpeed = 2,
        colBrightness = 3,
        colEffect = 4,
        colShowTime = 5,
        colText = 6,
        colGraphic = 6,
        colLoad = 7,
        colInvert = 8,
        colSave = 9,
    };
    // The client area below the menu bar (the window is taller by the menu
    // bar's height).
    static constexpr int ClientWidth = 814;
    static constexpr int ClientHeight = 466;
    // Glyphs of the load, invert and save cells of the picture grid.
    static constexpr int GlyphLoad = 60;
    static constexpr int GlyphInvert = 276;
    static constexpr int GlyphSave = 4;
    // List index of "Default" in the item speed and brightness lists.
    static constexpr int SpeedDefaultIndex = 5;
    static constexpr int BrightnessDefaultIndex = 6;

    explicit TMainForm(QWidget *owner = nullptr);
    ~TMainForm() override;

    // Life-cycle hooks.
    void Init() override;
    void PostInit() override;
    void CleanUp() override;

    // Settings record <-> action bar and window placement.
    void PopulateSettings();
    void CollectSettings();
    void RefreshCOM() override;

    // Queues the complete read of the sign.
    void RenewValidator() override;
    // Queues the writes of a change list (null does nothing).
    void ExecuteCommand(const TDVCommandList *list) override;

    // Model <-> controls.
    void OnDVPopulate(TDataValidator &validator, int id) override;
    void OnDVCollect(TDataValidator &validator, int id) override;

    // Listener messages of the connection.
    void OnCOMStat(TCOMEvent &msg);
    void OnCOMPacket(TCOMEvent &msg);
    void OnCOMInfo(TCOMEvent &msg);
    void OnCOMSystem(TCOMEvent &msg);

    // Clock group.
    void btnResetClick(QObject *sender);
    void cbUpdateClockClick();
    void ClockTimerTimer();

    // Icon cells of the picture grid: 7 load, 8 invert, 9 save.
    void ngGraphsCellClick(int ACol, int ARow);

    // --- Authoring ---------------------------------------------------------------
    // Opens the pixel editor on picture row `row`; with `text` (may be empty)
    // its text tool is ready with that text. OK stores the picture in the row
    // as loading does (the row's other values stay); Cancel changes nothing.
    void EditGraphic(int row, const QString *text = nullptr);
    // Asks which graphic item gets a picture of text row `row`, then opens the
    // editor on it with that text placed.
    void MakePictureOfText(int row);
    // Tints text cell `row` and gives it a hint when its text holds characters
    // the sign cannot show; clears both otherwise.
    void MarkTextCell(int row);
    // The context menus of the two grids for `row`; features add their
    // entries here.
    void FillGraphMenu(QMenu &menu, int row);
    void FillTextMenu(QMenu &menu, int row);
    // Seams for the dialogs (tests may replace them): the editor, and the
    // choice of a graphic item (-1: cancelled).
    std::function<bool(QWidget *parent, QImage &picture, const QString *text)> OnEditPicture;
    std::function<int(QWidget *parent, int preselected)> OnChooseGraphicItem;

    // --- Preview ---------------------------------------------------------------
    // Shows the Sign Preview window playing the configuration as edited (F5,
    // the button in the clock group); with an item, that item alone.
    void ShowPreview();
    void ShowPreviewItem(TItemRef::TKind kind, int slot);
    // Hands the edited configuration to the preview window when it is shown.
    void UpdatePreview();
    TPreviewWindow *PreviewWindow() const { return FPreview; }
    // Keeps the preview window's place in the settings and closes it.
    void ClosePreview();
    // Hands the configuration over at once.
    void SendPreview();

    // IActionsHost: the warning a save asks about (texts the sign cannot show).
    QString SaveWarning() override;
    // IActionsHost: an open cell editor hands its text to the grid.
    void CommitEdits() override;

    // --- Menus and title (MainMenu.cpp) -------------------------------------------
    // The menu bar holds the action bar's own actions (connect, save, revert,
    // backup, restore, Find Sign, Read Again) and the window's actions below;
    // each window action is enabled exactly when its control is.
    QMenuBar *MainMenuBar = nullptr;
    QMenu *mnFile = nullptr;
    QMenu *mnSign = nullptr;
    QMenu *mnView = nullptr;
    QMenu *mnHelp = nullptr;
    QAction *acLoadPicture = nullptr; // the selected picture row's load cell
    QAction *acQuit = nullptr;        // Ctrl+Q
    QAction *acReadClock = nullptr;   // btnReadClock
    QAction *acSetClock = nullptr;    // btnAdjustClock
    QAction *acPreview = nullptr;     // btnPreview, F5
    QAction *acAutoRefresh = nullptr; // cbUpdateClock (checkable)
    QAction *acManual = nullptr;      // F1
    QAction *acAbout = nullptr;
    // The picture row whose cell is current (clicked or reached with the
    // keys); -1 when none is.
    int SelectedGraphRow() const;
    // "Lumeno", " - " and the port while connected, and the modified marker.
    void UpdateTitle();
    // The manual: the installed README.md (<prefix>/share/doc/lumeno beside
    // the program's bin folder), else the checkout's README.md of a program
    // run from its build tree; empty when neither exists.
    static QString ManualFile(const QString &programDir = QString());
    // Opens the manual in the desktop's viewer (through OnOpenUrl).
    void ShowManual();
    // About Lumeno: version, licence, Qt version, the connected sign's firmware.
    QString AboutText() const;
    void ShowAbout();
    // Opens a URL in the desktop's viewer; tests replace it. Returns whether
    // it could be handed over. Empty: QDesktopServices::openUrl.
    std::function<bool(const QUrl &url)> OnOpenUrl;

    // Picture conversion of graphic items (the tiled byte layout of the sign).
    static QImage DecodeGraphic(const uint8_t *data, int length);
    static int EncodeGraphic(const QImage &bitmap, uint8_t *data);

    // The bitmap of picture row `row` (null when the row holds none), and
    // replacing it (a null image empties the cell).
    QImage GraphBitmap(int row) const;
    void SetGraphBitmap(int row, const QImage &bitmap);

    // True when the last read of the sign ended complete: every command
    // answered and every value received. False before the first read, while a
    // read runs, and after an incomplete one.
    bool LastReadComplete() const override { return FLastReadComplete; }
    // Failed commands of the last finished read and save.
    int LastReadFailures() const override { return FLastReadFailures; }
    int LastSaveFailures() const { return FLastSaveFailures; }

    // Shows a status text in one of the colour styles (and tells OnStatusShown).
    void ShowStatus(const QString &text, TStatusStyle style);

    // IActionsHost
    TCOMConn *COM() override { return FCOM.get(); }
    THWDataValidator *HWDV() override { return FHWDV.get(); }
    TSignController *Controller() override { return FController.get(); }
    TStatusBarUpdater *StatusBar() override { return SBU.get(); }
    TConfigData &Config() override { return AppConfig; }
    QWidget *HostWindow() override { return this; }
    QString SettingsFileName() const override { return SettingsFile; }

    // The action bar docked at the bottom edge.
    TActionsForm *ActionsForm() const { return FActionsForm; }

    // Texts of the fixed lists.
    static QStringList DisplayModeTexts();
    static QStringList SpeedTexts();      // the five speeds
    static QStringList BrightnessTexts(); // the six levels
    static QStringList EffectTexts();

    // --- state -----------------------------------------------------------------
    std::string FDeviceFW; // firmware text last received
    std::unique_ptr<TCOMConn> FCOM;
    TConfigData AppConfig;
    std::unique_ptr<THWDataValidator> FHWDV;
    std::unique_ptr<TSignController> FController;
    std::unique_ptr<TStatusBarUpdater> SBU;

    // Settings file used by Init and CleanUp; empty means the default place.
    QString SettingsFile;
    // A port to select at start when the settings remember none, or only a
    // virtual sign's link that is gone (lumeno --port; the demo start).
    QString PreferredPort;
    // Whether "No answer from the sign" opens the Find Sign dialog as an offer.
    bool OfferFindSign = true;
    // Called with every status text shown (tests and tools follow the states).
    std::function<void(const QString &text, TStatusStyle style)> OnStatusShown;

    // --- controls --------------------------------------------------------------
    QWidget *pnMain = nullptr;
    QGroupBox *gbSettings = nullptr;
    QComboBox *cbSetMode = nullptr;
    QComboBox *cbSetSpeed = nullptr;
    QComboBox *cbSetBrightness = nullptr;
    QGroupBox *gbClock = nullptr;
    QLabel *lbClock = nullptr;
    TGlyphButton *btnReadClock = nullptr;
    QCheckBox *cbUpdateClock = nullptr;
    TGlyphButton *btnAdjustClock = nullptr;
    QToolButton *btnPreview = nullptr;
    QTableWidget *ngTexts = nullptr;
    QTableWidget *ngGraphs = nullptr;
    QStatusBar *MainStatusBar = nullptr;
    QTabWidget *_pcMain = nullptr;
    QTimer ClockTimer;
    TFileDialog OPD;
    TFileDialog SPD;

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    struct TGraphSlot {
        QImage Bitmap;                   // null: the cell holds no picture
        std::array<uint8_t, 768> Held{}; // the picture data the sign sent for the cell
        int HeldLength = 0;
        bool HeldValid = false;             // the cell was filled from the sign
        std::array<uint8_t, 768> Encoded{}; // the picture data of Bitmap
        int EncodedLength = 0;
        bool EncodedValid = false;
    };

    void BuildControls();
    void BuildMenus();
    void BuildGrid(QTableWidget *grid, int rows, bool pictures);
    void ResetRows();
    void FillLists();
    void SetupGridEditors(QTableWidget *grid, bool pictures);
    void PopulateItem(QTableWidget *grid, int row, const uint8_t *rec);
    void CollectItem(QTableWidget *grid, int row, THWDataValidator &dv) const;
    void EmptyRow(QTableWidget *grid, int row);
    void SetCellValue(QTableWidget *grid, int row, int col, int value);
    int CellValue(const QTableWidget *grid, int row, int col) const;
    void SetInList(QTableWidget *grid, int row, bool on);
    bool InList(const QTableWidget *grid, int row) const;
    void ShowClock(const TLED_Clock *clock);
    const TGraphSlot &EncodedSlot(int row) const;
    void OnControllerFinished(const TSignResult &result);
    void ReadStart();
    void ReadEnd(const TSignResult &result);
    void SaveStart();
    void SaveEnd(const TSignResult &result);
    void RestoreEnd(const TSignResult &result);
    void ShowError(const QString &text);

    std::unique_ptr<TDBM> FDBM;
    mutable std::array<TGraphSlot, 4> FGraphs;
    TActionsForm *FActionsForm = nullptr;
    TPreviewWindow *FPreview = nullptr;
    bool FPreviewPending = false;
    bool FClosing = false; // the close question (and a save it started) runs

    int FLastReadFailures = 0;
    int FLastSaveFailures = 0;
    bool FLastReadComplete = false;
    // A failed save queued a read: its end shows the save failure.
    int FSaveFailuresToReport = 0;
};

// The program's main window (null before it exists and after it is gone).
extern TMainForm *MainForm;

// Installs the window's language before the window is built: the settings
// file's Lang key (empty SettingsFile: the default location) when it names a
// shipped translation other than "en", else the system locale's language.
// Returns the language code in use ("en" for the source texts).
QString InstallWindowLanguage(const QString &SettingsFile = QString());

} // namespace lumeno
