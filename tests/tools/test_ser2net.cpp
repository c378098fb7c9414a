// Signs behind a serial device server: the real ser2net, started here on
// 127.0.0.1 with a generated configuration, bridges a virtual sign's
// pseudo-terminal (or a terminal of the test's own) to a raw TCP port and to
// a Telnet RFC 2217 port; the real lumeno-cli and the serial driver talk
// through them. The sign's state file shows what really arrived.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CPDrv.h"
#include "Ser2netProcess.h"
#include "SignProcess.h"
#include "ToolRun.h"
#include "SignState.h"

using namespace lumeno;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A run of the tool that takes longer than this is a hang.
constexpr int kToolBoundMs = 90000;

int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

using lumeno::testsupport::ReadText;

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TResult {
    int Code = -1;
    std::string Out;
    std::string Err;
    int64_t Ms = 0;
};

class Ser2netTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ser2net = testsupport::FindSer2net();
        if (Ser2net.empty())
            GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh installs the Debian package)";
        char tmpl[] = "/tmp/lumeno-ser2net-test-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        State = Dir / "state.txt";
    }
    void TearDown() override
    {
        Server.Kill();
        Sign.Stop();
        if (!Dir.empty()) {
            std::error_code ec;
            fs::remove_all(Dir, ec);
        }
    }

    void StartSign(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--sample", "--state", State.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        testsupport::TSignOptions o;
        o.Binary = LUMENO_SIGN_BIN;
        o.Args = args;
        o.RuntimeDir = Dir.string();
        o.StderrPath = (Dir / "sign-stderr").string();
        o.AppendStderr = true;
        ASSERT_TRUE(Sign.Start(o)) << ReadText(Dir / "sign-stderr");
    }

    // ser2net on 127.0.0.1 bridging `device`: a raw TCP port and an RFC 2217 port.
    void StartSer2net(const std::string &device)
    {
        ASSERT_TRUE(Server.Start(Ser2net, device, Dir.string())) << Server.Error();
    }

    std::string Url(const std::string &scheme) const { return Server.Url(scheme); }

    void ExpectReadBackupAndRestoreExact(const std::string &port, const std::vector<std::string> &extra = {});

    TResult Cli(const std::vector<std::string> &args, const std::string &port)
    {
        std::vector<std::string> argv = args;
        argv.push_back("--port");
        argv.push_back(port);
        testsupport::TToolChild tool;
        const auto start = Clock::now();
        EXPECT_TRUE(tool.Start(LUMENO_CLI_BIN, argv, Dir, "cli-" + std::to_string(++FRuns)));
        TResult r;
        r.Code = tool.Wait(kToolBoundMs);
        r.Ms = MsSince(start);
        EXPECT_NE(r.Code, -1) << "lumeno-cli did not end within the bound";
        r.Out = ReadText(tool.Out);
        r.Err = ReadText(tool.Err);
        return r;
    }

    TSignState SignState() const
    {
        TSignState s;
        std::string error;
        EXPECT_TRUE(TSignState::Parse(ReadText(State), s, error)) << error;
        return s;
    }

    std::string Ser2net;
    fs::path Dir, State;
    testsupport::TSignProcess Sign;
    testsupport::TSer2netProcess Server;

private:
    int FRuns = 0;
};

std::string Hex(const uint8_t *d, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[d[i] >> 4]);
        s.push_back(digits[d[i] & 15]);
    }
    return s;
}

class Ser2netSchemeTest : public Ser2netTest, public ::testing::WithParamInterface<const char *> {};

} // namespace

