#pragma once
// Small helpers shared by the model's document code (parameter document,
// hardware model, backup files): issue texts, hexadecimal fields, attribute
// writing. Private to src/model; pure functions, any thread.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include <pugixml.hpp>

#include <QtGlobal>

namespace lumeno::docdetail {

inline const char *const kUnableToParse = QT_TRANSLATE_NOOP("Backup", "Unable to parse XML!");
inline const char *const kDigestAlgorithm = "SHA-256";
inline const char *const kHashSuffix = "@archivestamp";
inline const char *const kPreviousVersionText = QT_TRANSLATE_NOOP(
    "Backup", "This is Previous version of the XML Backup. Some incompatibilities might be ignored or "
              "converted! Upon saving, the XML Backup will be transformed to the latest compatible "
              "format. If considered necessary, create a backup copy in advance!");

inline std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return std::string();
    return std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

const char kHexDigits[] = "0123456789ABCDEF";

inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The characters pos .. pos+len-1 of `s` (fewer when `s` is shorter) read as
// one hexadecimal number; text that is empty or not hexadecimal gives 0.
inline uint32_t HexField(const std::string &s, size_t pos, size_t len)
{
    if (pos >= s.size())
        return 0;
    const size_t end = std::min(s.size(), pos + len);
    uint32_t v = 0;
    for (size_t i = pos; i < end; ++i) {
        const int d = HexDigit(s[i]);
        if (d < 0)
            return 0;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

inline void SetAttr(pugi::xml_node node, const char *name, const char *value)
{
    pugi::xml_attribute a = node.attribute(name);
    if (!a)
        a = node.append_attribute(name);
    a.set_value(value);
}

inline void SetAttr(pugi::xml_node node, const char *name, const std::string &value)
{
    SetAttr(node, name, value.c_str());
}

inline const uint8_t *Bytes(const void *p)
{
    return static_cast<const uint8_t *>(p);
}

} // namespace lumeno::docdetail
