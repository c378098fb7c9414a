// The virtual sign's state and protocol handling, in-process: state file
// round trip and refusals, answers, acknowledges and their statuses, split
// graphic writes, acknowledge-paced graphic answers and the running clock.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "Common_Globals.h"
#include "LED_Commands.h"
#include "PALED.h"
#include "SignState.h"
#include "VirtualSign.h"

using namespace lumeno;

namespace {

// One frame the sign sent; the parsed frame's Data pointer and Len are copied into a vector.
struct TFrameCopy {
    uint8_t Command = 0;
    uint8_t Flag = 0;
    std::vector<uint8_t> Data;
};

// A sign fed whole frames; its answers are collected in order.
class SignProtocol : public ::testing::Test {
protected:
    // Each test starts from a default-state sign. A test that needs another state or a fault
    // injector calls Make again, which replaces the sign and clears the collected answers.
    void SetUp() override { Make(TSignState::Defaults("FW-TEST")); }

    void Make(const TSignState &state, TFaultInjector *faults = nullptr)
    {
        FSign = std::make_unique<TVirtualSign>(state, faults);
        // The sign reads time only through FNow, so a test moves the clock by changing that field.
        FSign->Now = [this] { return FNow; };
        // Each sent frame must parse and its last byte must equal the CRC over all bytes before
        // it; a failed assertion returns from this callback, so that frame is not collected.
        FSign->OnSend = [this](const std::vector<uint8_t> &frame) {
            TLEDFrame f;
            ASSERT_TRUE(ParseLEDFrame(frame.data(), frame.size(), f));
            ASSERT_EQ(TpaLED::getCRC(frame, 0, static_cast<int32_t>(frame.size()) - 1), frame.back());
            FSent.push_back({f.Command, f.Flag, std::vector<uint8_t>(f.Data, f.Data + f.Len)});
        };
        // FChanges counts across the whole test; Make does not reset it.
        FSign->OnStateChanged = [this] { ++FChanges; };
        FSent.clear();
    }

    // Wraps the payload as a command body, formats it as a frame and feeds the sign all bytes in
    // one call. The default flag marks the frame as the last piece.
    void Send(uint8_t code, const std::vector<uint8_t> &payload, uint8_t flag = LED_FLAG_LAST)
    {
        const auto frame = FCodec.FormatCommand(MakeCommandBody(code, payload.data(), payload.size(), flag));
        FSign->OnBytes(frame.data(), frame.size());
    }
    // Sends a bare acknowledge for a command, as the host does between pieces of a split answer.
    void Ack(uint8_t code, uint8_t flag)
    {
        const auto frame = FCodec.FormatCommand(MakeAckBody(code, flag));
        FSign->OnBytes(frame.data(), frame.size());
    }
    // Takes the oldest collected answer. On an empty queue the test fails and an empty copy is
    // returned so the caller can go on.
    TFrameCopy Next()
    {
        EXPECT_FALSE(FSent.empty());
        if (FSent.empty())
            return {};
        TFrameCopy f = FSent.front();
        FSent.pop_front();
        return f;
    }
    // The status of the single acknowledge the last command produced.
    int AckStatus(uint8_t code, uint8_t flag = LED_FLAG_ACK_LAST)
    {
        // -1 stands for "not exactly one frame"; it cannot come from a data byte, which is 0 to
        // 255.
        if (FSent.size() != 1)
            return -1;
        const TFrameCopy f = Next();
        // An acknowledge echoes the command code with LED_ANSWER_BIT set.
        EXPECT_EQ(f.Command, code | LED_ANSWER_BIT);
        EXPECT_EQ(f.Flag, flag);
        EXPECT_EQ(f.Data.size(), 1u);
        return f.Data.empty() ? -1 : f.Data[0];
    }

