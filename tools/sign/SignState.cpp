/*
 * Keeps the virtual sign's stored state and the helpers around it: calendar arithmetic counting
 * days and seconds from 2000-01-01, default and sample contents, a line-based text format with
 * hexadecimal records, whole-file reads and atomic writes, and drawing into the tiled graphic
 * bitmap. The sign clock is never stored as a time: ClockOffset holds its distance from the
 * computer's local clock, so SetClock and ClockAt both go through LocalSeconds. Serialize writes
 * every item Parse requires, and Parse accepts a file only when the magic line comes first and
 * each item appears exactly once.
 */
#include "SignState.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeno {

namespace {

// The magic word and format version form the first line of every state file; Parse rejects any
// other version.
const char *const kMagic = "lumeno-sign-state";
const int kFormatVersion = 1;

// Days from 2000-01-01 to the given date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int y, int m, int d)
{
    // Counts from a March-based year, so a leap day falls at the year's end, in 400-year eras of
    // 146097 days. For 2000-01-01: y = 1999, era = 4, yoe = 399, doy = 306, doe = 146037, and
    // 584388 + 146037 - 719468 - 10957 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 - 10957; // 10957 days from 1970 to 2000
}

void CivilFromDays(int64_t z, int &y, int &m, int &d)
{
    // Inverse of DaysFromCivil: the offsets move day 0 (2000-01-01) back to the March-based count,
    // and months 11 and 12 of that count become January and February of the next year.
    z += 719468 + 10957;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Divisible by 4 but not by 100, or divisible by 400: 2000 has a 29-day February.
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
        return 29;
    return days[m - 1];
}

// The computer's local wall-clock time as seconds since 2000-01-01.
int64_t LocalSeconds(std::time_t now)
{
    std::tm tm{};
    // The local wall clock, not UTC, is the reference, so a change of the computer's time zone or
    // daylight saving time moves the sign's clock by the same amount.
    localtime_r(&now, &tm);
    TSignTime t;
    t.Year = tm.tm_year + 1900;
    t.Month = tm.tm_mon + 1;
    t.Day = tm.tm_mday;
    t.Hour = tm.tm_hour;
    t.Minute = tm.tm_min;
    // A leap second (tm_sec 60) is held at 59 so the value stays a valid sign time.
    t.Second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return SignTimeToSeconds(t);
}

std::string ToHex(const uint8_t *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first in lowercase: 0xA5 becomes "a5".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool FromHex(const std::string &hex, std::vector<uint8_t> &out)
{
    // An odd length cannot be whole bytes; digits of either case are accepted.
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// 5 x 7 glyphs, one row per byte, bit 4 the leftmost column.
struct TGlyph {
    char Ch;
    uint8_t Rows[7];
};
const TGlyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
};

void SetText(TSignTextRecord &rec, const std::string &text, uint8_t speed, uint8_t effect, uint8_t showTime)
{
    // Text longer than LED_MAX_TEXT_LEN is cut to that many bytes. The bytes after it are left as
    // they were, so this expects a record already filled by Defaults.
    const size_t n = text.size() > LED_MAX_TEXT_LEN ? LED_MAX_TEXT_LEN : text.size();
    rec[LED_REC_SPEED] = speed;
    rec[LED_REC_EFFECT] = effect;
    rec[LED_REC_SHOWTIME] = showTime;
    rec[LED_REC_TEXTLEN] = static_cast<uint8_t>(n);
    std::memcpy(rec.data() + LED_REC_TEXT, text.data(), n);
}

void FinishGraph(TSignGraphRecord &rec)
{
    // The used bitmap length is stored low byte first: 96 becomes 0x60, 0x00.
    const uint16_t m = SignBitmapLength(rec.data() + LED_REC_BITMAP);
    rec[LED_REC_GRAPHLEN] = static_cast<uint8_t>(m & 0xFF);
    rec[LED_REC_GRAPHLEN + 1] = static_cast<uint8_t>(m >> 8);
}

} // namespace

int64_t SignTimeToSeconds(const TSignTime &t)
{
    return DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

TSignTime SecondsToSignTime(int64_t seconds)
{
    // C++ division truncates toward zero, so a negative remainder is moved into 0..86399 with the
    // day taken one lower: -1 becomes day -1 at 86399, which is 1999-12-31 23:59:59.
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    TSignTime t;
    CivilFromDays(days, t.Year, t.Month, t.Day);
    t.Hour = static_cast<int>(rest / 3600);
    t.Minute = static_cast<int>(rest / 60 % 60);
    t.Second = static_cast<int>(rest % 60);
    return t;
}

bool IsValidSignTime(const TSignTime &t)
{
    // Only years 2000..2099 and real calendar dates count as valid, so 2001-02-29 is refused.
    return t.Year >= 2000 && t.Year <= 2099 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 &&
           t.Day <= DaysInMonth(t.Year, t.Month) && t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 &&
           t.Second >= 0 && t.Second <= 59;
}

TSignSettings TSignState::DefaultSettings()
{
    // Medium speed, consecutive list, brightness 99 (100%), no item in the list.
    return TSignSettings{2, 0, 99, 0, 0};
}

TSignState TSignState::Defaults(const std::string &firmware)
{
    TSignState s;
    s.Settings = DefaultSettings();
    for (int i = 0; i < LED_TEXT_COUNT; ++i) {
        TSignTextRecord &r = s.Texts[i];
        r.fill(0);
        // Each record carries its own slot number, which Parse later requires to match the index
        // on its line.
        r[LED_REC_INDEX] = static_cast<uint8_t>(i);
        r[LED_REC_SPEED] = LED_DEFAULT_VALUE;
        r[LED_REC_BRIGHTNESS] = LED_DEFAULT_VALUE;
        r[LED_REC_EFFECT] = 1;
        r[LED_REC_SHOWTIME] = 5;
    }
    for (int i = 0; i < LED_GRAPH_COUNT; ++i) {
        TSignGraphRecord &r = s.Graphs[i];
        r.fill(0);
        r[LED_REC_INDEX] = static_cast<uint8_t>(i);
        r[LED_REC_SPEED] = LED_DEFAULT_VALUE;
        r[LED_REC_BRIGHTNESS] = LED_DEFAULT_VALUE;
        r[LED_REC_EFFECT] = 0;
        r[LED_REC_SHOWTIME] = 5;
    }
    s.ClockOffset = 0;
    s.Firmware = firmware;
    return s;
}

TSignState TSignState::Sample(const std::string &firmware)
{
    TSignState s = Defaults(firmware);
    SetText(s.Texts[0], "Welcome to Lumeno", 2, 1, 5);
    SetText(s.Texts[1], "Virtual sign - no hardware needed", 3, 1, 5);
    SetText(s.Texts[2], "Open daily 09:00 - 17:00", LED_DEFAULT_VALUE, 0, 8);
    // Only the third text gets a brightness of its own; the other records keep LED_DEFAULT_VALUE.
    s.Texts[2][LED_REC_BRIGHTNESS] = 60;

    // Picture 1: a frame with a row of diamonds inside.
    {
        uint8_t *bmp = s.Graphs[0].data() + LED_REC_BITMAP;
        for (int x = 0; x < LED_GRAPH_WIDTH; ++x) {
            SetSignPixel(bmp, x, 0);
            SetSignPixel(bmp, x, LED_GRAPH_HEIGHT - 1);
        }
        for (int y = 0; y < LED_GRAPH_HEIGHT; ++y) {
            SetSignPixel(bmp, 0, y);
            SetSignPixel(bmp, LED_GRAPH_WIDTH - 1, y);
        }
        for (int x = 4; x < LED_GRAPH_WIDTH - 4; ++x) {
            // d repeats 0..11 every 12 columns and h rises 0..6 and falls again, so the two rows
            // run from 7 and 8 (h = 0) apart to 4 and 11 (h = 6) and back, drawing a chain of
            // diamonds.
            const int d = (x - 4) % 12;
            const int h = d <= 6 ? d : 12 - d; // 0..6..0
            SetSignPixel(bmp, x, 8 - h / 2 - 1);
            SetSignPixel(bmp, x, 7 + h / 2 + 1);
        }
        FinishGraph(s.Graphs[0]);
    }
    // Picture 2: text in the sign's own small font, underlined.
    {
        uint8_t *bmp = s.Graphs[1].data() + LED_REC_BITMAP;
        // Glyphs land on rows 4..10 and DrawSignText returns the column after the last character,
        // so the underline on row 13 spans the whole text.
        const int end = DrawSignText(bmp, 4, "LUMENO VIRTUAL SIGN 1.0");
        for (int x = 2; x < end; ++x)
            SetSignPixel(bmp, x, 13);
        FinishGraph(s.Graphs[1]);
        s.Graphs[1][LED_REC_EFFECT] = 1;
    }
    // Picture 3: a checkerboard of 4 x 4 squares over the first half.
    {
        uint8_t *bmp = s.Graphs[2].data() + LED_REC_BITMAP;
        for (int x = 0; x < LED_GRAPH_WIDTH / 2; ++x)
            for (int y = 0; y < LED_GRAPH_HEIGHT; ++y)
                if (((x / 4) + (y / 4)) % 2 == 0)
                    SetSignPixel(bmp, x, y);
        FinishGraph(s.Graphs[2]);
    }
    // Texts 1-3 and pictures 1-2 in the list.
    const uint16_t mask = 0x0007 | (0x0003 << LED_TEXT_COUNT);
    s.Settings[3] = static_cast<uint8_t>(mask & 0xFF);
    s.Settings[4] = static_cast<uint8_t>(mask >> 8);
    return s;
}

TSignTime TSignState::ClockAt(std::time_t now) const
{
    return SecondsToSignTime(LocalSeconds(now) + ClockOffset);
}

void TSignState::SetClock(const TSignTime &t, std::time_t now)
{
    // The offset is the wanted time minus the local time at `now`: local 10:00:00 and a wanted
    // 10:00:30 give 30, and ClockAt at the same moment returns the wanted time.
    ClockOffset = SignTimeToSeconds(t) - LocalSeconds(now);
}

std::string TSignState::Serialize() const
{
    std::ostringstream out;
    out << kMagic << ' ' << kFormatVersion << '\n';
    out << "# lumeno-sign state file; records are hexadecimal bytes\n";
    // The firmware text is written as hex, so any bytes survive; an empty firmware gives a line
    // with no value, which Parse reads back as empty.
    out << "firmware " << ToHex(reinterpret_cast<const uint8_t *>(Firmware.data()), Firmware.size()) << '\n';
    out << "settings " << ToHex(Settings.data(), Settings.size()) << '\n';
    out << "clock-offset " << ClockOffset << '\n';
    for (int i = 0; i < LED_TEXT_COUNT; ++i)
        out << "text " << i << ' ' << ToHex(Texts[i].data(), Texts[i].size()) << '\n';
    for (int i = 0; i < LED_GRAPH_COUNT; ++i)
        out << "graph " << i << ' ' << ToHex(Graphs[i].data(), Graphs[i].size()) << '\n';
    return out.str();
}

bool TSignState::Parse(const std::string &text, TSignState &out, std::string &error)
{
    // The defaults are only a starting point, because every item must still appear in the file for
    // it to be accepted.
    TSignState s = Defaults("");
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool sawMagic = false, sawFirmware = false, sawSettings = false, sawClock = false;
    std::array<bool, LED_TEXT_COUNT> sawText{};
    std::array<bool, LED_GRAPH_COUNT> sawGraph{};
    auto fail = [&](const std::string &why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // A trailing carriage return is dropped, so files with CRLF line ends parse the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        // The first line that is neither blank nor a comment must be the magic word followed by
        // the version number.
        if (!sawMagic) {
            int version = 0;
            if (key != kMagic || !(fields >> version))
                return fail("not a lumeno-sign state file (expected \"" + std::string(kMagic) + " " +
                            std::to_string(kFormatVersion) + "\")");
            if (version != kFormatVersion)
                return fail("unsupported state file version " + std::to_string(version));
            sawMagic = true;
            continue;
        }
        std::vector<std::string> args;
        for (std::string a; fields >> a;)
            args.push_back(a);
        std::vector<uint8_t> bytes;
        if (key == "firmware") {
            if (sawFirmware)
                return fail("firmware given twice");
            if (args.size() > 1 || (args.size() == 1 && !FromHex(args[0], bytes)))
                return fail("firmware must be hexadecimal bytes");
            if (bytes.size() > 1024)
                return fail("firmware text longer than 1024 bytes");
            s.Firmware.assign(bytes.begin(), bytes.end());
            sawFirmware = true;
        } else if (key == "settings") {
            if (sawSettings)
                return fail("settings given twice");
            // Exactly LED_SETTINGS_SIZE bytes, no more and no fewer, are accepted.
            if (args.size() != 1 || !FromHex(args[0], bytes) || bytes.size() != LED_SETTINGS_SIZE)
                return fail("settings must be 5 hexadecimal bytes");
            std::copy(bytes.begin(), bytes.end(), s.Settings.begin());
            sawSettings = true;
        } else if (key == "clock-offset") {
            if (sawClock)
                return fail("clock-offset given twice");
            if (args.size() != 1)
                return fail("clock-offset needs one number");
            char *end = nullptr;
            // errno is cleared so an out-of-range value from strtoll can be seen, and *end must be
            // the terminator so trailing characters such as "30s" are refused.
            errno = 0;
            const long long v = std::strtoll(args[0].c_str(), &end, 10);
            // About 200 years either way is more than the clock can show.
            if (errno != 0 || *end != '\0' || v > 6400000000LL || v < -6400000000LL)
                return fail("clock-offset is not a number of seconds");
            s.ClockOffset = v;
            sawClock = true;
        } else if (key == "text" || key == "graph") {
            const bool isText = key == "text";
            const int count = isText ? LED_TEXT_COUNT : LED_GRAPH_COUNT;
            const size_t size = isText ? LED_TEXT_RECORD_SIZE : LED_GRAPH_RECORD_SIZE;
            // The index must be one digit below the count, so "text 3" names slot 3 and "text 10"
            // is refused.
            if (args.size() != 2 || args[0].size() != 1 || args[0][0] < '0' || args[0][0] >= '0' + count)
                return fail(key + " needs an index 0.." + std::to_string(count - 1) + " and a record");
            const int index = args[0][0] - '0';
            bool &seen = isText ? sawText[index] : sawGraph[index];
            if (seen)
                return fail(key + " " + args[0] + " given twice");
            if (!FromHex(args[1], bytes) || bytes.size() != size)
                return fail(key + " record must be " + std::to_string(size) + " hexadecimal bytes");
            if (bytes[LED_REC_INDEX] != index)
                return fail(key + " record " + args[0] + " carries another index");
            if (isText) {
                if (bytes[LED_REC_TEXTLEN] > LED_MAX_TEXT_LEN)
                    return fail("text length above 250");
                std::copy(bytes.begin(), bytes.end(), s.Texts[index].begin());
            } else {
                // The stored graphic length is read low byte first: 0x00 0x03 gives 768.
                const unsigned m = bytes[LED_REC_GRAPHLEN] | (bytes[LED_REC_GRAPHLEN + 1] << 8);
                if (m > LED_MAX_GRAPH_LEN)
                    return fail("graphic data length above 768");
                std::copy(bytes.begin(), bytes.end(), s.Graphs[index].begin());
            }
            seen = true;
        } else {
            return fail("unknown item \"" + key + "\"");
        }
    }
    lineNo = 0;
    if (!sawMagic)
        return fail("empty file, not a lumeno-sign state file");
    if (!sawFirmware || !sawSettings || !sawClock)
        return fail("incomplete state file (firmware, settings or clock-offset missing)");
    for (int i = 0; i < LED_TEXT_COUNT; ++i)
        if (!sawText[i])
            return fail("incomplete state file (text " + std::to_string(i) + " missing)");
    for (int i = 0; i < LED_GRAPH_COUNT; ++i)
        if (!sawGraph[i])
            return fail("incomplete state file (graph " + std::to_string(i) + " missing)");
    // `out` is assigned only here, so a failed parse leaves the caller's state unchanged.
    out = s;
    return true;
}

bool WriteFileAtomically(const std::string &path, const std::string &text, std::string &error)
{
    // The temporary file sits beside the target and carries the process id, so the final rename
    // stays within one filesystem and replaces the old file in one step.
    const std::string tmp = path + ".tmp." + std::to_string(getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // An interrupted write is retried and a short write continues from `done`, so the loop
            // ends only when all of the text is written or an error occurs.
            if (errno == EINTR)
                continue;
            error = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // fsync runs before the rename so the new content is on disk before the name points at it; a
    // failing close counts as a write error too.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = "cannot write " + tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string &path, std::string &text, bool &missing, std::string &error)
{
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // `missing` marks a file that does not exist apart from other open errors, so a caller can
        // tell a first run from a real failure.
        missing = errno == ENOENT;
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    text.clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        // Reading stops with an error once the text passes 1 MiB.
        if (text.size() > (1u << 20)) {
            error = path + " is far too large for a state file";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

void SetSignPixel(uint8_t *bitmap, int x, int y)
{
    if (x < 0 || x >= LED_GRAPH_WIDTH || y < 0 || y >= LED_GRAPH_HEIGHT)
        return;
    // The bitmap is stored in 16-column tiles of 32 bytes: two bytes per row, the first byte
    // holding tile columns 0..7 with the leftmost column in bit 7. For x = 21, y = 3: tile 1, byte
    // 32 + 6 = 38, bit 0x80 >> 5 = 0x04.
    const int tile = x / 16;
    const int byte = tile * 32 + y * 2 + ((x % 16) >= 8 ? 1 : 0);
    bitmap[byte] = static_cast<uint8_t>(bitmap[byte] | (0x80 >> (x % 8)));
}

bool GetSignPixel(const uint8_t *bitmap, int x, int y)
{
    if (x < 0 || x >= LED_GRAPH_WIDTH || y < 0 || y >= LED_GRAPH_HEIGHT)
        return false;
    const int tile = x / 16;
    const int byte = tile * 32 + y * 2 + ((x % 16) >= 8 ? 1 : 0);
    return (bitmap[byte] & (0x80 >> (x % 8))) != 0;
}

uint16_t SignBitmapLength(const uint8_t *bitmap)
{
    // Scans tiles from the last one backwards and returns the size up to the last tile holding any
    // set pixel, so only tile 2 being used gives 96, and an empty bitmap gives 0.
    for (int tile = LED_GRAPH_WIDTH / 16 - 1; tile >= 0; --tile)
        for (int i = 0; i < 32; ++i)
            if (bitmap[tile * 32 + i] != 0)
                return static_cast<uint16_t>((tile + 1) * 32);
    return 0;
}

int DrawSignText(uint8_t *bitmap, int x, const std::string &text)
{
    for (char c : text) {
        // Lowercase letters are drawn as uppercase; a character missing from kFont draws nothing
        // but still takes its 6 columns (5 for the glyph and 1 for the gap).
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        for (const TGlyph &g : kFont) {
            if (g.Ch != c)
                continue;
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g.Rows[row] & (0x10 >> col))
                        SetSignPixel(bitmap, x + col, 4 + row);
            break;
        }
        x += 6;
    }
    return x;
}

} // namespace lumeno
