#pragma once
// TScheduler: runs the schedules on the service's sign workers. It reads the
// wall clock at least every 10 s (and at each entry's time), asks
// PlanSchedule what falls due for the signs that answer, hands each run to
// its sign's worker as any client's change, and journals every result. A
// sign that answers again is looked at at once, so what fell due while it
// could not runs then (as PlanSchedule decides).
//
// A run that failed because the line did (no answer, lost or silent line)
// is not journaled: it runs again when the sign answers. Any other failure
// is journaled as the run's result.
//
// Thread-safety: lives on the service's main thread, as the workers do.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QObject>
#include <QTimeZone>
#include <QTimer>

#include "Schedule.h"
#include "ScheduleJournal.h"

namespace lumeno {

class TSignWorker;

class TScheduler : public QObject {
    Q_OBJECT
public:
    using TFindWorker = std::function<TSignWorker *(const std::string &)>;

    explicit TScheduler(QObject *parent = nullptr);

    // The clock (ms since the epoch) and the time zone; set before Start.
    void SetClock(std::function<int64_t()> now, const QTimeZone &zone);
    // The journal's file; loaded at once (a damaged one is logged and set aside).
    void SetJournal(const std::string &path);
    // The entries and the signs (the fleet's names, in order); a reload sets
    // them again. Records of entries or signs gone are dropped.
    void SetEntries(std::vector<TScheduleEntry> entries, std::vector<std::string> signs, TFindWorker find);

    void Start();
    void Stop();
    // Looks at the clock now (a sign answers again, the clock jumped).
    void Wake();

    // GET /api/v1/schedule: each entry with its next run and the last result per sign.
    QJsonObject Json() const;

signals:
    void Log(const QString &line);

private:
    void Tick();
    void Arm(int64_t now);
    // Keeps the record; `save`: writes the journal now (else the caller does).
    void Record(const TScheduleRun &run, const TScheduleRecord &record, bool save = true);
    void SaveJournal();
    void Dispatch(const TScheduleRun &run);
    int64_t Now() const;

    std::function<int64_t()> FNow;
    QTimeZone FZone = QTimeZone::systemTimeZone();
    std::vector<TScheduleEntry> FEntries;
    std::vector<std::string> FSigns;
    TFindWorker FFind;
    TScheduleJournal FJournal;
    TScheduleRecords FRecords;
    std::set<TScheduleKey> FRunning;
    QTimer FTimer;
    bool FStopped = true;
};

} // namespace lumeno
