/*
 * Tests THWDataValidator: SetValue turns device answers into fields by id, Clear resets the
 * records, and isDifferent and SaveToCommands build a list of write commands framed by
 * UID_WRITE_START and UID_WRITE_END. The HWCompare fixture fills a device model with random values
 * and copies it into an edited model. Each comparison test therefore starts from two equal models
 * and changes only the bytes it studies. The expected command data is always taken from the edited
 * model.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DataValidator.h"
#include "test_model_helpers.h"

using namespace lumeno;
using namespace lumeno::test;

namespace {
// Collects the command ids in list order, so whole lists of commands can be compared by their
// sequence of records.
std::vector<int32_t> Uids(const TDVCommandList &l)
{
    std::vector<int32_t> out;
    for (const auto &c : l)
        out.push_back(c.UID);
    return out;
}

class HWCompare : public ::testing::Test {
protected:
    // A fixed seed keeps the random fill the same on every run. Copying afterwards makes both
    // models equal before any test body runs.
    void SetUp() override
    {
        FillRandom(device, 11);
        CopyValues(device, edited);
    }
    THWDataValidator device, edited;
};
} // namespace

TEST(HWSetValue, StoresEachIdAndNeverReadsBeyondTheData)
{
    THWDataValidator m;
    // The clock bytes are BCD: 0x59 is stored as 59 and 0x12 as 12. The six bytes fill seconds,
    // minutes, hour, day, month and year in that order.
    const uint8_t clock[6] = {0x59, 0x59, 0x23, 0x31, 0x12, 0x99};
    m.SetValue(DV_CLOCK, clock, 6);
    EXPECT_EQ(m.Clock.Sec, 59);
    EXPECT_EQ(m.Clock.Min, 59);
    EXPECT_EQ(m.Clock.Hour, 23);
    EXPECT_EQ(m.Clock.Day, 31);
    EXPECT_EQ(m.Clock.Month, 12);
    EXPECT_EQ(m.Clock.Year, 99);

    const uint8_t mask[2] = {0x34, 0x12};
    // The mask is little-endian. 0x34 is the low byte and 0x12 the high byte, giving 0x1234.
    m.SetValue(DV_LIST_MASK, mask, 2);
    EXPECT_EQ(m.ListMask, 0x1234);
    m.SetValue(DV_LIST_MASK, mask, 1); // short: the high byte is zero
    EXPECT_EQ(m.ListMask, 0x0034);

    // A text answer cut after its text: the rest of the record is zero.
    std::vector<uint8_t> text = {4, 1, 2, 0, 5, 3, 'a', 'b', 'c'};
    // Prefilling with 0xEE shows any byte beyond the short answer that SetValue does not zero.
    m.Texts[4].fill(0xEE);
    m.SetValue(DV_TEXT, text.data(), uint32_t(text.size()));
    EXPECT_EQ(0, std::memcmp(m.Texts[4].data(), text.data(), text.size()));
    for (size_t i = text.size(); i < LED_TEXT_RECORD_SIZE; ++i)
        ASSERT_EQ(m.Texts[4][i], 0) << i;

    // Slot out of range: nothing stored, id still recorded.
    THWDataValidator n;
    std::vector<uint8_t> bad(LED_TEXT_RECORD_SIZE, 0x55);
    // The first byte picks the slot. 10 is past the last text slot, so no record may change.
    bad[0] = 10;
    n.SetValue(DV_TEXT, bad.data(), uint32_t(bad.size()));
    for (const auto &t : n.Texts)
        EXPECT_EQ(t[1], 0);
    // The id is recorded even though nothing was stored. The graph call comes after this check, so
    // only DV_TEXT is listed here.
    EXPECT_EQ(n.ValuesBeenSet(), std::vector<int>{DV_TEXT});
    std::vector<uint8_t> badGraph(LED_GRAPH_RECORD_SIZE, 0x55);
    // 4 is past the last of the four graphic slots.
    badGraph[0] = 4;
    n.SetValue(DV_GRAPH, badGraph.data(), uint32_t(badGraph.size()));
    for (const auto &g : n.Graphs)
        EXPECT_EQ(g[1], 0);

    // No data at all stores nothing.
    n.DisplayMode = 7;
    // A null pointer or a size of zero must both leave the field as it was.
    n.SetValue(DV_DISPLAY_MODE, nullptr, 1);
    n.SetValue(DV_DISPLAY_MODE, bad.data(), 0);
    EXPECT_EQ(n.DisplayMode, 7);
}

TEST(HWSetValue, ClearZeroesRecordsButKeepsSettingsAndClock)
{
    // Every record byte is zero except the item number, which stays the
    // slot's own (a new model starts the same way).
    THWDataValidator fresh;
    THWDataValidator m;
    FillRandom(m, 3);
    m.Clock.Hour = 9;
    const uint8_t mode = m.DisplayMode;
    m.Clear();
    EXPECT_EQ(m.DisplayMode, mode);
    EXPECT_EQ(m.Clock.Hour, 9);
    // The cleared model and a newly built one must match byte for byte: zero everywhere except
    // each record's index byte, which equals its slot number.
    for (const THWDataValidator *v : {&m, &fresh}) {
        for (size_t i = 0; i < v->Texts.size(); ++i)
            for (size_t b = 0; b < v->Texts[i].size(); ++b)
                ASSERT_EQ(v->Texts[i][b], b == LED_REC_INDEX ? i : 0u) << "text " << i << " byte " << b;
        for (size_t i = 0; i < v->Graphs.size(); ++i)
            for (size_t b = 0; b < v->Graphs[i].size(); ++b)
                ASSERT_EQ(v->Graphs[i][b], b == LED_REC_INDEX ? i : 0u) << "graphic " << i << " byte " << b;
    }
}

TEST_F(HWCompare, EqualModelsGiveOnlyTheMarkers)
{
    // A null list is allowed and only the answer is wanted.
    EXPECT_FALSE(device.isDifferent(&edited, nullptr));
    TDVCommandList list;
    EXPECT_FALSE(device.isDifferent(&edited, &list));
    // Even with nothing to write, the list still gets the start and end markers.
    EXPECT_EQ(Uids(list), (std::vector<int32_t>{UID_WRITE_START, UID_WRITE_END}));
}

// Bytes that are never compared: the clock, a text's index byte, bytes after a text's length, and
// all bitmap bytes of a graphic whose length is zero.
TEST_F(HWCompare, IgnoredBytesDoNotCount)
{
    edited.Clock.Sec = uint8_t(device.Clock.Sec + 1); // clock never compared
    edited.Texts[3][0] = 9;                           // index byte
    // Flip a byte after the text only when the record has room past its length.
    const size_t n = TextLength(edited.Texts[3]);
    if (n < LED_MAX_TEXT_LEN)
        edited.Texts[3][LED_REC_TEXT + n] ^= 0xFF; // after the text
    // A graphic of length 0 in both is equal whatever its data.
    device.Graphs[2][LED_REC_GRAPHLEN] = edited.Graphs[2][LED_REC_GRAPHLEN] = 0;
    device.Graphs[2][LED_REC_GRAPHLEN + 1] = edited.Graphs[2][LED_REC_GRAPHLEN + 1] = 0;
    edited.Graphs[2][LED_REC_BITMAP] ^= 0xFF;
    edited.Graphs[2][LED_GRAPH_RECORD_SIZE - 1] ^= 0xFF;
    EXPECT_FALSE(device.isDifferent(&edited, nullptr));
}

// Each single change must yield exactly one record between the markers, carrying the edited
// model's bytes.
TEST_F(HWCompare, EachDifferenceGivesItsRecordFromTheEditedModel)
{
    struct Row {
        const char *what;
        std::function<void(THWDataValidator &)> change;
        int32_t uid;
    } rows[] = {
        {"mode", [](THWDataValidator &m) { m.DisplayMode ^= 1; }, UID_SETTINGS},
        {"list", [](THWDataValidator &m) { m.ListMask ^= 0x2000; }, UID_SETTINGS},
        {"text speed", [](THWDataValidator &m) { m.Texts[5][1] ^= 1; }, UID_TEXT},
        {"text length 5 to 6", [](THWDataValidator &m) { m.Texts[5][LED_REC_TEXTLEN] = 6; }, UID_TEXT},
        {"text char", [](THWDataValidator &m) { m.Texts[5][LED_REC_TEXT] ^= 1; }, UID_TEXT},
        {"graph show time", [](THWDataValidator &m) { m.Graphs[3][4] ^= 1; }, UID_GRAPH},
        {"graph length", [](THWDataValidator &m) { m.Graphs[3][LED_REC_GRAPHLEN + 1] ^= 1; }, UID_GRAPH},
        {"graph last byte", [](THWDataValidator &m) { m.Graphs[3][LED_GRAPH_RECORD_SIZE - 1] ^= 1; }, UID_GRAPH},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        THWDataValidator dev, ed;
        FillRandom(dev, 5);
        // Text length 5 makes the change to 6 a real difference. A graphic length of 0x0300 = 768
        // puts the record's last byte inside the compared range.
        dev.Texts[5][LED_REC_TEXTLEN] = 5;
        dev.Graphs[3][LED_REC_GRAPHLEN] = 0x00;
        dev.Graphs[3][LED_REC_GRAPHLEN + 1] = 0x03; // 768
        CopyValues(dev, ed);
        r.change(ed);
        EXPECT_TRUE(dev.isDifferent(&ed, nullptr));
        TDVCommandList list;
        EXPECT_TRUE(dev.isDifferent(&ed, &list));
        ASSERT_EQ(Uids(list), (std::vector<int32_t>{UID_WRITE_START, r.uid, UID_WRITE_END}));
        const TDVCommand &c = list[1];
        // The settings record is five bytes: speed, mode, brightness, then the list mask low byte
        // and high byte.
        if (r.uid == UID_SETTINGS)
            EXPECT_EQ(c.Data, (std::vector<uint8_t>{ed.DefaultSpeed, ed.DisplayMode, ed.DefaultBrightness,
                                                    uint8_t(ed.ListMask & 0xFF), uint8_t(ed.ListMask >> 8)}));
        else if (r.uid == UID_TEXT)
            EXPECT_EQ(c.Data, std::vector<uint8_t>(ed.Texts[5].begin(), ed.Texts[5].end()));
        else
            EXPECT_EQ(c.Data, std::vector<uint8_t>(ed.Graphs[3].begin(), ed.Graphs[3].end()));
    }
}

// A text length of 255 and a graphic length of 0xFFFF must be cut to LED_MAX_TEXT_LEN and
// LED_MAX_GRAPH_LEN rather than read past the record.
TEST_F(HWCompare, OverlongLengthsAreCutToTheRecord)
{
    // Lengths beyond the bounds compare only what the record holds.
    device.Texts[0][LED_REC_TEXTLEN] = edited.Texts[0][LED_REC_TEXTLEN] = 255;
    device.Graphs[0][LED_REC_GRAPHLEN] = edited.Graphs[0][LED_REC_GRAPHLEN] = 0xFF;
    device.Graphs[0][LED_REC_GRAPHLEN + 1] = edited.Graphs[0][LED_REC_GRAPHLEN + 1] = 0xFF;
    // Copying again keeps the rest of both models equal after the length bytes were set.
    CopyValues(device, edited);
    EXPECT_FALSE(device.isDifferent(&edited, nullptr));
    EXPECT_EQ(TextLength(device.Texts[0]), LED_MAX_TEXT_LEN);
    EXPECT_EQ(GraphLength(device.Graphs[0]), LED_MAX_GRAPH_LEN);
    // With the length cut to the maximum, the record's final byte is still compared.
    edited.Texts[0][LED_TEXT_RECORD_SIZE - 1] ^= 1; // last text byte (position 250)
    EXPECT_TRUE(device.isDifferent(&edited, nullptr));
}

TEST(HWCommands, EverythingDifferentAndFullListGiveSeventeenRecords)
{
    // Seventeen records: start, settings, ten texts, four graphics and end.
    THWDataValidator dev, src;
    FillRandom(src, 99);
    // Raising byte 1 of every record makes each text and graphic differ from the empty model.
    for (size_t i = 0; i < src.Texts.size(); ++i)
        src.Texts[i][1] = uint8_t(src.Texts[i][1] + 1); // make sure every record differs
    for (size_t i = 0; i < src.Graphs.size(); ++i)
        src.Graphs[i][1] = uint8_t(src.Graphs[i][1] + 1);
    // Set so that the settings record is expected as well.
    src.DisplayMode = 3;
    const std::vector<int32_t> expected = {UID_WRITE_START, UID_SETTINGS, UID_TEXT,  UID_TEXT,  UID_TEXT,     UID_TEXT,
                                           UID_TEXT,        UID_TEXT,     UID_TEXT,  UID_TEXT,  UID_TEXT,     UID_TEXT,
                                           UID_GRAPH,       UID_GRAPH,    UID_GRAPH, UID_GRAPH, UID_WRITE_END};
    TDVCommandList diff;
    EXPECT_TRUE(dev.isDifferent(&src, &diff));
    EXPECT_EQ(Uids(diff), expected);

    TDVCommandList full;
    THWDataValidator same;
    CopyValues(src, same);
    // SaveToCommands returns the full list in the same order as the difference list.
    EXPECT_TRUE(dev.SaveToCommands(&same, &full)); // writes all even when equal
    ASSERT_EQ(Uids(full), expected);
    // The markers carry no data. The settings record carries LED_SETTINGS_SIZE bytes.
    EXPECT_EQ(full[0].DataSize(), 0u);
    EXPECT_EQ(full[1].DataSize(), LED_SETTINGS_SIZE);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(full[2 + i].Data, std::vector<uint8_t>(src.Texts[i].begin(), src.Texts[i].end()));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(full[12 + i].Data, std::vector<uint8_t>(src.Graphs[i].begin(), src.Graphs[i].end()));
    EXPECT_EQ(full[16].DataSize(), 0u);

    // A foreign model is never different.
    test::TPlainCommon foreign;
    TDVCommandList none;
    EXPECT_FALSE(dev.isDifferent(&foreign, &none));
    EXPECT_TRUE(none.empty());
}
