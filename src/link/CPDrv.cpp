#include "CPDrv.h"

#include "TelnetCodec.h"
#include "Translations.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace lumeno {

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

bool IsTransient(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// The kernel's termios2, for speeds that have no Bxxx constant. Declared here
// (instead of including <asm/termbits.h>) because that header clashes with
// <termios.h>. Layout of the generic Linux ABI (x86, arm, riscv, ...).
struct KernelTermios2 {
    unsigned int c_iflag;
    unsigned int c_oflag;
    unsigned int c_cflag;
    unsigned int c_lflag;
    unsigned char c_line;
    unsigned char c_cc[19];
    unsigned int c_ispeed;
    unsigned int c_ospeed;
};
static_assert(sizeof(KernelTermios2) == 44, "unexpected termios2 layout");

#if defined(__powerpc__) || defined(__sparc__) || defined(__mips__) || defined(__alpha__)
constexpr bool kHaveTermios2 = false;
constexpr unsigned long kTCGETS2 = 0;
constexpr unsigned long kTCSETS2 = 0;
#else
constexpr bool kHaveTermios2 = true;
constexpr unsigned long kTCGETS2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kTCSETS2 = _IOW('T', 0x2B, KernelTermios2);
#endif
constexpr unsigned int kCBAUD = 0010017;
constexpr unsigned int kBOTHER = 0010000;
constexpr unsigned int kIBSHIFT = 16;

struct SpeedEntry {
    uint32_t value;
    speed_t code;
};

// Rates that termios names directly.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool StandardSpeed(uint32_t value, speed_t &code)
{
    for (const auto &e : kSpeeds) {
        if (e.value == value) {
            code = e.code;
            return true;
        }
    }
    return false;
}

// A pseudo-terminal refuses the modem-line calls; that is not a failure.
bool ModemCallRefused(int err)
{
    return err == ENOTTY || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// Most bytes taken from a socket into the receive buffer in one go.
constexpr uint32_t kRxBound = 32768;

bool StartsWithNoCase(const std::string &s, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// A name lookup on a thread of its own, so that the caller can stop waiting.
// The shared record outlives an abandoned wait; the late result is freed by
// the lookup thread itself.
struct TLookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false;
    int Result = 0;
    int Errno = 0;
    addrinfo *List = nullptr;
};

int LookupError(int gai, int err)
{
    switch (gai) {
    case 0: return 0;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
    case EAI_FAIL: return neNameNotFound;
    case EAI_SYSTEM: return err != 0 ? err : neNameLookup;
    case EAI_MEMORY: return ENOMEM;
    default: return neNameLookup; // EAI_AGAIN and the rest
    }
}

// Addresses of host:port within `timeoutMs`: 0 and the list, or an error value.
int Resolve(const std::string &host, uint16_t port, int64_t timeoutMs, addrinfo *&list)
{
    list = nullptr;
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    // A numeric address needs no name service and no thread.
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0)
        return 0;
    list = nullptr;
    auto job = std::make_shared<TLookup>();
    try {
        std::thread([job, host, service] {
            addrinfo h{};
            h.ai_family = AF_UNSPEC;
            h.ai_socktype = SOCK_STREAM;
            h.ai_flags = AI_NUMERICSERV;
            addrinfo *res = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &h, &res);
            const int err = errno;
            std::lock_guard<std::mutex> lock(job->Lock);
            if (job->Abandoned) {
                if (rc == 0 && res != nullptr)
                    ::freeaddrinfo(res);
                return;
            }
            job->Result = rc;
            job->Errno = err;
            job->List = rc == 0 ? res : nullptr;
            job->Finished = true;
            job->Done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return EAGAIN;
    }
    std::unique_lock<std::mutex> lock(job->Lock);
    if (!job->Done.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 1)),
                            [&] { return job->Finished; })) {
        job->Abandoned = true;
        return neNameTimeout;
    }
    list = job->List;
    job->List = nullptr;
    return LookupError(job->Result, job->Errno);
}

