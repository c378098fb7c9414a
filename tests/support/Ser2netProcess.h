// Starts the real ser2net as a child process for tests and the soak program:
// on 127.0.0.1 only, with a generated configuration that bridges one serial
// device (a virtual sign's pseudo-terminal, or a terminal of the caller's
// own) to a raw TCP port and to a Telnet RFC 2217 port. Plain POSIX: no Qt,
// no test framework.
//
// The child is started with posix_spawn, so starting a server from a program
// that runs other threads (the soak's lanes) is safe. One object is used
// from one thread. ser2net opens the device only while a client is
// connected.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "Loopback.h"

namespace lumeno::testsupport {

// The installed ser2net program; empty when there is none.
std::string FindSer2net();

// A small site PKI made with the openssl command in `dir` (EC P-256 keys,
// mode 0600): ca.crt and otherca.crt; server.{crt,key} from ca for
// 127.0.0.1 and localhost; otherhost.{crt,key} from ca for
// elsewhere.example only; strange-server.{crt,key} from otherca for
// 127.0.0.1; selfsigned.{crt,key} for 127.0.0.1; client.{crt,key} (CN
// signclient) from ca; stranger.{crt,key} (CN signclient) from otherca; and
// ser2net's folder of allowed client certificates, auth/signclient/
// allowed_certs (the client certificate and its CA, hashed). False with
// `error` when openssl failed.
bool MakeTestPki(const std::string &dir, std::string &error);

// TLS accepters of a TSer2netProcess: the raw stream and RFC 2217, each
// inside ssl with this key and certificate; with ClientAuth the client must
// present a certificate of Ca that AuthDir allows.
struct TSer2netTls {
    std::string Key, Cert, Ca, AuthDir;
    bool ClientAuth = false;
};

class TSer2netProcess {
public:
    // Adds the two TLS accepters (free ports) to the next Start.
    void SetTls(const TSer2netTls &tls) { FTls = tls; FHaveTls = true; }
    TSer2netProcess() = default;
    TSer2netProcess(const TSer2netProcess &) = delete;
    TSer2netProcess &operator=(const TSer2netProcess &) = delete;
    // Kills a server that still runs.
    ~TSer2netProcess();

    // Starts `binary` bridging `device` at 57600 bit/s, 8N1, and waits up to
    // `readyTimeoutMs` until both ports listen. Ports left 0 are chosen free
    // ones (tried again with others when the server cannot listen on them).
    // Its configuration, pid file and output go into `dir`. A server this
    // object started before is killed first. False, with Error() saying why,
    // when it did not come up (a child that was started is killed).
    bool Start(const std::string &binary, const std::string &device, const std::string &dir, uint16_t rawPort = 0,
               uint16_t telnetPort = 0, int readyTimeoutMs = 10000);
    // Stops the server (see Stop()) and starts it again on the same ports
    // for the same device; its output is appended to the earlier run's.
    bool Restart(int sig = SIGKILL, int readyTimeoutMs = 10000);

    // Sends `sig`, waits up to `graceMs`, then kills the server if it still
    // runs. Its exit code (128 + signal number when a signal ended it), or
    // -1 when it had to be killed or there was none.
    int Stop(int sig = SIGTERM, int graceMs = 3000);
    // Kills the server at once and reaps it.
    void Kill();
    // True while the server runs; reaps it once it has ended.
    bool Running();

    // The server's process id while it has not been reaped; -1 otherwise.
    pid_t Pid() const { return FPid; }
    uint16_t RawPort() const { return FRawPort; }
    uint16_t TelnetPort() const { return FTelnetPort; }
    // "socket://127.0.0.1:RAW" or "rfc2217://127.0.0.1:TELNET" ("tcp" is
    // taken as "socket"); with TLS also "tls://..." and "rfc2217+tls://...".
    std::string Url(const std::string &scheme) const;
    // Why the last Start() or Restart() failed.
    const std::string &Error() const { return FError; }
    // The server's standard error and output so far.
    std::string Log() const;

private:
    bool Launch(bool append, int readyTimeoutMs);

    pid_t FPid = -1;
    std::string FBinary, FDevice, FDir, FError;
    uint16_t FRawPort = 0, FTelnetPort = 0, FTlsPort = 0, FTlsTelnetPort = 0;
    TSer2netTls FTls;
    bool FHaveTls = false;
};

} // namespace lumeno::testsupport
