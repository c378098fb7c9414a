// The sign's command set: value tables, command bodies, the read and write
// plans, the clock payload and the reassembly of split graphic answers.

#include "LED_Commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace lumeno;

namespace {

using Bytes = std::vector<uint8_t>;

// BodyLen reads the payload length from bytes 3 and 4 of a body, low byte first. For example, 0x2C
// then 0x01 gives 300. The body must have at least five bytes.
uint16_t BodyLen(const Bytes &body)
{
    return static_cast<uint16_t>(body[3] | (body[4] << 8));
}
// The payload starts at offset 6. The expected bodies below lay out a body as two module bytes,
// the command, two length bytes and the flag, then the data.
Bytes BodyPayload(const Bytes &body)
{
    return Bytes(body.begin() + 6, body.end());
}

// GraphRecord fills the record with a pattern that depends on position (i*7+3, cut to a byte), so
// a byte moved or lost shows up in comparisons. Byte 0 is set to 1. Bytes 5 and 6 carry m, low
// byte first, as the bitmap length the record claims. That length need not agree with size.
Bytes GraphRecord(uint16_t m, size_t size = LED_GRAPH_RECORD_SIZE)
{
    Bytes rec(size);
    for (size_t i = 0; i < rec.size(); ++i)
        rec[i] = static_cast<uint8_t>(i * 7 + 3);
    rec[0] = 1;
    rec[5] = static_cast<uint8_t>(m & 0xFF);
    rec[6] = static_cast<uint8_t>(m >> 8);
    return rec;
}

// A received data packet of a graphic answer, as a whole frame.
Bytes AnswerFrame(uint8_t cmd, uint8_t flag, const Bytes &payload)
{
    Bytes f(8 + payload.size(), 0); // the check byte stays 0: not looked at here
    // The 7-byte head is 0x1B, the two module bytes, the command code, the payload length (low
    // byte first) and the flag. A 5-byte payload therefore makes a 13-byte frame, including the
    // trailing check byte.
    const uint8_t head[7] = {
        0x1B, 0x01, 0x20, cmd, static_cast<uint8_t>(payload.size() & 0xFF), static_cast<uint8_t>(payload.size() >> 8),
        flag};
    std::memcpy(f.data(), head, sizeof head);
    if (!payload.empty())
        std::memcpy(f.data() + 7, payload.data(), payload.size());
    return f;
}

// Every frame passes through the real parser before the assembler sees it, so each assembly test
// also checks that the frame is accepted. EXPECT rather than ASSERT is used because gtest's ASSERT
// only works in functions returning void. Feed still runs after a failed parse.
bool FeedFrame(TGraphAssembler &a, const Bytes &frame, Bytes &complete)
{
    TLEDFrame v;
    EXPECT_TRUE(ParseLEDFrame(frame.data(), frame.size(), v));
    return a.Feed(v, complete);
}

} // namespace

TEST(CommandTables, TextsAndBrightnessLookup)
{
    EXPECT_STREQ(LED_DisplayModes[0], "Consecutive List");
    EXPECT_STREQ(LED_DisplayModes[1], "Clock");
    EXPECT_STREQ(LED_DisplayModes[2], "Text 1");
    EXPECT_STREQ(LED_DisplayModes[11], "Text 10");
    EXPECT_STREQ(LED_DisplayModes[12], "Graphic 1");
    EXPECT_STREQ(LED_DisplayModes[15], "Graphic 4");
    EXPECT_STREQ(LED_Speeds[0], "Very Slow");
    EXPECT_STREQ(LED_Speeds[4], "Very Fast");
    EXPECT_STREQ(LED_Effects[1], "Scroll left");

    // Each raw brightness byte maps to the text of its bucket. 0 is the only value giving 10%, and
    // 1 to 20 give 20%. 21 already gives 40%. 80 stays at 80%, and everything from 81 up to 255
    // gives 100%.
    const struct {
        uint8_t value;
        const char *text;
    } cases[] = {{0, "10%"},   {1, "20%"},   {20, "20%"},   {21, "40%"},  {80, "80%"},
                 {81, "100%"}, {99, "100%"}, {100, "100%"}, {255, "100%"}};
    for (const auto &c : cases)
        EXPECT_STREQ(LED_BrightnessTexts[static_cast<size_t>(BrightnessToIndex(c.value))], c.text) << int(c.value);

    // IndexToBrightness must land inside the bucket of its own index, so the round trip returns
    // each of the six indices unchanged.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(BrightnessToIndex(IndexToBrightness(i)), i);
    EXPECT_EQ(IndexToBrightness(5), 99);
    // Out-of-range indices are clamped. -1 gives 0, and 6 gives 99, the value of index 5.
    EXPECT_EQ(IndexToBrightness(-1), 0);
    EXPECT_EQ(IndexToBrightness(6), 99);
}

