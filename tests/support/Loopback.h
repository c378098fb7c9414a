// TCP sockets on 127.0.0.1 for the tests and the soak programs: a free port,
// whether a port listens, and a listening socket of their own. Plain POSIX:
// no Qt, no test framework.
#pragma once

#include <cstdint>
#include <string>

namespace lumeno::testsupport {

// A loopback TCP port nobody listens on right now (0 when none was found).
uint16_t FreeLoopbackPort();

// Whether something listens on 127.0.0.1:port, from the kernel's table (no
// connection is made: ser2net would open its device for one).
bool LoopbackListening(uint16_t port);

// A socket listening on 127.0.0.1 at a port the system chose, closed with the
// object. Nobody accepts unless the owner does: up to `backlog` connections
// are completed by the kernel and then never answered, which is a server
// that takes the connection and stays silent.
class TLoopbackListener {
public:
    explicit TLoopbackListener(int backlog = 4);
    ~TLoopbackListener();
    TLoopbackListener(const TLoopbackListener &) = delete;
    TLoopbackListener &operator=(const TLoopbackListener &) = delete;

    bool Ok() const { return FPort != 0; }
    int Fd() const { return FFd; }
    uint16_t Port() const { return FPort; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(FPort); }
    // Takes one waiting connection within `ms`; its descriptor, or -1.
    int Accept(int ms) const;

private:
    int FFd = -1;
    uint16_t FPort = 0;
};

} // namespace lumeno::testsupport
