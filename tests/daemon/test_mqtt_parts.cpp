// The MQTT side's pure parts: the [mqtt] section, slugs, the broker's
// address, commands on their topics, and Home Assistant's discovery
// messages as a whole (the field-by-field check against a real broker is in
// test_lumenod_mqtt.cpp).
#include <gtest/gtest.h>

#include <set>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "MqttConfig.h"
#include "MqttTopics.h"
#include "ServiceConfig.h"

using namespace lumeno;

namespace {

// Returns an empty object when the text is not valid JSON or not an object, so callers can test
// isEmpty() to catch a payload that did not parse.
QJsonObject Json(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Fixed names for these tests: command topics look like "lumeno/site1/<slug>/set" and discovery
// topics start with "homeassistant/".
TMqttNames Names()
{
    TMqttNames n;
    n.Base = "lumeno";
    n.Node = "site1";
    n.Discovery = "homeassistant";
    return n;
}

} // namespace

TEST(MqttConfig, SlugsAndBrokerAddresses)
{
    EXPECT_EQ(Slug("Lobby"), "lobby");
    // Both the space and the hyphen become underscores, and capitals are lowered.
    EXPECT_EQ(Slug("main hall-2"), "main_hall_2");
    // "Café Nord" gives "caf" + "_" for é + "_" for the space + "nord": one underscore per code
    // point, however many bytes it takes.
    EXPECT_EQ(Slug("Caf\xC3\xA9 Nord"), "caf__nord"); // é is one character
    // The four-byte emoji also becomes a single underscore, so multi-byte sequences are counted as
    // characters, not bytes.
    EXPECT_EQ(Slug("a\xF0\x9F\x98\x80z"), "a_z");
    // A lone invalid byte is not refused; it becomes one underscore like any other character
    // outside the slug alphabet.
    EXPECT_EQ(Slug("x\xFF"), "x_");
    EXPECT_EQ(NodeIdOfHost("Build-Box.local"), "build_box_local");
    // An empty host name falls back to "lumenod" instead of giving an empty node id.
    EXPECT_EQ(NodeIdOfHost(""), "lumenod");

    // Host, Port and Tls are compared only when Ok is true. The cases cover the default ports
    // (1883 for mqtt, 8883 for mqtts), brackets removed from IPv6 hosts, and an ignored trailing
    // slash. The refusals cover another scheme, an empty host, ports 0 and 65536, an empty port, a
    // space, user info, an unclosed bracket and bracketed text that is not an address.
    struct Case {
        const char *Url;
        bool Ok;
        const char *Host;
        int Port;
        bool Tls;
    } cases[] = {
        {"mqtt://broker.lan", true, "broker.lan", 1883, false},
        {"mqtts://broker.lan", true, "broker.lan", 8883, true},
        {"mqtt://127.0.0.1:18830", true, "127.0.0.1", 18830, false},
        {"mqtts://[::1]:8884", true, "::1", 8884, true},
        {"mqtt://broker.lan/", true, "broker.lan", 1883, false},
        {"http://broker.lan", false, "", 0, false},
        {"mqtt://", false, "", 0, false},
        {"mqtt://host:0", false, "", 0, false},
        {"mqtt://host:65536", false, "", 0, false},
        {"mqtt://host:", false, "", 0, false},
        {"mqtt://ho st", false, "", 0, false},
        {"mqtt://user@host", false, "", 0, false},
        {"mqtts://[::1", false, "", 0, false},
        {"mqtts://[nothing]:1", false, "", 0, false},
    };
    for (const Case &c : cases) {
        std::string host;
        uint16_t port = 0;
        bool tls = false;
        // Streaming the URL into each expectation names the failing case in the test output.
        EXPECT_EQ(ParseBrokerUrl(c.Url, host, port, tls), c.Ok) << c.Url;
        if (c.Ok) {
            EXPECT_EQ(host, c.Host) << c.Url;
            EXPECT_EQ(port, c.Port) << c.Url;
            EXPECT_EQ(tls, c.Tls) << c.Url;
        }
    }
}

TEST(MqttConfig, TheSectionIsReadStrictly)
{
    const std::string head = "[service]\nfleet=signs.ini\n[mqtt]\n";
    TServiceConfig c;
    std::string error;
    ASSERT_TRUE(ParseServiceConfig(QByteArray::fromStdString(head + "broker=mqtts://b.lan\nca=/etc/ca.pem\n"
                                                                     "username=sign\npassword-file=mqtt.pw\n"
                                                                     "node-id=site_1\nbase-topic=acme/signs\n"
                                                                     "discovery-prefix=\n"),
                                   "/etc/lumeno", c, error))
        << error;
    // Enabled follows from the broker being given. The mqtts scheme sets Tls and, with no port in
    // the URL, port 8883.
    EXPECT_TRUE(c.Mqtt.Enabled);
    EXPECT_TRUE(c.Mqtt.Tls);
    EXPECT_EQ(c.Mqtt.Port, 8883);
    EXPECT_EQ(c.Mqtt.NodeId, "site_1");
    EXPECT_EQ(c.Mqtt.BaseTopic, "acme/signs");
    // An empty discovery-prefix is kept as empty rather than replaced by the default; the
    // discovery test shows that an empty prefix turns discovery off.
    EXPECT_EQ(c.Mqtt.DiscoveryPrefix, "");
    // The same config object is parsed again without an [mqtt] section. Enabled and
    // DiscoveryPrefix come back to their defaults, so values from the earlier parse do not carry
    // over.
    ASSERT_TRUE(ParseServiceConfig("[service]\nfleet=s.ini\n", "", c, error));
    EXPECT_FALSE(c.Mqtt.Enabled);
    EXPECT_EQ(c.Mqtt.DiscoveryPrefix, "homeassistant");

    // Says only has to appear somewhere in the error. The cases require a broker; ca= only with
    // TLS; cert= and key= together; password-file= only with username=; no uppercase or space in
    // node-id; no wildcard or leading slash in the topics; no unknown keys; and no key given
    // twice.
    struct Bad {
        const char *Body, *Says;
    } bad[] = {
        {"", "broker= is missing"},
        {"broker=tcp://x\n", "line 4: broker="},
        {"broker=mqtt://x\nca=/ca.pem\n", "need TLS"},
        {"broker=mqtts://x\ncert=/c.pem\n", "cert= and key= go together"},
        {"broker=mqtt://x\npassword-file=/pw\n", "needs username="},
        {"broker=mqtt://x\nnode-id=Site 1\n", "line 5: node-id="},
        {"broker=mqtt://x\nbase-topic=a/#\n", "line 5: base-topic="},
        {"broker=mqtt://x\nbase-topic=/a\n", "base-topic="},
        {"broker=mqtt://x\ndiscovery-prefix=ha/+\n", "discovery-prefix="},
        {"broker=mqtt://x\nport=1\n", "unknown key port in [mqtt]"},
        {"broker=mqtt://x\nbroker=mqtt://y\n", "given twice"},
    };
    for (const Bad &b : bad) {
        // Clearing first stops a message left from an earlier case from satisfying the find below.
        error.clear();
        EXPECT_FALSE(ParseServiceConfig(QByteArray::fromStdString(head + b.Body), "", c, error)) << b.Body;
        EXPECT_NE(error.find(b.Says), std::string::npos) << b.Body << " -> " << error;
    }
}

// "hall" and "Hall 2" give different slugs (hall, hall_2) and pass. "Main Hall" and "main_hall"
// both give main_hall, and the error must quote both original names.
TEST(MqttTopics, SignsWithTheSameSlugAreNamedTogether)
{
    std::string error;
    EXPECT_TRUE(CheckSlugs({"lobby", "hall", "Hall 2"}, error));
    EXPECT_FALSE(CheckSlugs({"lobby", "Main Hall", "main_hall"}, error));
    EXPECT_NE(error.find("\"Main Hall\""), std::string::npos) << error;
    EXPECT_NE(error.find("\"main_hall\""), std::string::npos) << error;
}

TEST(MqttTopics, CommandsAreParsedAsTheApiParsesThem)
{
    const TMqttNames n = Names();
    // Code is checked only for refusals. A case with Ok true and Kind None is a topic that is
    // ignored, not refused: another node's, a state topic, or an "offline" status.
    struct Case {
        const char *Topic;
        std::string Payload;
        bool Ok;
        TMqttCommandKind Kind;
        const char *Code; // of a refusal
    } cases[] = {
        {"lumeno/site1/lobby/set", R"({"texts": [{"index": 3, "text": "Doorbell"}]})", true, TMqttCommandKind::Change, ""},
        {"lumeno/site1/lobby/set", R"({"mode": "Text 2"})", true, TMqttCommandKind::Change, ""},
        {"lumeno/site1/lobby/set", R"({"texts": 5})", false, TMqttCommandKind::None, "bad_value"},
        {"lumeno/site1/lobby/set", R"({"texts": [{"index": 1, "text": "\u2603"}]})", false, TMqttCommandKind::None, "refused"},
        {"lumeno/site1/lobby/set", "{}", false, TMqttCommandKind::None, "bad_value"},
        {"lumeno/site1/lobby/set", "not json", false, TMqttCommandKind::None, "bad_json"},
        {"lumeno/site1/lobby/message/set", "Doorbell", true, TMqttCommandKind::Message, ""},
        {"lumeno/site1/lobby/message/set", R"({"text": "Doorbell", "seconds": 30})", true, TMqttCommandKind::Message, ""},
        {"lumeno/site1/lobby/message/set", R"({"text": "Doorbell"})", false, TMqttCommandKind::None, "bad_value"},
        {"lumeno/site1/lobby/message/set", "", true, TMqttCommandKind::EndMessage, ""},
        {"lumeno/site1/lobby/message/set", " \n", true, TMqttCommandKind::EndMessage, ""},
        {"lumeno/site1/lobby/message/seconds/set", "90", true, TMqttCommandKind::MessageSeconds, ""},
        {"lumeno/site1/lobby/message/seconds/set", "90.0", true, TMqttCommandKind::MessageSeconds, ""},
        {"lumeno/site1/lobby/message/seconds/set", "0", false, TMqttCommandKind::None, "bad_value"},
        {"lumeno/site1/lobby/message/seconds/set", "1.5", false, TMqttCommandKind::None, "bad_value"},
        {"lumeno/site1/lobby/clock/set", "", true, TMqttCommandKind::Clock, ""},
        {"lumeno/site1/lobby/clock/set", "{}", true, TMqttCommandKind::Clock, ""},
        {"lumeno/site1/lobby/clock/set", R"({"time": "2027-02-30 10:00:00"})", false, TMqttCommandKind::None, "bad_value"},
        {"lumeno/site1/lobby/read/set", "PRESS", true, TMqttCommandKind::Read, ""},
        {"homeassistant/status", "online", true, TMqttCommandKind::DiscoveryOnline, ""},
        {"homeassistant/status", "offline", true, TMqttCommandKind::None, ""},
        {"lumeno/site2/lobby/set", "{}", true, TMqttCommandKind::None, ""},  // another node's
        {"lumeno/site1/lobby/state", "{}", true, TMqttCommandKind::None, ""}, // not a command
        {"lumeno/site1/Lobby/set", "{}", false, TMqttCommandKind::None, "not_found"},
        {"lumeno/site1/lobby/set", std::string(kMaxMqttPayload + 1, ' '), false, TMqttCommandKind::None, "too_large"},
    };
    // The payload is cut to 60 characters in messages because the too_large case is
    // kMaxMqttPayload + 1 blanks.
    for (const Case &c : cases) {
        TMqttCommand cmd;
        TApiError error;
        EXPECT_EQ(ParseMqttCommand(n, c.Topic, c.Payload, cmd, error), c.Ok) << c.Topic << " " << c.Payload.substr(0, 60);
        // Kind is compared on refusals too, so every failed parse must report None.
        EXPECT_EQ(cmd.Kind, c.Kind) << c.Topic << " " << c.Payload.substr(0, 60);
        if (!c.Ok) {
            EXPECT_EQ(error.Code, c.Code) << c.Topic << " " << c.Payload.substr(0, 60) << ": " << error.Message;
            EXPECT_FALSE(error.Message.empty());
        }
    }
    TMqttCommand cmd;
    TApiError error;
    ASSERT_TRUE(ParseMqttCommand(n, "lumeno/site1/lobby/message/set", "Doorbell", cmd, error));
    EXPECT_EQ(cmd.Slug, "lobby");
    EXPECT_EQ(cmd.Message.Text, "Doorbell");
    EXPECT_EQ(cmd.Message.Seconds, 0); // the sign's seconds
    // A texts entry with only in_list still yields one setting; index 3 is named "text3", giving
    // "text3.in_list".
    ASSERT_TRUE(ParseMqttCommand(n, "lumeno/site1/lobby/set", R"({"texts": [{"index": 3, "in_list": false}]})", cmd, error));
    ASSERT_EQ(cmd.Settings.size(), 1u);
    EXPECT_EQ(SettingName(cmd.Settings[0]), "text3.in_list");
    // The discovery prefix turned off: its status is just another topic.
    TMqttNames off = n;
    // With the discovery prefix empty, "homeassistant/status" is not treated as the discovery
    // status, so "online" is accepted and ignored.
    off.Discovery.clear();
    ASSERT_TRUE(ParseMqttCommand(off, "homeassistant/status", "online", cmd, error));
    EXPECT_EQ(cmd.Kind, TMqttCommandKind::None);
    // MqttErrorPayload nests the error under "error", with its code in "code".
    EXPECT_EQ(Json(MqttErrorPayload("t", MakeApiError(400, "bad_value", "x"))).value("error").toObject().value("code"),
              "bad_value");
}

TEST(MqttTopics, DiscoveryAnnouncesEveryEntityOnceAndNothingWhenOff)
{
    TMqttNames n = Names();
    // The sign is given as its name, its slug and its firmware version; the slug is what appears
    // in every topic.
    const std::vector<TMqttMessage> messages = SignDiscovery(n, {"Main Hall", "main_hall", "LUMENO-VS 1.0"});
    std::set<std::string> topics, ids;
    std::map<std::string, int> components;
    for (const TMqttMessage &m : messages) {
        // insert().second is false on a duplicate, so each topic and each unique_id must occur
        // only once across the messages.
        EXPECT_TRUE(topics.insert(m.Topic).second) << m.Topic;
        const QJsonObject o = Json(m.Payload);
        ASSERT_FALSE(o.isEmpty()) << m.Payload;
        EXPECT_TRUE(ids.insert(o.value("unique_id").toString().toStdString()).second);
        EXPECT_EQ(m.Topic.rfind("homeassistant/", 0), 0u);
        // The object id joins base, node and slug with underscores: lumeno + site1 + main_hall.
        EXPECT_NE(m.Topic.find("/lumeno_site1_main_hall/"), std::string::npos) << m.Topic;
        // The component is the segment right after "homeassistant/", which is 14 characters long.
        // For example, "homeassistant/switch/lumeno_site1_main_hall/..." yields "switch".
        ++components[m.Topic.substr(14, m.Topic.find('/', 14) - 14)];
        // Whichever of these topics a message carries must lie under the sign's own base/node/slug
        // prefix.
        for (const char *field : {"command_topic", "state_topic", "image_topic"}) {
            if (o.contains(field)) {
                EXPECT_EQ(o.value(field).toString().toStdString().rfind("lumeno/site1/main_hall/", 0), 0u) << field;
            }
        }
    }
    EXPECT_EQ(components["text"], 11);
    EXPECT_EQ(components["select"], 3);
    EXPECT_EQ(components["switch"], 14);
    EXPECT_EQ(components["button"], 2);
    EXPECT_EQ(components["binary_sensor"], 1);
    EXPECT_EQ(components["sensor"], 2);
    EXPECT_EQ(components["number"], 1);
    EXPECT_EQ(components["image"], 1);
    // No firmware read yet: no version.
    const QJsonObject early = Json(SignDiscovery(n, {"Main Hall", "main_hall", ""}).front().Payload);
    EXPECT_FALSE(early.value("device").toObject().contains("sw_version"));

    EXPECT_EQ(NodeDiscovery(n, "1.2.3").size(), 1u);
    n.Discovery.clear();
    // Clearing the discovery prefix silences both the sign and the node announcements.
    EXPECT_TRUE(SignDiscovery(n, {"Main Hall", "main_hall", ""}).empty());
    EXPECT_TRUE(NodeDiscovery(n, "1.2.3").empty());
    // Five subscriptions remain after discovery is turned off; the count is checked only in that
    // state.
    EXPECT_EQ(n.Subscriptions().size(), 5u);
}
