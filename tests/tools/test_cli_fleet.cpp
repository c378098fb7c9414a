// lumeno-cli fleet end to end: the real program against several virtual
// signs (lumeno-sign) at once, each on its own pseudo-terminal with its own
// state file. A sign's backup from the fleet is compared with what the
// single-sign backup gives, and a restore with the sign's state file.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "DataValidator.h"
#include "SignProcess.h"
#include "ToolRun.h"
#include "SignState.h"

using namespace lumeno;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A run of the tool that takes longer than this is a hang.
constexpr int kToolBoundMs = 90000;

using testsupport::ReadText;
using testsupport::WriteText;
using TResult = testsupport::TToolResult;

TResult RunCli(const std::vector<std::string> &args, const fs::path &dir)
{
    return testsupport::RunTool(LUMENO_CLI_BIN, args, dir, kToolBoundMs);
}

// A backup file loaded into a model; empty model and a failure when refused.
std::unique_ptr<THWDataValidator> LoadBackup(const fs::path &file)
{
    auto m = std::make_unique<THWDataValidator>();
    std::string error;
    EXPECT_TRUE(LoadBackupFile(QString::fromStdString(file.string()), *m, BACKUP_ROOT, &error))
        << file << ": " << error;
    return m;
}

// Whether two backup files hold the same values (the clock aside, as the
// tool compares).
void ExpectSameValues(const fs::path &a, const fs::path &b)
{
    const auto ma = LoadBackup(a), mb = LoadBackup(b);
    EXPECT_TRUE(ma->DifferingItems(*mb).empty()) << a << " and " << b << " differ";
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The line of `text` that starts with `start` (empty when none does).
std::string LineOf(const std::string &text, const std::string &start)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return std::string();
}

struct TSign {
    std::string Name;
    std::vector<std::string> Args; // beyond the sample's
    std::string Extra;             // further lines of its section
};

class FleetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lumeno-fleet-test-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        Backups = Dir / "backups";
        fs::create_directory(Backups);
    }
    void TearDown() override
    {
        Procs.clear(); // stops the signs
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Starts the signs (each a sample sign with its own firmware text and
    // state file) and writes the fleet file naming them.
    void StartFleet(const std::vector<TSign> &signs)
    {
        Signs = signs;
        std::string fleet = "; test fleet\n";
        for (const TSign &s : signs) {
            std::vector<std::string> args = {"--sample", "--firmware", "FW-" + s.Name, "--state",
                                             StateOf(s.Name).string()};
            args.insert(args.end(), s.Args.begin(), s.Args.end());
            testsupport::TSignOptions o;
            o.Binary = LUMENO_SIGN_BIN;
            o.Args = args;
            o.RuntimeDir = Dir.string();
            o.StderrPath = (Dir / ("sign-" + s.Name + ".err")).string();
            Procs.push_back(std::make_unique<testsupport::TSignProcess>());
            ASSERT_TRUE(Procs.back()->Start(o)) << ReadText(o.StderrPath);
            fleet += "[" + s.Name + "]\nport=" + Procs.back()->Path() + "\n" + s.Extra;
        }
        Fleet = Dir / "fleet.ini";
        WriteText(Fleet, fleet);
    }

    fs::path StateOf(const std::string &name) const { return Dir / ("state-" + name + ".txt"); }
    std::string PortOf(size_t i) const { return Procs[i]->Path(); }

    TSignState StateOfSign(const std::string &name) const
    {
        TSignState s;
        std::string error;
        EXPECT_TRUE(TSignState::Parse(ReadText(StateOf(name)), s, error)) << error;
        return s;
    }

    TResult Fleet_(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"fleet", Fleet.string()});
        return RunCli(args, Dir);
    }

    // What the single-sign backup gives for sign `i`.
    fs::path SingleBackup(size_t i) const
    {
        const fs::path file = Dir / ("single-" + Signs[i].Name + ".xml");
        const TResult r = RunCli({"backup", file.string(), "--port", PortOf(i)}, Dir);
        EXPECT_EQ(r.Code, 0) << r.Err;
        return file;
    }

    fs::path Dir, Backups, Fleet;
    std::vector<TSign> Signs;
    std::vector<std::unique_ptr<testsupport::TSignProcess>> Procs;
};

// --- every sign answers -----------------------------------------------------

