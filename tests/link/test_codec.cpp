// Frame codec and packet automaton framework: framing, stream parsing in
// chunks of any size, resynchronisation after noise and damaged frames, and
// the reuse of the packet pool.

#include "LED_Commands.h"
#include "PALED.h"
#include "ProtocolAutomata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace lumeno;

namespace {

using Bytes = std::vector<uint8_t>;

// A whole frame (escape through check byte) with module number 0x2001.
Bytes Frame(uint8_t cmd, const Bytes &payload, uint8_t flag = LED_FLAG_LAST)
{
    TpaLED pa;
    return pa.FormatCommand(MakeCommandBody(cmd, payload.data(), payload.size(), flag));
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Records every batch the codec delivers, copying the frames out of the slots.
class CodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pa.OnPacket = [this](TCustomAutomata &sender) {
            EXPECT_EQ(&sender, &pa);
            std::vector<Bytes> batch;
            for (int32_t i = 0; i < sender.PacketCount(); ++i) {
                PPack p = sender.GetPacket(i);
                EXPECT_NE(p, nullptr);
                EXPECT_TRUE(p->Used);
                EXPECT_LE(p->DataSize, p->BufferSize);
                batch.emplace_back(p->Data.get(), p->Data.get() + p->DataSize);
            }
            EXPECT_EQ(sender.GetPacket(sender.PacketCount()), nullptr);
            batches.push_back(std::move(batch));
        };
    }

    void Feed(const Bytes &b) { pa.OnData(b.data(), b.size()); }

    std::vector<Bytes> AllFrames() const
    {
        std::vector<Bytes> out;
        for (const auto &b : batches)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }

    TpaLED pa;
    std::vector<std::vector<Bytes>> batches;
};

} // namespace

TEST(CodecFraming, ReadClockBodyGetsEscapeAndCheckByte)
{
    TpaLED pa;
    const Bytes body = {0x01, 0x20, 0x08, 0x00, 0x00, 0x02};
    const Bytes expected = {0x1B, 0x01, 0x20, 0x08, 0x00, 0x00, 0x02, 0x30};
    EXPECT_EQ(pa.FormatCommand(body), expected);
    EXPECT_EQ(pa.FormatCommand(body.data(), body.size()), expected);
    EXPECT_EQ(pa.FormatCommand(std::string(body.begin(), body.end())), expected);

    // The output vector is replaced, whatever it held.
    Bytes out(100, 0xAA);
    pa.FormatCommand(body.data(), body.size(), out);
    EXPECT_EQ(out, expected);

    // An empty body still gives escape plus check byte.
    EXPECT_EQ(pa.FormatCommand(nullptr, 5), (Bytes{0x1B, 0x1B}));
}

TEST(CodecFraming, GetCrcRanges)
{
    const Bytes d = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF, 0x11, 0x22};
    struct Case {
        int32_t size, start, stop;
        uint8_t crc;
    } cases[] = {
        {0, 0, 11, 0x00},   // no data
        {11, 0, 8, 0xFF},   // first eight bytes
        {11, 0, 100, 0x33}, // stop beyond the data is cut to the data size
        {4, 0, 11, 0x0F},   // stop cut to a smaller data size
        {11, 3, 5, 0x18},   // an inner range
        {11, 5, 5, 0x00},   // empty range
        {11, 6, 2, 0x00},   // reversed range
        {11, -3, 2, 0x03},  // negative start counts from 0
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TpaLED::getCRC(d.data(), c.size, c.start, c.stop), c.crc)
            << c.size << " " << c.start << " " << c.stop;
    }
    EXPECT_EQ(TpaLED::getCRC(d, 0, 100), 0x33);
    EXPECT_EQ(TpaLED::getCRC(Bytes{}, 0, 10), 0);
    EXPECT_EQ(TpaLED::getCRC(nullptr, 10, 0, 10), 0);

    // Long runs (the word-wise path) agree with a byte loop.
    Bytes big(1000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 37 + 11);
    for (int32_t start : {0, 1, 7, 33})
        for (int32_t stop : {0, 9, 64, 65, 999, 1000}) {
            uint8_t x = 0;
            for (int32_t i = start; i < stop; ++i)
                x ^= big[static_cast<size_t>(i)];
            EXPECT_EQ(TpaLED::getCRC(big, start, stop), x);
        }
}

