// The schedules' decisions, in-process: when entries fall due in a real time
// zone (both changes of summer time in Europe/Berlin), what runs over weeks
// of a shop's schedule with signs that go away and come back, the clock
// jumping, and the journal that remembers it all. Also the live sources'
// pure steps (JSON Pointer, templates).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "DataValidator.h"
#include "LiveSource.h"
#include "Schedule.h"
#include "ScheduleJournal.h"

using namespace lumeno;

namespace {

const QTimeZone kBerlin("Europe/Berlin");

int64_t Local(const char *text)
{
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm");
    return QDateTime(t.date(), t.time(), kBerlin).toMSecsSinceEpoch();
}

int64_t Utc(const char *text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm");
    t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch();
}

TScheduleEntry Entry(const std::string &name, int hour, int minute, TScheduleAction action, uint8_t days = 0x7f)
{
    TScheduleEntry e;
    e.Name = name;
    e.AllSigns = true;
    e.Minute = hour * 60 + minute;
    e.Days = days;
    e.Action = action;
    if (action == TScheduleAction::Restore)
        e.Document = std::make_shared<THWDataValidator>();
    if (action == TScheduleAction::Message) {
        e.Text = "Doors close soon";
        e.Seconds = 30 * 60;
    }
    return e;
}

// A shop's day: last night's content restored at 22:00, dimmed at 06:00,
// the morning's texts at 07:00, a reminder at 12:00 for half an hour, the
// clock set on Sundays at 04:00, and an entry in the hour the clocks skip
// or repeat.
std::vector<TScheduleEntry> ShopDay()
{
    return {Entry("night", 22, 0, TScheduleAction::Restore), Entry("dim", 6, 0, TScheduleAction::Set),
            Entry("open", 7, 0, TScheduleAction::Set),        Entry("reminder", 12, 0, TScheduleAction::Message),
            Entry("clock", 4, 0, TScheduleAction::SetClock, 1u << 6),
            Entry("small-hours", 2, 30, TScheduleAction::Set)};
}

// The simulated service: the journal and what ran, as TScheduler keeps them.
struct TSimulation {
    std::vector<TScheduleEntry> Entries = ShopDay();
    std::vector<std::string> Signs{"shop", "door"};
    TScheduleRecords Journal;
    std::map<std::string, bool> Offline;
    // (entry, sign, due) -> how often it ran, and when it ran.
    std::map<std::tuple<std::string, std::string, int64_t>, int> Runs;
    std::map<std::tuple<std::string, std::string, int64_t>, int64_t> RanAt;
    std::vector<std::tuple<std::string, std::string, int64_t, std::string>> Skips;

    std::vector<TScheduleRun> Step(int64_t now)
    {
        const TSchedulePlan plan = PlanSchedule(
            Entries, Signs, Journal, {}, now, [&](const std::string &s) { return !Offline[s]; }, kBerlin);
        for (const TScheduleRun &r : plan.Run) {
            const auto key = std::make_tuple(Entries[r.Entry].Name, r.Sign, r.DueMs);
            ++Runs[key];
            RanAt[key] = now;
            Journal[{Entries[r.Entry].Name, r.Sign}] = TScheduleRecord{r.DueMs, now, true, "done"};
        }
        for (const TScheduleRun &r : plan.Skip) {
            Skips.emplace_back(Entries[r.Entry].Name, r.Sign, r.DueMs, r.Reason);
            Journal[{Entries[r.Entry].Name, r.Sign}] = TScheduleRecord{r.DueMs, now, true, r.Reason};
        }
        return plan.Run;
    }
};

} // namespace

