// lumeno-sign: a virtual LED sign on a pseudo-terminal, for working with the
// tool, the tests and the benchmarks without hardware. The protocol and the
// sign state live in TVirtualSign; this file holds the options, the
// pseudo-terminal, the paced output with its injected faults and the poll loop.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include "Faults.h"
#include "SignDisplay.h"
#include "SignPty.h"
#include "SignState.h"
#include "ToolMessages.h"
#include "VirtualSign.h"

using namespace lumeno;

namespace {

using Clock = std::chrono::steady_clock;

// Default firmware text for TOptions::Firmware. Because FirmwareGiven is tracked separately, a
// firmware stored in a state file is replaced only when --firmware was actually given.
const char *const kDefaultFirmware = "LUMENO-VS 1.0";

// Printed on standard output by --help. ParseOptions then returns 1, and main turns that into exit
// status 0.
const char *const kHelp = R"(Usage: lumeno-sign [OPTION]...
A virtual LED sign: speaks the sign's side of the serial protocol on a
pseudo-terminal, so the tool, tests and newcomers can work without hardware.

On start the path of the terminal (for example /dev/pts/3) is printed as the
first and only line on standard output; the tool opens that path as its port.
Every running sign also publishes a link $XDG_RUNTIME_DIR/lumeno/sign-<pid>
(or /tmp/lumeno-<uid>/sign-<pid> when XDG_RUNTIME_DIR is not set), which the
tool's port list shows. SIGINT or SIGTERM end the sign and remove its links.

Sign:
  --link PATH          also make a symbolic link PATH to the terminal
  --state FILE         keep the sign's state in FILE (written after every change,
                       atomically); a missing FILE is created; a damaged or
                       foreign FILE is refused and the sign does not start
  --sample             start with sample texts and pictures (when no state file
                       exists yet)
  --firmware TEXT      firmware text the sign reports (default "LUMENO-VS 1.0")
  --baud N             pace the output at N/10 bytes per second like a real line
                       (default: no pacing)
  --line-speed N       answer only while the tool has set the line to N bits
                       per second; bytes that arrive at any other speed are
                       garbage to the sign and ignored (default: any speed)

Faults (P is a probability from 0 to 1; all choices come from --seed):
  --drop-rate P        do not send an answer frame
  --corrupt-rate P     change one byte of an answer frame behind its header, so
                       the tool drops it as damaged
  --noise-rate P       send 1 to 16 garbage bytes (never 0x1B) before an answer
  --delay-ms N         send every answer N milliseconds late
  --error-rate P       refuse a valid write (text, graphic piece, clock,
                       settings) with status 6
  --silent-after N     answer the first N frames received, then nothing
  --hangup-after N     handle the first N frames received, then close the
                       terminal (the tool sees its port vanish) and exit
  --short-graphic N    answer reads of graphic item N (1 to 4) with a length
                       field one byte longer than the data sent, so the tool
                       cannot join the answer (every frame itself is sound)
  --seed S             seed of the fault generator (default 1)

Display:
  --display            also open a window that plays what the sign holds (as the
                       desktop tool's Sign Preview does) and follows every change
                       the tool writes; closing it ends the sign. Needs a display
                       (DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM)
  --snapshot T FILE    write the frame the sign shows T seconds after the start
                       of playing its current state (--state, --sample) as a
                       384 x 16 grey PNG FILE and exit; needs no display and
                       makes no terminal

Diagnostics:
  --verbose            log every frame in hexadecimal to standard error
                       ("<<" received, ">>" sent) with the faults applied, and
                       "line speed N bit/s" whenever the speed of the arriving
                       bytes changes
  --frame-log FILE     append one line per frame received from the tool
                       (hexadecimal bytes, escape byte through check byte)
  --help               show this help and exit
  --version            show the version and exit

Acknowledge status bytes: 0 done, 1 unknown command, 2 bad payload length,
3 bad index, 4 text longer than 250 / graphic longer than 768, 5 graphic
pieces do not add up to its data length, 6 injected error, 7 bad clock value.

Exit status: 0 after a signal or a hang-up, 1 when the terminal cannot be
made, 2 for bad options or an unusable state file.
)";