TEST(CodecFraming, NameAndVersion)
{
    TpaLED pa;
    EXPECT_EQ(pa.Name(), "PA_LED_");
    EXPECT_EQ(pa.Ver(), 0x107u);
    EXPECT_EQ(pa.Ver() & 0xFF, 7u);
}

TEST_F(CodecTest, OneBytePerChunkGivesOnePacketAtTheCheckByte)
{
    const Bytes f = Frame(cmdReadText | LED_ANSWER_BIT, Bytes(20, 0x41));
    for (size_t i = 0; i < f.size(); ++i) {
        pa.OnData(&f[i], 1);
        EXPECT_EQ(batches.size(), i + 1 == f.size() ? 1u : 0u) << "after byte " << i;
    }
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 1u);
    EXPECT_EQ(batches[0][0], f);
    EXPECT_EQ(pa.DelayLinePending(), 0);
}

TEST_F(CodecTest, EverySplitPointOfTwoFramesIsJoined)
{
    const Bytes f1 = Frame(cmdReadClock | LED_ANSWER_BIT, {0x03, 0x05, 0x09, 0x07, 0x11, 0x18});
    const Bytes f2 = Frame(cmdReadFW | LED_ANSWER_BIT, {'V', '1', '.', '0'});
    const Bytes stream = Concat({f1, f2});
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        batches.clear();
        Feed(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
        Feed(Bytes(stream.begin() + static_cast<long>(cut), stream.end()));
        EXPECT_EQ(AllFrames(), (std::vector<Bytes>{f1, f2})) << "cut at " << cut;
        EXPECT_EQ(pa.InnerState(), liESC);
        EXPECT_EQ(pa.DelayLinePending(), 0);
    }
}

TEST_F(CodecTest, HalfATwoByteFieldWaitsInTheDelayLine)
{
    const Bytes f = Frame(cmdReadSettings | LED_ANSWER_BIT, {1, 2, 3, 4, 5});
    // Ends after the first module-number byte.
    Feed(Bytes(f.begin(), f.begin() + 2));
    EXPECT_EQ(pa.InnerState(), liSN);
    EXPECT_EQ(pa.DelayLinePending(), 1);
    // Ends after the first length byte.
    Feed(Bytes(f.begin() + 2, f.begin() + 5));
    EXPECT_EQ(pa.InnerState(), liLEN);
    EXPECT_EQ(pa.DelayLinePending(), 1);
    // The data waits whole until its last byte is there.
    Feed(Bytes(f.begin() + 5, f.begin() + 10));
    EXPECT_EQ(pa.InnerState(), liDATA);
    EXPECT_EQ(pa.DelayLinePending(), 3);
    EXPECT_TRUE(batches.empty());
    Feed(Bytes(f.begin() + 10, f.end()));
    EXPECT_EQ(AllFrames(), std::vector<Bytes>{f});
}

TEST_F(CodecTest, NoiseBeforeAFrameIsDiscarded)
{
    const Bytes f = Frame(cmdReadClock, {});
    Feed(Concat({{0x00, 0xFF}, f}));
    EXPECT_EQ(AllFrames(), std::vector<Bytes>{f});
    EXPECT_FALSE(pa.DataSlipDetected());

    Feed({0x00, 0xFF, 0x42});
    EXPECT_TRUE(pa.DataSlipDetected());
    EXPECT_EQ(pa.DelayLinePending(), 0);
    EXPECT_EQ(batches.size(), 1u);
}

