// The real lumeno-sign program, driven over its pseudo-terminal by a small
// scripted client built on the project's frame codec.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "LED_Commands.h"
#include "PALED.h"
#include "SignProcess.h"
#include "SignState.h"
#include "VirtualSign.h"
#include "ToolRun.h"

using namespace lumeno;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: CI machines are slow and busy; nothing waits this long when all is well.
constexpr int kAnswerTimeoutMs = 3000;
// How long "no answer" is watched for.
constexpr int kQuietMs = 300;

using testsupport::ReadText;

// A scratch folder, removed at the end.
struct TScratch {
    fs::path Dir;
    TScratch()
    {
        char tmpl[] = "/tmp/lumeno-sign-test-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not
        // a string literal; the result is also the folder handed to each sign as its runtime
        // folder, where it publishes its links under lumeno/.
        Dir = ::mkdtemp(tmpl);
    }
    ~TScratch()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
};

// One running lumeno-sign. The terminal path is the first line it prints;
// every start writes its errors into a fresh file in the scratch folder.
class TSignProcess {
public:
    // Killing in the destructor means a test that fails an ASSERT part-way still leaves no sign
    // running.
    ~TSignProcess() { FProc.Kill(); }

    bool Start(const std::vector<std::string> &args, const fs::path &runtimeDir)
    {
        // The start counter gives each start its own error file, so a restart does not overwrite
        // what the earlier run wrote: the second Start writes stderr-2.
        FStderr = (runtimeDir / ("stderr-" + std::to_string(++FStarts))).string();
        const bool ok = FProc.Start(LUMENO_SIGN_BIN, args, runtimeDir.string(), FStderr, kAnswerTimeoutMs);
        // Path is copied even when the start failed, so a failing test can still print it.
        Path = FProc.Path();
        return ok;
    }

    // Sends `sig` and waits for the exit; the exit code, or -1.
    int Stop(int sig = SIGTERM) { return FProc.Stop(kAnswerTimeoutMs, sig); }
    // Exit code once the program ended by itself within the time, else -1.
    int WaitExit(int timeoutMs) { return FProc.WaitExit(timeoutMs); }
    pid_t Pid() const { return FProc.Pid(); }
    std::string Stderr() const { return ReadText(FStderr); }

    std::string Path;

private:
    testsupport::TSignProcess FProc;
    int FStarts = 0;
    std::string FStderr;
};

// One decoded frame from the sign; Data is a copy of the bytes the parser points at.
struct TFrame {
    uint8_t Command = 0;
    uint8_t Flag = 0;
    std::vector<uint8_t> Data;
};

// The tool's side, scripted: opens the terminal like the serial driver does
// (raw, exclusive) and speaks through the frame codec.
class TSignClient {
public:
    TSignClient()
    {
        // The codec calls this with every packet it has completed; only packets that ParseLEDFrame
        // accepts are queued, so a damaged frame simply never reaches Receive.
        FCodec.OnPacket = [this](TCustomAutomata &c) {
            for (int32_t i = 0; i < c.PacketCount(); ++i) {
                const PPack p = c.GetPacket(i);
                TLEDFrame f;
                if (ParseLEDFrame(p->Data.get(), static_cast<size_t>(p->DataSize), f))
                    FFrames.push_back({f.Command, f.Flag, std::vector<uint8_t>(f.Data, f.Data + f.Len)});
            }
        };
    }
    ~TSignClient() { Close(); }