    TpaLED FCodec;
    std::unique_ptr<TVirtualSign> FSign;
    std::deque<TFrameCopy> FSent;
    int FChanges = 0;
    std::time_t FNow = 1700000000;
};

// A text write payload: index, four fixed setting bytes and the text length, followed by the text.
std::vector<uint8_t> TextPayload(uint8_t index, const std::string &text)
{
    std::vector<uint8_t> p(LED_TEXT_HEADER_SIZE + text.size());
    const uint8_t head[] = {index, 3, 40, 1, 7, static_cast<uint8_t>(text.size())};
    std::copy(std::begin(head), std::end(head), p.begin());
    std::copy(text.begin(), text.end(), p.begin() + LED_TEXT_HEADER_SIZE);
    return p;
}

// A graphic record: index, four fixed setting bytes, the data length m little-endian in bytes 5
// and 6, then m data bytes. For example, m = 100 gives 0x64, 0x00 and a 107-byte record.
std::vector<uint8_t> GraphRecord(uint8_t index, uint16_t m)
{
    std::vector<uint8_t> r = {index, 1, 60, 0, 9, static_cast<uint8_t>(m & 0xFF), static_cast<uint8_t>(m >> 8)};
    // Data bytes follow i*7+1 modulo 256, so a shifted or misplaced piece shows up when records
    // are compared.
    for (uint16_t i = 0; i < m; ++i)
        r.push_back(static_cast<uint8_t>(i * 7 + 1));
    return r;
}

} // namespace

TEST_F(SignProtocol, ReadsAnswerWithDataFramesOfTheRecords)
{
    // Each read is answered by one last-flagged frame whose data is the record itself.
    Send(cmdReadFW, {});
    TFrameCopy f = Next();
    EXPECT_EQ(f.Command, 0x8C);
    EXPECT_EQ(f.Flag, LED_FLAG_LAST);
    EXPECT_EQ(std::string(f.Data.begin(), f.Data.end()), "FW-TEST");

    Send(cmdReadSettings, {});
    f = Next();
    EXPECT_EQ(f.Command, 0x8A);
    EXPECT_EQ(f.Data, (std::vector<uint8_t>{2, 0, 99, 0, 0}));

    Send(cmdReadText, {9});
    f = Next();
    EXPECT_EQ(f.Command, 0x82);
    EXPECT_EQ(f.Flag, LED_FLAG_LAST);
    ASSERT_EQ(f.Data.size(), LED_TEXT_RECORD_SIZE);
    EXPECT_EQ(f.Data[LED_REC_INDEX], 9);

    Send(cmdReadGraph, {3});
    f = Next();
    EXPECT_EQ(f.Command, 0x84);
    EXPECT_EQ(f.Flag, LED_FLAG_LAST);
    EXPECT_EQ(f.Data.size(), LED_GRAPH_HEADER_SIZE); // empty picture: m = 0
    // Four reads left exactly four answers.
    EXPECT_TRUE(FSent.empty());
}

TEST_F(SignProtocol, ResetAnswersDefaultSettingsUnderItsOwnCode)
{
    // The write changes the settings, so the reset below has something to undo.
    Send(cmdWriteSettings, {4, 13, 20, 0xFF, 0x3F});
    EXPECT_EQ(AckStatus(cmdWriteSettings), sstOK);
    Send(cmdReset, {});
    const TFrameCopy f = Next();
    EXPECT_EQ(f.Command, 0x8B);
    EXPECT_EQ(f.Data, (std::vector<uint8_t>{2, 0, 99, 0, 0}));
    // The reset puts the defaults back into the state as well as answering with them.
    EXPECT_EQ(FSign->State().Settings, TSignState::DefaultSettings());
}

TEST_F(SignProtocol, StoredTextReadsBackAsAZeroFilledRecord)
{
    // Fill the record first so that a shorter text must clear the old bytes.
    Send(cmdWriteText, TextPayload(4, std::string(250, 'x')));
    EXPECT_EQ(AckStatus(cmdWriteText), sstOK);
    Send(cmdWriteText, TextPayload(4, "Hi"));
    EXPECT_EQ(AckStatus(cmdWriteText), sstOK);
    // Both writes count as changes, including the shorter one over the same slot.
    EXPECT_EQ(FChanges, 2);
    Send(cmdReadText, {4});
    const TFrameCopy f = Next();
    // A read always returns the full record, whatever the stored text length.
    ASSERT_EQ(f.Data.size(), 256u);
    const std::vector<uint8_t> head = TextPayload(4, "Hi");
    EXPECT_TRUE(std::equal(head.begin(), head.end(), f.Data.begin()));
    // Every byte after the header and "Hi" must be zero, including where the long text's 'x' bytes
    // were.
    for (size_t i = head.size(); i < f.Data.size(); ++i)
        ASSERT_EQ(f.Data[i], 0) << "byte " << i;
}

// One refused command: test name, code, payload and the status its acknowledge must carry.
struct TRefusal {
    const char *Name;
    uint8_t Code;
    std::vector<uint8_t> Payload;
    int Status;
};

