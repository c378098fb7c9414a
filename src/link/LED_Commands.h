#pragma once
// The sign's command set: command codes, flags, payload layouts, value tables,
// queue markers and queue options, and the small pieces of protocol logic that
// both the window and the command-line tool use (frames for change records,
// graphic answer reassembly, the set-clock payload, the brightness lookup).
//
// Thread-safety: everything here is either a constant or a pure function,
// callable from any thread. TGraphAssembler is a plain object owned by one
// thread (the one that receives the answers).

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace lumeno {

// Module number of every frame the tool builds (sent as 0x01, 0x20).
constexpr uint16_t LED_MODULE_NUMBER = 0x2001;

// Command codes (bit 7 clear; the sign answers with code | 0x80).
enum : uint8_t {
    cmdWriteText = 1,
    cmdReadText = 2,
    cmdWriteGraph = 3,
    cmdReadGraph = 4,
    cmdSetClock = 7,
    cmdReadClock = 8,
    cmdWriteSettings = 9,
    cmdReadSettings = 10,
    cmdReset = 11,
    cmdReadFW = 12,
};
constexpr uint8_t LED_ANSWER_BIT = 0x80;

// Flag byte values.
enum : uint8_t {
    LED_FLAG_MORE = 0,     // data packet, more follow / split graphic piece that is not the last
    LED_FLAG_LAST = 2,     // only or last data packet; every ordinary command
    LED_FLAG_ACK_MORE = 3, // acknowledge of a packet that carried flag 0
    LED_FLAG_ACK_LAST = 4, // acknowledge of a packet that carried flag 2
};

// Record sizes and bounds.
constexpr size_t LED_SETTINGS_SIZE = 5;
constexpr size_t LED_CLOCK_SIZE = 6;
constexpr size_t LED_TEXT_RECORD_SIZE = 256;
constexpr size_t LED_TEXT_HEADER_SIZE = 6; // index, speed, brightness, effect, show time, length
constexpr size_t LED_MAX_TEXT_LEN = 250;
constexpr size_t LED_GRAPH_RECORD_SIZE = 775;
constexpr size_t LED_GRAPH_HEADER_SIZE = 7; // index, speed, brightness, effect, show time, length (2)
constexpr size_t LED_MAX_GRAPH_LEN = 768;
constexpr size_t LED_GRAPH_PIECE_SIZE = 256; // largest payload of one graphic write frame
constexpr int LED_TEXT_COUNT = 10;
constexpr int LED_GRAPH_COUNT = 4;
constexpr int LED_GRAPH_WIDTH = 384;
constexpr int LED_GRAPH_HEIGHT = 16;

// Byte meaning "use the default" in an item's speed or brightness.
constexpr uint8_t LED_DEFAULT_VALUE = 255;

// Text record offsets.
enum : size_t {
    LED_REC_INDEX = 0,
    LED_REC_SPEED = 1,
    LED_REC_BRIGHTNESS = 2,
    LED_REC_EFFECT = 3,
    LED_REC_SHOWTIME = 4,
    LED_REC_TEXTLEN = 5, // text record: one length byte
    LED_REC_TEXT = 6,
    LED_REC_GRAPHLEN = 5, // graphic record: 16-bit little-endian length
    LED_REC_BITMAP = 7,
};

// Queue markers (never sent to the sign).
enum : int32_t {
    LED_MARKER_READ_START = 2,
    LED_MARKER_READ_END = 3,
    LED_MARKER_WRITE_START = 1000,
    LED_MARKER_WRITE_END = 1100,
};

// Change record tags produced by the model.
enum : int32_t {
    UID_WRITE_START = 1000,
    UID_SETTINGS = 1001,
    UID_TEXT = 1002,
    UID_GRAPH = 1003,
    UID_WRITE_END = 1100,
};

// Value tables.
extern const std::array<const char *, 16> LED_DisplayModes;
extern const std::array<const char *, 5> LED_Speeds;
extern const std::array<const char *, 6> LED_BrightnessTexts;
extern const std::array<uint8_t, 6> LED_BrightnessValues; // 0, 20, 40, 60, 80, 99
extern const std::array<const char *, 2> LED_Effects;

// Brightness lookup: the first table index whose value is at least the byte;
// a byte above 99 gives the last index (5).
int BrightnessToIndex(uint8_t value);
// The table value of an index; indices outside 0..5 are clamped to that range.
uint8_t IndexToBrightness(int index);

// The 7-bit command code of a command byte (answers carry bit 7 set).
constexpr uint8_t LEDCode(uint8_t command)
{
    return static_cast<uint8_t>(command & 0x7F);
}
// Text for messages and traces: "ReadText", "WriteGraph", ...; "Unknown" for
// codes outside the command set. Bit 7 is ignored.
const char *CommandName(uint8_t code);

// A view of one received frame (escape byte through check byte). Data points
// into the frame and is valid as long as the frame's bytes are.
struct TLEDFrame {
    uint16_t ModNum = 0;
    uint8_t Command = 0;
    uint16_t Len = 0;
    uint8_t Flag = 0;
    const uint8_t *Data = nullptr; // Len bytes
};
// Fills `out` from a whole frame; false when the frame is shorter than its
// header and check byte (8 bytes) or than its length field says. Never reads
// beyond `size`.
bool ParseLEDFrame(const uint8_t *frame, size_t size, TLEDFrame &out);
// An acknowledge from the sign: answer bit set and flag 3 or 4.
bool IsLEDAcknowledge(const TLEDFrame &f);

// Command body (module number through data) as the connection's
// AddCQCommand takes it: 01 20 code LEN(LE16) flag payload. A payload longer
// than 65535 bytes is cut to that length.
std::vector<uint8_t> MakeCommandBody(uint8_t code, const uint8_t *payload, size_t len, uint8_t flag = LED_FLAG_LAST);
// Body of the tool's acknowledge: 01 20 (code & 0x7F) 01 00 flag 00.
std::vector<uint8_t> MakeAckBody(uint8_t code, uint8_t flag);

// One entry of a queue plan: either a marker (never sent; handed back when the
// queue reaches it) or a command body with its queue options.
struct TLEDQueueItem {
    bool IsMarker = false;
    int32_t Marker = 0;
    std::vector<uint8_t> Body; // command body, or the marker's data
    bool WaitResponse = false;
    bool InFront = false;
    bool MultiResponse = false;
    // The caller's label of a command, handed back with its time-out and
    // refusal notices (0: none).
    uint32_t Tag = 0;
};
// A marker entry with a copy of `size` bytes of `data` (may be null/0).
TLEDQueueItem MakeMarkerItem(int32_t marker, const uint8_t *data = nullptr, size_t size = 0);
// A read: wait on, in front off, multi-response on. With index >= 0 the
// payload is that one index byte, otherwise there is none.
TLEDQueueItem MakeReadItem(uint8_t code, int index = -1);
// A write: wait on, in front off, multi-response off.
TLEDQueueItem MakeWriteItem(uint8_t code, const uint8_t *payload, size_t len, uint8_t flag = LED_FLAG_LAST);

// The complete read of a sign: marker 2; read firmware; read clock; read
// settings; ten text reads (index 0..9); four graphic reads (index 0..3); marker 3.
std::vector<TLEDQueueItem> FullReadPlan();
// One clock read.
std::vector<TLEDQueueItem> ReadClockPlan();
// One set-clock write with the given local time.
std::vector<TLEDQueueItem> SetClockPlan(const std::tm &local);
// The entries for one change record of the model:
//   1000 / 1100: a marker with the record's data;
//   1001: write settings with the 5-byte block;
//   1002: write text with the first 6 + n bytes (n = byte 5, at most 250);
//   1003: write graphic with the first 7 + m bytes (m = LE16 at 5-6, at most
//         768): one frame with flag 2 when m <= 256, otherwise pieces of at
//         most 256 bytes with flag 0, the last with flag 2;
//   any other uid: nothing.
// A record shorter than its layout is taken as zero-filled; the length fields
// of the bytes sent carry the bounded lengths. Never reads beyond `size`.
std::vector<TLEDQueueItem> ChangeRecordPlan(int32_t uid, const uint8_t *data, size_t size);

// Set-clock payload: BCD second, minute, hour, day, month, year within the
// century. Fields outside 0..99 are clamped (the year is taken modulo 100).
std::vector<uint8_t> SetClockPayload(int sec, int min, int hour, int day, int month, int year);
// The same from a local broken-down time (tm_year counts from 1900, tm_mon from 0).
std::vector<uint8_t> SetClockPayload(const std::tm &local);

// A clock as the sign sends it, decoded from BCD. Missing bytes count as 0.
struct TLEDClock {
    int Second = 0;
    int Minute = 0;
    int Hour = 0;
    int Day = 0;
    int Month = 0;
    int Year = 0; // within the century, 0..99
};
TLEDClock DecodeClock(const uint8_t *data, size_t size);

// Record helpers. Each reads only the bytes that are there (a missing byte is 0).
// Text length byte of a text record, at most 250.
uint8_t TextLength(const uint8_t *rec, size_t size);
// Data length of a graphic record (LE16 at bytes 5-6), at most 768.
uint16_t GraphDataLength(const uint8_t *rec, size_t size);
// Writes a graphic data length into bytes 5-6 of a record of at least 7 bytes.
void SetGraphDataLength(uint8_t *rec, uint16_t length);
// A copy of `size` bytes of `data` cut or zero-filled to `recordSize` bytes.
std::vector<uint8_t> FitRecord(const uint8_t *data, size_t size, size_t recordSize);
// The firmware version text of an answer to 12: exactly the payload bytes.
std::string FirmwareText(const TLEDFrame &f);

// Joins the data packets of a graphic answer (code 4). A data packet with a
// non-empty payload is appended; at a packet with flag exactly 2 the buffer
// is checked (its length - 7 must equal the LE16 at its bytes 5-6) and
// emptied either way. A flag-2 packet without payload is ignored as a whole.
// Acknowledges and other codes are ignored. The buffer never holds more than
// one graphic record: a longer answer is dropped up to and including its
// last packet (flag 2), and the next answer starts empty.
class TGraphAssembler {
public:
    static constexpr size_t MaxSize = LED_GRAPH_RECORD_SIZE;

    TGraphAssembler();
    // True when `f` completed a graphic record; it is then in `complete`.
    bool Feed(const TLEDFrame &f, std::vector<uint8_t> &complete);
    // Forgets any partial answer.
    void Reset();
    // Bytes collected so far.
    size_t Pending() const { return FBuf.size(); }
    // True while the rest of an over-long answer is being skipped.
    bool Skipping() const { return FSkipping; }

private:
    std::vector<uint8_t> FBuf;
    bool FSkipping = false;
};

} // namespace lumeno
