/*
 * Reads and checks the [mqtt] section one key at a time. ParseMqttKey validates each value as it
 * arrives and stores it in a TMqttConfig. CheckMqttConfig then applies the rules that span several
 * keys, so it only gives a full answer once the whole section has been read. Slug and NodeIdOfHost
 * reduce free names to the [a-z0-9_] form used in topics.
 */
#include "MqttConfig.h"

#include <arpa/inet.h>

#include "SignValues.h"

namespace lumeno {

namespace {

// Upper case is refused rather than lowered: "kitchen" passes, "Kitchen" fails.
bool IsSlug(const std::string &s)
{
    if (s.empty() || s.size() > 64)
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// A topic level path we publish under: no wildcards, no NUL, no empty
// level, at most 128 bytes.
bool IsTopicRoot(const std::string &s)
{
    // "/lumeno", "lumeno/" and "a//b" are refused because each would make an empty topic level;
    // "home/lumeno" passes.
    if (s.empty() || s.size() > 128 || s.front() == '/' || s.back() == '/' || s.find("//") != std::string::npos)
        return false;
    for (char c : s)
        if (c == '+' || c == '#' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

bool IsHostName(const std::string &h)
{
    if (h.empty() || h.size() > 253)
        return false;
    for (char c : h)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return true;
}

} // namespace

// Works byte by byte, so the output is never longer than the input. Example: "Café Bar" gives
// "caf__bar": the two bytes of é become one '_' and the space becomes another.
std::string Slug(const std::string &name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            out += static_cast<char>(c);
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            // A lead byte (0xC0 and up) swallows the 10xxxxxx bytes after it. A stray continuation
            // byte with no lead before it makes a '_' of its own.
            out += '_';
            // The continuation bytes of a UTF-8 sequence belong to this character.
            if (c >= 0xC0)
                while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80)
                    ++i;
        }
    }
    return out;
}

std::string NodeIdOfHost(const std::string &hostName)
{
    // Each leading byte emits one character, so only an empty host name gives an empty slug. The
    // 64-byte cut keeps the result within node-id's limit.
    std::string s = Slug(hostName.substr(0, 64));
    return s.empty() ? "lumenod" : s;
}

bool ParseBrokerUrl(const std::string &text, std::string &host, uint16_t &port, bool &tls)
{
    std::string rest;
    // rfind(prefix, 0) == 0 is a starts-with test. tls is set here, before the rest is checked,
    // while host and port are written only after every check passes.
    if (text.rfind("mqtt://", 0) == 0) {
        tls = false;
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        tls = true;
        rest = text.substr(8);
    } else {
        return false;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string h, number;
    // Example: "[::1]:1884" gives host "::1" (brackets dropped) and port text "1884". Anything
    // after ']' other than ":PORT" is refused.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos)
            return false;
        h = rest.substr(1, close - 1);
        unsigned char buf[16];
        if (inet_pton(AF_INET6, h.c_str(), buf) != 1)
            return false;
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return false;
            number = after.substr(1);
            if (number.empty())
                return false;
        }
    } else {
        const size_t colon = rest.find(':');
        h = rest.substr(0, colon);
        if (colon != std::string::npos) {
            number = rest.substr(colon + 1);
            if (number.empty())
                return false;
        }
        if (!IsHostName(h))
            return false;
    }
    long n = tls ? 8883 : 1883;
    if (!number.empty() && !ParseNumber(number, 1, 65535, n))
        return false;
    host = h;
    port = static_cast<uint16_t>(n);
    return true;
}

bool ParseMqttKey(const std::string &key, const std::string &value, TMqttConfig &c, std::string &error)
{
    // A repeated key keeps its last value. ca, cert, key, username and password-file are stored
    // unchecked here; they are checked against each other only by CheckMqttConfig.
    if (key == "broker") {
        if (!ParseBrokerUrl(value, c.Host, c.Port, c.Tls)) {
            error = "broker= must be mqtt://HOST:PORT or mqtts://HOST:PORT";
            return false;
        }
    } else if (key == "ca") {
        c.Ca = value;
    } else if (key == "cert") {
        c.Cert = value;
    } else if (key == "key") {
        c.Key = value;
    } else if (key == "username") {
        c.Username = value;
    } else if (key == "password-file") {
        c.PasswordFile = value;
    } else if (key == "node-id") {
        if (!IsSlug(value)) {
            error = "node-id= must be 1 to 64 of a-z, 0-9 and _";
            return false;
        }
        c.NodeId = value;
    } else if (key == "base-topic") {
        if (!IsTopicRoot(value)) {
            error = "base-topic= must be a topic without +, #, empty levels or a leading or trailing /";
            return false;
        }
        c.BaseTopic = value;
    } else if (key == "discovery-prefix") {
        if (!value.empty() && !IsTopicRoot(value)) {
            error = "discovery-prefix= must be a topic without +, #, empty levels or a leading or trailing / "
                    "(or empty: no discovery)";
            return false;
        }
        c.DiscoveryPrefix = value;
    } else {
        error = "unknown key " + key +
                " in [mqtt] (broker, ca, cert, key, username, password-file, node-id, base-topic, discovery-prefix)";
        return false;
    }
    return true;
}

bool CheckMqttConfig(const TMqttConfig &c, std::string &error)
{
    if (c.Host.empty()) {
        error = "[mqtt] broker= is missing (mqtt://HOST:1883 or mqtts://HOST:8883)";
        return false;
    }
    if (!c.Tls && (!c.Ca.empty() || !c.Cert.empty() || !c.Key.empty())) {
        error = "[mqtt] ca=, cert= and key= need TLS: broker=mqtts://...";
        return false;
    }
    if (c.Cert.empty() != c.Key.empty()) {
        error = "[mqtt] cert= and key= go together: give both or neither";
        return false;
    }
    if (!c.PasswordFile.empty() && c.Username.empty()) {
        error = "[mqtt] password-file= needs username=";
        return false;
    }
    return true;
}

} // namespace lumeno
