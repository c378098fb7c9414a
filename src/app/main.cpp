// The desktop tool: starts the main window, runs the message loop and tears
// the window down (which stops the connection and writes the settings).

#include "Common_GlobalsWidgets.h"
#include "DBModule.h"
#include "Main.h"
#include "PortAddress.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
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
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3.%4")
                                            .arg(LUMENO_VERSION_MAJOR)
                                            .arg(LUMENO_VERSION_MINOR)
                                            .arg(LUMENO_VERSION_PATCH)
                                            .arg(LUMENO_VERSION_TWEAK));
    // The menu entry (share/applications/lumeno.desktop) the window belongs to.
    QGuiApplication::setDesktopFileName(QStringLiteral("lumeno"));
    QApplication::setQuitOnLastWindowClosed(true);
    pthread_setname_np(pthread_self(), "Main Thread");
    lumeno::InstallWindowLanguage();

    // Qt's own options (-platform, -style, ...) are taken by the application
    // object above; these are the window's. A bad option exits with 1.
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Configures a Lumeno LED message sign over a serial port (see lumeno(1))."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringList{QStringLiteral("port")},
        QCoreApplication::translate("main",
                                    "Select NAME in the port list at start when the settings remember no port (a tty "
                                    "name such as ttyUSB0, a path such as a virtual sign's link, or %1).")
            .arg(QString::fromStdString(lumeno::NetworkPortForms())),
        QCoreApplication::translate("main", "NAME"));
    parser.addOption(portOption);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(
            stderr, "%s\n",
            qUtf8Printable(QCoreApplication::translate("main", "lumeno: unexpected argument \"%1\" (see --help)")
                               .arg(parser.positionalArguments().constFirst())));
        return 1;
    }

    auto *form = new lumeno::TMainForm();
    form->PreferredPort = parser.value(portOption).trimmed();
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