// The full read value by value against the sign's own state, then backup,
// change, diff and restore through `port`; the sign ends as it was.
// `extra` goes to every run of the tool.
void Ser2netTest::ExpectReadBackupAndRestoreExact(const std::string &port, const std::vector<std::string> &extra)
{
    auto with = [&extra](std::vector<std::string> args) {
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    TResult r = Cli(with({"read", "--json"}), port);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out));
    ASSERT_TRUE(doc.isObject()) << r.Out;
    const QJsonObject o = doc.object();
    const TSignState s = SignState();
    EXPECT_EQ(o["firmware"].toString().toStdString(), "LUMENO-VS 1.0");
    EXPECT_EQ(o["default_speed"].toInt(), s.Settings[0]);
    EXPECT_EQ(o["mode"].toInt(), s.Settings[1]);
    EXPECT_EQ(o["default_brightness"].toInt(), s.Settings[2]);
    const QJsonArray texts = o["texts"].toArray();
    ASSERT_EQ(texts.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const auto &rec = s.Texts[static_cast<size_t>(i)];
        EXPECT_EQ(texts[i].toObject()["text"].toString().toStdString(),
                  std::string(rec.begin() + 6, rec.begin() + 6 + rec[5]));
    }
    const QJsonArray graphs = o["graphics"].toArray();
    ASSERT_EQ(graphs.size(), 4);
    bool anyPicture = false;
    for (int i = 0; i < 4; ++i) {
        const auto &rec = s.Graphs[static_cast<size_t>(i)];
        const int len = rec[5] | (rec[6] << 8);
        anyPicture = anyPicture || len > 0;
        EXPECT_EQ(graphs[i].toObject()["data"].toString().toStdString(), Hex(rec.data() + 7, static_cast<size_t>(len)));
    }
    EXPECT_TRUE(anyPicture) << "the sample sign should hold pictures";

    // Backup, change the sign, restore: the sign is as it was.
    const fs::path backup = Dir / "b.xml";
    fs::remove(backup);
    r = Cli(with({"backup", backup.string()}), port);
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_TRUE(fs::exists(backup));
    ASSERT_EQ(Cli(with({"set-text", "1", "changed over the network"}), port).Code, 0);
    ASSERT_EQ(Cli(with({"set-mode", "clock"}), port).Code, 0);
    EXPECT_NE(SignState().Texts, s.Texts);
    r = Cli(with({"diff", backup.string()}), port);
    EXPECT_EQ(r.Code, 4) << r.Err;
    r = Cli(with({"restore", backup.string()}), port);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const TSignState restored = SignState();
    EXPECT_EQ(restored.Settings, s.Settings);
    EXPECT_EQ(restored.Texts, s.Texts);
    EXPECT_EQ(restored.Graphs, s.Graphs);
}