    bool Open(const std::string &path)
    {
        // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and
        // O_NONBLOCK keeps reads from blocking, since all waiting is done with poll.
        FFd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (FFd < 0)
            return false;
        ::ioctl(FFd, TIOCEXCL);
        // Raw mode turns off echo, line editing and byte translation, so frame bytes pass through
        // unchanged in both directions.
        termios t{};
        ::tcgetattr(FFd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(FFd, TCSANOW, &t);
        return true;
    }
    void Close()
    {
        // Close drops exclusive use before closing so the next opener is let in;
        // CloseKeepingExclusive skips that step on purpose.
        if (FFd >= 0) {
            ::ioctl(FFd, TIOCNXCL);
            ::close(FFd);
        }
        FFd = -1;
    }
    // Closes without giving up exclusive use, as a crashing program would.
    void CloseKeepingExclusive()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    int Fd() const { return FFd; }

    // The default LED_FLAG_LAST sends the command as a single, final piece.
    void Send(uint8_t code, const std::vector<uint8_t> &payload = {}, uint8_t flag = LED_FLAG_LAST)
    {
        Write(FCodec.FormatCommand(MakeCommandBody(code, payload.data(), payload.size(), flag)));
    }
    void Ack(uint8_t code, uint8_t flag) { Write(FCodec.FormatCommand(MakeAckBody(code, flag))); }
    void Write(const std::vector<uint8_t> &bytes)
    {
        // The whole frame must go out in one write; a short write fails the test.
        ASSERT_EQ(::write(FFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The next frame from the sign, or nothing within the time.
    std::optional<TFrame> Receive(int timeoutMs = kAnswerTimeoutMs)
    {
        // Frames already queued from an earlier batch are returned without reading; otherwise one
        // batch at a time is fed to the codec until a frame completes, and a partial frame stays
        // inside the codec between batches.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (FFrames.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            std::vector<uint8_t> raw = ReadRaw(static_cast<int>(left.count()), true);
            FCodec.OnData(raw.data(), raw.size());
        }
        TFrame f = FFrames.front();
        FFrames.pop_front();
        return f;
    }
    // Raw bytes: those that arrive within `ms` (or, with firstOnly, the
    // first batch that arrives within it).
    std::vector<uint8_t> ReadRaw(int ms, bool firstOnly = false)
    {
        // Collects bytes until the time runs out, poll reports nothing or a hang-up, or a read
        // returns nothing.
        std::vector<uint8_t> out;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            // When the sign closes its side of the pseudo-terminal, poll reports a hang-up or
            // error and reads fail with EIO; both count as a hang-up.
            if (p.revents & (POLLHUP | POLLERR)) {
                FHungUp = true;
                break;
            }
            uint8_t buf[4096];
            const ssize_t n = ::read(FFd, buf, sizeof buf);
            if (n <= 0) {
                // A later empty read resets the flag, so HungUp reflects only the last read.
                FHungUp = n < 0 && errno == EIO;
                break;
            }
            out.insert(out.end(), buf, buf + n);
            if (firstOnly)
                break;
        }
        return out;
    }
    bool HungUp() const { return FHungUp; }

    // A read with a single data answer.
    std::optional<TFrame> Ask(uint8_t code, const std::vector<uint8_t> &payload = {})
    {
        Send(code, payload);
        auto f = Receive();
        // Only a final answer whose command has bit 7 set is acknowledged, with ACK_LAST; for
        // example the settings answer 0x8A is followed by Ack(0x8A, LED_FLAG_ACK_LAST).
        if (f && f->Flag == LED_FLAG_LAST && (f->Command & 0x80) && f->Flag != 3 && f->Flag != 4)
            Ack(f->Command, LED_FLAG_ACK_LAST);
        return f;
    }
    // A graphic read: every piece acknowledged, the pieces joined.
    std::vector<uint8_t> ReadGraph(uint8_t index)
    {
        // The sign sends a graphic in pieces and waits for each acknowledge: MORE pieces get
        // ACK_MORE, the final one ACK_LAST. The loop allows eight pieces and stops early, with a
        // failure, when one does not come.
        Send(cmdReadGraph, {index});
        std::vector<uint8_t> joined;
        for (int i = 0; i < 8; ++i) {
            auto f = Receive();
            EXPECT_TRUE(f.has_value());
            if (!f)
                break;
            EXPECT_EQ(f->Command, 0x84);
            joined.insert(joined.end(), f->Data.begin(), f->Data.end());
            Ack(f->Command, f->Flag == LED_FLAG_MORE ? LED_FLAG_ACK_MORE : LED_FLAG_ACK_LAST);
            if (f->Flag == LED_FLAG_LAST)
                break;
        }
        return joined;
    }
    // A write: the status of its acknowledge, or -1 when none came.
    int Write(uint8_t code, const std::vector<uint8_t> &payload, uint8_t flag = LED_FLAG_LAST)
    {
        // Returns the status byte only when the answer is the command with bit 7 set, carries
        // exactly one byte and has the flag matching what was sent (ACK_MORE after MORE, ACK_LAST
        // otherwise); anything else gives -1.
        Send(code, payload, flag);
        auto f = Receive();
        if (!f || f->Command != (code | 0x80) || f->Data.size() != 1 ||
            f->Flag != (flag == LED_FLAG_MORE ? LED_FLAG_ACK_MORE : LED_FLAG_ACK_LAST))
            return -1;
        return f->Data[0];
    }

private:
    int FFd = -1;
    bool FHungUp = false;
    TpaLED FCodec;
    // Frames decoded beyond the one Receive returns wait here in order of arrival.
    std::deque<TFrame> FFrames;
};

// Members are destroyed in reverse order: the client closes, then the sign is killed, and only
// then is the scratch folder removed.
class SignProcess : public ::testing::Test {
protected:
    TScratch FScratch;
    TSignProcess FSign;
    TSignClient FClient;

    void Start(const std::vector<std::string> &args)
    {
        ASSERT_TRUE(FSign.Start(args, FScratch.Dir)) << FSign.Stderr();
        // rfind with position 0 is a prefix test: the reported path must be a /dev/pts terminal.
        ASSERT_EQ(FSign.Path.rfind("/dev/pts/", 0), 0u) << FSign.Path;
        ASSERT_TRUE(FClient.Open(FSign.Path)) << std::strerror(errno);
    }
    std::string Scratch(const std::string &name) const { return (FScratch.Dir / name).string(); }
};

std::vector<uint8_t> TextPayload(uint8_t index, const std::string &text)
{
    // The header's fixed bytes come first, then the text; the header's sixth byte holds the text's
    // length, so "kept" gives 4.
    std::vector<uint8_t> p(LED_TEXT_HEADER_SIZE + text.size());
    const uint8_t head[] = {index, 1, 20, 0, 3, static_cast<uint8_t>(text.size())};
    std::copy(std::begin(head), std::end(head), p.begin());
    std::copy(text.begin(), text.end(), p.begin() + LED_TEXT_HEADER_SIZE);
    return p;
}

} // namespace

TEST_F(SignProcess, FullReadShowsTheSampleState)
{
    Start({"--sample", "--firmware", "VS-TEST 2.5"});
    // The state is built in this process; the sign started with --sample must hold exactly the
    // same bytes.
    const TSignState sample = TSignState::Sample("");
    auto f = FClient.Ask(cmdReadFW);
    ASSERT_TRUE(f);
    EXPECT_EQ(std::string(f->Data.begin(), f->Data.end()), "VS-TEST 2.5");
    f = FClient.Ask(cmdReadClock);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Command, 0x88);
    EXPECT_EQ(f->Data.size(), 6u);
    f = FClient.Ask(cmdReadSettings);
    ASSERT_TRUE(f);
    EXPECT_TRUE(std::equal(f->Data.begin(), f->Data.end(), sample.Settings.begin()));
    for (uint8_t i = 0; i < LED_TEXT_COUNT; ++i) {
        f = FClient.Ask(cmdReadText, {i});
        ASSERT_TRUE(f) << "text " << int(i);
        ASSERT_EQ(f->Data.size(), LED_TEXT_RECORD_SIZE);
        EXPECT_TRUE(std::equal(f->Data.begin(), f->Data.end(), sample.Texts[i].begin()));
    }
    // The text of a record starts after its six header bytes.
    EXPECT_EQ(std::string(sample.Texts[0].begin() + 6, sample.Texts[0].begin() + 6 + 17), "Welcome to Lumeno");
    for (uint8_t i = 0; i < LED_GRAPH_COUNT; ++i) {
        const std::vector<uint8_t> g = FClient.ReadGraph(i);
        // Bytes 5 and 6 of a graphic record hold its data length, low byte first; the whole record
        // is seven header bytes plus that length, so a length of 600 gives 607 bytes.
        const size_t m = sample.Graphs[i][5] | (sample.Graphs[i][6] << 8);
        ASSERT_EQ(g.size(), 7 + m) << "graph " << int(i);
        EXPECT_TRUE(std::equal(g.begin(), g.end(), sample.Graphs[i].begin()));
    }
}

