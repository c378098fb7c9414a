/*
 * Builds and reads the byte layouts of the sign's protocol: command bodies with module number,
 * code, LE16 length and flag; queue plans made of such bodies and markers; BCD clock payloads;
 * bounded text and graphic records; and the reassembly of graphic answers. All plan entries come
 * from MakeReadItem, MakeWriteItem or MakeMarkerItem. ChangeRecordPlan first fits a record to its
 * layout with FitRecord, then rewrites its length fields to the bounded values. TGraphAssembler
 * holds the only mutable state here, one partial graphic answer.
 */
#include "LED_Commands.h"

#include "Common_Globals.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace lumeno {

// QT_TRANSLATE_NOOP only marks the strings for translation under the context "LED", so the array
// holds the source texts and callers translate them when they show them.
const std::array<const char *, 16> LED_DisplayModes = {
    QT_TRANSLATE_NOOP("LED", "Consecutive List"), QT_TRANSLATE_NOOP("LED", "Clock"),
    QT_TRANSLATE_NOOP("LED", "Text 1"),           QT_TRANSLATE_NOOP("LED", "Text 2"),
    QT_TRANSLATE_NOOP("LED", "Text 3"),           QT_TRANSLATE_NOOP("LED", "Text 4"),
    QT_TRANSLATE_NOOP("LED", "Text 5"),           QT_TRANSLATE_NOOP("LED", "Text 6"),
    QT_TRANSLATE_NOOP("LED", "Text 7"),           QT_TRANSLATE_NOOP("LED", "Text 8"),
    QT_TRANSLATE_NOOP("LED", "Text 9"),           QT_TRANSLATE_NOOP("LED", "Text 10"),
    QT_TRANSLATE_NOOP("LED", "Graphic 1"),        QT_TRANSLATE_NOOP("LED", "Graphic 2"),
    QT_TRANSLATE_NOOP("LED", "Graphic 3"),        QT_TRANSLATE_NOOP("LED", "Graphic 4"),
};
const std::array<const char *, 5> LED_Speeds = {QT_TRANSLATE_NOOP("LED", "Very Slow"), QT_TRANSLATE_NOOP("LED", "Slow"),
                                                QT_TRANSLATE_NOOP("LED", "Medium"), QT_TRANSLATE_NOOP("LED", "Fast"),
                                                QT_TRANSLATE_NOOP("LED", "Very Fast")};
// Entry i pairs with LED_BrightnessValues[i], so "20%" goes with byte 20 and "100%" with 99.
const std::array<const char *, 6> LED_BrightnessTexts = {"10%", "20%", "40%", "60%", "80%", "100%"};
const std::array<uint8_t, 6> LED_BrightnessValues = {0, 20, 40, 60, 80, 99};
const std::array<const char *, 2> LED_Effects = {QT_TRANSLATE_NOOP("LED", "Static"),
                                                 QT_TRANSLATE_NOOP("LED", "Scroll left")};

namespace {

constexpr size_t kMaxPayload = 0xFFFF;

uint16_t ReadLE16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint8_t ByteAt(const uint8_t *data, size_t size, size_t index)
{
    // Null data or an index past the end reads as 0, which gives the decoders below their
    // zero-filled view of short records.
    return (data != nullptr && index < size) ? data[index] : 0;
}

uint8_t Bcd(int v)
{
    // The value is clamped to two decimal digits before conversion, so 150 becomes 99 and -4
    // becomes 0.
    v = std::clamp(v, 0, 99);
    return ByteToBcd(static_cast<uint8_t>(v));
}

} // namespace

// Takes the first step at least as large as the byte: 50 gives index 3 (value 60) and 20 gives
// index 1, while 100 to 255 fall through to the last index.
int BrightnessToIndex(uint8_t value)
{
    for (size_t i = 0; i < LED_BrightnessValues.size(); ++i)
        if (LED_BrightnessValues[i] >= value)
            return static_cast<int>(i);
    return static_cast<int>(LED_BrightnessValues.size()) - 1;
}

uint8_t IndexToBrightness(int index)
{
    index = std::clamp(index, 0, static_cast<int>(LED_BrightnessValues.size()) - 1);
    return LED_BrightnessValues[static_cast<size_t>(index)];
}