// Filled once by ParseOptions and only read after that: Run, Snapshot and RunWithDisplay all take
// it as const.
struct TOptions {
    std::string Link;
    std::string StatePath;
    std::string FrameLog;
    std::string Firmware = kDefaultFirmware;
    // Set whenever --firmware appears, even if its text equals the default. LoadState uses it to
    // overwrite the firmware of a loaded state file, while a fresh state always takes Firmware.
    bool FirmwareGiven = false;
    bool Sample = false;
    bool Verbose = false;
    bool Display = false;
    bool Snapshot = false;
    // The seconds come from the --snapshot value itself. SnapshotFile is the first positional
    // argument left after option parsing.
    double SnapshotAt = 0;
    std::string SnapshotFile;
    // 0 disables pacing. TOutput turns N into 10/N seconds per byte, counting ten bit times per
    // byte.
    long Baud = 0;
    long LineSpeed = 0; // 0: answers at any speed
    TFaultOptions Faults;
};

// A self-pipe: OnSignal and the --display close callback each write one byte into the write end,
// and Run's poll watches the read end. It is created in Run unless RunWithDisplay already made it,
// and it is non-blocking so the handler's write never waits.
int gSignalPipe[2] = {-1, -1};
// Written into the signal pipe when the --display window is closed.
constexpr unsigned char kWindowClosed = 0;
// The --display window's feed: called with the state at start and after
// every change (on the loop's thread).
std::function<void(const TSignState &)> gShowState;

// Runs in signal context, so it only calls write and restores errno for the interrupted code. The
// byte is the signal number; kWindowClosed (0) is not a signal number, which lets the loop tell
// the two apart.
void OnSignal(int sig)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (::write(gSignalPipe[1], &b, 1) < 0) {
        // Nothing to do: the pipe is full, a signal is already pending.
    }
    errno = saved;
}

// Formats bytes as upper-case hex pairs separated by single spaces, for example {0x1B, 0x0A} gives
// "1B 0A". Reserving size*3 covers two digits and one space per byte.
std::string Hex(const uint8_t *data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 3);
    for (size_t i = 0; i < size; ++i) {
        if (i)
            out.push_back(' ');
        // High nibble first, then the low nibble.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Every diagnostic goes to standard error with a fixed prefix, so standard output keeps only the
// terminal path.
void Say(const std::string &line)
{
    std::fprintf(stderr, "lumeno-sign: %s\n", line.c_str());
}

// The whole text must be a number from 0 to 1. The negated range test also rejects NaN, because
// comparisons with NaN are false. For example, "0.25" passes, "1.5" fails, and "0.5x" fails at
// *end.
bool ParseRate(const char *text, double &out)
{
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= 0.0 && v <= 1.0))
        return false;
    out = v;
    return true;
}

// Accepts only a decimal number from 0 to max; errno catches overflow. Callers that need at least
// 1 (baud, line speed, short-graphic) check that themselves.
bool ParseCount(const char *text, long max, long &out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > max)
        return false;
    out = v;
    return true;
}

