// The vocabulary of settable values: what each spelling sets, what is
// refused (and whether as a bad request or as a value the sign cannot
// take), and which records a change touches.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "LED_Commands.h"
#include "SettableValues.h"

using namespace lumeno;

namespace {

// QJsonDocument::object() returns an empty object when the text is not a JSON object, so a
// mistyped patch reaches the parser as {}.
QJsonObject Json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A parse failure fails the test with the parser's message, yet whatever was collected is still
// applied.
void Apply(const char *patch, THWDataValidator &m)
{
    std::vector<TSetting> s;
    TSettingError e;
    EXPECT_TRUE(ParseConfigPatch(Json(patch), s, e)) << e.Message;
    ApplySettings(s, m);
}

} // namespace

TEST(SettableValues, JsonPatchSetsExactlyWhatItNames)
{
    THWDataValidator m;
    Apply(R"({"mode": "Text 3", "default_brightness": 60, "default_speed": "fast",
        "texts": [{"index": 3, "text": "Caf\u00e9", "speed": "default", "brightness": "80%", "in_list": true}],
        "graphics": [{"index": 4, "effect": "scroll left", "show_time": 12, "in_list": true}]})",
          m);
    // Patch indices count from 1: "Text 3" selects mode 4, and text index 3 lands in Texts[2] and
    // graphic index 4 in Graphs[3].
    EXPECT_EQ(m.DisplayMode, 4);
    EXPECT_EQ(m.DefaultBrightness, 60);
    EXPECT_EQ(m.DefaultSpeed, 3);
    EXPECT_EQ(m.Text(2), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(m.Texts[2][LED_REC_SPEED], LED_DEFAULT_VALUE);
    EXPECT_EQ(m.Texts[2][LED_REC_BRIGHTNESS], 80);
    EXPECT_EQ(m.Graphs[3][LED_REC_EFFECT], 1);
    EXPECT_EQ(m.Graphs[3][LED_REC_SHOWTIME], 12);
    // Bit 2 stands for text 3 and bit 13 for graphic 4: 4 + 8192 = 8196.
    EXPECT_EQ(m.ListMask, (1u << 2) | (1u << 13));
    // Nothing else moved.
    THWDataValidator empty;
    for (int i = 0; i < LED_TEXT_COUNT; ++i) {
        if (i != 2) {
            EXPECT_EQ(m.Texts[static_cast<size_t>(i)], empty.Texts[static_cast<size_t>(i)]) << i;
        }
    }
}

// Each assignment is applied to one fresh model and the equal JSON patch to another. The two must
// not differ, and SettingName must give back the key. The pairs show "Default" brightness as 255,
// "very slow" speed as 0, and "255" equal to "default".
TEST(SettableValues, AssignmentsMatchTheJsonForm)
{
    struct Case {
        const char *Key, *Value;
        const char *Json;
    } cases[] = {
        {"mode", "Consecutive List", R"({"mode": 0})"},
        {"mode", "graphic 2", R"({"mode": 13})"},
        {"default_brightness", "20", R"({"default_brightness": "20%"})"},
        {"text3.text", "Closed", R"({"texts": [{"index": 3, "text": "Closed"}]})"},
        {"text10.brightness", "Default", R"({"texts": [{"index": 10, "brightness": 255}]})"},
        {"graphic2.in_list", "true", R"({"graphics": [{"index": 2, "in_list": true}]})"},
        {"graphic1.speed", "very slow", R"({"graphics": [{"index": 1, "speed": 0}]})"},
        {"text4.speed", "Default", R"({"texts": [{"index": 4, "speed": 255}]})"},
        {"graphic3.speed", "255", R"({"graphics": [{"index": 3, "speed": "default"}]})"},
    };
    for (const Case &c : cases) {
        TSetting s;
        TSettingError e;
        ASSERT_TRUE(ParseAssignment(c.Key, c.Value, s, e)) << c.Key << ": " << e.Message;
        THWDataValidator a, b;
        ApplySettings({s}, a);
        Apply(c.Json, b);
        EXPECT_FALSE(a.isDifferent(&b, nullptr)) << c.Key << "=" << c.Value;
        EXPECT_EQ(SettingName(s), c.Key);
    }
}

