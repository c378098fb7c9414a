// Runs one of the project's programs as a child process for the tests of the
// tools, and reads and writes small text files. Plain POSIX, no Qt, no test
// framework.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumeno::testsupport {

struct TToolResult {
    int Code = -1; // exit code (128 + signal); -1 when it had to be killed
    std::string Out;
    std::string Err;
};

// Runs `program` with `args`, standard input closed, in `dir`, with
// XDG_RUNTIME_DIR and XDG_CONFIG_HOME pointing into that folder (the
// variables named in `unset` are removed instead, as under cron); its output
// goes through files in `dir`. A run longer than `boundMs` is killed.
TToolResult RunTool(const char *program, const std::vector<std::string> &args, const std::filesystem::path &dir,
                    int boundMs = 90000, const std::vector<std::string> &unset = {});

// One run of a program in the background, set up as RunTool's: standard
// input closed, in `dir`, with the XDG folders inside it (the variables in
// `unset` removed), its output in `dir`/TAG.out and TAG.err. A child still
// running is killed with the object.
class TToolChild {
public:
    TToolChild() = default;
    ~TToolChild() { Kill(); }
    TToolChild(const TToolChild &) = delete;
    TToolChild &operator=(const TToolChild &) = delete;

    bool Start(const char *program, const std::vector<std::string> &args, const std::filesystem::path &dir,
               const std::string &tag, const std::vector<std::string> &unset = {});
    // Exit code (128 + signal), or -1 when it still runs after `ms` (then it
    // is killed).
    int Wait(int ms);
    void Kill();
    bool Running() const;

    std::filesystem::path Out, Err;

private:
    int FPid = -1;
};

std::string ReadText(const std::filesystem::path &path);
void WriteText(const std::filesystem::path &path, const std::string &text);

} // namespace lumeno::testsupport
