// One preview frame of a full list: ten texts of 250 characters and four
// pictures, all in the list, half of them scrolling. The items' pictures are
// drawn once (the engine keeps them); a frame is then the choice of the item
// at t and the drawing of its 384 x 16 LED levels. Target: below 0.5 ms.
// A second figure includes a new configuration with one text edited, as the
// window sees it while someone types.
#include "PreviewEngine.h"

#include "GraphicConvert.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace lumeno;

namespace {

TPreviewConfig FullList()
{
    THWDataValidator model;
    model.DisplayMode = 0;
    model.DefaultSpeed = 2;
    model.DefaultBrightness = 99;
    for (int i = 0; i < LED_TEXT_COUNT; ++i) {
        QString text;
        while (text.size() < 250)
            text += QStringLiteral("Item %1: fresh bread daily, open 7-22! ").arg(i + 1);
        model.SetText(i, text.left(250));
        model.SetItemSettings({TItemRef::Text, i}, 255, 255, static_cast<uint8_t>(i % 2), 3);
        model.SetInList({TItemRef::Text, i}, true);
    }
    for (int i = 0; i < LED_GRAPH_COUNT; ++i) {
        QImage picture = NewGraphicBitmap();
        for (int x = 0; x < GraphicWidth; ++x)
            for (int y = 0; y < GraphicHeight; ++y)
                if ((x * (i + 3) + y * 7) % 5 < 2)
                    picture.setPixel(x, y, 1);
        model.SetGraphicPicture(i, picture);
        model.SetItemSettings({TItemRef::Graphic, i}, 255, 255, static_cast<uint8_t>(i % 2), 2);
        model.SetInList({TItemRef::Graphic, i}, true);
    }
    return TPreviewConfig::FromModel(model);
}

void BM_PreviewFrame(benchmark::State &state)
{
    TPreviewEngine engine;
    engine.SetConfig(FullList());
    QImage frame;
    const double round = engine.RoundLength();
    double t = 0;
    for (auto _ : state) {
        engine.Render(t, frame);
        benchmark::DoNotOptimize(frame.constBits());
        t += 0.02; // 50 frames per second, walking through every item
        if (t > round)
            t -= round;
    }
    state.counters["items"] = static_cast<double>(engine.Playlist().size());
    state.counters["round_s"] = round;
}
BENCHMARK(BM_PreviewFrame)->Unit(benchmark::kMicrosecond);

void BM_PreviewFrameAfterEdit(benchmark::State &state)
{
    TPreviewEngine engine;
    TPreviewConfig config = FullList();
    engine.SetConfig(config);
    QImage frame;
    int n = 0;
    for (auto _ : state) {
        // One character of text 1 changes: its picture is drawn again, every
        // other item's is kept.
        config.Texts[0][LED_REC_TEXT] = static_cast<uint8_t>('A' + (n++ % 26));
        engine.SetConfig(config);
        engine.Render(0.0, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_PreviewFrameAfterEdit)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