// 0: go on; 1: exit 0 (help, version); 2: bad usage.
int ParseOptions(int argc, char **argv, TOptions &o)
{
    // Codes start at 256, so they can never equal a character getopt_long returns for short
    // options or errors.
    enum {
        optLink = 256,
        optState,
        optSample,
        optFirmware,
        optBaud,
        optDrop,
        optCorrupt,
        optNoise,
        optDelay,
        optError,
        optSilent,
        optHangup,
        optShortGraphic,
        optSeed,
        optVerbose,
        optFrameLog,
        optHelp,
        optVersion,
        optLineSpeed,
        optDisplay,
        optSnapshot,
    };
    static const option longOptions[] = {
        {"link", required_argument, nullptr, optLink},
        {"state", required_argument, nullptr, optState},
        {"sample", no_argument, nullptr, optSample},
        {"firmware", required_argument, nullptr, optFirmware},
        {"baud", required_argument, nullptr, optBaud},
        {"line-speed", required_argument, nullptr, optLineSpeed},
        {"drop-rate", required_argument, nullptr, optDrop},
        {"corrupt-rate", required_argument, nullptr, optCorrupt},
        {"noise-rate", required_argument, nullptr, optNoise},
        {"delay-ms", required_argument, nullptr, optDelay},
        {"error-rate", required_argument, nullptr, optError},
        {"silent-after", required_argument, nullptr, optSilent},
        {"hangup-after", required_argument, nullptr, optHangup},
        {"short-graphic", required_argument, nullptr, optShortGraphic},
        {"seed", required_argument, nullptr, optSeed},
        {"verbose", no_argument, nullptr, optVerbose},
        {"frame-log", required_argument, nullptr, optFrameLog},
        {"help", no_argument, nullptr, optHelp},
        {"version", no_argument, nullptr, optVersion},
        {"display", no_argument, nullptr, optDisplay},
        {"snapshot", required_argument, nullptr, optSnapshot},
        {nullptr, 0, nullptr, 0},
    };
    // Silences getopt's own messages; every error is reported through Say instead.
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, "", longOptions, nullptr);
        if (c == -1)
            break;
        const char *arg = optarg;
        // Reports the offending value and returns 2, so each case can end with return bad(...).
        auto bad = [&](const char *what) {
            Say(std::string("invalid value \"") + (arg ? arg : "") + "\" for " + what + " (see --help)");
            return 2;
        };
        long n = 0;
        switch (c) {
        case optLink: o.Link = arg; break;
        case optState: o.StatePath = arg; break;
        case optSample: o.Sample = true; break;
        case optFirmware:
            o.Firmware = arg;
            o.FirmwareGiven = true;
            if (o.Firmware.size() > 1024)
                return bad("--firmware (at most 1024 characters)");
            break;
        case optBaud:
            // A count of 0 passes ParseCount but is refused here, because 0 would mean no pacing.
            if (!ParseCount(arg, 4000000, o.Baud) || o.Baud == 0)
                return bad("--baud (1 to 4000000)");
            break;
        case optLineSpeed:
            if (!ParseCount(arg, 4000000, o.LineSpeed) || o.LineSpeed == 0)
                return bad("--line-speed (1 to 4000000)");
            break;
        case optDrop:
            if (!ParseRate(arg, o.Faults.DropRate))
                return bad("--drop-rate (0 to 1)");
            break;
        case optCorrupt:
            if (!ParseRate(arg, o.Faults.CorruptRate))
                return bad("--corrupt-rate (0 to 1)");
            break;
        case optNoise:
            if (!ParseRate(arg, o.Faults.NoiseRate))
                return bad("--noise-rate (0 to 1)");
            break;
        case optError:
            if (!ParseRate(arg, o.Faults.ErrorRate))
                return bad("--error-rate (0 to 1)");
            break;
        case optDelay:
            if (!ParseCount(arg, 600000, n))
                return bad("--delay-ms (0 to 600000)");
            o.Faults.DelayMs = static_cast<int>(n);
            break;
        case optSilent:
            // Counts of received frames, capped at 2000000000. The fault generator receives them
            // through o.Faults.
            if (!ParseCount(arg, 2000000000L, o.Faults.SilentAfter))
                return bad("--silent-after (a count of frames)");
            break;
        case optHangup:
            if (!ParseCount(arg, 2000000000L, o.Faults.HangupAfter))
                return bad("--hangup-after (a count of frames)");
            break;
        case optShortGraphic: {
            long item = 0;
            if (!ParseCount(arg, 4, item) || item < 1)
                return bad("--short-graphic (a graphic item, 1 to 4)");
            o.Faults.ShortGraphic = static_cast<int>(item);
            break;
        }
        case optSeed: {
            char *end = nullptr;
            errno = 0;
            // strtoull accepts a leading minus and wraps the value, so an argument starting with
            // '-' is refused explicitly.
            const unsigned long long v = std::strtoull(arg, &end, 10);
            if (errno != 0 || end == arg || *end != '\0' || arg[0] == '-')
                return bad("--seed (a non-negative whole number)");
            o.Faults.Seed = v;
            break;
        }
        case optVerbose: o.Verbose = true; break;
        case optFrameLog: o.FrameLog = arg; break;
        case optDisplay: o.Display = true; break;
        // strtod also accepts "inf" and "nan", which isfinite refuses. For example, "--snapshot
        // 2.5 out.png" gives SnapshotAt 2.5 and the file out.png.
        case optSnapshot: {
            char *end = nullptr;
            errno = 0;
            o.SnapshotAt = std::strtod(arg, &end);
            if (errno != 0 || end == arg || *end != '\0' || !std::isfinite(o.SnapshotAt) || o.SnapshotAt < 0)
                return bad("--snapshot (seconds, 0 or more, then the file)");
            o.Snapshot = true;
            break;
        }
        // Help and version both return 1, which main maps to exit 0.
        case optHelp: std::fputs(kHelp, stdout); return 1;
        case optVersion:
            std::printf("lumeno-sign %d.%d.%d.%d\n", LUMENO_VERSION_MAJOR, LUMENO_VERSION_MINOR, LUMENO_VERSION_PATCH,
                        LUMENO_VERSION_TWEAK);
            return 1;
        case ':': Say(std::string("option ") + argv[optind - 1] + " needs a value (see --help)"); return 2;
        default: Say(std::string("unknown option ") + argv[optind - 1] + " (see --help)"); return 2;
        }
    }
    // After the loop, optind points at the first argument that is not an option. With --snapshot,
    // that argument becomes the file.
    if (o.Snapshot && optind < argc)
        o.SnapshotFile = argv[optind++];
    if (o.Snapshot && o.SnapshotFile.empty()) {
        Say("--snapshot needs the seconds and the file to write (see --help)");
        return 2;
    }
    if (o.Snapshot && o.Display) {
        Say("--snapshot and --display do not go together (see --help)");
        return 2;
    }
    // Any argument still left is an error, and without --snapshot no positional argument is
    // allowed at all.
    if (optind < argc) {
        Say(std::string("unexpected argument \"") + argv[optind] + "\" (see --help)");
        return 2;
    }
    return 0;
}