TEST_F(SignProcess, WritesReadBackAndTheClockRuns)
{
    Start({});
    EXPECT_EQ(FClient.Write(cmdWriteText, TextPayload(5, "Over the line")), sstOK);
    auto f = FClient.Ask(cmdReadText, {5});
    ASSERT_TRUE(f);
    const auto expect = TextPayload(5, "Over the line");
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), f->Data.begin()));

    // A graphic of 600 data bytes leaves as pieces of 256, 256 and 95 bytes.
    std::vector<uint8_t> rec = {3, 255, 255, 1, 4, 600 & 0xFF, 600 >> 8};
    for (int i = 0; i < 600; ++i)
        rec.push_back(static_cast<uint8_t>(i % 251));
    // Two MORE pieces and then a final one, each answered by its own acknowledge: 256 + 256 + 95 =
    // 607 bytes.
    EXPECT_EQ(FClient.Write(cmdWriteGraph, {rec.begin(), rec.begin() + 256}, LED_FLAG_MORE), sstOK);
    EXPECT_EQ(FClient.Write(cmdWriteGraph, {rec.begin() + 256, rec.begin() + 512}, LED_FLAG_MORE), sstOK);
    EXPECT_EQ(FClient.Write(cmdWriteGraph, {rec.begin() + 512, rec.end()}), sstOK);
    EXPECT_EQ(FClient.ReadGraph(3), rec);

    EXPECT_EQ(FClient.Write(cmdWriteSettings, {4, 1, 40, 0x21, 0x04}), sstOK);
    f = FClient.Ask(cmdReadSettings);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Data, (std::vector<uint8_t>{4, 1, 40, 0x21, 0x04}));

    EXPECT_EQ(FClient.Write(cmdSetClock, {0x03, 0x05, 0x09, 0x07, 0x11, 0x18}), sstOK);
    f = FClient.Ask(cmdReadClock);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->Data.size(), 6u);
    // Only the first clock byte may move between the set and the read; the other five must come
    // back as written.
    EXPECT_GE(f->Data[0], 0x03);
    EXPECT_LE(f->Data[0], 0x20); // a slow machine may take a while
    EXPECT_EQ(std::vector<uint8_t>(f->Data.begin() + 1, f->Data.end()),
              (std::vector<uint8_t>{0x05, 0x09, 0x07, 0x11, 0x18}));

    // Index 10 is refused with sstBadIndex.
    EXPECT_EQ(FClient.Write(cmdWriteText, TextPayload(10, "x")), sstBadIndex);
}

