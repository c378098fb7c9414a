/*
 * Compares placement records and reads or writes them as five keys of an INI section through
 * IIniAccess.
 */
#include "FormParameters.h"

#include "IniAccess.h"

namespace lumeno {

bool operator==(const TFormParameters &a, const TFormParameters &b)
{
    // Maximized is compared as a truth value, so 1 and 2 count as equal.
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height &&
           (a.Maximized != 0) == (b.Maximized != 0);
}

TFormParameters ReadFormParameters(IIniAccess &ini, const std::string &section, const TFormParameters &defaults)
{
    TFormParameters p;
    p.X = ini.ReadInteger(section, "X", defaults.X);
    p.Y = ini.ReadInteger(section, "Y", defaults.Y);
    p.Width = ini.ReadInteger(section, "W", defaults.Width);
    p.Height = ini.ReadInteger(section, "H", defaults.Height);
    // The value is stored as a boolean and turned back into 0 or 1, which keeps the one-byte field
    // in its range.
    p.Maximized = ini.ReadBool(section, "M", defaults.Maximized != 0) ? 1 : 0;
    return p;
}

void WriteFormParameters(IIniAccess &ini, const std::string &section, const TFormParameters &p)
{
    ini.WriteInteger(section, "X", p.X);
    ini.WriteInteger(section, "Y", p.Y);
    ini.WriteInteger(section, "W", p.Width);
    ini.WriteInteger(section, "H", p.Height);
    ini.WriteBool(section, "M", p.Maximized != 0);
}

} // namespace lumeno
