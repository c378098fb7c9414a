// One repaint of the pixel editor's canvas at the default zoom (every cell
// of 384 x 16 drawn as an LED, tile lines, cursor): with the cells unchanged,
// and after the picture changed, so that every cell is drawn anew.
#include "GraphicConvert.h"
#include "PixelCanvas.h"
#include "PixelEditor.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

using namespace lumeno;

namespace {

TPixelEditor *gEditor = nullptr;

QImage Busy(int seed)
{
    QImage bmp = NewGraphicBitmap();
    for (int y = 0; y < GraphicHeight; ++y)
        for (int x = 0; x < GraphicWidth; ++x)
            if ((x * 7 + y * 13 + seed) % 3 == 0)
                bmp.setPixel(x, y, 1);
    return bmp;
}

void BM_EditorRepaint(benchmark::State &state)
{
    TPixelCanvas *canvas = gEditor->Canvas();
    canvas->repaint();
    for (auto _ : state)
        canvas->repaint();
    state.counters["zoom"] = canvas->Zoom();
}
BENCHMARK(BM_EditorRepaint)->Unit(benchmark::kMicrosecond);

void BM_EditorRepaintAfterChange(benchmark::State &state)
{
    TPixelCanvas *canvas = gEditor->Canvas();
    const QImage pictures[2] = {Busy(0), Busy(1)};
    int i = 0;
    for (auto _ : state) {
        canvas->SetPicture(pictures[i ^= 1]);
        canvas->repaint();
    }
    state.counters["zoom"] = canvas->Zoom();
}
BENCHMARK(BM_EditorRepaintAfterChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto editor = std::make_unique<TPixelEditor>(Busy(0));
    editor->resize(1620, editor->height());
    editor->show();
    QApplication::processEvents();
    gEditor = editor.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gEditor = nullptr;
    return 0;
}