const char *CommandName(uint8_t code)
{
    // LEDCode masks bit 7, so an answer byte names its command: 0x84 gives "ReadGraph".
    switch (LEDCode(code)) {
    case cmdWriteText: return "WriteText";
    case cmdReadText: return "ReadText";
    case cmdWriteGraph: return "WriteGraph";
    case cmdReadGraph: return "ReadGraph";
    case cmdSetClock: return "SetClock";
    case cmdReadClock: return "ReadClock";
    case cmdWriteSettings: return "WriteSettings";
    case cmdReadSettings: return "ReadSettings";
    case cmdReset: return "Reset";
    case cmdReadFW: return "ReadFW";
    default: return "Unknown";
    }
}

// Byte 0 is the escape byte, bytes 1-2 the module number, 3 the command, 4-5 the length, 6 the
// flag, then Len data bytes and one check byte. Only the sizes are tested here; the parser in
// PALED.cpp compares the check byte.
bool ParseLEDFrame(const uint8_t *frame, size_t size, TLEDFrame &out)
{
    if (frame == nullptr || size < 8)
        return false;
    const uint16_t len = ReadLE16(frame + 4);
    // With 8 bytes of header and check byte, a length of 3 needs at least 11 bytes; the sum is
    // done in size_t, so it cannot wrap.
    if (size_t(8) + len > size)
        return false;
    out.ModNum = ReadLE16(frame + 1);
    out.Command = frame[3];
    out.Len = len;
    out.Flag = frame[6];
    out.Data = frame + 7;
    return true;
}

bool IsLEDAcknowledge(const TLEDFrame &f)
{
    return (f.Command & LED_ANSWER_BIT) != 0 && (f.Flag == LED_FLAG_ACK_MORE || f.Flag == LED_FLAG_ACK_LAST);
}

// The body carries neither escape byte nor check byte, which is the form TpaLED::FormatCommand
// wraps by adding both.
std::vector<uint8_t> MakeCommandBody(uint8_t code, const uint8_t *payload, size_t len, uint8_t flag)
{
    if (payload == nullptr)
        len = 0;
    // The cap keeps the length field true: a 70000-byte payload sends 65535 bytes with the length
    // bytes FF FF.
    len = std::min(len, kMaxPayload);
    std::vector<uint8_t> body(6 + len);
    body[0] = static_cast<uint8_t>(LED_MODULE_NUMBER & 0xFF);
    body[1] = static_cast<uint8_t>(LED_MODULE_NUMBER >> 8);
    body[2] = code;
    body[3] = static_cast<uint8_t>(len & 0xFF);
    body[4] = static_cast<uint8_t>(len >> 8);
    body[5] = flag;
    if (len > 0)
        std::memcpy(body.data() + 6, payload, len);
    return body;
}

std::vector<uint8_t> MakeAckBody(uint8_t code, uint8_t flag)
{
    const uint8_t status = 0;
    // LEDCode clears the answer bit, so acknowledging answer 0x84 sends code 4, with one status
    // byte 0 as the payload.
    return MakeCommandBody(LEDCode(code), &status, 1, flag);
}

TLEDQueueItem MakeMarkerItem(int32_t marker, const uint8_t *data, size_t size)
{
    TLEDQueueItem it;
    it.IsMarker = true;
    it.Marker = marker;
    if (data != nullptr && size > 0)
        it.Body.assign(data, data + size);
    return it;
}

TLEDQueueItem MakeReadItem(uint8_t code, int index)
{
    TLEDQueueItem it;
    if (index >= 0) {
        const auto b = static_cast<uint8_t>(index);
        it.Body = MakeCommandBody(code, &b, 1, LED_FLAG_LAST);
    } else {
        it.Body = MakeCommandBody(code, nullptr, 0, LED_FLAG_LAST);
    }
    it.WaitResponse = true;
    it.InFront = false;
    it.MultiResponse = true;
    return it;
}

TLEDQueueItem MakeWriteItem(uint8_t code, const uint8_t *payload, size_t len, uint8_t flag)
{
    TLEDQueueItem it;
    it.Body = MakeCommandBody(code, payload, len, flag);
    it.WaitResponse = true;
    it.InFront = false;
    it.MultiResponse = false;
    return it;
}

