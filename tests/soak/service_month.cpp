// lumeno-service-month: a shop's month of schedules on the real lumenod.
//
// Each shop is one lumenod in a time zone of its own (TZ) in front of its
// virtual signs (lumeno-sign --state), with a day of schedules (clock-sync,
// set-clock, opening texts by days=, an offer at noon, a sale on dates=, a
// message before closing, the restore of a backup at night, an entry in the
// hour the clocks skip or repeat) and three live sources (a file and two
// commands). The wall clock of every lumenod (and of the commands it runs)
// comes from libfaketime through one offset file the soak rewrites: it jumps
// from one moment of the day to the next instead of waiting, and a SIGHUP
// makes the service look at the clock at once. Every day each service is
// stopped once (SIGTERM or SIGKILL, sometimes while its operations run) and
// started again minutes later.
//
// It checks, from the service's log and the signs' state files:
//   - every occurrence of every entry on every sign has exactly one result
//     (none twice, none lost); one passed over while the service was down is
//     journaled with a reason that fits its kind, all others ran;
//   - no result names a moment the entry was not due (a repeated hour runs
//     once; a skipped one at the first minute after the gap), the due moments
//     computed here from the zone's offsets alone;
//   - at the end of each day every sign holds the night's backup, and the
//     live items their sources' values;
//   - the schedule journal stays as large as the schedules; the service's
//     resident memory grows by less than 2 MB from day 2 to the last day
//     (and over a long-lived stretch inside a day, with --stretch).
// Every choice comes from the seed. Exit 0 when every check held.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "HttpClient.h"
#include "SignProcess.h"
#include "SignStateRecords.h"
#include "ToolRun.h"

using namespace lumeno::testsupport;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A sanitizer's build keeps freed memory in quarantine: its resident memory
// says nothing about the service's, and only the figures are printed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryChecked = false;
#else
constexpr bool kMemoryChecked = true;
#endif

namespace {

const char *const kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kDay = 24 * 60 * kMinute;

struct TOptions {
    QDate Start{2027, 3, 10};
    int Days = 30;
    int Signs = 8; // per shop
    std::vector<std::string> Zones = {"Europe/Berlin", "Australia/Sydney"};
    uint64_t Seed = 20261214;
    int StretchS = 0; // a long-lived stretch on the middle day, real seconds
    std::string Lumenod = LUMENOD_BIN, Sign = LUMENO_SIGN_BIN, Cli = LUMENO_CLI_BIN;
    std::string Dir;
    bool Verbose = false;
};

enum class TKind { Set, Restore, Message, SetClock, Sync };

struct TEntry {
    std::string Name;
    int Minute = 0;          // local, after midnight
    uint8_t Days = 0x7f;     // bit 0 Monday
    std::vector<std::pair<QDate, QDate>> Dates;
    TKind Kind = TKind::Set;
    int Seconds = 0;         // a message
    int FirstSigns = 0;      // > 0: only the first N signs
    std::string Section;     // the [schedule] section's lines after signs=
};

// The shop's day; times are local.
std::vector<TEntry> ShopDay(int signs)
{
    const int half = std::max(1, signs / 2);
    std::vector<TEntry> d;
    d.push_back({"night-shift", 2 * 60 + 30, 0x7f, {}, TKind::Set, 0, 0, "at=02:30\ndo=set text6.text=\"Night shift\"\n"});
    d.push_back({"clock-sync", 4 * 60 + 30, 0x7f, {}, TKind::Sync, 0, 0, {}});
    d.push_back({"set-clock", 6 * 60, 0x7f, {}, TKind::SetClock, 0, half, "at=06:00\ndo=set-clock\n"});
    d.push_back({"open", 7 * 60, 0x3f, {}, TKind::Set, 0, 0,
                 "at=07:00\ndays=mon-sat\ndo=set text3.text=\"Open 8-20\" default_brightness=100%\n"});
    d.push_back({"sunday", 7 * 60, 0x40, {}, TKind::Set, 0, 0, "at=07:00\ndays=sun\ndo=set text3.text=\"Sunday 10-16\"\n"});
    d.push_back({"offer", 12 * 60, 0x1f, {}, TKind::Set, 0, half,
                 "at=12:00\ndays=mon-fri\ndo=set text4.text=\"Lunch offer\"\n"});
    d.push_back({"sale",
                 12 * 60,
                 0x7f,
                 {{QDate(2027, 3, 12), QDate(2027, 3, 13)}, {QDate(2027, 3, 27), QDate(2027, 3, 29)},
                  {QDate(2027, 4, 3), QDate(2027, 4, 3)}},
                 TKind::Set,
                 0,
                 0,
                 "at=12:00\ndates=2027-03-12..2027-03-13,2027-03-27..2027-03-29,2027-04-03\n"
                 "do=set text5.text=\"Sale today\"\n"});
    d.push_back({"closing", 19 * 60 + 50, 0x7f, {}, TKind::Message, 600, 0,
                 "at=19:50\ndo=message \"Closing in 10 minutes\" for 10m\n"});
    d.push_back({"night", 22 * 60, 0x7f, {}, TKind::Restore, 0, 0, "at=22:00\ndo=restore night.xml\n"});
    return d;
}

bool RunsOn(const TEntry &e, const QDate &day)
{
    if (!(e.Days & (1u << (day.dayOfWeek() - 1))))
        return false;
    if (e.Dates.empty())
        return true;
    return std::any_of(e.Dates.begin(), e.Dates.end(),
                       [&](const auto &r) { return day >= r.first && day <= r.second; });
}

// When local `minute` of `day` happens in `zone`, from the zone's offsets
// alone: the first UTC minute whose local time is it; when none is (the
// clocks skipped it), the first minute of that day after it.
int64_t LocalInstant(const QDate &day, int minute, const QTimeZone &zone)
{
    const int64_t midnightUtc = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    int64_t after = -1;
    for (int64_t t = midnightUtc - 15 * 60 * kMinute; t <= midnightUtc + 39 * 60 * kMinute; t += kMinute) {
        const int64_t local = t + int64_t(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(t, QTimeZone::utc()))) * 1000;
        const int64_t localDay = local >= midnightUtc ? (local - midnightUtc) / kDay : -1;
        if (localDay != 0)
            continue;
        const int m = static_cast<int>((local - midnightUtc) / kMinute);
        if (m == minute)
            return t;
        if (m > minute && after < 0)
            after = t;
    }
    return after;
}

