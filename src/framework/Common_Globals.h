#pragma once
// Small pure helpers shared by every layer: bit tests, packed BCD and text
// cleaning. They keep no state and may be called from any thread.
// The window routines (control walking, placement, glyphs) live in
// Common_GlobalsWidgets.h so that the link and the model stay free of Widgets.

#include <cstdint>
#include <string>

namespace lumeno {

// Value with bit `bit` (taken modulo 32) set / cleared.
uint32_t WithBit(uint32_t value, uint32_t bit);
uint32_t WithoutBit(uint32_t value, uint32_t bit);
// WithBit when `state` is true, else WithoutBit.
uint32_t SetBitState(uint32_t value, uint32_t bit, bool state);
// True when every bit of `mask` is set in `value`.
bool HasAllBits(uint32_t value, uint32_t mask);

// Packed BCD (high nibble tens, low nibble units) to a plain number and back.
uint8_t BcdToByte(uint8_t bcd);
uint8_t ByteToBcd(uint8_t value);

// Text without characters of code 0 to 31.
std::u16string StripControlChars(const std::u16string &text);
// Text without the nine characters that file names may not hold:
// " * / : < > ? \ |
std::u16string RemoveInvalidFileNameChars(const std::u16string &text);

} // namespace lumeno
