// The sign search (TSignFinder) against scripted pseudo-terminal peers that
// play a sign at one line speed, a silent line, a line that echoes, and ports
// that are busy or missing.
#include "CPDrv.h"
#include "LED_Commands.h"
#include "Loopback.h"
#include "PtyPeer.h"
#include "SignFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace lumeno;
using linktest::Bytes;
using linktest::PtyPeer;

namespace {

// Short per-speed time-out: the peers answer within milliseconds.
constexpr uint32_t kQuickMs = 60;

// A peer that notes the line speed of every frame it receives and answers a
// read-firmware request with `answer` only while the line is at `speed`
// (0: never).
struct TSpeedPeer {
    explicit TSpeedPeer(uint32_t speed,
                        std::vector<Bytes> answer = {linktest::SignFrame(0x8C, 2, {'F', 'W', ' ', '1'})})
    {
        Peer.Run([this, speed, answer](const Bytes &frame) {
            const uint32_t now = TCommPortDriver::LineSpeed(Peer.SlaveFd());
            {
                std::lock_guard<std::mutex> lock(Mx);
                Seen.push_back(now);
            }
            if (speed != 0 && now == speed && frame.size() > 3 && frame[3] == cmdReadFW)
                return answer;
            return std::vector<Bytes>{};
        });
    }
    // The peer's thread writes Seen: it stops before the members go.
    ~TSpeedPeer() { Peer.Stop(); }
    TSpeedPeer(const TSpeedPeer &) = delete;
    TSpeedPeer &operator=(const TSpeedPeer &) = delete;

    std::vector<uint32_t> SeenSpeeds()
    {
        std::lock_guard<std::mutex> lock(Mx);
        return Seen;
    }

    PtyPeer Peer;
    std::mutex Mx;
    std::vector<uint32_t> Seen;
};

std::vector<uint32_t> SpeedValues(size_t count)
{
    std::vector<uint32_t> v;
    for (size_t i = 0; i < count && i < TSignFinder::SearchSpeeds().size(); ++i)
        v.push_back(BaudRateToValue(TSignFinder::SearchSpeeds()[i]));
    return v;
}

} // namespace

TEST(SignFinder, SpeedOrderAndDefaultTimeOuts)
{
    const std::vector<uint32_t> expected = {57600, 9600, 19200, 38400, 115200, 110,    300,   600,
                                            1200,  2400, 4800,  14400, 56000,  128000, 256000};
    EXPECT_EQ(SpeedValues(100), expected); // every fixed rate once, the custom entry left out

    // The request is 8 bytes; with a 32-byte answer that is 400 bits on the line.
    EXPECT_EQ(TSignFinder::DefaultTimeoutMs(57600), 307u);
    EXPECT_EQ(TSignFinder::DefaultTimeoutMs(9600), 342u);
    EXPECT_EQ(TSignFinder::DefaultTimeoutMs(110), 3937u);
    EXPECT_EQ(TSignFinder::DefaultTimeoutMs(256000), 302u);
    uint32_t whole = 0;
    for (uint32_t b : expected)
        whole += TSignFinder::DefaultTimeoutMs(b);
    EXPECT_LT(whole, 12000u) << "a silent port's whole search must stay below 12 s";
}

TEST(SignFinder, FindsTheSignAtItsSpeedAfterTryingTheEarlierOnes)
{
    struct Case {
        uint32_t SignSpeed;
        size_t Position; // in the search order, from 1
    } cases[] = {{57600, 1}, {19200, 3}, {115200, 5}, {14400, 12}, {256000, 15}};
    for (const Case &c : cases) {
        TSpeedPeer peer(c.SignSpeed);
        ASSERT_TRUE(peer.Peer.Ok());
        std::vector<TFindResult> reports;
        const TFindResult r = TSignFinder::SearchPort(peer.Peer.SlavePath(), kQuickMs, nullptr,
                                                      [&](const TFindResult &p) { reports.push_back(p); });
        EXPECT_EQ(r.State, TFindState::Found) << c.SignSpeed;
        EXPECT_EQ(r.Baud, c.SignSpeed);
        EXPECT_TRUE(r.HasFirmware);
        EXPECT_EQ(r.Firmware, "FW 1");
        EXPECT_TRUE(r.Error.empty());
        // One request per speed, at the speeds of the table in order, and
        // none after the one that was answered.
        EXPECT_EQ(peer.SeenSpeeds(), SpeedValues(c.Position)) << c.SignSpeed;
        // The reports follow the search: each speed announced before it is tried.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().State, TFindState::Found);
        std::vector<uint32_t> announced;
        for (const TFindResult &p : reports)
            if (p.State == TFindState::Searching)
                announced.push_back(p.TryingBaud);
        EXPECT_EQ(announced, SpeedValues(c.Position));
    }
}