TEST(CommandTables, CommandNames)
{
    EXPECT_STREQ(CommandName(cmdReadGraph), "ReadGraph");
    // The answer bit is ignored when looking up the name, so an answer code gets the same name as
    // its command. A code with no entry, such as 5, gives "Unknown".
    EXPECT_STREQ(CommandName(cmdReadGraph | LED_ANSWER_BIT), "ReadGraph");
    EXPECT_STREQ(CommandName(5), "Unknown");
}

TEST(CommandBodies, BodyAndAcknowledgeLayout)
{
    // Without an explicit flag the body carries 0x02, the value the frame test below reads back
    // for LED_FLAG_LAST. A read without parameters has a zero length field.
    EXPECT_EQ(MakeCommandBody(cmdReadClock, nullptr, 0), (Bytes{0x01, 0x20, 0x08, 0x00, 0x00, 0x02}));
    const uint8_t idx = 3;
    EXPECT_EQ(MakeCommandBody(cmdReadText, &idx, 1), (Bytes{0x01, 0x20, 0x02, 0x01, 0x00, 0x02, 0x03}));
    // 300 bytes need both length bytes (0x2C, 0x01). MakeCommandBody copies the payload whole;
    // splitting is left to the plans.
    const Bytes big(300, 0xAB);
    const Bytes b = MakeCommandBody(cmdWriteGraph, big.data(), big.size(), LED_FLAG_MORE);
    EXPECT_EQ(BodyLen(b), 300);
    EXPECT_EQ(b[5], LED_FLAG_MORE);
    EXPECT_EQ(BodyPayload(b), big);

    // An acknowledge body has its flag at offset 5 and one status byte, 0. The answer bit does not
    // reach the body: the command byte is the plain 0x04.
    EXPECT_EQ(MakeAckBody(cmdReadGraph | LED_ANSWER_BIT, LED_FLAG_ACK_MORE),
              (Bytes{0x01, 0x20, 0x04, 0x01, 0x00, 0x03, 0x00}));
    EXPECT_EQ(MakeAckBody(cmdReadText, LED_FLAG_ACK_LAST), (Bytes{0x01, 0x20, 0x02, 0x01, 0x00, 0x04, 0x00}));
}

TEST(CommandBodies, FrameViewNeverReadsPastTheFrame)
{
    const Bytes f = AnswerFrame(cmdReadSettings | LED_ANSWER_BIT, LED_FLAG_LAST, {5, 6, 7, 8, 9});
    TLEDFrame v;
    ASSERT_TRUE(ParseLEDFrame(f.data(), f.size(), v));
    // ModNum is bytes 1 and 2 read low byte first, 0x01 then 0x20, giving 0x2001. Data points into
    // the caller's buffer at offset 7 rather than at a copy.
    EXPECT_EQ(v.ModNum, 0x2001);
    EXPECT_EQ(v.Command, 0x8A);
    EXPECT_EQ(v.Len, 5);
    EXPECT_EQ(v.Flag, 2);
    EXPECT_EQ(v.Data, f.data() + 7);
    // A data flag of 2 is not an acknowledge; only the ack flags are, as the frame at the end of
    // this test shows.
    EXPECT_FALSE(IsLEDAcknowledge(v));

    // Dropping just the check byte is enough to reject the frame. The parser therefore needs the
    // head, all Len data bytes and the check byte: 7 + 5 + 1 = 13.
    EXPECT_FALSE(ParseLEDFrame(f.data(), f.size() - 1, v)); // length field says more than there is
    // Seven bytes is the head alone. A null buffer is rejected whatever size is given.
    EXPECT_FALSE(ParseLEDFrame(f.data(), 7, v));
    EXPECT_FALSE(ParseLEDFrame(nullptr, 20, v));

    const Bytes ack = AnswerFrame(cmdWriteText | LED_ANSWER_BIT, LED_FLAG_ACK_LAST, {0});
    ASSERT_TRUE(ParseLEDFrame(ack.data(), ack.size(), v));
    EXPECT_TRUE(IsLEDAcknowledge(v));
}