// Connects a non-blocking socket to one address before `deadline`: the
// descriptor, or -1 with `err` set.
int ConnectOne(const addrinfo *ai, Clock::time_point deadline, int &err)
{
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS && errno != EINTR) {
        err = errno;
        ::close(fd);
        return -1;
    }
    for (;;) {
        const int64_t left = -MsSince(deadline);
        if (left <= 0) {
            err = ETIMEDOUT;
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (r < 0 && errno != EINTR) {
            err = errno;
            break;
        }
        if (r <= 0)
            continue;
        int soerr = 0;
        socklen_t len = sizeof soerr;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0)
            soerr = errno;
        if (soerr == 0)
            return fd;
        err = soerr;
        break;
    }
    ::close(fd);
    return -1;
}

void SetSocketOptions(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // A server that vanished without a word is noticed within half a minute
    // on an idle line, and unacknowledged output fails after 20 s.
    int idle = 10, interval = 5, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    unsigned int userTimeout = 20000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

} // namespace

const std::array<uint32_t, 16> &BaudRateTable()
{
    static constexpr std::array<uint32_t, 16> table = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                                                       14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return table;
}

uint32_t BaudRateToValue(TBaudRate rate)
{
    return rate <= br256000 ? BaudRateTable()[rate] : 0;
}

bool BaudRateFromValue(uint32_t value, TBaudRate &rate)
{
    for (size_t i = br110; i < BaudRateTable().size(); ++i) {
        if (BaudRateTable()[i] == value && value != 0) {
            rate = static_cast<TBaudRate>(i);
            return true;
        }
    }
    return false;
}

TCommPortDriver::TCommPortDriver()
{
    FPortName = DevicePath("ttyS1"); // the second serial port, as COM2
}

TCommPortDriver::~TCommPortDriver()
{
    Disconnect();
}

std::string TCommPortDriver::DevicePath(const std::string &portName)
{
    if (portName.empty() || portName[0] == '/' || IsNetworkPort(portName))
        return portName;
    return "/dev/" + portName;
}

