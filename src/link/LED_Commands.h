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
constexpr size_t LED_TEXT_HEADER_SIZE = 6;     // index, speed, brightness, effect, show time, length
constexpr size_t LED_MAX_TEXT_LEN = 250;
constexpr size_t LED_GRAPH_RECORD_SIZE = 775;
constexpr size_t LED_GRAPH_HEADER_SIZE = 7;    // index, speed, brightness, effect, show time, length (2)
constexpr size_t LED_MAX_GRAPH_LEN = 768;
constexpr size_t LED_GRAPH_PIECE_SIZE = 256;   // largest payload of one graphic write frame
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
    LED_REC_TEXTLEN = 5,   // text record: one length byte
    LED_REC_TEXT = 6,
    LED_REC_GRAPHLEN = 5,  // graphic record: 16-bit little-endian length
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

} // namespace lumeno
