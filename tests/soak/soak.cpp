// lumeno-soak: runs the real lumeno-cli against the real virtual sign
// (lumeno-sign) on a pseudo-terminal, cycle after cycle, with one kind of
// line fault per cycle, and checks that the tool never lies and never loses
// data:
//   - every run of the tool ends within a bound (it is killed otherwise);
//   - a failure is an exit status 1 with a message on standard error;
//   - a zero exit under faults is accepted only when the result is right
//     (the read shows the sign, the backup file matches the sign, the
//     restore or text change is what the sign now holds);
//   - a failed backup leaves no file, and no temporary file, behind, and an
//     existing file keeps every byte;
//   - after every cycle, on a clean line, restoring the reference backup
//     gives back exactly the reference sign.
// The net-* kinds run the tool through the real ser2net (raw TCP or Telnet
// RFC 2217 on 127.0.0.1) in front of a clean sign, and once the sign has
// answered a chosen number of frames the soak stops the server, restarts it
// on the same ports, or resets the connection through a relay of its own.
// Every choice comes from the base seed and the cycle number, so a run with
// the same arguments repeats, and cycles N.. of a long run can be run as a
// chunk of their own (--first N) with the same outcome.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CycleSeed.h"
#include "FileTail.h"
#include "Ser2netProcess.h"
#include "SignProcess.h"
#include "SignState.h"
#include "TcpRelay.h"
#include "ToolRun.h"

using namespace lumeno;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using testsupport::TRelay;

// Every fault kind; the default mix is all but clean, in this order.
const char *const kKinds[] = {"drop", "corrupt",  "delay",       "noise",     "error",     "silent", "hangup",
                              "mix",  "net-stop", "net-restart", "net-reset", "net-clean", "clean"};

bool IsNetKind(const std::string &kind)
{
    return kind.compare(0, 4, "net-") == 0;
}

struct TOptions {
    int Cycles = 24;
    int First = 0; // number of the first cycle
    uint64_t Seed = 1;
    std::vector<std::string> Mix = {"drop",   "corrupt", "delay",    "noise",       "error",     "silent",
                                    "hangup", "mix",     "net-stop", "net-restart", "net-reset", "net-clean"};
    int TimeoutMs = 300; // the tool's per-command time-out
    // The same through ser2net: two more processes and two TCP hops on a
    // busy machine are no fault under test, and a server fault ends the
    // connection at once, so a longer time-out costs those runs nothing.
    int NetTimeoutMs = 2000;
    int BoundMs = 60000; // a run of the tool longer than this is a hang
    std::string Sign = LUMENO_SIGN_BIN;
    std::string Cli = LUMENO_CLI_BIN;
    std::string Ser2net = testsupport::FindSer2net(); // empty: not installed
    std::string Work;                                 // scratch folder; a fresh temporary one when empty
    bool Keep = false;                                // keep the scratch folder
    bool Verbose = false;                             // one line per cycle
    int Jobs = 1;                                     // lanes run side by side
};

const char *const kUsage = R"(Usage: lumeno-soak [--cycles N] [--first N] [--seed S] [--mix KIND,KIND,...]
                   [--timeout MS] [--net-timeout MS] [--bound MS] [--jobs N]
                   [--work DIR] [--keep]
                   [--verbose]
                   [--sign PATH] [--cli PATH] [--ser2net PATH]
Runs lumeno-cli read, backup, restore and set-text against lumeno-sign with
line faults and checks that failures are reported, results are right and no
data is lost. Fault kinds: drop, corrupt, delay, noise, error, silent, hangup,
mix (several at once), clean (none) on the sign's terminal; net-stop,
net-restart, net-reset (the server stopped, restarted on the same ports, or
the connection reset, once the sign has answered a chosen number of frames)
and net-clean (none) through ser2net on 127.0.0.1, where the tool's
time-out is --net-timeout (default 2000) instead of --timeout (default 300).
Cycle i has the kind i mod (number of kinds) of the mix (default: all but
clean). The net-* kinds are left out, with a note, when ser2net is not
installed. --first N runs the cycles N .. N+cycles-1 with the seeds of a
single long run, so chunks add up. --jobs runs that many signs side by side,
each with its share of the cycles. Exit 0 when every check held.
)";

