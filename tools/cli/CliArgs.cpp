/*
 * Turns argv into a TArgs: the first non-option word becomes the command, later words the
 * positionals, valueless options go into Flags and all others into Values. ParseArgs does not
 * print its errors; it stores a function that builds the message in TArgs::Error and returns
 * exUsage. The item and clock helpers print through Usage and return exUsage themselves. Every
 * function returns -1 to mean "carry on", which is why ParseItemArgs tests rc >= 0. Item options
 * parsed here are later laid over a record's current settings by ApplyItemOptions.
 */
#include "CliArgs.h"

#include <cctype>
#include <iostream>

#include <QDateTime>

#include "CliCommands.h"
#include "CliOutput.h"
#include "SignValues.h"

namespace lumeno {

namespace {

// The options without a value; every other option a command takes has one.
const std::set<std::string> kFlagOptions = {"json", "yes", "bold"};

// The message is built only when Error is called; the lambdas passed in capture the option name by
// value, so it outlives the loop variable.
int Fail(TArgs &a, std::function<QString()> message)
{
    a.Error = std::move(message);
    return exUsage;
}

} // namespace

const std::set<std::string> kLinkOptions = {"port", "baud", "timeout", "connect-timeout", "ca", "cert", "key"};

// Prints the error, then a hint naming the program's --help, and hands back exUsage so callers can
// return it directly.
int Usage(const QString &text)
{
    Err(text);
    std::cerr << LumenoCli::tr("Run \"%1 --help\" for usage.").arg(QLatin1String(kProgram)).toStdString() << std::endl;
    return exUsage;
}

int ParseArgs(int argc, char **argv, TArgs &a)
{
    // After a bare "--" every word is taken as positional, including "--help" and "--version".
    bool onlyPositional = false;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        if (!onlyPositional && s == "--") {
            onlyPositional = true;
            continue;
        }
        if (!onlyPositional && (s == "--help" || s == "-h")) {
            a.Help = true;
            continue;
        }
        if (!onlyPositional && s == "--version") {
            a.Version = true;
            continue;
        }
        if (!onlyPositional && s.size() > 2 && s.compare(0, 2, "--") == 0) {
            std::string name = s.substr(2);
            std::string value;
            bool hasValue = false;
            // Splits at the first '=', so the value may itself hold '=': "--time=a=b" gives name
            // "time" and value "a=b".
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
            // An option that no command takes is refused here, before any value is read.
            if (!AnyCommandTakes(name))
                return Fail(a, [=] { return LumenoCli::tr("unknown option --%1").arg(Q(name)); });
            if (kFlagOptions.count(name)) {
                if (hasValue)
                    return Fail(a, [=] { return LumenoCli::tr("option --%1 takes no value").arg(Q(name)); });
                a.Flags.insert(name);
                continue;
            }
            // Without '=' the next argument is the value even if it starts with dashes: "--port
            // --json" makes "--json" the port.
            if (!hasValue) {
                if (i + 1 >= argc)
                    return Fail(a, [=] { return LumenoCli::tr("option --%1 needs a value").arg(Q(name)); });
                value = argv[++i];
            }
            // A repeated valued option is refused rather than overwriting the first value.
            if (a.Values.count(name))
                return Fail(a, [=] { return LumenoCli::tr("option --%1 given twice").arg(Q(name)); });
            a.Values[name] = value;
            continue;
        }
        // A dash followed by a digit, such as "-5", falls through as a positional so negative
        // numbers get through; a lone "-" also falls through because of the size check.
        if (!onlyPositional && s.size() > 1 && s[0] == '-' && !std::isdigit(static_cast<unsigned char>(s[1])))
            return Fail(a, [=] { return LumenoCli::tr("unknown option %1").arg(Q(s)); });
        // The first positional word is the command; all later ones are its arguments.
        if (a.Command.empty())
            a.Command = s;
        else
            a.Positional.push_back(s);
    }
    // -1 means the whole command line was read without error.
    return -1;
}

int ParseItemNumber(const std::string &text, int count, const char *what, int &out)
{
    long n = 0;
    // Only 1 to count is accepted; the number is the one-based item number as typed.
    if (!ParseNumber(text, 1, count, n))
        return Usage(
            LumenoCli::tr("invalid %1 number \"%2\" (1 to %3)").arg(Q(what), Q(text), Q(std::to_string(count))));
    out = static_cast<int>(n);
    return -1;
}