// Field gives the path of the offending value, with the position in the array rather than the slot
// index, so both index 11 and speed 254 report texts[0]. Bad is false only where the request is
// well formed but the sign cannot show the text.
TEST(SettableValues, RefusalsNameTheFieldAndTellBadFromUnshowable)
{
    struct Case {
        const char *Patch, *Field;
        bool Bad;
    } cases[] = {
        {R"({})", "", true},
        {R"({"modes": 1})", "modes", true},
        {R"({"mode": 16})", "mode", true},
        {R"({"mode": 1.5})", "mode", true},
        {R"({"mode": true})", "mode", true},
        {R"({"default_brightness": 50})", "default_brightness", true},
        {R"({"default_brightness": 255})", "default_brightness", true},
        {R"({"default_speed": "default"})", "default_speed", true},
        {R"({"default_speed": 255})", "default_speed", true},
        {R"({"texts": [{"index": 1, "speed": 254}]})", "texts[0].speed", true},
        {R"({"texts": {"index": 1}})", "texts", true},
        {R"({"texts": [{"index": 11, "speed": 1}]})", "texts[0].index", true},
        {R"({"texts": [{"index": 1}]})", "texts[0]", true},
        {R"({"texts": [{"index": 1, "in_list": 1}]})", "texts[0].in_list", true},
        {R"({"texts": [{"index": 1, "colour": 1}]})", "texts[0].colour", true},
        {R"({"graphics": [{"index": 1, "text": "x"}]})", "graphics[0].text", true},
        {R"({"texts": [{"index": 2, "show_time": 256}]})", "texts[0].show_time", true},
        {R"({"texts": [{"index": 2, "text": "\u20ac ok, \u4e2d no"}]})", "texts[0].text", false},
    };
    for (const Case &c : cases) {
        std::vector<TSetting> s;
        TSettingError e;
        EXPECT_FALSE(ParseConfigPatch(Json(c.Patch), s, e)) << c.Patch;
        EXPECT_EQ(e.Field, c.Field) << c.Patch;
        EXPECT_EQ(e.Bad, c.Bad) << c.Patch;
    }
    std::vector<TSetting> s;
    TSettingError e;
    // 251 characters are refused as unshowable, not as a bad request.
    const std::string longText(251, 'x');
    QJsonObject item{{"index", 1}, {"text", QString::fromStdString(longText)}};
    EXPECT_FALSE(ParseConfigPatch(QJsonObject{{"texts", QJsonArray{item}}}, s, e));
    EXPECT_FALSE(e.Bad);
    TSetting one;
    // Slots 0 and 11 lie outside the texts, graphic 5 outside the graphics. A graphic has no text
    // property, "banner" names no group, and "text1." has an empty property.
    for (const char *key : {"text0.text", "text11.speed", "graphic5.speed", "graphic1.text", "banner.speed", "text1."})
        EXPECT_FALSE(ParseAssignment(key, "1", one, e)) << key;
}

TEST(SettableValues, TouchedRecordsAndHeldValues)
{
    std::vector<TSetting> s;
    TSettingError e;
    ASSERT_TRUE(ParseConfigPatch(Json(R"({"graphics": [{"index": 2, "in_list": true}],
        "texts": [{"index": 5, "text": "a"}, {"index": 5, "speed": 1}]})"),
                                 s, e));
    // The two settings on text 5 touch one record, and the graphic's in_list touches the settings
    // record, not the graphic. Settings comes first, and text index 5 is slot 4.
    const std::vector<TItemRef> touched = TouchedItems(s);
    ASSERT_EQ(touched.size(), 2u);
    EXPECT_EQ(touched[0].Kind, TItemRef::Settings);
    EXPECT_EQ(touched[1].Kind, TItemRef::Text);
    EXPECT_EQ(touched[1].Slot, 4);
    THWDataValidator m;
    // A fresh model lacks these values; after applying them, HoldsSettings must see every one.
    EXPECT_FALSE(HoldsSettings(m, s));
    ApplySettings(s, m);
    EXPECT_TRUE(HoldsSettings(m, s));
}