class SignRefusals : public SignProtocol, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(SignRefusals, AcknowledgeCarriesTheStatusAndNothingChanges)
{
    const TRefusal &r = GetParam();
    // Comparing serialized state before and after shows that no record, setting or clock offset
    // moved.
    const TSignState before = FSign->State();
    Send(r.Code, r.Payload);
    EXPECT_EQ(AckStatus(r.Code), r.Status);
    EXPECT_EQ(FChanges, 0);
    EXPECT_EQ(FSign->State().Serialize(), before.Serialize());
}

std::vector<uint8_t> DropLast(std::vector<uint8_t> a)
{
    a.pop_back();
    return a;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case is named by its Name field. GraphLength769 announces m = 0x0301 = 769, one above the
// 768 accepted elsewhere; GraphOneByteShort sends 106 of the 107 bytes GraphRecord(1, 100)
// announces; ClockFiveBytes gives five of the six clock bytes.
INSTANTIATE_TEST_SUITE_P(
    Payloads, SignRefusals,
    ::testing::Values(TRefusal{"TextShorterThanHeader", cmdWriteText, {1, 2, 3, 4, 5}, sstBadLength},
                      TRefusal{"TextIndex10", cmdWriteText, TextPayload(10, "a"), sstBadIndex},
                      TRefusal{"TextLength251", cmdWriteText, TextPayload(0, std::string(251, 'a')), sstTooLong},
                      TRefusal{"TextLengthByteDisagrees", cmdWriteText, Cat(TextPayload(0, "abc"), {'d'}),
                               sstBadLength},
                      TRefusal{"ReadTextWithoutIndex", cmdReadText, {}, sstBadLength},
                      TRefusal{"ReadTextIndex10", cmdReadText, {10}, sstBadIndex},
                      TRefusal{"ReadGraphIndex4", cmdReadGraph, {4}, sstBadIndex},
                      TRefusal{"GraphIndex4", cmdWriteGraph, GraphRecord(4, 10), sstBadIndex},
                      TRefusal{"GraphLength769", cmdWriteGraph, {0, 0, 0, 0, 0, 0x01, 0x03}, sstTooLong},
                      TRefusal{"GraphHeaderCut", cmdWriteGraph, {0, 0, 0, 0, 0, 0}, sstBadLength},
                      TRefusal{"GraphOneByteShort", cmdWriteGraph, DropLast(GraphRecord(1, 100)), sstLengthMismatch},
                      TRefusal{"GraphOneByteLong", cmdWriteGraph, Cat(GraphRecord(1, 100), {0}), sstLengthMismatch},
                      TRefusal{"ClockFiveBytes", cmdSetClock, {0, 0, 0, 1, 1}, sstBadLength},
                      TRefusal{"ClockNotBcd", cmdSetClock, {0x5A, 0, 0, 1, 1, 0x18}, sstBadValue},
                      TRefusal{"ClockFebruary30", cmdSetClock, {0, 0, 0, 0x30, 0x02, 0x18}, sstBadValue},
                      TRefusal{"ClockHour24", cmdSetClock, {0, 0, 0x24, 1, 1, 0x18}, sstBadValue},
                      TRefusal{"SettingsFourBytes", cmdWriteSettings, {1, 2, 3, 4}, sstBadLength},
                      TRefusal{"ReadClockWithPayload", cmdReadClock, {0}, sstBadLength},
                      TRefusal{"UnknownCode", 0x20, {}, sstUnknownCommand}),
    [](const ::testing::TestParamInfo<TRefusal> &i) { return std::string(i.param.Name); });

TEST_F(SignProtocol, SplitGraphicWriteIsJoinedAndEachPieceAcknowledged)
{
    const std::vector<uint8_t> rec = GraphRecord(2, 768); // 775 bytes: 256 + 256 + 256 + 7
    // Cuts the record into 256-byte pieces, and every piece but the last carries LED_FLAG_MORE.
    for (size_t at = 0; at < rec.size(); at += 256) {
        const size_t n = std::min<size_t>(256, rec.size() - at);
        const bool last = at + n == rec.size();
        Send(cmdWriteGraph, std::vector<uint8_t>(rec.begin() + at, rec.begin() + at + n),
             last ? LED_FLAG_LAST : LED_FLAG_MORE);
        // Every piece gets its own acknowledge, whose flag follows the piece's flag.
        EXPECT_EQ(AckStatus(cmdWriteGraph, last ? LED_FLAG_ACK_LAST : LED_FLAG_ACK_MORE), sstOK);
        // The state changes only when the last piece completes the record.
        EXPECT_EQ(FChanges, last ? 1 : 0);
    }
    EXPECT_TRUE(std::equal(rec.begin(), rec.end(), FSign->State().Graphs[2].begin()));
}

TEST_F(SignProtocol, SplitGraphicWhosePiecesDoNotAddUpIsRefusedAtTheEnd)
{
    const std::vector<uint8_t> rec = GraphRecord(0, 400); // announces 407 bytes
    Send(cmdWriteGraph, std::vector<uint8_t>(rec.begin(), rec.begin() + 256), LED_FLAG_MORE);
    EXPECT_EQ(AckStatus(cmdWriteGraph, LED_FLAG_ACK_MORE), sstOK);
    // This last-flagged piece brings the total to 356 of the 407 announced bytes, so the whole
    // transfer is refused and nothing is stored.
    Send(cmdWriteGraph, std::vector<uint8_t>(rec.begin() + 256, rec.begin() + 356));
    EXPECT_EQ(AckStatus(cmdWriteGraph), sstLengthMismatch);
    EXPECT_EQ(FChanges, 0);
    // The next write starts a fresh transfer.
    const std::vector<uint8_t> small = GraphRecord(0, 5);
    // A five-byte record accepted right after shows that the broken transfer left no pieces
    // behind.
    Send(cmdWriteGraph, small);
    EXPECT_EQ(AckStatus(cmdWriteGraph), sstOK);
}

TEST_F(SignProtocol, RefusedFirstPieceRefusesTheRestWithoutMistakingThemForNewWrites)
{
    std::vector<uint8_t> rec = GraphRecord(1, 600);
    rec[0] = 9; // bad index
    // The later pieces hold bytes that would look like a valid header.
    Send(cmdWriteGraph, std::vector<uint8_t>(rec.begin(), rec.begin() + 256), LED_FLAG_MORE);
    // The refusal of the first piece is repeated for each later piece up to the last-flagged one,
    // rather than those pieces being read as new headers.
    EXPECT_EQ(AckStatus(cmdWriteGraph, LED_FLAG_ACK_MORE), sstBadIndex);
    Send(cmdWriteGraph, std::vector<uint8_t>(256, 0), LED_FLAG_MORE);
    EXPECT_EQ(AckStatus(cmdWriteGraph, LED_FLAG_ACK_MORE), sstBadIndex);
    Send(cmdWriteGraph, std::vector<uint8_t>(rec.begin() + 512, rec.end()));
    EXPECT_EQ(AckStatus(cmdWriteGraph), sstBadIndex);
    EXPECT_EQ(FChanges, 0);
}

TEST_F(SignProtocol, GraphicAnswerWaitsForEachAcknowledge)
{
    Make(TSignState::Sample("x")); // picture 1 holds all 768 data bytes
    const TSignGraphRecord rec = FSign->State().Graphs[0];
    // Bytes 5 and 6 hold the data length, little-endian.
    ASSERT_EQ(rec[5] | (rec[6] << 8), 768);
    Send(cmdReadGraph, {0});
    std::vector<uint8_t> joined;
    const size_t sizes[] = {256, 256, 256, 7};
    for (size_t i = 0; i < 4; ++i) {
        // Only one piece is out at a time; the next one appears only after the matching
        // acknowledge at the end of the loop body.
        ASSERT_EQ(FSent.size(), 1u) << "piece " << i;
        const TFrameCopy f = Next();
        EXPECT_EQ(f.Command, 0x84);
        EXPECT_EQ(f.Data.size(), sizes[i]);
        EXPECT_EQ(f.Flag, i == 3 ? LED_FLAG_LAST : LED_FLAG_MORE);
        joined.insert(joined.end(), f.Data.begin(), f.Data.end());
        // After the last piece the sign no longer waits for an acknowledge.
        EXPECT_EQ(FSign->AwaitingAck(), i < 3);
        // An acknowledge of another command does not move the answer on.
        Ack(cmdReadText, LED_FLAG_ACK_MORE);
        EXPECT_TRUE(FSent.empty());
        Ack(cmdReadGraph, i == 3 ? LED_FLAG_ACK_LAST : LED_FLAG_ACK_MORE);
    }
    EXPECT_TRUE(FSent.empty());
    // The joined pieces equal the stored record: 7 header bytes plus 768 data bytes.
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), rec.begin()));
}

