/*
 * Turns [schedule NAME] sections and the clock-sync= value into TScheduleEntry values, writes them
 * back as text, works out when each entry falls due in a time zone, and decides which occurrences
 * run or are skipped on each sign. ParseScheduleSection reads each key once through the small
 * parsers below. A restore action checks its backup file while it is parsed and keeps the checked
 * document. DueOn turns a local day and minute into UTC milliseconds through LocalToUtc, and
 * DueBetween and NextDue scan days with it. PlanSchedule computes each entry's due instants once,
 * then filters, orders and prunes them sign by sign.
 */
#include "Schedule.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>

#include "ApiRequest.h"
#include "BackupCheck.h"
#include "DataValidator.h"
#include "SignValues.h"

namespace lumeno {

namespace {

// A day either side of a naive instant is far enough from any transition on that day to give the
// offsets before and after it.
constexpr int64_t kDayMs = 24LL * 3600 * 1000;
// Index i is bit i of TScheduleEntry::Days and equals QDate::dayOfWeek() - 1, because Qt counts
// Monday as 1.
const char *const kDayNames[7] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Always returns false, so a caller can write `return Fail(...)`; a line of 0 or less leaves out
// the "line N: " prefix.
bool Fail(std::string &error, int line, const std::string &message)
{
    error = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
    return false;
}

// Strips only spaces and tabs; an all-blank string gives an empty one.
std::string Trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Always returns at least one part: "" gives {""} and "a,,b" gives an empty middle part, so
// callers see empty items and can refuse them.
std::vector<std::string> SplitComma(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        out.push_back(Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

// Words separated by blanks; "..." keeps blanks inside a word, with \" and
// \\ for a quote and a backslash in it. `quoted` tells which words held quotes.
bool SplitWords(const std::string &text, std::vector<std::string> &words, std::string &error)
{
    words.clear();
    std::string word;
    bool inWord = false, inQuotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                word += text[++i];
            } else if (c == '"') {
                inQuotes = false;
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '"') {
            // An opening quote starts a word even if nothing follows before the closing quote, so
            // "" yields an empty word; a quote inside a word joins it: ab"c d" gives `abc d`.
            inQuotes = inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inQuotes) {
        error = "a quote is not closed";
        return false;
    }
    if (inWord)
        words.push_back(word);
    return true;
}

// Escapes exactly what SplitWords unescapes inside quotes, so text written with it reads back as
// the same word.
std::string Quote(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// One or two hour characters before the colon and exactly two after it, checked against 0..23 and
// 0..59; "7:05" gives minute 425.
bool ParseTime(const std::string &text, int &minute)
{
    const size_t colon = text.find(':');
    long h = 0, m = 0;
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() - colon != 3 ||
        !ParseNumber(text.substr(0, colon), 0, 23, h) || !ParseNumber(text.substr(colon + 1), 0, 59, m))
        return false;
    minute = static_cast<int>(h * 60 + m);
    return true;
}

int DayIndex(const std::string &word)
{
    for (int i = 0; i < 7; ++i)
        if (word == kDayNames[i])
            return i;
    return -1;
}

// Case-insensitive. "daily" sets all seven bits. Otherwise each comma part is a day or a day
// range, and an empty result is refused.
bool ParseDays(const std::string &value, uint8_t &days)
{
    std::string v = value;
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (v == "daily") {
        days = 0x7f;
        return true;
    }
    days = 0;
    for (const std::string &part : SplitComma(v)) {
        // Without a dash, substr(0, npos) takes the whole part and b becomes a.
        const size_t dash = part.find('-');
        const int a = DayIndex(Trim(part.substr(0, dash)));
        const int b = dash == std::string::npos ? a : DayIndex(Trim(part.substr(dash + 1)));
        if (a < 0 || b < 0)
            return false;
        // A range may wrap over the week's end: fri-mon.
        for (int d = a;; d = (d + 1) % 7) {
            days |= static_cast<uint8_t>(1u << d);
            if (d == b)
                break;
        }
    }
    return days != 0;
}

// Exactly ten characters, so "2026-1-5" is refused even where Qt's ISO parser might accept it.
bool ParseDate(const std::string &text, QDate &date)
{
    if (text.size() != 10)
        return false;
    date = QDate::fromString(QString::fromStdString(text), Qt::ISODate);
    return date.isValid();
}

// Each part is a date or FROM..TO; a range whose end is before its start is refused, and an empty
// value gives no range and so fails.
bool ParseDates(const std::string &value, std::vector<std::pair<QDate, QDate>> &dates)
{
    dates.clear();
    for (const std::string &part : SplitComma(value)) {
        const size_t dots = part.find("..");
        QDate a, b;
        if (!ParseDate(Trim(part.substr(0, dots)), a))
            return false;
        if (dots == std::string::npos)
            b = a;
        else if (!ParseDate(Trim(part.substr(dots + 2)), b) || b < a)
            return false;
        dates.emplace_back(a, b);
    }
    return !dates.empty();
}

// "90", "90s", "5m", "1h30m", "2d".
bool ParseDuration(const std::string &text, int &seconds)
{
    if (text.empty())
        return false;
    long long total = 0, number = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number = (number < 0 ? 0 : number) * 10 + (c - '0');
            if (number > kMaxMessageSeconds)
                return false;
            continue;
        }
        const long long unit = c == 's' ? 1 : c == 'm' ? 60 : c == 'h' ? 3600 : c == 'd' ? 86400 : 0;
        if (unit == 0 || number < 0)
            return false;
        total += number * unit;
        number = -1;
        if (total > kMaxMessageSeconds)
            return false;
    }
    if (number >= 0)
        total += number;
    if (total < 1 || total > kMaxMessageSeconds)
        return false;
    seconds = static_cast<int>(total);
    return true;
}

// Writes hours, minutes and seconds, but no days, so 172800 gives "48h", which ParseDuration reads
// back. 5400 gives "1h30m", and 0 gives "0s".
std::string DurationText(int seconds)
{
    std::string out;
    if (seconds >= 3600) {
        out += std::to_string(seconds / 3600) + "h";
        seconds %= 3600;
    }
    if (seconds >= 60) {
        out += std::to_string(seconds / 60) + "m";
        seconds %= 60;
    }
    if (seconds > 0 || out.empty())
        out += std::to_string(seconds) + "s";
    return out;
}

// Fills the fields of `e` that belong to the verb in the first word. Every other field is left
// unchanged.
bool ParseAction(const std::string &value, int line, const std::string &folder, TScheduleEntry &e, std::string &error)
{
    std::vector<std::string> w;
    std::string why;
    if (!SplitWords(value, w, why))
        return Fail(error, line, "do=: " + why);
    const std::string verb = w.empty() ? std::string() : w[0];
    if (verb == "restore") {
        if (w.size() != 2)
            return Fail(error, line, "do=restore takes one file (quote a path with blanks)");
        e.Action = TScheduleAction::Restore;
        // A path starting with '/' is kept as given; any other path is joined to `folder` when a
        // folder is set.
        e.File = w[1][0] == '/' || folder.empty() ? w[1] : folder + "/" + w[1];
        // The backup is checked now, when the file is read. A NeedsConfirmation verdict is refused
        // like any other verdict that is not Accepted, with its reason wrapped.
        auto document = std::make_shared<THWDataValidator>();
        const TBackupCheck check = CheckBackupFile(QString::fromStdString(e.File), *document);
        if (check.Verdict != TBackupVerdict::Accepted) {
            std::string reason = check.Reason.empty() ? std::string("not a usable backup") : check.Reason;
            if (check.Verdict == TBackupVerdict::NeedsConfirmation)
                reason = "it needs an operator's confirmation (" + reason + ")";
            return Fail(error, line, "do=restore " + e.File + ": refused: " + reason);
        }
        // The checked document stays on the entry, so the run has it without reading the file
        // again.
        e.Document = document;
        return true;
    }
    if (verb == "set") {
        if (w.size() < 2)
            return Fail(error, line, "do=set needs at least one KEY=VALUE");
        e.Action = TScheduleAction::Set;
        e.Settings.clear();
        // Each word after "set" is split at its first '=', so a value may itself contain '='.
        // Quoting lets a value hold blanks: set text3.text="Closed now".
        for (size_t i = 1; i < w.size(); ++i) {
            const size_t eq = w[i].find('=');
            if (eq == std::string::npos || eq == 0)
                return Fail(error, line, "do=set: expected KEY=VALUE, not " + w[i]);
            TSetting s;
            TSettingError bad;
            if (!ParseAssignment(w[i].substr(0, eq), w[i].substr(eq + 1), s, bad))
                return Fail(error, line, "do=set " + bad.Field + ": " + bad.Message);
            e.Settings.push_back(s);
        }
        return true;
    }
    if (verb == "message") {
        // Exactly four words: message, TEXT, the literal "for" and DURATION. A text with blanks
        // must therefore be quoted.
        if (w.size() != 4 || w[2] != "for")
            return Fail(error, line, "do=message takes \"TEXT\" for DURATION (90s, 5m, 1h30m)");
        e.Action = TScheduleAction::Message;
        e.Text = QString::fromStdString(w[1]);
        if (e.Text.isEmpty())
            return Fail(error, line, "do=message: the text is empty");
        if (!MessageTextFits(e.Text, why))
            return Fail(error, line, "do=message: " + why);
        if (!ParseDuration(w[3], e.Seconds))
            return Fail(error, line,
                        "do=message: the duration must be 1 s to 7 days, as 90, 90s, 5m, 1h30m or 2d, not " + w[3]);
        return true;
    }
    if (verb == "set-clock") {
        if (w.size() != 1)
            return Fail(error, line, "do=set-clock takes nothing after it");
        e.Action = TScheduleAction::SetClock;
        return true;
    }
    return Fail(error, line, "do= must be restore FILE, set KEY=VALUE ..., message \"TEXT\" for DURATION or set-clock");
}

// The instant the local `day` at `minute` is, in `zone`.
int64_t LocalToUtc(const QDate &day, int minute, const QTimeZone &zone)
{
    // Midnight of `day` read as if it were UTC, plus the minute: the wall-clock time, not yet
    // shifted by any offset.
    const int64_t naive = QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + int64_t(minute) * 60000;
    const int before = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(naive - kDayMs, Qt::UTC));
    const int after = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(naive + kDayMs, Qt::UTC));
    // The larger offset first: of a time that occurs twice, the first.
    for (int offset : {std::max(before, after), std::min(before, after)}) {
        const int64_t t = naive - int64_t(offset) * 1000;
        if (zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(t, Qt::UTC)) == offset)
            return t;
    }
    // Skipped when the clocks went forward: the first minute after the gap.
    const int64_t from = naive - int64_t(std::max(before, after)) * 1000;
    // Continuing the forward case: `from` is 00:30 UTC, the next transition is at 01:00 UTC, and
    // so the entry falls due at 03:00 local.
    const QTimeZone::OffsetData next = zone.nextTransition(QDateTime::fromMSecsSinceEpoch(from - 1, Qt::UTC));
    if (next.atUtc.isValid())
        return next.atUtc.toMSecsSinceEpoch();
    // When the zone reports no transition, the offset of the day after is used.
    return naive - int64_t(after) * 1000;
}

