// Connection thread against a pty whose master side plays the sign.
#include "COMConn.h"
#include "LED_Commands.h"
#include "PtyPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <unistd.h>

using namespace lumeno;
using linktest::Bytes;
using linktest::Msg;
using linktest::PtyPeer;
using linktest::Recorder;
using linktest::SignFrame;

namespace {

using Clock = std::chrono::steady_clock;
using Statuses = std::vector<int>;

// The clock read body, the same bytes the clock plan produces.
const Bytes kReadClockBody = {0x01, 0x20, 0x08, 0x00, 0x00, 0x02};
// The clock value the fake sign returns, in the two-digit packed form.
const Bytes kClock = {0x03, 0x05, 0x09, 0x07, 0x11, 0x18};

// Each test gets a fresh pty peer and connection. rec listens to every message kind and every
// packet code, and is registered before connecting so no early status is missed.
struct ConnFixture : ::testing::Test {
    void SetUp() override
    {
        linktest::EnsureApp();
        ASSERT_TRUE(peer.Ok());
        conn = std::make_unique<TCOMConn>();
        conn->SetReconnectTimeout(30);
        conn->Queue().SetDelay(5);
        conn->Queue().SetTimeout(3000);
        conn->AddWindowListener(&rec, AllMsgKinds(), {REQ_ALL_PACKETS});
    }
    void TearDown() override { conn.reset(); }

    // Statuses can repeat (Connecting is reported twice on a connect), so the count of st is
    // compared against times.
    bool SawStatus(int st, size_t times = 1) const
    {
        const Statuses s = rec.Statuses();
        return static_cast<size_t>(std::count(s.begin(), s.end(), st)) >= times;
    }
    // WaitStatus pumps events until the status is seen or ms runs out. It returns false on
    // time-out, so callers ASSERT on it.
    bool WaitStatus(int st, size_t times = 1, int ms = 10000)
    {
        return linktest::PumpUntil([&] { return SawStatus(st, times); }, ms);
    }
    // Connect only accepts the request. The status arrives asynchronously, so the wait comes
    // before checking Connected.
    void ConnectToPeer()
    {
        conn->SetPort(peer.SlavePath());
        ASSERT_TRUE(conn->Connect());
        ASSERT_TRUE(WaitStatus(stConnected));
        ASSERT_EQ(conn->Connected(), stConnected);
    }
    // Messages other than status and info, as "kind:value" in arrival order.
    std::vector<std::string> Traffic() const
    {
        std::vector<std::string> out;
        for (const Msg &m : rec.Messages())
            if (m.Kind != mkStat)
                out.push_back(std::to_string(m.Kind) + ":" + std::to_string(m.Value));
        return out;
    }
    bool SawSystem(int32_t value) const
    {
        for (const Msg &m : rec.OfKind(mkSystem))
            if (m.Value == value)
                return true;
        return false;
    }
    bool WaitSystem(int32_t value, int ms = 10000)
    {
        return linktest::PumpUntil([&] { return SawSystem(value); }, ms);
    }

    PtyPeer peer;
    Recorder rec;
    std::unique_ptr<TCOMConn> conn;
};

// The sign's side: answers reads with one data packet (the given flag) and
// writes with an acknowledge with status 0; ignores the tool's acknowledges.
std::vector<Bytes> SignAnswer(const Bytes &f, uint8_t readFlag = LED_FLAG_LAST)
{
    const uint8_t code = f[3];
    const uint8_t flag = f[6];
    if (flag == LED_FLAG_ACK_MORE || flag == LED_FLAG_ACK_LAST)
        return {};
    switch (code) {
    case cmdReadClock: return {SignFrame(0x88, readFlag, kClock)};
    case cmdReadFW: return {SignFrame(0x8C, readFlag, {'V', '1'})};
    case cmdReadSettings: return {SignFrame(0x8A, readFlag, {1, 0, 99, 0xFF, 0x3F})};
    case cmdReadText: return {SignFrame(0x82, readFlag, {f[7], 255, 255, 0, 5, 2, 'H', 'i'})};
    case cmdReadGraph: return {SignFrame(0x84, readFlag, {f[7], 255, 255, 0, 5, 0, 0})};
    default: return {SignFrame(static_cast<uint8_t>(code | 0x80), LED_FLAG_ACK_LAST, {0})};
    }
}

} // namespace