using testsupport::ReadText;
using testsupport::WriteText;

void KillAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

struct TRun {
    int Code = -1; // exit status; -1 when it had to be killed
    std::string Out, Err;
    double Seconds = 0;
};

// Starts `program` with `args` and the environment pointed into `dir`;
// standard input from /dev/null, output and errors into files. posix_spawn
// keeps this safe while other lanes run in other threads.
pid_t Spawn(const std::string &program, const std::vector<std::string> &args, const fs::path &dir, const fs::path &out,
            const fs::path &err)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_RUNTIME_DIR=" + dir.string());
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    std::vector<char *> envp, argv;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// `during` (when set) is called every few milliseconds while the tool runs.
TRun RunProgram(const TOptions &o, const std::vector<std::string> &args, const fs::path &dir,
                const std::function<void()> &during)
{
    const fs::path out = dir / "cli-out";
    const fs::path err = dir / "cli-err";
    const auto t0 = Clock::now();
    TRun r;
    const pid_t pid = Spawn(o.Cli, args, dir, out, err);
    if (pid < 0) {
        r.Code = 127;
        r.Err = "cannot start " + o.Cli;
        return r;
    }
    const auto deadline = t0 + std::chrono::milliseconds(o.BoundMs);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() > deadline) {
            KillAndReap(pid);
            break;
        }
        if (during)
            during();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.Seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.Out = ReadText(out);
    r.Err = ReadText(err);
    return r;
}

// One running virtual sign; its terminal path is the first line it prints.
// Its errors go into `log`; its environment is pointed into `dir` like the
// tool's.
class TSign {
public:
    bool Start(const TOptions &o, const std::vector<std::string> &args, const fs::path &dir, const fs::path &log)
    {
        testsupport::TSignOptions so;
        so.Binary = o.Sign;
        so.Args = args;
        so.RuntimeDir = dir.string();
        so.Env = {{"XDG_CONFIG_HOME", (dir / "config").string()}};
        so.StderrPath = log.string();
        const bool ok = FProc.Start(so);
        Path = FProc.Path();
        return ok;
    }
    void Stop() { FProc.Stop(); }

    std::string Path;

private:
    testsupport::TSignProcess FProc;
};

// What the sign holds, read from its state file.
bool LoadState(const fs::path &path, TSignState &s, std::string &why)
{
    return TSignState::Parse(ReadText(path), s, why);
}

bool SameSign(const TSignState &a, const TSignState &b)
{
    return a.Settings == b.Settings && a.Texts == b.Texts && a.Graphs == b.Graphs && a.Firmware == b.Firmware &&
           a.ClockOffset == b.ClockOffset;
}

// The read's JSON without the clock, which runs.
std::string ReadWithoutClock(const std::string &json)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &pe);
    if (!doc.isObject())
        return {};
    QJsonObject o = doc.object();
    o.remove("clock");
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

struct TFault {
    std::string Kind;
    std::vector<std::string> Args; // for lumeno-sign
    bool Harmless = false;         // every run must succeed under it
    std::string Text;              // for the cycle line
    // The net-* kinds: the port form, and when and how the server fails.
    std::string Scheme; // "socket" or "rfc2217"
    int AtFrame = 0;    // once the sign has sent this many answers,
    int AfterMs = 0;    // and this much later,
    int Signal = 0;     // the server gets this signal (net-stop, net-restart)
};

// Answers the sign sends for each operation on a clean line (a read of every
// item, and for restore a read-back too); the net-* faults are spread over
// that range and a little beyond, where they come after the run's end.
int AnswersFor(const std::string &op)
{
    return op == "restore" ? 42 : 23;
}