TEST_P(Ser2netSchemeTest, ReadBackupAndRestoreAreExact)
{
    StartSign();
    StartSer2net(Sign.Path());
    ExpectReadBackupAndRestoreExact(Url(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Schemes, Ser2netSchemeTest, ::testing::Values("socket", "rfc2217"));

TEST_F(Ser2netTest, Rfc2217SetsTheRemoteLine)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave); // ser2net opens it by name
    StartSer2net(name);

    // On Linux the master reports the terminal settings of its slave. (A
    // pseudo-terminal keeps speed and stop bits; it forces 8 data bits and
    // no parity whatever is set.)
    auto lineIs = [&](speed_t speed, bool twoStopBits) {
        const auto start = Clock::now();
        while (MsSince(start) < 3000) {
            termios t{};
            if (::tcgetattr(master, &t) == 0 && ::cfgetospeed(&t) == speed && ::cfgetispeed(&t) == speed &&
                ((t.c_cflag & CSTOPB) != 0) == twoStopBits)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    TCommPortDriver drv;
    drv.SetPortName(Url("rfc2217"));
    drv.SetBaudRate(br19200);
    ASSERT_TRUE(drv.Connect()) << drv.LastErrorText();
    EXPECT_TRUE(lineIs(B19200, false));
    // Settings applied again while open reach the line too.
    drv.SetStopBits(sb2BITS);
    drv.SetBaudRate(br4800);
    EXPECT_TRUE(lineIs(B4800, true));

    // Data both ways, 0xFF included, through the Telnet escaping.
    const uint8_t out[] = {0x1B, 0xFF, 0x00, 0xFF, 0x7E};
    ASSERT_EQ(drv.SendData(out, sizeof out), sizeof out);
    std::string got;
    const auto start = Clock::now();
    while (got.size() < sizeof out && MsSince(start) < 3000) {
        char buf[64];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, std::string(reinterpret_cast<const char *>(out), sizeof out));
    const uint8_t back[] = {0xFF, 0xFF, 0x41};
    ASSERT_EQ(::write(master, back, sizeof back), ssize_t(sizeof back));
    uint8_t in[3] = {};
    drv.SetInputTimeout(3000);
    EXPECT_EQ(drv.ReadData(in, 3), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(in), 3), std::string(reinterpret_cast<const char *>(back), 3));
    drv.Disconnect();
    ::close(master);
}

TEST_F(Ser2netTest, ServerKilledDuringAReadIsALostPortAndWritesNoFile)
{
    // Every answer comes late, so the read is well under way when the server dies.
    StartSign({"--delay-ms", "150"});
    StartSer2net(Sign.Path());
    for (const char *scheme : {"socket", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        if (!Server.Running())
            StartSer2net(Sign.Path());
        const fs::path backup = Dir / (std::string(scheme) + ".xml");
        testsupport::TToolChild tool;
        ASSERT_TRUE(tool.Start(LUMENO_CLI_BIN, {"backup", backup.string(), "--port", Url(scheme)}, Dir,
                               std::string("lost-") + scheme));
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        ASSERT_TRUE(tool.Running()) << ReadText(tool.Err);
        Server.Kill();
        const int code = tool.Wait(kToolBoundMs);
        const std::string err = ReadText(tool.Err);
        EXPECT_EQ(code, 1) << err;
        EXPECT_NE(err.find("was lost"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(backup));
    }
}

TEST_F(Ser2netTest, NothingListeningIsRefusedWellWithinTheConnectTimeout)
{
    const uint16_t port = testsupport::FreeLoopbackPort();
    for (const char *scheme : {"socket", "rfc2217"}) {
        const std::string url = std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
        const TResult r = Cli({"read", "--connect-timeout", "3000"}, url);
        EXPECT_EQ(r.Code, 1);
        EXPECT_NE(r.Err.find("cannot reach sign server 127.0.0.1:" + std::to_string(port) + ": connection refused"),
                  std::string::npos)
            << r.Err;
        EXPECT_LT(r.Ms, 2500) << "a refusal must not wait for the time-out";
    }
}

TEST_F(Ser2netTest, NameThatDoesNotResolveSaysSo)
{
    // Not a valid host name: refused by the resolver without asking any server.
    const TResult r = Cli({"read"}, "socket://no-such..sign:4001");
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("cannot reach sign server no-such..sign:4001: host name not found"), std::string::npos)
        << r.Err;
    const TResult bad = Cli({"read", "--connect-timeout", "0"}, "socket://127.0.0.1:4001");
    EXPECT_EQ(bad.Code, 2) << bad.Err;
}

// --- TLS ports ----------------------------------------------------------------
//
// ser2net's ssl gensio with keys of a small CA made here with openssl; with
// clientauth, ser2net checks the client's certificate against its folder of
// allowed certificates (auth/<CN>/allowed_certs).

namespace {

class Ser2netTlsTest : public Ser2netTest {
protected:
    void SetUp() override
    {
        Ser2netTest::SetUp();
        if (IsSkipped())
            return;
        std::string error;
        ASSERT_TRUE(testsupport::MakeTestPki(Dir.string(), error)) << error;
    }
    std::string File(const std::string &name) const { return (Dir / name).string(); }

    // ser2net with TLS accepters for `device`: the server's key pair `pair`
    // (server, otherhost, strange-server, selfsigned); with client
    // authentication against ca and the allowed folder.
    void StartTls(const std::string &device, const std::string &pair, bool clientAuth)
    {
        testsupport::TSer2netTls tls;
        tls.Key = File(pair + ".key");
        tls.Cert = File(pair + ".crt");
        if (clientAuth) {
            tls.Ca = File("ca.crt");
            tls.ClientAuth = true;
            tls.AuthDir = File("auth");
        }
        Server.SetTls(tls);
        ASSERT_TRUE(Server.Start(Ser2net, device, Dir.string())) << Server.Error();
    }
    std::vector<std::string> ClientFiles(const std::string &pair = "client") const
    {
        return {"--ca", File("ca.crt"), "--cert", File(pair + ".crt"), "--key", File(pair + ".key")};
    }
    static std::string HostPort(const std::string &url) { return url.substr(url.find("://") + 3); }
};

class Ser2netTlsSchemeTest : public Ser2netTlsTest, public ::testing::WithParamInterface<const char *> {};

} // namespace

TEST_P(Ser2netTlsSchemeTest, ReadBackupAndRestoreWithAClientCertificateAreExact)
{
    StartSign();
    StartTls(Sign.Path(), "server", true);
    ExpectReadBackupAndRestoreExact(Url(GetParam()), ClientFiles());
}

INSTANTIATE_TEST_SUITE_P(Schemes, Ser2netTlsSchemeTest, ::testing::Values("tls", "rfc2217+tls"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param) == "tls" ? std::string("tls") : std::string("rfc2217tls");
                         });

// A server that demands a client certificate: none, one of another CA and
// an exposed key file are each refused with their reason, on both schemes,
// and nothing reaches the sign.
TEST_F(Ser2netTlsTest, ClientCertificatesRefusedNameTheServerAndTheCause)
{
    StartSign();
    StartTls(Sign.Path(), "server", true);
    const TSignState before = SignState();
    ASSERT_EQ(::chmod(File("client.key").c_str(), 0640), 0); // group-readable is fine
    fs::copy_file(File("client.key"), File("exposed.key"));
    ASSERT_EQ(::chmod(File("exposed.key").c_str(), 0644), 0);
    fs::copy_file(File("client.crt"), File("exposed.crt"));
    const struct {
        const char *Name;
        std::vector<std::string> Files;
        const char *Says; // after "HOST:PORT "
    } cases[] = {
        {"no certificate", {"--ca", File("ca.crt")}, "requires a client certificate"},
        {"another CA's certificate", ClientFiles("stranger"), "refused the client certificate"},
    };
    for (const char *scheme : {"tls", "rfc2217+tls"}) {
        const std::string url = Url(scheme);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(scheme) + ": " + c.Name);
            std::vector<std::string> args = {"set-mode", "clock"};
            args.insert(args.end(), c.Files.begin(), c.Files.end());
            const TResult r = Cli(args, url);
            EXPECT_EQ(r.Code, 1) << r.Err;
            EXPECT_NE(r.Err.find("lumeno-cli: " + HostPort(url) + " " + c.Says), std::string::npos) << r.Err;
        }
        SCOPED_TRACE(std::string(scheme) + ": exposed key");
        const TResult r = Cli({"set-mode", "clock", "--ca", File("ca.crt"), "--cert", File("exposed.crt"), "--key",
                               File("exposed.key")},
                              url);
        EXPECT_EQ(r.Code, 1) << r.Err;
        EXPECT_NE(r.Err.find("the client key for " + HostPort(url) + " is refused"), std::string::npos) << r.Err;
        EXPECT_NE(r.Err.find(File("exposed.key") + ": other users can read it"), std::string::npos) << r.Err;
    }
    EXPECT_EQ(SignState().Settings, before.Settings) << "nothing may reach the sign without the handshake";
    // The right certificate with a group-readable key gets through.
    const TResult ok = Cli(Joined({"set-mode", "clock"}, ClientFiles()), Url("tls"));
    EXPECT_EQ(ok.Code, 0) << ok.Err;
}

