// Feeds arbitrary bytes to the frame codec in chunkings chosen by the input
// and checks what it delivers:
//   - every packet is a whole frame: escape byte, size 8 + LEN, right check byte;
//   - packets appear in the byte stream in order and without overlapping, so
//     no more packets come out than frames were completed;
//   - the same stream cut differently yields the same packets;
//   - re-framing a packet's body gives the packet back;
//   - no packet is left in the pool after a chunk, the delay line and the
//     frame buffer stay bounded.
#include "PALED.h"

#include "fuzz_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using lumeno::TCustomAutomata;
using lumeno::TpaLED;

namespace {

constexpr int32_t kMaxFrame = 8 + 65535;

struct TCollector {
    std::vector<std::vector<uint8_t>> packets;
    size_t chunkSize = 0;
};

void CheckPacket(const TpaLED &codec, const uint8_t *p, int32_t size)
{
    FUZZ_CHECK(size >= 8 && size <= kMaxFrame);
    FUZZ_CHECK(p[0] == lumeno::LED_ESCAPE);
    const int32_t len = p[4] | (p[5] << 8);
    FUZZ_CHECK(size == 8 + len);
    FUZZ_CHECK(TpaLED::getCRC(p, size, 0, size - 1) == p[size - 1]);
    // The body (module number through data) framed again is the packet.
    std::vector<uint8_t> again;
    codec.FormatCommand(p + 1, static_cast<size_t>(size - 2), again);
    FUZZ_CHECK(again.size() == static_cast<size_t>(size));
    FUZZ_CHECK(std::memcmp(again.data(), p, static_cast<size_t>(size)) == 0);
}

// Runs the stream through a fresh codec in the given chunk sizes (cycled).
std::vector<std::vector<uint8_t>> Run(const uint8_t *data, size_t size, const std::vector<size_t> &chunks)
{
    TpaLED codec;
    TCollector c;
    codec.OnPacket = [&](TCustomAutomata &sender) {
        auto &led = static_cast<TpaLED &>(sender);
        const int32_t n = led.PacketCount();
        // Each packet completed in this chunk needs at least its last byte in it.
        FUZZ_CHECK(n >= 1 && static_cast<size_t>(n) <= c.chunkSize);
        for (int32_t i = 0; i < n; ++i) {
            const lumeno::PPack p = led.GetPacket(i);
            FUZZ_CHECK(p != nullptr && p->Used);
            FUZZ_CHECK(p->DataSize <= p->BufferSize);
            CheckPacket(led, p->Data.get(), p->DataSize);
            c.packets.emplace_back(p->Data.get(), p->Data.get() + p->DataSize);
        }
        FUZZ_CHECK(led.GetPacket(n) == nullptr);
    };
    size_t pos = 0, k = 0;
    while (pos < size) {
        const size_t n = std::min(chunks.empty() ? size : chunks[k++ % chunks.size()], size - pos);
        c.chunkSize = n;
        codec.OnData(data + pos, n);
        pos += n;
        FUZZ_CHECK(codec.PacketCount() == 0);
        FUZZ_CHECK(codec.DelayLinePending() >= 0 && codec.DelayLinePending() < kMaxFrame);
        FUZZ_CHECK(codec.DelayLineStart() <= codec.DelayLineEnd() && codec.DelayLineEnd() <= codec.DelayLineSize());
        // The line holds at most the compaction slack, one pending frame and
        // one chunk, doubled by its growth rule.
        FUZZ_CHECK(static_cast<size_t>(codec.DelayLineSize()) <=
                   2 * (0x8000 + static_cast<size_t>(kMaxFrame) + n) + 64);
        FUZZ_CHECK(codec.FrameBufferSize() <= static_cast<size_t>(kMaxFrame) + 1024);
    }
    // A null chunk and an empty chunk change nothing.
    codec.OnData(nullptr, 5);
    codec.OnData(data, 0);
    FUZZ_CHECK(codec.PacketCount() == 0);
    return std::move(c.packets);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // Byte 0: how many chunk-size bytes follow (0..7); each gives a chunk of
    // 1..256 bytes, or with its top bit set (b & 0x7F) * 64 + 1 bytes.
    const size_t nSizes = std::min<size_t>(data[0] & 7, size - 1);
    std::vector<size_t> chunks;
    for (size_t i = 0; i < nSizes; ++i) {
        const uint8_t b = data[1 + i];
        chunks.push_back(b & 0x80 ? size_t(b & 0x7F) * 64 + 1 : size_t(b) + 1);
    }
    if (chunks.empty())
        chunks.push_back(1);
    const uint8_t *stream = data + 1 + nSizes;
    const size_t len = size - 1 - nSizes;

    const auto whole = Run(stream, len, {});
    const auto cut = Run(stream, len, chunks);
    FUZZ_CHECK(whole == cut);

    // Packets lie in the stream in order, one after the other.
    size_t from = 0;
    for (const auto &p : whole) {
        FUZZ_CHECK(from <= len);
        const void *at = nullptr;
        for (size_t s = from; s + p.size() <= len; ++s) {
            if (stream[s] == p[0] && std::memcmp(stream + s, p.data(), p.size()) == 0) {
                at = stream + s;
                break;
            }
        }
        FUZZ_CHECK(at != nullptr);
        from = static_cast<size_t>(static_cast<const uint8_t *>(at) - stream) + p.size();
    }
    return 0;
}