QDate LocalDate(int64_t ms, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).date();
}

// Restore ranks before every other action at the same instant. That ordering is what lets a set
// due at the same minute survive the check against the newest restore.
int Rank(TScheduleAction a)
{
    return a == TScheduleAction::Restore ? 0 : 1;
}

} // namespace

// An entry with signs=* matches any name; otherwise the name must match one listed exactly.
bool TScheduleEntry::Targets(const std::string &sign) const
{
    return AllSigns || std::find(Signs.begin(), Signs.end(), sign) != Signs.end();
}

bool ParseScheduleSection(const std::string &name, const TIniSection &section, const std::string &folder,
                          TScheduleEntry &entry, std::string &error)
{
    // Fills a local entry and moves it to `entry` only on success, so a failed parse leaves
    // `entry` as it was.
    TScheduleEntry e;
    e.Name = name;
    e.Line = section.Line;
    if (name.empty() || name.size() > 100 || name.find_first_of("\"\\") != std::string::npos)
        return Fail(error, section.Line, "a schedule needs a name: [schedule NAME], at most 100 characters, no quotes");
    bool haveSigns = false, haveAt = false, haveDo = false;
    std::vector<std::string> keys;
    for (const TIniEntry &entryLine : section.Entries) {
        const int line = entryLine.Line;
        const std::string key = entryLine.Key.toStdString();
        const std::string value = entryLine.Value.toStdString();
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            return Fail(error, line, key + "= given twice in [schedule " + name + "]");
        keys.push_back(key);
        if (key == "signs") {
            haveSigns = true;
            // "*" counts only as the whole value. A sign named twice is kept once.
            if (value == "*") {
                e.AllSigns = true;
                continue;
            }
            for (const std::string &s : SplitComma(value)) {
                if (s.empty())
                    return Fail(error, line, "signs= must be sign names separated by commas, or *");
                if (std::find(e.Signs.begin(), e.Signs.end(), s) == e.Signs.end())
                    e.Signs.push_back(s);
            }
        } else if (key == "at") {
            haveAt = true;
            if (!ParseTime(value, e.Minute))
                return Fail(error, line, "at= must be a time of day as HH:MM (00:00 to 23:59), not " + value);
        } else if (key == "days") {
            if (!ParseDays(value, e.Days))
                return Fail(error, line,
                            "days= must be daily, or days (mon ... sun) and ranges (mon-fri) separated by commas, "
                            "not " + value);
        } else if (key == "dates") {
            if (!ParseDates(value, e.Dates))
                return Fail(error, line,
                            "dates= must be days (YYYY-MM-DD) and ranges (YYYY-MM-DD..YYYY-MM-DD) separated by "
                            "commas, not " + value);
        } else if (key == "do") {
            haveDo = true;
            if (!ParseAction(value, line, folder, e, error))
                return false;
        } else {
            return Fail(error, line, "unknown key " + key + " in [schedule " + name + "] (signs, at, days, dates, do)");
        }
    }
    // The message names the first key missing, in the order signs, at, do. days= and dates= are
    // optional, and Days keeps its default of every day.
    if (!haveSigns || !haveAt || !haveDo)
        return Fail(error, section.Line,
                    "[schedule " + name + "] needs " +
                        std::string(!haveSigns ? "signs=" : !haveAt ? "at=" : "do=") + " (signs=, at= and do=)");
    entry = std::move(e);
    return true;
}

