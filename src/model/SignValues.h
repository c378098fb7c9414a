#pragma once
// The sign's table values in words and numbers, for every client: speeds,
// brightness levels, effects and display modes, each accepted as the table's
// text (any case, e.g. "fast", "60%", "scroll left", "text 3", "default") or
// as a number. Pure functions.

#include <cstdint>
#include <string>

namespace lumeno {

// Speed: "very slow" .. "very fast" or 0..4; "default" (255) when allowed.
bool ParseSpeed(const std::string &text, bool allowDefault, uint8_t &out);
// Brightness: "10%" .. "100%" (the table values 0, 20, 40, 60, 80, 99) or a
// value 0..99 ("100" is taken as the table's top value 99); "default" (255)
// when allowed.
bool ParseBrightness(const std::string &text, bool allowDefault, uint8_t &out);
// Effect: "static", "scroll left" or 0..1.
bool ParseEffect(const std::string &text, uint8_t &out);
// Display mode: "consecutive list", "clock", "text 1".."text 10",
// "graphic 1".."graphic 4" or 0..15.
bool ParseMode(const std::string &text, uint8_t &out);
// Whole number in [min, max].
bool ParseNumber(const std::string &text, long min, long max, long &out);
// "yes"/"no" (also "y"/"n", "true"/"false", "1"/"0", "on"/"off").
bool ParseYesNo(const std::string &text, bool &out);

// Texts for output: the table text, "Default" for 255, or the number.
std::string SpeedText(uint8_t value);
std::string BrightnessText(uint8_t value);
std::string EffectText(uint8_t value);
std::string ModeText(uint8_t value);

// Lower case, inner runs of blanks, '_' and '-' made one blank, ends trimmed.
std::string NormalizeWord(const std::string &text);

} // namespace lumeno
