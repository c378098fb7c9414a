// Arbitrary settings files into the settings module and the INI layer: the
// input becomes led.ini (one fixed path per process, rewritten each run),
// then the record is read, a key is written and everything is read again.
// The raw input also goes to the record image reader.
#include "DBModuleINI.h"
#include "IDataBaseModule.h"
#include "IniFile.h"
#include "fuzz_check.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace lumeno;

namespace {

const QString &SettingsPath()
{
    static const QString path = [] {
        const QString dir = QDir::temp().filePath(QStringLiteral("lumeno-fuzz-settings-%1").arg(getpid()));
        QDir().mkpath(dir);
        // The folder goes when the process ends normally (a crash keeps it
        // next to the findings).
        std::atexit([] {
            QDir(QDir::temp().filePath(QStringLiteral("lumeno-fuzz-settings-%1").arg(getpid()))).removeRecursively();
        });
        return QDir(dir).filePath(QStringLiteral("led.ini"));
    }();
    return path;
}

bool SameRecord(const TConfigData &a, const TConfigData &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A text the INI layer stores unchanged: no blanks or quotes at its ends.
bool PlainText(const QString &s)
{
    if (s.isEmpty())
        return true;
    const auto plain = [](QChar c) { return !c.isSpace() && c != u'"' && c != u'\''; };
    return plain(s.front()) && plain(s.back());
}

// A line break inside a value cannot be written into one line: it is
// written as a blank.
QString OneLine(QString s)
{
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));

    // The record image reader: any input, never more than the record's bytes.
    const TConfigData fromBlob = ConfigFromBlob(input);
    // (Each stored byte gives at most one character; a byte that is not
    // UTF-8 becomes a replacement character, three bytes in UTF-8, so the
    // bound holds for characters, not for the UTF-8 form.)
    FUZZ_CHECK(fromBlob.Lang().size() <= 5);
    FUZZ_CHECK(fromBlob.ComPort().size() <= 255);
    if (size == sizeof(TConfigData))
        FUZZ_CHECK(ConfigToBlob(fromBlob) == input);
    else
        FUZZ_CHECK(SameRecord(fromBlob, DefaultConfigData()));

    const QString &path = SettingsPath();
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(input) == input.size());
    }

    TDBMINI module(path);
    TDBConfig carrier(0);
    module.ReadConfig(&carrier);
    FUZZ_CHECK(carrier.FBlob.size() == ConfigDataSize);
    const TConfigData before = ConfigFromBlob(carrier.FBlob);
    FUZZ_CHECK(SameRecord(before, module.ReadSettings()));

    // A key written in place reads back, and the record's keys do not move.
    TIniFile ini(path);
    char value[40];
    std::snprintf(value, sizeof value, "v%zu-%02x", size, size ? data[0] : 0);
    const bool existed = ini.ValueExists("Application", "FuzzKey");
    const std::string old = ini.ReadString("Application", "FuzzKey", "none");
    FUZZ_CHECK(existed || old == "none");
    ini.WriteString("Application", "FuzzKey", value);
    FUZZ_CHECK(ini.ReadString("Application", "FuzzKey", "") == value);
    FUZZ_CHECK(ini.ValueExists("application", "fuzzkey"));
    FUZZ_CHECK(SameRecord(before, module.ReadSettings()));

    // The record written and read again is the same record (texts that the
    // file format itself trims are left out of the comparison).
    module.WriteSettings(before);
    const TConfigData after = module.ReadSettings();
    FUZZ_CHECK(std::memcmp(&after.FRM_MAIN, &before.FRM_MAIN, sizeof before.FRM_MAIN) == 0);
    FUZZ_CHECK(after.CONN_COM_SPEED == before.CONN_COM_SPEED);
    if (PlainText(before.Lang()))
        FUZZ_CHECK(after.Lang() == OneLine(before.Lang()));
    if (PlainText(before.ComPort()))
        FUZZ_CHECK(after.ComPort() == OneLine(before.ComPort()));
    FUZZ_CHECK(ini.ReadString("Application", "FuzzKey", "") == value);
    return 0;
}