// --- status sequences ----------------------------------------------------------------

TEST_F(ConnFixture, SuccessfulConnect)
{
    ConnectToPeer();
    linktest::PumpFor(100);
    // A successful connect reports Connecting twice, then Connected, and leaves no open error.
    EXPECT_EQ(rec.Statuses(), (Statuses{stConnecting, stConnecting, stConnected}));
    EXPECT_EQ(conn->LastOpenError(), 0);
}

TEST_F(ConnFixture, RefusedRequestsReportTheirSequences)
{
    // Both refused requests make Connect return false and end in NotConnected, Disconnecting and
    // Disconnected. Only a missing port leaves an OS error, ENOENT; an empty port is rejected as
    // invalid parameters with error 0.
    const struct {
        const char *name;
        std::string port;
        Statuses expected;
        int err;
    } table[] = {
        {"missing port",
         "/dev/lumeno-no-such-port",
         {stConnecting, stUnableToConnect, stNotConnected, stDisconnecting, stDisconnected},
         ENOENT},
        {"empty port",
         "",
         {stConnecting, stInvalidConnectionParams, stNotConnected, stDisconnecting, stDisconnected},
         0},
    };
    for (const auto &row : table) {
        rec.Clear();
        conn->SetPort(row.port);
        EXPECT_FALSE(conn->Connect()) << row.name;
        ASSERT_TRUE(WaitStatus(stDisconnected)) << row.name;
        linktest::PumpFor(100);
        EXPECT_EQ(rec.Statuses(), row.expected) << row.name;
        EXPECT_EQ(conn->LastOpenError(), row.err) << row.name;
        EXPECT_EQ(conn->Connected(), stDisconnected);
    }
    // The unable-to-connect status carries the reason.
    rec.Clear();
    conn->SetPort("/dev/lumeno-no-such-port");
    conn->Connect();
    ASSERT_TRUE(WaitStatus(stDisconnected));
    // Data[0] carries the status code, and Value the errno of the failed open.
    for (const Msg &m : rec.OfKind(mkStat))
        if (m.Data[0] == stUnableToConnect) {
            EXPECT_EQ(m.Value, ENOENT);
        }
    // The text for a permission error on a port mentions the dialout group.
    EXPECT_NE(TCOMConn::OpenErrorText(EACCES, "ttyUSB0").find("dialout"), std::string::npos);
}

TEST_F(ConnFixture, EveryAttemptFailsThenTimeout)
{
    // A file that opens but is no terminal: the probe passes, every real
    // opening attempt fails on the line settings.
    char path[] = "/tmp/lumeno-conn-XXXXXX";
    // mkstemp creates a uniquely named file. It is closed at once because only its path is used.
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // With two attempts the expected sequence holds four Connecting reports, then UnableToConnect
    // and ConnectTimeout. The last error is ENOTTY because the file is no terminal.
    conn->SetConnectAttempts(2);
    conn->SetPort(path);
    // Connect returns true here: the failure shows only in the statuses that follow.
    EXPECT_TRUE(conn->Connect());
    ASSERT_TRUE(WaitStatus(stDisconnected));
    linktest::PumpFor(100);
    EXPECT_EQ(rec.Statuses(), (Statuses{stConnecting, stConnecting, stConnecting, stConnecting, stUnableToConnect,
                                        stConnectTimeout, stNotConnected, stDisconnecting, stDisconnected}));
    EXPECT_EQ(conn->LastOpenError(), ENOTTY);
    ::unlink(path);
}

TEST_F(ConnFixture, ConnectTwiceIsAlreadyConnected)
{
    conn->SetPort(peer.SlavePath());
    ASSERT_TRUE(conn->Connect());
    EXPECT_FALSE(conn->Connect()) << "a pending request counts as connecting";
    ASSERT_TRUE(WaitStatus(stConnected));
    EXPECT_FALSE(conn->Connect());
    linktest::PumpFor(50);
    // The second refusal may come before or after the thread's reports.
    Statuses s = rec.Statuses();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), stConnecting);
    EXPECT_EQ(s.back(), stAlreadyConnected);
    // Both refusals must be reported. Once they are removed, the normal connect sequence remains.
    EXPECT_EQ(std::count(s.begin(), s.end(), int(stAlreadyConnected)), 2);
    s.erase(std::remove(s.begin(), s.end(), int(stAlreadyConnected)), s.end());
    EXPECT_EQ(s, (Statuses{stConnecting, stConnecting, stConnected}));
}