TEST_F(SignProtocol, NewCommandAbandonsAGraphicAnswerInProgress)
{
    Make(TSignState::Sample("x"));
    Send(cmdReadGraph, {0});
    EXPECT_EQ(Next().Flag, LED_FLAG_MORE);
    // Any new command ends the answer still pending.
    Send(cmdReadSettings, {});
    EXPECT_EQ(Next().Command, 0x8A);
    Ack(cmdReadGraph, LED_FLAG_ACK_MORE); // a late acknowledge sends nothing
    EXPECT_TRUE(FSent.empty());
    EXPECT_FALSE(FSign->AwaitingAck());
}

TEST_F(SignProtocol, ClockRunsOnFromTheMomentItWasSet)
{
    Send(cmdSetClock, {0x03, 0x05, 0x09, 0x07, 0x11, 0x18}); // 2018-11-07 09:05:03
    EXPECT_EQ(AckStatus(cmdSetClock), sstOK);
    // 65 seconds after 09:05:03 is 09:06:08, so the seconds and minutes bytes read 0x08 and 0x06.
    FNow += 65;
    Send(cmdReadClock, {});
    EXPECT_EQ(Next().Data, (std::vector<uint8_t>{0x08, 0x06, 0x09, 0x07, 0x11, 0x18}));
    FNow += 86400 * 55; // into the next year
    Send(cmdReadClock, {});
    // 55 days from 7 November pass the 23 days left in November and the 31 days of December,
    // landing on 1 January with year byte 0x19.
    EXPECT_EQ(Next().Data, (std::vector<uint8_t>{0x08, 0x06, 0x09, 0x01, 0x01, 0x19}));
}

