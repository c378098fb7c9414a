#pragma once
// Schedules: sections of the service's file that change signs by the clock.
//
//   [schedule NAME]
//   signs=shop-window, door      sign names of the fleet, or *
//   at=07:00                     local time, HH:MM
//   days=mon-fri,sun             daily (the default), or days and ranges
//   dates=2026-12-24..2026-12-26 optional: days (YYYY-MM-DD) and ranges
//   do=...                       one action:
//       restore FILE                      a backup file, checked when read
//       set KEY=VALUE ...                 the settable values' vocabulary
//       message "TEXT" for DURATION       the urgent message (90s, 5m, 1h30m)
//       set-clock                         the service's time
//
// `clock-sync=DAYS HH:MM` in [service] adds an entry "clock-sync" for every
// sign that reads the sign's clock and sets it when it is more than 2 s off.
//
// Times are local to a time zone (the system's). A time skipped when the
// clocks go forward falls due at the first minute after the gap; a time
// that occurs twice when they go back falls due once, the first time.
//
// What runs is decided by PlanSchedule, a pure function of the entries, the
// journal of what has run, the time and which signs can take a change now.
// Pure; any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QDate>
#include <QString>
#include <QTimeZone>

#include "IniSyntax.h"
#include "SettableValues.h"

namespace lumeno {

class THWDataValidator;

enum class TScheduleAction { Restore, Set, Message, SetClock, SyncClock };

struct TScheduleEntry {
    std::string Name;
    int Line = 0;                   // the section's header
    bool AllSigns = false;          // signs=*
    std::vector<std::string> Signs; // as written, when not all
    int Minute = 0;                 // minutes after local midnight
    uint8_t Days = 0x7f;            // bit 0 Monday ... bit 6 Sunday
    std::vector<std::pair<QDate, QDate>> Dates; // inclusive ranges; empty: any date
    TScheduleAction Action = TScheduleAction::Set;
    std::string File;                           // restore: the path as resolved
    std::shared_ptr<const THWDataValidator> Document; // restore: the checked backup
    std::vector<TSetting> Settings;             // set
    QString Text;                               // message
    int Seconds = 0;                            // message

    bool Targets(const std::string &sign) const;
};

// One [schedule NAME] section; `folder` resolves a relative restore file.
// False with `error` ("line N: ...").
bool ParseScheduleSection(const std::string &name, const TIniSection &section, const std::string &folder,
                          TScheduleEntry &entry, std::string &error);
// The value of clock-sync= ("daily 03:00", "mon-fri 03:00"); `line` for errors.
bool ParseClockSync(const std::string &value, int line, TScheduleEntry &entry, std::string &error);
// Every entry's signs are in the fleet ("line N: schedule NAME: unknown sign X").
bool CheckScheduleSigns(const std::vector<TScheduleEntry> &entries, const std::vector<std::string> &fleet,
                        std::string &error);

// The action as the file spells it: `set text3.text="Closed"`, `restore FILE`.
std::string ActionText(const TScheduleEntry &entry);
// at= / days= / dates= as text ("07:00", "mon-fri", "2026-12-24..2026-12-26").
std::string AtText(const TScheduleEntry &entry);
std::string DaysText(const TScheduleEntry &entry);
std::string DatesText(const TScheduleEntry &entry);

// When the entry falls due on the local `day` (ms since the epoch, UTC), or
// -1 when it does not run that day.
int64_t DueOn(const TScheduleEntry &entry, const QDate &day, const QTimeZone &zone);
// Every instant the entry falls due in (fromMs, toMs], in order.
std::vector<int64_t> DueBetween(const TScheduleEntry &entry, int64_t fromMs, int64_t toMs, const QTimeZone &zone);
// The first instant after `afterMs` (within a year), or -1.
int64_t NextDue(const TScheduleEntry &entry, int64_t afterMs, const QTimeZone &zone);

// What the journal keeps of one entry on one sign: the latest occurrence
// that was dealt with (run, or passed over as below) and how.
struct TScheduleRecord {
    int64_t DueMs = 0;
    int64_t RanMs = 0;
    bool Ok = false;
    std::string Result; // "done", "unchanged", "skipped: ...", or what failed
};
using TScheduleKey = std::pair<std::string, std::string>; // entry, sign
using TScheduleRecords = std::map<TScheduleKey, TScheduleRecord>;

// One occurrence of an entry on a sign.
struct TScheduleRun {
    size_t Entry = 0;   // index into the entries
    std::string Sign;
    int64_t DueMs = 0;
    int Seconds = 0;    // a message: what is left of its time
    std::string Reason; // a skipped one: why
};

struct TSchedulePlan {
    std::vector<TScheduleRun> Run;  // to run now, per sign in time order
    std::vector<TScheduleRun> Skip; // passed over; journaled with their reason
};

// How far back a sign's missed occurrences are looked for when the journal
// has nothing newer (a first start, a new entry, a new sign).
constexpr int64_t kScheduleLookBackMs = 8LL * 24 * 3600 * 1000;

// Decides what falls due at `nowMs` for the signs `signs` (the fleet's names)
// that `ready` says can take a change now. For each such sign the
// occurrences not yet dealt with (after the journal's, at most the look-back
// old; `running` ones excluded) are:
//   - restore: only the newest due restore runs;
//   - set: those after the newest due restore run (at the same minute a set
//     comes after the restore); of an entry due several times, the newest;
//   - message: the newest, only while it has not expired, for what is left;
//   - set-clock, clock-sync: the newest of each.
// The others are passed over with a reason.
TSchedulePlan PlanSchedule(const std::vector<TScheduleEntry> &entries, const std::vector<std::string> &signs,
                           const TScheduleRecords &journal, const std::set<TScheduleKey> &running, int64_t nowMs,
                           const std::function<bool(const std::string &)> &ready, const QTimeZone &zone);

} // namespace lumeno
