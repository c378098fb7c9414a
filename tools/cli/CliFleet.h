#pragma once
// lumeno-cli fleet: one command on every sign of a fleet file. Each sign
// gets a session of its own (one connection, one controller, one model);
// the sessions run side by side in the main thread's event loop, at most
// Jobs at once. A sign that fails is reported and never stops the others.
// Main thread only.

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "DataValidator.h"

namespace lumeno {

enum class TFleetCommand { Read, Backup, Restore, Diff, SetClock };

struct TFleetOptions {
    std::string File; // the fleet file
    TFleetCommand Command = TFleetCommand::Read;
    std::string Dir;             // backup, restore, diff: the folder of <name>.xml
    int Jobs = 0;                // signs at once; 0: every sign, at most kFleetDefaultJobs
    bool Json = false;           // read: one JSON object on standard output
    bool Yes = false;            // restore, diff: answer the backup files' questions
    int TimeoutMs = 5000;        // per command, unless the fleet file gives one
    int ConnectTimeoutMs = 3000; // network ports
    std::tm Time{};              // set-clock: the time to set
};

// What the fleet borrows from the single-sign commands, so that a sign of a
// fleet reads, compares and prints exactly as the sign on its own does.
struct TFleetHooks {
    // The "read --json" object of a sign.
    std::function<QJsonObject(const THWDataValidator &, const QString &firmware)> ConfigJson;
    // The configuration as "read" prints it, onto standard output.
    std::function<void(const THWDataValidator &, const QString &firmware)> PrintConfig;
    // The items in which the sign differs from the file, each described.
    std::function<std::vector<std::string>(const THWDataValidator &sign, const THWDataValidator &file)> Diff;
};

constexpr int kFleetDefaultJobs = 16;
constexpr int kFleetMaxJobs = 64;

// Exit codes of a fleet command.
enum TFleetExit : int {
    fxDone = 0,    // every sign done (diff: every sign equal)
    fxSign = 1,    // a sign failed on the line (the others are still done)
    fxFile = 3,    // the fleet file, or a sign's backup file, was refused or not written
    fxDiffers = 4, // diff: a sign differs from its file, and nothing failed
};

// Runs the command on every sign of the fleet file and prints one line per
// sign as it finishes, then a summary. Returns the exit code: 1 when a sign
// failed on the line; else 3 when a sign's backup file was refused or could
// not be written (or the fleet file was refused); else 4 when diff found a
// difference; else 0.
int RunFleet(const TFleetOptions &options, const TFleetHooks &hooks);

} // namespace lumeno