TEST_F(ConnFixture, DisconnectWhileConnectedAndWhileNot)
{
    ConnectToPeer();
    rec.Clear();
    conn->Disconnect(stDisconnecting);
    ASSERT_TRUE(WaitStatus(stDisconnected));
    linktest::PumpFor(100);
    EXPECT_EQ(rec.Statuses(), (Statuses{stDisconnecting, stDisconnecting, stDisconnected}));
    EXPECT_EQ(conn->Connected(), stDisconnected);

    rec.Clear();
    // Disconnecting when no connection is up still ends in Disconnected, with NotConnected
    // reported twice on the way.
    conn->Disconnect(stDisconnecting);
    ASSERT_TRUE(WaitStatus(stDisconnected));
    linktest::PumpFor(100);
    EXPECT_EQ(rec.Statuses(),
              (Statuses{stNotConnected, stDisconnecting, stNotConnected, stDisconnecting, stDisconnected}));

    // The port is free again: a new connection works.
    rec.Clear();
    ConnectToPeer();
}

TEST_F(ConnFixture, RemovedPortIsReportedAndTheConnectionEnds)
{
    ConnectToPeer();
    rec.Clear();
    // Closing the master side ends the line under the connection, which reports
    // DisconnectedFromDevice before tearing down.
    peer.CloseMaster();
    ASSERT_TRUE(WaitStatus(stDisconnected));
    linktest::PumpFor(100);
    EXPECT_EQ(rec.Statuses(), (Statuses{stDisconnectedFromDevice, stDisconnecting, stDisconnected}));
    EXPECT_EQ(conn->Connected(), stDisconnected);
}

TEST_F(ConnFixture, SilentLineWatchdog)
{
    // Armed before connecting, and switched on while a silent connection is
    // up (the thread then sleeps without a time-out and must take the new
    // deadline).
    for (bool armedLater : {false, true}) {
        rec.Clear();
        // In the first round the watchdog is armed before connecting. In the second it is armed
        // 100 pumped units after the line is up, and the 200 time-out must still fire.
        conn->SetDisconnectInactive(!armedLater);
        conn->SetNoDataTimeout(200);
        ConnectToPeer();
        rec.Clear();
        if (armedLater) {
            linktest::PumpFor(100);
            conn->SetDisconnectInactive(true);
        }
        ASSERT_TRUE(WaitStatus(stDisconnected)) << "armed later: " << armedLater;
        EXPECT_EQ(rec.Statuses(), (Statuses{stReadTimeout, stDisconnecting, stDisconnected}));
    }
}

TEST_F(ConnFixture, DataOnTheLineDefersTheWatchdog)
{
    // Each noise byte comes well inside the 400 time-out and defers it. Once the noise stops, the
    // watchdog fires.
    conn->SetDisconnectInactive(true);
    conn->SetNoDataTimeout(400);
    ConnectToPeer();
    rec.Clear();
    // Noise every 100 ms for a second keeps the connection; silence ends it.
    for (int i = 0; i < 10; ++i) {
        peer.Write(Bytes{0x00});
        linktest::PumpFor(100);
    }
    EXPECT_FALSE(SawStatus(stReadTimeout));
    EXPECT_EQ(conn->Connected(), stConnected);
    ASSERT_TRUE(WaitStatus(stDisconnected));
    EXPECT_EQ(rec.Statuses(), (Statuses{stReadTimeout, stDisconnecting, stDisconnected}));
}

// --- commands, answers and acknowledges -------------------------------------------------

