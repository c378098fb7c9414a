// lumeno-cli find end to end: the real program against virtual signs at
// their own line speeds (lumeno-sign --line-speed), a silent pseudo-terminal
// (a peer that reads and never answers) and a port another process holds.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fcntl.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "PtyPeer.h"
#include "SignProcess.h"
#include "ToolRun.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using linktest::Bytes;
using linktest::PtyPeer;

namespace {

// A run of the tool that takes longer than this is a hang.
constexpr int kToolBoundMs = 90000;
// Per-speed time-out of the runs: the signs answer within milliseconds, and
// the silent ports (also any real port of the machine) cost 15 of these.
const char *const kTimeout = "150";

using lumeno::testsupport::ReadText;
using TResult = lumeno::testsupport::TToolResult;

TResult RunCli(const std::vector<std::string> &args, const fs::path &dir)
{
    return lumeno::testsupport::RunTool(LUMENO_CLI_BIN, args, dir, kToolBoundMs);
}

// Another process that holds `path` open and locked as a serial program
// does, until it is destroyed.
class THolder {
public:
    explicit THolder(const std::string &path)
    {
        int ready[2];
        // Close-on-exec: the tools the test runs meanwhile must not keep
        // the release pipe open.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(FRelease, O_CLOEXEC) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            // Only async-signal-safe calls: the test runs other threads.
            ::close(ready[0]);
            ::close(FRelease[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const bool held = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            const char c = held ? 'y' : 'n';
            ssize_t ignored = ::write(ready[1], &c, 1);
            (void)ignored;
            char b;
            ignored = ::read(FRelease[0], &b, 1); // until the test closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(FRelease[0]);
        char c = 0;
        Held = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~THolder()
    {
        if (FPid > 0) {
            ::close(FRelease[1]);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    bool Held = false;

private:
    pid_t FPid = -1;
    int FRelease[2] = {-1, -1};
};

class CliFind : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lumeno-cli-find-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        ASSERT_TRUE(Silent.Ok());
        ASSERT_TRUE(Busy.Ok());
        Silent.Run([](const Bytes &) { return std::vector<Bytes>{}; });
        Busy.Run([](const Bytes &) { return std::vector<Bytes>{}; });
    }
    void TearDown() override
    {
        for (auto &s : Signs)
            s.Stop();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Starts a sign at `speed`; its published link is the name find lists.
    std::string StartSign(const std::string &speed, const std::string &firmware)
    {
        lumeno::testsupport::TSignOptions o;
        o.Binary = LUMENO_SIGN_BIN;
        o.Args = {"--line-speed", speed, "--firmware", firmware};
        o.RuntimeDir = Dir.string();
        o.StderrPath = (Dir / ("sign-" + speed)).string();
        lumeno::testsupport::TSignProcess &p = Signs[FStarted++ % 2];
        EXPECT_TRUE(p.Start(o)) << ReadText(o.StderrPath);
        return (Dir / "lumeno" / ("sign-" + std::to_string(p.Pid()))).string();
    }

    // The lines of the text output, by port.
    static std::map<std::string, std::string> ByPort(const std::string &out)
    {
        std::map<std::string, std::string> m;
        std::stringstream s(out);
        for (std::string line; std::getline(s, line);) {
            const size_t colon = line.find(": ");
            if (colon != std::string::npos)
                m[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return m;
    }

    fs::path Dir;
    lumeno::testsupport::TSignProcess Signs[2];
    int FStarted = 0;
    PtyPeer Silent;
    PtyPeer Busy;
};

} // namespace

TEST_F(CliFind, FindsEachSignAtItsSpeedAndReportsTheOthers)
{
    const std::string slow = StartSign("19200", "LMN-SIGN 4.11a");
    const std::string fast = StartSign("115200", "LUMENO-VS 1.0");
    THolder holder(Busy.SlavePath());
    ASSERT_TRUE(holder.Held);

    const TResult r = RunCli({"find", Silent.SlavePath(), Busy.SlavePath(), "--timeout", kTimeout}, Dir);
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    const auto lines = ByPort(r.Out);
    ASSERT_EQ(lines.count(slow), 1u) << r.Out;
    EXPECT_EQ(lines.at(slow), "sign found at 19200 bit/s, firmware LMN-SIGN 4.11a");
    ASSERT_EQ(lines.count(fast), 1u) << r.Out;
    EXPECT_EQ(lines.at(fast), "sign found at 115200 bit/s, firmware LUMENO-VS 1.0");
    ASSERT_EQ(lines.count(Silent.SlavePath()), 1u) << r.Out;
    EXPECT_EQ(lines.at(Silent.SlavePath()), "no sign at any speed");
    ASSERT_EQ(lines.count(Busy.SlavePath()), 1u) << r.Out;
    EXPECT_EQ(lines.at(Busy.SlavePath()), "busy (used by another program)");
    // The silent line got one request per speed; the held one none.
    EXPECT_EQ(Silent.Frames().size(), 15u);
    EXPECT_TRUE(Busy.Frames().empty());
}

TEST_F(CliFind, JsonHasOneObjectPerPortWithTheDocumentedFields)
{
    const std::string slow = StartSign("19200", "LMN-SIGN 4.11a");
    const std::string fast = StartSign("115200", "LUMENO-VS 1.0");
    THolder holder(Busy.SlavePath());
    ASSERT_TRUE(holder.Held);

    const TResult r = RunCli({"find", Silent.SlavePath(), Busy.SlavePath(), "--json", "--timeout", kTimeout}, Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.Out;
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc.object().keys(), QStringList{"ports"});
    std::map<std::string, QJsonObject> byPort;
    std::vector<std::string> order;
    for (const QJsonValue &v : doc.object()["ports"].toArray()) {
        const QJsonObject o = v.toObject();
        const std::string port = o["port"].toString().toStdString();
        order.push_back(port);
        byPort[port] = o;
        // Every entry: port, baud and firmware; error only for an unusable
        // port. (Ports of this machine found by discovery may be busy for a
        // moment with other programs, so only this test's own are checked.)
        QStringList keys = {"baud", "firmware", "port"};
        if (port == Busy.SlavePath())
            keys = QStringList{"baud", "error", "firmware", "port"};
        if (port == slow || port == fast || port == Silent.SlavePath() || port == Busy.SlavePath())
            EXPECT_EQ(o.keys(), keys) << port;
        else
            EXPECT_TRUE(o.contains("port") && o.contains("baud") && o.contains("firmware")) << port;
    }
    auto object = [](std::initializer_list<std::pair<QString, QJsonValue>> fields) {
        QJsonObject o;
        for (const auto &f : fields)
            o.insert(f.first, f.second);
        return o;
    };
    EXPECT_EQ(byPort[slow],
              object({{"port", QString::fromStdString(slow)}, {"baud", 19200}, {"firmware", "LMN-SIGN 4.11a"}}));
    EXPECT_EQ(byPort[fast],
              object({{"port", QString::fromStdString(fast)}, {"baud", 115200}, {"firmware", "LUMENO-VS 1.0"}}));
    EXPECT_EQ(byPort[Silent.SlavePath()], object({{"port", QString::fromStdString(Silent.SlavePath())},
                                                  {"baud", QJsonValue::Null},
                                                  {"firmware", QJsonValue::Null}}));
    EXPECT_EQ(byPort[Busy.SlavePath()], object({{"port", QString::fromStdString(Busy.SlavePath())},
                                                {"baud", QJsonValue::Null},
                                                {"firmware", QJsonValue::Null},
                                                {"error", "busy (used by another program)"}}));
    // Discovered ports first, then the given ones in their order.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[order.size() - 2], Silent.SlavePath());
    EXPECT_EQ(order.back(), Busy.SlavePath());
    // The text fields come in the documented order.
    EXPECT_LT(r.Out.find("\"port\""), r.Out.find("\"baud\""));
    EXPECT_LT(r.Out.find("\"baud\""), r.Out.find("\"firmware\""));
}

TEST_F(CliFind, ASignGivenByItsOwnPathIsSearchedOnce)
{
    // The sign is listed by its link and given by its terminal path: one
    // device, searched once (a second open would find it busy).
    const std::string link = StartSign("38400", "LMN-SIGN 4.11a");
    const std::string terminal = fs::read_symlink(link).string();
    const TResult r = RunCli({"find", terminal, "--timeout", kTimeout}, Dir);
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    const auto lines = ByPort(r.Out);
    EXPECT_EQ(lines.count(link), 0u) << r.Out;
    ASSERT_EQ(lines.count(terminal), 1u) << r.Out;
    EXPECT_EQ(lines.at(terminal), "sign found at 38400 bit/s, firmware LMN-SIGN 4.11a");
}

TEST_F(CliFind, NoSignAnywhereExitsOne)
{
    const TResult text = RunCli({"find", Silent.SlavePath(), "--timeout", "40"}, Dir);
    EXPECT_EQ(text.Code, 1) << text.Out << text.Err;
    EXPECT_NE(text.Out.find(Silent.SlavePath() + ": no sign at any speed\n"), std::string::npos) << text.Out;
    const TResult json = RunCli({"find", "/tmp/lumeno-no-such-port", "--json", "--timeout", "40"}, Dir);
    EXPECT_EQ(json.Code, 1);
    EXPECT_NE(json.Out.find("\"error\": \"not found (no such port)\""), std::string::npos) << json.Out;
}

TEST_F(CliFind, BadCommandLinesAreRefused)
{
    const std::vector<std::vector<std::string>> cases = {
        {"find", "--timeout", "0"},
        {"find", "--timeout", "soon"},
        {"find", "--port", "ttyS0"},
        {"find", "--baud", "9600"},
        {"find", ""},
    };
    for (const auto &args : cases) {
        const TResult r = RunCli(args, Dir);
        EXPECT_EQ(r.Code, 2) << args[1] << ": " << r.Err;
        EXPECT_FALSE(r.Err.empty());
        EXPECT_TRUE(r.Out.empty());
    }
    const TResult all = RunCli({"--help"}, Dir);
    EXPECT_NE(all.Out.find("  find [PORT]..."), std::string::npos);
    const TResult one = RunCli({"find", "--help"}, Dir);
    EXPECT_EQ(one.Code, 0);
    EXPECT_EQ(one.Out.rfind("Usage: lumeno-cli find", 0), 0u) << one.Out;
}

// A read on a line that never answers stops at its first command: within the
// time-out plus a second, with advice, and nothing after that first command.
TEST_F(CliFind, ReadOnASilentLineFailsFast)
{
    const auto t0 = std::chrono::steady_clock::now();
    const TResult r = RunCli({"read", "--port", Silent.SlavePath(), "--timeout", "1500"}, Dir);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(r.Code, 1) << r.Err;
    EXPECT_LT(took.count(), 1500 + 1000);
    EXPECT_NE(r.Err.find("no answer from the sign on " + Silent.SlavePath() +
                         " at 57600 bit/s: check the port, the line speed and the cable (lumeno-cli find searches "
                         "for the sign)"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(Silent.Frames().size(), 1u) << "only the firmware read was sent";
}
