/*
 * Turns a sign and the service into Home Assistant MQTT discovery messages, and turns incoming
 * MQTT topics back into commands. SignDiscovery and NodeDiscovery return topic/payload pairs for
 * the caller to publish; both return nothing when the discovery prefix is empty. TEntities gives
 * every sign entity the same device block, unique-id scheme and availability topics. Subscriptions
 * lists the command topics that ParseMqttCommand decodes. MqttErrorPayload wraps a refusal from
 * ParseMqttCommand in JSON together with the topic it came on.
 */
#include "MqttTopics.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <QJsonArray>
#include <QJsonDocument>

#include "LED_Commands.h"
#include "MqttConfig.h"
#include "SignValues.h"

namespace lumeno {

namespace {

std::string Compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

// ['A', 'B', ...] for a template (the table's words hold no quotes).
std::string TemplateList(const char *const *words, size_t count)
{
    // A template indexes this list to turn a stored number into its word, so its order must match
    // the options built by Options from the same table.
    std::string out = "[";
    for (size_t i = 0; i < count; ++i)
        out += (i ? ", '" : "'") + std::string(words[i]) + "'";
    return out + "]";
}

template <size_t N> QJsonArray Options(const std::array<const char *, N> &words)
{
    QJsonArray a;
    for (const char *w : words)
        a.append(QString::fromLatin1(w));
    return a;
}

// The entities' common part: name, id, device, availability.
class TEntities {
public:
    // FId prefixes every unique_id and is the device identifier: node "hall" and sign slug "front"
    // give "lumeno_hall_front". via_device names the id that NodeDiscovery gives the service's
    // device. FNames and FSign are held by reference, so both must outlive this object.
    TEntities(const TMqttNames &names, const TSignAnnounce &sign) : FNames(names), FSign(sign)
    {
        FId = "lumeno_" + names.Node + "_" + sign.Slug;
        FDevice["identifiers"] = QJsonArray{Q(FId)};
        FDevice["name"] = Q(sign.Name);
        FDevice["manufacturer"] = "Lumeno";
        FDevice["model"] = "LED message sign";
        if (!sign.Firmware.empty())
            FDevice["sw_version"] = Q(sign.Firmware);
        FDevice["via_device"] = Q("lumeno_" + names.Node);
    }

    std::string Topic(const std::string &leaf) const { return FNames.Sign(FSign.Slug, leaf); }

    // With followsSign the entity lists both the service status and the sign's availability topic,
    // and availability_mode "all" makes it available only while both are available. Without
    // followsSign only the service status counts.
    QJsonObject Base(const std::string &key, const std::string &name, bool followsSign = true) const
    {
        QJsonObject o;
        o["name"] = Q(name);
        o["unique_id"] = Q(FId + "_" + key);
        o["device"] = FDevice;
        QJsonArray availability{QJsonObject{{"topic", Q(FNames.Status())}}};
        if (followsSign)
            availability.append(QJsonObject{{"topic", Q(Topic("availability"))}});
        o["availability"] = availability;
        if (followsSign)
            o["availability_mode"] = "all";
        return o;
    }

    // Example: discovery "homeassistant", component "text", id "lumeno_hall_front" and key "text1"
    // give "homeassistant/text/lumeno_hall_front/text1/config".
    void Add(const std::string &component, const std::string &key, const QJsonObject &o)
    {
        Out.push_back({FNames.Discovery + "/" + component + "/" + FId + "/" + key + "/config", Compact(o)});
    }

