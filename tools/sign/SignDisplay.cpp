/*
 * Turns a sign state into a preview configuration and shows it either as one PNG frame rendered on
 * Qt's offscreen platform or in a live window run by a QApplication. When the window is built in,
 * DisplayAvailable probes the Wayland and X11 sockets named by the environment before any
 * application exists, so a missing display yields a readable reason instead of a Qt abort.
 * TSignDisplay keeps the application and the window in TImpl. Show and Quit post lambdas to the
 * application's event loop, and Exec runs that loop until a Quit or until the user closes the
 * window. Without the window, TSignDisplay does nothing and Exec reports a close at once.
 */
#include "SignDisplay.h"

#include "PreviewEngine.h"
#include "ToolMessages.h"

#include <QGuiApplication>
#include <QImage>
#include <QString>

#ifdef LUMENO_SIGN_DISPLAY
#include "PreviewWindow.h"
#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumeno {

namespace {

#ifdef LUMENO_SIGN_DISPLAY
// How the window finds out whether a display is there to show it on.

bool EnvSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

// Whether a stream socket at `path` accepts a connection (a leading '@' is
// Linux's abstract namespace).
bool UnixSocketAnswers(const std::string &path)
{
    sockaddr_un addr{};
    // A path that fills sun_path is refused, so a filesystem path always keeps a terminating zero
    // from the value-initialised address.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    // For the abstract namespace the '@' becomes a leading zero byte and the length counts only
    // the name's bytes; a filesystem path passes the whole structure instead.
    if (path[0] == '@')
        addr.sun_path[0] = '\0';
    else
        len = sizeof addr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), len) == 0;
    ::close(fd);
    return ok;
}

bool TcpAnswers(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    // Tries each resolved address in turn and stops at the first one that accepts; a socket that
    // cannot be made just skips that address.
    for (addrinfo *a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

// DISPLAY is [host]:number[.screen]; a local server listens on
// /tmp/.X11-unix/X<number> (and the same name in the abstract namespace).
bool X11Answers(const std::string &display)
{
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    const std::string rest = display.substr(colon + 1);
    char *end = nullptr;
    const long number = std::strtol(rest.c_str(), &end, 10);
    // The number must leave 6000 + number within port 65535. For ":1" the host is empty, so the
    // socket /tmp/.X11-unix/X1 is tried; for "host:2.0" strtol stops at '.', so TCP port 6002 on
    // host is tried.
    if (end == rest.c_str() || number < 0 || number > 65535 - 6000)
        return false;
    // An empty host, "unix", or a host ending in "/unix" means a local server, reached by its
    // socket file or by the same name in the abstract namespace.
    if (host.empty() || host == "unix" || (host.size() > 5 && host.compare(host.size() - 5, 5, "/unix") == 0)) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return UnixSocketAnswers(path) || UnixSocketAnswers("@" + path);
    }
    return TcpAnswers(host, 6000 + static_cast<int>(number));
}

bool WaylandAnswers(const std::string &name)
{
    // An absolute WAYLAND_DISPLAY is the socket itself; a plain name is looked up in
    // XDG_RUNTIME_DIR, and without that variable the display counts as not answering.
    if (!name.empty() && name[0] == '/')
        return UnixSocketAnswers(name);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && UnixSocketAnswers(runtime.toStdString() + "/" + name);
}

// A platform plugin that cannot start ends the program through qFatal; say
// why in the sign's words instead of aborting with a core dump. Other
// messages go through the program's filter of Qt's messages.
void FatalToExit(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "lumeno-sign: --display: the window cannot be shown: %s\n", qPrintable(message));
        // _Exit ends the process without running destructors or atexit handlers, since Qt cannot
        // carry on after a fatal message.
        std::_Exit(2);
    }
    ToolMessageHandler(type, context, message);
}

#endif

// Qt reads options of its own from the command line (-display NAME among
// them, which would take --display and the option after it), so the
// application gets the program name only.
struct TQtArgs {
    // Argv[0] points into Name's own buffer, so a TQtArgs must outlive the application made from
    // it and must stay where it is; Argv[1] stays null, as argv requires.
    explicit TQtArgs(char **argv) : Name(argv && argv[0] ? argv[0] : "lumeno-sign") { Argv[0] = Name.data(); }
    std::string Name;
    int Argc = 1;
    char *Argv[2] = {nullptr, nullptr};
};

} // namespace

TPreviewConfig SignPreviewConfig(const TSignState &state, std::time_t now)
{
    TPreviewConfig c;
    c.DefaultSpeed = state.Settings[0];
    c.DisplayMode = state.Settings[1];
    c.DefaultBrightness = state.Settings[2];
    // Settings byte 3 is the low half of the list mask and byte 4 the high half: 0x07 and 0x03
    // give 0x0307.
    c.ListMask = static_cast<uint16_t>(state.Settings[3] | (state.Settings[4] << 8));
    const TSignTime clock = state.ClockAt(now);
    // Seconds since midnight of the sign's clock, e.g. 13:05:09 gives 46800 + 300 + 9 = 47109.
    c.ClockSeconds = clock.Hour * 3600 + clock.Minute * 60 + clock.Second;
    for (size_t i = 0; i < c.Texts.size(); ++i)
        c.Texts[i] = state.Texts[i];
    for (size_t i = 0; i < c.Graphs.size(); ++i)
        c.Graphs[i] = state.Graphs[i];
    return c;
}

