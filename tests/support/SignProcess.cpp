/*
 * Implements TSignProcess. Start builds the child's environment and arguments, then spawns it with
 * posix_spawn, standard input from /dev/null and standard output into a close-on-exec pipe. It
 * then waits either for the first line on that pipe or, with ReadyLogPrefix, for a matching line
 * in the standard error file. FPid and FOut are the shared state: Running, WaitExit and Kill set
 * FPid to -1 and close the pipe once they reap the child. Stop signals, waits through WaitExit and
 * falls back to Kill.
 */
#include "SignProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The calling process's environment, which Start copies for the child except for the entries it
// replaces.
extern char **environ;

namespace lumeno::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The exit code of a reaped child: its own, or 128 + the signal that ended it.
int ExitCode(int status)
{
    // For example, a child that called exit(3) gives 3, and one ended by SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Matches NAME=... for exactly this name, so "PATH" matches "PATH=/bin" but not "PATHX=1".
bool HasName(const char *entry, const std::string &name)
{
    return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

} // namespace

TSignProcess::~TSignProcess()
{
    // Stop with its defaults: SIGTERM, 3000 ms of grace, then SIGKILL.
    Stop();
}

bool TSignProcess::Start(const std::string &signBinary, const std::vector<std::string> &args,
                         const std::string &runtimeDir, const std::string &stderrPath, int readyTimeoutMs)
{
    // Env and ReadyLogPrefix stay empty, so this form waits for the path on standard output, and
    // the log is truncated.
    TSignOptions o;
    o.Binary = signBinary;
    o.Args = args;
    o.RuntimeDir = runtimeDir;
    o.StderrPath = stderrPath;
    o.ReadyTimeoutMs = readyTimeoutMs;
    return Start(o);
}

bool TSignProcess::Start(const TSignOptions &o)
{
    // Stopping first reaps any earlier child and closes its pipe, so FPid and FOut belong only to
    // the new one.
    Stop();
    FPath.clear();

    // The environment: ours, with the sign's own variables set or replaced.
    std::vector<std::pair<std::string, std::string>> set = o.Env;
    if (!o.RuntimeDir.empty())
        set.emplace_back("XDG_RUNTIME_DIR", o.RuntimeDir);
    std::vector<std::string> env;
    // With set {TERM=dumb}, an inherited TERM=xterm is dropped here and TERM=dumb is appended
    // below.
    for (char **e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto &v : set)
            replaced = replaced || HasName(*e, v.first);
        if (!replaced)
            env.emplace_back(*e);
    }
    for (const auto &v : set)
        env.push_back(v.first + "=" + v.second);
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(o.Binary.c_str()));
    for (const auto &a : o.Args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    // Close-on-exec, so that signs started by other threads at the same time
    // do not hold this pipe open.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 clears close-on-exec on descriptor 1, so only the child's standard output keeps the
    // pipe's write end across exec.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    if (!o.StderrPath.empty())
        posix_spawn_file_actions_addopen(&fa, 2, o.StderrPath.c_str(),
                                         O_WRONLY | O_CREAT | (o.AppendStderr ? O_APPEND : O_TRUNC), 0644);
    // An appended log may hold an earlier run's ready line: look only at what
    // this run writes.
    size_t logStart = 0;
    struct stat st {};
    // For example, a log already 1200 bytes long gives logStart 1200, and those bytes are skipped.
    if (o.AppendStderr && !o.StderrPath.empty() && ::stat(o.StderrPath.c_str(), &st) == 0)
        logStart = static_cast<size_t>(st.st_size);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, o.Binary.c_str(), &fa, nullptr, argv.data(), envp.data());
    // The parent's write end is closed, so the read end sees end of file once the child's output
    // closes.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    FPid = pid;
    FOut = fds[0];
    if (!o.ReadyLogPrefix.empty())
        return WaitForLogLine(o, logStart);

    // The first line of standard output is the terminal's path. The pipe
    // stays open afterwards so that later output does not hit a closed pipe.
    std::string line;
    const auto deadline = Clock::now() + std::chrono::milliseconds(o.ReadyTimeoutMs);
    // One byte per read, so nothing after the first newline is consumed; the 50 ms poll rechecks
    // the deadline.
    while (Clock::now() < deadline) {
        pollfd p{FOut, POLLIN, 0};
        const int n = ::poll(&p, 1, 50);
        if (n < 0 && errno != EINTR)
            return false;
        if (n <= 0)
            continue;
        char c;
        const ssize_t got = ::read(FOut, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // got 0 is end of file: the output closed before a full line arrived.
        if (got != 1)
            return false; // the sign ended or closed its output first
        if (c == '\n') {
            if (line.empty())
                return false;
            FPath = line;
            return true;
        }
        line.push_back(c);
    }
    // On timeout the child keeps running, and FPid stays set for Stop or WaitExit.
    return false;
}

bool TSignProcess::WaitForLogLine(const TSignOptions &o, size_t from)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(o.ReadyTimeoutMs);
    while (Clock::now() < deadline) {
        std::string log;
        const int fd = ::open(o.StderrPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                log.append(buf, static_cast<size_t>(n));
            ::close(fd);
        }
        // min keeps erase in range when the file is shorter than `from`.
        log.erase(0, std::min(from, log.size()));
        size_t at = log.find(o.ReadyLogPrefix);
        while (at != std::string::npos && at != 0 && log[at - 1] != '\n')
            at = log.find(o.ReadyLogPrefix, at + 1);
        if (at != std::string::npos) {
            const size_t end = log.find('\n', at);
            if (end != std::string::npos) {
                FPath = log.substr(at + o.ReadyLogPrefix.size(), end - at - o.ReadyLogPrefix.size());
                return true;
            }
        }
        // Checked after the search, so a child that wrote its line and then exited still counts as
        // ready.
        if (!Running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool TSignProcess::Running()
{
    if (FPid <= 0)
        return false;
    int status = 0;
    // WNOHANG returns the pid only for an ended child, and reaps it.
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = -1;
        CloseOutput();
        return false;
    }
    return true;
}

int TSignProcess::WaitExit(int timeoutMs)
{
    if (FPid <= 0)
        return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(FPid, &status, WNOHANG);
        if (r == FPid) {
            FPid = -1;
            CloseOutput();
            return ExitCode(status);
        }
        // An error other than EINTR drops the pid without an exit code.
        if (r < 0 && errno != EINTR) {
            FPid = -1; // not our child any more
            CloseOutput();
            return -1;
        }
        if (Clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int TSignProcess::Stop(int graceMs, int sig)
{
    int code = -1;
    if (FPid > 0) {
        ::kill(FPid, sig);
        // After a timeout FPid is still positive, so SIGKILL follows and code stays -1.
        code = WaitExit(graceMs);
        if (FPid > 0)
            Kill();
    }
    CloseOutput();
    return code;
}

void TSignProcess::Kill()
{
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
    CloseOutput();
}

void TSignProcess::CloseOutput()
{
    if (FOut >= 0)
        ::close(FOut);
    // Reset so repeated calls never close a reused descriptor number.
    FOut = -1;
}

} // namespace lumeno::testsupport
