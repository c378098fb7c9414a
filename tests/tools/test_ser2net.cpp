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
#include <pty.h>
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

// A child process with its output in files.
class TChild {
public:
    ~TChild() { Kill(); }
    bool Start(const std::vector<std::string> &argv, const fs::path &dir, const std::string &tag)
    {
        Out = dir / (tag + ".out");
        Err = dir / (tag + ".err");
        FPid = ::fork();
        if (FPid == 0) {
            const int o = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int n = ::open("/dev/null", O_RDONLY);
            ::dup2(n, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
            std::vector<char *> args;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return FPid > 0;
    }
    // Exit code (128 + signal), or -1 when it still runs after `ms` (then killed).
    int Wait(int ms)
    {
        const auto start = Clock::now();
        while (FPid > 0) {
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (MsSince(start) > ms) {
                Kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    void Kill()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
    }
    bool Running() const { return FPid > 0 && ::kill(FPid, 0) == 0; }
    fs::path Out, Err;

private:
    pid_t FPid = -1;
};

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

    TResult Cli(const std::vector<std::string> &args, const std::string &port)
    {
        std::vector<std::string> argv = {LUMENO_CLI_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("--port");
        argv.push_back(port);
        TChild tool;
        const auto start = Clock::now();
        EXPECT_TRUE(tool.Start(argv, Dir, "cli-" + std::to_string(++FRuns)));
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

TEST_P(Ser2netSchemeTest, ReadBackupAndRestoreAreExact)
{
    StartSign();
    StartSer2net(Sign.Path());
    const std::string port = Url(GetParam());

    // The full read, value by value against the sign's own state.
    TResult r = Cli({"read", "--json"}, port);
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
    r = Cli({"backup", backup.string()}, port);
    ASSERT_EQ(r.Code, 0) << r.Err;
    ASSERT_TRUE(fs::exists(backup));
    ASSERT_EQ(Cli({"set-text", "1", "changed over the network"}, port).Code, 0);
    ASSERT_EQ(Cli({"set-mode", "clock"}, port).Code, 0);
    EXPECT_NE(SignState().Texts, s.Texts);
    r = Cli({"diff", backup.string()}, port);
    EXPECT_EQ(r.Code, 4) << r.Err;
    r = Cli({"restore", backup.string()}, port);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const TSignState restored = SignState();
    EXPECT_EQ(restored.Settings, s.Settings);
    EXPECT_EQ(restored.Texts, s.Texts);
    EXPECT_EQ(restored.Graphs, s.Graphs);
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
        TChild tool;
        ASSERT_TRUE(tool.Start({LUMENO_CLI_BIN, "backup", backup.string(), "--port", Url(scheme)}, Dir,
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