TFault MakeFault(const std::string &kind, const std::string &op, std::mt19937_64 &rng, int timeoutMs)
{
    auto pick = [&](std::initializer_list<const char *> v) { return std::string(*(v.begin() + rng() % v.size())); };
    TFault f;
    f.Kind = kind;
    if (IsNetKind(kind)) {
        f.Scheme = pick({"socket", "rfc2217"});
        f.Harmless = kind == "net-clean";
        f.Text = "via " + f.Scheme;
        if (!f.Harmless) {
            f.AtFrame = static_cast<int>(rng() % static_cast<uint64_t>(AnswersFor(op) + 4));
            f.AfterMs = static_cast<int>(rng() % 80);
            f.Text += " after answer " + std::to_string(f.AtFrame) + " +" + std::to_string(f.AfterMs) + " ms";
            if (kind != "net-reset") {
                f.Signal = rng() % 2 ? SIGKILL : SIGTERM;
                f.Text += f.Signal == SIGKILL ? " SIGKILL" : " SIGTERM";
            }
        }
        return f;
    }
    if (kind == "drop") {
        f.Args = {"--drop-rate", pick({"0.01", "0.05", "0.2", "0.5"})};
    } else if (kind == "corrupt") {
        f.Args = {"--corrupt-rate", pick({"0.01", "0.05", "0.2", "0.5"})};
    } else if (kind == "noise") {
        f.Args = {"--noise-rate", pick({"0.1", "0.5", "1"})};
        f.Harmless = true;
    } else if (kind == "delay") {
        // Beyond the tool's time-out: every answer comes too late.
        f.Args = {"--delay-ms", std::to_string(timeoutMs + 50 + static_cast<int>(rng() % 400))};
    } else if (kind == "error") {
        f.Args = {"--error-rate", pick({"0.02", "0.1", "0.5", "1"})};
    } else if (kind == "silent") {
        f.Args = {"--silent-after", std::to_string(rng() % 70)};
    } else if (kind == "hangup") {
        f.Args = {"--hangup-after", std::to_string(rng() % 70)};
    } else if (kind == "mix") {
        f.Args = {"--drop-rate",    pick({"0", "0.02", "0.1"}),
                  "--corrupt-rate", pick({"0", "0.02", "0.1"}),
                  "--noise-rate",   pick({"0", "0.3", "1"}),
                  "--error-rate",   pick({"0", "0.05", "0.2"}),
                  "--delay-ms",     std::to_string(rng() % static_cast<uint64_t>(std::max(1, timeoutMs / 3)))};
    } else if (kind == "clean") {
        f.Harmless = true;
    }
    for (size_t i = 0; i < f.Args.size(); i += 2)
        f.Text += (i ? " " : "") + f.Args[i].substr(2) + "=" + f.Args[i + 1];
    return f;
}

// Fault counts from the sign's log (it runs with --verbose).
void CountFaults(const std::string &log, const TFault &f, std::map<std::string, long> &counts)
{
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("!! dropped") != std::string::npos)
            ++counts["drop"];
        if (line.find("(corrupted)") != std::string::npos)
            ++counts["corrupt"];
        if (line.find("~~ noise") != std::string::npos)
            ++counts["noise"];
        if (line.find("injected error") != std::string::npos)
            ++counts["error"];
        if (line.find("silent: frame") != std::string::npos)
            ++counts["silent"];
        if (line.find("hanging up") != std::string::npos)
            ++counts["hangup"];
        if (line.find(": >> ") != std::string::npos && (f.Kind == "delay" || f.Kind == "mix")) {
            bool delayed = false;
            for (size_t i = 0; i + 1 < f.Args.size(); i += 2)
                delayed = delayed || (f.Args[i] == "--delay-ms" && f.Args[i + 1] != "0");
            if (delayed)
                ++counts["delay"];
        }
    }
}

// Counts the answers the sign has sent so far, from its --verbose log,
// reading only what was added since the last call.
class TAnswerCount {
public:
    explicit TAnswerCount(fs::path log) : FLog(std::move(log)) {}
    int Poll()
    {
        for (const std::string &line : FLog.NewLines())
            if (line.rfind(kSent, 0) == 0)
                ++FCount;
        return FCount;
    }

private:
    const std::string kSent = "lumeno-sign: >> ";
    testsupport::TFileTail FLog;
    int FCount = 0;
};

std::mutex gOutput; // lanes write their lines whole

struct TStats {
    long Cycles = 0;
    std::map<std::string, long> Faults;   // injected, by kind
    std::map<std::string, long> CyclesBy; // cycles, by fault kind
    long Succeeded = 0;                   // zero exits (checked right)
    long FailuresReported = 0;            // exit 1 with a message
    long WrongResults = 0;
    long BadReports = 0; // failure without message or with an odd status
    long Hangs = 0;
    long BackupLeftovers = 0;
    long DataLost = 0;
    long HarmlessFailed = 0;             // a fault that must not fail did
    long NetMissed = 0;                  // server faults after the run's end (or no connection)
    std::map<std::string, long> NetRuns; // runs through ser2net, by port form
    double LongestRun = 0;
};

