/*
 * Filters Qt's own log messages and writes the kept ones to standard error, one line each,
 * prefixed with the program's name. InstallToolMessageHandler stores the name and installs
 * ToolMessageHandler. For every message, the handler asks ShowsQtMessage whether to show it,
 * builds the line with QtMessageLine, then writes and flushes it.
 */
#include "ToolMessages.h"

#include <QByteArray>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace lumeno {

namespace {

// Atomic because Qt may call the handler on any thread while InstallToolMessageHandler replaces
// the name. Only the pointer is kept, so the string must outlive all logging.
std::atomic<const char *> gProgram{"lumeno"};

} // namespace

bool ShowsQtMessage(QtMsgType type, const char *category, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg: return false;
    case QtWarningMsg:
        // Notes about the environment: a missing or odd runtime folder, fonts,
        // the platform plugin. The programs work without what they describe.
        if (category && std::strncmp(category, "qt.", 3) == 0)
            return false;
        return !message.startsWith(QLatin1String("QStandardPaths:"));
    case QtCriticalMsg:
    case QtFatalMsg: return true;
    }
    // Reached only for a type outside the listed ones; such a message is shown.
    return true;
}

QString QtMessageLine(const char *program, QtMsgType type, const QString &message)
{
    QString text = message.trimmed();
    // Line breaks inside a message become spaces, so each message takes exactly one line of
    // standard error.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString name = QString::fromLocal8Bit(program ? program : "lumeno");
    if (type == QtCriticalMsg || type == QtFatalMsg)
        return name + QStringLiteral(": Qt error: ") + text;
    return name + QStringLiteral(": ") + text;
}

void ToolMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!ShowsQtMessage(type, context.category, message))
        return;
    const QByteArray line = QtMessageLine(gProgram.load(), type, message).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void InstallToolMessageHandler(const char *program)
{
    gProgram.store(program);
    qInstallMessageHandler(ToolMessageHandler);
}

} // namespace lumeno
