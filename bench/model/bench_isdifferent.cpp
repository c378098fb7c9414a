// Cost of the question "does the edited model differ from the sign's?",
// asked twice on every idle update of the action bar.
#include <benchmark/benchmark.h>

#include "DataValidator.h"

using namespace lumeno;

namespace {
// Every record at its largest length, so that the whole of it is compared.
void FillFull(THWDataValidator &m)
{
    m.DisplayMode = 4;
    m.DefaultSpeed = 2;
    m.DefaultBrightness = 60;
    m.ListMask = 0x3FFF;
    for (size_t i = 0; i < m.Texts.size(); ++i) {
        for (size_t k = 0; k < LED_TEXT_RECORD_SIZE; ++k)
            m.Texts[i][k] = static_cast<uint8_t>(k * 7 + i);
        m.Texts[i][0] = static_cast<uint8_t>(i);
        m.Texts[i][LED_REC_TEXTLEN] = LED_MAX_TEXT_LEN;
    }
    for (size_t i = 0; i < m.Graphs.size(); ++i) {
        for (size_t k = 0; k < LED_GRAPH_RECORD_SIZE; ++k)
            m.Graphs[i][k] = static_cast<uint8_t>(k * 13 + i);
        m.Graphs[i][0] = static_cast<uint8_t>(i);
        m.Graphs[i][LED_REC_GRAPHLEN] = LED_MAX_GRAPH_LEN & 0xFF;
        m.Graphs[i][LED_REC_GRAPHLEN + 1] = LED_MAX_GRAPH_LEN >> 8;
    }
}

void BM_IsDifferentEqual(benchmark::State &state)
{
    THWDataValidator a, b;
    FillFull(a);
    FillFull(b);
    for (auto _ : state) {
        bool d = a.isDifferent(&b, nullptr);
        benchmark::DoNotOptimize(d);
        if (d)
            state.SkipWithError("models should be equal");
    }
}
BENCHMARK(BM_IsDifferentEqual);

void BM_IsDifferentLastGraphicByte(benchmark::State &state)
{
    THWDataValidator a, b;
    FillFull(a);
    FillFull(b);
    b.Graphs[LED_GRAPH_COUNT - 1][LED_GRAPH_RECORD_SIZE - 1] ^= 0x01;
    for (auto _ : state) {
        bool d = a.isDifferent(&b, nullptr);
        benchmark::DoNotOptimize(d);
        if (!d)
            state.SkipWithError("models should differ");
    }
}
BENCHMARK(BM_IsDifferentLastGraphicByte);
} // namespace

BENCHMARK_MAIN();