TEST_F(CodecTest, BadCheckByteIsDroppedAndTheNextFrameFound)
{
    Bytes bad = Frame(cmdReadText | LED_ANSWER_BIT, Bytes(10, 0x55));
    bad.back() ^= 0x01;
    const Bytes good = Frame(cmdReadGraph | LED_ANSWER_BIT, Bytes(12, 0x66));

    Feed(bad);
    EXPECT_TRUE(batches.empty());
    EXPECT_TRUE(pa.DataSlipDetected());
    EXPECT_EQ(pa.InnerState(), liESC);

    Feed(Concat({bad, good}));
    EXPECT_EQ(AllFrames(), std::vector<Bytes>{good});
    EXPECT_FALSE(pa.DataSlipDetected());
}

TEST_F(CodecTest, EscapeByteInsideDataAndAsCheckByteStartsNoFrame)
{
    // Data full of escape bytes and bytes that look like a frame header.
    const Bytes inner = Frame(cmdReadClock, {});
    Bytes payload = Concat({{0x1B, 0x1B}, inner, {0x1B}});
    const Bytes f1 = Frame(cmdReadText | LED_ANSWER_BIT, payload);

    // A frame whose check byte is 0x1B: fix the last data byte to get there.
    Bytes p2 = {0x10, 0x20, 0x00};
    Bytes f2 = Frame(cmdReadFW | LED_ANSWER_BIT, p2);
    p2.back() = static_cast<uint8_t>(f2.back() ^ 0x1B);
    f2 = Frame(cmdReadFW | LED_ANSWER_BIT, p2);
    ASSERT_EQ(f2.back(), 0x1B);

    const Bytes f3 = Frame(cmdReadSettings | LED_ANSWER_BIT, {0, 1, 2, 3, 4});
    Feed(Concat({f1, f2, f3}));
    EXPECT_EQ(AllFrames(), (std::vector<Bytes>{f1, f2, f3}));
}

TEST_F(CodecTest, ZeroLengthFrameIsEightBytes)
{
    const Bytes f = Frame(cmdReadSettings, {});
    ASSERT_EQ(f.size(), 8u);
    Feed(f);
    EXPECT_EQ(AllFrames(), std::vector<Bytes>{f});
}

TEST_F(CodecTest, TwoFramesInOneChunkAreOneBatchInWireOrder)
{
    const Bytes a = Frame(cmdReadText | LED_ANSWER_BIT, {1});
    const Bytes b = Frame(cmdReadText | LED_ANSWER_BIT, {2, 2});
    Feed(Concat({a, b}));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (std::vector<Bytes>{a, b}));
}

TEST_F(CodecTest, PoolSlotsAreReleasedAndReused)
{
    const Bytes big = Frame(cmdReadGraph | LED_ANSWER_BIT, Bytes(300, 0x77));
    const Bytes small1 = Frame(cmdReadText | LED_ANSWER_BIT, {1});
    const Bytes small2 = Frame(cmdReadText | LED_ANSWER_BIT, {2});

    PPack firstSlot = nullptr;
    const uint8_t *firstBuffer = nullptr;
    int calls = 0;
    pa.OnPacket = [&](TCustomAutomata &s) {
        ++calls;
        if (calls == 1) {
            EXPECT_EQ(s.PacketCount(), 3);
            EXPECT_EQ(s.GetPacket(-1), nullptr);
            EXPECT_EQ(s.GetPacket(3), nullptr);
            EXPECT_EQ(Bytes(s.GetPacket(0)->Data.get(), s.GetPacket(0)->Data.get() + s.GetPacket(0)->DataSize), big);
            EXPECT_EQ(s.GetPacket(2)->DataSize, static_cast<int32_t>(small2.size()));
            EXPECT_NE(s.GetPacket(0)->TimeStamp, std::chrono::system_clock::time_point{});
            EXPECT_EQ(s.GetPacket(0)->Info, nullptr);
            firstSlot = s.GetPacket(0);
            firstBuffer = firstSlot->Data.get();
        } else {
            EXPECT_EQ(s.PacketCount(), 1);
            EXPECT_EQ(s.GetPacket(0), firstSlot);
            EXPECT_EQ(s.GetPacket(0)->Data.get(), firstBuffer);
            EXPECT_EQ(s.GetPacket(0)->BufferSize, static_cast<int32_t>(big.size()));
            EXPECT_EQ(Bytes(firstBuffer, firstBuffer + s.GetPacket(0)->DataSize), small1);
        }
    };
    Feed(Concat({big, small1, small2}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pa.PacketCount(), 0);
    EXPECT_EQ(pa.PoolCount(), 3);

    // A chunk that completes nothing: no event, pool unchanged.
    Feed(Bytes(small1.begin(), small1.end() - 1));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pa.PoolCount(), 3);

    Feed({small1.back()});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(pa.PoolCount(), 3);
    EXPECT_EQ(pa.PacketCount(), 0);
}

