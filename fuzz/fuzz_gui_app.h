#pragma once
// The application object the text targets need (the font database): offscreen,
// silent, made once for the whole run.
#include <QGuiApplication>

namespace lumeno::fuzz {

inline void StartGuiApplication(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QGuiApplication app(*argc, *argv);
}

} // namespace lumeno::fuzz
