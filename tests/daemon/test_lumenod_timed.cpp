// lumenod's schedules and live sources end to end: the real service at
// chosen wall times (libfaketime, with the monotonic clock the link waits on
// left alone), in front of virtual signs, read through their state files and
// frame logs.
#include "LumenodFixture.h"

#include <algorithm>
#include <cstdlib>

#include <QDateTime>
#include <QTimeZone>

using namespace lumeno::daemontest;

namespace {

const char *const kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// Text item `n` (1-based) as the sign's state file holds it: the record's
// sixth byte is the text's length, the text follows (ASCII in these tests).
std::string TextOf(const fs::path &state, int n)
{
    const QByteArray record = QByteArray::fromHex(QByteArray::fromStdString(Records(state)["text " + std::to_string(n - 1)]));
    if (record.size() < 6)
        return {};
    return record.mid(6, static_cast<unsigned char>(record[5])).toStdString();
}

bool Holds(const fs::path &state, int n, const std::string &text)
{
    return TextOf(state, n) == text;
}

class LumenodTimed : public Lumenod {
protected:
    // lumenod starts believing it is `local` (Europe/Berlin) and lets the
    // clock run from there.
    void StartsAt(const std::string &local)
    {
        ASSERT_TRUE(fs::exists(kFakeTimeLib)) << "faketime is not installed (scripts/setup.sh installs it)";
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        Env = {{"LD_PRELOAD", kFakeTimeLib},
               {"FAKETIME", "@" + local},
               {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
               {"TZ", "Europe/Berlin"},
               // The preloaded library comes before the sanitizer's runtime.
               {"ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0"}};
    }

    // As StartsAt, with a clock the test can set forward while lumenod runs:
    // an offset to the real time in a file libfaketime reads at every call.
    void SteppedFrom(const std::string &local)
    {
        StartsAt(local);
        // FAKETIME would take precedence over the file.
        Env.erase(std::remove_if(Env.begin(), Env.end(), [](const auto &v) { return v.first == "FAKETIME"; }), Env.end());
        Env.push_back({"FAKETIME_TIMESTAMP_FILE", (Dir / "clock").string()});
        Env.push_back({"FAKETIME_NO_CACHE", "1"});
        const QDateTime at = QDateTime::fromString(QString::fromStdString(local), "yyyy-MM-dd HH:mm:ss");
        OffsetS = (QDateTime(at.date(), at.time(), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch() -
                   QDateTime::currentMSecsSinceEpoch()) / 1000;
        SetForward(0);
    }
    void SetForward(int64_t seconds)
    {
        OffsetS += seconds;
        WriteText(Dir / "clock.new", (OffsetS >= 0 ? "+" : "") + std::to_string(OffsetS) + "\n");
        fs::rename(Dir / "clock.new", Dir / "clock");
    }
    int64_t OffsetS = 0;

    QJsonObject Schedule() { return Json(HttpGet(Port, "/api/v1/schedule").Body); }
    // The last result of `entry` on its first sign, or "".
    std::string LastResult(const std::string &entry)
    {
        for (const QJsonValue &e : Schedule().value("entries").toArray())
            if (e.toObject().value("name").toString().toStdString() == entry) {
                const QJsonArray last = e.toObject().value("last").toArray();
                return last.isEmpty() ? std::string() : last[0].toObject().value("result").toString().toStdString();
            }
        return {};
    }
    std::string LastDue(const std::string &entry)
    {
        for (const QJsonValue &e : Schedule().value("entries").toArray())
            if (e.toObject().value("name").toString().toStdString() == entry) {
                const QJsonArray last = e.toObject().value("last").toArray();
                return last.isEmpty() ? std::string() : last[0].toObject().value("due").toString().toStdString();
            }
        return {};
    }
    std::string LocalNow() { return Schedule().value("now").toString().toStdString(); }
};

} // namespace

TEST_F(LumenodTimed, StartedAt0720ItCatchesUpOnTheMorningAndNotOnLastNight)
{
    TSign &shop = AddSign("shop");
    // Last night's content is the sign as it is now.
    const TToolResult backup =
        RunTool(LUMENO_CLI_BIN, {"backup", (Dir / "night.xml").string(), "--port", shop.Process.Path()}, Dir);
    ASSERT_EQ(backup.Code, 0) << backup.Err;
    Sections = "[schedule yesterday]\nsigns=shop\nat=21:00\ndo=set text5.text=\"Yesterday\"\n"
               "[schedule night]\nsigns=*\nat=22:00\ndo=restore night.xml\n"
               "[schedule dim]\nsigns=shop\nat=06:00\ndo=set default_brightness=20%\n"
               "[schedule open]\nsigns=shop\nat=07:00\ndays=mon-sat\ndo=set text3.text=\"Opened now\" mode=\"Text 3\"\n"
               "[schedule later]\nsigns=shop\nat=08:00\ndo=set text4.text=\"Later\"\n";
    // The virtual sign keeps the real time: hours off from the service's.
    ServiceKeys = "clock-sync=daily 03:00\n";
    WriteFiles();
    StartsAt("2026-12-14 07:20:00"); // a Monday
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
    ASSERT_TRUE(Eventually([&] { return LastResult("open") == "done"; }, 30000)) << ReadText(Dir / "lumenod.log");

    EXPECT_TRUE(Holds(shop.State, 3, "Opened now"));
    EXPECT_NE(TextOf(shop.State, 5), "Yesterday");
    EXPECT_NE(TextOf(shop.State, 4), "Later");
    const QJsonObject config = Entry("shop").value("config").toObject();
    EXPECT_EQ(config.value("default_brightness").toInt(), 20);
    EXPECT_EQ(LastResult("night"), "unchanged") << "the sign held last night's content: nothing written";
    EXPECT_EQ(LastResult("dim"), "done");
    EXPECT_EQ(LastResult("clock-sync"), "done");
    EXPECT_NE(ReadText(Dir / "lumenod.log").find("shop: the clock is "), std::string::npos);
    EXPECT_EQ(LastResult("yesterday"), "skipped: the restore of 2026-12-13 22:00 came after it");
    // Its newest time was yesterday's 08:00, before last night's restore.
    EXPECT_EQ(LastResult("later"), "skipped: the restore of 2026-12-13 22:00 came after it");
    for (const QJsonValue &e : Schedule().value("entries").toArray())
        if (e.toObject().value("name") == "later") {
            EXPECT_EQ(e.toObject().value("next").toString(), "2026-12-14T08:00:00+01:00");
        }
    const std::string journal = ReadText(Dir / "state" / "schedule.json");
    EXPECT_NE(journal.find("\"open\""), std::string::npos) << journal;
}

TEST_F(LumenodTimed, ASignOfflineAt0700GetsTheContentWhenItAnswers)
{
    const fs::path link = Dir / "shop.link";
    Sections = "[schedule open]\nsigns=shop\nat=07:00\ndo=set text3.text=\"Opened now\"\n";
    WriteFiles({{"shop", link.string()}});
    StartsAt("2026-12-14 06:59:52");
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
    ASSERT_TRUE(Eventually([&] { return LocalNow() >= "2026-12-14T07:00:03"; }, 30000));
    EXPECT_EQ(LastResult("open"), "") << "nothing runs on a sign that does not answer";
    EXPECT_EQ(Entry("shop").value("state").toString(), "offline");

    TSign &shop = AddSign("shop", {"--link", link.string()});
    ASSERT_TRUE(Eventually([&] { return Holds(shop.State, 3, "Opened now"); }, 60000))
        << ReadText(Dir / "lumenod.log");
    EXPECT_TRUE(Eventually([&] { return LastResult("open") == "done"; }));
}

TEST_F(LumenodTimed, ARestartRightAfterAnEntryDoesNotRunItAgain)
{
    TSign &shop = AddSign("shop");
    Sections = "[schedule open]\nsigns=shop\nat=07:00\ndo=set text3.text=\"Opened now\"\n";
    WriteFiles();
    StartsAt("2026-12-14 06:59:54");
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
    // Yesterday's 07:00 runs at the start (nothing newer is journaled), then today's.
    ASSERT_TRUE(Eventually([&] { return LastDue("open") == "2026-12-14T07:00:00+01:00"; }, 30000))
        << ReadText(Dir / "lumenod.log");
    EXPECT_EQ(LastResult("open"), "unchanged") << "yesterday's run had set it already";
    const std::string journal = ReadText(Dir / "state" / "schedule.json");
    ASSERT_EQ(Service.Stop(25000), 0);

    // Someone changes the text while the service is down.
    const TToolResult set = RunTool(LUMENO_CLI_BIN, {"set-text", "3", "Changed", "--port", shop.Process.Path()}, Dir);
    ASSERT_EQ(set.Code, 0) << set.Err;
    StartsAt("2026-12-14 07:00:20");
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
    ASSERT_TRUE(WaitRead("shop"));
    // The scheduler has looked at the clock more than once by now.
    ASSERT_TRUE(Eventually([&] { return LocalNow() >= "2026-12-14T07:00:45"; }, 40000));
    EXPECT_TRUE(Holds(shop.State, 3, "Changed"));
    EXPECT_EQ(ReadText(Dir / "state" / "schedule.json"), journal);
}

TEST_F(LumenodTimed, AMessageComesDownSoonAfterTheWallClockIsSetPastItsEnd)
{
    // As on a small computer without a battery clock that learns the time
    // from the network while a message is up.
    TSign &shop = AddSign("shop");
    Sections = "[schedule closing]\nsigns=shop\nat=19:50\ndo=message \"Closing soon\" for 10m\n";
    WriteFiles();
    SteppedFrom("2026-12-14 19:49:58");
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");
    ASSERT_TRUE(WaitRead("shop"));
    ASSERT_TRUE(Eventually([&] { return LastDue("closing") == "2026-12-14T19:50:00+01:00"; }, 30000))
        << ReadText(Dir / "lumenod.log");
    EXPECT_EQ(LastResult("closing"), "done");
    ASSERT_TRUE(Eventually([&] { return Holds(shop.State, 10, "Closing soon"); }));
    ASSERT_TRUE(Entry("shop").value("message").isObject());

    SetForward(11 * 60);
    EXPECT_TRUE(Eventually([&] { return Entry("shop").value("message").isNull(); }, 20000))
        << "the message is still up at " << LocalNow();
    EXPECT_TRUE(Eventually([&] { return !Holds(shop.State, 10, "Closing soon"); }, 5000));
}

TEST_F(Lumenod, LiveSourcesWriteOnlyWhatChangedAndKeepTheLastTextOnFailure)
{
    TSign &fixed = AddSign("fixed");
    TSign &counter = AddSign("counter");
    TSign &flaky = AddSign("flaky");
    WriteText(Dir / "value.txt", "Same\nsecond line\n");
    WriteText(Dir / "count.sh", "#!/bin/sh\nn=$(cat \"$0.n\" 2>/dev/null || echo 0)\nn=$((n + 1))\n"
                                "echo $n > \"$0.n\"\necho $n\n");
    WriteText(Dir / "flaky.sh", "#!/bin/sh\nif [ -e \"$0.ran\" ]; then echo 'sensor gone' >&2; exit 3; fi\n"
                                "touch \"$0.ran\"\necho Good\n");
    fs::permissions(Dir / "count.sh", fs::perms::owner_all);
    fs::permissions(Dir / "flaky.sh", fs::perms::owner_all);
    Sections = "[live fixed]\nsign=fixed\ntarget=text 1\nevery=5\nfile=value.txt\n"
               "[live counter]\nsign=counter\ntarget=text 2\nevery=5\ntemplate=Count {value}\ncommand=" +
               (Dir / "count.sh").string() +
               "\n"
               "[live flaky]\nsign=flaky\ntarget=text 3\nevery=5\ncommand=" +
               (Dir / "flaky.sh").string() + "\n";
    WriteFiles();
    ASSERT_TRUE(StartService()) << ReadText(Dir / "lumenod.log");

    // An unchanged file: one write, then none.
    ASSERT_TRUE(Eventually([&] { return Holds(fixed.State, 1, "Same"); }));
    Quiet(fixed);
    const size_t fixedWrites = Writes(fixed.Log).size();
    // A command whose output changes every run: each change is written.
    ASSERT_TRUE(Eventually([&] { return Holds(counter.State, 2, "Count 3"); }, 30000))
        << ReadText(Dir / "lumenod.log");
    EXPECT_EQ(Writes(fixed.Log).size(), fixedWrites) << "two periods of an unchanged file wrote nothing";

    // A failing command: the last text stays, the error shows and is logged once.
    EXPECT_TRUE(Holds(flaky.State, 3, "Good"));
    const QJsonArray live = Entry("flaky").value("live").toArray();
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live[0].toObject().value("name").toString(), "flaky");
    EXPECT_EQ(live[0].toObject().value("value").toString(), "Good");
    const std::string error = live[0].toObject().value("error").toString().toStdString();
    EXPECT_NE(error.find("status 3: sensor gone"), std::string::npos) << error;
    const std::string log = ReadText(Dir / "lumenod.log");
    size_t logged = 0;
    for (size_t at = log.find("sensor gone"); at != std::string::npos; at = log.find("sensor gone", at + 1))
        ++logged;
    EXPECT_EQ(logged, 1u) << log;

