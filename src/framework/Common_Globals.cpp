/*
 * Stateless bit, packed-BCD and text helpers; each returns a new value built from its arguments
 * and leaves the input untouched.
 */
#include "Common_Globals.h"

namespace lumeno {

uint32_t WithBit(uint32_t value, uint32_t bit)
{
    // Taking the bit modulo 32 keeps the shift in range, so bit 33 acts as bit 1 and WithBit(0,
    // 33) gives 2.
    return value | (1u << (bit % 32u));
}

uint32_t WithoutBit(uint32_t value, uint32_t bit)
{
    return value & ~(1u << (bit % 32u));
}

uint32_t SetBitState(uint32_t value, uint32_t bit, bool state)
{
    return state ? WithBit(value, bit) : WithoutBit(value, bit);
}

bool HasAllBits(uint32_t value, uint32_t mask)
{
    return (value & mask) == mask;
}

uint8_t BcdToByte(uint8_t bcd)
{
    // Example: 0x42 gives 2 + 4 * 10 = 42.
    return static_cast<uint8_t>((bcd & 0x0F) + (bcd >> 4) * 10);
}

uint8_t ByteToBcd(uint8_t value)
{
    // Example: 42 gives (4 << 4) | 2 = 0x42.
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

std::u16string StripControlChars(const std::u16string &text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        if (c > 31)
            out.push_back(c);
    return out;
}

std::u16string RemoveInvalidFileNameChars(const std::u16string &text)
{
    static const std::u16string forbidden = u"\"*/:<>?\\|";
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        if (forbidden.find(c) == std::u16string::npos)
            out.push_back(c);
    return out;
}

} // namespace lumeno