TEST_F(CodecTest, EmptyChunkOrNullPointerDoesNothing)
{
    const Bytes f = Frame(cmdReadClock, {});
    Feed(Bytes(f.begin(), f.begin() + 4));
    const int32_t pending = pa.DelayLinePending();
    bool unknown = false;
    pa.OnUnknownData = [&](TCustomAutomata &, const uint8_t *, int32_t) { unknown = true; };

    pa.OnData(nullptr, 10);
    pa.OnData(f.data(), 0);
    EXPECT_EQ(pa.DelayLinePending(), pending);
    EXPECT_EQ(pa.InnerState(), liLEN);
    Feed(Bytes(f.begin() + 4, f.end()));
    EXPECT_EQ(AllFrames(), std::vector<Bytes>{f});
    // Noise is dropped silently; it never reaches the unknown-data event.
    Feed({0x00, 0x01, 0x02});
    EXPECT_FALSE(unknown);
}

TEST_F(CodecTest, ClearDropsAPartialFrameAndThePool)
{
    const Bytes f = Frame(cmdReadText | LED_ANSWER_BIT, Bytes(50, 0x31));
    Feed(f);
    Feed(Bytes(f.begin(), f.begin() + 20));
    EXPECT_EQ(pa.InnerState(), liDATA);
    pa.Clear();
    EXPECT_EQ(pa.InnerState(), liESC);
    EXPECT_EQ(pa.DelayLinePending(), 0);
    EXPECT_EQ(pa.PoolCount(), 0);
    // The rest of the cut frame is noise now (no escape byte in it); the next frame is found.
    Feed(Concat({Bytes(f.begin() + 20, f.end()), f}));
    EXPECT_EQ(AllFrames(), (std::vector<Bytes>{f, f}));
}

TEST_F(CodecTest, DamagedLengthSwallowsFollowingBytesThenResynchronises)
{
    // A header that announces 20 data bytes; the good frame behind it is taken as its data.
    const Bytes good = Frame(cmdReadClock | LED_ANSWER_BIT, {1, 2, 3, 4, 5, 6});
    Bytes damaged = {0x1B, 0x01, 0x20, 0x88, 20, 0x00, 0x02};
    const Bytes stream = Concat({damaged, good, Bytes(20 - good.size() + 1, 0x00), good});
    Feed(stream);
    EXPECT_EQ(AllFrames(), std::vector<Bytes>{good});
}

TEST_F(CodecTest, FrameBufferGrowsInSteps)
{
    const Bytes f = Frame(cmdReadGraph | LED_ANSWER_BIT, Bytes(3000, 0x5A));
    EXPECT_EQ(pa.FrameBufferSize(), 1024u);
    // Cut in two, so that the frame is assembled field by field.
    Feed(Bytes(f.begin(), f.begin() + 100));
    Feed(Bytes(f.begin() + 100, f.end()));
    EXPECT_EQ(AllFrames(), std::vector<Bytes>{f});
    EXPECT_EQ(pa.FrameBufferSize(), 3072u);
    // A frame that arrives whole is taken as it stands; the buffer keeps its size.
    Feed(f);
    EXPECT_EQ(AllFrames(), (std::vector<Bytes>{f, f}));
    EXPECT_EQ(pa.FrameBufferSize(), 3072u);
}