class TSoak {
public:
    TSoak(const TOptions &o, const fs::path &dir) : O(o), Dir(dir) {}

    bool Setup();
    void Lane(int lane, int lanes);
    const TStats &Stats() const { return S; }
    long Problems() const { return FProblems; }

private:
    void Cycle(int i);
    bool CleanRestore(int i, const std::string &why);
    void Problem(int cycle, const std::string &what)
    {
        std::lock_guard<std::mutex> lock(gOutput);
        std::cerr << "cycle " << cycle << ": " << what << "\n";
        ++FProblems;
    }
    TRun Cli(int cycle, std::vector<std::string> args, const std::string &port,
             const std::function<void()> &during = {}, int timeoutMs = 0)
    {
        args.insert(args.end(), {"--port", port, "--timeout", std::to_string(timeoutMs ? timeoutMs : O.TimeoutMs)});
        TRun r = RunProgram(O, args, Dir, during);
        S.LongestRun = std::max(S.LongestRun, r.Seconds);
        if (r.Code == -1) {
            ++S.Hangs;
            Problem(cycle, "lumeno-cli " + args[0] + " did not end within " + std::to_string(O.BoundMs) + " ms");
        }
        return r;
    }

    TOptions O;
    fs::path Dir, State, Ref, Variant, RefState, VariantState;
    std::string RefRead;
    TSignState RefSign, VariantSign;
    TStats S;
    long FProblems = 0;
};

bool TSoak::Setup()
{
    fs::create_directories(Dir);
    State = Dir / "sign.state";
    Ref = Dir / "reference.xml";
    Variant = Dir / "variant.xml";
    std::error_code ec;
    fs::remove(State, ec);

    TSign sign;
    if (!sign.Start(O, {"--sample", "--state", State.string()}, Dir, Dir / "sign-setup.log")) {
        std::cerr << "lumeno-sign did not start: " << ReadText(Dir / "sign-setup.log") << "\n";
        return false;
    }
    auto must = [&](const std::vector<std::string> &args) {
        const TRun r = Cli(0, args, sign.Path);
        if (r.Code != 0)
            std::cerr << "set-up: lumeno-cli " << args[0] << " failed (" << r.Code << "): " << r.Err << "\n";
        return r;
    };
    std::string why;
    const TRun read = must({"read", "--json"});
    if (read.Code != 0 || must({"backup", Ref.string()}).Code != 0 || !LoadState(State, RefSign, why))
        return false;
    RefRead = ReadWithoutClock(read.Out);
    if (RefRead.empty()) {
        std::cerr << "set-up: the read is no JSON object\n";
        return false;
    }
    // The variant differs from the reference in a text, a graphic's
    // settings, the mode and the defaults, so a restore has work to do.
    if (must({"set-text", "2", "Variant text for the soak", "--speed", "very fast"}).Code != 0 ||
        must({"set-text", "9", "", "--in-list", "no"}).Code != 0 || must({"set-mode", "text 5"}).Code != 0 ||
        must({"set-defaults", "--brightness", "20%"}).Code != 0 || must({"backup", Variant.string()}).Code != 0 ||
        !LoadState(State, VariantSign, why))
        return false;
    if (SameSign(RefSign, VariantSign)) {
        std::cerr << "set-up: the variant equals the reference\n";
        return false;
    }
    if (must({"restore", Ref.string()}).Code != 0)
        return false;
    TSignState back;
    if (!LoadState(State, back, why) || !SameSign(back, RefSign)) {
        std::cerr << "set-up: restoring the reference did not give the reference back\n";
        return false;
    }
    return true;
}

