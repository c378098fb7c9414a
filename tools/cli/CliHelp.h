#pragma once
// The help texts of lumeno-cli: the whole tool's (--help) and each command's
// (COMMAND --help), in the translation context "LumenoCli". The command table
// (CliCommands) names each command's text.

#include <string>

namespace lumeno {

extern const char *const kHelp;
extern const char *const kHelpPorts;
extern const char *const kHelpFind;
extern const char *const kHelpRead;
extern const char *const kHelpBackup;
extern const char *const kHelpRestore;
extern const char *const kHelpDiff;
extern const char *const kHelpReadClock;
extern const char *const kHelpSetClock;
extern const char *const kHelpSetText;
extern const char *const kHelpSetGraphic;
extern const char *const kHelpGetGraphic;
extern const char *const kHelpSetMode;
extern const char *const kHelpSetDefaults;
extern const char *const kHelpRenderText;
extern const char *const kHelpFleet;
extern const char *const kHelpSchedule;
extern const char *const kHelpPreview;

// Prints the tool's help (empty `command`) or a command's; the exit code.
int ShowHelp(const std::string &command);

} // namespace lumeno