namespace {

// Options not given leave their TItemOptions field untouched; parsing stops at the first bad
// value, in the order speed, brightness, effect, show-time, in-list.
int ParseItemOptions(const TArgs &a, TItemOptions &o)
{
    uint8_t v = 0;
    long n = 0;
    bool b = false;
    auto it = a.Values.find("speed");
    if (it != a.Values.end()) {
        if (!ParseSpeed(it->second, true, v))
            return Usage(
                LumenoCli::tr("invalid --speed \"%1\" (very slow, slow, medium, fast, very fast, 0..4, default)")
                    .arg(Q(it->second)));
        o.Speed = v;
    }
    it = a.Values.find("brightness");
    if (it != a.Values.end()) {
        if (!ParseBrightness(it->second, true, v))
            return Usage(LumenoCli::tr("invalid --brightness \"%1\" (10%, 20%, 40%, 60%, 80%, 100%, 0..99, default)")
                             .arg(Q(it->second)));
        o.Brightness = v;
    }
    it = a.Values.find("effect");
    if (it != a.Values.end()) {
        if (!ParseEffect(it->second, v))
            return Usage(LumenoCli::tr("invalid --effect \"%1\" (static, scroll left, 0..1)").arg(Q(it->second)));
        o.Effect = v;
    }
    it = a.Values.find("show-time");
    if (it != a.Values.end()) {
        if (!ParseNumber(it->second, 0, 255, n))
            return Usage(LumenoCli::tr("invalid --show-time \"%1\" (seconds, 0..255)").arg(Q(it->second)));
        o.ShowTime = static_cast<int>(n);
    }
    it = a.Values.find("in-list");
    if (it != a.Values.end()) {
        if (!ParseYesNo(it->second, b))
            return Usage(LumenoCli::tr("invalid --in-list \"%1\" (yes or no)").arg(Q(it->second)));
        // Stored as 1 or 0 so that a negative value can still mean "not given", which is how
        // ApplyItemOptions reads it.
        o.InList = b ? 1 : 0;
    }
    return -1;
}

} // namespace

int ParseItemArgs(const TArgs &a, int count, const char *what, int &n, TItemOptions &o)
{
    // Reads Positional[0] without a check, so the caller must make sure at least one positional
    // exists.
    if (int rc = ParseItemNumber(a.Positional[0], count, what, n); rc >= 0)
        return rc;
    return ParseItemOptions(a, o);
}

void ApplyItemOptions(const TItemOptions &o, const TItemRef &item, THWDataValidator &m)
{
    const uint8_t *rec = item.Kind == TItemRef::Text ? m.Texts[static_cast<size_t>(item.Slot)].data()
                                                     : m.Graphs[static_cast<size_t>(item.Slot)].data();
    // A negative option means "not given" and keeps the byte already in the record: Speed -1 with
    // a held speed of 3 writes 3 back.
    const auto pick = [](int option, uint8_t held) { return option >= 0 ? static_cast<uint8_t>(option) : held; };
    m.SetItemSettings(item, pick(o.Speed, rec[LED_REC_SPEED]), pick(o.Brightness, rec[LED_REC_BRIGHTNESS]),
                      pick(o.Effect, rec[LED_REC_EFFECT]), pick(o.ShowTime, rec[LED_REC_SHOWTIME]));
    // List membership is set through its own call and only when the option was given.
    if (o.InList >= 0)
        m.SetInList(item, o.InList == 1);
}

int ClockTimeFromArgs(const TArgs &a, std::tm &tm)
{
    // Zeroed first so that the fields not set below, such as tm_wday and tm_isdst, are 0 rather
    // than garbage.
    tm = std::tm{};
    auto it = a.Values.find("time");
    if (it != a.Values.end()) {
        const QDateTime t =
            QDateTime::fromString(QString::fromStdString(it->second).trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The text must match the format exactly after trimming, and only years 2000 to 2099 are
        // accepted.
        if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099)
            return Usage(
                LumenoCli::tr("invalid --time \"%1\" (YYYY-MM-DD HH:MM:SS, years 2000 to 2099)").arg(Q(it->second)));
        // std::tm counts years from 1900 and months from 0: 2018-11-07 gives tm_year 118, tm_mon
        // 10, tm_mday 7.
        tm.tm_year = t.date().year() - 1900;
        tm.tm_mon = t.date().month() - 1;
        tm.tm_mday = t.date().day();
        tm.tm_hour = t.time().hour();
        tm.tm_min = t.time().minute();
        tm.tm_sec = t.time().second();
    } else {
        const std::time_t now = std::time(nullptr);
        // Without --time the current local time is used, through the POSIX localtime_r.
        localtime_r(&now, &tm);
    }
    return -1;
}

} // namespace lumeno
