// lumenod: keeps signs on their content unattended and serves them over an
// HTTP API. Everything it does goes through the sign service (src/daemon);
// this file starts it, turns signals into reloads and a clean stop, and
// writes the log to standard error (the journal under systemd).

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/signalfd.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>

#include "SignService.h"
#include "ToolMessages.h"

using namespace lumeno;

namespace {

constexpr const char *kProgram = "lumenod";
constexpr const char *kDefaultConfig = "/etc/lumeno/lumenod.ini";
// How long a stop waits for the running operations.
constexpr int kStopBoundMs = 20000;

enum TExit : int { exDone = 0, exFailed = 1, exUsage = 2, exRefused = 3 };

const char *const kHelp = R"(Usage: lumenod [--config FILE]
Keeps the signs of a fleet file on their content and serves them over an
HTTP API, and on an MQTT broker with an [mqtt] section (see man lumenod and
man 5 lumenod.ini).
  --config FILE   the service's file (default /etc/lumeno/lumenod.ini)
  --help          this text
  --version       the version
Signals: SIGHUP reads the fleet file and the token file again; SIGTERM and
SIGINT finish the running operations and stop.
Exit status: 0 stopped by a signal; 1 cannot listen; 2 bad command line;
3 a file was refused (the service's file, the fleet file, a secret file).
)";

void Line(const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    std::fflush(stderr);
}

} // namespace

int main(int argc, char **argv)
{
    std::string config = kDefaultConfig;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return exDone;
        }
        if (arg == "--version") {
            std::printf("%s %d.%d.%d.%d\n", kProgram, LUMENO_VERSION_MAJOR, LUMENO_VERSION_MINOR, LUMENO_VERSION_PATCH,
                        LUMENO_VERSION_TWEAK);
            return exDone;
        }
        if (arg == "--config" && i + 1 < argc) {
            config = argv[++i];
        } else if (arg.rfind("--config=", 0) == 0) {
            config = arg.substr(9);
        } else {
            Line("unknown argument \"" + arg + "\" (see lumenod --help)");
            return exUsage;
        }
    }
    if (config.empty()) {
        Line("--config needs a file name");
        return exUsage;
    }

    // Signals arrive through a descriptor on the main thread; every thread
    // started later inherits the blocked mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int sfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sfd < 0) {
        Line(std::string("cannot receive signals: ") + std::strerror(errno));
        return exFailed;
    }

    // The log holds the service's own lines: Qt's notes about the
    // environment (no XDG_RUNTIME_DIR under systemd) stay out of it.
    InstallToolMessageHandler(kProgram);
    // Pictures are drawn from text without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    TSignService service;
    QObject::connect(&service, &TSignService::Log, [](const QString &line) { Line(line.toStdString()); });
    std::string error;
    if (!service.Start(config, error)) {
        Line(error);
        return error.rfind("cannot listen", 0) == 0 ? exFailed : exRefused;
    }

    QSocketNotifier notifier(sfd, QSocketNotifier::Read);
    bool stopping = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        while (::read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGHUP) {
                Line("reloading");
                service.Reload();
            } else if (!stopping) {
                stopping = true;
                Line("stopping");
                service.Stop(kStopBoundMs, [] { QCoreApplication::exit(exDone); });
            }
        }
    });
    const int rc = app.exec();
    ::close(sfd);
    Line("stopped");
    return rc;
}
