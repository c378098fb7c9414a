/*
 * Drives the schedules from a single-shot timer. Each Tick reads the clock and asks PlanSchedule
 * what to do, passing the entries, the fleet's signs, the journaled records, the set of runs in
 * flight and whether each sign's worker is Online. Skipped occurrences are recorded as successes,
 * with the skip reason as their result, and journaled in one save. Runs are handed to the sign's
 * worker by action, and FRunning holds their keys until the worker replies. The reply journals the
 * result unless the line failed. Arm then sets the next tick to the soonest due time, waiting at
 * most kMaxSleepMs.
 */
#include "Scheduler.h"

#include <algorithm>

#include <QDateTime>
#include <QJsonArray>

#include "SignWorker.h"

namespace lumeno {

namespace {

// The clock is read at least this often, so a jump is noticed.
constexpr int64_t kMaxSleepMs = 10000;

// Formats a time as ISO 8601 text in the scheduler's zone; logs and Json use the same format.
QString LocalIso(int64_t ms, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(Qt::ISODate);
}

// These three failures leave a run unjournaled, so PlanSchedule still sees it as due once the sign
// answers again.
bool LineFailure(TSignFailure f)
{
    return f == TSignFailure::NoAnswer || f == TSignFailure::LineLost || f == TSignFailure::SilentLine;
}

} // namespace

// The timer is single-shot, so each Tick must re-arm it through Arm, and two ticks never overlap.
TScheduler::TScheduler(QObject *parent) : QObject(parent)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TScheduler::Tick);
}

void TScheduler::SetClock(std::function<int64_t()> now, const QTimeZone &zone)
{
    FNow = std::move(now);
    FZone = zone;
}

// With no clock set, the wall clock is used.
int64_t TScheduler::Now() const
{
    return FNow ? FNow() : QDateTime::currentMSecsSinceEpoch();
}

// Replaces the journal and reloads FRecords from it. Load clears the records on failure, so after
// a damaged journal every due occurrence counts as not yet run.
void TScheduler::SetJournal(const std::string &path)
{
    FJournal = TScheduleJournal(path);
    std::string error;
    if (!FJournal.Load(FRecords, error))
        emit Log(QString::fromStdString("schedule journal: " + error));
}

