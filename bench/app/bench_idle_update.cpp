// The idle update of the action bar: collect the window into a fresh model
// and compare it with the device model, twice per cycle (once for save, once
// for revert), with ten texts and four pictures in the window.
#include "Main.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

using namespace lumeno;

namespace {

TMainForm *gForm = nullptr;

// Ten texts and four busy pictures (every tile lit somewhere, length 768).
void FillModel(THWDataValidator &dv)
{
    const uint8_t settings[5] = {2, 0, 99, 0xFF, 0x3F};
    dv.SetValue(DV_DEFAULT_SPEED, settings + 0, 1);
    dv.SetValue(DV_DISPLAY_MODE, settings + 1, 1);
    dv.SetValue(DV_DEFAULT_BRIGHTNESS, settings + 2, 1);
    dv.SetValue(DV_LIST_MASK, settings + 3, 2);
    for (int n = 0; n < LED_TEXT_COUNT; ++n) {
        TTextRecord rec{};
        rec[0] = static_cast<uint8_t>(n);
        rec[1] = 3;
        rec[2] = 60;
        rec[3] = 1;
        rec[4] = 10;
        rec[5] = 200;
        for (int i = 0; i < 200; ++i)
            rec[6 + i] = static_cast<uint8_t>('a' + (i + n) % 26);
        dv.SetValue(DV_TEXT, rec.data(), static_cast<uint32_t>(rec.size()));
    }
    for (int n = 0; n < LED_GRAPH_COUNT; ++n) {
        TGraphRecord rec{};
        rec[0] = static_cast<uint8_t>(n);
        rec[1] = 255;
        rec[2] = 255;
        SetGraphDataLength(rec.data(), 768);
        for (int i = 0; i < 768; ++i)
            rec[7 + i] = static_cast<uint8_t>((i * 37 + n * 11) & 0xFF);
        dv.SetValue(DV_GRAPH, rec.data(), static_cast<uint32_t>(rec.size()));
    }
    dv.SetReady(true);
}

bool IdleCycle()
{
    bool differs = false;
    for (int pass = 0; pass < 2; ++pass) {
        THWDataValidator view(TDVAlertEvent{}, {}, [](TDataValidator &v, int id) { gForm->OnDVCollect(v, id); });
        view.Collect(DV_ALL);
        differs |= gForm->FHWDV->isDifferent(&view, nullptr);
    }
    return differs;
}

// Pictures unchanged since the last cycle (the usual case while the operator types).
void BM_IdleUpdate(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(IdleCycle());
}
BENCHMARK(BM_IdleUpdate)->Unit(benchmark::kMicrosecond);

// Every picture replaced before each cycle: all four are encoded again.
void BM_IdleUpdateAfterPictureChange(benchmark::State &state)
{
    std::array<QImage, LED_GRAPH_COUNT> bitmaps;
    for (int r = 0; r < LED_GRAPH_COUNT; ++r)
        bitmaps[static_cast<size_t>(r)] = gForm->GraphBitmap(r);
    for (auto _ : state) {
        for (int r = 0; r < LED_GRAPH_COUNT; ++r)
            gForm->SetGraphBitmap(r, bitmaps[static_cast<size_t>(r)]);
        benchmark::DoNotOptimize(IdleCycle());
    }
}
BENCHMARK(BM_IdleUpdateAfterPictureChange)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    auto form = std::make_unique<TMainForm>();
    form->SettingsFile = dir.filePath(QStringLiteral("led.ini"));
    form->Init();
    gForm = form.get();
    FillModel(*form->FHWDV);
    if (IdleCycle()) {
        std::fprintf(stderr, "the window does not show the model it was filled from\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gForm = nullptr;
    return 0;
}