TEST_F(FleetTest, EveryCommandOnAHealthyFleet)
{
    StartFleet({{"lobby", {}, "baud=57600\n"}, {"hall", {}, "timeout=3000\n"}, {"shop", {}, ""}});

    // read --json: one entry per sign, in the file's order, each the read
    // --json object of that sign.
    TResult r = Fleet_({"read", "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object();
    const QJsonArray signs = doc["signs"].toArray();
    ASSERT_EQ(signs.size(), 3) << r.Out;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject s = signs[i].toObject();
        EXPECT_EQ(s["name"].toString().toStdString(), Signs[static_cast<size_t>(i)].Name);
        EXPECT_TRUE(s["ok"].toBool());
        EXPECT_FALSE(s.contains("error"));
        const QJsonObject config = s["config"].toObject();
        EXPECT_EQ(config["firmware"].toString().toStdString(), "FW-" + Signs[static_cast<size_t>(i)].Name);
        EXPECT_EQ(config["texts"].toArray().size(), 10);
        EXPECT_EQ(config["graphics"].toArray().size(), 4);
    }
    EXPECT_TRUE(Contains(r.Err, "3 done, 0 failed")) << r.Err;

    // backup: one file per sign, equal in values to the single-sign backup.
    r = Fleet_({"backup", Backups.string()});
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    for (size_t i = 0; i < Signs.size(); ++i) {
        EXPECT_TRUE(Contains(r.Out, Signs[i].Name + ": backup written (")) << r.Out;
        ExpectSameValues(Backups / (Signs[i].Name + ".xml"), SingleBackup(i));
    }
    EXPECT_TRUE(Contains(r.Out, "3 done, 0 failed")) << r.Out;
    for (const auto &e : fs::directory_iterator(Backups))
        EXPECT_EQ(e.path().extension(), ".xml") << "left behind: " << e.path();

    r = Fleet_({"diff", Backups.string()});
    EXPECT_EQ(r.Code, 0) << r.Out << r.Err;

    // One sign changed: diff names it and its item, restore puts it back.
    const TSignState before = StateOfSign("hall");
    ASSERT_EQ(RunCli({"set-text", "1", "changed", "--port", PortOf(1)}, Dir).Code, 0);
    r = Fleet_({"diff", Backups.string()});
    EXPECT_EQ(r.Code, 4) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out, "hall: differs from ")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "  text 1:")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "lobby: holds the values of ")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "2 equal, 1 differ, 0 failed")) << r.Out;

    r = Fleet_({"restore", Backups.string()});
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out, "hall: restored and checked (")) << r.Out;
    const TSignState after = StateOfSign("hall");
    EXPECT_EQ(after.Texts, before.Texts);
    EXPECT_EQ(after.Settings, before.Settings);
    EXPECT_EQ(after.Graphs, before.Graphs);
    EXPECT_EQ(Fleet_({"diff", Backups.string()}).Code, 0);

    // set-clock, one sign at a time: every sign still done.
    r = Fleet_({"set-clock", "--time", "2031-02-03 04:05:06", "--jobs", "1"});
    ASSERT_EQ(r.Code, 0) << r.Out << r.Err;
    for (const TSign &s : Signs)
        EXPECT_TRUE(Contains(r.Out, s.Name + ": clock set to 2031-02-03 04:05:06")) << r.Out;
    const TResult clock = RunCli({"read-clock", "--port", PortOf(2)}, Dir);
    EXPECT_EQ(clock.Out.substr(0, 13), "2031-02-03 04") << clock.Out;
}

// --- one sign faulted -------------------------------------------------------

struct TFaultCase {
    const char *Name;
    std::vector<std::string> SignArgs;
    const char *Says;
    bool Restore; // also restore the fleet (a silent sign makes that slow)
};

void PrintTo(const TFaultCase &c, std::ostream *os)
{
    *os << c.Name;
}

class FleetFaults : public FleetTest, public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(FleetFaults, TheFaultedSignFailsAloneWithItsReason)
{
    const TFaultCase &c = GetParam();
    StartFleet({{"lobby", {}, ""}, {"hall", c.SignArgs, "timeout=300\n"}, {"shop", {}, ""}});
    WriteText(Backups / "hall.xml", "earlier backup");

