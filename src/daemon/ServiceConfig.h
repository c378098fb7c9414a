#pragma once
// The service's file (lumenod.ini, the project's INI syntax; every key in
// `man 5 lumenod.ini`):
//
//   [service]
//   fleet=/etc/lumeno/fleet.ini    the signs: a fleet file as lumeno-cli reads it
//   state-dir=/var/lib/lumeno      journals
//   probe-interval=60              seconds between firmware reads, 5..3600
//   message-slot=10                the text item urgent texts use, 1..10
//   message-graphic=4              the graphic item urgent pictures use, 1..4
//   clock-sync=off                 DAYS HH:MM (daily 03:00): each sign's clock
//                                  read and set when more than 2 s off
//   [http]
//   listen=127.0.0.1:8470          ADDRESS:PORT (an IPv6 address in brackets; port 0:
//                                  any free port, named in the log)
//   token-file=                    tokens (see Secrets.h)
//   tls-cert= tls-key=             PEM files; both or neither
//   hosts=                         further names the Host header may carry
//   [schedule NAME] ...            changes by the clock (Schedule.h)
//   [live NAME] ...                texts filled from live data (LiveSource.h)
//   [mqtt]                         optional: the broker the signs are published on
//                                  (keys in MqttConfig.h)
//
// Strict like the fleet file: an unknown section or key, a key given twice or
// a bad value refuses the file with a message naming its line. A relative
// fleet path is taken from the file's folder. Pure; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>

#include "LiveSource.h"
#include "Schedule.h"
#include "MqttConfig.h"

namespace lumeno {

constexpr uint16_t kDefaultHttpPort = 8470;

struct TServiceConfig {
    std::string Fleet;
    std::string StateDir = "/var/lib/lumeno";
    int ProbeIntervalS = 60;
    int MessageTextSlot = 9;    // 0-based
    int MessageGraphicSlot = 3; // 0-based
    std::string ListenAddress = "127.0.0.1";
    uint16_t ListenPort = kDefaultHttpPort;
    std::string TokenFile;
    std::string TlsCert;
    std::string TlsKey;
    std::vector<std::string> Hosts;
    // In the file's order; clock-sync= comes last among the schedules.
    std::vector<TScheduleEntry> Schedules;
    std::vector<TLiveConfig> Live;

    // The files that hold the service's secrets (tokens, keys): no live
    // source may read them.
    std::vector<std::string> SecretFiles() const;
    TMqttConfig Mqtt;

    // Whether the listening address is a loopback address.
    bool ListensOnLoopback() const;
    // Whether it listens on every address (0.0.0.0 or ::).
    bool ListensOnAny() const;
};

// Parses the file's content; `folder` resolves a relative fleet path. False
// with `error` ("line N: ...").
bool ParseServiceConfig(const QByteArray &content, const std::string &folder, TServiceConfig &config,
                        std::string &error);
// Reads and parses the file; errors start with the file's name.
bool LoadServiceConfig(const std::string &path, TServiceConfig &config, std::string &error);
// Splits "ADDR:PORT" / "[V6]:PORT"; the address must be a numeric IPv4 or IPv6 address.
bool ParseListenAddress(const std::string &text, std::string &address, uint16_t &port);
// Whether the signs the schedules and live sources name are in the fleet
// ("line N: ..." naming the sign).
bool CheckServiceSigns(const TServiceConfig &config, const std::vector<std::string> &fleet, std::string &error);
// Whether `path` is, or leads to, one of the service's secret files.
bool IsSecretFile(const TServiceConfig &config, const std::string &path);
// Checks what must hold before the service listens: a TLS pair given whole,
// and a listener beyond loopback only with both a token file and TLS.
bool CheckServiceConfig(const TServiceConfig &config, std::string &error);

} // namespace lumeno