// The server's certificate: of a CA not given, for another host, self-signed
// (the system's trust store knows neither).
TEST_F(Ser2netTlsTest, ServerCertificatesRefusedNameTheServerAndTheCause)
{
    StartSign();
    const struct {
        const char *Pair;
        bool WithCa;
        const char *Says; // "certificate of HOST:PORT " + Says
    } cases[] = {
        {"strange-server", true, "is not trusted (unknown issuer)"},
        {"otherhost", true, "is for another host"},
        {"selfsigned", false, "is not trusted (self-signed)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Pair);
        StartTls(Sign.Path(), c.Pair, false);
        for (const char *scheme : {"tls", "rfc2217+tls"}) {
            const std::string url = Url(scheme);
            const TResult r = Cli(c.WithCa ? std::vector<std::string>{"read", "--ca", File("ca.crt")}
                                           : std::vector<std::string>{"read"},
                                  url);
            EXPECT_EQ(r.Code, 1) << r.Err;
            EXPECT_NE(r.Err.find("lumeno-cli: certificate of " + HostPort(url) + " " + c.Says), std::string::npos)
                << scheme << ": " << r.Err;
        }
    }
}

TEST_F(Ser2netTlsTest, ServerKilledDuringAReadIsALostPortAndWritesNoFile)
{
    StartSign({"--delay-ms", "150"});
    for (const char *scheme : {"tls", "rfc2217+tls"}) {
        SCOPED_TRACE(scheme);
        StartTls(Sign.Path(), "server", true);
        const fs::path backup = Dir / (std::string(scheme == std::string("tls") ? "tls" : "rfc2217tls") + ".xml");
        std::vector<std::string> argv = {"backup", backup.string(), "--port", Url(scheme)};
        const std::vector<std::string> files = ClientFiles();
        argv.insert(argv.end(), files.begin(), files.end());
        testsupport::TToolChild tool;
        ASSERT_TRUE(tool.Start(LUMENO_CLI_BIN, argv, Dir, std::string("lost-tls-") + (scheme[0] == 't' ? "raw" : "telnet")));
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        ASSERT_TRUE(tool.Running()) << ReadText(tool.Err);
        Server.Kill();
        const int code = tool.Wait(kToolBoundMs);
        const std::string err = ReadText(tool.Err);
        EXPECT_EQ(code, 1) << err;
        EXPECT_NE(err.find("was lost"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(backup));
    }
}

// A server that takes the TCP connection and never says a word: the
// handshake ends within the connect time-out.
TEST_F(Ser2netTlsTest, SilentServerEndsWithinTheConnectTimeout)
{
    const testsupport::TLoopbackListener silent(64); // the kernel completes the connections; nobody answers
    ASSERT_TRUE(silent.Ok());
    const std::string hostPort = silent.HostPort();
    for (const char *scheme : {"tls", "rfc2217+tls"}) {
        SCOPED_TRACE(scheme);
        const TResult r = Cli({"read", "--connect-timeout", "1500"}, std::string(scheme) + "://" + hostPort);
        EXPECT_EQ(r.Code, 1) << r.Err;
        EXPECT_NE(r.Err.find("lumeno-cli: TLS handshake with " + hostPort + " timed out"), std::string::npos) << r.Err;
        // Connecting, the tool's start and its end: well below two time-outs.
        EXPECT_LT(r.Ms, 1500 + 1500) << r.Err;
    }
}

// Data the TLS session has decrypted (or holds as whole records) but the
// reader has not taken yet is invisible to poll() on the socket: the driver
// says so (Buffered), and reading it needs nothing more from the server.
TEST_F(Ser2netTlsTest, DataHeldInTheTlsSessionIsReadWithoutWaitingForTheSocket)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    StartTls(name, "server", true);
    TCommPortDriver drv;
    drv.SetPortName(Url("tls"));
    drv.SetTlsFiles(TTlsFiles{File("ca.crt"), File("client.crt"), File("client.key")});
    ASSERT_TRUE(drv.Connect()) << drv.LastErrorText() << ": " << drv.LastErrorDetail();
    std::string sent;
    for (int i = 0; i < 3000; ++i)
        sent.push_back(static_cast<char>('A' + i % 26));
    ASSERT_EQ(::write(master, sent.data(), sent.size()), ssize_t(sent.size()));
    // The first bytes: the session then holds the rest of what arrived.
    std::string got;
    uint8_t buf[4096];
    const auto start = Clock::now();
    // (ser2net may send the first bytes it read from the terminal on their own.)
    while (got.size() < 100 && MsSince(start) < 5000) {
        pollfd p{drv.Handle(), POLLIN, 0};
        ::poll(&p, 1, 50);
        const int32_t n = drv.ReadAvailable(buf, static_cast<uint32_t>(100 - got.size()));
        ASSERT_GE(n, 0);
        got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    ASSERT_EQ(got.size(), 100u);
    // Let the rest reach the socket, and take it into the session as a
    // small read does (the server's records are whole by now).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    while (got.size() < sent.size()) {
        if (!drv.Buffered()) {
            // Only the socket can have more: wait for it.
            pollfd p{drv.Handle(), POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 3000), 1) << "data went missing after " << got.size() << " bytes";
        }
        const int32_t n = drv.ReadAvailable(buf, 100);
        ASSERT_GE(n, 0);
        got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, sent);
    EXPECT_FALSE(drv.Buffered());
    pollfd p{drv.Handle(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "all read, nothing left on the socket";
    drv.Disconnect();
    ::close(master);
}