TEST_F(SignProtocol, FramesForOtherModulesAndDamagedFramesAreIgnored)
{
    std::vector<uint8_t> body = MakeCommandBody(cmdReadSettings, nullptr, 0);
    body[0] = 0x02; // module 0x2002
    auto frame = FCodec.FormatCommand(body);
    FSign->OnBytes(frame.data(), frame.size());
    frame = FCodec.FormatCommand(MakeCommandBody(cmdReadSettings, nullptr, 0));
    // Flipping one bit of the check byte makes the frame fail its check, so it gets no answer.
    frame.back() ^= 0x01;
    FSign->OnBytes(frame.data(), frame.size());
    EXPECT_TRUE(FSent.empty());
    // Noise in front of a good frame does not hide it.
    frame.back() ^= 0x01;
    std::vector<uint8_t> noisy = {0x00, 0xFF, 0x42};
    noisy.insert(noisy.end(), frame.begin(), frame.end());
    FSign->OnBytes(noisy.data(), noisy.size());
    // Only the good frame behind the noise is answered.
    EXPECT_EQ(Next().Command, 0x8A);
}

TEST_F(SignProtocol, InjectedErrorsRefuseValidWritesOnly)
{
    TFaultOptions o;
    // A rate of 1.0 makes injection refuse every valid write.
    o.ErrorRate = 1.0;
    TFaultInjector faults(o);
    Make(TSignState::Defaults("x"), &faults);
    Send(cmdWriteSettings, {1, 1, 1, 1, 1});
    EXPECT_EQ(AckStatus(cmdWriteSettings), sstInjected);
    Send(cmdWriteText, TextPayload(12, "a"));
    // An invalid payload still gets its own status, so validation comes before injection.
    EXPECT_EQ(AckStatus(cmdWriteText), sstBadIndex);
    Send(cmdReadSettings, {});
    // Reads are answered normally under injection.
    EXPECT_EQ(Next().Command, 0x8A);
    EXPECT_EQ(FChanges, 0);
}

TEST_F(SignProtocol, SilentAfterAnswersExactlyTheFirstFrames)
{
    TFaultOptions o;
    o.SilentAfter = 2;
    TFaultInjector faults(o);
    Make(TSignState::Defaults("x"), &faults);
    for (int i = 0; i < 4; ++i)
        Send(cmdReadSettings, {});
    EXPECT_EQ(FSent.size(), 2u);
    // Frames after the first two are still counted as received, though they are not answered.
    EXPECT_EQ(FSign->FramesReceived(), 4);
}

