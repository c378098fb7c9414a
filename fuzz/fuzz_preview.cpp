// Plays arbitrary sign configurations in the preview engine and checks:
//   - every frame is 384 x 16 grey, each pixel dark or one of the LED levels;
//   - the same configuration and time give the same frame, from the same
//     engine and from a fresh one (an engine that held another
//     configuration before reuses only the item pictures that did not change);
//   - where Render says the sign is equals PositionAt, and stays within the
//     playlist: the item's time within its length, the scroll step within
//     its steps;
//   - every playlist entry lasts a positive, finite time and the round is
//     their sum.
// Input: a header (display mode, default speed and brightness, list mask,
// clock, eight times as raw doubles), then patches "record, offset, count,
// bytes" into the ten text and four graphic records. The first half of the
// patches makes the configuration the engine holds before the final one.
#include "PreviewEngine.h"

#include "fuzz_check.h"
#include "fuzz_gui_app.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using lumeno::TPreviewConfig;
using lumeno::TPreviewEngine;
using lumeno::TPreviewPosition;

using namespace lumeno;

namespace {

struct TReader {
    const uint8_t *Data;
    size_t Size;
    size_t Pos = 0;
    uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
    void Copy(void *out, size_t n)
    {
        auto *o = static_cast<uint8_t *>(out);
        for (size_t i = 0; i < n; ++i)
            o[i] = Byte();
    }
    bool AtEnd() const { return Pos >= Size; }
};

void ApplyPatch(TReader &in, TPreviewConfig &config)
{
    const int record = in.Byte() % (LED_TEXT_COUNT + LED_GRAPH_COUNT);
    uint8_t *bytes;
    size_t size;
    if (record < LED_TEXT_COUNT) {
        bytes = config.Texts[static_cast<size_t>(record)].data();
        size = LED_TEXT_RECORD_SIZE;
    } else {
        bytes = config.Graphs[static_cast<size_t>(record - LED_TEXT_COUNT)].data();
        size = LED_GRAPH_RECORD_SIZE;
    }
    const size_t offset = (static_cast<size_t>(in.Byte()) | static_cast<size_t>(in.Byte()) << 8) % size;
    const size_t count = std::min<size_t>(in.Byte(), size - offset);
    in.Copy(bytes + offset, count);
}

bool LegalLevel(uint8_t v)
{
    if (v == 0)
        return true;
    for (uint8_t level : lumeno::PreviewConstants.Levels)
        if (v == level)
            return true;
    return false;
}

bool SamePosition(const TPreviewPosition &a, const TPreviewPosition &b)
{
    return a.What == b.What && a.Name == b.Name && a.Step == b.Step &&
           (a.What != TPreviewPosition::pwItem || (a.Item == b.Item && a.ItemTime == b.ItemTime));
}

void CheckFrame(const QImage &frame)
{
    FUZZ_CHECK(frame.width() == 384 && frame.height() == 16 && frame.format() == QImage::Format_Grayscale8);
    for (int y = 0; y < 16; ++y) {
        const uchar *line = frame.constScanLine(y);
        for (int x = 0; x < 384; ++x)
            FUZZ_CHECK(LegalLevel(line[x]));
    }
}

void CheckPlaylist(const TPreviewEngine &engine)
{
    double sum = 0;
    for (const lumeno::TPreviewSlot &slot : engine.Playlist()) {
        FUZZ_CHECK(std::isfinite(slot.Duration) && slot.Duration > 0);
        FUZZ_CHECK(!slot.Scrolls || (slot.Steps > 0 && slot.StepsPerSecond > 0));
        FUZZ_CHECK(LegalLevel(slot.Level) && slot.Level != 0);
        sum += slot.Duration;
    }
    FUZZ_CHECK(engine.RoundLength() == sum);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    lumeno::fuzz::StartGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TReader in{data, size};
    TPreviewConfig config;
    config.DisplayMode = in.Byte();
    config.DefaultSpeed = in.Byte();
    config.DefaultBrightness = in.Byte();
    config.ListMask = static_cast<uint16_t>(in.Byte() | in.Byte() << 8);
    int32_t clock = 0;
    in.Copy(&clock, sizeof clock);
    config.ClockSeconds = clock;
    double times[8];
    in.Copy(times, sizeof times);

    // The patches: the first half gives the configuration held before.
    std::vector<size_t> starts;
    const size_t patchesAt = in.Pos;
    while (!in.AtEnd()) {
        starts.push_back(in.Pos);
        TPreviewConfig scratch;
        ApplyPatch(in, scratch);
    }
    TPreviewConfig before = config;
    in.Pos = patchesAt;
    for (size_t i = 0; i < starts.size(); ++i) {
        ApplyPatch(in, config);
        if (i + 1 == starts.size() / 2)
            before = config;
    }

    TPreviewEngine reused;
    reused.SetConfig(before);
    QImage frame;
    reused.Render(times[0], frame);
    reused.SetConfig(config);
    TPreviewEngine fresh;
    fresh.SetConfig(config);
    CheckPlaylist(fresh);
    CheckPlaylist(reused);
    FUZZ_CHECK(fresh.RoundLength() == reused.RoundLength());

    QImage a, b;
    for (double t : times) {
        TPreviewPosition pa, pb;
        fresh.Render(t, a, &pa);
        CheckFrame(a);
        reused.Render(t, b, &pb);
        FUZZ_CHECK(a == b);
        FUZZ_CHECK(SamePosition(pa, pb));
        FUZZ_CHECK(SamePosition(pa, fresh.PositionAt(t)));
        fresh.Render(t, b);
        FUZZ_CHECK(a == b);
        if (pa.What == TPreviewPosition::pwItem) {
            FUZZ_CHECK(pa.ItemTime >= 0 && pa.ItemTime <= pa.ItemLength);
            FUZZ_CHECK(pa.Step >= 0);
            bool found = false;
            for (const lumeno::TPreviewSlot &slot : fresh.Playlist())
                if (slot.Item == pa.Item) {
                    found = true;
                    FUZZ_CHECK(pa.Step <= slot.Steps);
                }
            FUZZ_CHECK(found);
        } else {
            FUZZ_CHECK(pa.What == TPreviewPosition::pwClock || fresh.Playlist().empty());
        }
    }
    return 0;
}