TEST(ScheduleTimes, LocalTimesAcrossBothChangesOfSummerTime)
{
    ASSERT_TRUE(kBerlin.isValid());
    const TScheduleEntry at0230 = Entry("x", 2, 30, TScheduleAction::Set);
    const TScheduleEntry at0700 = Entry("y", 7, 0, TScheduleAction::Set);
    struct Case {
        const char *Day;
        const TScheduleEntry *Entry;
        const char *DueUtc;
    } cases[] = {
        {"2027-03-27", &at0230, "2027-03-27 01:30"}, // winter time, +1
        {"2027-03-28", &at0230, "2027-03-28 01:00"}, // 02:30 is skipped: the first minute after it, 03:00 +2
        {"2027-03-28", &at0700, "2027-03-28 05:00"}, // the same day after the change, +2
        {"2027-10-30", &at0230, "2027-10-30 00:30"}, // summer time
        {"2027-10-31", &at0230, "2027-10-31 00:30"}, // 02:30 occurs twice: the first, +2
        {"2027-10-31", &at0700, "2027-10-31 06:00"}, // after the change, +1
    };
    for (const Case &c : cases)
        EXPECT_EQ(DueOn(*c.Entry, QDate::fromString(c.Day, Qt::ISODate), kBerlin), Utc(c.DueUtc)) << c.Day;

    // The day with the hour twice lists 02:30 once; the day without it lists it once too.
    EXPECT_EQ(DueBetween(at0230, Local("2027-10-31 00:00"), Local("2027-10-31 23:59"), kBerlin).size(), 1u);
    EXPECT_EQ(DueBetween(at0230, Local("2027-03-28 00:00"), Local("2027-03-28 23:59"), kBerlin).size(), 1u);

    // Days, ranges over the week's end, and dates.
    TScheduleEntry weekend;
    std::string error;
    const TIniSection section{"schedule w", 1, {{"signs", "*", 2}, {"at", "09:00", 3}, {"days", "fri-mon", 4},
                                                {"dates", "2027-01-01..2027-01-31", 5}, {"do", "set-clock", 6}}};
    ASSERT_TRUE(ParseScheduleSection("w", section, "", weekend, error)) << error;
    std::vector<int> weekdays;
    for (int64_t due : DueBetween(weekend, Local("2027-01-01 00:00"), Local("2027-02-28 00:00"), kBerlin))
        weekdays.push_back(QDateTime::fromMSecsSinceEpoch(due, kBerlin).date().dayOfWeek());
    EXPECT_EQ(weekdays.size(), 19u); // January 2027: five Fridays, Saturdays and Sundays, four Mondays
    for (int d : weekdays)
        EXPECT_TRUE(d == 5 || d == 6 || d == 7 || d == 1) << d;
    EXPECT_EQ(NextDue(weekend, Local("2027-01-31 10:00"), kBerlin), -1);
}

TEST(SchedulePlan, ThirtyDaysOverEachChangeOfSummerTimeRunEveryEntryOnceOnTime)
{
    for (const char *start : {"2027-03-14 00:00", "2027-10-17 00:00"}) {
        TSimulation sim;
        const int64_t from = Local(start), to = from + 30LL * 24 * 3600 * 1000;
        // The first look catches up on what the look-back holds; the test
        // counts from the first look on.
        sim.Step(from);
        sim.Runs.clear();
        sim.Skips.clear();
        for (int64_t now = from; now <= to; now += 60 * 1000)
            sim.Step(now);
        // Every occurrence Qt's own conversion gives (the skipped hour
        // excepted, checked above) ran once, within the minute it fell due.
        std::map<std::string, int> expected;
        for (const TScheduleEntry &e : sim.Entries)
            for (int64_t due : DueBetween(e, from, to, kBerlin))
                for (const std::string &sign : sim.Signs) {
                    const auto key = std::make_tuple(e.Name, sign, due);
                    EXPECT_EQ(sim.Runs[key], 1) << e.Name << " " << sign << " "
                                                << QDateTime::fromMSecsSinceEpoch(due, kBerlin).toString().toStdString();
                    EXPECT_LT(sim.RanAt[key] - due, 60 * 1000);
                    ++expected[e.Name];
                }
        EXPECT_EQ(expected["open"], 2 * 30);
        EXPECT_EQ(expected["small-hours"], 2 * 30);
        EXPECT_EQ(expected["clock"], 2 * 5); // both windows start on a Sunday and hold five
        size_t ran = 0;
        for (const auto &r : sim.Runs)
            ran += static_cast<size_t>(r.second);
        size_t total = 0;
        for (const auto &e : expected)
            total += static_cast<size_t>(e.second);
        EXPECT_EQ(ran, total) << "nothing ran that was not due";
        EXPECT_TRUE(sim.Skips.empty());
    }
}

