/*
 * Checks values that clients send, either as a JSON patch or as KEY=VALUE assignments, against the
 * kSettables table and turns each one into a TSetting. It can then write those settings into a
 * THWDataValidator, list the records they touch, check that a model already holds them, and render
 * them back as text. Parsing goes from ParseConfigPatch or ParseAssignment to FindSettable for the
 * row, then to ParseJsonValue, ParseTableWord or CheckText. Every refusal goes through Refuse,
 * which fills the TSettingError and returns false. Parsing stops at the first refused field.
 */
#include "SettableValues.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>

#include "LED_Commands.h"
#include "SignValues.h"
#include "TextCodec.h"

namespace lumeno {

// Each key appears in exactly one row, so SettingName's search by key is unambiguous. Text is the
// only item row with OfGraphics false, which is why graphics refuse a "text" field.
const std::array<TSettable, 9> kSettables = {{
    {TSettableKey::Mode, "mode", true, false, "0..15 or \"Consecutive List\", \"Clock\", \"Text 1\" .. \"Graphic 4\""},
    {TSettableKey::DefaultSpeed, "default_speed", true, false, "0..4 or \"Very Slow\" .. \"Very Fast\""},
    {TSettableKey::DefaultBrightness, "default_brightness", true, false, "0, 20, 40, 60, 80, 99 or \"10%\" .. \"100%\""},
    {TSettableKey::Speed, "speed", false, true, "0..4, \"Very Slow\" .. \"Very Fast\", or 255 / \"Default\""},
    {TSettableKey::Brightness, "brightness", false, true,
     "0, 20, 40, 60, 80, 99, \"10%\" .. \"100%\", or 255 / \"Default\""},
    {TSettableKey::Effect, "effect", false, true, "0..1 or \"Static\", \"Scroll left\""},
    {TSettableKey::ShowTime, "show_time", false, true, "seconds, 0..255"},
    {TSettableKey::InList, "in_list", false, true, "true or false"},
    {TSettableKey::Text, "text", false, false, "at most 250 characters of Windows-1252"},
}};

// Lookup is a linear scan with exact spelling, and the row's OfSign must also match. So "speed" is
// not found as a sign key and "mode" is not found as an item key. The returned pointer points into
// the static table.
const TSettable *FindSettable(const std::string &name, bool ofSign)
{
    for (const TSettable &s : kSettables)
        if (s.OfSign == ofSign && name == s.Name)
            return &s;
    return nullptr;
}

namespace {

// Shows the client's word in a message. It keeps the first 80 bytes, replaces control characters,
// quotes and backslashes with '?', and closes with "..." when the input was longer.
std::string Quoted(const std::string &s)
{
    std::string out = "\"";
    for (char c : s.substr(0, 80)) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
            out += '?';
        else
            out += c;
    }
    return out + (s.size() > 80 ? "...\"" : "\"");
}

// Returns false so that parsers can end with `return Refuse(...)`. Message always repeats the
// field name in front.
bool Refuse(TSettingError &error, const std::string &field, const std::string &message, bool bad = true)
{
    error.Field = field;
    error.Message = field + ": " + message;
    error.Bad = bad;
    return false;
}

// A table value from its words or its number; numbers must be table values.
bool ParseTableWord(TSettableKey key, const std::string &word, uint8_t &out)
{
    // InList and Text never reach a table, because both callers handle them before calling here.
    switch (key) {
    case TSettableKey::Mode: return ParseMode(word, out);
    case TSettableKey::DefaultSpeed: return ParseSpeed(word, false, out);
    case TSettableKey::Speed: {
        // An item's speed may be the sign's own "use the default" value, as
        // its brightness may (the vocabulary offers 255 for both).
        long n = 0;
        // 255 only counts as "Default" for an item's speed. DefaultSpeed goes straight to
        // ParseSpeed with item false.
        if (ParseNumber(word, 0, 255, n) && n == LED_DEFAULT_VALUE) {
            out = LED_DEFAULT_VALUE;
            return true;
        }
        // Any other number or word is left to ParseSpeed, with the item flag allowing the default
        // word.
        return ParseSpeed(word, true, out);
    }
    case TSettableKey::Effect: return ParseEffect(word, out);
    // Show time has no words: any whole number 0..255 is taken as seconds.
    case TSettableKey::ShowTime: {
        long n = 0;
        if (!ParseNumber(word, 0, 255, n))
            return false;
        out = static_cast<uint8_t>(n);
        return true;
    }
    case TSettableKey::DefaultBrightness:
    case TSettableKey::Brightness: {
        const bool item = key == TSettableKey::Brightness;
        long n = 0;
        // A bare number is the sign's own value and must be one of its
        // levels; the words ("60%") name a level.
        if (ParseNumber(word, 0, 255, n)) {
            // Only the item brightness accepts the default value. For default_brightness, 255 has
            // to pass the level table below like any other number.
            if (item && n == LED_DEFAULT_VALUE) {
                out = LED_DEFAULT_VALUE;
                return true;
            }
            // A number that parsed but is not one of LED_BrightnessValues is refused, so every
            // stored brightness is a real level.
            if (std::find(LED_BrightnessValues.begin(), LED_BrightnessValues.end(), n) == LED_BrightnessValues.end())
                return false;
            out = static_cast<uint8_t>(n);
            return true;
        }
        const std::string w = NormalizeWord(word);
        // This pre-check keeps ParseBrightness from accepting loose words. Only a percentage form
        // or "default" gets through.
        if (w.empty() || (w.back() != '%' && w != "default"))
            return false;
        if (!ParseBrightness(word, item, out))
            return false;
        // The result is checked against the level table again, so a percentage that maps to no
        // level is still refused.
        return out == LED_DEFAULT_VALUE ||
               std::find(LED_BrightnessValues.begin(), LED_BrightnessValues.end(), out) != LED_BrightnessValues.end();
    }
    case TSettableKey::InList:
    case TSettableKey::Text: break;
    }
    return false;
}

// Both refusals pass bad=false, because the text is well formed but the sign cannot show it. The
// character check runs first, so a text with both problems reports the characters.
bool CheckText(const QString &text, const std::string &field, TSetting &out, TSettingError &error)
{
    const std::vector<char32_t> bad = UnsupportedCharacters(text);
    if (!bad.empty())
        return Refuse(error, field,
                      "the sign cannot show " + CharacterListText(bad).toStdString() + " (Windows-1252 only)", false);
    if (static_cast<size_t>(text.size()) > LED_MAX_TEXT_LEN)
        return Refuse(error, field,
                      "the text has " + std::to_string(text.size()) + " characters; a text item holds at most " +
                          std::to_string(LED_MAX_TEXT_LEN),
                      false);
    out.Text = text;
    return true;
}

// out.Key is set before any check, so even a refused setting carries its key.
bool ParseJsonValue(const TSettable &row, const QJsonValue &value, const std::string &field, TSetting &out,
                    TSettingError &error)
{
    out.Key = row.Key;
    switch (row.Key) {
    case TSettableKey::InList:
        if (!value.isBool())
            return Refuse(error, field, "expected true or false");
        out.Flag = value.toBool();
        return true;
    case TSettableKey::Text:
        if (!value.isString())
            return Refuse(error, field, "expected a string");
        return CheckText(value.toString(), field, out, error);
    default: break;
    }
    std::string word;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // This range check must come before the cast to int so that the cast stays defined. Whole
        // numbers are rewritten as decimal text so that numbers and words share ParseTableWord.
        // For example, 2.0 becomes "2", while 2.5, -1, 300 and NaN are all refused.
        if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 255)
            return Refuse(error, field, std::string("expected ") + row.Values);
        word = std::to_string(static_cast<int>(d));
    } else if (value.isString()) {
        word = value.toString().toStdString();
    } else {
        return Refuse(error, field, std::string("expected ") + row.Values);
    }
    if (!ParseTableWord(row.Key, word, out.Number))
        return Refuse(error, field, Quoted(word) + " is not a value here (" + row.Values + ")");
    return true;
}