TEST_F(ConnFixture, ReadAnsweredWithLastPacketIsAcknowledgedAndCompletes)
{
    // Run installs a responder that is called for each frame the peer receives. The frames it
    // returns are written back to the connection.
    peer.Run([](const Bytes &f) { return SignAnswer(f); });
    ConnectToPeer();
    rec.Clear();
    conn->AddCQSysCommand(LED_MARKER_READ_START);
    conn->AddCQCommand(kReadClockBody, true, false, true);
    conn->AddCQSysCommand(LED_MARKER_READ_END);
    ASSERT_TRUE(WaitSystem(LED_MARKER_READ_END));
    ASSERT_TRUE(peer.WaitFrames(2, 5000));
    const auto frames = peer.Frames();
    // The command goes out as 0x1B, the body and a check byte. The last-flagged answer is then
    // acknowledged with flag 0x04 and status 0 under the plain command byte.
    EXPECT_EQ(frames[0], (Bytes{0x1B, 0x01, 0x20, 0x08, 0x00, 0x00, 0x02, 0x30}));
    EXPECT_EQ(frames[1], (Bytes{0x1B, 0x01, 0x20, 0x08, 0x01, 0x00, 0x04, 0x00, 0x37}));
    // The expected order is start marker, the clock packet, an info message, then the end marker.
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"5:2", "2:136", "3:0", "5:3"}));
    const auto packets = rec.OfKind(mkPacket);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].Data, SignFrame(0x88, 2, kClock));
    EXPECT_FALSE(SawSystem(SYS_COMMAND_TIMEOUT));
}

TEST_F(ConnFixture, ReadAnsweredWithMorePacketKeepsWaitingUntilTimeout)
{
    // A short queue time-out keeps this test brief, since the command never completes on its own.
    conn->Queue().SetTimeout(300);
    peer.Run([](const Bytes &f) { return SignAnswer(f, LED_FLAG_MORE); });
    ConnectToPeer();
    rec.Clear();
    conn->AddCQCommand(kReadClockBody, true, false, true);
    conn->AddCQSysCommand(LED_MARKER_READ_END);
    ASSERT_TRUE(WaitSystem(LED_MARKER_READ_END));
    ASSERT_TRUE(peer.WaitFrames(2, 5000));
    // An answer flagged more is acknowledged with flag 0x03. The command then stays open until its
    // time-out notice, which comes before the end marker.
    EXPECT_EQ(peer.Frames()[1], (Bytes{0x1B, 0x01, 0x20, 0x08, 0x01, 0x00, 0x03, 0x00, 0x30}));
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"2:136", "3:0", "5:1", "5:3"}));
    // The time-out notice carries the command's frame.
    for (const Msg &m : rec.OfKind(mkSystem))
        if (m.Value == SYS_COMMAND_TIMEOUT) {
            EXPECT_EQ(m.Data, (Bytes{0x1B, 0x01, 0x20, 0x08, 0x00, 0x00, 0x02, 0x30}));
        }
}

TEST_F(ConnFixture, AnswerReachesListenersBeforeTheMarkerBehindItsCommand)
{
    // Without a pause the queue thread completes the command and posts the
    // marker as soon as it sees the response; the packet message must still
    // come first, or a window would end a read without its last answer.
    peer.Run([](const Bytes &f) { return SignAnswer(f); });
    ConnectToPeer();
    // The pause is set to 0 only after connecting.
    conn->Queue().SetDelay(0);
    rec.Clear();
    constexpr int kRounds = 20;
    for (int i = 0; i < kRounds; ++i) {
        conn->AddCQCommand(kReadClockBody, true, false, true);
        conn->AddCQSysCommand(LED_MARKER_READ_END);
    }
    ASSERT_TRUE(linktest::PumpUntil([&] { return rec.OfKind(mkSystem).size() >= size_t(kRounds); }, 20000));
    std::vector<std::string> t = Traffic();
    // Info messages are removed; only the order of packets and markers is compared.
    t.erase(std::remove(t.begin(), t.end(), "3:0"), t.end());
    std::vector<std::string> expected;
    for (int i = 0; i < kRounds; ++i) {
        expected.push_back("2:136");
        expected.push_back("5:3");
    }
    EXPECT_EQ(t, expected);
}

