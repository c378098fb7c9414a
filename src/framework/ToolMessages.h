#pragma once
// Qt's own log messages in the programs without a window (lumeno-cli,
// lumeno-sign and lumenod): their standard error holds their own lines only. Qt's notes
// about the environment (QStandardPaths on a missing XDG_RUNTIME_DIR under
// cron or systemd, the platform plugin's and font database's categories) are
// dropped; anything else Qt reports stays visible as a line of the program's
// own, prefixed with its name. Install before the application object is made.

#include <QString>
#include <QtGlobal>

namespace lumeno {

// Whether a message of Qt's is shown: never debug and info messages, nor
// warnings of Qt's own logging categories ("qt.*") or from QStandardPaths;
// every other warning, every critical and fatal message.
bool ShowsQtMessage(QtMsgType type, const char *category, const QString &message);

// The line a shown message becomes: "PROGRAM: MESSAGE" (warnings) or
// "PROGRAM: Qt error: MESSAGE" (critical and fatal), without a line break.
QString QtMessageLine(const char *program, QtMsgType type, const QString &message);

// Installs the filter for `program` (a string that lives as long as the
// program, such as a literal). Later calls replace the name.
void InstallToolMessageHandler(const char *program);

// The installed handler itself, for a handler of the program's own that
// passes on what it does not handle.
void ToolMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace lumeno