// The time follows the last blank, and everything before it is the days. "mon-fri 03:00" gives
// Days 0x1f and Minute 180. The value "off" has no blank and fails here, because it is not handled
// by this function.
bool ParseClockSync(const std::string &value, int line, TScheduleEntry &entry, std::string &error)
{
    TScheduleEntry e;
    e.Name = "clock-sync";
    e.Line = line;
    e.AllSigns = true;
    e.Action = TScheduleAction::SyncClock;
    const std::string v = Trim(value);
    const size_t blank = v.rfind(' ');
    if (blank == std::string::npos || !ParseDays(Trim(v.substr(0, blank)), e.Days) ||
        !ParseTime(v.substr(blank + 1), e.Minute))
        return Fail(error, line, "clock-sync= must be DAYS HH:MM (daily 03:00, mon-fri 03:00) or off, not " + value);
    entry = std::move(e);
    return true;
}

// An entry with signs=* has an empty Signs list and always passes. Only the first unknown sign is
// reported, with the line of its section's header.
bool CheckScheduleSigns(const std::vector<TScheduleEntry> &entries, const std::vector<std::string> &fleet,
                        std::string &error)
{
    for (const TScheduleEntry &e : entries)
        for (const std::string &s : e.Signs)
            if (std::find(fleet.begin(), fleet.end(), s) == fleet.end())
                return Fail(error, e.Line, "schedule " + e.Name + ": unknown sign " + s + " (not in the fleet file)");
    return true;
}