int TCommPortDriver::ProbePort(const std::string &path)
{
    if (path.empty())
        return ENOENT;
    if (IsNetworkPort(path)) {
        TNetPortAddress a;
        return ParseNetworkPort(path, a) ? 0 : neBadAddress;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = (errno == EWOULDBLOCK) ? EBUSY : errno;
    ::close(fd);
    return err;
}

uint32_t TCommPortDriver::LineSpeed(int fd)
{
    if (fd < 0)
        return 0;
    if (kHaveTermios2) {
        // The kernel keeps the rate in c_ospeed for named and free rates alike.
        KernelTermios2 t2{};
        if (::ioctl(fd, kTCGETS2, &t2) == 0)
            return t2.c_ospeed;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return 0;
    const speed_t code = ::cfgetospeed(&t);
    for (const auto &e : kSpeeds)
        if (e.code == code)
            return e.value;
    return 0;
}

void TCommPortDriver::SetPortName(const std::string &name)
{
    if (Connected())
        return;
    FPortName = name;
    FPort = pnCustom;
}

void TCommPortDriver::SetPort(TPortNumber port)
{
    if (Connected())
        return;
    FPort = port;
    if (port != pnCustom && port <= pnCOM16)
        FPortName = DevicePath("ttyS" + std::to_string(static_cast<int>(port) - 1));
}

void TCommPortDriver::SetBaudRate(TBaudRate rate)
{
    FBaudRate = rate;
    if (rate != brCustom)
        FBaudRateValue = BaudRateToValue(rate);
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetBaudRateValue(uint32_t value)
{
    FBaudRate = brCustom;
    FBaudRateValue = value;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetDataBits(TDataBits v)
{
    FDataBits = v;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetStopBits(TStopBits v)
{
    FStopBits = v;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetParity(TParity v)
{
    FParity = v;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetHwFlow(THwFlowControl v)
{
    FHwFlow = v;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetSwFlow(TSwFlowControl v)
{
    FSwFlow = v;
    if (Connected())
        ApplyLineSettings();
}

bool TCommPortDriver::Connect()
{
    if (Connected())
        return true;
    if (FPortName.empty()) {
        FLastError = ENOENT;
        return false;
    }
    if (IsNetworkPort(FPortName))
        return ConnectNetwork();
    int fd = ::open(FPortName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FLastError = errno;
        return false;
    }
    // Exclusive use: no further opens of the device (TIOCEXCL) and no second
    // program of ours (flock), which also holds for root.
    ::ioctl(fd, TIOCEXCL);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        FLastError = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    }
    FLineFailed = false;
    FClosing = false;
    FHandle = fd;
    if (!ApplyLineSettings()) {
        int err = FLastError.load();
        Disconnect();
        FLastError = err != 0 ? err : EINVAL;
        return false;
    }
    FLastError = 0;
    return true;
}

void TCommPortDriver::Disconnect()
{
    if (FHandle.load() < 0)
        return;
    FClosing = true; // a running write gives up at its next check
    std::lock_guard<std::mutex> lock(FWriteCS);
    int fd = FHandle.exchange(-1);
    if (fd >= 0) {
        if (IsNet()) {
            ::shutdown(fd, SHUT_RDWR);
            FTelnet.reset();
            FRx.clear();
            FRxPos = 0;
            FKind = pkTty;
        } else {
            ::ioctl(fd, TIOCNXCL);
        }
        ::close(fd);
    }
    FClosing = false;
}

bool TCommPortDriver::ApplySpeed(int fd)
{
    // Set through termios2 with BOTHER: any rate the driver can make.
    if (!kHaveTermios2) {
        FLastError = EINVAL;
        return false;
    }
    KernelTermios2 t2{};
    if (::ioctl(fd, kTCGETS2, &t2) != 0) {
        FLastError = errno;
        return false;
    }
    t2.c_cflag &= ~(kCBAUD | (kCBAUD << kIBSHIFT));
    t2.c_cflag |= kBOTHER | (kBOTHER << kIBSHIFT);
    t2.c_ispeed = FBaudRateValue;
    t2.c_ospeed = FBaudRateValue;
    if (::ioctl(fd, kTCSETS2, &t2) != 0) {
        FLastError = errno;
        return false;
    }
    return true;
}

bool TCommPortDriver::ApplyLineSettings()
{
    int fd = FHandle.load();
    if (fd < 0)
        return false;
    if (IsNet())
        return ApplyNetworkSettings();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        FLastError = errno;
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= CLOCAL | CREAD | sizes[FDataBits <= db8BITS ? FDataBits : db8BITS];
    switch (FParity) {
    case ptODD: t.c_cflag |= PARENB | PARODD; break;
    case ptEVEN: t.c_cflag |= PARENB; break;
    case ptMARK: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case ptSPACE: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (FStopBits != sb1BITS) // 1.5 stop bits do not exist here: 2 are used
        t.c_cflag |= CSTOPB;
    if (FHwFlow == hfRTSCTS)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (FSwFlow == sfXONXOFF) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    }
    // VMIN 1 with a non-blocking descriptor: a read without data fails with
    // EAGAIN, so a read of 0 bytes means the line has hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t code = B9600;
    bool standard = StandardSpeed(FBaudRateValue, code);
    if (standard) {
        ::cfsetispeed(&t, code);
        ::cfsetospeed(&t, code);
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        FLastError = errno;
        return false;
    }
    if (!standard && !ApplySpeed(fd))
        return false;

    if (!SetModemLine(TIOCM_DTR, FEnableDTROnOpen))
        return false;
    if (!SetModemLine(TIOCM_RTS, FHwFlow != hfNONE))
        return false;

    if (!FlushBuffers(true, true)) {
        FLastError = errno;
        return false;
    }
    // The queue sizes are only a hint on this platform.
    return true;
}

bool TCommPortDriver::SetModemLine(int bit, bool on)
{
    int fd = FHandle.load();
    if (fd < 0)
        return false;
    if (IsNet()) {
        if (Kind() != pkRfc2217)
            return true; // a raw stream has no modem lines
        using namespace telnet;
        const uint8_t v =
            bit == TIOCM_DTR ? (on ? CONTROL_DTR_ON : CONTROL_DTR_OFF) : (on ? CONTROL_RTS_ON : CONTROL_RTS_OFF);
        return SendTelnet(TTelnetCodec::ComCommand(CPC_SET_CONTROL, v));
    }
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0)
        return true;
    if (ModemCallRefused(errno))
        return true;
    FLastError = errno;
    return false;
}

int32_t TCommPortDriver::CountRX()
{
    int fd = FHandle.load();
    if (fd < 0)
        return 65535;
    if (IsNet()) {
        // Only an empty buffer is filled again, so that every byte counted
        // here is handed out before the socket is polled once more.
        if (FRxPos >= FRx.size())
            Pump(kRxBound);
        return static_cast<int32_t>(FRx.size() - FRxPos);
    }
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) {
        FLineFailed = true;
        return 0;
    }
    return std::max(n, 0);
}

uint16_t TCommPortDriver::OutFreeSpace()
{
    int fd = FHandle.load();
    if (fd < 0)
        return 65535;
    if (IsNet())
        return static_cast<uint16_t>(std::min<uint32_t>(FOutBufSize, 65535));
    int pending = 0;
    if (::ioctl(fd, TIOCOUTQ, &pending) != 0) {
        FLineFailed = true;
        return 0;
    }
    int64_t room = static_cast<int64_t>(FOutBufSize) - std::max(pending, 0);
    return static_cast<uint16_t>(std::clamp<int64_t>(room, 0, 65535));
}

bool TCommPortDriver::FlushBuffers(bool inBuf, bool outBuf)
{
    int fd = FHandle.load();
    if (fd < 0)
        return false;
    if (!inBuf && !outBuf)
        return true;
    if (IsNet()) {
        if (inBuf) {
            FRx.clear();
            FRxPos = 0;
        }
        if (Kind() != pkRfc2217)
            return true; // nothing to purge on a raw stream's far side
        using namespace telnet;
        return SendTelnet(TTelnetCodec::ComCommand(
            CPC_PURGE_DATA, inBuf && outBuf ? PURGE_BOTH : (inBuf ? PURGE_RECEIVE : PURGE_TRANSMIT)));
    }
    int which = (inBuf && outBuf) ? TCIOFLUSH : (inBuf ? TCIFLUSH : TCOFLUSH);
    return ::tcflush(fd, which) == 0;
}

int32_t TCommPortDriver::ReadAvailable(uint8_t *dataPtr, uint32_t maxDataSize)
{
    int fd = FHandle.load();
    if (fd < 0)
        return -1;
    if (maxDataSize == 0 || dataPtr == nullptr)
        return 0;
    if (IsNet()) {
        if (FRxPos >= FRx.size())
            Pump(std::min<uint32_t>(maxDataSize, kRxBound));
        const size_t n = std::min<size_t>(FRx.size() - FRxPos, maxDataSize);
        if (n == 0)
            return FLineFailed ? -1 : 0; // a chunk of Telnet commands alone is "nothing waiting"
        std::memcpy(dataPtr, FRx.data() + FRxPos, n);
        FRxPos += n;
        if (FRxPos >= FRx.size()) {
            FRx.clear();
            FRxPos = 0;
        }
        return static_cast<int32_t>(n);
    }
    for (;;) {
        ssize_t r = ::read(fd, dataPtr, maxDataSize);
        if (r > 0)
            return static_cast<int32_t>(r);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && IsTransient(errno))
            return 0;
        FLineFailed = true; // end of file (hang-up) or a hard error
        return -1;
    }
}

uint32_t TCommPortDriver::ReadData(uint8_t *dataPtr, uint32_t maxDataSize)
{
    int fd = FHandle.load();
    if (fd < 0 || dataPtr == nullptr)
        return 0;
    PausePolling();
    uint32_t got = 0;
    auto idle = Clock::now();
    while (got < maxDataSize) {
        int32_t waiting = CountRX();
        if (waiting > 0) {
            uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(waiting), maxDataSize - got);
            int32_t r = ReadAvailable(dataPtr + got, want);
            if (r > 0) {
                got += static_cast<uint32_t>(r);
                idle = Clock::now();
                continue;
            }
            if (r < 0)
                break;
        } else if (FLineFailed) {
            break; // the port is gone: nothing more will arrive
        }
        int64_t left = static_cast<int64_t>(FInputTimeout) - MsSince(idle);
        if (left < 0)
            break;
        pollfd p{fd, POLLIN, 0};
        int pr = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left + 1, 50)));
        if (pr > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
            // Hang-up without data: confirm with a read, else avoid spinning.
            uint8_t probe;
            int32_t r = ReadAvailable(&probe, 1);
            if (r < 0)
                break;
            if (r > 0) {
                dataPtr[got++] = probe;
                idle = Clock::now();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    ContinuePolling();
    return got;
}

uint32_t TCommPortDriver::SendDataEx(const void *dataPtr, uint32_t dataSize, uint32_t timeoutMs)
{
    if (FHandle.load() < 0 || dataPtr == nullptr || dataSize == 0)
        return 0;
    std::lock_guard<std::mutex> lock(FWriteCS);
    int fd = FHandle.load();
    if (fd < 0)
        return 0;
    if (IsNet())
        return SendSocket(static_cast<const uint8_t *>(dataPtr), dataSize, timeoutMs);
    const auto *p = static_cast<const uint8_t *>(dataPtr);
    uint32_t sent = 0;
    auto last = Clock::now();
    while (sent < dataSize) {
        if (FClosing)
            break;
        uint16_t room = OutFreeSpace();
        bool wrote = false;
        bool wouldBlock = false;
        if (room > 0) {
            if (FCkLineStatus && GetLineStatus() == 0)
                break;
            size_t piece = std::min<size_t>(dataSize - sent, room);
            ssize_t w = ::write(fd, p + sent, piece);
            if (w > 0) {
                sent += static_cast<uint32_t>(w);
                last = Clock::now();
                wrote = true;
            } else if (w < 0 && !IsTransient(errno)) {
                FLineFailed = true; // EIO after a hang-up and the like
                break;
            } else {
                wouldBlock = true;
            }
        }
        if (wrote)
            continue;
        int64_t left = static_cast<int64_t>(timeoutMs) - MsSince(last);
        if (left < 0)
            break;
        if (wouldBlock) {
            pollfd pf{fd, POLLOUT, 0};
            ::poll(&pf, 1, static_cast<int>(std::min<int64_t>(left + 1, 20)));
        } else {
            // The driver's queue is full: it drains at line speed.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return sent;
}

bool TCommPortDriver::SendZString(const char *s)
{
    if (s == nullptr)
        return false;
    auto n = static_cast<uint32_t>(std::strlen(s));
    return SendData(s, n) == n;
}

bool TCommPortDriver::ReadChar(char &value)
{
    uint8_t b = 0;
    if (!ReadByte(b))
        return false;
    value = static_cast<char>(b);
    return true;
}

uint8_t TCommPortDriver::GetLineStatus()
{
    int fd = FHandle.load();
    if (fd < 0)
        return 0;
    if (IsNet())
        return lsCTS | lsDSR | lsCD; // the stream itself tells whether the far side is there
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) != 0)
        return 0;
    uint8_t s = 0;
    if (bits & TIOCM_CTS)
        s |= lsCTS;
    if (bits & TIOCM_DSR)
        s |= lsDSR;
    if (bits & TIOCM_RNG)
        s |= lsRING;
    if (bits & TIOCM_CD)
        s |= lsCD;
    return s;
}

void TCommPortDriver::ToggleDTR(bool onOff)
{
    SetModemLine(TIOCM_DTR, onOff);
}

void TCommPortDriver::ToggleRTS(bool onOff)
{
    SetModemLine(TIOCM_RTS, onOff);
}

void TCommPortDriver::SetBreak()
{
    int fd = FHandle.load();
    if (fd >= 0 && Kind() == pkRfc2217)
        SendTelnet(TTelnetCodec::ComCommand(telnet::CPC_SET_CONTROL, telnet::CONTROL_BREAK_ON));
    else if (fd >= 0 && !IsNet())
        ::ioctl(fd, TIOCSBRK);
}

void TCommPortDriver::ClearBreak()
{
    int fd = FHandle.load();
    if (fd >= 0 && Kind() == pkRfc2217)
        SendTelnet(TTelnetCodec::ComCommand(telnet::CPC_SET_CONTROL, telnet::CONTROL_BREAK_OFF));
    else if (fd >= 0 && !IsNet())
        ::ioctl(fd, TIOCCBRK);
}

// --- network ports -------------------------------------------------------------

std::string TNetPortAddress::HostPort() const
{
    const std::string h = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
    return h + ":" + std::to_string(Port);
}

bool TCommPortDriver::IsNetworkPort(const std::string &name)
{
    return StartsWithNoCase(name, "socket://") || StartsWithNoCase(name, "tcp://") ||
           StartsWithNoCase(name, "rfc2217://");
}

bool TCommPortDriver::ParseNetworkPort(const std::string &name, TNetPortAddress &out)
{
    TNetPortAddress a;
    size_t at = 0;
    if (StartsWithNoCase(name, "socket://")) {
        a.Kind = pkSocket;
        at = 9;
    } else if (StartsWithNoCase(name, "tcp://")) {
        a.Kind = pkSocket;
        at = 6;
    } else if (StartsWithNoCase(name, "rfc2217://")) {
        a.Kind = pkRfc2217;
        at = 10;
    } else {
        return false;
    }
    const std::string rest = name.substr(at);
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close < 2 || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        a.Host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos || colon == 0)
            return false;
        a.Host = rest.substr(0, colon);
        if (a.Host.find(':') != std::string::npos)
            return false; // an IPv6 address needs its brackets
    }
    for (char c : a.Host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '/' || c == '[' || c == ']' || c == '@')
            return false;
    }
    const std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    uint32_t value = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    a.Port = static_cast<uint16_t>(value);
    out = a;
    return true;
}