TEST_F(ConnFixture, AcknowledgeStatusDecidesTheErrorNotice)
{
    // Status 5 is tried, then 0. Each round uses its own peer so the responder can capture the
    // status, and the connection is reused after a disconnect.
    for (uint8_t status : {uint8_t(5), uint8_t(0)}) {
        PtyPeer p2;
        ASSERT_TRUE(p2.Ok());
        // Only the command, flagged last, is answered, with an acknowledge carrying the status
        // under code 0x89, matching the settings write byte 0x09.
        p2.Run([status](const Bytes &f) {
            return f[6] == LED_FLAG_LAST ? std::vector<Bytes>{SignFrame(0x89, LED_FLAG_ACK_LAST, {status})}
                                         : std::vector<Bytes>{};
        });
        rec.Clear();
        conn->SetPort(p2.SlavePath());
        ASSERT_TRUE(conn->Connect());
        ASSERT_TRUE(WaitStatus(stConnected));
        conn->AddCQCommand(Bytes{0x01, 0x20, 0x09, 0x05, 0x00, 0x02, 1, 0, 99, 0xFF, 0x3F}, true, false, false);
        conn->AddCQSysCommand(LED_MARKER_WRITE_END);
        ASSERT_TRUE(WaitSystem(LED_MARKER_WRITE_END));
        EXPECT_FALSE(SawSystem(SYS_COMMAND_TIMEOUT));
        if (status != 0) {
            // The notice comes from the queue thread, the info message that
            // closes the batch from the connection thread: either may come
            // first, but the packet always comes before the notice.
            std::vector<std::string> t = Traffic();
            EXPECT_EQ(std::count(t.begin(), t.end(), "3:0"), 1);
            t.erase(std::remove(t.begin(), t.end(), "3:0"), t.end());
            EXPECT_EQ(t, (std::vector<std::string>{"2:137", "5:4", "5:1100"}));
            for (const Msg &m : rec.OfKind(mkSystem))
                if (m.Value == SYS_ERROR_ACK) {
                    EXPECT_EQ(m.Data, SignFrame(0x89, LED_FLAG_ACK_LAST, {status}));
                }
        } else {
            EXPECT_EQ(Traffic(), (std::vector<std::string>{"2:137", "3:0", "5:1100"}));
        }
        // Only the command went out: an acknowledge is not acknowledged.
        EXPECT_EQ(p2.Frames().size(), 1u);
        conn->Disconnect();
        ASSERT_TRUE(WaitStatus(stDisconnected));
    }
}

TEST_F(ConnFixture, ForeignAnswerDoesNotCompleteTheCommand)
{
    // The clock read is answered with a settings answer (0x8A). The packet still reaches listeners
    // as "2:138", but the command stays open until its time-out.
    conn->Queue().SetTimeout(300);
    peer.Run([](const Bytes &f) {
        return f[3] == cmdReadClock && f[6] == LED_FLAG_LAST ? std::vector<Bytes>{SignFrame(0x8A, 2, {1, 2, 3, 4, 5})}
                                                             : std::vector<Bytes>{};
    });
    ConnectToPeer();
    rec.Clear();
    conn->AddCQCommand(kReadClockBody, true, false, true);
    conn->AddCQSysCommand(LED_MARKER_READ_END);
    ASSERT_TRUE(WaitSystem(LED_MARKER_READ_END));
    EXPECT_EQ(Traffic(), (std::vector<std::string>{"2:138", "3:0", "5:1", "5:3"}));
    EXPECT_EQ(peer.Frames().size(), 1u) << "no acknowledge for an answer to another command";
}