std::string ActionText(const TScheduleEntry &e)
{
    switch (e.Action) {
    case TScheduleAction::Restore: return "restore " + (e.File.find(' ') == std::string::npos ? e.File : Quote(e.File));
    case TScheduleAction::Set: {
        std::string out = "set";
        for (const TSetting &s : e.Settings) {
            const std::string value = SettingValueText(s);
            // A text setting is always quoted. Any other value is quoted when it is empty or holds
            // a blank, tab, quote or backslash, so SplitWords reads it back whole.
            const bool plain = s.Key != TSettableKey::Text && !value.empty() &&
                               value.find_first_of(" \t\"\\") == std::string::npos;
            out += " " + SettingName(s) + "=" + (plain ? value : Quote(value));
        }
        return out;
    }
    case TScheduleAction::Message: return "message " + Quote(e.Text.toStdString()) + " for " + DurationText(e.Seconds);
    case TScheduleAction::SetClock: return "set-clock";
    case TScheduleAction::SyncClock: return "sync-clock (set when more than 2 s off)";
    }
    return {};
}

std::string AtText(const TScheduleEntry &e)
{
    char buf[8];
    // The modulo 24 keeps the hour at two digits for any Minute value.
    std::snprintf(buf, sizeof buf, "%02d:%02d", e.Minute / 60 % 24, e.Minute % 60);
    return buf;
}