bool TSoak::CleanRestore(int i, const std::string &why)
{
    TSign clean;
    if (!clean.Start(O, {"--state", State.string()}, Dir, Dir / "sign-clean.log")) {
        Problem(i, "the clean sign did not start: " + ReadText(Dir / "sign-clean.log"));
        return false;
    }
    if (!why.empty()) {
        // A backup written under faults must match the sign exactly.
        const TRun d = Cli(i, {"diff", why}, clean.Path);
        if (d.Code != 0) {
            ++S.WrongResults;
            Problem(i, "backup written under faults differs from the sign (diff " + std::to_string(d.Code) +
                           "): " + d.Out + d.Err);
        }
    }
    const TRun r = Cli(i, {"restore", Ref.string()}, clean.Path);
    std::string err;
    TSignState now;
    const bool loaded = LoadState(State, now, err);
    if (r.Code != 0 || !loaded || !SameSign(now, RefSign)) {
        ++S.DataLost;
        Problem(i, "restore of the reference on a clean line did not give the reference back (exit " +
                       std::to_string(r.Code) + "): " + r.Err + err);
        return false;
    }
    return true;
}

void TSoak::Cycle(int i)
{
    const uint64_t seed = testsupport::CycleSeed(O.Seed, i);
    std::mt19937_64 rng(seed);
    const size_t k = O.Mix.size();
    const std::string kind = O.Mix[static_cast<size_t>(i) % k];
    static const char *const kOps[] = {"read", "backup", "restore", "set-text"};
    const std::string op = kOps[(static_cast<size_t>(i) + static_cast<size_t>(i) / k) % 4];
    const TFault fault = MakeFault(kind, op, rng, O.TimeoutMs);
    const long problemsBefore = FProblems;
    ++S.CyclesBy[kind];
    const bool net = IsNetKind(kind);

    std::vector<std::string> signArgs = {"--state", State.string(), "--verbose", "--seed", std::to_string(seed)};
    signArgs.insert(signArgs.end(), fault.Args.begin(), fault.Args.end());
    const fs::path signLog = Dir / "sign-cycle.log";
    TSign sign;
    if (!sign.Start(O, signArgs, Dir, signLog)) {
        Problem(i, "lumeno-sign did not start: " + ReadText(signLog));
        return;
    }
    // The net-* kinds: ser2net in front of the sign, and for net-reset the
    // relay in front of ser2net.
    testsupport::TSer2netProcess server;
    TRelay relay;
    std::string port = sign.Path;
    if (net) {
        const fs::path netDir = Dir / "net";
        fs::create_directories(netDir);
        if (!server.Start(O.Ser2net, sign.Path, netDir.string())) {
            Problem(i, "ser2net did not start: " + server.Error());
            return;
        }
        port = server.Url(fault.Scheme);
        if (kind == "net-reset") {
            if (!relay.Start(fault.Scheme == "rfc2217" ? server.TelnetPort() : server.RawPort())) {
                Problem(i, "the relay did not start");
                return;
            }
            port = fault.Scheme + "://127.0.0.1:" + std::to_string(relay.Port());
        }
    }

    // The target of a backup: absent, or an earlier file that must survive.
    const fs::path out = Dir / "out";
    fs::remove_all(out);
    fs::create_directory(out);
    const fs::path target = out / "backup.xml";
    const bool earlier = rng() % 2 == 0;
    const std::string earlierText = "earlier backup of cycle " + std::to_string(i) + "\n";
    if (earlier)
        WriteText(target, earlierText);

    const int textItem = 1 + static_cast<int>(rng() % 10);
    std::string newText = "Soak " + std::to_string(i) + " ";
    for (int n = static_cast<int>(rng() % 40); n > 0; --n)
        newText.push_back(static_cast<char>('A' + rng() % 26));

    std::vector<std::string> args;
    if (op == "read")
        args = {"read", "--json"};
    else if (op == "backup")
        args = {"backup", target.string()};
    else if (op == "restore")
        args = {"restore", Variant.string()};
    else
        args = {"set-text", std::to_string(textItem), newText};
    // The server fault, while the tool runs, once the sign has sent the
    // chosen number of answers and the chosen time after that. A reset
    // waits for a connection to reset; one that never finds one before the
    // tool ends did not touch the run.
    bool injected = false;
    std::function<void()> during;
    TAnswerCount answers(signLog);
    Clock::time_point due = Clock::time_point::max();
    if (net && !fault.Harmless)
        during = [&] {
            if (injected)
                return;
            if (due == Clock::time_point::max() && answers.Poll() >= fault.AtFrame)
                due = Clock::now() + std::chrono::milliseconds(fault.AfterMs);
            if (Clock::now() < due)
                return;
            injected = true;
            if (kind == "net-stop") {
                server.Stop(fault.Signal, 3000);
            } else if (kind == "net-restart") {
                if (!server.Restart(fault.Signal))
                    Problem(i, "ser2net did not start again: " + server.Error());
            } else {
                injected = relay.Reset() > 0;
            }
        };
    const TRun r = Cli(i, args, port, during, net ? O.NetTimeoutMs : O.TimeoutMs);
    relay.Stop();
    server.Kill();
    sign.Stop();
    const bool harmless = fault.Harmless || (net && !injected);
    if (!net)
        CountFaults(ReadText(signLog), fault, S.Faults);
    else if (injected)
        ++S.Faults[kind];
    else if (!fault.Harmless)
        ++S.NetMissed;
    if (net)
        ++S.NetRuns[fault.Scheme];

    std::string stateErr;
    TSignState after;
    const bool loaded = LoadState(State, after, stateErr);
    std::string outcome;
    std::string backupToCheck;
    if (r.Code == 0) {
        ++S.Succeeded;
        outcome = "ok";
        std::string wrong;
        if (!loaded) {
            wrong = "state file unreadable: " + stateErr;
        } else if (op == "read") {
            if (ReadWithoutClock(r.Out) != RefRead)
                wrong = "read shows something other than the sign";
            else if (!SameSign(after, RefSign))
                wrong = "a read changed the sign";
        } else if (op == "backup") {
            if (!fs::exists(target))
                wrong = "backup reported done but wrote no file";
            else
                backupToCheck = target.string();
        } else if (op == "restore") {
            if (!SameSign(after, VariantSign))
                wrong = "restore reported done but the sign does not hold the backup";
        } else {
            TSignState want = RefSign;
            auto &rec = want.Texts[static_cast<size_t>(textItem - 1)];
            const auto &got = after.Texts[static_cast<size_t>(textItem - 1)];
            rec[5] = static_cast<uint8_t>(newText.size());
            std::copy(newText.begin(), newText.end(), rec.begin() + 6);
            // Bytes behind the text carry no meaning; take them as written.
            std::copy(got.begin() + 6 + static_cast<long>(newText.size()), got.end(),
                      rec.begin() + 6 + static_cast<long>(newText.size()));
            if (!SameSign(after, want))
                wrong = "set-text reported done but the sign does not hold the text (or more changed)";
        }
        if (!wrong.empty()) {
            ++S.WrongResults;
            Problem(i, op + " under " + fault.Kind + " (" + fault.Text + "): " + wrong);
        }
    } else if (r.Code > 0) {
        if (r.Code == 1 && !r.Err.empty()) {
            ++S.FailuresReported;
            outcome = "failed: " + r.Err.substr(0, r.Err.find('\n'));
        } else {
            ++S.BadReports;
            Problem(i, op + " failed with status " + std::to_string(r.Code) + " and message \"" + r.Err + "\"");
        }
        if (harmless) {
            ++S.HarmlessFailed;
            Problem(i, op + " failed under a harmless fault (" + fault.Kind + ": " + fault.Text +
                           (fault.Harmless ? "" : ", which came after the run or found no connection") + "): " + r.Err);
        }
    }
    if (op == "backup" && r.Code != 0) {
        // Nothing written from an incomplete read, nothing left behind.
        bool bad = false;
        for (const auto &e : fs::directory_iterator(out))
            if (e.path() != target)
                bad = true;
        if (earlier ? ReadText(target) != earlierText : fs::exists(target))
            bad = true;
        if (bad) {
            ++S.BackupLeftovers;
            Problem(i, "a failed backup touched the target or left files behind");
        }
    }
    if (O.Verbose) {
        std::lock_guard<std::mutex> lock(gOutput);
        std::cout << "cycle " << i << ": " << op << " under " << fault.Kind << " (" << fault.Text
                  << (net && !fault.Harmless && !injected ? ", not reached" : "") << "), " << r.Seconds
                  << " s: " << outcome << "\n"
                  << std::flush;
    }

    if (FProblems != problemsBefore) {
        // The next cycle writes over these files; keep the ones that show
        // what went wrong.
        const fs::path keep = Dir / ("cycle-" + std::to_string(i));
        std::error_code ec;
        fs::create_directories(keep, ec);
        for (const fs::path &f :
             {signLog, Dir / "cli-out", Dir / "cli-err", Dir / "net" / "ser2net.err", Dir / "net" / "ser2net.yaml"})
            if (fs::exists(f))
                fs::copy_file(f, keep / f.filename(), fs::copy_options::overwrite_existing, ec);
    }
    CleanRestore(i, backupToCheck);
    ++S.Cycles;
}

