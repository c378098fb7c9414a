// A TCP relay on 127.0.0.1 for the soaks: it stands between a client and a
// server (ser2net) and resets the connections it carries on request. Plain
// POSIX, no Qt, no test framework.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumeno::testsupport {

// A TCP relay on 127.0.0.1 between a client and a server. It passes bytes
// both ways; Reset() aborts every connection it carries with a reset
// (SO_LINGER 0) on both sides instead of an orderly close (a stopped
// ser2net mostly closes in order). It keeps accepting, so a tool that dials again gets
// through. Start(), Reset() and Stop() are called from one thread; the
// relay's own thread owns the sockets.
class TRelay {
public:
    TRelay() = default;
    TRelay(const TRelay &) = delete;
    TRelay &operator=(const TRelay &) = delete;
    ~TRelay() { Stop(); }

    bool Start(uint16_t target)
    {
        FTarget = target;
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FListen < 0 || ::pipe2(FWake, O_CLOEXEC) != 0)
            return false;
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(FListen, 4) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        FPort = ntohs(a.sin_port);
        FThread = std::thread([this] { Run(); });
        return true;
    }
    uint16_t Port() const { return FPort; }

    // Resets every connection carried now; returns how many there were.
    int Reset() { return Ask(kReset); }

    void Stop()
    {
        if (FThread.joinable()) {
            Ask(kStop);
            FThread.join();
        }
        for (int *fd : {&FListen, &FWake[0], &FWake[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

private:
    static constexpr char kReset = 'r', kStop = 's';

    static sockaddr_in Loopback(uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    static void Abort(int fd)
    {
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }
    // Hands a request to the relay's thread and waits for its answer.
    int Ask(char what)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        const long ticket = ++FAsked;
        if (::write(FWake[1], &what, 1) != 1)
            return -1;
        FDone.wait(lock, [&] { return FAnswered >= ticket; });
        return FAnswer;
    }
    void Answer(int value)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        ++FAnswered;
        FAnswer = value;
        FDone.notify_all();
    }

    void Run()
    {
        struct TPair {
            int Tool, Server;
        };
        std::vector<TPair> pairs;
        for (;;) {
            std::vector<pollfd> fds = {{FWake[0], POLLIN, 0}, {FListen, POLLIN, 0}};
            for (const auto &p : pairs) {
                fds.push_back({p.Tool, POLLIN, 0});
                fds.push_back({p.Server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents & POLLIN) {
                char what = 0;
                if (::read(FWake[0], &what, 1) == 1) {
                    const int n = static_cast<int>(pairs.size());
                    for (const auto &p : pairs) {
                        Abort(p.Tool);
                        Abort(p.Server);
                    }
                    pairs.clear();
                    Answer(n);
                    if (what == kStop)
                        return;
                    continue;
                }
            }
            // Bytes across; a side that ends or fails ends its pair.
            std::vector<TPair> keep;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const TPair p = pairs[i];
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    const pollfd &f = fds[2 + i * 2 + static_cast<size_t>(side)];
                    if (!(f.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    char buf[4096];
                    const ssize_t n = ::recv(f.fd, buf, sizeof buf, 0);
                    open = n > 0 && SendAll(side ? p.Tool : p.Server, buf, static_cast<size_t>(n));
                }
                if (open) {
                    keep.push_back(p);
                } else {
                    ::close(p.Tool);
                    ::close(p.Server);
                }
            }
            pairs = keep;
            if (fds[1].revents & POLLIN) {
                const int tool = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (tool >= 0) {
                    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const sockaddr_in a = Loopback(FTarget);
                    if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) {
                        pairs.push_back({tool, server});
                    } else {
                        // As if the server had refused it.
                        if (server >= 0)
                            ::close(server);
                        Abort(tool);
                    }
                }
            }
        }
    }
    static bool SendAll(int fd, const char *p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    uint16_t FTarget = 0, FPort = 0;
    int FListen = -1;
    int FWake[2] = {-1, -1};
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FDone;
    long FAsked = 0, FAnswered = 0;
    int FAnswer = 0;
};

} // namespace lumeno::testsupport
