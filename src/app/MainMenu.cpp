// The main window's menu bar and title: every command of the window in one
// place (File, Sign, View, Help), the manual and the About box.
//
// The menus hold no rules of their own. The sign commands are the action
// bar's actions, which the bar enables; the window's commands are actions
// that follow their control's enabled state (a watch on the control), so a
// menu entry is enabled exactly when its button, check box or cell is, and
// triggering it clicks that control.
#include "Main.h"

#include "Actions.h"
#include "COMConn.h"
#include "Common_GlobalsWidgets.h"
#include "GlyphButton.h"
#include "SignController.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lumeno {

namespace {

// Calls `changed` whenever the watched control's enabled state changes, from
// whatever cause (its own setEnabled, a disabled parent).
class TEnabledWatch : public QObject {
public:
    TEnabledWatch(QWidget *control, std::function<void()> changed, QObject *owner)
        : QObject(owner), FControl(control), FChanged(std::move(changed))
    {
        control->installEventFilter(this);
        FChanged();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FControl && event->type() == QEvent::EnabledChange)
            FChanged();
        return false;
    }

private:
    QPointer<QWidget> FControl;
    std::function<void()> FChanged;
};

// An action that stands for `control`: enabled when it is, and clicking it.
void BindToControl(QAction *action, QAbstractButton *control, QObject *owner)
{
    QPointer<QAbstractButton> guarded(control);
    new TEnabledWatch(
        control,
        [action, guarded] {
            if (guarded)
                action->setEnabled(guarded->isEnabled());
        },
        owner);
    QObject::connect(action, &QAction::triggered, control, [guarded] {
        if (guarded)
            guarded->click();
    });
}

QMenu *AddMenu(QMenuBar *bar, const QString &title, const char *name)
{
    QMenu *menu = bar->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    // Screen readers read the title without its mnemonic.
    menu->setAccessibleName(QString(title).remove(QLatin1Char('&')));
    return menu;
}