TEST_F(ConnFixture, SplitGraphicWriteWaitsForEachAcknowledge)
{
    // The 775-byte record claims 300 bitmap bytes, with bytes 7 to 306 set and the rest zero. The
    // plan sends 256 + 51 bytes.
    Bytes rec775(LED_GRAPH_RECORD_SIZE, 0);
    rec775[0] = 1;
    rec775[5] = 300 & 0xFF;
    rec775[6] = 300 >> 8;
    for (size_t i = 7; i < 307; ++i)
        rec775[i] = static_cast<uint8_t>(i);
    std::atomic<int> acksSent{0};
    std::atomic<bool> outOfTurn{false};
    // Each write frame must arrive only after the acknowledge to the previous one has been sent:
    // frames seen before it must equal the acks sent. The 30 ms sleep leaves time for an early
    // frame to show up. Flag 0 gets an ack-more and anything else an ack-last.
    peer.Run([&](const Bytes &f) {
        if (f[3] != cmdWriteGraph)
            return std::vector<Bytes>{};
        const int seen = static_cast<int>(peer.Frames().size()); // frames before this one
        if (seen != acksSent.load())
            outOfTurn = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++acksSent;
        return std::vector<Bytes>{SignFrame(0x83, f[6] == 0 ? LED_FLAG_ACK_MORE : LED_FLAG_ACK_LAST, {0})};
    });
    ConnectToPeer();
    conn->AddCQItems(ChangeRecordPlan(UID_GRAPH, rec775.data(), rec775.size()));
    conn->AddCQSysCommand(LED_MARKER_WRITE_END);
    ASSERT_TRUE(WaitSystem(LED_MARKER_WRITE_END));
    // The first body has length 0x0100 = 256 and flag 0. The second has length 51 and flag 2.
    Bytes first = {0x01, 0x20, 0x03, 0x00, 0x01, 0x00};
    first.insert(first.end(), rec775.begin(), rec775.begin() + 256);
    Bytes second = {0x01, 0x20, 0x03, 51, 0x00, 0x02};
    second.insert(second.end(), rec775.begin() + 256, rec775.begin() + 307);
    EXPECT_EQ(peer.Frames(), (std::vector<Bytes>{linktest::Frame(first), linktest::Frame(second)}));
    EXPECT_FALSE(outOfTurn.load());
    EXPECT_FALSE(SawSystem(SYS_COMMAND_TIMEOUT));
}

TEST_F(ConnFixture, FullReadPlanRunsThroughInOrder)
{
    peer.Run([](const Bytes &f) { return SignAnswer(f); });
    ConnectToPeer();
    rec.Clear();
    conn->AddCQItems(FullReadPlan());
    ASSERT_TRUE(WaitSystem(LED_MARKER_READ_END, 20000));
    std::vector<int32_t> order;
    // Packets are recorded as their code and system messages as their negated value, so markers
    // (-2, -3) stand apart from codes.
    for (const Msg &m : rec.Messages())
        if (m.Kind == mkPacket || m.Kind == mkSystem)
            order.push_back(m.Kind == mkSystem ? -m.Value : m.Value);
    std::vector<int32_t> expected = {-2, 0x8C, 0x88, 0x8A};
    for (int i = 0; i < 10; ++i)
        expected.push_back(0x82);
    for (int i = 0; i < 4; ++i)
        expected.push_back(0x84);
    expected.push_back(-3);
    EXPECT_EQ(order, expected);
    // Every answer was acknowledged: 17 commands and 17 acknowledges.
    EXPECT_TRUE(peer.WaitFrames(34, 5000));
}

// --- listeners and the message pool -------------------------------------------------------

TEST_F(ConnFixture, ListenerFiltersAndRegistration)
{
    Recorder graphOnly;
    Recorder statusOnly;
    Recorder thread;
    // graphOnly takes only packet messages with code 0x84. statusOnly takes only status messages,
    // of any packet code.
    conn->AddWindowListener(&graphOnly, MsgKinds({mkPacket}), {0x84});
    conn->AddWindowListener(&statusOnly, MsgKinds({mkStat}), {REQ_ALL_PACKETS});
    conn->AddThreadListener(&thread);
    peer.Run([](const Bytes &f) { return SignAnswer(f); });
    ConnectToPeer();
    conn->AddCQCommand(kReadClockBody, true, false, true);
    conn->AddCQCommand(Bytes{0x01, 0x20, 0x04, 0x01, 0x00, 0x02, 0x00}, true, false, true);
    conn->AddCQSysCommand(LED_MARKER_READ_END);
    ASSERT_TRUE(WaitSystem(LED_MARKER_READ_END));
    linktest::PumpFor(50);
    ASSERT_EQ(graphOnly.Messages().size(), 1u);
    EXPECT_EQ(graphOnly.Messages()[0].Value, 0x84);
    for (const Msg &m : statusOnly.Messages())
        EXPECT_EQ(m.Kind, mkStat);
    // rec takes every kind, so equal counts show that the thread listener missed nothing.
    EXPECT_EQ(thread.Messages().size(), rec.Messages().size()) << "a thread listener gets every kind";

    // Unregistering: an empty kind set, a second thread registration.
    conn->AddWindowListener(&graphOnly, TCOMMsgKinds(), {});
    conn->AddThreadListener(&thread);
    graphOnly.Clear();
    thread.Clear();
    // A system message with value 77 carrying the two data bytes is posted to listeners.
    conn->AddSysCommand(77, "ab", 2);
    ASSERT_TRUE(WaitSystem(77));
    linktest::PumpFor(50);
    EXPECT_TRUE(graphOnly.Messages().empty());
    EXPECT_TRUE(thread.Messages().empty());
    const auto sys = rec.OfKind(mkSystem);
    EXPECT_EQ(sys.back().Data, (Bytes{'a', 'b'}));
}

