#pragma once
// The command line of lumeno-cli: the options it knows, the parsed words
// (TArgs), usage errors, and the checks of option values that several
// commands share (item numbers and item settings, the clock time).

#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "DataValidator.h"

namespace lumeno {

struct TArgs {
    std::string Command;
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Values; // options with a value
    std::set<std::string> Flags;               // options without one
    bool Help = false;
    bool Version = false;
    // A bad command line: the message, made once the language is known.
    std::function<QString()> Error;

    bool Has(const std::string &option) const { return Values.count(option) > 0 || Flags.count(option) > 0; }
};

// The options every command that talks to a sign takes.
extern const std::set<std::string> kLinkOptions;

// Splits the command line into `a`. Returns -1 when it could be parsed, else
// the exit code (a.Error then makes the message).
int ParseArgs(int argc, char **argv, TArgs &a);

// Prints a usage error and the hint to --help; returns exUsage.
int Usage(const QString &text);

// An item number 1..count into `out`; -1 or the usage exit code.
int ParseItemNumber(const std::string &text, int count, const char *what, int &out);

// The item settings set-text and set-graphic take (-1: not given).
struct TItemOptions {
    int Speed = -1, Brightness = -1, Effect = -1, ShowTime = -1, InList = -1;
};
// set-text and set-graphic: the item number (the first argument, 1..count)
// and the item settings. -1 or the usage exit code.
int ParseItemArgs(const TArgs &a, int count, const char *what, int &n, TItemOptions &o);
// The given settings into the item's record and list bit.
void ApplyItemOptions(const TItemOptions &o, const TItemRef &item, THWDataValidator &m);

// The time --time gives, else this computer's local time. -1 or the exit code.
int ClockTimeFromArgs(const TArgs &a, std::tm &tm);

} // namespace lumeno
