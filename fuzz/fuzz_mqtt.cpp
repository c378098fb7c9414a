// The MQTT side of the service on arbitrary input: the input is split at NUL
// bytes into a topic, a payload, a sign's name and a broker address, and goes
// through what the service does with a message before any sign is touched,
// and through what it announces for a sign of that name.
// Checks:
//   - a command is refused only on our own command topics, with a 4xx
//     status, a code and a message, and the error payload is JSON naming the
//     topic;
//   - an accepted change sets something; an accepted message is a text or a
//     picture with seconds in range (0 for a plain text: the sign's seconds);
//     accepted seconds are in range;
//   - a slug holds only a-z, 0-9 and _, and is never longer than the name;
//   - discovery topics are unique, under the discovery prefix, without a
//     wildcard, and a discovery message is JSON whose device carries the
//     sign's name as it was given;
//   - an accepted broker address has a host and a port.
#include "MqttConfig.h"
#include "MqttTopics.h"

#include "fuzz_check.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace lumeno;

namespace {

std::vector<std::string> Fields(const uint8_t *data, size_t size, size_t count)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && out.size() < count)
            out.emplace_back();
        else
            out.back().push_back(static_cast<char>(data[i]));
    }
    out.resize(count);
    return out;
}

bool IsSlug(const std::string &s)
{
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool NoWildcard(const std::string &topic)
{
    return topic.find_first_of("+#") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> f = Fields(data, size, 4);
    const std::string &topic = f[0], &payload = f[1], &name = f[2], &broker = f[3];

    TMqttNames names;
    names.Node = "node";
    TMqttCommand command;
    TApiError error;
    // A topic under our command root, so that the payload parsers run too.
    for (const std::string &t : {topic, names.Root() + "/" + topic}) {
        if (!ParseMqttCommand(names, t, payload, command, error)) {
            FUZZ_CHECK(error.Status >= 400 && error.Status < 500);
            FUZZ_CHECK(!error.Code.empty() && !error.Message.empty());
            FUZZ_CHECK(t.rfind(names.Root() + "/", 0) == 0);
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(MqttErrorPayload(t, error))).object();
            FUZZ_CHECK(o.value("topic").toString().toStdString() == QString::fromStdString(t).toStdString());
            continue;
        }
        switch (command.Kind) {
        case TMqttCommandKind::Change: FUZZ_CHECK(!command.Settings.empty()); break;
        case TMqttCommandKind::Message:
            FUZZ_CHECK(command.Message.Seconds >= 0 && command.Message.Seconds <= kMaxMessageSeconds);
            FUZZ_CHECK(command.Message.Picture || command.Message.Seconds > 0 || !command.Message.Text.isEmpty());
            break;
        case TMqttCommandKind::MessageSeconds:
            FUZZ_CHECK(command.Seconds >= 1 && command.Seconds <= kMaxMessageSeconds);
            break;
        default: break;
        }
        if (command.Kind != TMqttCommandKind::None && command.Kind != TMqttCommandKind::DiscoveryOnline)
            FUZZ_CHECK(!command.Slug.empty() && IsSlug(command.Slug));
    }

    const std::string slug = Slug(name);
    FUZZ_CHECK(IsSlug(slug) && slug.size() <= name.size());
    std::string why;
    CheckSlugs({name, slug}, why);
    if (!slug.empty()) {
        // Topics unique and under the prefix; the first message (every one
        // is built the same way) is JSON whose device carries the name.
        std::set<std::string> topics;
        const std::vector<TMqttMessage> messages = SignDiscovery(names, {name, slug, payload.substr(0, 40)});
        FUZZ_CHECK(!messages.empty());
        for (const TMqttMessage &m : messages) {
            FUZZ_CHECK(topics.insert(m.Topic).second);
            FUZZ_CHECK(m.Topic.rfind(names.Discovery + "/", 0) == 0 && NoWildcard(m.Topic));
        }
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(messages.front().Payload));
        FUZZ_CHECK(doc.isObject());
        FUZZ_CHECK(doc.object().value("device").toObject().value("name").toString() == QString::fromStdString(name));
    }

    std::string host;
    uint16_t port = 0;
    bool tls = false;
    if (ParseBrokerUrl(broker, host, port, tls))
        FUZZ_CHECK(!host.empty() && port > 0);
    TMqttConfig config;
    why.clear();
    if (!ParseMqttKey("base-topic", broker, config, why))
        FUZZ_CHECK(!why.empty());
    else
        FUZZ_CHECK(NoWildcard(config.BaseTopic) && !config.BaseTopic.empty());
    return 0;
}
