// Starts the virtual sign (lumeno-sign) as a child process for tests and the
// soak program, and stops it again. Plain POSIX: no Qt, no test framework.
//
// The sign prints the path of its pseudo-terminal as the first line of its
// standard output; Start() waits for that line. The same class starts the
// service (lumenod) and waits for its "listening on" line in its log. The child is started with
// posix_spawn, so starting a sign from a program that runs other threads
// (Qt, the soak's lanes) is safe. One object is used from one thread.
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumeno::testsupport {

struct TSignOptions {
    std::string Binary;                                   // the lumeno-sign program
    std::vector<std::string> Args;                        // its arguments
    std::string RuntimeDir;                               // XDG_RUNTIME_DIR for the sign; empty: inherited
    std::vector<std::pair<std::string, std::string>> Env; // further variables, set or replaced
    std::string StderrPath;                               // standard error into this file; empty: inherited
    bool AppendStderr = false;                            // append to the file instead of truncating it
    int ReadyTimeoutMs = 10000;                           // how long to wait for the terminal path
    // Another program of ours (lumenod): instead of the first line of
    // standard output, wait for a line of standard error (StderrPath is then
    // required) that starts with this text; Path() gives the rest of it.
    std::string ReadyLogPrefix;
};

class TSignProcess {
public:
    TSignProcess() = default;
    TSignProcess(const TSignProcess &) = delete;
    TSignProcess &operator=(const TSignProcess &) = delete;
    // Stops a sign that still runs (see Stop()).
    ~TSignProcess();

    // Starts the sign and waits for the terminal path. A sign this object
    // started before is stopped first. False when the program could not be
    // started, ended early or printed no path in time; a child that was
    // started is left as it is, so WaitExit() can fetch its exit status.
    bool Start(const TSignOptions &options);
    bool Start(const std::string &signBinary, const std::vector<std::string> &args, const std::string &runtimeDir,
               const std::string &stderrPath, int readyTimeoutMs = 10000);

    // The terminal path of the last successful Start(); empty otherwise.
    const std::string &Path() const { return FPath; }
    // The child's process id while it has not been reaped; -1 otherwise.
    pid_t Pid() const { return FPid; }
    // True while the child runs; reaps it once it has ended.
    bool Running();

    // Waits up to `timeoutMs` for the child to end by itself. Its exit code
    // (128 + signal number when a signal ended it), or -1 when it still runs
    // or there is no child.
    int WaitExit(int timeoutMs);
    // Sends `sig`, waits up to `graceMs`, then kills the child if it still
    // runs. The exit code as WaitExit() gives it, or -1 when it had to be
    // killed or there was no child.
    int Stop(int graceMs = 3000, int sig = SIGTERM);
    // Kills the child at once and reaps it.
    void Kill();

private:
    bool WaitForLogLine(const TSignOptions &options, size_t from);
    void CloseOutput();

    pid_t FPid = -1;
    int FOut = -1;
    std::string FPath;
};

} // namespace lumeno::testsupport
