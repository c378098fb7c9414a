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

TToolResult RunTool(const char *program, const std::vector<std::string> &args, const std::filesystem::path &dir,
                    int boundMs, const std::vector<std::string> &unset)
{
    using Clock = std::chrono::steady_clock;
    static int runs = 0;
    const std::filesystem::path out = dir / ("out-" + std::to_string(++runs));
    const std::filesystem::path err = dir / ("err-" + std::to_string(runs));
    // Everything the child needs is made before the fork.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string config = (dir / "config").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = ::open("/dev/null", O_RDONLY);
        ::dup2(n, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        for (const std::string &name : unset)
            ::unsetenv(name.c_str());
        ::execv(program, argv.data());
        ::_exit(127);
    }
    TToolResult r;
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.Out = ReadText(out);
    r.Err = ReadText(err);
    return r;
}

std::string ReadText(const std::filesystem::path &path)
{
    std::ifstream in(path);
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
