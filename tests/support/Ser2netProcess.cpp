/*
 * Runs ser2net as a child process for tests. Each launch writes a YAML file with a raw and an RFC
 * 2217 connection on loopback for one serial device, plus two TLS ones when FHaveTls is set. It
 * spawns the binary with its output in files under FDir and waits until the kernel lists every
 * port as listening. Start picks ports and retries. Restart reuses the ports and appends to the
 * logs. Stop, Kill and Running reap the child and clear FPid.
 */
#include "Ser2netProcess.h"

#include "ToolRun.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Children get this process's environment, so the PKI script finds openssl on the same PATH.
extern char **environ;

namespace lumeno::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

std::string FindSer2net()
{
    // The first executable in this fixed order wins; empty when none is.
    for (const char *p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net", "/usr/local/bin/ser2net"})
        if (::access(p, X_OK) == 0)
            return p;
    return std::string();
}

// Runs as `sh -c script pki dir`, so $0 is "pki" and $1 the folder. set -e stops at the first
// failing command, and openssl's messages collect in pki.log, which becomes the error text. It
// makes two CAs, leaves signed by one or the other, a self-signed certificate and an allowed_certs
// folder for signclient.
bool MakeTestPki(const std::string &dir, std::string &error)
{
    // One script, so that a failure names its step in the log.
    const std::string script = R"(set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>>pki.log; chmod 600 "$1.key"; }
ca() { key "$1"; openssl req -x509 -new -key "$1.key" -out "$1.crt" -days 30 -subj "/CN=$1" 2>>pki.log; }
leaf() { # name issuer cn san
  key "$1"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$3" 2>>pki.log
  printf 'subjectAltName=%s
' "$4" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial -out "$1.crt" -days 30     -extfile "$1.ext" 2>>pki.log
}
ca ca
ca otherca
leaf server ca server 'IP:127.0.0.1,DNS:localhost'
leaf otherhost ca otherhost 'DNS:elsewhere.example'
leaf strange-server otherca server 'IP:127.0.0.1'
leaf client ca signclient 'DNS:signclient'
leaf stranger otherca signclient 'DNS:signclient'
key selfsigned
openssl req -x509 -new -key selfsigned.key -out selfsigned.crt -days 30 -subj /CN=selfsigned   -addext 'subjectAltName=IP:127.0.0.1' 2>>pki.log
mkdir -p auth/signclient/allowed_certs
cp client.crt ca.crt auth/signclient/allowed_certs/
openssl rehash auth/signclient/allowed_certs 2>>pki.log
)";
    std::vector<std::string> args = {"/bin/sh", "-c", script, "pki", dir};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
        error = "cannot start /bin/sh";
        return false;
    }
    int status = 0;
    // Waits again only when a signal interrupted the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "openssl failed: " + ReadText(dir + "/pki.log");
        return false;
    }
    return true;
}

TSer2netProcess::~TSer2netProcess()
{
    Kill();
}

bool TSer2netProcess::Start(const std::string &binary, const std::string &device, const std::string &dir,
                            uint16_t rawPort, uint16_t telnetPort, int readyTimeoutMs)
{
    Kill();
    FBinary = binary;
    FDevice = device;
    FDir = dir;
    // Ports are picked, and tries repeated, only when a port was passed as 0; with both given
    // there is one try.
    const bool pick = rawPort == 0 || telnetPort == 0;
    // A free port can be taken by someone else before the server binds it.
    for (int attempt = 0; attempt < (pick ? 3 : 1); ++attempt) {
        FRawPort = rawPort ? rawPort : FreeLoopbackPort();
        FTelnetPort = telnetPort ? telnetPort : FreeLoopbackPort();
        // Example: rawPort 5000 is given and the first free port is also 5000, so the telnet port
        // is drawn again; a second match fails this attempt below.
        if (FTelnetPort == FRawPort && !telnetPort)
            FTelnetPort = FreeLoopbackPort();
        if (FHaveTls) {
            FTlsPort = FreeLoopbackPort();
            FTlsTelnetPort = FreeLoopbackPort();
            // All four ports must be nonzero and distinct; a clash spends one attempt.
            if (FTlsPort == 0 || FTlsTelnetPort == 0 || FTlsPort == FTlsTelnetPort || FTlsPort == FRawPort ||
                FTlsPort == FTelnetPort || FTlsTelnetPort == FRawPort || FTlsTelnetPort == FTelnetPort) {
                FError = "no free loopback port";
                continue;
            }
        }
        if (FRawPort == 0 || FTelnetPort == 0 || FRawPort == FTelnetPort) {
            FError = "no free loopback port";
            continue;
        }
        // The first launch truncates the logs; FError keeps the last failed attempt's reason.
        if (Launch(false, readyTimeoutMs))
            return true;
    }
    return false;
}