int64_t RealMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::string Iso(int64_t ms, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(Qt::ISODate).toStdString();
}

// Text item `n` (1-based) of a state file's records.
std::string TextOf(const std::map<std::string, std::string> &records, int n)
{
    const auto it = records.find("text " + std::to_string(n - 1));
    if (it == records.end())
        return {};
    const QByteArray r = QByteArray::fromHex(QByteArray::fromStdString(it->second));
    return r.size() < 6 ? std::string() : r.mid(6, static_cast<unsigned char>(r[5])).toStdString();
}

long RssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct TOcc {
    size_t Entry;
    std::string Sign;
    int64_t Due;
};

struct TRecordSeen {
    int Count = 0;
    std::string Result;
};

struct TShop {
    std::string Name; // the zone's city, lower-case
    QTimeZone Zone;
    fs::path Dir;
    std::vector<std::string> SignNames;
    std::vector<std::unique_ptr<TSignProcess>> Signs;
    TSignProcess Service;
    uint16_t Port = 0;
    bool Up = false;
    int64_t StartMs = 0, EndMs = 0;                  // the run's first and last moment
    std::vector<std::pair<int64_t, int64_t>> Missed; // when it was down (kill - 5 s .. start)
    std::vector<TOcc> Expected;
    std::map<std::tuple<std::string, std::string, int64_t>, TRecordSeen> Seen;
    size_t LogRead = 0;
    std::string LogTail;
    // Figures per local day.
    std::vector<long> RssKb;
    std::vector<uintmax_t> JournalBytes;
    std::vector<int> Ran, Skipped;
    int Restarts = 0, Kills = 0, InFlightKills = 0;
    std::string LastOffer;
    std::string Day = "0"; // what the day source says
    int LastRun = 0;       // the counting source's value at the last day's end
};

enum class TStepKind { Visit, Kill, Start, DayEnd, Repeat, Stretch };

struct TStep {
    int64_t At;
    size_t Shop;
    TStepKind Kind;
    int Day = 0;
    int Signal = SIGTERM;
    bool InFlight = false; // a kill right after the look at the clock
    int Order = 0;         // among steps at the same moment
};

class TMonth {
public:
    explicit TMonth(TOptions o) : O(std::move(o)), Entries(ShopDay(O.Signs)) {}
    int Run();

private:
    void Fail(const std::string &what)
    {
        ++Failures;
        std::cout << "FAIL " << what << std::endl;
    }
    void SetClock(int64_t fakeMs);
    int64_t FakeNow() const { return RealMs() + OffsetS * 1000; }
    bool Prepare();
    bool MakeShop(TShop &s, size_t index);
    void Plan();
    bool StartService(TShop &s);
    void ReadLog(TShop &s);
    bool Settled(TShop &s, int64_t now, std::string &missing);
    void Settle(TShop &s, const std::string &when);
    bool DayContentHolds(TShop &s, std::string &why);
    void DayEnd(TShop &s, int day);
    void Stretch(TShop &s);
    void Verify(TShop &s);
    bool Targets(const TEntry &e, size_t sign) const { return e.FirstSigns == 0 || int(sign) < e.FirstSigns; }

    TOptions O;
    std::vector<TEntry> Entries;
    std::vector<std::unique_ptr<TShop>> Shops;
    std::vector<TStep> Steps;
    fs::path Dir, ClockFile, RefState;
    int64_t OffsetS = 0;
    int Failures = 0;
};

void TMonth::SetClock(int64_t fakeMs)
{
    // fake = real + offset; the file is replaced in one step.
    OffsetS = (fakeMs - RealMs() + 999) / 1000;
    const fs::path tmp = ClockFile.string() + ".new";
    WriteText(tmp, (OffsetS >= 0 ? "+" : "") + std::to_string(OffsetS) + "\n");
    fs::rename(tmp, ClockFile);
}

