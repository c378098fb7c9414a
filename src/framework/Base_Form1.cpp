/*
 * Base window class for the program's forms, with one shared way to show message boxes.
 * ShowMessage sends each message to a replaceable handler held in a function-local static. When no
 * handler is set, RunMessageBox builds a QMessageBox from the kButtons table and maps the clicked
 * button back to a modal result. RunCleanUp makes sure CleanUp runs only once, whether it is
 * reached through Destroy or through the destructor.
 */
#include "Base_Form1.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <utility>
#include <vector>

namespace lumeno {

namespace {

// The handler is built on first use and stays empty until SetMessageBoxHandler stores one.
TMessageBoxHandler &MessageBoxHandler()
{
    static TMessageBoxHandler handler;
    return handler;
}

struct ButtonInfo {
    TMsgDlgBtn Button;
    const char *Caption;
    QMessageBox::ButtonRole Role;
    TModalResult Result;
};

// Buttons are added in the order of this table. The captions are only marked for translation here
// and are translated by TBaseForm::tr when each button is added.
const ButtonInfo kButtons[] = {
    {mbYes, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "Yes"), QMessageBox::YesRole, mrYes},
    {mbNo, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "No"), QMessageBox::NoRole, mrNo},
    {mbOK, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "OK"), QMessageBox::AcceptRole, mrOk},
    {mbCancel, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "Cancel"), QMessageBox::RejectRole, mrCancel},
    {mbAbort, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "Abort"), QMessageBox::RejectRole, mrAbort},
    {mbRetry, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "Retry"), QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "Ignore"), QMessageBox::AcceptRole, mrIgnore},
    {mbSave, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "Save"), QMessageBox::AcceptRole, mrSave},
    {mbDiscard, QT_TRANSLATE_NOOP("lumeno::TBaseForm", "Discard"), QMessageBox::DestructiveRole, mrDiscard},
};

int RunMessageBox(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons)
{
    QMessageBox box;
    box.setWindowTitle(TBaseForm::MessageTitle(dlgType));
    box.setText(msg);
    switch (dlgType) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case mtCustom: box.setIcon(QMessageBox::NoIcon); break;
    }
    // An empty button set shows a single OK button.
    if (buttons == 0)
        buttons = mbOK;
    std::vector<std::pair<QAbstractButton *, TModalResult>> made;
    for (const ButtonInfo &info : kButtons) {
        if (buttons & info.Button)
            made.emplace_back(box.addButton(TBaseForm::tr(info.Caption), info.Role), info.Result);
    }
    // Escape picks Cancel, else No, else OK.
    auto escapeButton = [&made]() -> QAbstractButton * {
        // With Yes|No, Escape picks No. With Abort|Retry none of the three is present, so no
        // escape button is set.
        for (TModalResult wanted : {mrCancel, mrNo, mrOk}) {
            for (auto &entry : made) {
                if (entry.second == wanted)
                    return entry.first;
            }
        }
        return nullptr;
    };
    if (QAbstractButton *escape = escapeButton())
        box.setEscapeButton(escape);
    box.adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The box is centred after adjustSize, so that its width and height are final when the
        // position is worked out.
        box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
    }
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (auto &entry : made) {
        if (entry.first == clicked)
            return entry.second;
    }
    // If the box closes without one of the added buttons being clicked, the result is mrCancel
    // when Cancel was offered and mrNone otherwise.
    return buttons & mbCancel ? mrCancel : mrNone;
}

} // namespace

TBaseForm::TBaseForm(QWidget *owner, Qt::WindowFlags flags) : QWidget(owner, flags)
{
    // Edge snapping is the window manager's business on this platform; fonts
    // follow the desktop and are not scaled by the window.
}

TBaseForm::~TBaseForm()
{
    RunCleanUp();
}

void TBaseForm::RunCleanUp()
{
    // Destroy runs the cleanup and then deletes the form, whose destructor calls this again; the
    // flag keeps CleanUp to a single call.
    if (FCleanedUp)
        return;
    FCleanedUp = true;
    CleanUp();
}

void TBaseForm::Destroy()
{
    RunCleanUp();
    delete this;
}

void TBaseForm::ShowUp()
{
    // Does nothing while a modal dialog is open, so the form never comes up in front of that
    // dialog.
    if (QApplication::activeModalWidget() != nullptr)
        return;
    show();
    raise();
    activateWindow();
}

QString TBaseForm::MessageTitle(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case mtWarning: return tr("Warning");
    case mtError: return tr("Error");
    case mtInformation: return tr("Information");
    case mtConfirmation: return tr("Confirm");
    case mtCustom: break;
    }
    // mtCustom falls through to here and uses the application name as the title.
    return QCoreApplication::applicationName();
}

int TBaseForm::ShowMessage(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int helpCtx)
{
    (void)helpCtx;
    // A set handler takes every message in place of the box. helpCtx is ignored.
    if (const TMessageBoxHandler &handler = MessageBoxHandler())
        return handler(msg, dlgType, buttons);
    return RunMessageBox(msg, dlgType, buttons);
}

TMessageBoxHandler TBaseForm::SetMessageBoxHandler(TMessageBoxHandler handler)
{
    // The old handler is moved out and returned, so a caller can put it back later.
    TMessageBoxHandler previous = std::move(MessageBoxHandler());
    MessageBoxHandler() = std::move(handler);
    return previous;
}

} // namespace lumeno