TEST_F(CodecTest, DelayLineStaysBoundedAndStopsGrowing)
{
    // A steady stream of full graphic answers cut into chunks that never line
    // up with the frames: a partial frame is always pending, so the line only
    // empties by compaction.
    Bytes rec(LED_GRAPH_RECORD_SIZE);
    for (size_t i = 0; i < rec.size(); ++i)
        rec[i] = static_cast<uint8_t>(i);
    const Bytes f = Frame(cmdReadGraph | LED_ANSWER_BIT, rec, LED_FLAG_MORE);
    Bytes stream;
    for (int i = 0; i < 200; ++i)
        stream.insert(stream.end(), f.begin(), f.end());

    auto run = [&]() {
        int32_t maxEnd = 0;
        for (size_t off = 0; off < stream.size(); off += 1000) {
            const size_t n = std::min<size_t>(1000, stream.size() - off);
            pa.OnData(stream.data() + off, n);
            maxEnd = std::max(maxEnd, pa.DelayLineEnd());
            EXPECT_LE(pa.DelayLineStart(), 0x8000);
        }
        return maxEnd;
    };
    const int32_t maxEnd = run();
    // The line did fill up (it is not emptied after every chunk), yet stays
    // near the compaction point.
    EXPECT_GT(maxEnd, 0x4000);
    EXPECT_LE(maxEnd, 0x8000 + 2 * static_cast<int32_t>(f.size()) + 1000);
    const int32_t size = pa.DelayLineSize();
    EXPECT_LE(size, 2 * (0x8000 + 2 * static_cast<int32_t>(f.size()) + 1000));
    const size_t frameBuf = pa.FrameBufferSize();

    batches.clear();
    run();
    EXPECT_EQ(pa.DelayLineSize(), size);
    EXPECT_EQ(pa.FrameBufferSize(), frameBuf);
    const auto frames = AllFrames();
    EXPECT_EQ(frames.size(), 200u);
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [&](const Bytes &b) { return b == f; }));
}

TEST_F(CodecTest, RandomFramesNoiseAndChunking)
{
    std::mt19937 rng(20181107);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    Bytes stream;
    std::vector<Bytes> expected;
    for (int i = 0; i < 600; ++i) {
        // Noise without escape bytes (an escape byte in noise would start a frame).
        const int noise = rnd(0, 3) == 0 ? rnd(1, 40) : 0;
        for (int k = 0; k < noise; ++k) {
            auto b = static_cast<uint8_t>(rnd(0, 255));
            stream.push_back(b == LED_ESCAPE ? 0x00 : b);
        }
        const int len = rnd(0, 9) == 0 ? rnd(0, 3000) : rnd(0, 300);
        Bytes payload(static_cast<size_t>(len));
        for (auto &b : payload)
            b = static_cast<uint8_t>(rnd(0, 255));
        Bytes f = Frame(static_cast<uint8_t>(rnd(0, 255)), payload, static_cast<uint8_t>(rnd(0, 4)));
        if (rnd(0, 7) == 0) {
            f.back() ^= static_cast<uint8_t>(rnd(1, 255)); // damaged check byte: dropped
        } else {
            expected.push_back(f);
        }
        stream.insert(stream.end(), f.begin(), f.end());
    }

    for (int pass = 0; pass < 3; ++pass) {
        batches.clear();
        size_t off = 0;
        while (off < stream.size()) {
            const int kind = rnd(0, 2);
            const size_t want = static_cast<size_t>(kind == 0 ? rnd(1, 8) : kind == 1 ? rnd(1, 600) : rnd(1, 9000));
            const size_t n = std::min(want, stream.size() - off);
            pa.OnData(stream.data() + off, n);
            off += n;
        }
        EXPECT_EQ(AllFrames(), expected) << "pass " << pass;
        EXPECT_EQ(pa.DelayLinePending(), 0);
    }
}