    // A changed file is picked up within one period.
    WriteText(Dir / "value.txt", "Changed\n");
    EXPECT_TRUE(Eventually([&] { return Holds(fixed.State, 1, "Changed"); }, 5000 + 4000));

    // A reload brings a text the sign cannot show (refused, naming the
    // character; drawn when the target is a graphic), and an HTTP source:
    // the service's own health answer.
    WriteText(Dir / "snow.txt", "Snow \xe2\x98\x83 today\n");
    const std::string picture = Records(fixed.State)["graph 0"];
    Sections += "[live snow]\nsign=fixed\ntarget=text 6\nevery=5\nfile=snow.txt\n"
                "[live snow-picture]\nsign=fixed\ntarget=graphic 1\nevery=5\nfile=snow.txt\nalign=center\n";
    Sections += "[live version]\nsign=fixed\ntarget=text 4\nevery=5\nurl=http://127.0.0.1:" + std::to_string(Port) +
                "/api/v1/health\njson=/version\n"
                "[live nothing]\nsign=fixed\ntarget=text 5\nevery=5\nurl=http://127.0.0.1:" +
                std::to_string(Port) + "/api/v1/health\njson=/nope\n";
    WriteFiles();
    ::kill(Service.Pid(), SIGHUP);
    const std::string version = Json(HttpGet(Port, "/api/v1/health").Body).value("version").toString().toStdString();
    ASSERT_FALSE(version.empty());
    EXPECT_TRUE(Eventually([&] { return Holds(fixed.State, 4, version); }, 15000))
        << ReadText(Dir / "lumenod.log");
    auto errorOf = [&](const char *name) {
        for (const QJsonValue &v : Entry("fixed").value("live").toArray())
            if (v.toObject().value("name") == name)
                return v.toObject().value("error").toString();
        return QString("(none)");
    };
    EXPECT_TRUE(Eventually([&] { return errorOf("nothing").contains("nothing at /nope"); }));
    EXPECT_TRUE(Eventually([&] { return errorOf("snow").contains(QString::fromUtf8("cannot show \xe2\x98\x83")); }))
        << errorOf("snow").toStdString();
    EXPECT_TRUE(Eventually([&] { return Records(fixed.State)["graph 0"] != picture; }));
    EXPECT_TRUE(errorOf("snow-picture").isEmpty()) << errorOf("snow-picture").toStdString();
    EXPECT_NE(TextOf(fixed.State, 6), "Snow \xe2\x98\x83 today");
}