TEST_F(ConnFixture, MessageRecordsAreRecycledAndSwept)
{
    // No listener at all: nothing is posted and one record serves everything.
    conn->AddWindowListener(&rec, TCOMMsgKinds(), {});
    for (int i = 0; i < 100; ++i)
        conn->AddSysCommand(i, &i, sizeof i);
    // With nothing posted, one message record is reused for all 100 commands.
    EXPECT_EQ(conn->Info().msgcnt, 1);

    // With a listener, records are held until released, then reused or swept.
    conn->AddWindowListener(&rec, AllMsgKinds(), {REQ_ALL_PACKETS});
    for (int i = 0; i < 50; ++i)
        conn->AddSysCommand(i, &i, sizeof i);
    // Each posted message holds its record until the listener has handled it, so at least 50 exist
    // at once.
    EXPECT_GE(conn->Info().msgcnt, 50);
    ASSERT_TRUE(linktest::PumpUntil([&] { return rec.Messages().size() >= 50; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // After the pause the released records are reused or swept on this call, leaving at most two.
    conn->AddSysCommand(1, nullptr, 0);
    EXPECT_LE(conn->Info().msgcnt, 2);
}

TEST_F(ConnFixture, DestroyedListenerIsDroppedAndUndeliveredRecordsAreReleased)
{
    // Only the recorder about to be destroyed listens from here on.
    conn->AddWindowListener(&rec, TCOMMsgKinds(), {});
    auto gone = std::make_unique<Recorder>();
    conn->AddWindowListener(gone.get(), AllMsgKinds(), {REQ_ALL_PACKETS});
    conn->AddSysCommand(5, nullptr, 0); // posted, never delivered
    gone.reset();                       // the pending event is dropped and releases its record
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    conn->AddSysCommand(6, nullptr, 0);
    EXPECT_EQ(conn->Info().msgcnt, 1) << "the undelivered record was released and swept";
}

TEST_F(ConnFixture, DestructionWhileConnectedAndMidCommandIsQuick)
{
    // The peer never answers, so the first read waits on the 3000 queue time-out. Destruction must
    // not wait that long.
    ConnectToPeer(); // the peer stays silent
    conn->AddCQCommand(kReadClockBody, true, false, true);
    conn->AddCQCommand(kReadClockBody, true, false, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    conn.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
    linktest::PumpFor(20); // events still queued for the recorder stay valid
}

TEST_F(ConnFixture, DestructionWhileIdleIsQuick)
{
    // Both threads asleep without a time-out: with no connection, and on a
    // connected, silent line.
    for (bool connected : {false, true}) {
        // Each round must finish destruction within a second, whether the connection is idle or up
        // on a silent line.
        if (connected)
            ConnectToPeer();
        linktest::PumpFor(100);
        const auto start = Clock::now();
        conn.reset();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 1000)
            << "connected: " << connected;
        linktest::PumpFor(20);
        // A fresh connection for the next round. The fixture's timing settings are not applied
        // again, but rec is registered again.
        conn = std::make_unique<TCOMConn>();
        conn->AddWindowListener(&rec, AllMsgKinds(), {REQ_ALL_PACKETS});
    }
}