std::string TCommPortDriver::NetErrorReason(int err)
{
    switch (err) {
    case 0: return std::string();
    case neBadAddress:
        return TrText("Link", "not a valid network port (use socket://HOST:PORT or rfc2217://HOST:PORT)");
    case neNameNotFound: return TrText("Link", "host name not found");
    case neNameLookup: return TrText("Link", "name lookup failed (name service not reachable)");
    case neNameTimeout: return TrText("Link", "name lookup timed out");
    case neTelnetRefused:
        return TrText("Link", "the server refused RFC 2217 port control (not a telnet(rfc2217) port?)");
    case neTelnetSilent: return TrText("Link", "no RFC 2217 answer from the server (not a telnet(rfc2217) port?)");
    case ECONNREFUSED: return TrText("Link", "connection refused");
    case ETIMEDOUT: return TrText("Link", "connection timed out");
    case ENETUNREACH: return TrText("Link", "network unreachable");
    case EHOSTUNREACH: return TrText("Link", "host unreachable");
    case EHOSTDOWN: return TrText("Link", "host is down");
    case ECONNRESET: return TrText("Link", "connection reset by the server");
    case EPIPE: return TrText("Link", "connection closed by the server");
    case EADDRNOTAVAIL: return TrText("Link", "address not available");
    default: return std::strerror(err);
    }
}