    std::vector<TMqttMessage> Out;

private:
    const TMqttNames &FNames;
    const TSignAnnounce &FSign;
    std::string FId;
    QJsonObject FDevice;
};

// A value of the configuration in a template, or None before the first read.
std::string ConfigValue(const std::string &expression)
{
    // Example: "x" becomes "{{ x if value_json.config else None }}", so the expression is not
    // evaluated while the state carries no config.
    return "{{ " + expression + " if value_json.config else None }}";
}

bool Refused(TApiError &error, const std::string &code, const std::string &message)
{
    // Always a 400. It returns false so that callers can write return Refused(...).
    error = MakeApiError(400, code, message);
    return false;
}

bool Blank(const std::string &s)
{
    // True for an empty string as well, since all_of over no characters holds.
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

std::vector<std::string> TMqttNames::Subscriptions() const
{
    // Each '+' matches exactly one level, the sign's slug, so Root()/front/set matches and a slug
    // spanning two levels does not. The discovery status topic is added only when discovery is on,
    // matching the check in ParseMqttCommand.
    std::vector<std::string> out = {Root() + "/+/set", Root() + "/+/message/set", Root() + "/+/message/seconds/set",
                                    Root() + "/+/clock/set", Root() + "/+/read/set"};
    if (!Discovery.empty())
        out.push_back(DiscoveryStatus());
    return out;
}

std::vector<TMqttMessage> SignDiscovery(const TMqttNames &names, const TSignAnnounce &sign)
{
    if (names.Discovery.empty())
        return {};
    TEntities e(names, sign);
    const QString state = Q(e.Topic("state"));
    const QString set = Q(e.Topic("set"));

    // The command index counts from 1 while the state array is read at i - 1. For i = 1 the
    // command is {"texts": [{"index": 1, "text": ...}]} and the value comes from texts[0]. tojson
    // quotes and escapes the typed text.
    for (int i = 1; i <= LED_TEXT_COUNT; ++i) {
        const std::string n = std::to_string(i);
        QJsonObject o = e.Base("text" + n, "Text " + n);
        o["command_topic"] = set;
        o["command_template"] = Q(R"({"texts": [{"index": )" + n + R"(, "text": {{ value | tojson }}}]})");
        o["state_topic"] = state;
        o["value_template"] = Q("{{ value_json.config.texts[" + std::to_string(i - 1) +
                                "].text if value_json.config else '' }}");
        o["max"] = static_cast<int>(LED_MAX_TEXT_LEN);
        o["mode"] = "text";
        e.Add("text", "text" + n, o);
    }

    struct TSelect {
        const char *Key, *Name, *Field;
        QJsonArray Options;
        std::string Template;
    };
    // The brightness a value shows as: the first level at or above it.
    std::string brightness = "{% set b = value_json.config.default_brightness %}";
    for (size_t i = 0; i < LED_BrightnessValues.size(); ++i)
        brightness += (i ? " elif b <= " : "{% if b <= ") + std::to_string(LED_BrightnessValues[i]) + " %}" +
                      LED_BrightnessTexts[i];
    brightness += "{% else %}" + std::string(LED_BrightnessTexts.back()) + "{% endif %}";
    // Each select maps the stored index to its word through the list literal and gives None when
    // the index is at or past the list's size. The command sends the chosen word back, for example
    // {"mode": "<word>"}.
    const std::vector<TSelect> selects = {
        {"mode", "Display mode", "mode", Options(LED_DisplayModes),
         ConfigValue(TemplateList(LED_DisplayModes.data(), LED_DisplayModes.size()) +
                     "[value_json.config.mode] if value_json.config and value_json.config.mode < " +
                     std::to_string(LED_DisplayModes.size()) + " else None")},
        {"default_speed", "Default speed", "default_speed", Options(LED_Speeds),
         ConfigValue(TemplateList(LED_Speeds.data(), LED_Speeds.size()) +
                     "[value_json.config.default_speed] if value_json.config and value_json.config.default_speed < " +
                     std::to_string(LED_Speeds.size()) + " else None")},
        {"default_brightness", "Default brightness", "default_brightness", Options(LED_BrightnessTexts),
         "{% if value_json.config %}" + brightness + "{% else %}None{% endif %}"},
    };
    for (const TSelect &s : selects) {
        QJsonObject o = e.Base(s.Key, s.Name);
        o["command_topic"] = set;
        o["command_template"] = Q(std::string(R"({")") + s.Field + R"(": "{{ value }}"})");
        o["state_topic"] = state;
        o["value_template"] = Q(s.Template);
        o["options"] = s.Options;
        e.Add("select", s.Key, o);
    }

    // Example: inList("graphics", "graphic", 2) makes key graphic2_in_list. Switched on, it sends
    // {"graphics": [{"index": 2, "in_list": true}]}, and it reads graphics[1].in_list for its
    // state.
    auto inList = [&](const char *list, const char *word, int index) {
        const std::string n = std::to_string(index);
        const std::string key = std::string(word) + n + "_in_list";
        QJsonObject o = e.Base(key, std::string(word == std::string("text") ? "Text " : "Graphic ") + n + " in list");
        o["command_topic"] = set;
        o["payload_on"] = Q(std::string(R"({")") + list + R"(": [{"index": )" + n + R"(, "in_list": true}]})");
        o["payload_off"] = Q(std::string(R"({")") + list + R"(": [{"index": )" + n + R"(, "in_list": false}]})");
        o["state_topic"] = state;
        o["state_on"] = "ON";
        o["state_off"] = "OFF";
        o["value_template"] = Q(ConfigValue("('ON' if value_json.config." + std::string(list) + "[" +
                                            std::to_string(index - 1) + "].in_list else 'OFF')"));
        e.Add("switch", key, o);
    };
    for (int i = 1; i <= LED_TEXT_COUNT; ++i)
        inList("texts", "text", i);
    for (int i = 1; i <= LED_GRAPH_COUNT; ++i)
        inList("graphics", "graphic", i);

    // The clock button's "{}" is not blank, so ParseMqttCommand passes it to ParseClockRequest.
    // The read button's "PRESS" is never inspected, since a Read command takes no payload.
    QJsonObject clock = e.Base("set_clock", "Set clock");
    clock["command_topic"] = Q(e.Topic("clock/set"));
    clock["payload_press"] = "{}";
    e.Add("button", "set_clock", clock);
    QJsonObject read = e.Base("read_now", "Read now");
    read["command_topic"] = Q(e.Topic("read/set"));
    read["payload_press"] = "PRESS";
    e.Add("button", "read_now", read);

    // Follows the service alone: an offline sign is "off", not unavailable.
    QJsonObject online = e.Base("online", "Online", false);
    // The topic other entities use for availability serves here as the state itself.
    online["state_topic"] = Q(e.Topic("availability"));
    online["payload_on"] = "online";
    online["payload_off"] = "offline";
    online["device_class"] = "connectivity";
    e.Add("binary_sensor", "online", online);

    QJsonObject stateSensor = e.Base("state", "State");
    stateSensor["state_topic"] = state;
    stateSensor["value_template"] = "{{ value_json.state }}";
    e.Add("sensor", "state", stateSensor);
    QJsonObject lastRead = e.Base("last_read", "Last read");
    lastRead["state_topic"] = state;
    lastRead["value_template"] = "{{ value_json.last_read if value_json.last_read else None }}";
    lastRead["device_class"] = "timestamp";
    e.Add("sensor", "last_read", lastRead);

    // Typed text arrives as plain text, which ParseMqttCommand takes as a message with Seconds 0.
    // An all-whitespace value ends the message instead.
    QJsonObject message = e.Base("message", "Urgent message");
    message["command_topic"] = Q(e.Topic("message/set"));
    message["state_topic"] = state;
    message["value_template"] = "{{ value_json.message.text if value_json.message else '' }}";
    message["max"] = static_cast<int>(LED_MAX_TEXT_LEN);
    message["mode"] = "text";
    e.Add("text", "message", message);
    // The range 1..kMaxMessageSeconds matches what ParseMqttCommand accepts for
    // message/seconds/set.
    QJsonObject seconds = e.Base("message_seconds", "Urgent message seconds");
    seconds["command_topic"] = Q(e.Topic("message/seconds/set"));
    seconds["state_topic"] = Q(e.Topic("message/seconds"));
    seconds["min"] = 1;
    seconds["max"] = kMaxMessageSeconds;
    seconds["step"] = 1;
    seconds["mode"] = "box";
    seconds["unit_of_measurement"] = "s";
    e.Add("number", "message_seconds", seconds);

    QJsonObject preview = e.Base("preview", "Preview");
    preview["image_topic"] = Q(e.Topic("preview"));
    preview["content_type"] = "image/png";
    e.Add("image", "preview", preview);
    return std::move(e.Out);
}

std::vector<TMqttMessage> NodeDiscovery(const TMqttNames &names, const std::string &version)
{
    if (names.Discovery.empty())
        return {};
    // This is the same id that TEntities puts in via_device, so each sign's device is linked under
    // this one.
    const std::string id = "lumeno_" + names.Node;
    QJsonObject device;
    device["identifiers"] = QJsonArray{Q(id)};
    device["name"] = Q("Lumeno service " + names.Node);
    device["manufacturer"] = "Lumeno";
    device["model"] = "lumenod";
    device["sw_version"] = Q(version);
    QJsonObject o;
    o["name"] = "Signs online";
    o["unique_id"] = Q(id + "_signs_online");
    o["device"] = device;
    o["availability"] = QJsonArray{QJsonObject{{"topic", Q(names.Status())}}};
    o["state_topic"] = Q(names.OnlineSigns());
    o["state_class"] = "measurement";
    return {{names.Discovery + "/sensor/" + id + "/signs_online/config", Compact(o)}};
}

// Maps each slug to the first name that produced it, so "Front Door" and "front-door" (both
// "front_door") are refused, with both names in the error. Two signs with one slug would share all
// their topics and unique ids.
bool CheckSlugs(const std::vector<std::string> &names, std::string &error)
{
    std::map<std::string, std::string> seen;
    for (const std::string &n : names) {
        const std::string s = Slug(n);
        const auto it = seen.find(s);
        if (it != seen.end()) {
            error = "the signs \"" + it->second + "\" and \"" + n + "\" have the same MQTT name " + s +
                    ": rename one of them";
            return false;
        }
        seen[s] = n;
    }
    return true;
}

bool ParseMqttCommand(const TMqttNames &names, const std::string &topic, const std::string &payload,
                      TMqttCommand &command, TApiError &error)
{
    // Kind stays None unless set at the end. A topic that is not a command returns true with Kind
    // None, and a refusal returns false, also with Kind None.
    command = TMqttCommand();
    // On the discovery status topic, any payload other than "online" is ignored rather than
    // refused.
    if (!names.Discovery.empty() && topic == names.DiscoveryStatus()) {
        if (payload == "online")
            command.Kind = TMqttCommandKind::DiscoveryOnline;
        return true;
    }
    const std::string root = names.Root() + "/";
    if (topic.compare(0, root.size(), root) != 0)
        return true;
    const std::string rest = topic.substr(root.size());
    const size_t slash = rest.find('/');
    // No slash means there is no leaf, and a leading slash means an empty slug; both are ignored.
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string slug = rest.substr(0, slash);
    const std::string leaf = rest.substr(slash + 1);
    TMqttCommandKind kind = TMqttCommandKind::None;
    if (leaf == "set")
        kind = TMqttCommandKind::Change;
    else if (leaf == "message/set")
        kind = TMqttCommandKind::Message;
    else if (leaf == "message/seconds/set")
        kind = TMqttCommandKind::MessageSeconds;
    else if (leaf == "clock/set")
        kind = TMqttCommandKind::Clock;
    else if (leaf == "read/set")
        kind = TMqttCommandKind::Read;
    if (kind == TMqttCommandKind::None)
        return true;
    // A slug holding any byte outside [a-z0-9_] is refused as not_found; only its first 80 bytes
    // go into the message.
    if (Slug(slug) != slug)
        return Refused(error, "not_found", "no sign named " + slug.substr(0, 80));
    // Set before the remaining checks, so a refused payload still leaves the sign named in
    // command.Slug.
    command.Slug = slug;
    if (payload.size() > kMaxMqttPayload)
        return Refused(error, "too_large", "the payload has " + std::to_string(payload.size()) +
                                               " bytes; at most 65536 are taken");
    switch (kind) {
    case TMqttCommandKind::Change: {
        QJsonObject patch;
        if (!ParseJsonObject(payload, patch, error))
            return false;
        TSettingError bad;
        if (!ParseConfigPatch(patch, command.Settings, bad)) {
            // bad.Bad selects 400 bad_value; otherwise the patch was refused with 422.
            error = MakeApiError(bad.Bad ? 400 : 422, bad.Bad ? "bad_value" : "refused", bad.Message);
            return false;
        }
        break;
    }
    case TMqttCommandKind::Message: {
        // Empty or whitespace-only input ends the message. A payload whose first non-space byte is
        // '{' is a JSON request. Anything else is text with Seconds 0.
        const size_t first = payload.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) {
            kind = TMqttCommandKind::EndMessage;
        } else if (payload[first] == '{') {
            QJsonObject body;
            if (!ParseJsonObject(payload, body, error) || !ParseMessageRequest(body, command.Message, error))
                return false;
        } else {
            // A plain text, as it came (a text entity's value).
            command.Message.Text = QString::fromUtf8(payload.data(), static_cast<qsizetype>(payload.size()));
            command.Message.Seconds = 0;
        }
        break;
    }
    case TMqttCommandKind::MessageSeconds: {
        std::string text = payload;
        // A number entity may send "90.0".
        if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
            text.resize(text.size() - 2);
        // After the strip, "90.0" is "90" and passes. "90.5" is kept whole and refused. "0.0"
        // becomes "0", which is below the minimum of 1.
        long n = 0;
        if (!ParseNumber(text, 1, kMaxMessageSeconds, n))
            return Refused(error, "bad_value",
                           "seconds: expected a whole number of seconds, 1.." + std::to_string(kMaxMessageSeconds));
        command.Seconds = static_cast<int>(n);
        break;
    }
    case TMqttCommandKind::Clock:
        // A whitespace-only payload is passed on as an empty string, the same as no payload.
        if (!ParseClockRequest(Blank(payload) ? std::string() : payload, command.ClockNow, command.Time, error))
            return false;
        break;
    // Read needs nothing beyond the slug, so its payload is ignored.
    default: break;
    }
    command.Kind = kind;
    return true;
}

std::string MqttErrorPayload(const std::string &topic, const TApiError &error)
{
    // ErrorBody's JSON is parsed again to add a "topic" field. Were it not a JSON object, object()
    // would be empty and the result would hold only the topic.
    const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(ErrorBody(error)));
    QJsonObject o = body.object();
    o["topic"] = Q(topic);
    return Compact(o);
}

} // namespace lumeno