void TSoak::Lane(int lane, int lanes)
{
    for (int i = O.First + lane; i < O.First + O.Cycles; i += lanes)
        Cycle(i);
}

void Merge(TStats &into, const TStats &s)
{
    into.Cycles += s.Cycles;
    for (const auto &[k, v] : s.Faults)
        into.Faults[k] += v;
    for (const auto &[k, v] : s.CyclesBy)
        into.CyclesBy[k] += v;
    into.Succeeded += s.Succeeded;
    into.FailuresReported += s.FailuresReported;
    into.WrongResults += s.WrongResults;
    into.BadReports += s.BadReports;
    into.Hangs += s.Hangs;
    into.BackupLeftovers += s.BackupLeftovers;
    into.DataLost += s.DataLost;
    into.HarmlessFailed += s.HarmlessFailed;
    into.NetMissed += s.NetMissed;
    for (const auto &[k, v] : s.NetRuns)
        into.NetRuns[k] += v;
    into.LongestRun = std::max(into.LongestRun, s.LongestRun);
}

int RunSoak(const TOptions &o)
{
    const auto t0 = Clock::now();
    fs::path root;
    if (o.Work.empty()) {
        char tmpl[] = "/tmp/lumeno-soak-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            std::cerr << "cannot make a scratch folder\n";
            return 2;
        }
        root = tmpl;
    } else {
        root = o.Work;
        fs::create_directories(root);
    }
    // Each lane has its own sign, state file and references; lane j runs
    // the cycles j, j + lanes, ... so the cycles and their seeds stay the
    // same whatever the number of lanes.
    const int lanes = std::max(1, std::min(o.Jobs, o.Cycles));
    std::vector<std::unique_ptr<TSoak>> soaks;
    for (int j = 0; j < lanes; ++j)
        soaks.push_back(std::make_unique<TSoak>(o, root / ("lane-" + std::to_string(j))));
    std::vector<std::thread> threads;
    std::vector<int> setupOk(static_cast<size_t>(lanes), 0);
    for (int j = 0; j < lanes; ++j)
        threads.emplace_back([&, j] {
            if (!soaks[static_cast<size_t>(j)]->Setup())
                return;
            setupOk[static_cast<size_t>(j)] = 1;
            soaks[static_cast<size_t>(j)]->Lane(j, lanes);
        });
    for (auto &t : threads)
        t.join();
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    if (std::count(setupOk.begin(), setupOk.end(), 1) != lanes) {
        std::cerr << "soak set-up failed (files in " << root << ")\n";
        return 2;
    }
    TStats s;
    long problems = 0;
    for (const auto &soak : soaks) {
        Merge(s, soak->Stats());
        problems += soak->Problems();
    }

    auto line = [](const std::map<std::string, long> &m) {
        std::string t;
        for (const auto &[k, v] : m)
            t += (t.empty() ? "" : ", ") + k + " " + std::to_string(v);
        return t.empty() ? std::string("none") : t;
    };
    std::string kinds;
    for (const auto &k : o.Mix)
        kinds += (kinds.empty() ? "" : ", ") + k;
    const std::string range = o.Cycles > 0 ? std::to_string(o.First) + "\u2013" + std::to_string(o.First + o.Cycles - 1)
                                           : std::string("none");
    std::cout << "soak: base seed " << o.Seed << ", cycles " << range << " (" << s.Cycles << " cycles) in "
              << static_cast<long>(took + 0.5) << " s on " << lanes << " lane(s) (longest tool run " << s.LongestRun
              << " s)\n"
              << "fault kinds in turn (cycle i: kind i mod " << o.Mix.size() << "): " << kinds << "\n"
              << "cycles by fault kind: " << line(s.CyclesBy) << "\n"
              << "faults injected (frames; silent: frames unanswered; hangup: hang-ups; net-*: server faults during "
                 "a run): "
              << line(s.Faults) << "\n"
              << "runs through ser2net (by port form): " << line(s.NetRuns)
              << "; server faults after the run's end or without a connection (the run had to succeed): " << s.NetMissed
              << "\n"
              << "runs that succeeded (result checked right): " << s.Succeeded << "\n"
              << "failures reported (exit 1 with a message): " << s.FailuresReported << "\n"
              << "wrong results: " << s.WrongResults << "\n"
              << "failures badly reported: " << s.BadReports << "\n"
              << "harmless faults that failed a run: " << s.HarmlessFailed << "\n"
              << "runs past the bound: " << s.Hangs << "\n"
              << "failed backups that left or touched files: " << s.BackupLeftovers << "\n"
              << "data lost: " << s.DataLost << "\n";
    const bool ok = problems == 0 && s.Cycles == o.Cycles;
    std::cout << (ok ? "PASS" : "FAIL") << "\n";
    if (!o.Keep && ok) {
        std::error_code ec;
        fs::remove_all(root, ec);
    } else {
        std::cout << "files kept in " << root << "\n";
    }
    return ok ? 0 : 1;
}