    TResult r = Fleet_({"backup", Backups.string()});
    EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
    EXPECT_TRUE(Contains(LineOf(r.Out, "hall: "), c.Says)) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "2 done, 1 failed")) << r.Out;
    EXPECT_EQ(ReadText(Backups / "hall.xml"), "earlier backup");
    ExpectSameValues(Backups / "lobby.xml", SingleBackup(0));
    ExpectSameValues(Backups / "shop.xml", SingleBackup(2));

    // read --json reports the faulted sign with an error naming its port,
    // the others whole.
    r = Fleet_({"read", "--json"});
    EXPECT_EQ(r.Code, 1);
    const QJsonArray signs = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object()["signs"].toArray();
    ASSERT_EQ(signs.size(), 3) << r.Out;
    EXPECT_TRUE(signs[0].toObject()["ok"].toBool());
    EXPECT_FALSE(signs[1].toObject()["ok"].toBool());
    EXPECT_FALSE(signs[1].toObject().contains("config"));
    EXPECT_TRUE(Contains(signs[1].toObject()["error"].toString().toStdString(), PortOf(1))) << r.Out;
    EXPECT_TRUE(signs[2].toObject()["config"].isObject());

    if (!c.Restore)
        return;
    // A restore of the healthy signs is written and verified all the same.
    fs::copy_file(Backups / "lobby.xml", Backups / "hall.xml", fs::copy_options::overwrite_existing);
    const TSignState before = StateOfSign("shop");
    ASSERT_EQ(RunCli({"set-mode", "clock", "--port", PortOf(2)}, Dir).Code, 0);
    r = Fleet_({"restore", Backups.string()});
    EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out, "lobby: restored and checked")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "shop: restored and checked")) << r.Out;
    EXPECT_TRUE(Contains(LineOf(r.Out, "hall: "), PortOf(1))) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "2 done, 1 failed")) << r.Out;
    EXPECT_EQ(StateOfSign("shop").Settings, before.Settings);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FleetFaults,
    ::testing::Values(TFaultCase{"drop", {"--drop-rate", "1"}, "no answer from the sign on ", false},
                      TFaultCase{"hangup", {"--hangup-after", "4"}, "was lost", true}),
    [](const ::testing::TestParamInfo<TFaultCase> &i) { return std::string(i.param.Name); });

// --- refusals ---------------------------------------------------------------

TEST_F(FleetTest, RefusedFilesAndCommandLines)
{
    struct TCase {
        const char *Content;
        const char *Says;
    };
    const TCase files[] = {
        {"[a]\nport=/dev/null\nspeed=3\n", "line 3"},
        {"[a]\nport=/dev/null\n[A]\nport=/dev/null\n", "line 3"},
        {"[a]\nbaud=9600\n", "line 1"},
        {"[../x]\nport=/dev/null\n", "line 1"},
        {"", "no signs"},
    };
    const fs::path bad = Dir / "bad.ini";
    for (const TCase &c : files) {
        WriteText(bad, c.Content);
        const TResult r = RunCli({"fleet", bad.string(), "read"}, Dir);
        EXPECT_EQ(r.Code, 3) << c.Content;
        EXPECT_TRUE(Contains(r.Err, c.Says)) << c.Content << " -> " << r.Err;
    }
    EXPECT_EQ(RunCli({"fleet", (Dir / "missing.ini").string(), "read"}, Dir).Code, 3);

    const std::vector<std::vector<std::string>> usage = {
        {"fleet", bad.string()},
        {"fleet", bad.string(), "dance"},
        {"fleet", bad.string(), "backup"},
        {"fleet", bad.string(), "read", "extra"},
        {"fleet", bad.string(), "backup", "d", "--json"},
        {"fleet", bad.string(), "read", "--jobs", "0"},
        {"fleet", bad.string(), "read", "--port", "/dev/null"},
        {"fleet", bad.string(), "set-clock", "--time", "yesterday"},
    };
    for (const auto &args : usage)
        EXPECT_EQ(RunCli(args, Dir).Code, 2) << args[2];

    // A sign whose backup file is refused fails alone; the rest is compared.
    StartFleet({{"lobby", {}, ""}, {"hall", {}, ""}});
    ASSERT_EQ(Fleet_({"backup", Backups.string()}).Code, 0);
    // A network sign whose server refuses fails alone with the server named.
    const std::string healthy = ReadText(Fleet);
    WriteText(Fleet, healthy + "[remote]\nport=socket://127.0.0.1:1\n");
    TResult net = Fleet_({"backup", Backups.string()});
    EXPECT_EQ(net.Code, 1) << net.Out << net.Err;
    EXPECT_TRUE(Contains(LineOf(net.Out, "remote: "), "127.0.0.1:1")) << net.Out;
    EXPECT_TRUE(Contains(net.Out, "2 done, 1 failed")) << net.Out;
    EXPECT_FALSE(fs::exists(Backups / "remote.xml"));
    WriteText(Fleet, healthy);
    EXPECT_EQ(Fleet_({"backup", (Dir / "no-such-folder").string()}).Code, 3);
    WriteText(Backups / "hall.xml", "<not a backup");
    const TResult r = Fleet_({"diff", Backups.string()});
    EXPECT_EQ(r.Code, 3) << r.Out << r.Err;
    EXPECT_TRUE(Contains(r.Out, "hall: the backup file ")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "lobby: holds the values of ")) << r.Out;
}

} // namespace