TEST_F(SignProcess, NextGraphicPieceWaitsForTheAcknowledge)
{
    Start({"--sample"});
    // 775 bytes leave as 256, 256, 256 and 7.
    FClient.Send(cmdReadGraph, {0}); // the sample's first picture: 775 bytes
    auto first = FClient.Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Flag, LED_FLAG_MORE);
    EXPECT_EQ(first->Data.size(), 256u);
    // Nothing may arrive during the quiet window, because the second piece is held back until the
    // acknowledge.
    EXPECT_FALSE(FClient.Receive(kQuietMs)) << "a piece came before the acknowledge";
    FClient.Ack(cmdReadGraph, LED_FLAG_ACK_MORE);
    auto second = FClient.Receive();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Flag, LED_FLAG_MORE);
}

TEST_F(SignProcess, StateFileSurvivesARestart)
{
    const std::string state = Scratch("sign.state");
    Start({"--state", state});
    EXPECT_EQ(FClient.Write(cmdWriteText, TextPayload(2, "kept")), sstOK);
    EXPECT_EQ(FClient.Write(cmdWriteSettings, {1, 3, 60, 0x04, 0x00}), sstOK);
    // The client lets go of the port before the stop.
    FClient.Close();
    // The sign's temporary state file carries its pid: take it before the
    // stop reaps the process.
    const std::string tmp = state + ".tmp." + std::to_string(FSign.Pid());
    EXPECT_EQ(FSign.Stop(), 0);
    // A clean SIGTERM must leave no temporary state file behind.
    EXPECT_FALSE(fs::exists(tmp));

    // A fresh process on the same state file must read back both writes.
    TSignProcess again;
    ASSERT_TRUE(again.Start({"--state", state}, FScratch.Dir));
    TSignClient client;
    ASSERT_TRUE(client.Open(again.Path));
    auto f = client.Ask(cmdReadText, {2});
    ASSERT_TRUE(f);
    const auto expect = TextPayload(2, "kept");
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), f->Data.begin()));
    f = client.Ask(cmdReadSettings);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Data, (std::vector<uint8_t>{1, 3, 60, 0x04, 0x00}));
}

TEST_F(SignProcess, DamagedStateFileIsRefusedAndLeftAlone)
{
    const std::string state = Scratch("broken.state");
    {
        std::ofstream out(state);
        // The second line is not usable, so the sign must refuse the whole file.
        out << "lumeno-sign-state 1\nsettings 02\n";
    }
    TSignProcess sign;
    EXPECT_FALSE(sign.Start({"--state", state}, FScratch.Dir));
    // Exit code 2 marks a refused start; the message names the line and the file stays unchanged.
    EXPECT_EQ(sign.WaitExit(kAnswerTimeoutMs), 2);
    EXPECT_NE(sign.Stderr().find("not usable (line 2"), std::string::npos) << sign.Stderr();
    EXPECT_EQ(ReadText(state), "lumeno-sign-state 1\nsettings 02\n");
}

