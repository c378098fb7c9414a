#pragma once
// The [mqtt] section of the service's file (every key in `man 5 lumenod.ini`):
//
//   [mqtt]
//   broker=mqtt://HOST:1883        or mqtts://HOST:8883 (TLS; the host name is checked)
//   ca=                            PEM file of the CA that signed the broker's
//                                  certificate (TLS; default: the system's CAs)
//   cert= key=                     a client certificate and its key (TLS; both or neither;
//                                  the key is a secret file, see Secrets.h)
//   username=                      the broker's login
//   password-file=                 a secret file holding the password (its first line)
//   node-id=                       this service in topics and ids, [a-z0-9_]
//                                  (default: the host name, reduced to those characters)
//   base-topic=lumeno              the topics' root
//   discovery-prefix=homeassistant Home Assistant's discovery prefix; empty: no discovery
//
// Pure; any thread.

#include <cstdint>
#include <string>

namespace lumeno {

struct TMqttConfig {
    bool Enabled = false; // the file has an [mqtt] section
    std::string Host;
    uint16_t Port = 1883;
    bool Tls = false;
    std::string Ca, Cert, Key;
    std::string Username;
    std::string PasswordFile;
    std::string NodeId; // empty: the host name's slug (see NodeIdOfHost)
    std::string BaseTopic = "lumeno";
    std::string DiscoveryPrefix = "homeassistant";
};

// "mqtt://HOST[:PORT]" (1883) or "mqtts://HOST[:PORT]" (8883); HOST a name,
// an IPv4 address or an IPv6 address in brackets.
bool ParseBrokerUrl(const std::string &text, std::string &host, uint16_t &port, bool &tls);
// One key of [mqtt]; false with `error` (without the line number).
bool ParseMqttKey(const std::string &key, const std::string &value, TMqttConfig &config, std::string &error);
// What must hold once the section is read: a broker, TLS keys only with
// mqtts://, a certificate with its key, a password only with a user name.
bool CheckMqttConfig(const TMqttConfig &config, std::string &error);

// A name reduced to [a-z0-9_] for topics and ids: ASCII letters lower-cased,
// digits and '_' kept, every other character (a whole UTF-8 sequence counts
// as one) made '_'.
std::string Slug(const std::string &name);
// The default node id: the host name's slug ("lumenod" for an empty one).
std::string NodeIdOfHost(const std::string &hostName);

} // namespace lumeno