// Frames on their way to the tool, each with the moment it may leave, sent
// no faster than the line speed when pacing is on.
class TOutput {
public:
    // FByteTime is seconds per byte, so 9600 gives about 1.04 ms per byte. A baud of 0 leaves it
    // at 0, which turns pacing off in Pump.
    TOutput(int fd, long baud) : FFd(fd), FByteTime(baud > 0 ? 10.0 / baud : 0.0) {}

    // Empty frames are not queued, so Pump never writes zero bytes. Items leave strictly in the
    // order they were added; since Run gives every answer the same delay, due times never
    // decrease.
    void Add(std::vector<uint8_t> bytes, Clock::time_point due)
    {
        if (!bytes.empty())
            FItems.push_back({std::move(bytes), due, 0});
    }
    bool Empty() const { return FItems.empty(); }
    void Clear() { FItems.clear(); }
    // True only when the last Pump hit a write that would block. Run then adds POLLOUT, so poll
    // wakes once the terminal drains.
    bool WantsWritable() const { return FBlocked; }

    // Writes what is due. Returns the next moment something becomes due
    // (Clock::time_point::max() when nothing waits or the port is full).
    Clock::time_point Pump(Clock::time_point now)
    {
        // Cleared on every call and set again only when this call's write blocks.
        FBlocked = false;
        while (!FItems.empty()) {
            TItem &it = FItems.front();
            // Only the head is checked: while it waits, every item behind it waits too.
            if (it.Due > now)
                return it.Due;
            size_t chunk = it.Bytes.size() - it.Pos;
            if (FByteTime > 0) {
                // The line is still busy with bytes already written, so the next attempt is at
                // FLineFreeAt.
                if (FLineFreeAt > now)
                    return FLineFreeAt;
                // About 5 ms of line time per write keeps the timing smooth.
                const size_t perSlice = static_cast<size_t>(0.005 / FByteTime);
                chunk = std::min(chunk, std::max<size_t>(1, perSlice));
            }
            // The write may be partial. Pos records the progress, so the next pass resumes in the
            // middle of the frame.
            const ssize_t n = ::write(FFd, it.Bytes.data() + it.Pos, chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // A write that would block keeps the queue and waits for POLLOUT. Any other error
                // discards everything queued.
                FBlocked = errno == EAGAIN || errno == EWOULDBLOCK;
                if (!FBlocked)
                    FItems.clear(); // a broken port: the loop notices on reading
                return Clock::time_point::max();
            }
            it.Pos += static_cast<size_t>(n);
            // The busy time starts from the later of the previous free time and now, so an idle
            // line builds up no credit. For example, 4 bytes at 9600 keep the line busy about 4.2
            // ms from now.
            if (FByteTime > 0)
                FLineFreeAt =
                    std::max(FLineFreeAt, now) + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(FByteTime * static_cast<double>(n)));
            if (it.Pos == it.Bytes.size())
                FItems.pop_front();
        }
        return Clock::time_point::max();
    }

