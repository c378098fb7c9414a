/*
 * Renders a THWDataValidator as JSON or as plain text lines, and describes where two models differ
 * item by item. Each item's settings are read from its record bytes at the LED_REC_* offsets;
 * texts are decoded through Cp1252ToQString and given out as UTF-8 in the text forms. List
 * membership comes from ListMask: text i is bit i, graphic i is bit LED_TEXT_COUNT + i.
 */
#include "ConfigText.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <QByteArray>
#include <QJsonArray>

#include "LED_Commands.h"
#include "SignValues.h"
#include "TextCodec.h"

namespace lumeno {

namespace {

QString TextOf(const TTextRecord &rec)
{
    // Only TextLength(rec) bytes after LED_REC_TEXT are decoded.
    return Cp1252ToQString(rec.data() + LED_REC_TEXT, TextLength(rec));
}

std::string Utf8(const QString &s)
{
    return s.toUtf8().toStdString();
}

bool InList(const THWDataValidator &m, int bit)
{
    // Example: ListMask 5 (binary 101) has bits 0 and 2 set, so InList(m, 1) is false.
    return (m.ListMask >> bit) & 1u;
}

// What a text and a graphic item have alike: its number, settings and list bit.
QJsonObject ItemJson(const THWDataValidator &m, const TItemRef &item, const uint8_t *r)
{
    QJsonObject o;
    // index is one-based: slot 0 is item 1. The list flag uses the model's own InList for the item
    // reference, not the bit helper above.
    o["index"] = item.Slot + 1;
    o["speed"] = r[LED_REC_SPEED];
    o["brightness"] = r[LED_REC_BRIGHTNESS];
    o["effect"] = r[LED_REC_EFFECT];
    o["show_time"] = r[LED_REC_SHOWTIME];
    o["in_list"] = m.InList(item);
    return o;
}

std::string ItemSettingsText(const uint8_t *r)
{
    // Shared by the one-line listing and the diff, so both spell settings alike; show time is
    // printed in seconds.
    return "speed " + SpeedText(r[LED_REC_SPEED]) + ", brightness " + BrightnessText(r[LED_REC_BRIGHTNESS]) +
           ", effect " + EffectText(r[LED_REC_EFFECT]) + ", show time " + std::to_string(r[LED_REC_SHOWTIME]) + " s";
}

std::string TextItemLine(const THWDataValidator &m, int i)
{
    const TTextRecord &r = m.Texts[static_cast<size_t>(i)];
    return ItemSettingsText(r.data()) + ", in list " + (InList(m, i) ? "yes" : "no") + ", text \"" + Utf8(TextOf(r)) +
           "\"";
}

std::string GraphItemLine(const THWDataValidator &m, int i)
{
    const TGraphRecord &r = m.Graphs[static_cast<size_t>(i)];
    // The picture is summed up by its byte count only.
    return ItemSettingsText(r.data()) + ", in list " + (InList(m, LED_TEXT_COUNT + i) ? "yes" : "no") + ", picture " +
           std::to_string(GraphLength(r)) + " bytes";
}

} // namespace

QJsonObject ClockJson(const TLED_Clock &c)
{
    QJsonObject o;
    o["sec"] = c.Sec;
    o["min"] = c.Min;
    o["hour"] = c.Hour;
    o["day"] = c.Day;
    o["month"] = c.Month;
    o["year"] = c.Year;
    return o;
}

std::string ClockText(const TLED_Clock &c)
{
    char buf[64];
    // Only the year's last two digits follow a fixed "20": Year 24 and Year 2024 both give "2024";
    // the unsigned casts match %u.
    std::snprintf(buf, sizeof buf, "20%02u-%02u-%02u %02u:%02u:%02u", unsigned(c.Year % 100), unsigned(c.Month),
                  unsigned(c.Day), unsigned(c.Hour), unsigned(c.Min), unsigned(c.Sec));
    return buf;
}

QJsonObject ConfigJson(const THWDataValidator &m, const QString &firmware)
{
    QJsonObject o;
    o["firmware"] = firmware;
    o["clock"] = ClockJson(m.Clock);
    o["mode"] = m.DisplayMode;
    o["default_speed"] = m.DefaultSpeed;
    o["default_brightness"] = m.DefaultBrightness;
    o["list_mask"] = m.ListMask;
    QJsonArray texts;
    // Every slot is listed, empty ones included, in slot order.
    for (int i = 0; i < LED_TEXT_COUNT; ++i) {
        const TTextRecord &r = m.Texts[static_cast<size_t>(i)];
        QJsonObject t = ItemJson(m, TItemRef{TItemRef::Text, i}, r.data());
        t["text"] = TextOf(r);
        texts.append(t);
    }
    o["texts"] = texts;
    QJsonArray graphs;
    for (int i = 0; i < LED_GRAPH_COUNT; ++i) {
        const TGraphRecord &r = m.Graphs[static_cast<size_t>(i)];
        const size_t len = GraphLength(r);
        QJsonObject g = ItemJson(m, TItemRef{TItemRef::Graphic, i}, r.data());
        g["length"] = static_cast<int>(len);
        // Only the first len bytes of the bitmap go out, as uppercase hex: bytes 0A FF 01 give
        // "0AFF01".
        g["data"] = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(r.data() + LED_REC_BITMAP), static_cast<int>(len))
                .toHex()
                .toUpper());
        graphs.append(g);
    }
    o["graphics"] = graphs;
    return o;
}

