#pragma once
// Port names: the one home of the network port schemes and of taking a port
// name apart. A port name is a tty (a bare name such as ttyUSB0, or a path)
// or a serial port behind a device server on the network:
//   socket://HOST:PORT (or tcp://HOST:PORT)  a raw TCP byte stream;
//   rfc2217://HOST:PORT      Telnet with COM Port Control (RFC 2217);
//   tls://HOST:PORT          the raw byte stream inside TLS;
//   rfc2217+tls://HOST:PORT  RFC 2217 inside TLS.
// Schemes are matched in any case. HOST is a name, an IPv4 address or a
// bracketed IPv6 address; PORT is 1 to 65535.
//
// Thread-safety: pure functions over a constant table; any thread.

#include <cstdint>
#include <string>

namespace lumeno {

enum TPortKind : uint8_t { pkTty, pkSocket, pkRfc2217, pkTls, pkRfc2217Tls };

// A port name taken apart.
struct TPortAddress {
    TPortKind Kind = pkTty;
    std::string Host; // without the brackets of an IPv6 address
    uint16_t Port = 0;
    std::string HostPort() const; // "host:port", "[v6]:port"
    bool Telnet() const { return Kind == pkRfc2217 || Kind == pkRfc2217Tls; }
    bool Tls() const { return Kind == pkTls || Kind == pkRfc2217Tls; }
};

// True for a name with a network scheme, well formed or not.
bool IsNetworkPort(const std::string &name);
// True for a name with a TLS scheme (tls://, rfc2217+tls://), well formed or not.
bool IsTlsPort(const std::string &name);
// Takes a network port name apart; false when it is not one or is malformed.
bool ParseNetworkPort(const std::string &name, TPortAddress &out);
// The forms of a network port for messages and help texts:
// "socket://HOST:PORT, tcp://HOST:PORT, ... or rfc2217+tls://HOST:PORT".
std::string NetworkPortForms();

// The files of a TLS port: the CA certificates its server's certificate must
// chain to (empty: the system's trust store), and the client certificate and
// key for a server that demands one (both or neither). Paths as given.
struct TTlsFiles {
    std::string Ca;
    std::string Cert;
    std::string Key;
    bool Empty() const { return Ca.empty() && Cert.empty() && Key.empty(); }
    bool operator==(const TTlsFiles &o) const { return Ca == o.Ca && Cert == o.Cert && Key == o.Key; }
};

} // namespace lumeno