// All seven bits give "daily". Otherwise the days are listed one by one, with no ranges: mon-fri
// is written as "mon,tue,wed,thu,fri".
std::string DaysText(const TScheduleEntry &e)
{
    if (e.Days == 0x7f)
        return "daily";
    std::string out;
    for (int d = 0; d < 7; ++d)
        if (e.Days & (1u << d))
            out += std::string(out.empty() ? "" : ",") + kDayNames[d];
    return out;
}

std::string DatesText(const TScheduleEntry &e)
{
    std::string out;
    for (const auto &r : e.Dates) {
        if (!out.empty())
            out += ",";
        out += r.first.toString(Qt::ISODate).toStdString();
        // A one-day range is written as a single date.
        if (r.second != r.first)
            out += ".." + r.second.toString(Qt::ISODate).toStdString();
    }
    return out;
}

int64_t DueOn(const TScheduleEntry &entry, const QDate &day, const QTimeZone &zone)
{
    // An invalid day, or a weekday whose bit is clear, means no occurrence.
    if (!day.isValid() || !(entry.Days & (1u << (day.dayOfWeek() - 1))))
        return -1;
    // When date ranges are given, the day must fall inside one of them, with both ends included.
    if (!entry.Dates.empty() &&
        std::none_of(entry.Dates.begin(), entry.Dates.end(),
                     [&](const std::pair<QDate, QDate> &r) { return r.first <= day && day <= r.second; }))
        return -1;
    return LocalToUtc(day, entry.Minute, zone);
}

std::vector<int64_t> DueBetween(const TScheduleEntry &entry, int64_t fromMs, int64_t toMs, const QTimeZone &zone)
{
    std::vector<int64_t> out;
    if (toMs <= fromMs)
        return out;
    // The scan starts one local day before `fromMs` and ends one after `toMs`. An occurrence moved
    // across a gap, or converted in another offset, can then still fall inside the window.
    const QDate last = LocalDate(toMs, zone).addDays(1);
    QDate day = LocalDate(fromMs, zone).addDays(-1);
    // Bounded: a look-back is days, a listing at most a year or so.
    for (int n = 0; day <= last && n < 800; day = day.addDays(1), ++n) {
        const int64_t due = DueOn(entry, day, zone);
        // Out-of-window instants are dropped, and only strictly increasing ones are kept, so an
        // instant produced by two days appears once.
        if (due > fromMs && due <= toMs && (out.empty() || due > out.back()))
            out.push_back(due);
    }
    return out;
}

int64_t NextDue(const TScheduleEntry &entry, int64_t afterMs, const QTimeZone &zone)
{
    // The scan starts a day early for the same reason as in DueBetween. It returns -1 when nothing
    // falls due within 370 days, for example when every date range has passed.
    QDate day = LocalDate(afterMs, zone).addDays(-1);
    for (int n = 0; n < 370; day = day.addDays(1), ++n) {
        const int64_t due = DueOn(entry, day, zone);
        if (due > afterMs)
            return due;
    }
    return -1;
}

