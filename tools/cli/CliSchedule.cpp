// lumeno-cli schedule: checks the service's file as lumenod reads it and
// lists what its schedules will run when, per sign, without touching a sign.
#include <iostream>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "CliCommands.h"
#include "CliOutput.h"
#include "FleetFile.h"
#include "ServiceConfig.h"
#include "SignValues.h"
#include "Translations.h"

namespace lumeno {

namespace {

// Upper bound for --days.
constexpr long kMaxScheduleDays = 366;

// One due time of one entry; Entry points into config.Schedules, which stays unchanged while the
// runs are listed.
struct TListedRun {
    int64_t DueMs;
    const TScheduleEntry *Entry;
};

} // namespace

int CmdSchedule(const TArgs &a, const TLinkSettings &)
{
    const std::string &path = a.Positional[0];
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Without --from the window starts now.
    int64_t from = QDateTime::currentMSecsSinceEpoch();
    if (const auto it = a.Values.find("from"); it != a.Values.end()) {
        // --from is read as local time in the system's zone, for example "2026-03-29 01:30".
        const QDateTime t = QDateTime::fromString(QString::fromStdString(it->second), "yyyy-MM-dd HH:mm");
        if (!t.isValid())
            return Usage(LumenoCli::tr("invalid --from \"%1\" (\"YYYY-MM-DD HH:MM\", local time)").arg(Q(it->second)));
        from = QDateTime(t.date(), t.time(), zone).toMSecsSinceEpoch();
    }
    // Default window: 7 days.
    long days = 7;
    if (const auto it = a.Values.find("days"); it != a.Values.end())
        if (!ParseNumber(it->second, 1, kMaxScheduleDays, days))
            return Usage(LumenoCli::tr("invalid --days \"%1\" (1 to %2)").arg(Q(it->second), Q(std::to_string(kMaxScheduleDays))));

    TServiceConfig config;
    std::string error;
    if (!LoadServiceConfig(path, config, error)) {
        Err(error);
        return exFile;
    }
    TFleetFile fleet;
    std::vector<std::string> names;
    // The sign names come from the fleet file named in the configuration. A fleet that simply has
    // no signs is not an error, and then no sign is listed.
    if (fleet.Load(QString::fromLocal8Bit(config.Fleet.c_str()))) {
        for (const TFleetSign &s : fleet.Signs())
            names.push_back(s.Name);
    } else if (!fleet.HasNoSigns()) {
        Err(FillText(TrText("LumenoCli", "the fleet file was refused: %1"), {fleet.Error()}));
        return exFile;
    }
    // The configuration is checked against the fleet's sign names before anything is listed.
    if (!CheckServiceSigns(config, names, error)) {
        Err(path + ": " + error);
        return exFile;
    }

    // The sign's runs in the window, in time order.
    // Days of the calendar: a day with a change of summer time is 23 or 25 hours.
    const int64_t to = QDateTime::fromMSecsSinceEpoch(from, zone).addDays(days).toMSecsSinceEpoch();
    // Every entry that targets the sign adds its due times in the window. stable_sort keeps
    // entries due at the same moment in the order of the file.
    auto runsOf = [&](const std::string &sign) {
        std::vector<TListedRun> runs;
        for (const TScheduleEntry &e : config.Schedules)
            if (e.Targets(sign))
                for (int64_t due : DueBetween(e, from - 1, to, zone))
                    runs.push_back(TListedRun{due, &e});
        std::stable_sort(runs.begin(), runs.end(),
                         [](const TListedRun &x, const TListedRun &y) { return x.DueMs < y.DueMs; });
        return runs;
    };
    auto local = [&](int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms, zone); };

    // With --json the output is the same data, one object per sign, for scripts.
    if (a.Flags.count("json")) {
        QJsonArray signs;
        for (const std::string &sign : names) {
            QJsonArray runs;
            for (const TListedRun &r : runsOf(sign))
                runs.append(QJsonObject{{"at", local(r.DueMs).toString(Qt::ISODate)},
                                        {"entry", QString::fromStdString(r.Entry->Name)},
                                        {"do", QString::fromStdString(ActionText(*r.Entry))}});
            signs.append(QJsonObject{{"name", QString::fromStdString(sign)}, {"runs", runs}});
        }
        QJsonObject top{{"file", QString::fromStdString(path)},
                        {"time_zone", QString::fromUtf8(zone.id())},
                        {"from", local(from).toString(Qt::ISODate)},
                        {"days", static_cast<int>(days)},
                        {"signs", signs}};
        // Indented output already ends with a newline.
        std::cout << QJsonDocument(top).toJson(QJsonDocument::Indented).toStdString();
        std::cout.flush();
        return exDone;
    }
    std::cout << LumenoCli::tr("schedules: %1, live sources: %2; from %3 to %4 (%5)")
                     .arg(config.Schedules.size())
                     .arg(config.Live.size())
                     .arg(local(from).toString("yyyy-MM-dd HH:mm"), local(to).toString("yyyy-MM-dd HH:mm"),
                          QString::fromUtf8(zone.id()))
                     .toStdString()
              << "\n";
    for (const std::string &sign : names) {
        std::cout << sign << "\n";
        const std::vector<TListedRun> runs = runsOf(sign);
        // A sign with no runs still gets its heading, followed by this line.
        if (runs.empty())
            std::cout << "  " << LumenoCli::tr("nothing runs").toStdString() << "\n";
        // The longest entry name among this sign's runs aligns the action column. With names "a"
        // and "night", "a" is followed by 6 spaces and "night" by 2.
        size_t width = 0;
        for (const TListedRun &r : runs)
            width = std::max(width, r.Entry->Name.size());
        for (const TListedRun &r : runs)
            std::cout << "  " << QLocale::c().toString(local(r.DueMs), "ddd yyyy-MM-dd HH:mm").toStdString() << "  "
                      << r.Entry->Name << std::string(width - r.Entry->Name.size() + 2, ' ') << ActionText(*r.Entry)
                      << "\n";
    }
    std::cout.flush();
    return exDone;
}

} // namespace lumeno