private:
    struct TItem {
        std::vector<uint8_t> Bytes;
        Clock::time_point Due;
        // Number of bytes of Bytes already written.
        size_t Pos;
    };
    int FFd;
    double FByteTime;
    // Starts at the clock's epoch, earlier than any now, so the first write is not held back.
    Clock::time_point FLineFreeAt{};
    std::deque<TItem> FItems;
    bool FBlocked = false;
};

// The state to play; with `save` false (a snapshot) no file is made or written.
bool LoadState(const TOptions &o, TSignState &state, bool save = true)
{
    // The fresh state is used when there is no state path or the file is missing. --sample and the
    // firmware therefore shape only a new state, apart from the firmware override below.
    const TSignState fresh = o.Sample ? TSignState::Sample(o.Firmware) : TSignState::Defaults(o.Firmware);
    if (o.StatePath.empty()) {
        state = fresh;
        return true;
    }
    std::string text, error;
    bool missing = false;
    // missing separates a file that does not exist (start fresh and create it) from one that
    // cannot be read (refuse to start).
    if (!ReadWholeFile(o.StatePath, text, missing, error)) {
        if (!missing) {
            Say(error);
            return false;
        }
        state = fresh;
    } else if (!TSignState::Parse(text, state, error)) {
        Say("state file " + o.StatePath + " is not usable (" + error +
            "); refusing to start so that it is not overwritten. Move it away or choose "
            "another --state file.");
        return false;
    } else if (o.FirmwareGiven) {
        state.Firmware = o.Firmware;
    }
    // Writing right away creates a missing file at start and rewrites a loaded one in serialized
    // form, including a --firmware override. Snapshot passes save false so no file is touched.
    if (save && !WriteFileAtomically(o.StatePath, state.Serialize(), error)) {
        Say("cannot write the state file: " + error);
        return false;
    }
    return true;
}

