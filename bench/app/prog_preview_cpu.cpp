// CPU cost of the Sign Preview window playing at 50 frames per second.
//
// Shows the window with a list whose items all scroll at the highest speed
// (128 steps per second, so nearly every frame differs from the one before),
// plays it for N seconds (default 10, first argument) and prints the CPU
// time the whole process used in that span as a percentage of one core,
// with the number of frames that changed the field. Target: at most 3 %.
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM is set (for example
// "xcb" under a real display or xvfb-run).
#include "PreviewWindow.h"

#include "GraphicConvert.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

using namespace lumeno;

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    THWDataValidator model;
    model.DisplayMode = 0;
    model.DefaultSpeed = 4;
    model.DefaultBrightness = 99;
    for (int i = 0; i < LED_TEXT_COUNT; ++i) {
        model.SetText(
            i, QStringLiteral("Text item %1: fresh bread daily, open 7-22, rye, spelt and sourdough").arg(i + 1));
        model.SetItemSettings({TItemRef::Text, i}, 255, IndexToBrightness(i % 6), 1, 0);
        model.SetInList({TItemRef::Text, i}, true);
    }
    for (int i = 0; i < LED_GRAPH_COUNT; ++i) {
        QImage picture = NewGraphicBitmap();
        for (int x = 0; x < GraphicWidth; ++x)
            for (int y = 0; y < GraphicHeight; ++y)
                if ((x * (i + 3) + y * 7) % 5 < 2)
                    picture.setPixel(x, y, 1);
        model.SetGraphicPicture(i, picture);
        model.SetItemSettings({TItemRef::Graphic, i}, 255, 255, 1, 0);
        model.SetInList({TItemRef::Graphic, i}, true);
    }

    TPreviewWindow window;
    window.resize(384 * 3 + 16, 110);
    window.SetConfiguration(model);
    window.show();
    // Settle: first paint, fonts, item pictures.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::AllEvents, 50);

    int changed = 0;
    int ticks = 0;
    QImage last = window.ShownFrame();
    QTimer watch;
    watch.setInterval(TPreviewWindow::FrameIntervalMs);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        if (window.ShownFrame() != last) {
            ++changed;
            last = window.ShownFrame();
        }
    });

    const double cpuWatch = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    watch.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    app.exec();
    const double span = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = CpuSeconds() - cpuWatch;
    // The watching timer itself costs a little; it is counted too.
    std::printf("preview playing for %.1f s on %s: CPU %.4f s = %.3f %% of one core (target <= 3 %%); "
                "%d of %d frames changed the field\n",
                span, qPrintable(QGuiApplication::platformName()), cpu, 100.0 * cpu / span, changed, ticks);
    return changed > 0 ? 0 : 1;
}
