// Receive throughput of the frame codec beside a plain memcpy of the same
// bytes, and the number of heap allocations the codec makes once warmed up.
//
// The stream is made of full-size graphic data frames: 7-byte header, 768
// data bytes and the check byte (LEN 768, 776 bytes on the wire), fed in
// chunks of 1, 64 and 4096 bytes.

#include "LED_Commands.h"
#include "PALED.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Counts every call of the replaced operator new, plain and nothrow; the array forms forward to
// these, so each array allocation is counted once. Relaxed order is enough because only the
// difference taken around one feed on the benchmark thread is read.
std::atomic<uint64_t> g_allocs{0};
} // namespace

// Counting allocator for the whole program.
void *operator new(std::size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request is turned into one byte, so operator new(0) still returns a usable block
    // rather than a possibly null one that would throw bad_alloc.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    return operator new(n);
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept
{
    return operator new(n, t);
}
// Every delete form frees with std::free, matching the malloc in the counting news; the sized
// forms ignore the size.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace lumeno;

// With 100 frames of 776 bytes, one pass of the stream is 77,600 bytes.
constexpr size_t kFrameData = LED_MAX_GRAPH_LEN; // 768 data bytes -> 776-byte frames
constexpr int kFrames = 100;

const std::vector<uint8_t> &Stream()
{
    // Built once on the first call and shared by all benchmarks. Byte k of frame i is (k * 31 + i)
    // mod 256, so frame 2 starts 2, 33, 64, and no two frames are equal.
    static const std::vector<uint8_t> stream = [] {
        TpaLED pa;
        std::vector<uint8_t> data(kFrameData);
        std::vector<uint8_t> s;
        for (int i = 0; i < kFrames; ++i) {
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<uint8_t>(k * 31 + static_cast<size_t>(i));
            const auto f = pa.FormatCommand(
                MakeCommandBody(cmdReadGraph | LED_ANSWER_BIT, data.data(), data.size(), LED_FLAG_MORE));
            s.insert(s.end(), f.begin(), f.end());
        }
        return s;
    }();
    return stream;
}

void FeedStream(TpaLED &pa, const std::vector<uint8_t> &s, size_t chunk)
{
    // The last chunk may be short: at 4096 bytes the stream gives 18 full chunks, then 3,872
    // bytes.
    for (size_t off = 0; off < s.size(); off += chunk)
        pa.OnData(s.data() + off, std::min(chunk, s.size() - off));
}

void BM_CodecReceive(benchmark::State &state)
{
    const size_t chunk = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> &s = Stream();
    TpaLED pa;
    int64_t packets = 0;
    int64_t sum = 0;
    pa.OnPacket = [&](TCustomAutomata &a) {
        for (int32_t i = 0; i < a.PacketCount(); ++i) {
            sum += a.GetPacket(i)->DataSize;
            ++packets;
        }
    };
    // Warm up: delay line, frame buffer and packet slots reach their sizes.
    FeedStream(pa, s, chunk);
    FeedStream(pa, s, chunk);
    // Only packets from the timed iterations are counted for frames_ok; sum stays as it is because
    // it only feeds DoNotOptimize.
    packets = 0;

    uint64_t allocs = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocs.load(std::memory_order_relaxed);
        FeedStream(pa, s, chunk);
        // The difference brackets the feed alone, so a nonzero total means the receive path still
        // allocates after the two warm-up passes.
        allocs += g_allocs.load(std::memory_order_relaxed) - before;
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
    state.counters["allocs_after_warmup"] = static_cast<double>(allocs);
    // Set to 1 only when exactly 100 packets arrived per iteration, for example 300 after 3
    // iterations.
    state.counters["frames_ok"] = packets == static_cast<int64_t>(state.iterations()) * kFrames ? 1.0 : 0.0;
}
BENCHMARK(BM_CodecReceive)->Arg(1)->Arg(64)->Arg(4096);

void BM_Memcpy(benchmark::State &state)
{
    const size_t chunk = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> &s = Stream();
    std::vector<uint8_t> dst(s.size());
    for (auto _ : state) {
        for (size_t off = 0; off < s.size(); off += chunk)
            std::memcpy(dst.data() + off, s.data() + off, std::min(chunk, s.size() - off));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(dst.data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
// The 1 << 20 chunk is larger than the stream, so the whole 77,600 bytes go in one memcpy call.
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_FormatCommand(benchmark::State &state)
{
    TpaLED pa;
    // The first 256 stream bytes, header bytes included, serve as payload; the throughput figure
    // counts this body, not the formatted output.
    std::vector<uint8_t> body = MakeCommandBody(cmdWriteGraph, Stream().data(), 256, LED_FLAG_MORE);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        pa.FormatCommand(body.data(), body.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_FormatCommand);

} // namespace

BENCHMARK_MAIN();