std::string TCommPortDriver::ErrorText(int err, const std::string &port)
{
    if (err == 0)
        return std::string();
    if (IsNetworkPort(port)) {
        TNetPortAddress a;
        if (!ParseNetworkPort(port, a))
            return port + ": " + NetErrorReason(neBadAddress);
        return FillText(TrText("Link", "cannot reach sign server %1: %2"), {a.HostPort(), NetErrorReason(err)});
    }
    return (port.empty() ? TrText("Link", "the port") : port) + ": " + std::strerror(err);
}

bool TCommPortDriver::ConnectNetwork()
{
    TNetPortAddress a;
    if (!ParseNetworkPort(FPortName, a)) {
        FLastError = neBadAddress;
        return false;
    }
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(FConnectTimeout.load());
    addrinfo *list = nullptr;
    int err = Resolve(a.Host, a.Port, FConnectTimeout.load(), list);
    if (err != 0) {
        FLastError = err;
        return false;
    }
    int fd = -1;
    err = EADDRNOTAVAIL;
    bool timedOut = false;
    for (const addrinfo *ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
        int e = 0;
        fd = ConnectOne(ai, deadline, e);
        if (fd >= 0)
            break;
        // Keep the most telling reason: a refusal over an unreachable family.
        if (e == ETIMEDOUT)
            timedOut = true;
        else if (err == EADDRNOTAVAIL || e == ECONNREFUSED)
            err = e;
        if (MsSince(deadline) >= 0)
            break;
    }
    if (list != nullptr)
        ::freeaddrinfo(list);
    if (fd < 0) {
        FLastError = (timedOut && err == EADDRNOTAVAIL) ? ETIMEDOUT : err;
        return false;
    }
    SetSocketOptions(fd);
    FRx.clear();
    FRxPos = 0;
    FTelnet.reset();
    if (a.Kind == pkRfc2217)
        FTelnet = std::make_unique<TTelnetCodec>(true);
    FLineFailed = false;
    FClosing = false;
    FKind = a.Kind;
    FHandle = fd;
    if (FTelnet) {
        // The server must take COM Port Control before the line can be set.
        const int64_t bound = std::max<int64_t>(FConnectTimeout.load(), 1000);
        if (!SendTelnet(FTelnet->Greeting()) ||
            !PumpUntil([this] { return FTelnet->ComPortAnswer() != TTelnetCodec::cpPending; }, bound)) {
            err = FLineFailed ? ECONNRESET : neTelnetSilent;
            Disconnect();
            FLastError = err;
            return false;
        }
        if (FTelnet->ComPortAnswer() != TTelnetCodec::cpAccepted) {
            Disconnect();
            FLastError = neTelnetRefused;
            return false;
        }
        const uint32_t before = FTelnet->SettingAnswers();
        if (!ApplyNetworkSettings()) {
            Disconnect();
            FLastError = ECONNRESET;
            return false;
        }
        // The server answers every setting once it holds; data sent before
        // then could leave at the old speed. Not fatal when it is slow.
        PumpUntil([this, before] { return FTelnet->SettingAnswers() >= before + kSettingCount; }, 1000);
        if (FLineFailed) {
            Disconnect();
            FLastError = ECONNRESET;
            return false;
        }
    }
    FLastError = 0;
    return true;
}