// Sets up the state, frame log, signal pipe, handlers, terminal and links, then prints the path,
// wires the sign and runs the poll loop until a signal, a window close, a hang-up or a failure. It
// returns 2 for state, log or --link problems, 1 for pipe, terminal or poll failures, and 0
// otherwise.
int Run(const TOptions &o)
{
    TSignState state;
    if (!LoadState(o, state))
        return 2;

    int frameLog = -1;
    if (!o.FrameLog.empty()) {
        // O_APPEND makes lines from successive runs accumulate in the same log.
        frameLog = ::open(o.FrameLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (frameLog < 0) {
            Say("cannot open the frame log " + o.FrameLog + ": " + std::strerror(errno));
            return 2;
        }
    }

    // Skipped when RunWithDisplay has already made the pipe, so the window's close callback and
    // the loop share it.
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Say(std::string("cannot create a pipe: ") + std::strerror(errno));
        return 1;
    }
    // Without SA_RESTART, a signal makes poll fail with EINTR; the loop retries, and the byte
    // waiting in the pipe then ends it.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, a write to a port nobody reads returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    TSignPty pty;
    std::string error;
    if (!pty.Open(error)) {
        Say(error);
        return 1;
    }
    const std::string slave = pty.SlavePath();

    std::string published;
    const std::string folder = SignLinkFolder();
    // Failing to publish is only reported and the sign still runs. A failing --link is fatal, and
    // it first removes the published link already made.
    if (PrepareSignLinkFolder(folder, error)) {
        published = folder + "/sign-" + std::to_string(::getpid());
        if (!MakeSignLink(slave, published, error)) {
            Say(error + " (the sign is not published)");
            published.clear();
        }
    } else {
        Say(error + " (the sign is not published)");
    }
    bool linked = false;
    if (!o.Link.empty()) {
        if (!MakeSignLink(slave, o.Link, error)) {
            Say(error);
            if (!published.empty())
                RemoveSignLink(slave, published);
            return 2;
        }
        linked = true;
    }

    // The path is the single line on standard output. fflush makes it visible at once to a parent
    // reading through a pipe, where stdout is not line-buffered.
    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);
    {
        std::string where = "sign on " + slave;
        if (linked)
            where += ", link " + o.Link;
        if (!published.empty())
            where += ", published as " + published;
        Say(where);
    }

    // faults is declared before sign, which keeps a pointer to it, so faults is destroyed after
    // sign.
    TFaultInjector faults(o.Faults);
    TVirtualSign sign(state, &faults);
    TOutput output(pty.MasterFd(), o.Baud);
    const auto delay = std::chrono::milliseconds(o.Faults.DelayMs);

    // Order per answer: skip it when no tool holds the port, maybe drop it, prepend noise, maybe
    // corrupt a copy (frame is const), then queue noise and frame as one item so they leave
    // together.
    sign.OnSend = [&](const std::vector<uint8_t> &frame) {
        if (!pty.ToolPresent()) {
            // Answers to the last bytes of a program that has closed the port
            // would wait in the terminal for the next one that opens it.
            if (o.Verbose)
                Say("-- nobody on the port, not sent: " + Hex(frame.data(), frame.size()));
            return;
        }
        if (faults.DropFrame()) {
            if (o.Verbose)
                Say("!! dropped " + Hex(frame.data(), frame.size()));
            return;
        }
        std::vector<uint8_t> out = faults.Noise();
        if (o.Verbose && !out.empty())
            Say("~~ noise " + Hex(out.data(), out.size()));
        std::vector<uint8_t> copy = frame;
        const bool corrupted = faults.CorruptFrame(copy);
        if (o.Verbose)
            Say(std::string(corrupted ? ">> (corrupted) " : ">> ") + Hex(copy.data(), copy.size()));
        out.insert(out.end(), copy.begin(), copy.end());
        // With --delay-ms 0 the item is due at once and goes out on the next Pump.
        output.Add(std::move(out), Clock::now() + delay);
    };
    // Each received frame becomes one hex line in the frame log; a failed write is reported and
    // the sign carries on.
    sign.OnFrameReceived = [&](const uint8_t *frame, size_t size) {
        const std::string hex = Hex(frame, size);
        if (o.Verbose)
            Say("<< " + hex);
        if (frameLog >= 0) {
            const std::string line = hex + "\n";
            if (::write(frameLog, line.data(), line.size()) < 0)
                Say(std::string("cannot write the frame log: ") + std::strerror(errno));
        }
    };
    if (o.Verbose)
        sign.OnLog = [](const std::string &line) { Say(line); };
    // The window gets the initial state before the loop starts and every later one from
    // OnStateChanged. gShowState is empty without --display.
    if (gShowState)
        gShowState(sign.State());
    // Each change is saved whole through an atomic write. A failure is only reported, and the sign
    // goes on with the state it holds in memory.
    sign.OnStateChanged = [&] {
        if (gShowState)
            gShowState(sign.State());
        if (o.StatePath.empty())
            return;
        std::string why;
        if (!WriteFileAtomically(o.StatePath, sign.State().Serialize(), why))
            Say("cannot save the state: " + why);
    };

    int exitCode = 0;
    bool hangup = false;
    // Set once, on the first pass where a hang-up is requested and nothing is left queued.
    Clock::time_point hangupDeadline{};
    // Starts at 0, so with --verbose the speed of the first arriving bytes is always logged.
    uint32_t lineSpeed = 0; // speed of the last bytes that arrived
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = output.Pump(now);
        // The hang-up waits until every queued answer has been written, then until the tool has
        // read it or 2 s have passed, checking every 5 ms.
        if (sign.HangupRequested() && output.Empty()) {
            // Give the tool a moment to read the last answer, then let the
            // port vanish under it.
            if (!hangup) {
                hangup = true;
                hangupDeadline = now + std::chrono::seconds(2);
            }
            if (pty.PendingForTool() == 0 || now >= hangupDeadline) {
                Say("hanging up after " + std::to_string(sign.FramesReceived()) + " frames");
                break;
            }
            wake = std::min(wake, now + std::chrono::milliseconds(5));
        }
        int timeout = -1;
        if (wake != Clock::time_point::max()) {
            // Rounding up keeps poll from waking just before the due time and spinning; for
            // example, 2.3 ms becomes 3. With nothing scheduled, the timeout stays -1 and poll
            // waits for an event.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
        }
        pollfd fds[3] = {
            {gSignalPipe[0], POLLIN, 0},
            {pty.MasterFd(), static_cast<short>(POLLIN | (output.WantsWritable() ? POLLOUT : 0)), 0},
            {pty.WatchFd(), POLLIN, 0},
        };
        // The watch descriptor is optional; when it is negative, only the first two entries are
        // polled.
        const nfds_t count = pty.WatchFd() >= 0 ? 3 : 2;
        if (::poll(fds, count, timeout) < 0) {
            if (errno == EINTR)
                continue;
            Say(std::string("poll failed: ") + std::strerror(errno));
            exitCode = 1;
            break;
        }
        // Checked before the terminal: any byte in the pipe ends the loop, even if reading it
        // fails.
        if (fds[0].revents & POLLIN) {
            unsigned char sig = 0;
            if (::read(gSignalPipe[0], &sig, 1) == 1)
                Say(sig == kWindowClosed ? std::string("stopping: the display window was closed")
                                         : std::string("stopping on ") + strsignal(sig));
            break;
        }
        if (count == 3 && (fds[2].revents & POLLIN)) {
            const TSignPty::TEvent ev = pty.ReadWatch();
            // When the tool closes the port, the link is reset and queued output is cleared, so
            // old answers never reach the next program that opens it.
            if (ev == TSignPty::TEvent::ToolClosed) {
                if (o.Verbose)
                    Say("the tool closed the port");
                sign.ResetLink();
                output.Clear();
            } else if (ev == TSignPty::TEvent::ToolOpened && o.Verbose) {
                Say("the tool opened the port");
            }
        }
        // POLLHUP and POLLERR are included so a failing master is read and its error seen. Each
        // pass reads at most 4096 bytes; the rest comes on later passes.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[4096];
            const ssize_t n = ::read(pty.MasterFd(), buf, sizeof buf);
            if (n > 0) {
                // The speed in effect when the bytes arrive decides whether
                // the sign can make sense of them.
                const uint32_t speed = pty.LineSpeed();
                if (speed != lineSpeed) {
                    lineSpeed = speed;
                    if (o.Verbose)
                        Say("line speed " + std::to_string(speed) + " bit/s");
                }
                // With --line-speed, bytes that arrive at another speed are dropped. Once a
                // hang-up is requested, incoming bytes are read but no longer handed to the sign.
                if (o.LineSpeed > 0 && speed != static_cast<uint32_t>(o.LineSpeed)) {
                    if (o.Verbose)
                        Say("-- not at " + std::to_string(o.LineSpeed) +
                            " bit/s, ignored: " + Hex(buf, static_cast<size_t>(n)));
                } else if (!sign.HangupRequested()) {
                    sign.OnBytes(buf, static_cast<size_t>(n));
                }
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                Say(std::string("the terminal failed: ") + std::strerror(errno));
                exitCode = 1;
                break;
            } else if (n == 0 || (fds[1].revents & POLLHUP)) {
                // Not expected while the sign holds the slave side open; avoid spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    // Removes only the links this run made; RemoveSignLink also receives the terminal path.
    if (linked)
        RemoveSignLink(slave, o.Link);
    if (!published.empty())
        RemoveSignLink(slave, published);
    pty.Close();
    if (frameLog >= 0)
        ::close(frameLog);
    return exitCode;
}