// Each entry's other keys become one TSetting each, all carrying that entry's item. Settings are
// appended after whatever out already holds.
bool ParseItems(const QJsonValue &list, bool graphics, std::vector<TSetting> &out, TSettingError &error)
{
    const std::string group = graphics ? "graphics" : "texts";
    if (!list.isArray())
        return Refuse(error, group, "expected a list of {\"index\", ...}");
    const int count = graphics ? LED_GRAPH_COUNT : LED_TEXT_COUNT;
    const QJsonArray items = list.toArray();
    for (int i = 0; i < items.size(); ++i) {
        const std::string at = group + "[" + std::to_string(i) + "]";
        if (!items[i].isObject())
            return Refuse(error, at, "expected an object with \"index\"");
        const QJsonObject item = items[i].toObject();
        const QJsonValue index = item.value(QStringLiteral("index"));
        // A missing or non-numeric index reads as -1 and fails the range test. Only whole numbers
        // from 1 to count pass.
        const double d = index.toDouble(-1);
        if (!index.isDouble() || d != std::floor(d) || d < 1 || d > count)
            return Refuse(error, at + ".index", "expected 1.." + std::to_string(count));
        // Clients count from 1 but Slot counts from 0, so index 3 in "texts" becomes Text slot 2.
        TItemRef ref{graphics ? TItemRef::Graphic : TItemRef::Text, static_cast<int>(d) - 1};
        // The object already holds "index", so a size below 2 means the entry names nothing else
        // to set.
        if (item.size() < 2)
            return Refuse(error, at, "names no value to set");
        for (auto it = item.begin(); it != item.end(); ++it) {
            const std::string key = it.key().toStdString();
            if (key == "index")
                continue;
            const std::string field = at + "." + key;
            const TSettable *row = FindSettable(key, false);
            // Graphics refuse "text" here because that row's OfGraphics is false.
            if (!row || (graphics && !row->OfGraphics))
                return Refuse(error, field, graphics ? "unknown field (speed, brightness, effect, show_time, in_list)"
                                                     : "unknown field (speed, brightness, effect, show_time, in_list, text)");
            TSetting s;
            s.Item = ref;
            if (!ParseJsonValue(*row, it.value(), field, s, error))
                return false;
            out.push_back(s);
        }
    }
    return true;
}

} // namespace