TEST(SchedulePlan, CatchingUpRunsTheNewestRestoreAndTheSetsAfterIt)
{
    TSimulation sim;
    // Both signs ran everything until the evening before.
    sim.Step(Local("2027-05-10 21:59"));
    sim.Runs.clear();
    sim.Offline["door"] = true;
    // The door is away from 21:59 until 07:20: the shop runs on time.
    for (int64_t now = Local("2027-05-10 21:59"); now <= Local("2027-05-11 07:19"); now += 60 * 1000)
        sim.Step(now);
    sim.Offline["door"] = false;
    const std::vector<TScheduleRun> caught = sim.Step(Local("2027-05-11 07:20"));
    // The 22:00 restore, then 02:30, 06:00 and 07:00, in time order; the
    // expired reminder of the day before never shows.
    std::vector<std::string> names;
    for (const TScheduleRun &r : caught) {
        EXPECT_EQ(r.Sign, "door");
        names.push_back(sim.Entries[r.Entry].Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"night", "small-hours", "dim", "open"}));

    // Away for three days: only the newest restore and the sets after it;
    // the older occurrences are passed over, each named once.
    sim.Offline["door"] = true;
    for (int64_t now = Local("2027-05-11 07:21"); now <= Local("2027-05-14 12:10"); now += 10 * 60 * 1000)
        sim.Step(now);
    sim.Offline["door"] = false;
    sim.Skips.clear();
    names.clear();
    std::vector<int> seconds;
    for (const TScheduleRun &r : sim.Step(Local("2027-05-14 12:10"))) {
        names.push_back(sim.Entries[r.Entry].Name);
        seconds.push_back(r.Seconds);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"night", "small-hours", "dim", "open", "reminder"}));
    EXPECT_EQ(seconds.back(), 20 * 60) << "the 12:00 reminder for what is left of its half hour";
    EXPECT_TRUE(sim.Skips.empty()) << "older occurrences of the same entries need no record of their own";

    // A restore that falls due after the sets of the night passes them over.
    TSimulation later;
    later.Entries.push_back(Entry("morning", 5, 0, TScheduleAction::Restore));
    later.Step(Local("2027-05-10 21:00"));
    later.Offline["shop"] = true;
    for (int64_t now = Local("2027-05-10 21:00"); now <= Local("2027-05-11 07:10"); now += 60 * 1000)
        later.Step(now);
    later.Offline["shop"] = false;
    later.Skips.clear();
    names.clear();
    for (const TScheduleRun &r : later.Step(Local("2027-05-11 07:10")))
        names.push_back(later.Entries[r.Entry].Name);
    EXPECT_EQ(names, (std::vector<std::string>{"morning", "dim", "open"}));
    std::set<std::string> skipped;
    for (const auto &s : later.Skips)
        skipped.insert(std::get<0>(s) + ": " + std::get<3>(s));
    EXPECT_EQ(skipped, (std::set<std::string>{"night: skipped: a newer restore fell due (2027-05-11 05:00)",
                                              "small-hours: skipped: the restore of 2027-05-11 05:00 came after it"}));
}

TEST(SchedulePlan, TheClockJumpingBackRunsNothingTwiceAndJumpingAheadCatchesUp)
{
    TSimulation sim;
    sim.Step(Local("2027-06-01 06:59"));
    sim.Runs.clear();
    sim.Step(Local("2027-06-01 07:00"));
    ASSERT_EQ(sim.Runs.size(), 2u); // open, on both signs
    // NTP pulls the clock back an hour, and it runs forward again.
    for (int64_t now = Local("2027-06-01 06:00"); now <= Local("2027-06-01 07:30"); now += 60 * 1000)
        sim.Step(now);
    for (const auto &r : sim.Runs)
        EXPECT_EQ(r.second, 1) << std::get<0>(r.first);
    // A board suspended from 07:30 to 12:10 wakes: the reminder for what is left.
    sim.Runs.clear();
    const std::vector<TScheduleRun> woke = sim.Step(Local("2027-06-01 12:10"));
    ASSERT_EQ(woke.size(), 2u);
    EXPECT_EQ(sim.Entries[woke[0].Entry].Name, "reminder");
    EXPECT_EQ(woke[0].Seconds, 20 * 60);
    // Woken after the reminder expired: it is passed over as expired.
    TSimulation late;
    late.Step(Local("2027-06-01 07:30"));
    late.Skips.clear();
    EXPECT_TRUE(late.Step(Local("2027-06-01 13:00")).empty());
    ASSERT_EQ(late.Skips.size(), 2u);
    EXPECT_EQ(std::get<3>(late.Skips[0]), "skipped: it had expired");
}

TEST(SchedulePlan, ARunningOccurrenceAndASignNotReadyWait)
{
    const std::vector<TScheduleEntry> entries{Entry("open", 7, 0, TScheduleAction::Set)};
    const std::vector<std::string> signs{"shop"};
    const int64_t now = Local("2027-06-01 07:00");
    const TScheduleRecords none;
    auto ready = [](const std::string &) { return true; };
    EXPECT_EQ(PlanSchedule(entries, signs, none, {}, now, ready, kBerlin).Run.size(), 1u);
    EXPECT_TRUE(PlanSchedule(entries, signs, none, {{"open", "shop"}}, now, ready, kBerlin).Run.empty());
    EXPECT_TRUE(PlanSchedule(entries, signs, none, {}, now, [](const std::string &) { return false; }, kBerlin)
                    .Run.empty());
    // A sign the entry does not name.
    std::vector<TScheduleEntry> named = entries;
    named[0].AllSigns = false;
    named[0].Signs = {"door"};
    EXPECT_TRUE(PlanSchedule(named, signs, none, {}, now, ready, kBerlin).Run.empty());
}