bool TSer2netProcess::Restart(int sig, int readyTimeoutMs)
{
    // After 3 s without exit the child is killed; the relaunch keeps ports, device and TLS
    // settings.
    Stop(sig, 3000);
    if (FBinary.empty()) {
        FError = "never started";
        return false;
    }
    return Launch(true, readyTimeoutMs);
}

bool TSer2netProcess::Launch(bool append, int readyTimeoutMs)
{
    const std::string yaml = FDir + "/ser2net.yaml";
    {
        std::ofstream out(yaml, std::ios::trunc);
        out << "connection: &sign-raw\n"
            << "  accepter: tcp,127.0.0.1," << FRawPort << "\n"
            << "  connector: serialdev," << FDevice << ",57600n81,local\n"
            << "connection: &sign-rfc2217\n"
            << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << FTelnetPort << "\n"
            << "  connector: serialdev," << FDevice << ",57600n81,local\n";
        if (FHaveTls) {
            // CA and clientauth appear only when set, e.g. "ssl(key=K,cert=C,clientauth)"; the
            // authdir block follows both TLS connections.
            std::string ssl = "ssl(key=" + FTls.Key + ",cert=" + FTls.Cert;
            if (!FTls.Ca.empty())
                ssl += ",CA=" + FTls.Ca;
            if (FTls.ClientAuth)
                ssl += ",clientauth";
            ssl += ")";
            const std::string options =
                FTls.AuthDir.empty() ? std::string() : "  options:\n    authdir: " + FTls.AuthDir + "\n";
            out << "connection: &sign-tls\n"
                << "  accepter: " << ssl << ",tcp,127.0.0.1," << FTlsPort << "\n"
                << "  connector: serialdev," << FDevice << ",57600n81,local\n"
                << options << "connection: &sign-rfc2217-tls\n"
                << "  accepter: telnet(rfc2217)," << ssl << ",tcp,127.0.0.1," << FTlsTelnetPort << "\n"
                << "  connector: serialdev," << FDevice << ",57600n81,local\n"
                << options;
        }
        if (!out) {
            FError = "cannot write " + yaml;
            return false;
        }
    }
    // In the foreground (-n), without UUCP locks (-u), with its own pid file
    // instead of the system's.
    const std::string pidFile = FDir + "/ser2net.pid";
    std::vector<std::string> args = {FBinary, "-n", "-u", "-c", yaml, "-P", pidFile};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // On a restart the logs are appended to, so Log() still shows the earlier run.
    const int mode = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    const std::string out = FDir + "/ser2net.out";
    const std::string err = FDir + "/ser2net.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), mode, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), mode, 0644);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, FBinary.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        FError = "cannot start " + FBinary;
        return false;
    }
    FPid = pid;
    const auto deadline = Clock::now() + std::chrono::milliseconds(readyTimeoutMs);
    // Checked every 5 ms; an early exit fails with the log, and after readyTimeoutMs the child is
    // killed.
    while (!(LoopbackListening(FRawPort) && LoopbackListening(FTelnetPort) &&
             (!FHaveTls || (LoopbackListening(FTlsPort) && LoopbackListening(FTlsTelnetPort))))) {
        if (!Running()) {
            FError = "ser2net ended: " + Log();
            return false;
        }
        if (Clock::now() > deadline) {
            Kill();
            FError = "ser2net does not listen on 127.0.0.1:" + std::to_string(FRawPort) + " and " +
                     std::to_string(FTelnetPort) + ": " + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Exit code, 128 plus the signal when one ended it (SIGTERM gives 143), or -1 with no child, a
// child not ours, or one killed after graceMs.
int TSer2netProcess::Stop(int sig, int graceMs)
{
    if (FPid <= 0)
        return -1;
    ::kill(FPid, sig);
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(FPid, &status, WNOHANG);
        if (r == FPid) {
            FPid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0 && errno != EINTR) {
            FPid = -1; // not our child any more
            return -1;
        }
        if (Clock::now() > deadline) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TSer2netProcess::Kill()
{
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
}

// Not const: an ended child is reaped here and FPid cleared; ECHILD also counts as ended.
bool TSer2netProcess::Running()
{
    if (FPid <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(FPid, &status, WNOHANG);
    if (r == FPid || (r < 0 && errno == ECHILD)) {
        FPid = -1;
        return false;
    }
    return true;
}

std::string TSer2netProcess::Url(const std::string &scheme) const
{
    if (scheme == "tls" || scheme == "rfc2217+tls")
        return scheme + "://127.0.0.1:" + std::to_string(scheme == "tls" ? FTlsPort : FTlsTelnetPort);
    const bool telnet = scheme == "rfc2217";
    return (telnet ? "rfc2217" : "socket") + std::string("://127.0.0.1:") +
           std::to_string(telnet ? FTelnetPort : FRawPort);
}

std::string TSer2netProcess::Log() const
{
    // Empty before Start sets FDir; stderr comes first.
    if (FDir.empty())
        return std::string();
    return ReadText(FDir + "/ser2net.err") + ReadText(FDir + "/ser2net.out");
}

} // namespace lumeno::testsupport
