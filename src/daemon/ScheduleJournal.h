#pragma once
// The schedules' journal: for each entry on each sign, the latest occurrence
// dealt with, when it ran and how it ended. It is written after every result
// (temporary file, sync, rename), so a service started again does not run an
// occurrence whose result is recorded; one whose result is not (the service
// was killed while it ran) runs again, which leaves the same sign. One record
// per entry and sign, so the file's size is bounded by the schedules'.
//
// Not thread-safe: one object, on the service's main thread.

#include <string>

#include <QByteArray>

#include "Schedule.h"

namespace lumeno {

class TScheduleJournal {
public:
    explicit TScheduleJournal(std::string path = {}) : FPath(std::move(path)) {}
    const std::string &Path() const { return FPath; }

    // Reads the journal; a missing file is an empty one. A damaged file is
    // set aside as PATH.bad with `error` saying so (and the records are
    // empty: what is due runs again).
    bool Load(TScheduleRecords &records, std::string &error) const;
    bool Save(const TScheduleRecords &records, std::string &error) const;

    // The content as bytes and back (pure; for tests and fuzzing).
    static QByteArray Encode(const TScheduleRecords &records);
    static bool Decode(const QByteArray &data, TScheduleRecords &records, std::string &error);

private:
    std::string FPath;
};

} // namespace lumeno