void TScheduler::SetEntries(std::vector<TScheduleEntry> entries, std::vector<std::string> signs, TFindWorker find)
{
    FEntries = std::move(entries);
    FSigns = std::move(signs);
    FFind = std::move(find);
    // What is no longer scheduled leaves the journal, so it stays as large
    // as the schedules are.
    bool dropped = false;
    // A record is erased when its entry's name is gone, when the entry no longer targets the sign,
    // or when the sign has left the fleet. For example, if sign A leaves the fleet, the record
    // (night, A) is erased.
    for (auto it = FRecords.begin(); it != FRecords.end();) {
        const auto entry = std::find_if(FEntries.begin(), FEntries.end(),
                                        [&](const TScheduleEntry &e) { return e.Name == it->first.first; });
        if (entry == FEntries.end() || !entry->Targets(it->first.second) ||
            std::find(FSigns.begin(), FSigns.end(), it->first.second) == FSigns.end()) {
            it = FRecords.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    if (dropped)
        SaveJournal();
    // While stopped, only Start schedules the first tick.
    if (!FStopped)
        Wake();
}

void TScheduler::Start()
{
    FStopped = false;
    Wake();
}

void TScheduler::Stop()
{
    FStopped = true;
    FTimer.stop();
}

// A zero-delay start defers Tick to the event loop rather than calling it inline. Restarting a
// pending single-shot timer replaces that timer, so several Wakes in a row give one Tick.
void TScheduler::Wake()
{
    if (!FStopped)
        FTimer.start(0);
}

// Picks the soonest due time after now. For example, with now=1000 and entries next due at 4000
// and 25000, the sleep is min(10000, 3000) = 3000 ms. Due times at or before now, including
// negative ones, are ignored. The 10 ms floor keeps the timer from firing back to back.
void TScheduler::Arm(int64_t now)
{
    int64_t sleep = kMaxSleepMs;
    for (const TScheduleEntry &e : FEntries) {
        const int64_t next = NextDue(e, now, FZone);
        if (next > now)
            sleep = std::min(sleep, next - now);
    }
    FTimer.start(static_cast<int>(std::max<int64_t>(sleep, 10)));
}

void TScheduler::Tick()
{
    if (FStopped)
        return;
    const int64_t now = Now();
    // A sign counts as ready only if a worker is found for it and that worker is Online.
    auto ready = [this](const std::string &sign) {
        const TSignWorker *w = FFind ? FFind(sign) : nullptr;
        return w && w->State() == TSignState::Online;
    };
    const TSchedulePlan plan = PlanSchedule(FEntries, FSigns, FRecords, FRunning, now, ready, FZone);
    // Skips are recorded with save=false, so the journal is written once after this loop instead
    // of once per skip.
    for (const TScheduleRun &skip : plan.Skip) {
        TScheduleRecord r;
        r.DueMs = skip.DueMs;
        r.RanMs = now;
        r.Ok = true;
        r.Result = skip.Reason;
        emit Log(QString::fromStdString("schedule " + FEntries[skip.Entry].Name + " on " + skip.Sign + " (" +
                                        LocalIso(skip.DueMs, FZone).toStdString() + "): " + skip.Reason));
        Record(skip, r, false);
    }
    if (!plan.Skip.empty())
        SaveJournal(); // once for all that were passed over
    for (const TScheduleRun &run : plan.Run)
        Dispatch(run);
    Arm(now);
}

// Keeps only the newest occurrence per key. If due 2000 is already stored, a late reply for due
// 1000 is dropped. An equal DueMs overwrites.
void TScheduler::Record(const TScheduleRun &run, const TScheduleRecord &record, bool save)
{
    const TScheduleKey key{FEntries[run.Entry].Name, run.Sign};
    const auto it = FRecords.find(key);
    if (it != FRecords.end() && it->second.DueMs > record.DueMs)
        return; // a newer occurrence was dealt with meanwhile
    FRecords[key] = record;
    if (save)
        SaveJournal();
}

void TScheduler::SaveJournal()
{
    std::string error;
    // An empty path means the records live only in memory. A failed save is logged and not passed
    // on.
    if (!FJournal.Path().empty() && !FJournal.Save(FRecords, error))
        emit Log(QString::fromStdString("schedule journal: " + error));
}

void TScheduler::Dispatch(const TScheduleRun &run)
{
    TSignWorker *worker = FFind ? FFind(run.Sign) : nullptr;
    // With no worker found, nothing is queued or marked as running.
    if (!worker)
        return;
    const TScheduleEntry &e = FEntries[run.Entry];
    const TScheduleKey key{e.Name, run.Sign};
    const std::string name = e.Name;
    const std::string at = LocalIso(run.DueMs, FZone).toStdString();
    // The entries may be replaced by a reload while this runs: the reply
    // keeps what it needs by value.
    auto reply = [this, key, run, name, at](const TWorkOutcome &o) {
        // The key leaves FRunning before anything else, so even a line failure lets a later tick
        // plan this run again.
        FRunning.erase(key);
        if (!o.Ok && LineFailure(o.Failure)) {
            emit Log(QString::fromStdString("schedule " + name + " on " + run.Sign + " (" + at + ") failed: " +
                                            o.Message + "; it runs when the sign answers again"));
            return;
        }
        TScheduleRecord r;
        r.DueMs = run.DueMs;
        r.RanMs = Now();
        r.Ok = o.Ok;
        r.Result = o.Ok ? (o.Unchanged ? "unchanged" : "done") : o.Message;
        emit Log(QString::fromStdString("schedule " + name + " on " + run.Sign + " (" + at + "): " + r.Result));
        // The entry is found again by name because a reload may have moved or removed it. If it
        // was removed, the result is logged but not recorded.
        const auto entry = std::find_if(FEntries.begin(), FEntries.end(),
                                        [&](const TScheduleEntry &x) { return x.Name == name; });
        if (entry != FEntries.end()) {
            TScheduleRun current = run;
            // Record indexes FEntries by run.Entry, so the index is rewritten to the entry's
            // current position.
            current.Entry = static_cast<size_t>(entry - FEntries.begin());
            Record(current, r);
        }
    };
    // Each action maps to one worker call that takes the same reply. A message shows for
    // run.Seconds.
    bool queued = false;
    switch (e.Action) {
    case TScheduleAction::Restore: queued = worker->ApplyDocument(e.Document, reply); break;
    case TScheduleAction::Set: queued = worker->Change(e.Settings, reply); break;
    case TScheduleAction::Message: {
        TMessageContent content;
        content.Text = e.Text;
        queued = worker->PostMessage(content, run.Seconds, reply);
        break;
    }
    case TScheduleAction::SetClock: queued = worker->SetClockNow(false, reply); break;
    case TScheduleAction::SyncClock: queued = worker->SetClockNow(true, reply); break;
    }
    // While its key is in FRunning, the run is passed to PlanSchedule as in flight.
    if (queued)
        FRunning.insert(key);
    // A full queue: the next look at the clock tries again.
}

// Describes each entry with the signs it targets, its timing and action texts, and its next due
// time, which is null when NextDue is negative. It also lists the last journaled result per sign
// in fleet order and the number of its runs now in flight.
QJsonObject TScheduler::Json() const
{
    const int64_t now = Now();
    QJsonArray entries;
    for (const TScheduleEntry &e : FEntries) {
        QJsonObject o;
        o["name"] = QString::fromStdString(e.Name);
        QJsonArray signs;
        for (const std::string &s : FSigns)
            if (e.Targets(s))
                signs.append(QString::fromStdString(s));
        o["signs"] = signs;
        o["at"] = QString::fromStdString(AtText(e));
        o["days"] = QString::fromStdString(DaysText(e));
        if (!e.Dates.empty())
            o["dates"] = QString::fromStdString(DatesText(e));
        o["do"] = QString::fromStdString(ActionText(e));
        const int64_t next = NextDue(e, now, FZone);
        o["next"] = next < 0 ? QJsonValue() : QJsonValue(LocalIso(next, FZone));
        QJsonArray last;
        for (const std::string &s : FSigns) {
            const auto it = FRecords.find({e.Name, s});
            if (it == FRecords.end())
                continue;
            QJsonObject r;
            r["sign"] = QString::fromStdString(s);
            r["due"] = LocalIso(it->second.DueMs, FZone);
            r["ran"] = LocalIso(it->second.RanMs, FZone);
            r["ok"] = it->second.Ok;
            r["result"] = QString::fromStdString(it->second.Result);
            last.append(r);
        }
        o["last"] = last;
        // Counts the in-flight keys that carry this entry's name, across all signs.
        o["running"] = static_cast<int>(std::count_if(FRunning.begin(), FRunning.end(),
                                                      [&](const TScheduleKey &k) { return k.first == e.Name; }));
        entries.append(o);
    }
    QJsonObject top;
    top["time_zone"] = QString::fromUtf8(FZone.id());
    top["now"] = LocalIso(now, FZone);
    top["entries"] = entries;
    return top;
}

} // namespace lumeno
