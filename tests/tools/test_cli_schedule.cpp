// lumeno-cli schedule: the real program on good and bad service files. It
// checks a file as lumenod reads it and lists what runs when, in the time
// zone of the computer (Europe/Berlin here), touching no sign.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "SignProcess.h"
#include "ToolRun.h"

namespace fs = std::filesystem;
using lumeno::testsupport::ReadText;
using lumeno::testsupport::RunTool;
using lumeno::testsupport::TToolResult;
using lumeno::testsupport::WriteText;

namespace {

// Fixture: each test runs in Berlin time inside its own folder, which holds a fleet of two signs,
// a token file and a broken backup that the cases refer to by name.
class CliSchedule : public ::testing::Test {
protected:
    // TZ is set in the test process so every child run inherits it. The expected times, offsets
    // and the skipped hour all assume this zone.
    void SetUp() override
    {
        ::setenv("TZ", "Europe/Berlin", 1);
        // The process id and test name keep parallel runs and the two tests from sharing a folder.
        Dir = fs::temp_directory_path() / ("cli-schedule-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything an earlier failed run may have left.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        // The fleet lists shop and door with /dev/null as their port; schedule checks and lists
        // without opening either.
        WriteText(Dir / "signs.ini", "[shop]\nport=/dev/null\n[door]\nport=/dev/null\n");
        // Owner-only permissions. A [live] file= that names this file is refused, because [http]
        // gives it as token-file.
        WriteText(Dir / "tokens", "0123456789abcdef0123456789abcdef read-write\n");
        fs::permissions(Dir / "tokens", fs::perms::owner_read | fs::perms::owner_write);
        // Truncated XML, so do=restore broken.xml is refused.
        WriteText(Dir / "broken.xml", "<?xml version=\"1.0\"?><LED><Text");
    }
    void TearDown() override
    {
        ::unsetenv("TZ");
        // After a failure the folder is kept so its files can be looked at.
        if (!HasFailure())
            fs::remove_all(Dir);
    }
    // lumenod.ini: [service] on lines 1 to 3, then `sections` from line 4.
    TToolResult Check(const std::string &sections, const std::vector<std::string> &extra = {})
    {
        WriteText(Dir / "lumenod.ini", "[service]\nfleet=signs.ini\nstate-dir=/tmp\n" + sections);
        std::vector<std::string> args{"schedule", (Dir / "lumenod.ini").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // 30 s bound for the tool run.
        return RunTool(LUMENO_CLI_BIN, args, Dir, 30000);
    }
    fs::path Dir;
};

} // namespace

// A real backup from a virtual sign, then two days listed from noon across the night when Berlin's
// clock skips an hour.
TEST_F(CliSchedule, ListsWhatRunsWhenPerSignAcrossTheSkippedHour)
{
    // A real backup, from a virtual sign.
    lumeno::testsupport::TSignProcess sign;
    ASSERT_TRUE(sign.Start(LUMENO_SIGN_BIN, {"--sample"}, Dir.string(), (Dir / "sign.err").string()));
    const TToolResult backup =
        RunTool(LUMENO_CLI_BIN, {"backup", (Dir / "night.xml").string(), "--port", sign.Path()}, Dir);
    ASSERT_EQ(backup.Code, 0) << backup.Err;
    // night runs on every sign, small-hours runs on shop on Sundays only, and the live source
    // updates door every 60 s.
    const std::string sections = "[schedule night]\nsigns=*\nat=22:00\ndo=restore night.xml\n"
                                 "[schedule small-hours]\nsigns=shop\nat=02:30\ndays=sun\n"
                                 "do=set text3.text=\"Closed today\" mode=\"text 3\" default_brightness=20%\n"
                                 "[live time]\nsign=door\ntarget=text 2\nevery=60\ncommand=/bin/date +%H:%M\n";
    // --json gives one object per sign in fleet order, each with its runs.
    const TToolResult r = Check(sections, {"--from", "2027-03-27 12:00", "--days", "2", "--json"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const QJsonObject top = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object();
    EXPECT_EQ(top.value("time_zone").toString(), "Europe/Berlin");
    // The start carries +01:00; runs after the clock change carry +02:00.
    EXPECT_EQ(top.value("from").toString(), "2027-03-27T12:00:00+01:00");
    const QJsonArray signs = top.value("signs").toArray();
    ASSERT_EQ(signs.size(), 2);
    EXPECT_EQ(signs[0].toObject().value("name").toString(), "shop");
    std::vector<std::string> shop;
    for (const QJsonValue &v : signs[0].toObject().value("runs").toArray())
        shop.push_back(v.toObject().value("at").toString().toStdString() + " " +
                       v.toObject().value("entry").toString().toStdString() + ": " +
                       v.toObject().value("do").toString().toStdString());
    // The listing shows the restore file as a full path under Dir, not as the bare name given in
    // do=.
    const std::string night = "restore " + (Dir / "night.xml").string();
    // mode="text 3" comes back as "Text 3", so the listing shows the value as parsed, not as
    // written.
    EXPECT_EQ(shop, (std::vector<std::string>{
                        "2027-03-27T22:00:00+01:00 night: " + night,
                        // 02:30 does not exist that night: the first minute after the gap.
                        "2027-03-28T03:00:00+02:00 small-hours: set text3.text=\"Closed today\" mode=\"Text 3\" "
                        "default_brightness=20%",
                        "2027-03-28T22:00:00+02:00 night: " + night}));
    // door gets only the two night runs: small-hours is for shop alone, and the live source is not
    // listed among runs.
    EXPECT_EQ(signs[1].toObject().value("runs").toArray().size(), 2);

    // Text form over one day: a summary line with the counts, the 24-hour window and the zone,
    // then one line per run that starts with its weekday.
    const TToolResult text = Check(sections, {"--from", "2027-03-27 12:00", "--days", "1"});
    ASSERT_EQ(text.Code, 0) << text.Err;
    EXPECT_NE(text.Out.find("schedules: 2, live sources: 1; from 2027-03-27 12:00 to 2027-03-28 12:00 (Europe/Berlin)"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("Sat 2027-03-27 22:00  night"), std::string::npos) << text.Out;
}

TEST_F(CliSchedule, BadFilesAreRefusedNamingTheLine)
{
    struct Case {
        const char *Sections;
        const char *Error; // what the message holds
    } cases[] = {
        {"[schedule a]\nsigns=*\nat=07:00\ndo=set-clock\ncolour=red\n", "line 8: unknown key colour in [schedule a]"},
        {"[schedule a]\nsigns=*\nat=25:00\ndo=set-clock\n", "line 6: at= must be a time of day"},
        {"[schedule a]\nsigns=*\nat=7\ndo=set-clock\n", "line 6: at= must be a time of day"},
        {"[schedule a]\nsigns=shop,nowhere\nat=07:00\ndo=set-clock\n", "line 4: schedule a: unknown sign nowhere"},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=set default_brightness=250%\n", "line 7: do=set default_brightness"},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=set text11.text=x\n", "line 7: do=set text11.text"},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=set mode=\"Text 3\n", "line 7: do=: a quote is not closed"},
        {"[schedule a]\nsigns=*\nat=07:00\ndays=mon-funday\ndo=set-clock\n", "line 7: days= must be daily"},
        {"[schedule a]\nsigns=*\nat=07:00\ndates=2027-02-30\ndo=set-clock\n", "line 7: dates= must be days"},
        {"[schedule a]\nsigns=*\nat=07:00\ndates=2027-03-02..2027-03-01\ndo=set-clock\n", "line 7: dates="},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=message \"Hi\"\n", "line 7: do=message takes"},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=message \"Hi\" for 8d\n", "line 7: do=message: the duration"},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=message \"\xe2\x98\x83 snow\" for 5m\n",
         "line 7: do=message: the sign cannot show"},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=restore broken.xml\n", "line 7: do=restore"},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=restore missing.xml\n", "missing.xml: refused"},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=reboot\n", "line 7: do= must be restore FILE"},
        {"[schedule a]\nsigns=*\nat=07:00\n", "line 4: [schedule a] needs do="},
        {"[schedule a]\nsigns=*\nat=07:00\ndo=set-clock\n[schedule a]\nsigns=*\nat=08:00\ndo=set-clock\n",
         "line 8: [schedule a] given twice"},
        {"[schedule]\nsigns=*\nat=07:00\ndo=set-clock\n", "line 4: a schedule needs a name"},
        {"[schedules]\n", "line 4: unknown section [schedules]"},
        {"[live a]\nsign=shop\ntarget=text 2\nevery=2\nfile=/tmp/x\n", "line 7: every= must be 5 to 86400"},
        {"[live a]\nsign=shop\ntarget=text 11\nevery=5\nfile=/tmp/x\n", "line 6: target= must be text 1..10"},
        {"[live a]\nsign=shop\ntarget=text 2\nevery=5\nfile=/tmp/x\ncommand=/bin/true\n", "exactly one source"},
        {"[live a]\nsign=nowhere\ntarget=text 2\nevery=5\nfile=/tmp/x\n", "line 4: live a: unknown sign nowhere"},
        {"[live a]\nsign=shop\ntarget=text 2\nevery=5\nurl=ftp://host/x\n", "line 8: url= must be an http://"},
        {"[live a]\nsign=shop\ntarget=text 2\nevery=5\nfile=/tmp/x\nsize=12\n", "draw a graphic target only"},
        {"[live a]\nsign=shop\ntarget=graphic 2\nevery=5\nfile=/tmp/x\nsize=99\n", "line 9: size"},
        {"[live a]\nsign=shop\ntarget=text 2\nevery=5\nfile=tokens\n[http]\ntoken-file=tokens\n",
         "holds the service's secrets"},
    };
    // Every refusal must exit 3, print nothing on standard output and name the problem on standard
    // error.
    for (const Case &c : cases) {
        const TToolResult r = Check(c.Sections);
        EXPECT_EQ(r.Code, 3) << c.Sections << r.Out;
        EXPECT_NE(r.Err.find(c.Error), std::string::npos) << c.Sections << "\n" << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    // clock-sync= sits in [service].
    WriteText(Dir / "lumenod.ini", "[service]\nfleet=signs.ini\nclock-sync=sometimes\n");
    TToolResult r = RunTool(LUMENO_CLI_BIN, {"schedule", (Dir / "lumenod.ini").string()}, Dir, 30000);
    EXPECT_EQ(r.Code, 3);
    EXPECT_NE(r.Err.find("line 3: clock-sync= must be DAYS HH:MM"), std::string::npos) << r.Err;

    // The command line itself.
    for (const std::vector<std::string> &bad :
         {std::vector<std::string>{"--days", "0"}, {"--days", "400"}, {"--from", "tomorrow"}, {"--port", "/dev/null"}})
        EXPECT_EQ(Check("", bad).Code, 2) << bad[0] << " " << bad[1];
}
