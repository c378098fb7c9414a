/*
 * Gets loopback ports from the system by binding to port 0 and reads the kernel's TCP table to
 * tell whether a port listens, without connecting.
 */
#include "Loopback.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumeno::testsupport {

namespace {

// Binds `fd` to 127.0.0.1 at a port the system chooses; that port, or 0.
uint16_t BindLoopback(int fd)
{
    // sin_port stays 0, so bind lets the system pick; getsockname reads the choice back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

} // namespace

uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // Closed at once, so another process can bind the port before the caller does.
    const uint16_t port = BindLoopback(fd);
    ::close(fd);
    return port;
}

bool LoopbackListening(uint16_t port)
{
    char want[32];
    // The port goes in as four upper-case hex digits (8080 gives "1F90") to match the
    // local-address column.
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    std::ifstream in("/proc/net/tcp");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string slot, local, remote, state;
        f >> slot >> local >> remote >> state;
        if (local == want && state == "0A")
            return true;
    }
    return false;
}

TLoopbackListener::TLoopbackListener(int backlog)
{
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0)
        return;
    const uint16_t port = BindLoopback(FFd);
    // On failure FPort stays 0 and Ok() is false; the destructor still closes the descriptor.
    if (port != 0 && ::listen(FFd, backlog) == 0)
        FPort = port;
}

TLoopbackListener::~TLoopbackListener()
{
    if (FFd >= 0)
        ::close(FFd);
}

int TLoopbackListener::Accept(int ms) const
{
    pollfd p{FFd, POLLIN, 0};
    // The caller owns and closes the returned descriptor.
    if (FFd < 0 || ::poll(&p, 1, ms) <= 0)
        return -1;
    return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
}

} // namespace lumeno::testsupport