bool TMonth::Prepare()
{
    Dir = O.Dir.empty() ? fs::temp_directory_path() / ("lumeno-month-" + std::to_string(::getpid())) : fs::path(O.Dir);
    fs::remove_all(Dir);
    fs::create_directories(Dir / "run");
    ClockFile = Dir / "clock";
    if (!fs::exists(kFakeTimeLib)) {
        std::cerr << "lumeno-service-month: faketime is not installed (scripts/setup.sh installs it)\n";
        return false;
    }
    // The night's backup: a sample sign with its closing text, and its
    // state file as the reference of what every sign holds at night.
    TSignProcess ref;
    RefState = Dir / "reference.state";
    if (!ref.Start(O.Sign, {"--sample", "--state", RefState.string()}, (Dir / "run").string(),
                   (Dir / "reference.err").string())) {
        std::cerr << "lumeno-service-month: the reference sign did not start\n";
        return false;
    }
    const TToolResult set = RunTool(O.Cli.c_str(), {"set-text", "3", "Closed", "--port", ref.Path()}, Dir);
    const TToolResult backup = RunTool(O.Cli.c_str(), {"backup", (Dir / "night.xml").string(), "--port", ref.Path()}, Dir);
    ref.Stop();
    if (set.Code != 0 || backup.Code != 0) {
        std::cerr << "lumeno-service-month: the backup was not made: " << set.Err << backup.Err << "\n";
        return false;
    }
    for (size_t i = 0; i < O.Zones.size(); ++i) {
        auto s = std::make_unique<TShop>();
        if (!MakeShop(*s, i))
            return false;
        Shops.push_back(std::move(s));
    }
    return true;
}

bool TMonth::MakeShop(TShop &s, size_t index)
{
    s.Zone = QTimeZone(QByteArray::fromStdString(O.Zones[index]));
    if (!s.Zone.isValid()) {
        std::cerr << "lumeno-service-month: unknown time zone " << O.Zones[index] << "\n";
        return false;
    }
    const std::string zone = O.Zones[index];
    s.Name = QString::fromStdString(zone.substr(zone.rfind('/') + 1)).toLower().toStdString();
    s.Dir = Dir / s.Name;
    fs::create_directories(s.Dir / "state");
    fs::copy_file(Dir / "night.xml", s.Dir / "night.xml");
    std::string fleet;
    for (int i = 0; i < O.Signs; ++i) {
        const std::string name = s.Name.substr(0, 1) + std::to_string(i + 1);
        auto p = std::make_unique<TSignProcess>();
        const fs::path state = s.Dir / (name + ".state");
        fs::copy_file(RefState, state);
        if (!p->Start(O.Sign, {"--state", state.string()}, (Dir / "run").string(), (s.Dir / (name + ".err")).string())) {
            std::cerr << "lumeno-service-month: sign " << name << " did not start\n";
            return false;
        }
        fleet += "[" + name + "]\nport=" + p->Path() + "\ntimeout=1000\n";
        s.SignNames.push_back(name);
        s.Signs.push_back(std::move(p));
    }
    WriteText(s.Dir / "signs.ini", fleet);
    WriteText(s.Dir / "offer.txt", "Offer soon\n");
    s.LastOffer = "Offer soon";
    // The commands run with a small environment of their own (no faked
    // clock): one reads the day the soak writes, one counts its runs.
    WriteText(s.Dir / "day.txt", "0\n");
    WriteText(s.Dir / "today.sh", "#!/bin/sh\nread d < \"$(dirname \"$0\")/day.txt\"\necho \"Day $d\"\n");
    // A reload starts a source's run while the last one may still go on:
    // the count is kept under a lock and replaced in one step.
    WriteText(s.Dir / "count.sh", "#!/bin/sh\nexec 9>\"$0.lock\"\nflock 9\n"
                                  "n=$(cat \"$0.n\" 2>/dev/null || echo 0)\nn=$((n + 1))\n"
                                  "echo $n > \"$0.n.new\"\nmv \"$0.n.new\" \"$0.n\"\necho $n\n");
    fs::permissions(s.Dir / "today.sh", fs::perms::owner_all);
    fs::permissions(s.Dir / "count.sh", fs::perms::owner_all);
    std::string ini = "[service]\nfleet=signs.ini\nstate-dir=" + (s.Dir / "state").string() +
                      "\nprobe-interval=5\nclock-sync=daily 04:30\n[http]\nlisten=127.0.0.1:0\n";
    for (const TEntry &e : Entries) {
        if (e.Kind == TKind::Sync)
            continue;
        std::string signs;
        if (e.FirstSigns == 0)
            signs = "*";
        for (int i = 0; i < e.FirstSigns; ++i)
            signs += (i ? "," : "") + s.SignNames[size_t(i)];
        ini += "[schedule " + e.Name + "]\nsigns=" + signs + "\n" + e.Section;
    }
    const std::string &first = s.SignNames[0];
    const std::string &second = s.SignNames[std::min<size_t>(1, s.SignNames.size() - 1)];
    const std::string &third = s.SignNames[std::min<size_t>(2, s.SignNames.size() - 1)];
    ini += "[live offer]\nsign=" + first + "\ntarget=text 1\nevery=5\nfile=" + (s.Dir / "offer.txt").string() + "\n";
    ini += "[live today]\nsign=" + second + "\ntarget=text 2\nevery=5\ncommand=" + (s.Dir / "today.sh").string() + "\n";
    ini += "[live runs]\nsign=" + third + "\ntarget=text 7\nevery=5\ntemplate=Run {value}\ncommand=" +
           (s.Dir / "count.sh").string() + "\n";
    WriteText(s.Dir / "lumenod.ini", ini);
    return true;
}