std::string ListText(const THWDataValidator &m)
{
    std::string s;
    // Texts come before graphics, each in bit order; an empty list prints "(empty)" rather than
    // nothing.
    for (int i = 0; i < LED_TEXT_COUNT + LED_GRAPH_COUNT; ++i) {
        if (!InList(m, i))
            continue;
        if (!s.empty())
            s += ", ";
        s += i < LED_TEXT_COUNT ? "text " + std::to_string(i + 1) : "graphic " + std::to_string(i - 9);
    }
    return s.empty() ? std::string("(empty)") : s;
}

std::string ConfigLines(const THWDataValidator &m, const QString &firmware)
{
    std::ostringstream out;
    // Brightness appears both as text and, through the unsigned cast, as its number.
    out << "Firmware: " << Utf8(firmware) << "\n"
              << "Clock: " << ClockText(m.Clock) << "\n"
              << "Display mode: " << ModeText(m.DisplayMode) << "\n"
              << "Default speed: " << SpeedText(m.DefaultSpeed) << "\n"
              << "Default brightness: " << BrightnessText(m.DefaultBrightness) << " (" << unsigned(m.DefaultBrightness)
              << ")\n"
              << "Consecutive list: " << ListText(m) << "\n";
    for (int i = 0; i < LED_TEXT_COUNT; ++i)
        out << "Text " << (i + 1) << ": " << TextItemLine(m, i) << "\n";
    for (int i = 0; i < LED_GRAPH_COUNT; ++i)
        out << "Graphic " << (i + 1) << ": " << GraphItemLine(m, i) << "\n";
    return out.str();
}

// The items of `file` that differ from `sign` (the model's comparison), each
// described with both sides' values.
std::vector<std::string> DiffItems(const THWDataValidator &sign, const THWDataValidator &file)
{
    std::vector<std::string> out;
    // Each differing item yields one entry, except the settings item, which yields a line per
    // differing field among mode, speed, brightness and list.
    for (const TItemRef &item : sign.DifferingItems(file)) {
        const size_t k = static_cast<size_t>(item.Slot);
        switch (item.Kind) {
        case TItemRef::Settings:
            if (sign.DisplayMode != file.DisplayMode)
                out.push_back("display mode: sign " + ModeText(sign.DisplayMode) + ", file " +
                              ModeText(file.DisplayMode));
            if (sign.DefaultSpeed != file.DefaultSpeed)
                out.push_back("default speed: sign " + SpeedText(sign.DefaultSpeed) + ", file " +
                              SpeedText(file.DefaultSpeed));
            if (sign.DefaultBrightness != file.DefaultBrightness)
                out.push_back("default brightness: sign " + std::to_string(sign.DefaultBrightness) + ", file " +
                              std::to_string(file.DefaultBrightness));
            if (sign.ListMask != file.ListMask)
                out.push_back("consecutive list: sign " + ListText(sign) + ", file " + ListText(file));
            break;
        case TItemRef::Text:
            // Both sides are shown with full settings and text, so the reader sees which part
            // differs.
            out.push_back("text " + std::to_string(item.Slot + 1) +
                          ":\n    sign: " + ItemSettingsText(sign.Texts[k].data()) + ", text \"" +
                          Utf8(TextOf(sign.Texts[k])) + "\"\n    file: " + ItemSettingsText(file.Texts[k].data()) +
                          ", text \"" + Utf8(TextOf(file.Texts[k])) + "\"");
            break;
        case TItemRef::Graphic: {
            const size_t ls = GraphLength(sign.Graphs[k]), lf = GraphLength(file.Graphs[k]);
            // The bytes are compared only when the lengths match, so std::equal never reads past
            // the shorter picture; example: lengths 10 and 12 mark the pictures different at once.
            const std::string pic = ls == lf && std::equal(sign.Graphs[k].begin() + LED_REC_BITMAP,
                                                           sign.Graphs[k].begin() + LED_REC_BITMAP + ls,
                                                           file.Graphs[k].begin() + LED_REC_BITMAP)
                                        ? ""
                                        : " (pictures differ)";
            // A graphic that differs only in its settings carries no "(pictures differ)" mark.
            out.push_back("graphic " + std::to_string(item.Slot + 1) + pic +
                          ":\n    sign: " + ItemSettingsText(sign.Graphs[k].data()) + ", picture " +
                          std::to_string(ls) + " bytes\n    file: " + ItemSettingsText(file.Graphs[k].data()) +
                          ", picture " + std::to_string(lf) + " bytes");
            break;
        }
        }
    }
    return out;
}

} // namespace lumeno