TEST(CommandPlans, FullReadIsSeventeenReadsBetweenMarkers)
{
    const auto plan = FullReadPlan();
    // 19 items are 17 reads plus a start and an end marker. Marker items carry no body.
    ASSERT_EQ(plan.size(), 19u);
    EXPECT_TRUE(plan.front().IsMarker);
    EXPECT_EQ(plan.front().Marker, LED_MARKER_READ_START);
    EXPECT_TRUE(plan.back().IsMarker);
    EXPECT_EQ(plan.back().Marker, LED_MARKER_READ_END);
    EXPECT_TRUE(plan.front().Body.empty());

    // The expected order is firmware, clock and settings, then ten text reads with index 0 to 9,
    // then four graphic reads with index 0 to 3. Each index goes into a single parameter byte.
    std::vector<Bytes> expected = {
        {0x01, 0x20, 0x0C, 0x00, 0x00, 0x02},
        {0x01, 0x20, 0x08, 0x00, 0x00, 0x02},
        {0x01, 0x20, 0x0A, 0x00, 0x00, 0x02},
    };
    for (uint8_t i = 0; i < 10; ++i)
        expected.push_back({0x01, 0x20, 0x02, 0x01, 0x00, 0x02, i});
    for (uint8_t i = 0; i < 4; ++i)
        expected.push_back({0x01, 0x20, 0x04, 0x01, 0x00, 0x02, i});
    // Every read waits for a response, is queued at the back, and may be answered by more than one
    // packet.
    for (size_t i = 1; i + 1 < plan.size(); ++i) {
        const TLEDQueueItem &it = plan[i];
        EXPECT_FALSE(it.IsMarker);
        EXPECT_EQ(it.Body, expected[i - 1]) << i;
        EXPECT_TRUE(it.WaitResponse);
        EXPECT_FALSE(it.InFront);
        EXPECT_TRUE(it.MultiResponse);
    }

    // ReadClockPlan is just the clock read of the full plan, without markers.
    const auto clock = ReadClockPlan();
    ASSERT_EQ(clock.size(), 1u);
    EXPECT_EQ(clock[0].Body, expected[1]);
    EXPECT_TRUE(clock[0].MultiResponse);
}

TEST(CommandPlans, ClockPayloadIsBcd)
{
    // Each field is packed as two decimal digits in one byte, in the order second, minute, hour,
    // day, month, year. So 11 becomes 0x11, and 2018 keeps only 18, giving 0x18.
    const Bytes want = {0x03, 0x05, 0x09, 0x07, 0x11, 0x18};
    EXPECT_EQ(SetClockPayload(3, 5, 9, 7, 11, 2018), want);
    std::tm t{};
    t.tm_sec = 3;
    t.tm_min = 5;
    t.tm_hour = 9;
    t.tm_mday = 7;
    // std::tm counts months from 0 and years from 1900. tm_mon 10 and tm_year 118 must therefore
    // come out as month 11 of 2018, the same bytes as above.
    t.tm_mon = 10;
    t.tm_year = 118;
    EXPECT_EQ(SetClockPayload(t), want);

    const auto plan = SetClockPlan(t);
    ASSERT_EQ(plan.size(), 1u);
    // The clock write sends its six bytes with the last flag and expects a single acknowledge,
    // hence MultiResponse is false.
    EXPECT_EQ(plan[0].Body, (Bytes{0x01, 0x20, 0x07, 0x06, 0x00, 0x02, 0x03, 0x05, 0x09, 0x07, 0x11, 0x18}));
    EXPECT_TRUE(plan[0].WaitResponse);
    EXPECT_FALSE(plan[0].MultiResponse);

    // The largest value of every field still fits in two digits. Year 2000 leaves 00.
    EXPECT_EQ(SetClockPayload(59, 59, 23, 31, 12, 2099), (Bytes{0x59, 0x59, 0x23, 0x31, 0x12, 0x99}));
    EXPECT_EQ(SetClockPayload(0, 0, 0, 1, 1, 2000)[5], 0x00);

    // DecodeClock turns the digits back into numbers: 0x11 gives month 11, and the year stays
    // two-digit, 18.
    const TLEDClock c = DecodeClock(want.data(), want.size());
    EXPECT_EQ(c.Second, 3);
    EXPECT_EQ(c.Month, 11);
    EXPECT_EQ(c.Year, 18);
    // A short answer: the missing fields are 0, nothing beyond is read.
    const TLEDClock s = DecodeClock(want.data(), 2);
    // With two bytes only second and minute are decoded.
    EXPECT_EQ(s.Minute, 5);
    EXPECT_EQ(s.Hour, 0);
    EXPECT_EQ(s.Year, 0);
}

