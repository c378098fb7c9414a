/*
 * Converts the map of schedule records to versioned JSON and back, and reads or writes that JSON
 * at FPath. Save encodes the whole map and passes it to WriteFileDurably. Load reads the file
 * through ReadJournalFile, capped at 16 MiB, and decodes it. On any read or decode failure, Load
 * clears the records and moves the file aside. Decode fills a local map and assigns it to the
 * caller's only on success, so a failed decode never leaves a partly filled map.
 */
#include "ScheduleJournal.h"


#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "DurableFile.h"

namespace lumeno {

namespace {

constexpr int kJournalVersion = 1;
constexpr size_t kMaxJournalBytes = 16 * 1024 * 1024;

// Accepts only a JSON number that is a whole, non-negative count no greater than 1e15. For
// example, 1.5 fails because it truncates to 1 and 1 != 1.5. A non-number fails both the isDouble
// test and, through the -1 default, the range test.
bool Millis(const QJsonValue &v, int64_t &out)
{
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > 1e15 || d != static_cast<double>(static_cast<int64_t>(d)))
        return false;
    out = static_cast<int64_t>(d);
    return true;
}

} // namespace

QByteArray TScheduleJournal::Encode(const TScheduleRecords &records)
{
    QJsonArray runs;
    for (const auto &r : records) {
        QJsonObject o;
        o["entry"] = QString::fromStdString(r.first.first);
        o["sign"] = QString::fromStdString(r.first.second);
        // Milliseconds are stored as doubles, which are exact up to 2^53, so every value that
        // Millis accepts on the way back survives the round trip.
        o["due_ms"] = static_cast<double>(r.second.DueMs);
        o["ran_ms"] = static_cast<double>(r.second.RanMs);
        o["ok"] = r.second.Ok;
        o["result"] = QString::fromStdString(r.second.Result);
        runs.append(o);
    }
    QJsonObject top;
    top["version"] = kJournalVersion;
    top["runs"] = runs;
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

bool TScheduleJournal::Decode(const QByteArray &data, TScheduleRecords &records, std::string &error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &pe);
    if (!doc.isObject()) {
        error = "not a JSON object (" + pe.errorString().toStdString() + ")";
        return false;
    }
    const QJsonObject top = doc.object();
    // A missing or non-numeric version reads as -1, so it fails here too.
    if (top.value("version").toInt(-1) != kJournalVersion || !top.value("runs").isArray()) {
        error = "unknown version";
        return false;
    }
    TScheduleRecords out;
    for (const QJsonValue &v : top.value("runs").toArray()) {
        const QJsonObject o = v.toObject();
        TScheduleRecord r;
        const QString entry = o.value("entry").toString(), sign = o.value("sign").toString();
        if (!v.isObject() || entry.isEmpty() || sign.isEmpty() || !Millis(o.value("due_ms"), r.DueMs) ||
            !Millis(o.value("ran_ms"), r.RanMs) || !o.value("ok").isBool() || !o.value("result").isString()) {
            error = "a record is missing a field or has one out of range";
            return false;
        }
        r.Ok = o.value("ok").toBool();
        r.Result = o.value("result").toString().toStdString();
        // If two records share an entry and a sign, the later one in the array overwrites the
        // earlier.
        out[{entry.toStdString(), sign.toStdString()}] = r;
    }
    records = std::move(out);
    return true;
}

bool TScheduleJournal::Load(TScheduleRecords &records, std::string &error) const
{
    records.clear();
    std::string data;
    const TJournalRead read = ReadJournalFile(FPath, kMaxJournalBytes, data, error);
    if (read == TJournalRead::Missing)
        return true;
    if (read == TJournalRead::Read && Decode(QByteArray::fromStdString(data), records, error))
        return true;
    records.clear();
    error = FPath + ": " + error + "; set aside as " + SetJournalAside(FPath) + " (what is due runs again)";
    return false;
}

bool TScheduleJournal::Save(const TScheduleRecords &records, std::string &error) const
{
    return WriteFileDurably(FPath, Encode(records).toStdString(), &error);
}

} // namespace lumeno