TSchedulePlan PlanSchedule(const std::vector<TScheduleEntry> &entries, const std::vector<std::string> &signs,
                           const TScheduleRecords &journal, const std::set<TScheduleKey> &running, int64_t nowMs,
                           const std::function<bool(const std::string &)> &ready, const QTimeZone &zone)
{
    TSchedulePlan plan;
    const int64_t horizon = nowMs - kScheduleLookBackMs;
    // When each entry fell due within the look-back: the same for every sign.
    std::vector<std::vector<int64_t>> due(entries.size());
    // Due instants depend only on the entry, the window and the zone, so they are computed once
    // and shared by every sign.
    for (size_t i = 0; i < entries.size(); ++i)
        due[i] = DueBetween(entries[i], horizon, nowMs, zone);

    for (const std::string &sign : signs) {
        if (!ready(sign))
            continue;
        struct TPending {
            size_t Entry;
            int64_t Due;
        };
        std::vector<TPending> pending;
        int64_t newestRestore = -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const TScheduleEntry &e = entries[i];
            if (!e.Targets(sign) || due[i].empty())
                continue;
            // newestRestore is taken before the running and journal filters. A restore that
            // already ran or is running still causes older sets and restores on this sign to be
            // skipped.
            if (e.Action == TScheduleAction::Restore)
                newestRestore = std::max(newestRestore, due[i].back());
            const TScheduleKey key{e.Name, sign};
            if (running.count(key))
                continue;
            const auto rec = journal.find(key);
            // An entry whose journal record is at or past its newest due instant has been dealt
            // with and adds nothing.
            if (rec != journal.end() && rec->second.DueMs >= due[i].back())
                continue;
            // Of an entry due several times, the newest stands for the older ones.
            pending.push_back(TPending{i, due[i].back()});
        }
        // Ordered by due instant, then restore first, then entry index, so the plan is the same
        // for the same input.
        std::sort(pending.begin(), pending.end(), [&](const TPending &a, const TPending &b) {
            if (a.Due != b.Due)
                return a.Due < b.Due;
            const int ra = Rank(entries[a.Entry].Action), rb = Rank(entries[b.Entry].Action);
            return ra != rb ? ra < rb : a.Entry < b.Entry;
        });
        // The newest of each kind that is taken only once.
        auto newestOf = [&](TScheduleAction kind, bool alive) {
            int found = -1;
            for (size_t p = 0; p < pending.size(); ++p) {
                const TScheduleEntry &e = entries[pending[p].Entry];
                if (e.Action != kind)
                    continue;
                if (alive && pending[p].Due + int64_t(e.Seconds) * 1000 <= nowMs)
                    continue;
                found = static_cast<int>(p);
            }
            return found;
        };
        const int restore = newestOf(TScheduleAction::Restore, false);
        const int message = newestOf(TScheduleAction::Message, true);
        const int clock = newestOf(TScheduleAction::SetClock, false);
        const int sync = newestOf(TScheduleAction::SyncClock, false);
        const std::string restoreAt =
            newestRestore < 0 ? std::string()
                              : QDateTime::fromMSecsSinceEpoch(newestRestore, zone).toString("yyyy-MM-dd HH:mm").toStdString();
        for (size_t p = 0; p < pending.size(); ++p) {
            const TScheduleEntry &e = entries[pending[p].Entry];
            TScheduleRun run{pending[p].Entry, sign, pending[p].Due, 0, {}};
            const int index = static_cast<int>(p);
            switch (e.Action) {
            case TScheduleAction::Restore:
                // A restore runs only if it is the newest pending one and no newer restore fell
                // due. If the newest restore is journaled or running, every pending restore is
                // skipped.
                if (index != restore || run.DueMs < newestRestore)
                    run.Reason = "skipped: a newer restore fell due (" + restoreAt + ")";
                break;
            case TScheduleAction::Set:
                // A set due at the same instant as the newest restore is not older than it, so it
                // runs, after the restore.
                if (run.DueMs < newestRestore)
                    run.Reason = "skipped: the restore of " + restoreAt + " came after it";
                break;
            case TScheduleAction::Message:
                if (run.DueMs + int64_t(e.Seconds) * 1000 <= nowMs)
                    run.Reason = "skipped: it had expired";
                else if (index != message)
                    run.Reason = "skipped: a newer message fell due";
                else
                    run.Seconds = static_cast<int>(
                        std::max<int64_t>(1, (run.DueMs + int64_t(e.Seconds) * 1000 - nowMs + 999) / 1000));
                break;
            case TScheduleAction::SetClock:
                if (index != clock)
                    run.Reason = "skipped: a newer set-clock fell due";
                break;
            case TScheduleAction::SyncClock:
                if (index != sync)
                    run.Reason = "skipped: a newer clock-sync fell due";
                break;
            }
            (run.Reason.empty() ? plan.Run : plan.Skip).push_back(std::move(run));
        }
    }
    return plan;
}

} // namespace lumeno