TEST_F(CodecTest, ReceivedFrameReadsBackThroughTheFrameView)
{
    const Bytes f = Frame(cmdReadFW | LED_ANSWER_BIT, {'F', 'W', '1'});
    Feed(f);
    ASSERT_EQ(AllFrames().size(), 1u);
    const Bytes got = AllFrames()[0];
    TLEDFrame v;
    ASSERT_TRUE(ParseLEDFrame(got.data(), got.size(), v));
    EXPECT_EQ(v.ModNum, LED_MODULE_NUMBER);
    EXPECT_EQ(v.Command, cmdReadFW | LED_ANSWER_BIT);
    EXPECT_EQ(v.Len, 3);
    EXPECT_EQ(v.Flag, LED_FLAG_LAST);
    EXPECT_EQ(FirmwareText(v), "FW1");
}

// The framework on its own, with a byte-wise automaton: every 'P' completes a
// one-byte packet, every other byte is unknown data.
namespace {
class TByteAutomata : public TCustomAutomata {
public:
    using TCustomAutomata::FormatCommand;
    void FormatCommand(const void *ACommand, size_t ACommandSize, Bytes &NewCommand) const override
    {
        const auto *p = static_cast<const uint8_t *>(ACommand);
        NewCommand.assign(p, p + ACommandSize);
    }
    int ResetCalls = 0;

protected:
    PPack AllocPacket() override
    {
        PPack p = TCustomAutomata::AllocPacket();
        if (p->BufferSize < 1) {
            p->Data.reset(new uint8_t[1]);
            p->BufferSize = 1;
        }
        p->Data[0] = FLast;
        p->DataSize = 1;
        return p;
    }
    void ResetState() override { ++ResetCalls; }
    void ParseData(const uint8_t *ACurrent, const uint8_t *AStart, const uint8_t *AEnd, bool &) override
    {
        EXPECT_GE(ACurrent, AStart);
        EXPECT_LT(ACurrent, AEnd);
        FLast = *ACurrent;
        if (*ACurrent == 'P')
            AllocPacket();
        else
            StoreUnknownByte(*ACurrent);
    }

private:
    uint8_t FLast = 0;
};
} // namespace

TEST(AutomataFramework, BytewiseParsingSkipAndUnknownData)
{
    TByteAutomata a;
    EXPECT_EQ(a.Name(), "PA_");
    EXPECT_EQ(a.Ver(), 7u);
    int packetCalls = 0;
    std::string unknown;
    a.OnPacket = [&](TCustomAutomata &s) {
        ++packetCalls;
        EXPECT_EQ(s.PacketCount(), 2);
    };
    a.OnUnknownData = [&](TCustomAutomata &, const uint8_t *d, int32_t n) {
        unknown.assign(reinterpret_cast<const char *>(d), static_cast<size_t>(n));
    };
    const std::string s = "xPyP";
    a.OnData(s.data(), s.size());
    EXPECT_EQ(packetCalls, 1);
    EXPECT_EQ(unknown, "xy");

    // Unknown bytes beyond the first 1024 grow the collection buffer.
    const std::string many(3000, 'u');
    a.OnData(many.data(), many.size());
    EXPECT_EQ(unknown, many);

    a.SetDataSkip(2);
    unknown.clear();
    a.OnData("abPP", 4);
    EXPECT_EQ(packetCalls, 2);
    EXPECT_EQ(unknown, "");
    // A skip that covers the whole chunk parses nothing and reads nothing.
    a.OnData("P", 1);
    a.OnData("PP", 2);
    EXPECT_EQ(packetCalls, 2);

    a.Clear();
    EXPECT_EQ(a.ResetCalls, 1);
    EXPECT_EQ(a.PoolCount(), 0);
    EXPECT_EQ(a.FormatCommand(std::string("ab")), (Bytes{'a', 'b'}));
}

TEST(AutomataFramework, SlotsAreReleasedEvenWhenTheHandlerThrows)
{
    TByteAutomata a;
    a.OnPacket = [](TCustomAutomata &) { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(a.OnData("P", 1), std::runtime_error);
    EXPECT_EQ(a.PacketCount(), 0);
    a.OnPacket = nullptr;
    a.OnData("PPP", 3); // no handler: the batch is dropped
    EXPECT_EQ(a.PacketCount(), 0);
    EXPECT_EQ(a.PoolCount(), 3);
}