std::vector<TLEDQueueItem> FullReadPlan()
{
    std::vector<TLEDQueueItem> plan;
    // 2 markers, 3 single reads, 10 text reads and 4 graphic reads make 19 entries, so filling the
    // plan does not reallocate.
    plan.reserve(2 + 3 + LED_TEXT_COUNT + LED_GRAPH_COUNT);
    plan.push_back(MakeMarkerItem(LED_MARKER_READ_START));
    plan.push_back(MakeReadItem(cmdReadFW));
    plan.push_back(MakeReadItem(cmdReadClock));
    plan.push_back(MakeReadItem(cmdReadSettings));
    for (int i = 0; i < LED_TEXT_COUNT; ++i)
        plan.push_back(MakeReadItem(cmdReadText, i));
    for (int i = 0; i < LED_GRAPH_COUNT; ++i)
        plan.push_back(MakeReadItem(cmdReadGraph, i));
    plan.push_back(MakeMarkerItem(LED_MARKER_READ_END));
    return plan;
}

std::vector<TLEDQueueItem> ReadClockPlan()
{
    std::vector<TLEDQueueItem> plan;
    plan.push_back(MakeReadItem(cmdReadClock));
    return plan;
}

std::vector<TLEDQueueItem> SetClockPlan(const std::tm &local)
{
    const std::vector<uint8_t> payload = SetClockPayload(local);
    std::vector<TLEDQueueItem> plan;
    plan.push_back(MakeWriteItem(cmdSetClock, payload.data(), payload.size()));
    return plan;
}

std::vector<TLEDQueueItem> ChangeRecordPlan(int32_t uid, const uint8_t *data, size_t size)
{
    if (data == nullptr)
        size = 0;
    std::vector<TLEDQueueItem> plan;
    switch (uid) {
    case UID_WRITE_START:
    case UID_WRITE_END: plan.push_back(MakeMarkerItem(uid, data, size)); break;
    case UID_SETTINGS: {
        const std::vector<uint8_t> rec = FitRecord(data, size, LED_SETTINGS_SIZE);
        plan.push_back(MakeWriteItem(cmdWriteSettings, rec.data(), rec.size()));
        break;
    }
    case UID_TEXT: {
        std::vector<uint8_t> rec = FitRecord(data, size, LED_TEXT_RECORD_SIZE);
        // The length byte is bounded and written back, so a byte of 255 becomes 250 and the frame
        // carries 6 + 250 = 256 bytes, matching its own length byte.
        const uint8_t n = TextLength(rec.data(), rec.size());
        rec[LED_REC_TEXTLEN] = n;
        plan.push_back(MakeWriteItem(cmdWriteText, rec.data(), LED_TEXT_HEADER_SIZE + n));
        break;
    }
    case UID_GRAPH: {
        std::vector<uint8_t> rec = FitRecord(data, size, LED_GRAPH_RECORD_SIZE);
        const uint16_t m = GraphDataLength(rec.data(), rec.size());
        SetGraphDataLength(rec.data(), m);
        const size_t total = LED_GRAPH_HEADER_SIZE + m;
        // The choice goes by m, not by total, so m = 256 still sends one frame of 263 bytes.
        if (m <= LED_GRAPH_PIECE_SIZE) {
            plan.push_back(MakeWriteItem(cmdWriteGraph, rec.data(), total));
        } else {
            size_t off = 0;
            // For m = 768 the total is 775, giving pieces of 256, 256, 256 and 7 bytes with flags
            // 0, 0, 0 and 2. For m = 300 the total is 307, giving 256 bytes with flag 0 and 51
            // with flag 2.
            while (off < total) {
                const size_t piece = std::min(total - off, LED_GRAPH_PIECE_SIZE);
                const bool last = off + piece == total;
                plan.push_back(
                    MakeWriteItem(cmdWriteGraph, rec.data() + off, piece, last ? LED_FLAG_LAST : LED_FLAG_MORE));
                off += piece;
            }
        }
        break;
    }
    default: break;
    }
    return plan;
}

std::vector<uint8_t> SetClockPayload(int sec, int min, int hour, int day, int month, int year)
{
    // Only the last two digits of the year go out. C++ modulo keeps the sign, so -1 stays -1 and
    // is lifted to 99, while 123 gives 23.
    int y = year % 100;
    if (y < 0)
        y += 100;
    return {Bcd(sec), Bcd(min), Bcd(hour), Bcd(day), Bcd(month), Bcd(y)};
}

std::vector<uint8_t> SetClockPayload(const std::tm &local)
{
    return SetClockPayload(local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon + 1,
                           local.tm_year + 1900);
}

TLEDClock DecodeClock(const uint8_t *data, size_t size)
{
    TLEDClock c;
    c.Second = BcdToByte(ByteAt(data, size, 0));
    c.Minute = BcdToByte(ByteAt(data, size, 1));
    c.Hour = BcdToByte(ByteAt(data, size, 2));
    c.Day = BcdToByte(ByteAt(data, size, 3));
    c.Month = BcdToByte(ByteAt(data, size, 4));
    c.Year = BcdToByte(ByteAt(data, size, 5));
    return c;
}