TEST(CommandPlans, TextRecordsAreBoundedAndZeroFilled)
{
    // The record is filled with 0x41, byte 0 is set to 4, and length byte 5 is 0. With no text the
    // body holds only the six head bytes of the record.
    Bytes rec(LED_TEXT_RECORD_SIZE, 0x41);
    rec[0] = 4;
    rec[5] = 0;
    auto plan = ChangeRecordPlan(UID_TEXT, rec.data(), rec.size());
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].Body[2], cmdWriteText);
    EXPECT_EQ(BodyLen(plan[0].Body), 6);
    EXPECT_EQ(plan[0].Body[5], LED_FLAG_LAST);
    EXPECT_EQ(BodyPayload(plan[0].Body), Bytes(rec.begin(), rec.begin() + 6));
    EXPECT_TRUE(plan[0].WaitResponse);
    EXPECT_FALSE(plan[0].InFront);
    EXPECT_FALSE(plan[0].MultiResponse);

    rec[5] = 250;
    plan = ChangeRecordPlan(UID_TEXT, rec.data(), rec.size());
    // 250 text bytes plus the 6 head bytes give 256, the largest text body.
    EXPECT_EQ(BodyLen(plan[0].Body), 256);

    // A length byte above 250 is taken as 250, and so is the byte sent.
    rec[5] = 255;
    plan = ChangeRecordPlan(UID_TEXT, rec.data(), rec.size());
    EXPECT_EQ(BodyLen(plan[0].Body), 256);
    // Only the copy in the body is rewritten to 250; the caller's record keeps 255.
    EXPECT_EQ(BodyPayload(plan[0].Body)[5], 250);

    // A record cut after its text: the rest counts as zero.
    const Bytes shortRec = {4, 1, 2, 0, 9, 10, 'H', 'i'};
    plan = ChangeRecordPlan(UID_TEXT, shortRec.data(), shortRec.size());
    const Bytes payload = BodyPayload(plan[0].Body);
    ASSERT_EQ(payload.size(), 16u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 8), shortRec);
    EXPECT_EQ(Bytes(payload.begin() + 8, payload.end()), Bytes(8, 0));
    // When only 5 bytes are given, index 5 is absent, so TextLength reports 0 instead of reading
    // past the end.
    EXPECT_EQ(TextLength(shortRec.data(), 5), 0); // the length byte itself is missing
}

TEST(CommandPlans, SettingsMarkersAndUnknownRecords)
{
    // Settings are five bytes and are sent unchanged under command byte 0x09.
    const Bytes settings = {2, 0, 99, 0xFF, 0x3F};
    auto plan = ChangeRecordPlan(UID_SETTINGS, settings.data(), settings.size());
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].Body, (Bytes{0x01, 0x20, 0x09, 0x05, 0x00, 0x02, 2, 0, 99, 0xFF, 0x3F}));

    // Given only two bytes, the settings payload is padded with zeros to five.
    plan = ChangeRecordPlan(UID_SETTINGS, settings.data(), 2);
    EXPECT_EQ(BodyPayload(plan[0].Body), (Bytes{2, 0, 0, 0, 0}));

    // The write markers become marker items whose body is exactly the given data. With null the
    // body is empty.
    for (int32_t uid : {UID_WRITE_START, UID_WRITE_END}) {
        const Bytes data = {7, 8};
        plan = ChangeRecordPlan(uid, data.data(), data.size());
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_TRUE(plan[0].IsMarker);
        EXPECT_EQ(plan[0].Marker, uid);
        EXPECT_EQ(plan[0].Body, data);
        EXPECT_TRUE(ChangeRecordPlan(uid, nullptr, 0)[0].Body.empty());
    }
    // A UID with no handling, such as 1004 or 0, gives an empty plan.
    EXPECT_TRUE(ChangeRecordPlan(1004, settings.data(), settings.size()).empty());
    EXPECT_TRUE(ChangeRecordPlan(0, nullptr, 0).empty());
}

