#pragma once
// Window placement record and its INI form. The record is also part of the
// settings record image, so its layout is fixed: four little-endian 32-bit
// signed numbers and one byte, packed, 17 bytes. No Qt here: the settings
// module uses these routines without widgets.

#include <cstdint>
#include <string>

namespace lumeno {

class IIniAccess;

#pragma pack(push, 1)
struct TFormParameters {
    int32_t X = -1; // -1: not set
    int32_t Y = -1;
    int32_t Width = -1;
    int32_t Height = -1;
    uint8_t Maximized = 0; // 0 or 1
};
#pragma pack(pop)
static_assert(sizeof(TFormParameters) == 17, "TFormParameters must stay 17 bytes");

// Which parts of a placement ApplyFormParameters applies (a set of bits).
enum TFormPlacementFlag : uint32_t {
    fpState = 1,    // normal or maximised
    fpSize = 2,     // width and height
    fpPosition = 4, // left and top
};
using TFormPlacementFlags = uint32_t;

bool operator==(const TFormParameters &a, const TFormParameters &b);
inline bool operator!=(const TFormParameters &a, const TFormParameters &b)
{
    return !(a == b);
}

// Keys "X", "Y", "W", "H" (integers) and "M" (boolean) of `section`, each
// falling back to the matching field of `defaults`.
TFormParameters ReadFormParameters(IIniAccess &ini, const std::string &section, const TFormParameters &defaults);
// Writes the same five keys in the order X, Y, W, H, M.
void WriteFormParameters(IIniAccess &ini, const std::string &section, const TFormParameters &p);

} // namespace lumeno