TEST(SignFinder, SilentEchoingOrNoisyLinesHaveNoSign)
{
    // A line that answers nothing, one that sends the request back (a
    // loop-back plug), one that answers with noise and a damaged frame.
    Bytes damaged = linktest::SignFrame(0x8C, 2, {'X'});
    damaged.back() ^= 0xFF;
    const std::vector<std::vector<Bytes>> behaviours = {
        {},
        {linktest::Frame({0x01, 0x20, cmdReadFW, 0, 0, 2})},
        {Bytes{0x00, 0x55, 0xAA, 0x1B, 0x01}, damaged},
    };
    for (size_t i = 0; i < behaviours.size(); ++i) {
        PtyPeer peer;
        ASSERT_TRUE(peer.Ok());
        const std::vector<Bytes> answer = behaviours[i];
        peer.Run([answer](const Bytes &) { return answer; });
        const TFindResult r = TSignFinder::SearchPort(peer.SlavePath(), kQuickMs, nullptr, {});
        EXPECT_EQ(r.State, TFindState::NoSign) << "behaviour " << i;
        EXPECT_EQ(r.Baud, 0u);
        EXPECT_FALSE(r.HasFirmware);
        EXPECT_EQ(r.SpeedsTried, static_cast<int>(TSignFinder::SearchSpeeds().size()));
        EXPECT_EQ(peer.Frames().size(), TSignFinder::SearchSpeeds().size()) << "behaviour " << i;
    }
}

TEST(SignFinder, AnAcknowledgeIsASignWithoutFirmwareText)
{
    TSpeedPeer peer(9600, {linktest::SignFrame(0x8C, LED_FLAG_ACK_LAST, {1})});
    const TFindResult r = TSignFinder::SearchPort(peer.Peer.SlavePath(), kQuickMs, nullptr, {});
    EXPECT_EQ(r.State, TFindState::Found);
    EXPECT_EQ(r.Baud, 9600u);
    EXPECT_FALSE(r.HasFirmware);
}

TEST(SignFinder, BusyAndMissingPortsAreReportedAndNotTried)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    peer.Run([](const Bytes &) { return std::vector<Bytes>{}; });
    // Another program's hold: its own open of the port with the lock taken.
    const int holder = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Case {
        std::string Port;
        int Errno;
        const char *Text;
    } cases[] = {
        {peer.SlavePath(), EBUSY, "busy (used by another program)"},
        {"/tmp/lumeno-no-such-port-0", ENOENT, "not found (no such port)"},
        {"", ENOENT, "not found (no such port)"},
    };
    for (const Case &c : cases) {
        std::vector<TFindResult> reports;
        const TFindResult r =
            TSignFinder::SearchPort(c.Port, kQuickMs, nullptr, [&](const TFindResult &p) { reports.push_back(p); });
        EXPECT_EQ(r.State, TFindState::Unusable) << c.Port;
        EXPECT_EQ(r.ErrorCode, c.Errno) << c.Port;
        EXPECT_EQ(r.Error, c.Text) << c.Port;
        EXPECT_EQ(r.SpeedsTried, 0);
        ASSERT_EQ(reports.size(), 1u) << "one report, no speed tried";
        EXPECT_EQ(reports[0].State, TFindState::Unusable);
    }
    EXPECT_TRUE(peer.Frames().empty()) << "nothing was written to the busy port";
    ::close(holder);
}

TEST(SignFinder, NetworkAddressesAreLeftAlone)
{
    // A listening socket: any connection attempt would wait in its queue.
    const testsupport::TLoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    const std::string hostPort = listener.HostPort();
    for (const char *scheme : {"socket://", "tcp://", "rfc2217://", "tls://", "rfc2217+tls://"}) {
        SCOPED_TRACE(scheme);
        const TFindResult r = TSignFinder::SearchPort(scheme + hostPort, 50, nullptr, nullptr);
        EXPECT_EQ(r.State, TFindState::Unusable);
        EXPECT_NE(r.Error.find("not searched"), std::string::npos) << r.Error;
    }
    EXPECT_EQ(listener.Accept(100), -1) << "nothing may have connected";
}