void TMonth::Plan()
{
    for (size_t si = 0; si < Shops.size(); ++si) {
        TShop &s = *Shops[si];
        std::mt19937_64 rng(O.Seed * 1000003u + si);
        s.StartMs = LocalInstant(O.Start, 5, s.Zone);
        s.EndMs = LocalInstant(O.Start.addDays(O.Days - 1), 23 * 60 + 40, s.Zone);
        Steps.push_back({s.StartMs, si, TStepKind::Start, 0});
        for (int d = 0; d < O.Days; ++d) {
            const QDate day = O.Start.addDays(d);
            std::vector<int64_t> visits;
            for (size_t ei = 0; ei < Entries.size(); ++ei) {
                const TEntry &e = Entries[ei];
                if (!RunsOn(e, day))
                    continue;
                const int64_t due = LocalInstant(day, e.Minute, s.Zone);
                if (due < s.StartMs)
                    continue;
                for (size_t i = 0; i < s.SignNames.size(); ++i)
                    if (Targets(e, i))
                        s.Expected.push_back({ei, s.SignNames[i], due});
                Steps.push_back({due + 2000, si, TStepKind::Visit, d, 0, false, 1});
                visits.push_back(due + 2000);
                if (e.Kind == TKind::Message)
                    Steps.push_back({due + int64_t(e.Seconds) * 1000 + 3000, si, TStepKind::Visit, d, 0, false, 1});
                // A local time that happens twice: the soak looks again at its second coming.
                const int64_t again = due + 3600 * 1000;
                if (QDateTime::fromMSecsSinceEpoch(again, s.Zone).time() ==
                    QDateTime::fromMSecsSinceEpoch(due, s.Zone).time())
                    Steps.push_back({again + 2000, si, TStepKind::Repeat, d, 0, false, 1});
            }
            Steps.push_back({LocalInstant(day, 23 * 60 + 30, s.Zone), si, TStepKind::DayEnd, d, 0, false, 3});
            if (O.StretchS > 0 && si == 0 && d == O.Days / 2)
                Steps.push_back({LocalInstant(day, 13 * 60, s.Zone), si, TStepKind::Stretch, d, 0, false, 2});
            // The day's stop and start: while operations run (right after a
            // look at the clock), or at a quiet moment; down for seconds or
            // for longer than the message and across entries.
            const int signal = (rng() % 2) ? SIGKILL : SIGTERM;
            // The long ones pass over entries: a message that has expired,
            // the day's changes before the night's restore.
            const int64_t downs[] = {30 * 1000, 3 * kMinute, 20 * kMinute, 45 * kMinute, 3 * 60 * kMinute,
                                     11 * 60 * kMinute};
            const int64_t down = downs[rng() % 6];
            const bool inFlight = !visits.empty() && rng() % 3 == 0;
            int64_t kill = inFlight ? visits[rng() % visits.size()]
                                    : LocalInstant(day, 10 + static_cast<int>(rng() % (22 * 60 + 10)), s.Zone) +
                                          static_cast<int64_t>(rng() % 60) * 1000;
            if (d == 0 && kill < s.StartMs + 10 * kMinute)
                kill = s.StartMs + 10 * kMinute;
            if (down > 45 * kMinute && !inFlight)
                kill = LocalInstant(day, 22 * 60 + 20, s.Zone) - down - static_cast<int64_t>(rng() % 90) * kMinute;
            if (kill + down > LocalInstant(day, 23 * 60 + 20, s.Zone))
                kill = LocalInstant(day, 23 * 60 + 20, s.Zone) - down;
            Steps.push_back({kill, si, TStepKind::Kill, d, inFlight ? SIGKILL : signal, inFlight, 2});
            Steps.push_back({kill + down, si, TStepKind::Start, d, 0, false, 0});
        }
    }
    std::stable_sort(Steps.begin(), Steps.end(), [](const TStep &a, const TStep &b) {
        return a.At != b.At ? a.At < b.At : a.Order < b.Order;
    });
}

