#pragma once
// lumeno-cli fleet: one command on every sign of a fleet file. Each sign
// gets a session of its own (one connection, one controller, one model);
// the sessions run side by side in the main thread's event loop, at most
// Jobs at once. A sign that fails is reported and never stops the others.
// Main thread only.

#include <ctime>
#include <string>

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

constexpr int kFleetDefaultJobs = 16;
constexpr int kFleetMaxJobs = 64;

// Runs the command on every sign of the fleet file and prints one line per
// sign as it finishes, then a summary. Returns the exit code: exSign when a
// sign failed on the line; else exFile when a sign's backup file was refused
// or could not be written (or the fleet file was refused); else exDiffers
// when diff found a difference; else exDone.
int RunFleet(const TFleetOptions &options);

} // namespace lumeno
