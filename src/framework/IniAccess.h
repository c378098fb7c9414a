#pragma once
// The small view of an INI file that the placement routines need. The settings
// file class implements it; tests implement it in memory. Texts are UTF-8.
// Calls come from the window thread only.

#include <cstdint>
#include <string>

namespace lumeno {

class IIniAccess {
public:
    virtual ~IIniAccess() = default;

    // Value of `key` in `section`, or `defaultValue` when the key is missing.
    virtual std::string ReadString(const std::string &section, const std::string &key,
                                   const std::string &defaultValue) = 0;
    // Integer value; a missing key or a text that is not a number gives the default.
    virtual int32_t ReadInteger(const std::string &section, const std::string &key, int32_t defaultValue) = 0;
    // Boolean value: a non-zero integer is true; missing or unreadable gives the default.
    virtual bool ReadBool(const std::string &section, const std::string &key, bool defaultValue) = 0;

    // Writes replace the key in place or append it to its section.
    virtual void WriteString(const std::string &section, const std::string &key, const std::string &value) = 0;
    virtual void WriteInteger(const std::string &section, const std::string &key, int32_t value) = 0;
    // Written as "1" or "0".
    virtual void WriteBool(const std::string &section, const std::string &key, bool value) = 0;
};

} // namespace lumeno