// out is cleared first, so it only ever holds this patch's settings.
bool ParseConfigPatch(const QJsonObject &patch, std::vector<TSetting> &out, TSettingError &error)
{
    out.clear();
    if (patch.isEmpty())
        return Refuse(error, "", "names no value to set");
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const std::string key = it.key().toStdString();
        // These two keys hold item lists and are not rows of kSettables. Every other key must be a
        // sign-level row.
        if (key == "texts" || key == "graphics") {
            if (!ParseItems(it.value(), key == "graphics", out, error))
                return false;
            continue;
        }
        const TSettable *row = FindSettable(key, true);
        if (!row)
            return Refuse(error, key, "unknown field (mode, default_speed, default_brightness, texts, graphics)");
        TSetting s;
        if (!ParseJsonValue(*row, it.value(), key, s, error))
            return false;
        out.push_back(s);
    }
    // This also catches a non-empty patch that yields nothing, such as {"texts": []}.
    if (out.empty())
        return Refuse(error, "", "names no value to set");
    return true;
}

bool ParseAssignment(const std::string &key, const std::string &value, TSetting &out, TSettingError &error)
{
    // Resetting out leaves Item at its default for sign keys. Only dotted keys set Item below.
    out = TSetting();
    const size_t dot = key.find('.');
    const TSettable *row = nullptr;
    if (dot == std::string::npos) {
        row = FindSettable(key, true);
        if (!row)
            return Refuse(error, key, "unknown key (mode, default_speed, default_brightness, textN.KEY, graphicN.KEY)");
    } else {
        const std::string item = key.substr(0, dot), name = key.substr(dot + 1);
        // The "graphic" prefix is tested first, and "text" only when it is absent. The digits
        // after the prefix are the 1-based number. For example, "graphic2.in_list" gives n=2 and
        // Slot 1, and "text10.speed" gives n=10.
        const bool graphic = item.rfind("graphic", 0) == 0;
        const bool text = !graphic && item.rfind("text", 0) == 0;
        const std::string number = item.substr(graphic ? 7 : text ? 4 : 0);
        long n = 0;
        const int count = graphic ? LED_GRAPH_COUNT : LED_TEXT_COUNT;
        // A prefix that is neither kind keeps the whole part in `number` and is refused here, as
        // is "text" with no digits.
        if ((!graphic && !text) || !ParseNumber(number, 1, count, n))
            return Refuse(error, key, "expected text1..text10 or graphic1..graphic4 before the dot");
        row = FindSettable(name, false);
        if (!row || (graphic && !row->OfGraphics))
            return Refuse(error, key, "unknown key after the dot");
        out.Item = TItemRef{graphic ? TItemRef::Graphic : TItemRef::Text, static_cast<int>(n) - 1};
    }
    out.Key = row->Key;
    switch (row->Key) {
    case TSettableKey::InList:
        if (!ParseYesNo(value, out.Flag))
            return Refuse(error, key, "expected true or false");
        return true;
    // The raw bytes are read as UTF-8 before the Windows-1252 check.
    case TSettableKey::Text: return CheckText(QString::fromUtf8(value.c_str(), int(value.size())), key, out, error);
    default: break;
    }
    if (!ParseTableWord(row->Key, value, out.Number))
        return Refuse(error, key, Quoted(value) + " is not a value here (" + row->Values + ")");
    return true;
}

namespace {

// Gives the byte position of each per-item value inside an item record. ApplySettings only reaches
// its default branch with these four keys, so -1 is never used there.
int RecordOffset(TSettableKey key)
{
    switch (key) {
    case TSettableKey::Speed: return LED_REC_SPEED;
    case TSettableKey::Brightness: return LED_REC_BRIGHTNESS;
    case TSettableKey::Effect: return LED_REC_EFFECT;
    case TSettableKey::ShowTime: return LED_REC_SHOWTIME;
    default: return -1;
    }
}

} // namespace

