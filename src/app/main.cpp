// The desktop tool: starts the main window, runs the message loop and tears
// the window down (which stops the connection and writes the settings).

#include "Common_GlobalsWidgets.h"
#include "DBModule.h"
#include "Main.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <pthread.h>

namespace {

// Errors that escape an action end that action and are shown to the
// operator instead of ending the program.
class TLumenoApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            lumeno::TBaseForm::ShowMessage(QString::fromUtf8(e.what()), lumeno::mtError, lumeno::mbOK, 0);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    TLumenoApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumeno"));
    QApplication::setQuitOnLastWindowClosed(true);
    pthread_setname_np(pthread_self(), "Main Thread");
    lumeno::InstallWindowLanguage();

    auto *form = new lumeno::TMainForm();
    // The application-level data module; the window's Init makes its own
    // instance the current one.
    auto *startupDBM = new lumeno::TDBM();
    if (!lumeno::DBM)
        lumeno::DBM = startupDBM;

    form->Init();
    form->show();
    form->repaint();
    form->PostInit();
    lumeno::ForceForegroundWindow(form);

    const int rc = app.exec();
    form->hide();
    delete form;
    if (lumeno::DBM == startupDBM)
        lumeno::DBM = nullptr;
    delete startupDBM;
    return rc;
}
