/*
 * Turns sign values typed by people into table bytes, and table bytes back into text. Each parser
 * first normalizes its input with NormalizeWord. ParseSpeed, ParseEffect and ParseMode then try
 * the input as a plain number within the table's index range, and only after that as a table text.
 * ParseBrightness tries its text table before the number. The text functions do the reverse for
 * output and fall back to the decimal number for values past a table.
 */
#include "SignValues.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "LED_Commands.h"

namespace lumeno {

std::string NormalizeWord(const std::string &text)
{
    std::string out;
    // Separators are only remembered in `blank` and become one space just before the next kept
    // character. Leading ones are dropped because out is still empty, and trailing ones are never
    // emitted, so "  Scroll_-Left " becomes "scroll left".
    bool blank = false;
    for (unsigned char c : text) {
        if (std::isspace(c) || c == '_' || c == '-') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out.push_back(' ');
        blank = false;
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

bool ParseNumber(const std::string &text, long min, long max, long &out)
{
    if (text.empty())
        return false;
    // Digits only: a sign, a blank or a decimal point is refused here, so strtol sees nothing but
    // digits. A digit string too long for long sets errno and fails the parse.
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

template <size_t N>
static int FindText(const std::array<const char *, N> &table, const std::string &word)
{
    // Table entries are normalized on every comparison, so a table text with any case or
    // separators still matches a normalized word.
    for (size_t i = 0; i < N; ++i)
        if (NormalizeWord(table[i]) == word)
            return static_cast<int>(i);
    return -1;
}

bool ParseSpeed(const std::string &text, bool allowDefault, uint8_t &out)
{
    const std::string w = NormalizeWord(text);
    if (allowDefault && w == "default") {
        out = LED_DEFAULT_VALUE;
        return true;
    }
    long n = 0;
    // The accepted range is the table's indices. With a five-entry table "4" is taken as a number,
    // while "5" falls through to the text lookup and fails there.
    if (ParseNumber(w, 0, static_cast<long>(LED_Speeds.size()) - 1, n)) {
        out = static_cast<uint8_t>(n);
        return true;
    }
    const int i = FindText(LED_Speeds, w);
    if (i < 0)
        return false;
    out = static_cast<uint8_t>(i);
    return true;
}

bool ParseBrightness(const std::string &text, bool allowDefault, uint8_t &out)
{
    std::string w = NormalizeWord(text);
    if (allowDefault && w == "default") {
        out = LED_DEFAULT_VALUE;
        return true;
    }
    const int i = FindText(LED_BrightnessTexts, w);
    if (i >= 0) {
        out = LED_BrightnessValues[static_cast<size_t>(i)];
        return true;
    }
    // Only a trailing '%' is stripped, and only after the text lookup, so "60%" can first match a
    // table text and otherwise parses as 60.
    if (!w.empty() && w.back() == '%')
        w.pop_back();
    long n = 0;
    if (!ParseNumber(w, 0, 100, n))
        return false;
    // 100 is the one accepted value above the table's top value 99, so it maps to 99; values 0..99
    // pass through unchanged.
    out = static_cast<uint8_t>(n == 100 ? 99 : n);
    return true;
}

bool ParseEffect(const std::string &text, uint8_t &out)
{
    const std::string w = NormalizeWord(text);
    long n = 0;
    if (ParseNumber(w, 0, static_cast<long>(LED_Effects.size()) - 1, n)) {
        out = static_cast<uint8_t>(n);
        return true;
    }
    const int i = FindText(LED_Effects, w);
    if (i < 0)
        return false;
    out = static_cast<uint8_t>(i);
    return true;
}

bool ParseMode(const std::string &text, uint8_t &out)
{
    const std::string w = NormalizeWord(text);
    long n = 0;
    if (ParseNumber(w, 0, static_cast<long>(LED_DisplayModes.size()) - 1, n)) {
        out = static_cast<uint8_t>(n);
        return true;
    }
    int i = FindText(LED_DisplayModes, w);
    // Numbers were tried first, so "3" means mode 3. The compact forms below compare each table
    // text with its spaces removed, so "text3" matches a table entry reading "Text 3".
    if (i < 0) {
        // Short forms: "list", "text3", "graphic2".
        if (w == "list" || w == "consecutive")
            i = 0;
        else
            for (size_t k = 0; k < LED_DisplayModes.size() && i < 0; ++k) {
                std::string t = NormalizeWord(LED_DisplayModes[k]);
                std::string compact;
                for (char c : t)
                    if (c != ' ')
                        compact.push_back(c);
                if (compact == w)
                    i = static_cast<int>(k);
            }
    }
    if (i < 0)
        return false;
    out = static_cast<uint8_t>(i);
    return true;
}

bool ParseYesNo(const std::string &text, bool &out)
{
    const std::string w = NormalizeWord(text);
    if (w == "yes" || w == "y" || w == "true" || w == "1" || w == "on") {
        out = true;
        return true;
    }
    if (w == "no" || w == "n" || w == "false" || w == "0" || w == "off") {
        out = false;
        return true;
    }
    return false;
}

std::string SpeedText(uint8_t value)
{
    if (value == LED_DEFAULT_VALUE)
        return "Default";
    // Any value past the table, other than 255, prints as its number, so 7 gives "7".
    if (value < LED_Speeds.size())
        return LED_Speeds[value];
    return std::to_string(value);
}

std::string BrightnessText(uint8_t value)
{
    if (value == LED_DEFAULT_VALUE)
        return "Default";
    return LED_BrightnessTexts[static_cast<size_t>(BrightnessToIndex(value))];
}

std::string EffectText(uint8_t value)
{
    if (value < LED_Effects.size())
        return LED_Effects[value];
    return std::to_string(value);
}

std::string ModeText(uint8_t value)
{
    if (value < LED_DisplayModes.size())
        return LED_DisplayModes[value];
    return std::to_string(value);
}

} // namespace lumeno