bool WriteSignSnapshot(int &, char **argv, const TSignState &state, double t, const std::string &file,
                       std::string &error)
{
    // The offscreen platform is chosen only when the user has not chosen one, so a snapshot needs
    // no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TQtArgs args(argv);
    QGuiApplication app(args.Argc, args.Argv);
    TPreviewEngine engine;
    engine.SetConfig(SignPreviewConfig(state, std::time(nullptr)));
    const QImage frame = engine.Frame(t);
    // The frame is saved as PNG whatever the file name's suffix; a false return from save becomes
    // the error text.
    if (!frame.save(QString::fromLocal8Bit(file.c_str()), "PNG")) {
        error = "cannot write the snapshot " + file;
        return false;
    }
    return true;
}

bool DisplayAvailable(std::string &why)
{
#ifndef LUMENO_SIGN_DISPLAY
    why = "this lumeno-sign was built without the window (LUMENO_BUILD_GUI off); use --snapshot T FILE";
    return false;
#else
    // An explicit platform skips the probing; if its plugin fails, FatalToExit reports that later,
    // once the application is built.
    if (EnvSet("QT_QPA_PLATFORM"))
        return true; // the platform was chosen; a plugin that cannot start is reported when it fails
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x11 = qgetenv("DISPLAY");
    if (wayland.isEmpty() && x11.isEmpty()) {
        why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (use --snapshot T FILE to get a frame "
              "without a display)";
        return false;
    }
    // One answering display is enough; Wayland is probed first and X11 only when Wayland does not
    // answer.
    if ((!wayland.isEmpty() && WaylandAnswers(wayland.toStdString())) ||
        (!x11.isEmpty() && X11Answers(x11.toStdString())))
        return true;
    // The reason lists every variable that was set, joined by a comma when both are.
    why = "no display answers (";
    if (!x11.isEmpty())
        why += "DISPLAY=" + x11.toStdString();
    if (!wayland.isEmpty())
        why += std::string(x11.isEmpty() ? "" : ", ") + "WAYLAND_DISPLAY=" + wayland.toStdString();
    why += "); use --snapshot T FILE to get a frame without a display";
    return false;
#endif
}

#ifdef LUMENO_SIGN_DISPLAY

// Window is a QPointer, so it reads as null once the widget is destroyed; Quitting tells Exec
// whether the loop ended through Quit rather than through a closed window.
struct TSignDisplay::TImpl {
    explicit TImpl(char **argv) : Args(argv) {}
    TQtArgs Args;
    std::unique_ptr<QApplication> App;
    QPointer<TPreviewWindow> Window;
    bool Quitting = false;
};

TSignDisplay::TSignDisplay(int &, char **argv) : FImpl(std::make_unique<TImpl>(argv))
{
    // The handler is installed before the QApplication is made, because a platform plugin that
    // fails does so while the application is being constructed.
    qInstallMessageHandler(FatalToExit);
    FImpl->App = std::make_unique<QApplication>(FImpl->Args.Argc, FImpl->Args.Argv);
    // Closing the only window ends exec, which is how a closed window ends Exec.
    FImpl->App->setQuitOnLastWindowClosed(true);
    FImpl->Window = new TPreviewWindow;
    // The window is not deleted when closed; the destructor deletes it, which keeps it valid while
    // Show's lambdas can still reach it.
    FImpl->Window->setAttribute(Qt::WA_DeleteOnClose, false);
    FImpl->Window->setWindowTitle(QStringLiteral("Virtual Sign - Sign Preview"));
}

TSignDisplay::~TSignDisplay()
{
    // The window goes before the application, because Qt widgets must not outlive their
    // QApplication.
    delete FImpl->Window.data();
    FImpl->App.reset();
}

void TSignDisplay::Show(const TSignState &state, std::function<void(const std::string &)> log)
{
    TImpl *impl = FImpl.get();
    // The configuration is built on the calling thread and captured by value, so the main thread
    // never reads `state`.
    const TPreviewConfig config = SignPreviewConfig(state, std::time(nullptr));
    // A queued call runs on the application's thread at its next event-loop turn; calls made
    // before Exec wait until the loop starts.
    QMetaObject::invokeMethod(
        impl->App.get(),
        [impl, config, log] {
            if (!impl->Window)
                return;
            impl->Window->SetConfig(config);
            impl->Window->Restart();
            if (!log)
                return;
            std::string what;
            // Names every item of the playlist, joined by ", "; with an empty playlist the name of
            // the position being shown is logged instead.
            for (const TPreviewSlot &slot : impl->Window->Engine().Playlist())
                what += (what.empty() ? "" : ", ") + ItemName(slot.Item);
            if (what.empty())
                what = impl->Window->ShownPosition().Name.toStdString();
            log("display: plays " + what);
        },
        Qt::QueuedConnection);
}

void TSignDisplay::Quit()
{
    TImpl *impl = FImpl.get();
    QMetaObject::invokeMethod(
        impl->App.get(),
        [impl] {
            // Set before quit so that Exec, on return, does not treat the end as a closed window.
            impl->Quitting = true;
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

int TSignDisplay::Exec(const std::function<void()> &closed)
{
    FImpl->Window->ShowAndRaise();
    const int code = FImpl->App->exec();
    // `closed` runs only when the loop ended without Quit, i.e. when the user closed the window.
    if (!FImpl->Quitting && closed)
        closed();
    return code;
}

#else

struct TSignDisplay::TImpl {};
TSignDisplay::TSignDisplay(int &, char **) : FImpl(std::make_unique<TImpl>()) {}
TSignDisplay::~TSignDisplay() = default;
void TSignDisplay::Show(const TSignState &, std::function<void(const std::string &)>) {}
void TSignDisplay::Quit() {}
// Without the window, Exec behaves as if the window were closed at once: it calls `closed` and
// returns 0.
int TSignDisplay::Exec(const std::function<void()> &closed)
{
    if (closed)
        closed();
    return 0;
}

#endif

} // namespace lumeno