bool TCommPortDriver::ApplyNetworkSettings()
{
    if (Kind() != pkRfc2217)
        return true; // the server's own settings hold on a raw stream
    using namespace telnet;
    std::vector<uint8_t> out;
    auto add = [&out](const std::vector<uint8_t> &cmd) { out.insert(out.end(), cmd.begin(), cmd.end()); };
    add(TTelnetCodec::ComBaudRate(FBaudRateValue));
    add(TTelnetCodec::ComCommand(CPC_SET_DATASIZE, static_cast<uint8_t>(5 + std::min<int>(FDataBits, db8BITS))));
    static constexpr uint8_t parities[] = {PARITY_NONE, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE};
    add(TTelnetCodec::ComCommand(CPC_SET_PARITY, parities[FParity <= ptSPACE ? FParity : ptNONE]));
    add(TTelnetCodec::ComCommand(CPC_SET_STOPSIZE, FStopBits == sb1BITS   ? STOPSIZE_1
                                                   : FStopBits == sb2BITS ? STOPSIZE_2
                                                                          : STOPSIZE_15));
    add(TTelnetCodec::ComCommand(CPC_SET_CONTROL, FHwFlow == hfRTSCTS    ? CONTROL_FLOW_HARDWARE
                                                  : FSwFlow == sfXONXOFF ? CONTROL_FLOW_XONXOFF
                                                                         : CONTROL_FLOW_NONE));
    add(TTelnetCodec::ComCommand(CPC_SET_CONTROL, FEnableDTROnOpen ? CONTROL_DTR_ON : CONTROL_DTR_OFF));
    add(TTelnetCodec::ComCommand(CPC_SET_CONTROL, FHwFlow != hfNONE ? CONTROL_RTS_ON : CONTROL_RTS_OFF));
    add(TTelnetCodec::ComCommand(CPC_PURGE_DATA, PURGE_BOTH));
    return SendTelnet(out);
}