TEST_F(SignProcess, SigtermRemovesBothLinks)
{
    const std::string link = Scratch("my-sign");
    Start({"--link", link});
    // Besides the requested link, the sign publishes one named after its pid under the runtime
    // folder's lumeno directory.
    const fs::path published = FScratch.Dir / "lumeno" / ("sign-" + std::to_string(FSign.Pid()));
    EXPECT_EQ(fs::read_symlink(link).string(), FSign.Path);
    EXPECT_EQ(fs::read_symlink(published).string(), FSign.Path);
    // The tool opens the port through the link.
    TSignClient viaLink;
    // FClient holds exclusive use, so it must close first or the open through the link would be
    // refused.
    FClient.Close();
    ASSERT_TRUE(viaLink.Open(link));
    EXPECT_TRUE(viaLink.Ask(cmdReadSettings));
    EXPECT_EQ(FSign.Stop(SIGTERM), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_FALSE(fs::is_symlink(published));
}

TEST_F(SignProcess, StaleLinkOfADeadSignIsRemovedAtStart)
{
    fs::create_directories(FScratch.Dir / "lumeno");
    // A process id above the kernel's limit never runs.
    const fs::path stale = FScratch.Dir / "lumeno" / "sign-2147483000";
    // The target does not matter; only the dead pid in the name marks the link as stale.
    fs::create_symlink("/dev/pts/999", stale);
    Start({});
    EXPECT_FALSE(fs::is_symlink(stale));
}

TEST_F(SignProcess, SilentAfterStopsAnsweringAndTheFrameLogListsEveryFrame)
{
    const std::string log = Scratch("frames.log");
    // Frames are counted as the sign receives them, acknowledges included; the frame log lists
    // each received frame in hex, answered or not.
    Start({"--silent-after", "2", "--frame-log", log});
    EXPECT_TRUE(FClient.Ask(cmdReadSettings)); // frames 1 and 2 (the acknowledge)
    FClient.Send(cmdReadFW);                   // frame 3: no answer
    EXPECT_FALSE(FClient.Receive(kQuietMs));
    // A short pause gives the sign time to write the third line of its log.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadText(log), "1B 01 20 0A 00 00 02 32\n"
                             "1B 01 20 0A 01 00 04 00 35\n"
                             "1B 01 20 0C 00 00 02 34\n");
}

TEST_F(SignProcess, HangupAfterClosesThePortUnderTheTool)
{
    // After its first frame the sign answers it and then closes the terminal.
    Start({"--hangup-after", "1"});
    FClient.Send(cmdReadFW);
    auto f = FClient.Receive();
    ASSERT_TRUE(f) << "the last frame is answered before the hang-up";
    EXPECT_EQ(f->Command, 0x8C);
    // Reads until the hang-up shows or the time runs out.
    FClient.ReadRaw(kAnswerTimeoutMs);
    EXPECT_TRUE(FClient.HungUp());
    // A hang-up on purpose ends the process with exit code 0.
    EXPECT_EQ(FSign.WaitExit(kAnswerTimeoutMs), 0);
}

// True once the sign has taken note that the tool closed the port: it then
// clears the exclusive-use flag the tool left behind.
bool SignNoticedClose(const std::string &path)
{
    // Tries for up to 3 s, 300 tries 10 ms apart.
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            continue; // a normal user is still locked out
        // excl starts at 1 and the ioctl's result is checked, so a failed query never counts as
        // the flag being cleared.
        int excl = 1;
        const bool ok = ::ioctl(fd, TIOCGEXCL, &excl) == 0;
        ::close(fd);
        if (ok && excl == 0)
            return true;
    }
    return false;
}

TEST_F(SignProcess, ExclusiveUseEndsWhenTheToolCloses)
{
    Start({});
    EXPECT_TRUE(FClient.Ask(cmdReadSettings));
    // The flag stays set on the terminal, as after a crash; only the sign can clear it.
    FClient.CloseKeepingExclusive();
    // Root may open the port either way; the flag itself tells.
    EXPECT_TRUE(SignNoticedClose(FSign.Path));
    TSignClient again;
    ASSERT_TRUE(again.Open(FSign.Path));
    EXPECT_TRUE(again.Ask(cmdReadSettings));
}