TEST(SignFinder, SearchesAllPortsAtOnceAndReportsEachInItsPlace)
{
    TSpeedPeer at19200(19200);
    TSpeedPeer at115200(115200);
    TSpeedPeer silent(0);
    const std::vector<std::string> ports = {silent.Peer.SlavePath(), "/tmp/lumeno-no-such-port-1",
                                            at19200.Peer.SlavePath(), at115200.Peer.SlavePath()};
    TSignFinder finder;
    finder.SetPorts(ports);
    finder.SetTimeoutMs(kQuickMs);
    std::mutex mx;
    std::vector<size_t> reportedPorts;
    int finished = 0;
    finder.OnProgress = [&](size_t index, const TFindResult &r) {
        std::lock_guard<std::mutex> lock(mx);
        EXPECT_EQ(r.Port, ports.at(index));
        reportedPorts.push_back(index);
    };
    finder.OnFinished = [&] {
        std::lock_guard<std::mutex> lock(mx);
        ++finished;
    };
    ASSERT_TRUE(finder.Start());
    EXPECT_FALSE(finder.Start()) << "a second search while one runs";
    finder.Wait();
    EXPECT_FALSE(finder.Running());
    EXPECT_EQ(finished, 1);
    const std::vector<TFindResult> results = finder.Results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].State, TFindState::NoSign);
    EXPECT_EQ(results[1].State, TFindState::Unusable);
    EXPECT_EQ(results[2].State, TFindState::Found);
    EXPECT_EQ(results[2].Baud, 19200u);
    EXPECT_EQ(results[3].State, TFindState::Found);
    EXPECT_EQ(results[3].Baud, 115200u);
    for (size_t i = 0; i < ports.size(); ++i)
        EXPECT_NE(std::find(reportedPorts.begin(), reportedPorts.end(), i), reportedPorts.end()) << i;

    // Again with the same object: a fresh search, the same outcome.
    ASSERT_TRUE(finder.Start());
    finder.Wait();
    EXPECT_EQ(finder.Results()[2].Baud, 19200u);
    EXPECT_EQ(finished, 2);
}

TEST(SignFinder, CancelStopsTheSearchSoon)
{
    TSpeedPeer silent(0);
    TSignFinder finder;
    finder.SetPorts({silent.Peer.SlavePath()});
    // Default time-outs: the whole search would take about 11 s.
    std::mutex mx;
    bool searching = false;
    finder.OnProgress = [&](size_t, const TFindResult &r) {
        std::lock_guard<std::mutex> lock(mx);
        searching = searching || r.State == TFindState::Searching;
    };
    ASSERT_TRUE(finder.Start());
    ASSERT_TRUE(silent.Peer.WaitFrames(1, 5000));
    finder.Cancel();
    finder.Wait();
    const TFindResult r = finder.Results().at(0);
    EXPECT_EQ(r.State, TFindState::Cancelled);
    EXPECT_LT(r.SpeedsTried, 3);
    EXPECT_TRUE(searching);
}

TEST(SignFinder, NoPortsFinishesAtOnce)
{
    TSignFinder finder;
    int finished = 0;
    finder.OnFinished = [&] { ++finished; };
    ASSERT_TRUE(finder.Start());
    finder.Wait();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(finder.Results().empty());
}

TEST(SignFinder, APortThatVanishesMidSearchIsReportedLost)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    peer.Run([](const Bytes &) { return std::vector<Bytes>{}; });
    TSignFinder finder;
    finder.SetPorts({peer.SlavePath()});
    finder.SetTimeoutMs(200);
    ASSERT_TRUE(finder.Start());
    ASSERT_TRUE(peer.WaitFrames(1, 5000));
    peer.Stop();
    peer.CloseMaster(); // the adapter is pulled out
    finder.Wait();
    const TFindResult r = finder.Results().at(0);
    EXPECT_EQ(r.State, TFindState::Unusable);
    EXPECT_EQ(r.Error, "lost (the port stopped working during the search)");
    EXPECT_EQ(r.Baud, 0u);
}
