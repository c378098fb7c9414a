// Network ports of the serial driver against a server played by the test on
// 127.0.0.1: the raw stream, the Telnet / RFC 2217 negotiation as the driver
// sees it on the wire, failures that name the server, and the connection
// thread's lost-port path on a closed connection.
#include "COMConn.h"
#include "Loopback.h"
#include "CPDrv.h"
#include "PtyPeer.h"
#include "TelnetCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumeno;
using namespace lumeno::telnet;
using linktest::Bytes;
using linktest::Recorder;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds elapsed on the steady clock since `t`; used both to compute the time left in a wait
// and to check that an operation finished quickly.
int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A listening socket on 127.0.0.1 with a port the system chose, and the one
// client it took.
class LoopbackServer {
public:
    ~LoopbackServer() { CloseClient(); }
    uint16_t Port() const { return FListen.Port(); }
    std::string Url(const char *scheme) const { return std::string(scheme) + "://" + FListen.HostPort(); }
    // Accepts one client within `ms`; its descriptor, or -1.
    int Accept(int ms = 5000)
    {
        // Keeps the descriptor so that Send, ReadUntil and CloseClient act on this client; a
        // failed accept stores -1.
        FClient = FListen.Accept(ms);
        return FClient;
    }
    void CloseClient()
    {
        if (FClient >= 0)
            ::close(FClient);
        FClient = -1;
    }
    // MSG_NOSIGNAL makes a send to a peer that has gone away return an error instead of raising
    // SIGPIPE. A short write counts as a failure. ASSERT_EQ in a void helper leaves only this
    // helper, so the test goes on after a failure.
    void Send(const Bytes &b) const { ASSERT_EQ(::send(FClient, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    // Reads into `got` until `done(got)` holds or `ms` pass.
    bool ReadUntil(Bytes &got, const std::function<bool(const Bytes &)> &done, int ms = 5000) const
    {
        // The time left is recomputed from `start` on every pass, so all polls together wait at
        // most `ms`.
        const auto start = Clock::now();
        while (!done(got)) {
            const int64_t left = ms - MsSince(start);
            if (left <= 0)
                return false;
            pollfd p{FClient, POLLIN, 0};
            // On a poll time-out or error the loop goes back to the top, where the used-up budget
            // ends it with false.
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            uint8_t buf[4096];
            const ssize_t r = ::recv(FClient, buf, sizeof buf, 0);
            // On a closed peer or a receive error, the result is whether the bytes already
            // collected satisfy `done`. With a predicate that is never true, this makes ReadUntil
            // a wait for the peer to leave.
            if (r <= 0)
                return done(got);
            got.insert(got.end(), buf, buf + r);
        }
        return true;
    }

private:
    testsupport::TLoopbackListener FListen;
    int FClient = -1;
};

bool Contains(const Bytes &hay, const Bytes &needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

std::function<bool(const Bytes &)> Has(const Bytes &needle)
{
    // Captures the needle by value, so the predicate stays valid after a temporary argument such
    // as a brace list is gone.
    return [needle](const Bytes &b) { return Contains(b, needle); };
}

bool WaitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    // A hang-up also makes poll report the descriptor, so this returns true once the peer closes.
    return ::poll(&p, 1, ms) > 0;
}

// A free loopback port: bound once, then released.
uint16_t FreePort()
{
    // The listener exists only inside this call, so nothing listens on the returned port
    // afterwards and a connect to it is refused.
    LoopbackServer s;
    return s.Port();
}

} // namespace

// Every name here is recognised as a network port whether or not it is well formed. The rejected
// forms are an unbracketed IPv6 host, a missing port, an empty host, port 0, port 65536, a
// non-digit in the port, an unclosed bracket, a space in the host and a trailing path. The scheme
// is matched without regard to case, and HostPort keeps the IPv6 brackets.
TEST(NetPort, AddressForms)
{
    const struct {
        const char *name;
        bool ok;
        TPortKind kind;
        const char *hostPort;
    } cases[] = {
        {"socket://127.0.0.1:4001", true, pkSocket, "127.0.0.1:4001"},
        {"TCP://sign-7.example:23", true, pkSocket, "sign-7.example:23"},
        {"rfc2217://[::1]:2217", true, pkRfc2217, "[::1]:2217"},
        {"rfc2217://localhost:65535", true, pkRfc2217, "localhost:65535"},
        {"socket://::1:4001", false, pkTty, ""},
        {"socket://host", false, pkTty, ""},
        {"socket://:4001", false, pkTty, ""},
        {"socket://host:0", false, pkTty, ""},
        {"socket://host:65536", false, pkTty, ""},
        {"socket://host:40x1", false, pkTty, ""},
        {"socket://[::1:4001", false, pkTty, ""},
        {"socket://a b:4001", false, pkTty, ""},
        {"socket://host:4001/x", false, pkTty, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(IsNetworkPort(c.name));
        EXPECT_EQ(TCommPortDriver::DevicePath(c.name), c.name);
        TPortAddress a;
        ASSERT_EQ(ParseNetworkPort(c.name, a), c.ok);
        // ProbePort checks only the address form, so its result follows ParseNetworkPort.
        EXPECT_EQ(TCommPortDriver::ProbePort(c.name), c.ok ? 0 : neBadAddress);
        if (c.ok) {
            EXPECT_EQ(a.Kind, c.kind);
            EXPECT_EQ(a.HostPort(), c.hostPort);
        }
    }
    EXPECT_FALSE(IsNetworkPort("ttyUSB0"));
    // A name without a leading scheme is not a network port, even when "socket:" appears later in
    // a path.
    EXPECT_FALSE(IsNetworkPort("/dev/socket:/x"));
}

TEST(NetPort, ProbeNeverConnects)
{
    LoopbackServer server;
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(TCommPortDriver::ProbePort(server.Url("socket")), 0);
    EXPECT_EQ(TCommPortDriver::ProbePort(server.Url("rfc2217")), 0);
    // With a live listener on both schemes, a failed accept shows that probing opened no
    // connection.
    EXPECT_EQ(server.Accept(100), -1);
}

TEST(NetPort, RawStreamCarriesEveryByteAndSeesTheEnd)
{
    LoopbackServer server;
    TCommPortDriver drv;
    drv.SetPortName(server.Url("socket"));
    ASSERT_TRUE(drv.Connect()) << drv.LastErrorText();
    ASSERT_GE(server.Accept(), 0);
    EXPECT_EQ(drv.Kind(), pkSocket);

    // All 256 byte values, including 0xFF (the Telnet IAC byte), go through unchanged in both
    // directions on a raw socket.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    server.Send(all);
    Bytes got(256);
    drv.SetInputTimeout(2000);
    ASSERT_EQ(drv.ReadData(got.data(), 256), 256u);
    EXPECT_EQ(got, all);

    EXPECT_EQ(drv.SendData(all.data(), 256), 256u);
    Bytes seen;
    ASSERT_TRUE(server.ReadUntil(seen, [](const Bytes &b) { return b.size() >= 256; }));
    EXPECT_EQ(seen, all); // no escaping on a raw stream

    server.CloseClient();
    // After the server closes, the handle is readable with no data. The driver reports a failed
    // line and ReadAvailable returns -1 rather than 0.
    ASSERT_TRUE(WaitReadable(drv.Handle(), 2000));
    EXPECT_EQ(drv.CountRX(), 0);
    EXPECT_TRUE(drv.LineFailed());
    uint8_t b;
    EXPECT_EQ(drv.ReadAvailable(&b, 1), -1);
    drv.Disconnect();
    EXPECT_FALSE(drv.Connected());
    // Disconnect resets the kind to pkTty.
    EXPECT_EQ(drv.Kind(), pkTty);
}

TEST(NetPort, Rfc2217NegotiatesSetsTheLineAndEscapes)
{
    LoopbackServer server;
    TCommPortDriver drv;
    drv.SetPortName(server.Url("rfc2217"));
    drv.SetBaudRate(br19200);
    drv.SetParity(ptEVEN);
    drv.SetHwFlow(hfRTSCTS);

    // The server's side of the opening, while Connect waits for it.
    Bytes opening;
    // The server runs on its own thread because Connect blocks until the negotiation is answered.
    // The checks on `opening` rely on the line settings having reached the server by the time the
    // purge of both buffers is seen.
    auto serverSide = std::async(std::launch::async, [&] {
        if (server.Accept() < 0)
            return false;
        if (!server.ReadUntil(opening, Has({IAC, WILL, OPT_COM_PORT})))
            return false;
        server.Send({IAC, DO, OPT_COM_PORT, IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY, IAC, WILL, OPT_ECHO});
        if (!server.ReadUntil(opening, Has({IAC, SB, OPT_COM_PORT, CPC_PURGE_DATA, PURGE_BOTH, IAC, SE})))
            return false;
        // Server answers use the client command code plus 100 (RFC 2217). 101 echoes the baud rate
        // as four big-endian bytes: 0x00004B00 is 19200. 102 to 105 answer data size, parity, stop
        // size and control. 105 is sent three times for the three SET_CONTROL requests: flow, DTR
        // and RTS.
        Bytes answers = {IAC, SB, OPT_COM_PORT, 101, 0, 0, 0x4B, 0x00, IAC, SE};
        for (uint8_t cmd : {102, 103, 104, 105, 105, 105})
            answers.insert(answers.end(), {IAC, SB, OPT_COM_PORT, cmd, 1, IAC, SE});
        server.Send(answers);
        return true;
    });
    const auto start = Clock::now();
    ASSERT_TRUE(drv.Connect()) << drv.LastErrorText();
    ASSERT_TRUE(serverSide.get());
    // Finishing under 1500 ms shows that Connect stops waiting as soon as every request has its
    // answer.
    EXPECT_LT(MsSince(start), 1500); // all answers in: no waiting out the bound
    EXPECT_EQ(drv.Kind(), pkRfc2217);

    // What went to the server: the requests, the refusal of ECHO and the line.
    for (const Bytes &want : std::vector<Bytes>{
             {IAC, WILL, OPT_BINARY},
             {IAC, DO, OPT_BINARY},
             {IAC, DONT, OPT_ECHO},
             {IAC, SB, OPT_COM_PORT, CPC_SET_BAUDRATE, 0, 0, 0x4B, 0x00, IAC, SE},
             {IAC, SB, OPT_COM_PORT, CPC_SET_DATASIZE, 8, IAC, SE},
             {IAC, SB, OPT_COM_PORT, CPC_SET_PARITY, PARITY_EVEN, IAC, SE},
             {IAC, SB, OPT_COM_PORT, CPC_SET_STOPSIZE, STOPSIZE_1, IAC, SE},
             {IAC, SB, OPT_COM_PORT, CPC_SET_CONTROL, CONTROL_FLOW_HARDWARE, IAC, SE},
             {IAC, SB, OPT_COM_PORT, CPC_SET_CONTROL, CONTROL_DTR_ON, IAC, SE},
             {IAC, SB, OPT_COM_PORT, CPC_SET_CONTROL, CONTROL_RTS_ON, IAC, SE},
         }) {
        EXPECT_TRUE(Contains(opening, want)) << "missing " << ::testing::PrintToString(want);
    }
    // The driver refuses the server's WILL ECHO and never asks for echo itself.
    EXPECT_FALSE(Contains(opening, {IAC, DO, OPT_ECHO}));

    // A chunk of negotiation alone: readable, yet "nothing waiting", not a lost line.
    server.Send({IAC, DO, 24, IAC, SB, OPT_COM_PORT, 107});
    ASSERT_TRUE(WaitReadable(drv.Handle(), 2000));
    EXPECT_EQ(drv.CountRX(), 0);
    uint8_t one = 0;
    EXPECT_EQ(drv.ReadAvailable(&one, 1), 0);
    EXPECT_FALSE(drv.LineFailed());
    Bytes seen;
    EXPECT_TRUE(server.ReadUntil(seen, Has({IAC, WONT, 24})));

    // The rest of the cut subnegotiation, then data with a doubled IAC.
    server.Send({0x30, IAC, SE, 'a', IAC, IAC, 'b'});
    Bytes got(3);
    drv.SetInputTimeout(2000);
    ASSERT_EQ(drv.ReadData(got.data(), 3), 3u);
    EXPECT_EQ(got, (Bytes{'a', 0xFF, 'b'}));

    // Data out: 0xFF doubled; settings again while open; the purge.
    const Bytes out = {0x1B, 0xFF, 0x01};
    EXPECT_EQ(drv.SendData(out.data(), 3), 3u);
    // Changing the rate while open sends a new SET_BAUDRATE: 0x00002580 is 9600.
    // FlushBuffers(true, false) sends a purge of the receive buffer only.
    drv.SetBaudRate(br9600);
    EXPECT_TRUE(drv.FlushBuffers(true, false));
    seen.clear();
    EXPECT_TRUE(server.ReadUntil(seen, Has({IAC, SB, OPT_COM_PORT, CPC_PURGE_DATA, PURGE_RECEIVE, IAC, SE})));
    EXPECT_TRUE(Contains(seen, {0x1B, 0xFF, 0xFF, 0x01}));
    EXPECT_TRUE(Contains(seen, {IAC, SB, OPT_COM_PORT, CPC_SET_BAUDRATE, 0, 0, 0x25, 0x80, IAC, SE}));

    // A reset connection is a lost line.
    server.CloseClient();
    ASSERT_TRUE(WaitReadable(drv.Handle(), 2000));
    EXPECT_EQ(drv.ReadAvailable(&one, 1), -1);
    EXPECT_TRUE(drv.LineFailed());
}

TEST(NetPort, FailuresNameTheServer)
{
    // Nothing listens on a port that was just given back.
    const uint16_t free = FreePort();
    const std::string refused = "socket://127.0.0.1:" + std::to_string(free);

    // A server that takes the connection but says nothing, and one that
    // refuses port control.
    LoopbackServer silent;
    LoopbackServer refusing;
    auto refuser = std::async(std::launch::async, [&] {
        Bytes in;
        if (refusing.Accept() < 0 || !refusing.ReadUntil(in, Has({IAC, WILL, OPT_COM_PORT})))
            return false;
        refusing.Send({IAC, DONT, OPT_COM_PORT});
        Bytes rest;
        // The predicate is never true, so this drains until the driver closes or 2000 ms pass; the
        // result is ignored.
        refusing.ReadUntil(
            rest, [](const Bytes &) { return false; }, 2000); // until the client leaves
        return true;
    });

    const struct {
        std::string port;
        int error;
        const char *text;
    } cases[] = {
        {refused, ECONNREFUSED, "connection refused"},
        {"rfc2217://[::1]:" + std::to_string(free), ECONNREFUSED, "connection refused"},
        {"socket://no-such..sign:4001", neNameNotFound, "host name not found"},
        {silent.Url("rfc2217"), neTelnetSilent, "no RFC 2217 answer"},
        {refusing.Url("rfc2217"), neTelnetRefused, "refused RFC 2217 port control"},
        {"socket://127.0.0.1", neBadAddress, "not a valid network port"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        TCommPortDriver drv;
        // The 400 ms connect bound is what keeps every case under the 1500 ms check below.
        drv.SetConnectTimeout(400);
        drv.SetPortName(c.port);
        const auto start = Clock::now();
        EXPECT_FALSE(drv.Connect());
        EXPECT_LT(MsSince(start), 1500);
        // Without an IPv6 loopback, connecting to [::1] fails with EADDRNOTAVAIL instead of being
        // refused, so that case is skipped.
        if (c.error == ECONNREFUSED && drv.LastError() == EADDRNOTAVAIL)
            continue; // no IPv6 loopback on this machine
        EXPECT_EQ(drv.LastError(), c.error);
        EXPECT_FALSE(drv.Connected());
        const std::string text = drv.LastErrorText();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        if (c.error != neBadAddress) {
            TPortAddress a;
            ASSERT_TRUE(ParseNetworkPort(c.port, a));
            // For every failure except a malformed address, the text begins with "cannot reach
            // sign server <host:port>: "; rfind at position 0 is a prefix test.
            EXPECT_EQ(text.rfind("cannot reach sign server " + a.HostPort() + ": ", 0), 0u) << text;
        }
    }
    EXPECT_TRUE(refuser.get());
    // OpenFailureLine builds the same text from an error code and a port name without connecting.
    EXPECT_EQ(TCOMConn::OpenFailureLine(ECONNREFUSED, refused),
              "cannot reach sign server 127.0.0.1:" + std::to_string(free) + ": connection refused");
}

// --- the connection thread over a socket ----------------------------------------------

struct NetConnFixture : ::testing::Test {
    void SetUp() override
    {
        linktest::EnsureApp();
        conn = std::make_unique<TCOMConn>();
        conn->SetReconnectTimeout(30);
        conn->SetConnectAttempts(0);
        // `rec` collects the status messages that WaitStatus searches.
        conn->AddWindowListener(&rec, AllMsgKinds(), {REQ_ALL_PACKETS});
    }
    void TearDown() override { conn.reset(); }
    // Searches the whole recorded history, so the recorder must be cleared before waiting for a
    // status that may already have been seen.
    bool WaitStatus(int st, int ms = 10000)
    {
        return linktest::PumpUntil(
            [&] {
                const auto s = rec.Statuses();
                return std::find(s.begin(), s.end(), st) != s.end();
            },
            ms);
    }
    Recorder rec;
    std::unique_ptr<TCOMConn> conn;
};

TEST_F(NetConnFixture, ClosedConnectionIsALostPort)
{
    LoopbackServer server;
    // The lower-case "tcp" scheme is accepted like "TCP".
    conn->SetPort(server.Url("tcp"));
    ASSERT_TRUE(conn->Connect());
    ASSERT_GE(server.Accept(), 0);
    ASSERT_TRUE(WaitStatus(stConnected));
    // Clearing here keeps only the statuses caused by the close.
    rec.Clear();
    server.CloseClient();
    ASSERT_TRUE(WaitStatus(stDisconnected));
    // Pumping a little longer lets any extra late status show up in the exact sequence check.
    linktest::PumpFor(100);
    EXPECT_EQ(rec.Statuses(), (std::vector<int>{stDisconnectedFromDevice, stDisconnecting, stDisconnected}));
}

TEST_F(NetConnFixture, RefusedServerIsUnableToConnectWithItsReason)
{
    const std::string port = "socket://127.0.0.1:" + std::to_string(FreePort());
    conn->SetPort(port);
    // Connect succeeds because opening the port is left to the connection thread. The refusal
    // arrives later as stUnableToConnect, with the error code and its text kept on the connection.
    ASSERT_TRUE(conn->Connect()); // taken: the connection thread finds out
    ASSERT_TRUE(WaitStatus(stUnableToConnect));
    EXPECT_EQ(conn->LastOpenError(), ECONNREFUSED);
    EXPECT_NE(conn->LastOpenErrorText().find("cannot reach sign server 127.0.0.1:"), std::string::npos);
}
