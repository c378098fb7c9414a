// Start-up and memory figures of the desktop tool: the time from process
// start (and from main) to the main window shown, and the resident memory
// (VmRSS) after a full read of a virtual sign with sample texts and pictures.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "COMConn.h"
#include "Common_GlobalsWidgets.h"
#include "Main.h"
#include "StatusBarUpdater.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

using namespace lumeno;

namespace {

// Milliseconds since the process was started (the kernel's start time).
double MsSinceProcessStart()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const int close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 22 of the file (starttime) is the 20th after the command name.
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields[19].toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long VmRSSKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    const auto mainStart = std::chrono::steady_clock::now();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pthread_setname_np(pthread_self(), "Main Thread");
    QTemporaryDir dir;

    auto *form = new TMainForm();
    form->SettingsFile = dir.filePath(QStringLiteral("led.ini"));
    form->Init();
    form->show();
    form->repaint();
    form->PostInit();
    ForceForegroundWindow(form);
    QCoreApplication::processEvents();
    const double fromMain =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mainStart).count();
    const double fromProcess = MsSinceProcessStart();
    const long rssShown = VmRSSKiB();

    QProcess sign;
    sign.start(QStringLiteral(LUMENO_SIGN_BIN), {QStringLiteral("--sample")});
    if (!sign.waitForStarted(5000) || !sign.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the virtual sign did not start\n");
        return 1;
    }
    const QString path = QString::fromLocal8Bit(sign.readLine()).trimmed();
    form->FCOM->SetPort(path.toStdString());
    QElapsedTimer read;
    read.start();
    form->FCOM->Connect();
    while (form->SBU->StatusBarInfo.TextA != QStringLiteral("Ready") && read.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    const bool ready = form->SBU->StatusBarInfo.TextA == QStringLiteral("Ready");
    const qint64 readMs = read.elapsed();
    const long rssRead = VmRSSKiB();

    std::printf("window shown: %.1f ms after process start, %.1f ms after main\n", fromProcess, fromMain);
    std::printf("VmRSS with the window shown: %ld KiB\n", rssShown);
    std::printf("full read of a sample sign: %s in %lld ms (default 100 ms pause between commands)\n",
                ready ? "done" : "NOT DONE", static_cast<long long>(readMs));
    std::printf("VmRSS after the full read: %ld KiB\n", rssRead);

    delete form;
    sign.terminate();
    sign.waitForFinished(5000);
    return ready ? 0 : 1;
}