TEST(CommandPlans, GraphicSplits)
{
    // The record sent is 7 head bytes plus m bitmap bytes, cut into 256-byte bodies. For example,
    // m=249 gives exactly 256 bytes in one piece, m=257 gives 264 as 256 + 8, and m=768 gives 775
    // as three pieces of 256 plus 7.
    const struct {
        uint16_t m;
        std::vector<size_t> pieces;
    } cases[] = {
        {0, {7}},
        {249, {256}},
        {256, {263}},
        {257, {256, 8}},
        {505, {256, 256}},
        {768, {256, 256, 256, 7}},
        {1000, {256, 256, 256, 7}}, // bounded to 768
        {0xFFFF, {256, 256, 256, 7}},
    };
    for (const auto &c : cases) {
        const Bytes rec = GraphRecord(c.m);
        const auto plan = ChangeRecordPlan(UID_GRAPH, rec.data(), rec.size());
        ASSERT_EQ(plan.size(), c.pieces.size()) << c.m;
        Bytes joined;
        for (size_t i = 0; i < plan.size(); ++i) {
            const Bytes &b = plan[i].Body;
            EXPECT_EQ(b[2], cmdWriteGraph);
            EXPECT_EQ(BodyLen(b), c.pieces[i]) << c.m << " piece " << i;
            // Every piece but the last carries the more flag. Each piece waits for its own
            // acknowledge, so MultiResponse is false.
            EXPECT_EQ(b[5], i + 1 == plan.size() ? LED_FLAG_LAST : LED_FLAG_MORE);
            EXPECT_TRUE(plan[i].WaitResponse);
            EXPECT_FALSE(plan[i].InFront);
            EXPECT_FALSE(plan[i].MultiResponse);
            const Bytes p = BodyPayload(b);
            joined.insert(joined.end(), p.begin(), p.end());
        }
        // Above 768 the length is clamped, and bytes 5 and 6 of the sent record are rewritten to
        // the clamped value. The joined payload is then the head with the corrected length plus
        // 768 bitmap bytes.
        const uint16_t m = c.m > 768 ? 768 : c.m;
        Bytes want(rec.begin(), rec.begin() + 7 + m);
        want[5] = static_cast<uint8_t>(m & 0xFF);
        want[6] = static_cast<uint8_t>(m >> 8);
        EXPECT_EQ(joined, want) << c.m;
    }

    // A record shorter than its length says: the missing bitmap bytes are zero.
    const Bytes shortRec = GraphRecord(300, 100);
    const auto plan = ChangeRecordPlan(UID_GRAPH, shortRec.data(), shortRec.size());
    ASSERT_EQ(plan.size(), 2u);
    const Bytes first = BodyPayload(plan[0].Body);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 100), shortRec);
    EXPECT_EQ(Bytes(first.begin() + 100, first.end()), Bytes(156, 0));
    EXPECT_EQ(BodyLen(plan[1].Body), 51);

    // With six bytes only the low length byte exists, so 300 & 0xFF = 44 is returned.
    EXPECT_EQ(GraphDataLength(shortRec.data(), 6), 300 & 0xFF); // high byte missing
    EXPECT_EQ(GraphDataLength(nullptr, 0), 0);
}

TEST(GraphAssembly, SplitAnswerIsJoinedWhenItsLengthMatches)
{
    TGraphAssembler a;
    Bytes complete;
    // Each 407-byte record (7 head + 400 bitmap bytes) arrives as parts of 200, 200 and 7 bytes.
    // With m=400 the joined size matches the claimed length and Feed returns true. With m=401 the
    // record claims 408 bytes, so the join is rejected.
    for (uint16_t m : {400, 401}) {
        const Bytes rec = GraphRecord(m, 407);
        const Bytes p1(rec.begin(), rec.begin() + 200), p2(rec.begin() + 200, rec.begin() + 400),
            p3(rec.begin() + 400, rec.end());
        const uint8_t code = cmdReadGraph | LED_ANSWER_BIT;
        EXPECT_FALSE(FeedFrame(a, AnswerFrame(code, LED_FLAG_MORE, p1), complete));
        EXPECT_FALSE(FeedFrame(a, AnswerFrame(code, LED_FLAG_MORE, p2), complete));
        // Pending counts the bytes buffered from parts flagged more.
        EXPECT_EQ(a.Pending(), 400u);
        const bool done = FeedFrame(a, AnswerFrame(code, LED_FLAG_LAST, p3), complete);
        EXPECT_EQ(done, m == 400);
        if (done) {
            EXPECT_EQ(complete, rec);
        }
        EXPECT_EQ(a.Pending(), 0u); // emptied either way: the next read starts empty
    }

    // The next read is a single packet and is accepted on its own.
    const Bytes small = GraphRecord(10, 17);
    EXPECT_TRUE(FeedFrame(a, AnswerFrame(cmdReadGraph | LED_ANSWER_BIT, LED_FLAG_LAST, small), complete));
    EXPECT_EQ(complete, small);
}

