#pragma once
// The command table of lumeno-cli: every command with its handler, its help
// text, the arguments and options it takes, and whether it talks to a sign
// or draws text. Dispatch, help and the argument checks all read this one
// table.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliLink.h"

namespace lumeno {

// A command's work. `l` holds the link settings when the command needs a
// sign (resolved before the handler runs); otherwise it is empty.
using TCommandHandler = int (*)(const TArgs &a, const TLinkSettings &l);

enum class TSignUse {
    None,     // never talks to a sign; takes no link options
    Needed,   // talks to a sign: the link options are checked before the handler
    Optional, // may talk to a sign: the handler resolves the link options when it does
};

enum class TFontUse {
    None,     // draws no text
    Always,   // draws text (needs the font database)
    WithText, // draws text when --text is given
};

struct TCommand {
    const char *Name;
    TCommandHandler Handler;
    const char *Help; // untranslated, in the context "LumenoCli"
    size_t MinArgs;
    size_t MaxArgs;
    std::set<std::string> Options; // beyond the link options
    TSignUse Sign;
    TFontUse Fonts;
};

// The options of text drawn into a picture (render-text, set-graphic --text).
extern const std::set<std::string> kTextOptions;

const std::vector<TCommand> &Commands();
// The command of that name, or nullptr.
const TCommand *FindCommand(const std::string &name);
// Whether some command takes --option (the link options included).
bool AnyCommandTakes(const std::string &option);
// Whether the parsed command draws text.
bool NeedsFonts(const TArgs &a);
// Checks the arguments and options against the table and runs the handler;
// the exit code.
int Dispatch(const TArgs &a);

// The handlers.
int CmdPorts(const TArgs &a, const TLinkSettings &l);   // CliFind.cpp
int CmdFind(const TArgs &a, const TLinkSettings &l);    // CliFind.cpp
int CmdFleet(const TArgs &a, const TLinkSettings &l);   // CliFleet.cpp
int CmdSchedule(const TArgs &a, const TLinkSettings &l); // CliSchedule.cpp
int CmdPreview(const TArgs &a, const TLinkSettings &l); // CliPreview.cpp
// CliSignCommands.cpp
int CmdRead(const TArgs &a, const TLinkSettings &l);
int CmdBackup(const TArgs &a, const TLinkSettings &l);
int CmdRestore(const TArgs &a, const TLinkSettings &l);
int CmdDiff(const TArgs &a, const TLinkSettings &l);
int CmdReadClock(const TArgs &a, const TLinkSettings &l);
int CmdSetClock(const TArgs &a, const TLinkSettings &l);
int CmdSetText(const TArgs &a, const TLinkSettings &l);
int CmdSetMode(const TArgs &a, const TLinkSettings &l);
int CmdSetDefaults(const TArgs &a, const TLinkSettings &l);
// CliPictureCommands.cpp
int CmdRenderText(const TArgs &a, const TLinkSettings &l);
int CmdSetGraphic(const TArgs &a, const TLinkSettings &l);
int CmdGetGraphic(const TArgs &a, const TLinkSettings &l);

} // namespace lumeno
