// lumeno-cli: the sign's configuration from the command line. The same link,
// model and backup document as the window, without a window: read a sign,
// back it up, restore it, compare it with a backup, set its clock, change one
// item, load and save pictures of graphic items, draw text into pictures.
//
// This file starts the tool and hands the command line to the command table
// (CliCommands); each command's work lives in a file of its own kind.

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QGuiApplication>

#include "CliArgs.h"
#include "CliCommands.h"
#include "CliHelp.h"
#include "CliOutput.h"
#include "ToolMessages.h"
#include "Translations.h"

using namespace lumeno;

int main(int argc, char **argv)
{
    // Standard error holds the tool's own lines (scripts, cron and systemd
    // read it): Qt's notes about the environment stay out of it.
    InstallToolMessageHandler(kProgram);
    TArgs a;
    const int parsed = ParseArgs(argc, argv, a);
    // Commands that draw text need the font database of a QGuiApplication.
    // They run without a display (SSH, cron, systemd timers): Qt's offscreen
    // platform unless QT_QPA_PLATFORM chooses another.
    std::unique_ptr<QCoreApplication> app;
    if (parsed < 0 && NeedsFonts(a)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    InstallTranslations();
    if (parsed >= 0)
        return a.Error ? Usage(a.Error()) : parsed;
    if (a.Version) {
        std::printf("%s %d.%d.%d.%d\n", kProgram, LUMENO_VERSION_MAJOR, LUMENO_VERSION_MINOR, LUMENO_VERSION_PATCH,
                    LUMENO_VERSION_TWEAK);
        return exDone;
    }
    if (a.Help)
        return ShowHelp(a.Command);
    if (a.Command.empty())
        return Usage(LumenoCli::tr("no command given"));
    return Dispatch(a);
}