TEST(GraphAssembly, FullRecordInFourParts)
{
    TGraphAssembler a;
    Bytes complete;
    const Bytes rec = GraphRecord(768);
    // The cuts give parts of 256, 256, 256 and 7 bytes, the same split the write plan uses for a
    // full record. 0x84 is the graphic answer code.
    const size_t cuts[] = {0, 256, 512, 768, 775};
    for (int i = 0; i < 4; ++i) {
        const Bytes part(rec.begin() + static_cast<long>(cuts[i]), rec.begin() + static_cast<long>(cuts[i + 1]));
        const bool done = FeedFrame(a, AnswerFrame(0x84, i == 3 ? LED_FLAG_LAST : LED_FLAG_MORE, part), complete);
        EXPECT_EQ(done, i == 3);
    }
    EXPECT_EQ(complete, rec);
}

TEST(GraphAssembly, WhatIsIgnored)
{
    TGraphAssembler a;
    Bytes complete;
    // 27 = 7 + 20, sent as parts of 10 and 17 bytes.
    const Bytes rec = GraphRecord(20, 27);
    const Bytes p1(rec.begin(), rec.begin() + 10), p2(rec.begin() + 10, rec.end());

    EXPECT_FALSE(FeedFrame(a, AnswerFrame(0x84, LED_FLAG_MORE, p1), complete));
    // A last part without data is ignored as a whole: the buffer is kept.
    EXPECT_FALSE(FeedFrame(a, AnswerFrame(0x84, LED_FLAG_LAST, {}), complete));
    EXPECT_EQ(a.Pending(), 10u);
    // Other codes and acknowledges do not touch the buffer.
    EXPECT_FALSE(FeedFrame(a, AnswerFrame(0x82, LED_FLAG_LAST, {1, 2, 3}), complete));
    EXPECT_FALSE(FeedFrame(a, AnswerFrame(0x84, LED_FLAG_ACK_LAST, {0}), complete));
    EXPECT_EQ(a.Pending(), 10u);
    EXPECT_TRUE(FeedFrame(a, AnswerFrame(0x84, LED_FLAG_LAST, p2), complete));
    EXPECT_EQ(complete, rec);

    // A short last part that cannot even hold the length field is dropped.
    EXPECT_FALSE(FeedFrame(a, AnswerFrame(0x84, LED_FLAG_LAST, {1, 2, 3}), complete));
    EXPECT_EQ(a.Pending(), 0u);

    // Reset on an already empty assembler leaves Pending at zero.
    a.Reset();
    EXPECT_EQ(a.Pending(), 0u);
}

TEST(GraphAssembly, AnAnswerThatNeverEndsCannotGrowTheBuffer)
{
    TGraphAssembler a;
    Bytes complete;
    const Bytes piece(256, 0x00);
    // Fifty 256-byte parts are 12800 bytes. Pending must never exceed MaxSize, so past that limit
    // the assembler has to stop buffering and switch to skipping.
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(FeedFrame(a, AnswerFrame(0x84, LED_FLAG_MORE, piece), complete));
        EXPECT_LE(a.Pending(), TGraphAssembler::MaxSize);
    }
    // Skipping stays set until a part with the last flag ends the over-long answer.
    EXPECT_TRUE(a.Skipping());
    // The over-long answer ends with its flag-2 part, which is dropped too.
    // A part that happens to look like a whole record is still part of it.
    const Bytes fake = GraphRecord(10, 17);
    EXPECT_FALSE(FeedFrame(a, AnswerFrame(0x84, LED_FLAG_LAST, fake), complete));
    EXPECT_FALSE(a.Skipping());
    EXPECT_EQ(a.Pending(), 0u);
    // The next answer starts empty and is accepted.
    EXPECT_TRUE(FeedFrame(a, AnswerFrame(0x84, LED_FLAG_LAST, fake), complete));
    EXPECT_EQ(complete, fake);
}
