// Qt's log messages in lumeno-cli and lumeno-sign: notes about the
// environment are dropped, anything that may be a real fault is shown as a
// line of the program's own.
#include "ToolMessages.h"

#include <gtest/gtest.h>

using namespace lumeno;

TEST(ToolMessages, EnvironmentNotesAreDroppedAndFaultsShownAsTheProgramsLines)
{
    const QString runtime = QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-x'");
    struct Case {
        QtMsgType type;
        const char *category;
        QString message;
        const char *line; // null: dropped
    } cases[] = {
        {QtWarningMsg, "default", runtime, nullptr},
        {QtWarningMsg, "qt.qpa.fonts", QStringLiteral("QFontDatabase: Cannot find font directory"), nullptr},
        {QtDebugMsg, "default", QStringLiteral("debug detail"), nullptr},
        {QtInfoMsg, "default", QStringLiteral("info detail"), nullptr},
        {QtWarningMsg, "default", QStringLiteral("QFile::open: No file name specified"),
         "lumeno-cli: QFile::open: No file name specified"},
        {QtCriticalMsg, "qt.qpa.plugin", QStringLiteral("Could not load the platform plugin\n"),
         "lumeno-cli: Qt error: Could not load the platform plugin"},
        {QtCriticalMsg, "default", runtime,
         "lumeno-cli: Qt error: QStandardPaths: XDG_RUNTIME_DIR not set, "
         "defaulting to '/tmp/runtime-x'"},
    };
    for (const Case &c : cases) {
        const bool shown = ShowsQtMessage(c.type, c.category, c.message);
        EXPECT_EQ(shown, c.line != nullptr) << c.message.toStdString();
        if (c.line) {
            EXPECT_EQ(QtMessageLine("lumeno-cli", c.type, c.message), QString::fromUtf8(c.line));
        }
    }
}