uint8_t TextLength(const uint8_t *rec, size_t size)
{
    const uint8_t n = ByteAt(rec, size, LED_REC_TEXTLEN);
    // The bound of 250 keeps 6 + n within the 256-byte text record that ChangeRecordPlan reads
    // from.
    return static_cast<uint8_t>(std::min<size_t>(n, LED_MAX_TEXT_LEN));
}

uint16_t GraphDataLength(const uint8_t *rec, size_t size)
{
    // Bytes 00 04 read as 1024 and are bounded to 768, so 7 + m never exceeds the 775-byte graphic
    // record.
    const auto m =
        static_cast<uint16_t>(ByteAt(rec, size, LED_REC_GRAPHLEN) | (ByteAt(rec, size, LED_REC_GRAPHLEN + 1) << 8));
    return static_cast<uint16_t>(std::min<size_t>(m, LED_MAX_GRAPH_LEN));
}

void SetGraphDataLength(uint8_t *rec, uint16_t length)
{
    // There is no size check, so the caller must pass at least 7 bytes; ChangeRecordPlan does this
    // by fitting the record with FitRecord first.
    rec[LED_REC_GRAPHLEN] = static_cast<uint8_t>(length & 0xFF);
    rec[LED_REC_GRAPHLEN + 1] = static_cast<uint8_t>(length >> 8);
}

std::vector<uint8_t> FitRecord(const uint8_t *data, size_t size, size_t recordSize)
{
    // The record is zero-filled first: 3 bytes fitted to 5 keep the 3 copied bytes plus two zeros,
    // and 10 bytes keep only their first 5.
    std::vector<uint8_t> rec(recordSize, 0);
    if (data != nullptr) {
        const size_t n = std::min(size, recordSize);
        if (n > 0)
            std::memcpy(rec.data(), data, n);
    }
    return rec;
}

std::string FirmwareText(const TLEDFrame &f)
{
    if (f.Data == nullptr || f.Len == 0)
        return std::string();
    return std::string(reinterpret_cast<const char *>(f.Data), f.Len);
}

TGraphAssembler::TGraphAssembler()
{
    FBuf.reserve(MaxSize);
}

void TGraphAssembler::Reset()
{
    FBuf.clear();
    FSkipping = false;
}

bool TGraphAssembler::Feed(const TLEDFrame &f, std::vector<uint8_t> &complete)
{
    // Only data packets of a graphic answer count; an acknowledge carrying code 4 with the answer
    // bit is left out.
    if (LEDCode(f.Command) != cmdReadGraph || IsLEDAcknowledge(f))
        return false;
    // A packet without data (a bare last part included) changes nothing.
    if (f.Len == 0 || f.Data == nullptr)
        return false;
    // Only flag exactly 2 closes an answer; any other non-acknowledge flag counts as more to come.
    // An empty flag-2 packet has already returned above, so it neither closes an answer nor ends
    // skipping.
    const bool last = f.Flag == LED_FLAG_LAST;
    if (FSkipping) {
        // The rest of an answer longer than any graphic record.
        if (last)
            FSkipping = false;
        return false;
    }
    // With 700 bytes pending, a 100-byte packet would pass 775, so the partial record is dropped.
    // Unless that packet was the last, the rest of the answer is then skipped.
    if (FBuf.size() + f.Len > MaxSize) {
        FBuf.clear();
        FSkipping = !last;
        return false;
    }
    FBuf.insert(FBuf.end(), f.Data, f.Data + f.Len);
    if (!last)
        return false;
    bool ok = false;
    // A record needs its 7-byte header, and the LE16 at bytes 5-6 must equal the data after it:
    // 775 bytes with length 768 pass, while 775 bytes with length 700 do not.
    if (FBuf.size() >= LED_GRAPH_HEADER_SIZE) {
        const size_t m =
            static_cast<size_t>(FBuf[LED_REC_GRAPHLEN]) | (static_cast<size_t>(FBuf[LED_REC_GRAPHLEN + 1]) << 8);
        ok = FBuf.size() - LED_GRAPH_HEADER_SIZE == m;
    }
    if (ok)
        complete.assign(FBuf.begin(), FBuf.end());
    // The buffer is emptied whether or not the record passed, so the next answer starts fresh.
    FBuf.clear();
    return ok;
}

} // namespace lumeno
