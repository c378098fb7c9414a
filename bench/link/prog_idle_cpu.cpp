// CPU cost of a connection that is up and silent.
//
// Opens a pseudo-terminal, connects a TCOMConn to its slave side, stays
// connected without traffic for N seconds (default 10, first argument) and
// prints the CPU time the whole process used in that span as a percentage of
// one core. Target: below 0.05 % (the connection and queue threads sleep
// until the port, a request or a real deadline wakes them).
#include "COMConn.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);

    lumeno::TCOMConn conn;
    conn.SetPort(name);
    conn.SetBaudrate(lumeno::br57600);
    if (!conn.Connect()) {
        std::fprintf(stderr, "connect to %s refused\n", name);
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (conn.Connected() != lumeno::stConnected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (conn.Connected() != lumeno::stConnected) {
        std::fprintf(stderr, "connection to %s did not come up\n", name);
        return 1;
    }

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = CpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const bool stillConnected = conn.Connected() == lumeno::stConnected;

    std::printf("idle connected for %.1f s: CPU %.4f s = %.3f %% of one core (target < 0.05 %%)%s\n", wall, cpu,
                100.0 * cpu / wall, stillConnected ? "" : " [connection lost]");
    conn.Terminate();
    conn.WaitFor();
    close(master);
    close(slave);
    return stillConnected ? 0 : 1;
}