TEST_F(SignProcess, AnswersNobodyReadBeforeClosingDoNotReachTheNextOpener)
{
    // The terminal hands bytes on a moment after they were written, so the
    // client waits until the sign got each command (its frame log tells)
    // before closing; the answer, held back 50 ms, then has nobody to go to.
    const std::string log = Scratch("frames.log");
    Start({"--delay-ms", "50", "--frame-log", log});
    // Three rounds, each leaving one answer held back with nobody left to read it.
    for (int i = 0; i < 3; ++i) {
        FClient.Send(cmdReadFW);
        auto received = [&] {
            const std::string text = ReadText(log);
            return std::count(text.begin(), text.end(), '\n');
        };
        // Waits, for at most 600 × 5 ms, until the log holds i+1 lines, meaning the sign has this
        // round's command.
        for (int k = 0; k < 600 && received() <= i; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        FClient.CloseKeepingExclusive();
        ASSERT_TRUE(SignNoticedClose(FSign.Path));
        ASSERT_TRUE(FClient.Open(FSign.Path));
    }
    // None of the three held answers may reach the reopened client.
    const std::vector<uint8_t> stale = FClient.ReadRaw(kQuietMs);
    EXPECT_TRUE(stale.empty()) << stale.size() << " stale bytes";
    auto f = FClient.Ask(cmdReadSettings);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Command, 0x8A);
}

TEST_F(SignProcess, SameSeedGivesTheSameFaults)
{
    // Each run starts its own sign with the same fault rates and alternates a settings write with
    // a settings read, sixteen frames in all, gathering what arrives in 60 ms after each and 200
    // ms at the end.
    auto run = [this](const std::string &seed) {
        TSignProcess sign;
        EXPECT_TRUE(sign.Start({"--seed", seed, "--drop-rate", "0.3", "--corrupt-rate", "0.3", "--noise-rate", "0.3",
                                "--error-rate", "0.5"},
                               FScratch.Dir));
        TSignClient client;
        EXPECT_TRUE(client.Open(sign.Path));
        std::vector<uint8_t> raw;
        for (int i = 0; i < 16; ++i) {
            if (i % 2)
                client.Send(cmdReadSettings);
            else
                client.Send(cmdWriteSettings, {1, 2, 3, 4, 5});
            const auto got = client.ReadRaw(60);
            raw.insert(raw.end(), got.begin(), got.end());
        }
        const auto rest = client.ReadRaw(200);
        raw.insert(raw.end(), rest.begin(), rest.end());
        return raw;
    };
    const std::vector<uint8_t> a = run("7");
    // The same seed must give byte-for-byte the same stream, and another seed a different one.
    EXPECT_EQ(a, run("7"));
    EXPECT_NE(a, run("8"));
    // Without faults the 16 answers take 16 x 9 or 16 x 13 bytes; here some
    // were dropped, changed or preceded by noise.
    EXPECT_NE(a.size(), 8u * 9 + 8u * 13);
}

TEST_F(SignProcess, PacingAndDelayHoldAnswersBack)
{
    // 2400 bits per second: 240 bytes per second, so 264 bytes take > 1 s.
    Start({"--baud", "2400", "--delay-ms", "200", "--sample"});
    // The time runs from the send, so it covers both the 200 ms delay and the paced sending.
    const auto start = Clock::now();
    FClient.Send(cmdReadGraph, {0});
    // A longer wait than usual, since pacing alone takes more than a second.
    auto f = FClient.Receive(5 * kAnswerTimeoutMs);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Data.size(), 256u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200 + 1000));
}

TEST(SignOptions, HelpNamesEveryOptionAndBadOptionsFail)
{
    const std::string bin = LUMENO_SIGN_BIN;
    // popen runs the command through the shell, and pclose returns its wait status, which must be
    // a clean exit with code 0.
    FILE *p = ::popen((bin + " --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string help;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        help.append(buf, n);
    EXPECT_EQ(::pclose(p), 0);
    for (const char *opt : {"--link", "--state", "--sample", "--firmware", "--baud", "--drop-rate", "--corrupt-rate",
                            "--noise-rate", "--delay-ms", "--error-rate", "--silent-after", "--hangup-after", "--seed",
                            "--verbose", "--frame-log", "--help"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    // Each bad command line, including a stray argument, must end with exit code 2; its output is
    // sent to /dev/null.
    for (const char *bad : {" --drop-rate 1.5", " --baud 0", " --bogus", " --seed -3", " extra"}) {
        const int rc = std::system((bin + bad + " >/dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << bad;
    }
}
