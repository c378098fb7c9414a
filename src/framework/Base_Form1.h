#pragma once
// Base of every window of the tool: the three life-cycle hooks and the one
// modal message-box function through which all user-facing messages go.
// Window thread only.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace lumeno {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, as bits of a set.
enum TMsgDlgBtn : uint32_t {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbSave = 1u << 7,
    mbDiscard = 1u << 8,
};
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
// The question before unsaved edits would be lost.
constexpr TMsgDlgButtons mbSaveDiscardCancel = mbSave | mbDiscard | mbCancel;

// Identifier of the button that closed a message box.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrSave = 8,
    mrDiscard = 9,
};

// Replaces the modal box (tests script the answers). Gets the text, type and
// buttons and returns the identifier of the chosen button.
using TMessageBoxHandler = std::function<int(const QString &msg, TMsgDlgType type, TMsgDlgButtons buttons)>;

class TBaseForm : public QWidget {
    Q_OBJECT
public:
    explicit TBaseForm(QWidget *owner = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Runs CleanUp when no one did before; by then only this class's part of the
    // object is left, so windows that override CleanUp are destroyed through
    // Destroy() or call RunCleanUp() at the start of their own destructor.
    ~TBaseForm() override;

    // Before the window is first shown.
    virtual void Init() {}
    // Right after the window is first shown.
    virtual void PostInit() {}
    // Before the window's controls go; runs once.
    virtual void CleanUp() {}

    // Calls CleanUp once (later calls do nothing).
    void RunCleanUp();
    // CleanUp, then delete the window.
    void Destroy();

    // When no modal window is open, shows the window and brings it to the front.
    void ShowUp();

    // Modal message box centred on the screen: the type's icon and title
    // ("Warning", "Error", "Information", "Confirm"), the given buttons.
    // Returns the chosen button's identifier (mrYes 6, mrNo 7, mrOk 1,
    // mrCancel 2, mrSave 8, mrDiscard 9, ...). `helpCtx` is unused.
    static int ShowMessage(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int helpCtx = 0);
    // Installs a replacement for the modal box; an empty handler restores the
    // real one. Returns the previous handler.
    static TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);

    // Window title of a message box type.
    static QString MessageTitle(TMsgDlgType dlgType);

private:
    bool FCleanedUp = false;
};

} // namespace lumeno
