// Text into a graphic item's picture: 250 characters (the most a text item
// holds) in GNU Unifont, Latin alone and mixed with Arabic and Chinese, each
// laid out, drawn and reduced to one bit per pixel.
#include "TextRenderer.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace lumeno;

namespace {

QString Repeat(const QString &unit, int length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length);
}

void Render(benchmark::State &state, const QString &text, TTextAlign align)
{
    TTextRenderOptions o;
    o.Align = align;
    int width = 0;
    for (auto _ : state) {
        const TRenderedText r = TTextRenderer::Render(text, o);
        width = r.RenderedWidth;
        benchmark::DoNotOptimize(r.Picture.constBits());
    }
    state.counters["characters"] = static_cast<double>(text.size());
    state.counters["width_px"] = width;
}

void BM_Render250Latin(benchmark::State &state)
{
    Render(state, Repeat(QStringLiteral("Fresh bread daily, open 7-22! "), 250), TTextAlign::taLeft);
}
BENCHMARK(BM_Render250Latin)->Unit(benchmark::kMicrosecond);

void BM_Render250Mixed(benchmark::State &state)
{
    Render(state, Repeat(QStringLiteral("مرحبا بكم 欢迎光临 Welcome "), 250), TTextAlign::taRight);
}
BENCHMARK(BM_Render250Mixed)->Unit(benchmark::kMicrosecond);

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