TEST(SignFaults, SameSeedSameFaults)
{
    TFaultOptions o;
    o.DropRate = 0.3;
    o.CorruptRate = 0.3;
    o.NoiseRate = 0.3;
    o.Seed = 77;
    auto run = [](const TFaultOptions &opt) {
        TFaultInjector f(opt);
        std::vector<uint8_t> trace;
        // The trace records, for each round, the drop decision, the noise bytes, the frame after
        // possible corruption and whether it changed.
        for (int i = 0; i < 200; ++i) {
            std::vector<uint8_t> frame(20, static_cast<uint8_t>(i));
            trace.push_back(f.DropFrame());
            const std::vector<uint8_t> noise = f.Noise();
            for (uint8_t b : noise)
                EXPECT_NE(b, 0x1B);
            trace.insert(trace.end(), noise.begin(), noise.end());
            const bool changed = f.CorruptFrame(frame);
            // Only data and check byte change: the header stays readable.
            for (size_t k = 0; k < 7; ++k)
                EXPECT_EQ(frame[k], static_cast<uint8_t>(i));
            trace.insert(trace.end(), frame.begin(), frame.end());
            trace.push_back(changed);
        }
        return trace;
    };
    const auto a = run(o);
    EXPECT_EQ(a, run(o));
    o.Seed = 78;
    // Another seed must give a different trace.
    EXPECT_NE(a, run(o));
}

TEST(SignState, FileRoundTripKeepsEverything)
{
    TSignState s = TSignState::Sample("Firmware with spaces 1.0");
    // A negative offset checks that the sign survives the round trip.
    s.ClockOffset = -12345;
    // 250 is the largest text length the parser accepts, as the "text length above 250" case
    // shows.
    s.Texts[7][LED_REC_TEXTLEN] = 250;
    TSignState back;
    std::string error;
    ASSERT_TRUE(TSignState::Parse(s.Serialize(), back, error)) << error;
    EXPECT_EQ(back.Serialize(), s.Serialize());
    EXPECT_EQ(back.Firmware, s.Firmware);
    EXPECT_EQ(back.ClockOffset, -12345);
    EXPECT_EQ(back.Graphs[1], s.Graphs[1]);
}

TEST(SignState, DamagedOrForeignFilesAreRefusedWithTheLine)
{
    const std::string good = TSignState::Defaults("fw").Serialize();
    auto replaceLine = [&](const std::string &prefix, const std::string &with) {
        std::string t = good;
        // The +1 steps past the newline to the start of the matching line, which is then replaced
        // up to its own newline; the prefix must not be on the first line.
        const size_t at = t.find("\n" + prefix) + 1;
        const size_t end = t.find('\n', at);
        return t.replace(at, end - at, with);
    };
    std::string text0 = good;
    // Skips "text 0 " (7 characters) and five header bytes of two hex digits each, landing on the
    // length byte.
    text0.replace(text0.find("text 0 ") + 7 + 10, 2, "fb"); // length byte 251
    const struct {
        std::string Text;
        const char *Expect;
    } cases[] = {
        {"", "empty file"},
        {"<?xml version=\"1.0\"?>\n", "not a lumeno-sign state file"},
        {"lumeno-sign-state 2\n", "unsupported state file version"},
        {good + "colour red\n", "unknown item"},
        {good + "settings 0000000000\n", "given twice"},
        {replaceLine("settings", "settings 00112233"), "5 hexadecimal bytes"},
        {replaceLine("clock-offset", "clock-offset soon"), "not a number"},
        {replaceLine("graph 3", "# graph 3 went missing"), "graph 3 missing"},
        {replaceLine("text 2", "text 2 zz"), "256 hexadecimal bytes"},
        {replaceLine("text 2", "text 12 00"), "index"},
        {text0, "text length above 250"},
    };
    for (const auto &c : cases) {
        TSignState s;
        std::string error;
        EXPECT_FALSE(TSignState::Parse(c.Text, s, error)) << c.Expect;
        // The failure must also name the problem in the error text.
        EXPECT_NE(error.find(c.Expect), std::string::npos) << error;
    }
}

TEST(SignState, SamplePicturesKeepTheirPixelsInsideTheDataLength)
{
    const TSignState s = TSignState::Sample("x");
    for (const auto &g : s.Graphs) {
        // m is read from bytes 5 and 6, little-endian.
        const unsigned m = g[5] | (g[6] << 8);
        ASSERT_LE(m, LED_MAX_GRAPH_LEN);
        // Bytes after the header and m data bytes must be zero.
        for (size_t i = LED_GRAPH_HEADER_SIZE + m; i < g.size(); ++i)
            ASSERT_EQ(g[i], 0);
    }
    EXPECT_GT(s.Graphs[1][5] | (s.Graphs[1][6] << 8), 0); // the text picture is not empty
}
