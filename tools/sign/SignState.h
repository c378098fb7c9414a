#pragma once
// Everything the virtual sign remembers: the settings block, the ten text
// records, the four graphic records, its clock and its firmware text; plus
// the state file that lets it survive a restart.
//
// State file (text, one item per line, '#' starts a comment line):
//   lumeno-sign-state 1
//   firmware <hex bytes of the firmware text>
//   settings <10 hex digits: speed, mode, brightness, list mask low, high>
//   clock-offset <signed seconds the sign's clock runs ahead of local time>
//   text <0..9> <512 hex digits: the 256-byte text record>
//   graph <0..3> <1550 hex digits: the 775-byte graphic record>
// Every item must be present exactly once; anything else makes the file
// unusable and loading reports the line and the reason.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "LED_Commands.h"

namespace lumeno {

using TSignSettings = std::array<uint8_t, LED_SETTINGS_SIZE>;
using TSignTextRecord = std::array<uint8_t, LED_TEXT_RECORD_SIZE>;
using TSignGraphRecord = std::array<uint8_t, LED_GRAPH_RECORD_SIZE>;

// A calendar moment as the sign's clock shows it.
struct TSignTime {
    int Year = 2000; // full year, 2000..2099
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

struct TSignState {
    TSignSettings Settings{};
    std::array<TSignTextRecord, LED_TEXT_COUNT> Texts{};
    std::array<TSignGraphRecord, LED_GRAPH_COUNT> Graphs{};
    // Seconds the sign's clock runs ahead of the computer's local time.
    int64_t ClockOffset = 0;
    std::string Firmware;

    // Factory state: medium speed, consecutive list, full brightness, empty
    // list; empty items that use the default speed and brightness.
    static TSignState Defaults(const std::string &firmware);
    // The factory state with a few texts and pictures to look at.
    static TSignState Sample(const std::string &firmware);

    static TSignSettings DefaultSettings();

    // The sign's clock at the local wall-clock moment `now`.
    TSignTime ClockAt(std::time_t now) const;
    // Sets ClockOffset so that the clock shows `t` at the moment `now`.
    void SetClock(const TSignTime &t, std::time_t now);

    // Text of the state file.
    std::string Serialize() const;
    // Parses a state file's text into `out`; on failure returns false and a
    // reason naming the line.
    static bool Parse(const std::string &text, TSignState &out, std::string &error);
};

// Writes `text` to `path` atomically (a temporary file beside it, then a
// rename), so a crash never leaves half a file. Returns false with a reason.
bool WriteFileAtomically(const std::string &path, const std::string &text, std::string &error);
// Reads a whole file. Returns false with a reason; `missing` tells whether
// the file simply does not exist.
bool ReadWholeFile(const std::string &path, std::string &text, bool &missing, std::string &error);

// Seconds since 2000-01-01 00:00:00 of a calendar moment, and back.
int64_t SignTimeToSeconds(const TSignTime &t);
TSignTime SecondsToSignTime(int64_t seconds);
// True when the date and time exist (year 2000..2099).
bool IsValidSignTime(const TSignTime &t);

// Puts `text` (upper case letters, digits and a few signs; others are
// blank) into a 384 x 16 graphic bitmap at column x, rows 4..10, with the
// sign's tile layout. Returns the column after the text.
int DrawSignText(uint8_t *bitmap, int x, const std::string &text);
// Lights one pixel of a 384 x 16 graphic bitmap (outside pixels are ignored).
void SetSignPixel(uint8_t *bitmap, int x, int y);
bool GetSignPixel(const uint8_t *bitmap, int x, int y);
// Data length the sign stores for a bitmap: whole tiles up to the last one
// with a lit pixel.
uint16_t SignBitmapLength(const uint8_t *bitmap);

} // namespace lumeno
