/*
 * Runs project programs as children. TToolChild::Start forks, sends the child's output to files in
 * the run folder and execs the program. Wait polls waitpid until an exit code or a deadline.
 * RunTool joins the two under a numbered tag and reads both files back, and ReadText and WriteText
 * move whole files as raw bytes.
 */
#include "ToolRun.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumeno::testsupport {

bool TToolChild::Start(const char *program, const std::vector<std::string> &args, const std::filesystem::path &dir,
                       const std::string &tag, const std::vector<std::string> &unset)
{
    // Reaps a child left from an earlier Start before FPid is overwritten.
    Kill();
    Out = dir / (tag + ".out");
    Err = dir / (tag + ".err");
    // Everything the child needs is made before the fork.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string config = (dir / "config").string();
    FPid = ::fork();
    if (FPid == 0) {
        const int o = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = ::open("/dev/null", O_RDONLY);
        ::dup2(n, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // A folder it cannot enter gives exit code 126, and a program execv cannot run gives 127,
        // which Wait reports.
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        for (const std::string &name : unset)
            ::unsetenv(name.c_str());
        ::execv(program, argv.data());
        ::_exit(127);
    }
    // A failed fork returns -1, so Start gives false.
    return FPid > 0;
}

int TToolChild::Wait(int ms)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (FPid > 0) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // On timeout the child is killed and reaped, so a -1 leaves no zombie.
        if (Clock::now() > deadline) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

void TToolChild::Kill()
{
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
}

bool TToolChild::Running() const
{
    // Signal 0 only probes; a child that ended but has not been reaped still counts as running.
    return FPid > 0 && ::kill(FPid, 0) == 0;
}

TToolResult RunTool(const char *program, const std::vector<std::string> &args, const std::filesystem::path &dir,
                    int boundMs, const std::vector<std::string> &unset)
{
    // Numbers each run so that run-1.out, run-2.out and so on do not overwrite each other in a
    // shared folder.
    static int runs = 0;
    TToolChild child;
    TToolResult r;
    if (child.Start(program, args, dir, "run-" + std::to_string(++runs), unset))
        r.Code = child.Wait(boundMs);
    // Also read when Start failed; Code then stays -1.
    r.Out = ReadText(child.Out);
    r.Err = ReadText(child.Err);
    return r;
}

std::string ReadText(const std::filesystem::path &path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace lumeno::testsupport