// Settings are applied in list order, so a later setting for the same value overwrites an earlier
// one. A text setting on a graphic item is skipped. An item the model returns no record for is
// skipped too.
void ApplySettings(const std::vector<TSetting> &settings, THWDataValidator &model)
{
    for (const TSetting &s : settings) {
        switch (s.Key) {
        case TSettableKey::Mode: model.DisplayMode = s.Number; break;
        case TSettableKey::DefaultSpeed: model.DefaultSpeed = s.Number; break;
        case TSettableKey::DefaultBrightness: model.DefaultBrightness = s.Number; break;
        case TSettableKey::InList: model.SetInList(s.Item, s.Flag); break;
        case TSettableKey::Text:
            if (s.Item.Kind == TItemRef::Text)
                model.SetText(s.Item.Slot, s.Text);
            break;
        default:
            if (uint8_t *rec = model.ItemRecordData(s.Item))
                rec[RecordOffset(s.Key)] = s.Number;
            break;
        }
    }
}

// The list holds no duplicates, compared with TItemRef's ==. For example, graphic2.speed,
// text3.in_list and text1.effect give the sign record, then text1, then graphic2. in_list marks
// the sign's record, which holds the list.
std::vector<TItemRef> TouchedItems(const std::vector<TSetting> &settings)
{
    std::vector<TItemRef> out;
    auto add = [&out](const TItemRef &item) {
        if (std::find(out.begin(), out.end(), item) == out.end())
            out.push_back(item);
    };
    for (const TSetting &s : settings)
        if (s.Item.Kind == TItemRef::Settings || s.Key == TSettableKey::InList)
            add(TItemRef{});
    for (TItemRef::TKind kind : {TItemRef::Text, TItemRef::Graphic})
        for (const TSetting &s : settings)
            if (s.Item.Kind == kind && s.Key != TSettableKey::InList)
                add(s.Item);
    return out;
}

// A copy of the model is made, the settings are applied to it, and the copy is compared with the
// model. The result is true when applying them would change nothing.
bool HoldsSettings(const THWDataValidator &model, const std::vector<TSetting> &settings)
{
    THWDataValidator expected;
    expected.AssignValues(model);
    ApplySettings(settings, expected);
    return !model.isDifferent(&expected, nullptr);
}

// Sign-level settings give the bare name. Item settings add the kind and the 1-based slot, so Text
// slot 2 with speed gives "text3.speed".
std::string SettingName(const TSetting &s)
{
    std::string name;
    for (const TSettable &row : kSettables)
        if (row.Key == s.Key)
            name = row.Name;
    if (s.Item.Kind == TItemRef::Settings)
        return name;
    return (s.Item.Kind == TItemRef::Text ? "text" : "graphic") + std::to_string(s.Item.Slot + 1) + "." + name;
}

QJsonObject VocabularyJson()
{
    // Builds [{value, name}] pairs by position: entry i takes names[i] and valueOf(i). When asked,
    // it appends the 255 "Default" entry last.
    auto table = [](auto names, auto valueOf, bool withDefault) {
        QJsonArray out;
        for (size_t i = 0; i < names.size(); ++i)
            out.append(QJsonObject{{"value", valueOf(i)}, {"name", names[i]}});
        if (withDefault)
            out.append(QJsonObject{{"value", LED_DEFAULT_VALUE}, {"name", "Default"}});
        return out;
    };
    auto index = [](size_t i) { return static_cast<int>(i); };
    // Brightness values are the sign's levels at position i, not the position itself.
    auto level = [](size_t i) { return static_cast<int>(LED_BrightnessValues[i]); };
    return QJsonObject{{"modes", table(LED_DisplayModes, index, false)},
                       {"speeds", table(LED_Speeds, index, true)},
                       {"brightness", table(LED_BrightnessTexts, level, true)},
                       {"effects", table(LED_Effects, index, false)},
                       {"text_length", static_cast<int>(LED_MAX_TEXT_LEN)}};
}

std::string SettingValueText(const TSetting &s)
{
    switch (s.Key) {
    case TSettableKey::Mode: return ModeText(s.Number);
    case TSettableKey::DefaultSpeed:
    case TSettableKey::Speed: return SpeedText(s.Number);
    case TSettableKey::DefaultBrightness:
    case TSettableKey::Brightness: return BrightnessText(s.Number);
    case TSettableKey::Effect: return EffectText(s.Number);
    // Number is promoted to an integer here, so a show time of 30 prints as "30" and not as a
    // character.
    case TSettableKey::ShowTime: return std::to_string(s.Number);
    case TSettableKey::InList: return s.Flag ? "true" : "false";
    case TSettableKey::Text: return s.Text.toStdString();
    }
    // Reached only for a key outside the enum, and gives an empty string.
    return {};
}

} // namespace lumeno
