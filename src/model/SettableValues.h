#pragma once
// The one vocabulary of values a client may set on a sign: the service's
// PATCH bodies, the schedules' "set" entries, MQTT commands and the web page
// all name a value the same way and are checked by the same table.
//
//   sign:     mode, default_speed, default_brightness
//   item:     speed, brightness, effect, show_time, in_list, text (texts only)
//
// Items are addressed as "texts"/"graphics" entries with an "index" (1-based)
// in JSON, and as "text3.speed" / "graphic2.in_list" in KEY=VALUE form.
// Numbers may be given as numbers or as the table's words ("Text 3", "fast",
// "60%", "scroll left", "default"). Pure functions, any thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "DataValidator.h"

namespace lumeno {

enum class TSettableKey { Mode, DefaultSpeed, DefaultBrightness, Speed, Brightness, Effect, ShowTime, InList, Text };

// One row of the vocabulary.
struct TSettable {
    TSettableKey Key;
    const char *Name;   // "mode", "default_speed", ... as clients spell it
    bool OfSign;        // a value of the sign itself (else of an item)
    bool OfGraphics;    // items: graphics have it too (texts always do)
    const char *Values; // what it takes, for messages and documentation
};
extern const std::array<TSettable, 9> kSettables;
// The row of `name` (exact spelling); null for an unknown name.
const TSettable *FindSettable(const std::string &name, bool ofSign);

// One value to set: where it goes and what it is.
struct TSetting {
    TItemRef Item;     // Settings for the sign's own values
    TSettableKey Key = TSettableKey::Mode;
    uint8_t Number = 0; // mode, speeds, brightness, effect, show time
    bool Flag = false;  // in_list
    QString Text;       // text
};

// Why a value was refused: the field as the client wrote it
// ("texts[2].speed", "text3.speed") and what is wrong with it. Bad
// marks input that is not the vocabulary's form (an unknown key, a wrong
// type: HTTP 400); a well-formed value the sign cannot take (a character it
// cannot show, a text too long) is not Bad (HTTP 422).
struct TSettingError {
    std::string Field;
    std::string Message;
    bool Bad = true;
};

// A partial configuration in JSON: {"mode", "default_speed",
// "default_brightness", "texts": [{"index", ...}], "graphics": [...]}. Every
// field is checked before anything is returned; an empty object is an error.
bool ParseConfigPatch(const QJsonObject &patch, std::vector<TSetting> &out, TSettingError &error);
// One KEY=VALUE assignment ("mode", "text3.text", "graphic2.in_list"); the
// value is the raw text after '=' (quotes already removed by the caller).
bool ParseAssignment(const std::string &key, const std::string &value, TSetting &out, TSettingError &error);

// Sets the values in `model`, in order.
void ApplySettings(const std::vector<TSetting> &settings, THWDataValidator &model);
// The records the settings touch, each once (the settings record holds the
// mode, the defaults and the list), in the order settings, texts, graphics.
std::vector<TItemRef> TouchedItems(const std::vector<TSetting> &settings);
// Whether `model` holds every value of `settings`.
bool HoldsSettings(const THWDataValidator &model, const std::vector<TSetting> &settings);
// The key as KEY=VALUE names it: "mode", "text3.speed".
std::string SettingName(const TSetting &setting);
// The value as ParseAssignment takes it back, in the table's words ("Text 3",
// "fast", "20%", "true"); a text as it is.
std::string SettingValueText(const TSetting &setting);
// The tables a client shows values from (the web page's choices):
// {"modes", "speeds", "brightness", "effects"}: [{"value", "name"}], the
// item tables with 255 "Default" last; "text_length".
QJsonObject VocabularyJson();

} // namespace lumeno