// --snapshot: one frame of the state, no terminal.
int Snapshot(int &argc, char **argv, const TOptions &o)
{
    TSignState state;
    if (!LoadState(o, state, false))
        return 2;
    std::string error;
    if (!WriteSignSnapshot(argc, argv, state, o.SnapshotAt, o.SnapshotFile, error)) {
        Say(error);
        return 2;
    }
    return 0;
}

// --display: the window on the main thread, the sign's loop on another.
int RunWithDisplay(int &argc, char **argv, const TOptions &o)
{
    std::string why;
    if (!DisplayAvailable(why)) {
        Say("--display: " + why);
        return 2;
    }
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Say(std::string("cannot create a pipe: ") + std::strerror(errno));
        return 1;
    }
    TSignDisplay display(argc, argv);
    gShowState = [&](const TSignState &state) {
        if (o.Verbose)
            display.Show(state, [](const std::string &line) { Say(line); });
        else
            display.Show(state);
    };
    int exitCode = 0;
    // When Run returns, the window is told to quit, which lets Exec return on the main thread.
    std::thread loop([&] {
        exitCode = Run(o);
        display.Quit();
    });
    // Closing the window writes kWindowClosed into the pipe, which stops Run's loop; the loop
    // thread then calls Quit.
    display.Exec([] {
        const unsigned char b = kWindowClosed;
        if (::write(gSignalPipe[1], &b, 1) < 0) {
            // The loop is already stopping.
        }
    });
    loop.join();
    // Cleared after join, when no loop thread can call it any more.
    gShowState = nullptr;
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    // Standard error holds the sign's own lines: Qt's notes about the
    // environment stay out of it.
    InstallToolMessageHandler("lumeno-sign");
    TOptions o;
    // 1 means help or version was shown and the program exits 0; 2 means bad usage and exit status
    // 2.
    const int parsed = ParseOptions(argc, argv, o);
    if (parsed == 1)
        return 0;
    if (parsed == 2)
        return 2;
    // Snapshot is checked first; ParseOptions already refuses --snapshot together with --display.
    if (o.Snapshot)
        return Snapshot(argc, argv, o);
    if (o.Display)
        return RunWithDisplay(argc, argv, o);
    return Run(o);
}