bool TMonth::StartService(TShop &s)
{
    TSignOptions o;
    o.Binary = O.Lumenod;
    o.Args = {"--config", (s.Dir / "lumenod.ini").string()};
    const char *asan = std::getenv("ASAN_OPTIONS");
    o.Env = {{"LD_PRELOAD", kFakeTimeLib},
             {"FAKETIME_TIMESTAMP_FILE", ClockFile.string()},
             {"FAKETIME_NO_CACHE", "1"},
             {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
             {"TZ", s.Zone.id().toStdString()},
             // The preloaded library comes before the sanitizer's runtime.
             {"ASAN_OPTIONS", std::string(asan && *asan ? asan + std::string(":") : "") + "verify_asan_link_order=0"}};
    o.StderrPath = (s.Dir / "lumenod.log").string();
    o.AppendStderr = true;
    o.ReadyLogPrefix = "lumenod: listening on http://127.0.0.1:";
    o.ReadyTimeoutMs = 20000;
    if (!s.Service.Start(o))
        return false;
    s.Port = static_cast<uint16_t>(std::atoi(s.Service.Path().c_str()));
    return s.Port != 0;
}

// Picks up the results the log has gained: "lumenod: schedule NAME on SIGN (ISO): RESULT".
void TMonth::ReadLog(TShop &s)
{
    const std::string all = ReadText(s.Dir / "lumenod.log");
    if (all.size() < s.LogRead)
        s.LogRead = 0;
    s.LogTail += all.substr(s.LogRead);
    s.LogRead = all.size();
    size_t end;
    while ((end = s.LogTail.find('\n')) != std::string::npos) {
        const std::string line = s.LogTail.substr(0, end);
        s.LogTail.erase(0, end + 1);
        const std::string head = "lumenod: schedule ";
        if (line.rfind(head, 0) != 0)
            continue;
        const size_t on = line.find(" on ", head.size());
        const size_t open = line.find(" (", on == std::string::npos ? 0 : on);
        const size_t close = line.find("): ", open == std::string::npos ? 0 : open);
        if (on == std::string::npos || open == std::string::npos || close == std::string::npos)
            continue;
        const std::string result = line.substr(close + 3);
        if (result.find("it runs when the sign answers again") != std::string::npos)
            continue; // not a result: it runs again
        const std::string entry = line.substr(head.size(), on - head.size());
        const std::string sign = line.substr(on + 4, open - on - 4);
        const QDateTime due = QDateTime::fromString(QString::fromStdString(line.substr(open + 2, close - open - 2)), Qt::ISODate);
        TRecordSeen &seen = s.Seen[{entry, sign, due.toMSecsSinceEpoch()}];
        ++seen.Count;
        seen.Result = result;
        if (O.Verbose)
            std::cout << "  " << s.Name << ": " << line.substr(9) << "\n";
    }
}

bool TMonth::Settled(TShop &s, int64_t now, std::string &missing)
{
    ReadLog(s);
    for (const TOcc &o : s.Expected) {
        if (o.Due > now)
            continue;
        if (!s.Seen.count({Entries[o.Entry].Name, o.Sign, o.Due})) {
            missing = Entries[o.Entry].Name + " on " + o.Sign + " at " + Iso(o.Due, s.Zone);
            return false;
        }
    }
    return true;
}

void TMonth::Settle(TShop &s, const std::string &when)
{
    std::string missing;
    const auto end = Clock::now() + std::chrono::seconds(90);
    while (!Settled(s, FakeNow(), missing) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!Settled(s, FakeNow(), missing))
        Fail(s.Name + " " + when + ": no result for " + missing + " after 90 s");
}

bool TMonth::DayContentHolds(TShop &s, std::string &why)
{
    const std::map<std::string, std::string> ref = Records(RefState);
    const std::string today = "Day " + s.Day;
    for (size_t i = 0; i < s.SignNames.size(); ++i) {
        const std::map<std::string, std::string> r = Records(s.Dir / (s.SignNames[i] + ".state"));
        std::set<std::string> live;
        if (i == 0) {
            live.insert("text 0");
            if (TextOf(r, 1) != s.LastOffer)
                return why = s.SignNames[i] + " text 1 holds \"" + TextOf(r, 1) + "\", not \"" + s.LastOffer + "\"", false;
        }
        if (i == 1) {
            live.insert("text 1");
            if (TextOf(r, 2) != today)
                return why = s.SignNames[i] + " text 2 holds \"" + TextOf(r, 2) + "\", not \"" + today + "\"", false;
        }
        if (i == 2) {
            // The count goes on from run to run (and from day to day).
            live.insert("text 6");
            const std::string t = TextOf(r, 7);
            const int n = t.rfind("Run ", 0) == 0 ? std::atoi(t.c_str() + 4) : 0;
            if (n <= s.LastRun)
                return why = s.SignNames[i] + " text 7 holds \"" + t + "\", not a run after " + std::to_string(s.LastRun), false;
        }
        for (const auto &kv : ref) {
            if (live.count(kv.first))
                continue;
            const auto it = r.find(kv.first);
            if (it == r.end() || it->second != kv.second)
                return why = s.SignNames[i] + " " + kv.first + " is not the night's backup", false;
        }
    }
    return true;
}

void TMonth::DayEnd(TShop &s, int day)
{
    std::string why;
    const auto end = Clock::now() + std::chrono::seconds(40);
    while (!DayContentHolds(s, why) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!DayContentHolds(s, why))
        Fail(s.Name + " day " + std::to_string(day + 1) + ": " + why);
    const std::string runs = TextOf(Records(s.Dir / (s.SignNames[2] + ".state")), 7);
    if (runs.rfind("Run ", 0) == 0)
        s.LastRun = std::atoi(runs.c_str() + 4);
    // The journal holds at most one record for each entry on each sign it
    // targets: the newest result the log gave.
    ReadLog(s);
    const QJsonObject journal =
        QJsonDocument::fromJson(QByteArray::fromStdString(ReadText(s.Dir / "state" / "schedule.json"))).object();
    std::map<std::pair<std::string, std::string>, std::pair<int64_t, std::string>> newest;
    for (const auto &kv : s.Seen) {
        auto &n = newest[{std::get<0>(kv.first), std::get<1>(kv.first)}];
        if (std::get<2>(kv.first) >= n.first)
            n = {std::get<2>(kv.first), kv.second.Result};
    }
    size_t pairs = 0;
    for (const TEntry &e : Entries)
        for (size_t i = 0; i < s.SignNames.size(); ++i)
            pairs += Targets(e, i) ? 1 : 0;
    const QJsonArray records = journal.value("runs").toArray();
    if (static_cast<size_t>(records.size()) > pairs)
        Fail(s.Name + " day " + std::to_string(day + 1) + ": the journal holds " + std::to_string(records.size()) +
             " records, more than one per entry and sign (" + std::to_string(pairs) + ")");
    for (const QJsonValue &v : records) {
        const QJsonObject r = v.toObject();
        const std::pair<std::string, std::string> key{r.value("entry").toString().toStdString(),
                                                      r.value("sign").toString().toStdString()};
        const auto n = newest.find(key);
        const int64_t due = static_cast<int64_t>(r.value("due_ms").toDouble());
        if (n == newest.end() || n->second.first != due || n->second.second != r.value("result").toString().toStdString())
            Fail(s.Name + " day " + std::to_string(day + 1) + ": the journal's " + key.first + " on " + key.second +
                 " (" + Iso(due, s.Zone) + ") is not the newest result in the log");
    }
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(s.Dir / "state" / "schedule.json", ec);
    s.JournalBytes.push_back(ec ? 0 : bytes);
    s.RssKb.push_back(s.Up ? RssKb(s.Service.Pid()) : -1);
}

// The service up for a while in one piece: the clock a minute on every
// second (the live time source changing on every run), a reload now and
// then; resident memory after a warm-up and at the end.
void TMonth::Stretch(TShop &s)
{
    const int64_t from = FakeNow();
    long first = -1;
    const auto begin = Clock::now();
    for (int i = 0; Clock::now() - begin < std::chrono::seconds(O.StretchS); ++i) {
        SetClock(from + int64_t(i) * kMinute);
        if (i % 10 == 0)
            ::kill(s.Service.Pid(), SIGHUP);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (first < 0 && Clock::now() - begin > std::chrono::seconds(20))
            first = RssKb(s.Service.Pid());
    }
    const long last = RssKb(s.Service.Pid());
    std::cout << "stretch " << s.Name << ": " << O.StretchS << " s in one piece (" << Iso(from, s.Zone) << " .. "
              << Iso(FakeNow(), s.Zone) << "), resident " << first << " kB after 20 s, " << last << " kB at the end ("
              << (last - first) << " kB)" << std::endl;
    if (last - first >= 2048 && kMemoryChecked)
        Fail(s.Name + ": resident memory grew by " + std::to_string(last - first) + " kB in the stretch");
}

void TMonth::Verify(TShop &s)
{
    ReadLog(s);
    std::map<std::tuple<std::string, std::string, int64_t>, const TOcc *> expected;
    for (const TOcc &o : s.Expected)
        expected[{Entries[o.Entry].Name, o.Sign, o.Due}] = &o;
    auto missedAt = [&](int64_t due) {
        return std::any_of(s.Missed.begin(), s.Missed.end(),
                           [&](const auto &m) { return due >= m.first && due <= m.second; });
    };
    const int64_t startDay = QDateTime(O.Start, QTime(0, 0), s.Zone).toMSecsSinceEpoch();
    s.Ran.assign(size_t(O.Days), 0);
    s.Skipped.assign(size_t(O.Days), 0);
    int lost = 0, twice = 0, unexpected = 0, badSkips = 0, failed = 0;
    for (const auto &kv : s.Seen) {
        const int64_t due = std::get<2>(kv.first);
        if (due < s.StartMs)
            continue; // the first start's look back
        const auto it = expected.find(kv.first);
        const std::string what = std::get<0>(kv.first) + " on " + std::get<1>(kv.first) + " at " + Iso(due, s.Zone);
        if (it == expected.end()) {
            if (++unexpected <= 10)
                Fail(s.Name + ": a result for a moment it was not due: " + what + ": " + kv.second.Result);
            continue;
        }
        if (kv.second.Count != 1 && ++twice <= 10)
            Fail(s.Name + ": " + std::to_string(kv.second.Count) + " results for " + what);
        const std::string &r = kv.second.Result;
        const int day = static_cast<int>(
            QDateTime::fromMSecsSinceEpoch(startDay, s.Zone).date().daysTo(QDateTime::fromMSecsSinceEpoch(due, s.Zone).date()));
        const bool skipped = r.rfind("skipped: ", 0) == 0;
        if (day >= 0 && day < O.Days)
            ++(skipped ? s.Skipped : s.Ran)[size_t(day)];
        if (skipped) {
            static const std::map<TKind, std::vector<std::string>> reasons = {
                {TKind::Set, {"skipped: the restore of "}},
                {TKind::Restore, {"skipped: a newer restore fell due"}},
                {TKind::Message, {"skipped: it had expired", "skipped: a newer message fell due"}},
                {TKind::SetClock, {"skipped: a newer set-clock fell due"}},
                {TKind::Sync, {"skipped: a newer clock-sync fell due"}}};
            const auto &fit = reasons.at(Entries[it->second->Entry].Kind);
            const bool fits = std::any_of(fit.begin(), fit.end(), [&](const std::string &p) { return r.rfind(p, 0) == 0; });
            if ((!fits || !missedAt(due)) && ++badSkips <= 10)
                Fail(s.Name + ": " + what + " " + r + (missedAt(due) ? " (not its kind's reason)" : " (the service was up)"));
        } else if (r != "done" && r != "unchanged" && ++failed <= 10) {
            Fail(s.Name + ": " + what + " failed: " + r);
        }
    }
    for (const TOcc &o : s.Expected)
        if (!s.Seen.count({Entries[o.Entry].Name, o.Sign, o.Due}) && o.Due <= s.EndMs && ++lost <= 10)
            Fail(s.Name + ": no result for " + Entries[o.Entry].Name + " on " + o.Sign + " at " + Iso(o.Due, s.Zone));
    // The hour the clocks change: what fell due in it, as the zone says.
    for (int d = 0; d < O.Days; ++d) {
        const QDate day = O.Start.addDays(d);
        const int64_t at = LocalInstant(day, 2 * 60 + 30, s.Zone);
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(at, s.Zone);
        const bool gap = local.time() != QTime(2, 30);
        const bool twiceThatDay =
            QDateTime::fromMSecsSinceEpoch(at + 3600 * 1000, s.Zone).time() == QTime(2, 30);
        if (!gap && !twiceThatDay)
            continue;
        const auto seen = s.Seen.find({"night-shift", s.SignNames[0], at});
        std::cout << s.Name << " " << day.toString(Qt::ISODate).toStdString() << ": 02:30 "
                  << (gap ? "is skipped by the clocks" : "happens twice") << "; night-shift on " << s.SignNames[0]
                  << " due " << Iso(at, s.Zone) << ": "
                  << (seen == s.Seen.end() ? std::string("no result") : seen->second.Result) << std::endl;
    }
    int ran = 0, skipped = 0;
    for (int d = 0; d < O.Days; ++d) {
        ran += s.Ran[size_t(d)];
        skipped += s.Skipped[size_t(d)];
    }
    std::cout << s.Name << " (" << s.Zone.id().toStdString() << ", " << s.SignNames.size() << " signs): "
              << s.Expected.size() << " occurrences, " << ran << " ran, " << skipped << " skipped with a reason, "
              << lost << " lost, " << twice << " twice, " << unexpected << " at a wrong moment, " << badSkips
              << " wrongly skipped, " << failed << " failed; " << s.Restarts << " starts after a stop (" << s.Kills
              << " SIGKILL, " << s.InFlightKills << " of them while operations ran)" << std::endl;
    for (int d = 0; d < O.Days; ++d)
        std::cout << "  day " << (d + 1) << " " << O.Start.addDays(d).toString(Qt::ISODate).toStdString() << ": ran "
                  << s.Ran[size_t(d)] << ", skipped " << s.Skipped[size_t(d)] << ", journal "
                  << (size_t(d) < s.JournalBytes.size() ? s.JournalBytes[size_t(d)] : 0) << " bytes, resident "
                  << (size_t(d) < s.RssKb.size() ? s.RssKb[size_t(d)] : -1) << " kB" << std::endl;
    if (s.JournalBytes.size() >= 2) {
        const uintmax_t base = s.JournalBytes[1];
        const uintmax_t most = *std::max_element(s.JournalBytes.begin() + 1, s.JournalBytes.end());
        if (most > base + base / 5)
            Fail(s.Name + ": the journal grew from " + std::to_string(base) + " to " + std::to_string(most) + " bytes");
    }
    if (s.RssKb.size() >= 2) {
        const long growth = s.RssKb.back() - s.RssKb[1];
        std::cout << s.Name << ": resident memory day 2 " << s.RssKb[1] << " kB, day " << s.RssKb.size() << " "
                  << s.RssKb.back() << " kB (" << growth << " kB)" << std::endl;
        if (growth >= 2048 && kMemoryChecked)
            Fail(s.Name + ": resident memory grew by " + std::to_string(growth) + " kB from day 2");
        if (!kMemoryChecked)
            std::cout << s.Name << ": memory not checked (a sanitizer's build holds freed memory back)" << std::endl;
    }
}

int TMonth::Run()
{
    const auto began = Clock::now();
    if (!Prepare())
        return 2;
    Plan();
    SetClock(Steps.front().At - 2000);
    for (const TStep &step : Steps) {
        TShop &s = *Shops[step.Shop];
        const auto stepBegan = Clock::now();
        if (step.At > FakeNow())
            SetClock(step.At);
        const std::string when = Iso(step.At, s.Zone);
        switch (step.Kind) {
        case TStepKind::Start:
            if (s.Up)
                break;
            if (!StartService(s)) {
                Fail(s.Name + " " + when + ": lumenod did not start: " + ReadText(s.Dir / "lumenod.log").substr(0, 2000));
                return 1;
            }
            if (!s.Missed.empty())
                s.Missed.back().second = FakeNow();
            s.Up = true;
            ++s.Restarts;
            Settle(s, when);
            break;
        case TStepKind::Kill:
            if (!s.Up)
                break;
            if (step.InFlight) {
                ::kill(s.Service.Pid(), SIGHUP);
                std::this_thread::sleep_for(std::chrono::milliseconds(50 + (step.At / 1000) % 400));
                ++s.InFlightKills;
            }
            s.Missed.push_back({FakeNow() - 5000, INT64_MAX});
            if (step.Signal == SIGKILL) {
                ++s.Kills;
                s.Service.Kill();
            } else if (s.Service.Stop(25000, SIGTERM) != 0) {
                Fail(s.Name + " " + when + ": lumenod did not stop cleanly on SIGTERM");
            }
            s.Up = false;
            if (O.Verbose)
                std::cout << s.Name << " " << when << ": stopped by " << (step.Signal == SIGKILL ? "SIGKILL" : "SIGTERM")
                          << std::endl;
            break;
        case TStepKind::Visit:
        case TStepKind::Repeat: {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(step.At, s.Zone);
            if (s.Day != std::to_string(step.Day + 1)) {
                // A new day for the command source.
                s.Day = std::to_string(step.Day + 1);
                WriteText(s.Dir / "day.txt", s.Day + "\n");
            }
            if (local.time() >= QTime(12, 0) && local.time() < QTime(12, 1)) {
                // Today's offer, for the live file source.
                s.LastOffer = "Offer " + local.toString("dd.MM.").toStdString();
                WriteText(s.Dir / "offer.txt", s.LastOffer + "\n");
            }
            if (!s.Up)
                break;
            ::kill(s.Service.Pid(), SIGHUP);
            Settle(s, when);
            if (local.time() >= QTime(20, 0) && local.time() < QTime(20, 1)) {
                // The message is down when its time is up.
                bool down = false;
                const auto end = Clock::now() + std::chrono::seconds(30);
                while (!down && Clock::now() < end) {
                    down = true;
                    for (const std::string &name : s.SignNames) {
                        const QJsonObject o =
                            QJsonDocument::fromJson(QByteArray::fromStdString(HttpGet(s.Port, "/api/v1/signs/" + name).Body))
                                .object();
                        if (!o.value("message").isNull())
                            down = false;
                    }
                    if (!down)
                        std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                if (!down)
                    Fail(s.Name + " " + when + ": the closing message is still up 30 s after its time ended");
            }
            break;
        }
        case TStepKind::DayEnd:
            if (!s.Up)
                Fail(s.Name + " " + when + ": lumenod is down at the end of the day");
            DayEnd(s, step.Day);
            if (step.Day == O.Days - 1 && s.Up) {
                // The shop's month is over; the other zones' days go on.
                s.Service.Stop(25000, SIGTERM);
                s.Up = false;
            }
            if (O.Verbose || step.Day % 5 == 4 || step.Day == O.Days - 1)
                std::cout << s.Name << " day " << (step.Day + 1) << " done (" << when << ") after "
                          << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count() << " s"
                          << std::endl;
            break;
        case TStepKind::Stretch:
            if (s.Up)
                Stretch(s);
            break;
        }
        if (O.Verbose)
            std::cout << "  step " << static_cast<int>(step.Kind) << " " << Iso(step.At, s.Zone) << ": "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stepBegan).count()
                      << " ms" << std::endl;
    }
    for (auto &s : Shops) {
        s->Service.Stop(25000, SIGTERM);
        for (auto &p : s->Signs)
            p->Stop();
    }
    for (auto &s : Shops)
        Verify(*s);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
    std::cout << "service month: " << O.Days << " days from " << O.Start.toString(Qt::ISODate).toStdString() << ", "
              << Shops.size() << " shop(s), seed " << O.Seed << ", " << seconds << " s, " << Failures << " failure(s)"
              << std::endl;
    if (Failures == 0)
        fs::remove_all(Dir);
    else
        std::cout << "files kept in " << Dir.string() << std::endl;
    return Failures == 0 ? 0 : 1;
}

int Usage(const std::string &why)
{
    std::cerr << "lumeno-service-month: " << why << "\n"
              << "usage: lumeno-service-month [--start YYYY-MM-DD] [--days N] [--signs N] [--zones Z1,Z2]\n"
                 "       [--seed N] [--stretch SECONDS] [--dir DIR] [--lumenod P] [--sign P] [--cli P] [--verbose]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--verbose") {
            o.Verbose = true;
        } else if (!more) {
            return Usage("unknown or incomplete argument " + a);
        } else if (a == "--start") {
            o.Start = QDate::fromString(argv[++i], Qt::ISODate);
            if (!o.Start.isValid())
                return Usage("--start needs YYYY-MM-DD");
        } else if (a == "--days") {
            o.Days = std::atoi(argv[++i]);
        } else if (a == "--signs") {
            o.Signs = std::atoi(argv[++i]);
        } else if (a == "--seed") {
            o.Seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--stretch") {
            o.StretchS = std::atoi(argv[++i]);
        } else if (a == "--zones") {
            o.Zones.clear();
            std::stringstream in(argv[++i]);
            std::string z;
            while (std::getline(in, z, ','))
                if (!z.empty())
                    o.Zones.push_back(z);
        } else if (a == "--dir") {
            o.Dir = argv[++i];
        } else if (a == "--lumenod") {
            o.Lumenod = argv[++i];
        } else if (a == "--sign") {
            o.Sign = argv[++i];
        } else if (a == "--cli") {
            o.Cli = argv[++i];
        } else {
            return Usage("unknown argument " + a);
        }
    }
    if (o.Days < 1 || o.Days > 400 || o.Signs < 3 || o.Signs > 64 || o.Zones.empty())
        return Usage("--days 1..400, --signs 3..64 and at least one zone");
    std::signal(SIGPIPE, SIG_IGN);
    return TMonth(o).Run();
}
