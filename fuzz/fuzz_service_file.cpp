// The service's own files on arbitrary bytes: its INI file (schedules and
// live sources included), the token file, the urgent message's journal and
// the schedules' journal. A refusal says why; what is taken holds values
// within their ranges, a schedule taken is written back as text and falls
// due at most once a day, and a journal taken encodes back to one that
// decodes the same.
#include "MessageJournal.h"
#include "ScheduleJournal.h"
#include "Secrets.h"
#include "ServiceConfig.h"

#include "fuzz_check.h"

#include <cstdint>

using namespace lumeno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    TServiceConfig c;
    std::string error;
    if (ParseServiceConfig(bytes, "/etc/lumeno", c, error)) {
        FUZZ_CHECK(!c.Fleet.empty());
        FUZZ_CHECK(c.ProbeIntervalS >= 5 && c.ProbeIntervalS <= 3600);
        FUZZ_CHECK(c.MessageTextSlot >= 0 && c.MessageTextSlot < 10);
        FUZZ_CHECK(c.MessageGraphicSlot >= 0 && c.MessageGraphicSlot < 4);
        FUZZ_CHECK(!c.StateDir.empty() && c.StateDir[0] == '/');
        std::string why;
        CheckServiceConfig(c, why);
        const QTimeZone utc = QTimeZone::utc();
        for (const TScheduleEntry &e : c.Schedules) {
            FUZZ_CHECK(e.Minute >= 0 && e.Minute < 24 * 60 && e.Days != 0 && e.Days < 0x80);
            FUZZ_CHECK(!ActionText(e).empty() && !AtText(e).empty());
            FUZZ_CHECK(e.Action != TScheduleAction::Restore || e.Document);
            const int64_t from = 1798761600000; // 2027-01-01
            const std::vector<int64_t> due = DueBetween(e, from, from + 14LL * 86400000, utc);
            FUZZ_CHECK(due.size() <= 15);
        }
        for (const TLiveConfig &l : c.Live) {
            FUZZ_CHECK(l.EveryS >= kLiveMinEveryS && l.EveryS <= kLiveMaxEveryS);
            FUZZ_CHECK(l.Kind != TLiveSourceKind::Command || !l.Command.isEmpty());
            FUZZ_CHECK(l.Template.contains(QLatin1String("{value}")));
        }
    } else {
        FUZZ_CHECK(!error.empty());
    }

    TTokenTable tokens;
    error.clear();
    if (tokens.Parse(bytes, error)) {
        FUZZ_CHECK(!tokens.Empty());
        tokens.RoleOf("Bearer " + bytes.left(64).toStdString());
    } else {
        FUZZ_CHECK(!error.empty());
        // A refusal never repeats a token: no word of the file long enough
        // to be one (our messages' words are short) is in it.
        for (const QByteArray &word : bytes.simplified().split(' '))
            if (word.size() >= 32)
                FUZZ_CHECK(error.find(word.toStdString()) == std::string::npos);
    }

    TUrgentMessage m;
    error.clear();
    if (TMessageJournal::Decode(bytes, m, error)) {
        FUZZ_CHECK(m.UntilMs >= 0 && m.StartedMs >= 0);
        TUrgentMessage again;
        std::string e2;
        FUZZ_CHECK(TMessageJournal::Decode(TMessageJournal::Encode(m), again, e2));
        FUZZ_CHECK(again.SavedItem == m.SavedItem && again.MessageItem == m.MessageItem &&
                   again.UntilMs == m.UntilMs && again.Slot == m.Slot && again.Picture == m.Picture);
    } else {
        FUZZ_CHECK(!error.empty());
    }

    TScheduleRecords records;
    error.clear();
    if (TScheduleJournal::Decode(bytes, records, error)) {
        TScheduleRecords again;
        std::string e2;
        FUZZ_CHECK(TScheduleJournal::Decode(TScheduleJournal::Encode(records), again, e2));
        FUZZ_CHECK(again.size() == records.size());
    } else {
        FUZZ_CHECK(!error.empty());
    }
    return 0;
}