QAction *NewAction(const QString &text, const char *name, QObject *owner)
{
    auto *action = new QAction(text, owner);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

void TMainForm::BuildMenus()
{
    MainMenuBar = new QMenuBar(this);
    MainMenuBar->setObjectName(QStringLiteral("MainMenuBar"));
    MainMenuBar->setAccessibleName(tr("Menu bar"));
    // The menu bar gets the desktop's font; the client area keeps its small one.
    if (auto *vl = qobject_cast<QVBoxLayout *>(layout()))
        vl->setMenuBar(MainMenuBar);

    // The window's own commands, each standing for its control.
    acLoadPicture = NewAction(tr("Load Picture into Graphic\u2026"), "acLoadPicture", this);
    acLoadPicture->setToolTip(tr("Load a BMP or PNG picture into the selected graphic item"));
    connect(acLoadPicture, &QAction::triggered, this, [this] {
        const int row = SelectedGraphRow();
        if (row >= 0 && ngGraphs->isEnabled())
            ngGraphsCellClick(colLoad, row);
    });
    const auto updateLoad = [this] {
        if (acLoadPicture)
            acLoadPicture->setEnabled(ngGraphs->isEnabled() && SelectedGraphRow() >= 0);
    };
    new TEnabledWatch(ngGraphs, updateLoad, acLoadPicture);
    connect(ngGraphs, &QTableWidget::currentCellChanged, acLoadPicture, updateLoad);

    acQuit = NewAction(tr("Quit"), "acQuit", this);
    acQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    acQuit->setShortcutContext(Qt::WindowShortcut);
    acQuit->setMenuRole(QAction::QuitRole);
    connect(acQuit, &QAction::triggered, this, [this] { close(); });

    acReadClock = NewAction(tr("Read Clock"), "acReadClock", this);
    BindToControl(acReadClock, btnReadClock, acReadClock);
    acSetClock = NewAction(tr("Set Clock from Computer"), "acSetClock", this);
    BindToControl(acSetClock, btnAdjustClock, acSetClock);

    acPreview = NewAction(tr("Sign Preview"), "acPreview", this);
    acPreview->setShortcut(QKeySequence(Qt::Key_F5));
    acPreview->setShortcutContext(Qt::WindowShortcut);
    BindToControl(acPreview, btnPreview, acPreview);

    acAutoRefresh = NewAction(tr("Auto Refresh Clock"), "acAutoRefresh", this);
    acAutoRefresh->setCheckable(true);
    acAutoRefresh->setChecked(cbUpdateClock->isChecked());
    BindToControl(acAutoRefresh, cbUpdateClock, acAutoRefresh);
    // The check box is the state; the entry shows it whoever changed it.
    connect(cbUpdateClock, &QCheckBox::toggled, acAutoRefresh, &QAction::setChecked);
    connect(acAutoRefresh, &QAction::triggered, this,
            [this] { acAutoRefresh->setChecked(cbUpdateClock->isChecked()); });

    acManual = NewAction(tr("Lumeno Manual"), "acManual", this);
    acManual->setShortcut(QKeySequence(Qt::Key_F1));
    acManual->setShortcutContext(Qt::WindowShortcut);
    connect(acManual, &QAction::triggered, this, [this] { ShowManual(); });
    acAbout = NewAction(tr("About Lumeno"), "acAbout", this);
    acAbout->setMenuRole(QAction::AboutRole);
    connect(acAbout, &QAction::triggered, this, [this] { ShowAbout(); });
    // Shortcuts work wherever the window has the focus, with or without a menu open.
    addActions({acQuit, acPreview, acManual});

    TActionsForm *bar = FActionsForm;
    mnFile = AddMenu(MainMenuBar, tr("&File"), "mnFile");
    mnFile->addAction(bar->_ac_BackupLED);
    mnFile->addAction(bar->_ac_RestoreLED);
    mnFile->addSeparator();
    mnFile->addAction(acLoadPicture);
    mnFile->addSeparator();
    mnFile->addAction(acQuit);

    mnSign = AddMenu(MainMenuBar, tr("&Sign"), "mnSign");
    mnSign->addAction(bar->_ac_ConnectionConnect);
    mnSign->addAction(bar->_ac_FindSign);
    mnSign->addSeparator();
    mnSign->addAction(bar->_ac_ReadAgain);
    mnSign->addAction(bar->_ac_SaveChanges);
    mnSign->addAction(bar->_ac_RevertChanges);
    mnSign->addSeparator();
    mnSign->addAction(acReadClock);
    mnSign->addAction(acSetClock);

    mnView = AddMenu(MainMenuBar, tr("&View"), "mnView");
    mnView->addAction(acPreview);
    mnView->addAction(acAutoRefresh);

    mnHelp = AddMenu(MainMenuBar, tr("&Help"), "mnHelp");
    mnHelp->addAction(acManual);
    mnHelp->addSeparator();
    mnHelp->addAction(acAbout);
}

int TMainForm::SelectedGraphRow() const
{
    // The row of the current cell: a click on any cell of a row, the picture
    // and icon cells included (which take no selection), makes it current.
    if (!ngGraphs)
        return -1;
    const QModelIndex current = ngGraphs->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TMainForm::UpdateTitle()
{
    QString title = QStringLiteral("Lumeno");
    if (FCOM && FCOM->Connected() == stConnected)
        title += QStringLiteral(" - ") + QString::fromStdString(FCOM->Port());
    // "[*]" is where the desktop shows its modified marker (setWindowModified).
    setWindowTitle(title + QStringLiteral("[*]"));
}

// ---------------------------------------------------------------------------
// Help

QString TMainForm::ManualFile(const QString &programDir)
{
    const QString bin = programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
    QStringList candidates{QDir::cleanPath(QDir(bin).filePath(QStringLiteral("../share/doc/lumeno/README.md")))};
#ifdef LUMENO_SOURCE_DIR
    // A program in its build tree (bin/ beside the compiled catalogues) shows
    // the checkout's README.
    if (QFileInfo::exists(QDir(bin).filePath(QStringLiteral("../translations"))))
        candidates << QStringLiteral(LUMENO_SOURCE_DIR "/README.md");
#endif
    for (const QString &file : candidates)
        if (QFileInfo(file).isFile())
            return file;
    return QString();
}

void TMainForm::ShowManual()
{
    const QString file = ManualFile();
    if (file.isEmpty()) {
        ShowError(tr("The manual was not found: %1 does not exist.")
                      .arg(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/../share/doc/lumeno/README.md"))));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(file);
    const bool opened = OnOpenUrl ? OnOpenUrl(url) : QDesktopServices::openUrl(url);
    if (!opened)
        ShowError(tr("The manual %1 could not be opened: the desktop has no viewer for it.").arg(file));
}

QString TMainForm::AboutText() const
{
    QString firmware = tr("no sign connected");
    if (FCOM && FCOM->Connected() == stConnected)
        firmware = FController && !FController->Firmware().isEmpty() ? FController->Firmware() : tr("not read yet");
    return tr("Lumeno %1\n"
              "Configures LED message signs over a serial port.\n\n"
              "Copyright (c) 2026 The Lumeno maintainers\n"
              "Licence: MIT\n"
              "Qt: %2\n"
              "Sign firmware: %3")
        .arg(GetFileVersionText(QStringLiteral("%d.%d.%d.%d")), QString::fromLatin1(qVersion()), firmware);
}

void TMainForm::ShowAbout()
{
    TBaseForm::ShowMessage(AboutText(), mtInformation, mbOK, 0);
}

} // namespace lumeno
