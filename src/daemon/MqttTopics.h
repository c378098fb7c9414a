#pragma once
// The MQTT side of the service as pure functions: the topics of a node and
// its signs, Home Assistant's discovery messages, and the commands that
// arrive (topic and payload) turned into the same values the HTTP API takes
// (ParseConfigPatch, ParseMessageRequest, ParseClockRequest). Nothing here
// touches a sign, a file or the network, so all of it is fuzzed
// (fuzz/fuzz_mqtt.cpp). Any thread.
//
// Topics (BASE = base-topic, NODE = node id, SIGN = the sign's slug):
//   BASE/NODE/status                  online / offline (retained; offline is the last will)
//   BASE/NODE/signs_online            how many signs answer (retained)
//   BASE/NODE/SIGN/availability       online / offline (retained)
//   BASE/NODE/SIGN/state              the sign's entry with its configuration (retained JSON)
//   BASE/NODE/SIGN/preview            PNG: what the sign shows at the start of its list (retained)
//   BASE/NODE/SIGN/message/seconds    the seconds a plain-text message lasts (retained)
//   BASE/NODE/SIGN/error              a refused or failed command (JSON, not retained)
// Commands:
//   BASE/NODE/SIGN/set                a partial configuration, as PATCH takes it
//   BASE/NODE/SIGN/message/set        {"text"|"picture", "seconds"}, a plain text, or empty: end it
//   BASE/NODE/SIGN/message/seconds/set  1..604800
//   BASE/NODE/SIGN/clock/set          empty or {} (the service's time), {"time": "..."}
//   BASE/NODE/SIGN/read/set           any payload: a complete read
//   DISCOVERY/status                  "online": announce everything again

#include <ctime>
#include <string>
#include <vector>

#include "ApiRequest.h"
#include "SettableValues.h"

namespace lumeno {

constexpr size_t kMaxMqttPayload = 64 * 1024;
constexpr int kDefaultMqttMessageSeconds = 60;

struct TMqttNames {
    std::string Base = "lumeno";
    std::string Node;
    std::string Discovery = "homeassistant"; // empty: no discovery

    std::string Root() const { return Base + "/" + Node; }
    std::string Status() const { return Root() + "/status"; }
    std::string OnlineSigns() const { return Root() + "/signs_online"; }
    // BASE/NODE/SLUG/LEAF
    std::string Sign(const std::string &slug, const std::string &leaf) const { return Root() + "/" + slug + "/" + leaf; }
    std::string DiscoveryStatus() const { return Discovery + "/status"; }
    // The filters the service subscribes to.
    std::vector<std::string> Subscriptions() const;
};

struct TMqttMessage {
    std::string Topic;
    std::string Payload;
};

// What discovery names of a sign.
struct TSignAnnounce {
    std::string Name;
    std::string Slug;
    std::string Firmware; // empty before the first read
};

// The sign's device and its entities: one retained message per entity
// (DISCOVERY/COMPONENT/lumeno_NODE_SIGN/KEY/config); none when discovery is off.
std::vector<TMqttMessage> SignDiscovery(const TMqttNames &names, const TSignAnnounce &sign);
// The service's own device (lumeno_NODE) and its entity (signs online).
std::vector<TMqttMessage> NodeDiscovery(const TMqttNames &names, const std::string &version);

// Two names with the same slug: false with `error` naming both.
bool CheckSlugs(const std::vector<std::string> &names, std::string &error);

enum class TMqttCommandKind { None, Change, Message, EndMessage, MessageSeconds, Clock, Read, DiscoveryOnline };

struct TMqttCommand {
    TMqttCommandKind Kind = TMqttCommandKind::None;
    std::string Slug;                  // the sign the topic names
    std::vector<TSetting> Settings;    // Change
    TMessageRequest Message;           // Message: Seconds 0 for a plain text (the sign's seconds)
    int Seconds = 0;                   // MessageSeconds
    bool ClockNow = true;              // Clock
    std::tm Time{};                    // Clock, when not now
};

// A message on a subscribed topic. False with `error` when the topic is a
// command but its payload is refused; true with Kind None for a topic that
// is not a command (a foreign one, a discovery status other than online).
bool ParseMqttCommand(const TMqttNames &names, const std::string &topic, const std::string &payload,
                      TMqttCommand &command, TApiError &error);

// The payload of BASE/NODE/SIGN/error: {"topic", "error": {"code", "message", "steps"}}.
std::string MqttErrorPayload(const std::string &topic, const TApiError &error);

} // namespace lumeno