void TCommPortDriver::Pump(uint32_t limit)
{
    const int fd = FHandle.load();
    if (fd < 0 || FLineFailed)
        return;
    if (FRxPos >= FRx.size()) {
        FRx.clear();
        FRxPos = 0;
    }
    uint8_t buf[4096];
    uint32_t taken = 0;
    while (taken < limit) {
        const size_t want = std::min<size_t>(sizeof buf, limit - taken);
        const ssize_t r = ::recv(fd, buf, want, 0);
        if (r > 0) {
            taken += static_cast<uint32_t>(r);
            if (FTelnet) {
                FReplies.clear();
                FTelnet->Feed(buf, static_cast<size_t>(r), FRx, FReplies);
                if (!FReplies.empty())
                    SendTelnet(FReplies);
            } else {
                FRx.insert(FRx.end(), buf, buf + r);
            }
            if (static_cast<size_t>(r) < want)
                break; // the socket is drained
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && IsTransient(errno))
            break;
        FLineFailed = true; // closed by the server (0) or reset
        break;
    }
}

template <class F>
bool TCommPortDriver::PumpUntil(F done, int64_t ms)
{
    const auto start = Clock::now();
    for (;;) {
        Pump(kRxBound);
        if (done())
            return true;
        if (FLineFailed)
            return false;
        const int64_t left = ms - MsSince(start);
        if (left <= 0)
            return false;
        pollfd p{FHandle.load(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50)));
    }
}

