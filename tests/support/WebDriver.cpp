/*
 * Runs chromedriver as a child process on a loopback port chosen by FreePort, waits until its
 * /status answers, then opens one headless Chromium session whose id every later request carries
 * in its path. Each public method is a thin wrapper over Command, which sends one JSON request
 * through HttpCall and yields the answer's "value" member, or an undefined value with FError set
 * when the status is not 200. Start must succeed before the other methods can reach a session,
 * since they build their paths from FSession. Stop, also run by Start and by the destructor,
 * deletes the session first and then ends the child, with SIGTERM and then SIGKILL.
 */
#include "WebDriver.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QJsonDocument>

#include "HttpClient.h"

// Handed to posix_spawn so chromedriver inherits this process's environment.
extern char **environ;

namespace lumeno::testsupport {

namespace {

// The key under which W3C WebDriver answers name an element reference; Find reads the element id
// from it.
const char *const kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Binds a loopback TCP socket to port 0 so the kernel picks a free port, reads that port back with
// getsockname and closes the socket again; yields 0 when creating, binding or reading the socket
// fails.
uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

} // namespace

TWebDriver::~TWebDriver()
{
    Stop();
}

// A 200 answer without a "value" member also comes back undefined, because QJsonObject::value
// gives Undefined for a missing key. A JSON null stays distinct from failure, which is why the
// callers test isUndefined.
QJsonValue TWebDriver::Command(const std::string &method, const std::string &path, const QJsonObject &body)
{
    THttpCall c;
    c.Method = method;
    c.Target = path;
    c.TimeoutMs = 60000;
    // Only POST carries a body and a Content-Type; GET and DELETE go out without either.
    if (method == "POST") {
        c.Headers.emplace_back("Content-Type", "application/json");
        c.Body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    }
    const THttpAnswer a = HttpCall(FPort, c);
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(a.Body)).object();
    if (a.Status != 200) {
        // Keeps at most 400 characters of the answer body so that Error() stays short.
        FError = method + " " + path + ": " + std::to_string(a.Status) + " " + a.Body.substr(0, 400);
        return QJsonValue(QJsonValue::Undefined);
    }
    return answer.value("value");
}

bool TWebDriver::Start(int width, int height, const std::string &language)
{
    // Ends any earlier session and child first, so a second Start leaves a single chromedriver
    // running.
    Stop();
    FPort = FreePort();
    const std::string port = "--port=" + std::to_string(FPort);
    const char *argv[] = {"/usr/bin/chromedriver", port.c_str(), "--allowed-ips=127.0.0.1", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output and standard error both go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&FPid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        FPid = -1;
        FError = "cannot start /usr/bin/chromedriver";
        return false;
    }
    bool ready = false;
    // Polls /status up to 200 times, 50 ms apart, which gives chromedriver about 10 s to come up.
    for (int i = 0; i < 200 && !ready; ++i) {
        ready = HttpGet(FPort, "/status").Status == 200;
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready) {
        FError = "chromedriver did not answer";
        return false;
    }
    const QJsonObject options{
        {"binary", "/usr/bin/chromium"},
        {"args", QJsonArray{"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                            "--hide-scrollbars", QString::fromStdString("--lang=" + language),
                            QString("--window-size=%1,%2").arg(width).arg(height)}},
        {"prefs", QJsonObject{{"intl.accept_languages", QString::fromStdString(language)}}}};
    // Browser logging at level ALL is what lets Console fetch the page's console lines later.
    const QJsonObject caps{{"capabilities",
                            QJsonObject{{"alwaysMatch", QJsonObject{{"browserName", "chrome"},
                                                                   {"goog:loggingPrefs", QJsonObject{{"browser", "ALL"}}},
                                                                   {"goog:chromeOptions", options}}}}}};
    const QJsonValue session = Command("POST", "/session", caps);
    // If the POST failed, session is undefined and the id comes out empty, so Start returns false
    // with FError already set by Command; the child keeps running until Stop.
    FSession = session.toObject().value("sessionId").toString().toStdString();
    return !FSession.empty();
}

void TWebDriver::Stop()
{
    if (!FSession.empty())
        Command("DELETE", "/session/" + FSession);
    FSession.clear();
    // SIGTERM first, then a non-blocking waitpid up to 100 times, 20 ms apart (about 2 s); a child
    // still alive after that gets SIGKILL and a blocking wait, so it is always reaped.
    if (FPid > 0) {
        ::kill(FPid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
                FPid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    FPid = -1;
}

bool TWebDriver::Navigate(const std::string &url)
{
    return !Command("POST", "/session/" + FSession + "/url", QJsonObject{{"url", QString::fromStdString(url)}})
                .isUndefined();
}

QJsonValue TWebDriver::Execute(const std::string &script, const QJsonArray &args)
{
    return Command("POST", "/session/" + FSession + "/execute/sync",
                   QJsonObject{{"script", QString::fromStdString(script)}, {"args", args}});
}

bool TWebDriver::WaitUntil(const std::string &script, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The do-while runs the script at least once even when timeoutMs is 0. A failed call yields
    // undefined, which toBool reads as false, so errors simply count as "not yet".
    do {
        if (Execute(script).toBool())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string TWebDriver::Find(const std::string &css, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        // A miss comes back as a non-200 answer, so FError stays set even when a later try finds
        // the element.
        const QJsonValue v = Command("POST", "/session/" + FSession + "/element",
                                     QJsonObject{{"using", "css selector"}, {"value", QString::fromStdString(css)}});
        const std::string id = v.toObject().value(kElementKey).toString().toStdString();
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

bool TWebDriver::Click(const std::string &element)
{
    return !Command("POST", "/session/" + FSession + "/element/" + element + "/click").isUndefined();
}

bool TWebDriver::Clear(const std::string &element)
{
    return !Command("POST", "/session/" + FSession + "/element/" + element + "/clear").isUndefined();
}

bool TWebDriver::Type(const std::string &element, const std::string &text)
{
    return !Command("POST", "/session/" + FSession + "/element/" + element + "/value",
                    QJsonObject{{"text", QString::fromStdString(text)}})
                .isUndefined();
}

QByteArray TWebDriver::Screenshot()
{
    // Decodes the base64 PNG carried in the value string; a failed command gives an empty array.
    return QByteArray::fromBase64(
        Command("GET", "/session/" + FSession + "/screenshot").toString().toLatin1());
}

std::string TWebDriver::Console()
{
    std::string out;
    // Each log entry becomes "level message" on its own line. A failed command's undefined value
    // turns into an empty array, so the result is then an empty string.
    for (const QJsonValue &v : Command("POST", "/session/" + FSession + "/se/log", QJsonObject{{"type", "browser"}}).toArray())
        out += v.toObject().value("level").toString().toStdString() + " " +
               v.toObject().value("message").toString().toStdString() + "\n";
    return out;
}

bool TWebDriver::SetWindowSize(int width, int height)
{
    return !Command("POST", "/session/" + FSession + "/window/rect", QJsonObject{{"width", width}, {"height", height}})
                .isUndefined();
}

} // namespace lumeno::testsupport
