/*
 * Builds answer frames byte by byte and feeds them to TSignAnswerApplier over a model. The tests
 * check which value each kind of answer writes, that acknowledges and unknown codes change
 * nothing, and that broken frames are refused. A graphic sent in pieces is joined into its record,
 * or dropped when its length does not match.
 */
#include <gtest/gtest.h>

#include "SignAnswers.h"
#include "test_model_helpers.h"

using namespace lumeno;

namespace {
// A received frame: escape, module number, command, length, flag, data, check.
std::vector<uint8_t> Frame(uint8_t cmd, uint8_t flag, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> f;
    // 7 header bytes plus the check byte, around the data.
    f.reserve(8 + data.size());
    for (uint8_t b : {uint8_t(0x1B), uint8_t(0x01), uint8_t(0x20), cmd, uint8_t(data.size() & 0xFF),
                      uint8_t(data.size() >> 8), flag})
        f.push_back(b);
    for (uint8_t b : data)
        f.push_back(b);
    // The check is the XOR of every byte after the escape, length and flag included.
    uint8_t x = 0;
    for (size_t i = 1; i < f.size(); ++i)
        x ^= f[i];
    f.push_back(x);
    return f;
}

TAppliedAnswer Apply(TSignAnswerApplier &a, const std::vector<uint8_t> &f)
{
    return a.Apply(f.data(), f.size());
}
} // namespace

TEST(SignAnswers, EachAnswerLandsInItsValue)
{
    std::vector<int> populated;
    THWDataValidator m({}, [&](TDataValidator &, int id) { populated.push_back(id); }, {});
    // Cleared after construction, so only ids reported by the answers below remain.
    populated.clear();
    TSignAnswerApplier a(&m);

    // Flag 2, with speed, mode and brightness, then the list mask low byte first: 0x34, 0x12 give
    // 0x1234.
    auto r = Apply(a, Frame(0x8A, 2, {3, 5, 40, 0x34, 0x12}));
    EXPECT_EQ(r.Kind, TAnswerKind::Settings);
    EXPECT_EQ(m.DefaultSpeed, 3);
    EXPECT_EQ(m.DisplayMode, 5);
    EXPECT_EQ(m.DefaultBrightness, 40);
    EXPECT_EQ(m.ListMask, 0x1234);
    EXPECT_EQ(populated, (std::vector<int>{1, 2, 3, 4}));

    // The reset answer is a settings answer too; a short one is zero-filled.
    r = Apply(a, Frame(0x8B, 2, {1, 2}));
    EXPECT_EQ(r.Kind, TAnswerKind::Settings);
    EXPECT_EQ(m.DefaultSpeed, 1);
    EXPECT_EQ(m.DisplayMode, 2);
    EXPECT_EQ(m.DefaultBrightness, 0);
    EXPECT_EQ(m.ListMask, 0);

    r = Apply(a, Frame(0x88, 2, {0x03, 0x05, 0x09, 0x07, 0x11, 0x18}));
    EXPECT_EQ(r.Kind, TAnswerKind::Clock);
    EXPECT_TRUE(r.ClockArrived);
    EXPECT_EQ(m.Clock.Hour, 9);
    EXPECT_EQ(m.Clock.Year, 18);

    r = Apply(a, Frame(0x82, 2, {6, 255, 255, 1, 10, 2, 'H', 'i'}));
    EXPECT_EQ(r.Kind, TAnswerKind::Text);
    EXPECT_EQ(r.Slot, 6);
    EXPECT_EQ(m.Texts[6][LED_REC_TEXT + 1], 'i');
    EXPECT_EQ(m.Texts[6][LED_REC_TEXT + 2], 0);

    r = Apply(a, Frame(0x8C, 2, {'V', '1', '.', 0xE9}));
    EXPECT_EQ(r.Kind, TAnswerKind::Firmware);
    EXPECT_EQ(r.FirmwareRaw, std::string("V1.\xE9"));
    EXPECT_EQ(r.FirmwareText, QString::fromUtf8("V1.\xC3\xA9"));

    // Acknowledges and unknown codes change nothing; broken frames are refused.
    const uint8_t mode = m.DisplayMode;
    EXPECT_EQ(Apply(a, Frame(0x8A, 4, {0})).Kind, TAnswerKind::Acknowledge);
    EXPECT_EQ(Apply(a, Frame(0x85, 2, {1, 2, 3})).Kind, TAnswerKind::Other);
    // Dropping three bytes leaves fewer than the length field declares, so the frame is Invalid
    // and the mode stays as it was.
    std::vector<uint8_t> cut = Frame(0x8A, 2, {9, 9, 9, 9, 9});
    cut.resize(cut.size() - 3);
    EXPECT_EQ(Apply(a, cut).Kind, TAnswerKind::Invalid);
    EXPECT_EQ(m.DisplayMode, mode);
}

TEST(SignAnswers, GraphicIsJoinedFromItsPieces)
{
    THWDataValidator m;
    TSignAnswerApplier a(&m);
    // 7 header bytes plus 400 data bytes. Slot 2 is in byte 0 and the length, low byte first, in
    // bytes 5 and 6. The pieces are 200, 200 and 7 bytes; flag 0 marks a piece and flag 2 the last
    // one.
    std::vector<uint8_t> rec(7 + 400);
    rec[0] = 2;
    rec[5] = 400 & 0xFF;
    rec[6] = 400 >> 8;
    for (size_t i = 7; i < rec.size(); ++i)
        rec[i] = uint8_t(i);
    const std::vector<uint8_t> p1(rec.begin(), rec.begin() + 200);
    const std::vector<uint8_t> p2(rec.begin() + 200, rec.begin() + 400);
    const std::vector<uint8_t> p3(rec.begin() + 400, rec.end());
    EXPECT_EQ(Apply(a, Frame(0x84, 0, p1)).Kind, TAnswerKind::GraphPiece);
    EXPECT_EQ(Apply(a, Frame(0x84, 0, p2)).Kind, TAnswerKind::GraphPiece);
    const auto r = Apply(a, Frame(0x84, 2, p3));
    EXPECT_EQ(r.Kind, TAnswerKind::Graph);
    EXPECT_EQ(r.Slot, 2);
    EXPECT_EQ(0, std::memcmp(m.Graphs[2].data(), rec.data(), rec.size()));
    EXPECT_EQ(m.Graphs[2][LED_GRAPH_RECORD_SIZE - 1], 0); // beyond the answer: zero

    // A wrong data length is dropped and the next answer starts empty.
    rec[5] = 401 & 0xFF;
    rec[6] = 401 >> 8;
    Apply(a, Frame(0x84, 0, std::vector<uint8_t>(rec.begin(), rec.begin() + 200)));
    EXPECT_EQ(Apply(a, Frame(0x84, 2, std::vector<uint8_t>(rec.begin() + 200, rec.end()))).Kind,
              TAnswerKind::GraphPiece);
    EXPECT_EQ(a.PendingGraphBytes(), 0u);
}
