/*
 * Holds the single table of lumeno-cli commands and the functions that read it: lookup by name,
 * whether any command takes an option, whether the parsed command draws text, and dispatch.
 * Dispatch checks the number of positionals and each option against the chosen row. It then
 * resolves the link settings for commands that need a sign and calls the handler, so usage errors
 * are reported before any sign is contacted. Link options count as taken by every command whose
 * Sign is not None.
 */
#include "CliCommands.h"

#include "CliHelp.h"

namespace lumeno {

const std::set<std::string> kTextOptions = {"font", "size", "align", "offset-x", "offset-y", "bold"};

namespace {

// The settings set-text and set-graphic change on their item.
const std::set<std::string> kItemOptions = {"speed", "brightness", "effect", "show-time", "in-list"};

// `a` is taken by value, so the union is built on a copy; the table uses it to give set-graphic
// the item options, --text and the text options.
std::set<std::string> Joined(std::set<std::string> a, const std::set<std::string> &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// Commands() returns the rows in this order. MinArgs and MaxArgs bound the positionals: find takes
// up to 1000 port names, set-graphic one or two.
const std::vector<TCommand> kCommands = {
    {"ports", CmdPorts, kHelpPorts, 0, 0, {"json"}, TSignUse::None, TFontUse::None},
    {"find", CmdFind, kHelpFind, 0, 1000, {"json", "timeout"}, TSignUse::None, TFontUse::None},
    {"read", CmdRead, kHelpRead, 0, 0, {"json"}, TSignUse::Needed, TFontUse::None},
    {"backup", CmdBackup, kHelpBackup, 0, 1, {}, TSignUse::Needed, TFontUse::None},
    {"restore", CmdRestore, kHelpRestore, 1, 1, {"yes"}, TSignUse::Needed, TFontUse::None},
    {"diff", CmdDiff, kHelpDiff, 1, 1, {"yes"}, TSignUse::Needed, TFontUse::None},
    {"read-clock", CmdReadClock, kHelpReadClock, 0, 0, {"json"}, TSignUse::Needed, TFontUse::None},
    {"set-clock", CmdSetClock, kHelpSetClock, 0, 0, {"time"}, TSignUse::Needed, TFontUse::None},
    {"set-text", CmdSetText, kHelpSetText, 2, 2, kItemOptions, TSignUse::Needed, TFontUse::None},
    {"set-graphic", CmdSetGraphic, kHelpSetGraphic, 1, 2, Joined(Joined(kItemOptions, {"text"}), kTextOptions),
     TSignUse::Needed, TFontUse::WithText},
    {"get-graphic", CmdGetGraphic, kHelpGetGraphic, 2, 2, {}, TSignUse::Needed, TFontUse::None},
    {"set-mode", CmdSetMode, kHelpSetMode, 1, 1, {}, TSignUse::Needed, TFontUse::None},
    {"set-defaults", CmdSetDefaults, kHelpSetDefaults, 0, 0, {"speed", "brightness"}, TSignUse::Needed, TFontUse::None},
    {"render-text", CmdRenderText, kHelpRenderText, 2, 2, kTextOptions, TSignUse::None, TFontUse::Always},
    {"preview",
     CmdPreview,
     kHelpPreview,
     0,
     1,
     {"backup", "at", "frames", "fps", "seconds", "yes"},
     TSignUse::Optional,
     TFontUse::Always},
    // The service's file, checked and listed: no sign is touched.
    {"schedule", CmdSchedule, kHelpSchedule, 1, 1, {"from", "days", "json"}, TSignUse::None, TFontUse::None},
    // A fleet's signs take their ports from the fleet file, so it is no
    // link command; the time-outs it takes are the link options' own.
    {"fleet",
     CmdFleet,
     kHelpFleet,
     2,
     3,
     {"jobs", "json", "yes", "time", "timeout", "connect-timeout"},
     TSignUse::None,
     TFontUse::None},
};

// A command takes an option when its row lists it, or when the option is a link option and the
// command may talk to a sign (Needed or Optional); preview therefore takes the link options
// although its row lists none.
bool Takes(const TCommand &c, const std::string &option)
{
    return c.Options.count(option) > 0 || (c.Sign != TSignUse::None && kLinkOptions.count(option) > 0);
}

} // namespace

const std::vector<TCommand> &Commands()
{
    return kCommands;
}

const TCommand *FindCommand(const std::string &name)
{
    for (const TCommand &c : kCommands)
        if (name == c.Name)
            return &c;
    return nullptr;
}

bool AnyCommandTakes(const std::string &option)
{
    for (const TCommand &c : kCommands)
        if (Takes(c, option))
            return true;
    return false;
}

bool NeedsFonts(const TArgs &a)
{
    const TCommand *c = FindCommand(a.Command);
    if (a.Help || c == nullptr)
        return false;
    // WithText counts only when --text was given with a value, so set-graphic without --text needs
    // no font database.
    return c->Fonts == TFontUse::Always || (c->Fonts == TFontUse::WithText && a.Values.count("text"));
}

int Dispatch(const TArgs &a)
{
    const TCommand *c = FindCommand(a.Command);
    if (c == nullptr)
        return Usage(LumenoCli::tr("unknown command \"%1\"").arg(Q(a.Command)));
    const QString name = Q(std::string(c->Name));
    if (a.Positional.size() < c->MinArgs)
        return Usage(LumenoCli::tr("%1: missing argument (see \"lumeno-cli %2 --help\")").arg(name, Q(c->Name)));
    // Example: set-text has MaxArgs 2, so with three positionals the message names Positional[2],
    // the first extra one.
    if (a.Positional.size() > c->MaxArgs)
        return Usage(LumenoCli::tr("%1: unexpected argument \"%2\"").arg(name, Q(a.Positional[c->MaxArgs])));
    // Valued options are checked before flags, each in name order, so the first option that is not
    // taken in that order is the one reported.
    for (const auto &kv : a.Values)
        if (!Takes(*c, kv.first))
            return Usage(LumenoCli::tr("%1 does not take --%2").arg(name, Q(kv.first)));
    for (const std::string &f : a.Flags)
        if (!Takes(*c, f))
            return Usage(LumenoCli::tr("%1 does not take --%2").arg(name, Q(f)));
    // Checks of the arguments that need no sign come before connecting.
    TLinkSettings l;
    // Only Needed commands get resolved settings: Optional ones receive an empty `l` and resolve
    // it themselves. A non-negative return from ResolveLink is the exit code to stop with.
    if (c->Sign == TSignUse::Needed)
        if (int rc = ResolveLink(a, l); rc >= 0)
            return rc;
    return c->Handler(a, l);
}

} // namespace lumeno