bool ParseArgs(int argc, char **argv, TOptions &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string &v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        try {
            if (a == "--cycles" && value(v))
                o.Cycles = std::stoi(v);
            else if (a == "--first" && value(v))
                o.First = std::stoi(v);
            else if (a == "--ser2net" && value(v))
                o.Ser2net = v;
            else if (a == "--seed" && value(v))
                o.Seed = std::stoull(v);
            else if (a == "--net-timeout" && value(v))
                o.NetTimeoutMs = std::stoi(v);
            else if (a == "--timeout" && value(v))
                o.TimeoutMs = std::stoi(v);
            else if (a == "--bound" && value(v))
                o.BoundMs = std::stoi(v);
            else if (a == "--work" && value(v))
                o.Work = v;
            else if (a == "--sign" && value(v))
                o.Sign = v;
            else if (a == "--cli" && value(v))
                o.Cli = v;
            else if (a == "--jobs" && value(v))
                o.Jobs = std::stoi(v);
            else if (a == "--keep")
                o.Keep = true;
            else if (a == "--verbose")
                o.Verbose = true;
            else if (a == "--mix" && value(v)) {
                o.Mix.clear();
                std::istringstream in(v);
                for (std::string k; std::getline(in, k, ',');) {
                    if (std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char *n) { return k == n; }) ==
                        std::end(kKinds)) {
                        std::cerr << "unknown fault kind: " << k << "\n";
                        return false;
                    }
                    o.Mix.push_back(k);
                }
                if (o.Mix.empty())
                    return false;
            } else {
                return false;
            }
        } catch (const std::exception &) {
            return false;
        }
    }
    return o.Cycles >= 0 && o.First >= 0 && o.Cycles <= INT32_MAX - o.First && o.TimeoutMs > 0 && o.NetTimeoutMs > 0 &&
           o.BoundMs > 0 && o.Jobs > 0;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions o;
    if (!ParseArgs(argc, argv, o)) {
        std::cerr << kUsage;
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    if (o.Ser2net.empty() || ::access(o.Ser2net.c_str(), X_OK) != 0) {
        // Cycle i keeps kind i mod (kinds left); say so, since the chunks of
        // a long run must all be run with the same kinds.
        std::string left;
        const auto net = std::remove_if(o.Mix.begin(), o.Mix.end(), [&](const std::string &k) {
            if (IsNetKind(k))
                left += (left.empty() ? "" : ", ") + k;
            return IsNetKind(k);
        });
        o.Mix.erase(net, o.Mix.end());
        if (!left.empty())
            std::cout << "note: "
                      << (o.Ser2net.empty() ? std::string("ser2net is not installed (scripts/setup.sh installs it)")
                                            : "cannot run " + o.Ser2net)
                      << "; skipping the fault kinds " << left << "\n";
        if (o.Mix.empty()) {
            std::cerr << "no fault kind left to run\n";
            return 2;
        }
    }
    return RunSoak(o);
}