size_t TCommPortDriver::WriteRaw(int fd, const uint8_t *p, size_t n, uint32_t timeoutMs)
{
    size_t sent = 0;
    auto last = Clock::now();
    while (sent < n && !FClosing) {
        const ssize_t w = ::send(fd, p + sent, n - sent, MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            last = Clock::now();
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && !IsTransient(errno)) {
            FLineFailed = true; // reset or closed by the server
            break;
        }
        const int64_t left = static_cast<int64_t>(timeoutMs) - MsSince(last);
        if (left < 0)
            break;
        pollfd pf{fd, POLLOUT, 0};
        ::poll(&pf, 1, static_cast<int>(std::min<int64_t>(left + 1, 20)));
    }
    return sent;
}

bool TCommPortDriver::SendTelnet(const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(FWriteCS);
    const int fd = FHandle.load();
    if (fd < 0)
        return false;
    return WriteRaw(fd, bytes.data(), bytes.size(), 1000) == bytes.size();
}

uint32_t TCommPortDriver::SendSocket(const uint8_t *p, uint32_t n, uint32_t timeoutMs)
{
    const int fd = FHandle.load();
    if (Kind() != pkRfc2217)
        return static_cast<uint32_t>(WriteRaw(fd, p, n, timeoutMs));
    std::vector<uint8_t> escaped;
    escaped.reserve(n + n / 8 + 4);
    TTelnetCodec::Escape(p, n, escaped);
    const size_t sent = WriteRaw(fd, escaped.data(), escaped.size(), timeoutMs);
    if (sent == escaped.size())
        return n;
    // Data bytes whose escaped form went out whole.
    uint32_t done = 0;
    size_t at = 0;
    while (done < n) {
        const size_t width = p[done] == telnet::IAC ? 2 : 1;
        if (at + width > sent)
            break;
        at += width;
        ++done;
    }
    return done;
}

} // namespace lumeno