TEST(ScheduleJournal, RoundTripAndADamagedFileSetAside)
{
    TScheduleRecords records;
    records[{"open", "shop"}] = TScheduleRecord{Local("2027-06-01 07:00"), Local("2027-06-01 07:00") + 812, true, "done"};
    records[{"night", "door"}] = TScheduleRecord{Local("2027-06-01 22:00"), Local("2027-06-01 22:00") + 4000, false,
                                                 "restoring the sign failed: the sign did not keep Text 3"};
    TScheduleRecords back;
    std::string error;
    ASSERT_TRUE(TScheduleJournal::Decode(TScheduleJournal::Encode(records), back, error)) << error;
    ASSERT_EQ(back.size(), 2u);
    const TScheduleKey night{"night", "door"}, open{"open", "shop"};
    EXPECT_EQ(back[night].Result, records[night].Result);
    EXPECT_EQ(back[open].RanMs, records[open].RanMs);
    EXPECT_FALSE(back[night].Ok);

    for (const char *bad : {"", "[]", "{\"version\": 2, \"runs\": []}", "{\"version\": 1, \"runs\": [{\"entry\": \"a\"}]}",
                            "{\"version\": 1, \"runs\": [{\"entry\": \"a\", \"sign\": \"b\", \"due_ms\": -5, "
                            "\"ran_ms\": 1, \"ok\": true, \"result\": \"\"}]}"})
        EXPECT_FALSE(TScheduleJournal::Decode(bad, back, error)) << bad;

    QTemporaryDir dir;
    const std::string path = dir.filePath("schedule.json").toStdString();
    TScheduleJournal journal(path);
    ASSERT_TRUE(journal.Save(records, error)) << error;
    ASSERT_TRUE(journal.Load(back, error));
    EXPECT_EQ(back.size(), 2u);
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"version\": 1, \"runs\": [");
    }
    EXPECT_FALSE(journal.Load(back, error));
    EXPECT_TRUE(back.empty());
    EXPECT_NE(error.find("set aside"), std::string::npos) << error;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path + ".bad")));
    EXPECT_TRUE(journal.Load(back, error)) << "the damaged file is out of the way";
}

TEST(LiveSource, JsonPointersTemplatesAndFirstLines)
{
    const QJsonObject doc = QJsonDocument::fromJson(R"({"foo": ["bar", "baz"], "": 0, "a/b": 1, "m~n": 8,
        "now": {"temp": 21.5, "wind": 12, "ok": true, "none": null, "list": [1, 2]}})")
                                .object();
    struct Case {
        const char *Pointer;
        bool Ok;
        const char *Text;
    } cases[] = {
        {"/foo/0", true, "bar"},   {"/foo/1", true, "baz"},      {"/", true, "0"},
        {"/a~1b", true, "1"},      {"/m~0n", true, "8"},         {"/now/temp", true, "21.5"},
        {"/now/wind", true, "12"}, {"/now/ok", true, "true"},    {"/now/none", false, ""},
        {"/now/list", false, ""},  {"/foo/2", false, ""},        {"/foo/01", false, ""},
        {"/foo/-", false, ""},     {"/missing", false, ""},      {"/now/temp/x", false, ""},
        {"/m~2n", false, ""},      {"now", false, ""},
    };
    for (const Case &c : cases) {
        QJsonValue found;
        QString text;
        std::string error;
        const bool ok = FindJsonPointer(doc, c.Pointer, found, error) && JsonValueText(found, text, error);
        EXPECT_EQ(ok, c.Ok) << c.Pointer << " " << error;
        if (c.Ok)
            EXPECT_EQ(text.toStdString(), c.Text) << c.Pointer;
        else
            EXPECT_FALSE(error.empty()) << c.Pointer;
    }
    QJsonValue whole;
    std::string error;
    EXPECT_TRUE(FindJsonPointer(doc, "", whole, error));
    EXPECT_TRUE(whole.isObject());

    EXPECT_EQ(FillTemplate("{value} C, felt {value} C", "21.5"), "21.5 C, felt 21.5 C");
    EXPECT_EQ(FillTemplate("{Value} {value", "x"), "{Value} {value");
    EXPECT_EQ(FirstLine("  12:05 Bus 7  \r\nsecond line\n"), "12:05 Bus 7");
    EXPECT_EQ(FirstLine(""), "");
    EXPECT_EQ(FirstLine(QByteArray("caf\xc3\xa9\n")), QString::fromUtf8("caf\xc3\xa9"));
}
