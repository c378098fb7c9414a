/*
 * Provides the two kinds of line a port can use: a local terminal device (TTtyTransport) and a TCP
 * stream (TStreamTransport), which may carry RFC 2217 Telnet. A terminal is opened non-blocking
 * and locked for exclusive use, set through termios (or termios2 for free rates), and read and
 * written without blocking, with writes limited by the driver's free queue space. A stream is
 * opened by a bounded name lookup, a non-blocking connect to each address in turn, the subclass's
 * Start step and, for Telnet, a COM Port Control negotiation, all within one deadline. Incoming
 * bytes go through Receive into FRx (Telnet commands removed) and are handed out by ReadAvailable.
 * Failures and shutdown are shared through FShared.LineFailed and FShared.Closing, and Telnet
 * output is serialised by FShared.WriteCS.
 */
#include "Transport.h"

#include "CPDrv.h"
#include "TelnetCodec.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <system_error>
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

// Negative when t lies in the future, so -MsSince(deadline) is the time left: a deadline 300 ms
// ahead gives 300.
int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Callers treat these as "nothing possible right now" rather than a failure of the line.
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
// Four unsigned ints (16 bytes), c_line and c_cc (20 bytes, ending at offset 36, already
// 4-aligned) and two more ints give 44 with no padding.
static_assert(sizeof(KernelTermios2) == 44, "unexpected termios2 layout");

#if defined(__powerpc__) || defined(__sparc__) || defined(__mips__) || defined(__alpha__)
// On these architectures the ioctl numbers stay 0 and are never used, because LineSpeed and
// ApplySpeed check kHaveTermios2 first.
constexpr bool kHaveTermios2 = false;
constexpr unsigned long kTCGETS2 = 0;
constexpr unsigned long kTCSETS2 = 0;
#else
constexpr bool kHaveTermios2 = true;
constexpr unsigned long kTCGETS2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kTCSETS2 = _IOW('T', 0x2B, KernelTermios2);
#endif
// Used by ApplySpeed as the speed field mask in c_cflag, the free-rate marker, and the shift that
// moves both to the input-speed field.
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

// Linear search; on a miss `code` is left as the caller set it. 115200 gives B115200 and true;
// 250000 gives false.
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

// A name lookup on a thread of its own, so that the caller can stop waiting.
// The shared record outlives an abandoned wait; the late result is freed by
// the lookup thread itself.
struct TLookup {
    std::mutex Lock;
    std::condition_variable Done;
    // Finished is set only by the lookup thread and Abandoned only by the waiter, both under Lock,
    // so exactly one side ends up owning List.
    bool Finished = false;
    bool Abandoned = false;
    int Result = 0;
    int Errno = 0;
    addrinfo *List = nullptr;
};

// Turns a getaddrinfo result into the transport's error values; for EAI_SYSTEM the errno saved by
// the lookup thread is used, or neNameLookup when it was 0.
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
    // Cleared first so that a caller who frees `list` after any failure never frees a stale
    // pointer.
    list = nullptr;
    const std::string service = std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    // A numeric address needs no name service and no thread.
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0)
        return 0;
    // Reset again before the threaded lookup, so an early return cannot hand back anything from
    // the failed numeric attempt.
    list = nullptr;
    // Shared between the waiter and the thread, so the record stays alive until the later of the
    // two has let go.
    auto job = std::make_shared<TLookup>();
    try {
        // host and service are copied into the thread because the caller may return, and its
        // strings go away, before the lookup ends.
        std::thread([job, host, service] {
            addrinfo h{};
            h.ai_family = AF_UNSPEC;
            h.ai_socktype = SOCK_STREAM;
            h.ai_flags = AI_NUMERICSERV;
            addrinfo *res = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &h, &res);
            // errno is saved before taking the lock, which could change it; it matters only when
            // rc is EAI_SYSTEM.
            const int err = errno;
            std::lock_guard<std::mutex> lock(job->Lock);
            // The waiter has already returned neNameTimeout and will never read List, so the
            // thread frees its own result.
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
        // No thread could be started: reported as EAGAIN, with `list` still null.
        return EAGAIN;
    }
    std::unique_lock<std::mutex> lock(job->Lock);
    // Waits at least 1 ms even when no time is left (timeoutMs 0 gives 1); the predicate guards
    // against spurious wake-ups.
    if (!job->Done.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 1)),
                            [&] { return job->Finished; })) {
        // The lock is held, so the thread has not stored its result yet and will see this flag
        // when it gets the lock.
        job->Abandoned = true;
        return neNameTimeout;
    }
    // Ownership of the address list passes to the caller, which frees it with freeaddrinfo.
    list = job->List;
    job->List = nullptr;
    return LookupError(job->Result, job->Errno);
}

// Connects a non-blocking socket to one address before `deadline`: the
// descriptor, or -1 with `err` set.
int ConnectOne(const addrinfo *ai, Clock::time_point deadline, int &err)
{
    // Non-blocking, so connect returns at once and the wait below stays bounded by the deadline.
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
        return fd;
    // EINTR is treated like EINPROGRESS: the connection keeps going in the background and is
    // awaited by poll.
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
        // Waits in slices of at most 1 s; a slice that ends with nothing, or with EINTR, loops
        // back to check the deadline again.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (r < 0 && errno != EINTR) {
            err = errno;
            break;
        }
        if (r <= 0)
            continue;
        int soerr = 0;
        socklen_t len = sizeof soerr;
        // SO_ERROR holds the outcome of the background connect: 0 means connected, anything else
        // is the refusal or failure reason.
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
    // TCP_USER_TIMEOUT is in milliseconds, so 20000 is 20 s; keepalive notices a silent peer after
    // 10 s idle plus 3 probes 5 s apart, 25 s in all.
    unsigned int userTimeout = 20000;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}


// Settings sent to an RFC 2217 server, each answered once.
constexpr uint32_t kSettingCount = 7;

} // namespace

// --- local terminals ------------------------------------------------------------

TTtyTransport::~TTtyTransport()
{
    Close();
}

// Opens and locks the device only to test it, then closes it: 0 when Open would succeed, EBUSY
// when another holder has the flock, otherwise open's or flock's errno.
int TTtyTransport::Probe(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = (errno == EWOULDBLOCK) ? EBUSY : errno;
    ::close(fd);
    return err;
}

int TTtyTransport::Open(const std::string &path, uint32_t outBufSize)
{
    FOutBufSize = outBufSize;
    // O_NONBLOCK lets the open return without waiting for the line, and O_NOCTTY keeps the device
    // from becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Exclusive use: no further opens of the device (TIOCEXCL) and no second
    // program of ours (flock), which also holds for root.
    ::ioctl(fd, TIOCEXCL);
    // On failure, exclusivity is given back before closing, so the device is left as it was found.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return err;
    }
    // FFd is set only after both TIOCEXCL and the lock, so Close never undoes a half-made open.
    FFd = fd;
    return 0;
}

void TTtyTransport::Close()
{
    // A guard that makes Close safe to call again, for instance from the destructor after an
    // explicit Close.
    if (FFd < 0)
        return;
    ::ioctl(FFd, TIOCNXCL);
    ::close(FFd);
    FFd = -1;
}

// Returns the output rate in bits per second, preferring termios2; otherwise it maps the termios
// code back through kSpeeds. It returns 0 for a closed descriptor, a failed call or an unlisted
// code.
uint32_t TTtyTransport::LineSpeed(int fd)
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

int TTtyTransport::ApplySpeed(uint32_t baud)
{
    // Set through termios2 with BOTHER: any rate the driver can make.
    if (!kHaveTermios2)
        return EINVAL;
    KernelTermios2 t2{};
    if (::ioctl(FFd, kTCGETS2, &t2) != 0)
        return errno;
    // Clears the output and the shifted input speed fields and marks both as free rates, so the
    // kernel uses c_ispeed and c_ospeed as plain numbers (250000 sets both to 250000).
    t2.c_cflag &= ~(kCBAUD | (kCBAUD << kIBSHIFT));
    t2.c_cflag |= kBOTHER | (kBOTHER << kIBSHIFT);
    t2.c_ispeed = baud;
    t2.c_ospeed = baud;
    if (::ioctl(FFd, kTCSETS2, &t2) != 0)
        return errno;
    return 0;
}

// Order matters: raw mode and frame bits go in first through tcsetattr, and only then is a free
// rate set by ApplySpeed. tcsetattr's termios still carries the speed read earlier, so setting the
// rate first would be overwritten.
int TTtyTransport::ApplyLineSettings(const TLineSettings &s)
{
    if (FFd < 0)
        return EBADF;
    termios t{};
    if (::tcgetattr(FFd, &t) != 0)
        return errno;
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // A DataBits value beyond db8BITS uses the db8BITS entry of the table.
    t.c_cflag |= CLOCAL | CREAD | sizes[s.DataBits <= db8BITS ? s.DataBits : db8BITS];
    switch (s.Parity) {
    case ptODD: t.c_cflag |= PARENB | PARODD; break;
    case ptEVEN: t.c_cflag |= PARENB; break;
    case ptMARK: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case ptSPACE: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.StopBits != sb1BITS) // 1.5 stop bits do not exist here: 2 are used
        t.c_cflag |= CSTOPB;
    if (s.HwFlow == hfRTSCTS)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (s.SwFlow == sfXONXOFF) {
        t.c_iflag |= IXON | IXOFF;
        // The usual DC1/DC3 start and stop characters for XON/XOFF.
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    }
    // VMIN 1 with a non-blocking descriptor: a read without data fails with
    // EAGAIN, so a read of 0 bytes means the line has hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // B9600 only initialises `code`; when the rate is not standard, no code is set here and the
    // termios keeps the previous speed until ApplySpeed runs.
    speed_t code = B9600;
    const bool standard = StandardSpeed(s.Baud, code);
    if (standard) {
        ::cfsetispeed(&t, code);
        ::cfsetospeed(&t, code);
    }
    if (::tcsetattr(FFd, TCSANOW, &t) != 0)
        return errno;
    if (!standard) {
        if (const int err = ApplySpeed(s.Baud))
            return err;
    }
    // DTR follows DtrOnOpen, and RTS is raised whenever any hardware flow is chosen; a refusal
    // from a pseudo-terminal counts as success.
    if (const int err = SetModemLine(TIOCM_DTR, s.DtrOnOpen))
        return err;
    if (const int err = SetModemLine(TIOCM_RTS, s.HwFlow != hfNONE))
        return err;
    // Drops bytes queued in either direction under the old settings.
    if (!FlushBuffers(true, true))
        return errno != 0 ? errno : EIO;
    // The queue sizes are only a hint on this platform.
    return 0;
}

int TTtyTransport::SetModemLine(int bit, bool on)
{
    if (::ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0)
        return 0;
    if (ModemCallRefused(errno))
        return 0;
    return errno;
}

int32_t TTtyTransport::CountRX()
{
    int n = 0;
    // A failed FIONREAD marks the line lost and reports nothing waiting.
    if (::ioctl(FFd, FIONREAD, &n) != 0) {
        FShared.LineFailed = true;
        return 0;
    }
    return std::max(n, 0);
}

uint16_t TTtyTransport::OutFreeSpace(uint32_t bufSize)
{
    int pending = 0;
    if (::ioctl(FFd, TIOCOUTQ, &pending) != 0) {
        FShared.LineFailed = true;
        return 0;
    }
    // Room is the given buffer size minus the driver's queued output, clamped to 0..65535: 4096
    // with 1000 queued gives 3096; 100000 with none queued gives 65535.
    const int64_t room = static_cast<int64_t>(bufSize) - std::max(pending, 0);
    return static_cast<uint16_t>(std::clamp<int64_t>(room, 0, 65535));
}

bool TTtyTransport::FlushBuffers(bool inBuf, bool outBuf)
{
    const int which = (inBuf && outBuf) ? TCIOFLUSH : (inBuf ? TCIFLUSH : TCOFLUSH);
    return ::tcflush(FFd, which) == 0;
}

// Returns the bytes read, 0 when nothing is waiting, or -1 after setting LineFailed on a hang-up
// (read of 0) or a hard error.
int32_t TTtyTransport::ReadAvailable(uint8_t *p, uint32_t n)
{
    for (;;) {
        const ssize_t r = ::read(FFd, p, n);
        if (r > 0)
            return static_cast<int32_t>(r);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && IsTransient(errno))
            return 0;
        FShared.LineFailed = true; // end of file (hang-up) or a hard error
        return -1;
    }
}

// Writes only as much as the driver queue has room for. The time-out counts from the last
// progress, not from the start, so a slow but steady line never times out. It stops at once when
// the port is closing and returns the bytes written.
uint32_t TTtyTransport::Write(const uint8_t *p, uint32_t n, uint32_t timeoutMs)
{
    uint32_t sent = 0;
    auto last = Clock::now();
    while (sent < n) {
        if (FShared.Closing)
            break;
        const uint16_t room = OutFreeSpace(FOutBufSize);
        bool wrote = false;
        bool wouldBlock = false;
        if (room > 0) {
            const size_t piece = std::min<size_t>(n - sent, room);
            const ssize_t w = ::write(FFd, p + sent, piece);
            if (w > 0) {
                sent += static_cast<uint32_t>(w);
                last = Clock::now();
                wrote = true;
            } else if (w < 0 && !IsTransient(errno)) {
                FShared.LineFailed = true; // EIO after a hang-up and the like
                break;
            } else {
                wouldBlock = true;
            }
        }
        if (wrote)
            continue;
        // With timeoutMs 500, a piece accepted 300 ms ago leaves 200 ms; a negative value ends the
        // write with what was sent so far.
        const int64_t left = static_cast<int64_t>(timeoutMs) - MsSince(last);
        if (left < 0)
            break;
        if (wouldBlock) {
            // The +1 makes a left of 0 still wait 1 ms; waits are capped at 20 ms so Closing and
            // the time-out are re-checked often.
            pollfd pf{FFd, POLLOUT, 0};
            ::poll(&pf, 1, static_cast<int>(std::min<int64_t>(left + 1, 20)));
        } else {
            // The driver's queue is full: it drains at line speed.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return sent;
}

// --- TCP streams -------------------------------------------------------------------

TStreamTransport::TStreamTransport(TPortShared &shared, const TPortAddress &address)
    : TTransport(shared), FAddress(address)
{
}

TStreamTransport::~TStreamTransport()
{
    // The exchange leaves -1 behind, so the descriptor is closed once only; Finish is not called
    // here.
    const int fd = FFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

int TStreamTransport::Open(Clock::time_point deadline, const TLineSettings &s)
{
    // At least 1 ms is given to the lookup even when the deadline has already passed.
    const int64_t budget = std::max<int64_t>(-MsSince(deadline), 1);
    addrinfo *list = nullptr;
    int err = Resolve(FAddress.Host, FAddress.Port, budget, list);
    if (err != 0)
        return err;
    int fd = -1;
    // The initial reason, returned as-is when the list is empty, and kept while no address has
    // given a better one.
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
        // No further addresses are tried once the deadline has passed.
        if (MsSince(deadline) >= 0)
            break;
    }
    if (list != nullptr)
        ::freeaddrinfo(list);
    if (fd < 0)
        return (timedOut && err == EADDRNOTAVAIL) ? ETIMEDOUT : err;
    SetSocketOptions(fd);
    FFd = fd;
    // The subclass's opening step runs on the connected socket within the same deadline; the base
    // Start does nothing.
    if (const int e = Start(deadline))
        return e;
    if (!FAddress.Telnet())
        return 0;
    FTelnet = std::make_unique<TTelnetCodec>(true);
    // The server must take COM Port Control before the line can be set.
    const int64_t bound = std::max<int64_t>(-MsSince(deadline), 1000);
    if (!SendTelnet(FTelnet->Greeting()) ||
        !PumpUntil([this] { return FTelnet->ComPortAnswer() != TTelnetCodec::cpPending; }, bound))
        return FShared.LineFailed ? ECONNRESET : neTelnetSilent;
    if (FTelnet->ComPortAnswer() != TTelnetCodec::cpAccepted)
        return neTelnetRefused;
    // The snapshot keeps answers counted earlier from ending the wait; it waits for kSettingCount
    // new ones.
    const uint32_t before = FTelnet->SettingAnswers();
    if (ApplyLineSettings(s) != 0)
        return ECONNRESET;
    // The server answers every setting once it holds; data sent before
    // then could leave at the old speed. Not fatal when it is slow.
    PumpUntil([this, before] { return FTelnet->SettingAnswers() >= before + kSettingCount; }, 1000);
    return FShared.LineFailed ? ECONNRESET : 0;
}

// Finish runs only on a live line, giving a subclass the chance to end its session. FFd goes to -1
// before shutdown and close, so threads loading it see the line closed. The codec and the receive
// buffer are cleared so that a reopen starts fresh.
void TStreamTransport::Close()
{
    const int fd = FFd.load();
    if (fd < 0)
        return;
    if (!FShared.LineFailed)
        Finish();
    FFd = -1;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    FTelnet.reset();
    FRx.clear();
    FRxPos = 0;
}

int TStreamTransport::Start(Clock::time_point)
{
    return 0;
}

// Receive and Transmit are the hooks a subclass replaces; Pump and SendTelnet call them, so a
// subclass layer sits between the socket and the Telnet codec.
ssize_t TStreamTransport::Receive(uint8_t *p, size_t n)
{
    return SocketReceive(p, n);
}

size_t TStreamTransport::Transmit(const uint8_t *p, size_t n, uint32_t timeoutMs)
{
    return SocketSend(p, n, timeoutMs);
}

// Returns the bytes read, 0 when nothing is waiting now, or -1 on the server's end or an error;
// LineFailed is set by the caller (Pump), not here.
ssize_t TStreamTransport::SocketReceive(uint8_t *p, size_t n)
{
    const int fd = FFd.load();
    if (fd < 0)
        return -1;
    for (;;) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r > 0)
            return r;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && IsTransient(errno))
            return 0;
        return -1; // closed by the server (0) or reset
    }
}

size_t TStreamTransport::SocketSend(const uint8_t *p, size_t n, uint32_t timeoutMs)
{
    const int fd = FFd.load();
    if (fd < 0)
        return 0;
    size_t sent = 0;
    auto last = Clock::now();
    while (sent < n && !FShared.Closing) {
        // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t w = ::send(fd, p + sent, n - sent, MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            last = Clock::now();
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && !IsTransient(errno)) {
            FShared.LineFailed = true; // reset or closed by the server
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

// Waits at most 50 ms (200 gives 50), so callers re-check their own conditions often.
void TStreamTransport::WaitReadable(int64_t ms) const
{
    pollfd p{FFd.load(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::clamp<int64_t>(ms, 0, 50)));
}

// True while FRx holds undelivered data or the subclass layer still holds data (Pending) that
// poll() would not report.
bool TStreamTransport::Buffered() const
{
    return FRxPos < FRx.size() || Pending();
}

int TStreamTransport::ApplyLineSettings(const TLineSettings &s)
{
    if (!FAddress.Telnet())
        return 0; // the server's own settings hold on a raw stream
    return SendTelnet(SettingCommands(s)) ? 0 : ECONNRESET;
}

// Builds all RFC 2217 setting commands as one buffer, sent together by ApplyLineSettings. Parity
// values past ptSPACE fall back to ptNONE, any stop-bit value other than 1 or 2 is sent as 1.5,
// and RTS mirrors the terminal rule.
std::vector<uint8_t> TStreamTransport::SettingCommands(const TLineSettings &s) const
{
    using namespace telnet;
    std::vector<uint8_t> out;
    auto add = [&out](const std::vector<uint8_t> &cmd) { out.insert(out.end(), cmd.begin(), cmd.end()); };
    add(TTelnetCodec::ComBaudRate(s.Baud));
    add(TTelnetCodec::ComCommand(CPC_SET_DATASIZE, static_cast<uint8_t>(5 + std::min<int>(s.DataBits, db8BITS))));
    static constexpr uint8_t parities[] = {PARITY_NONE, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE};
    add(TTelnetCodec::ComCommand(CPC_SET_PARITY, parities[s.Parity <= ptSPACE ? s.Parity : ptNONE]));
    add(TTelnetCodec::ComCommand(CPC_SET_STOPSIZE, s.StopBits == sb1BITS   ? STOPSIZE_1
                                                   : s.StopBits == sb2BITS ? STOPSIZE_2
                                                                           : STOPSIZE_15));
    add(TTelnetCodec::ComCommand(CPC_SET_CONTROL, s.HwFlow == hfRTSCTS    ? CONTROL_FLOW_HARDWARE
                                                  : s.SwFlow == sfXONXOFF ? CONTROL_FLOW_XONXOFF
                                                                          : CONTROL_FLOW_NONE));
    add(TTelnetCodec::ComCommand(CPC_SET_CONTROL, s.DtrOnOpen ? CONTROL_DTR_ON : CONTROL_DTR_OFF));
    add(TTelnetCodec::ComCommand(CPC_SET_CONTROL, s.HwFlow != hfNONE ? CONTROL_RTS_ON : CONTROL_RTS_OFF));
    // Ends with a purge of both directions, like the terminal's flush after settings.
    add(TTelnetCodec::ComCommand(CPC_PURGE_DATA, PURGE_BOTH));
    return out;
}

int32_t TStreamTransport::CountRX()
{
    // Only an empty buffer is filled again, so that every byte counted here
    // is handed out before the socket is polled once more.
    if (FRxPos >= FRx.size())
        Pump(kRxBound);
    return static_cast<int32_t>(FRx.size() - FRxPos);
}

uint16_t TStreamTransport::OutFreeSpace(uint32_t bufSize)
{
    // A stream has no queue to measure; the buffer size capped at 65535 is reported, so only
    // Write's time-out limits output.
    return static_cast<uint16_t>(std::min<uint32_t>(bufSize, 65535));
}

bool TStreamTransport::FlushBuffers(bool inBuf, bool outBuf)
{
    // Nothing asked: success without any action.
    if (!inBuf && !outBuf)
        return true;
    if (inBuf) {
        FRx.clear();
        FRxPos = 0;
    }
    if (!FAddress.Telnet())
        return true; // nothing to purge on a raw stream's far side
    using namespace telnet;
    return SendTelnet(TTelnetCodec::ComCommand(
        CPC_PURGE_DATA, inBuf && outBuf ? PURGE_BOTH : (inBuf ? PURGE_RECEIVE : PURGE_TRANSMIT)));
}

// Refills only when FRx is empty, reading at most n raw bytes. With 4 bytes left in FRx and n =
// 10, it returns those 4 without touching the socket.
int32_t TStreamTransport::ReadAvailable(uint8_t *p, uint32_t n)
{
    if (FRxPos >= FRx.size())
        Pump(std::min<uint32_t>(n, kRxBound));
    const size_t take = std::min<size_t>(FRx.size() - FRxPos, n);
    if (take == 0)
        return FShared.LineFailed ? -1 : 0; // a chunk of Telnet commands alone is "nothing waiting"
    std::memcpy(p, FRx.data() + FRxPos, take);
    FRxPos += take;
    // Reset once consumed, so FRx does not keep growing across reads.
    if (FRxPos >= FRx.size()) {
        FRx.clear();
        FRxPos = 0;
    }
    return static_cast<int32_t>(take);
}

// `limit` counts bytes taken from the socket, not data bytes: Telnet commands are removed, so FRx
// may grow by less. Replies the codec produces are sent at once, and a read failure marks the line
// lost.
void TStreamTransport::Pump(uint32_t limit)
{
    if (FFd.load() < 0 || FShared.LineFailed)
        return;
    if (FRxPos >= FRx.size()) {
        FRx.clear();
        FRxPos = 0;
    }
    uint8_t buf[4096];
    uint32_t taken = 0;
    while (taken < limit) {
        const size_t want = std::min<size_t>(sizeof buf, limit - taken);
        const ssize_t r = Receive(buf, want);
        if (r < 0) {
            FShared.LineFailed = true;
            break;
        }
        if (r == 0)
            break; // the stream is drained
        taken += static_cast<uint32_t>(r);
        if (FTelnet) {
            // Cleared for each chunk, so every reply is sent only once.
            FReplies.clear();
            FTelnet->Feed(buf, static_cast<size_t>(r), FRx, FReplies);
            if (!FReplies.empty())
                SendTelnet(FReplies);
        } else {
            FRx.insert(FRx.end(), buf, buf + r);
        }
    }
}

// Alternates Pump, the check and short waits until `done` holds (true), the line fails, or `ms`
// runs out (false).
template <class F>
bool TStreamTransport::PumpUntil(F done, int64_t ms)
{
    const auto start = Clock::now();
    for (;;) {
        Pump(kRxBound);
        if (done())
            return true;
        if (FShared.LineFailed)
            return false;
        const int64_t left = ms - MsSince(start);
        if (left <= 0)
            return false;
        WaitReadable(left);
    }
}

// Takes WriteCS so control bytes never interleave with data from the writing thread; true only
// when the whole buffer left within 1 s.
bool TStreamTransport::SendTelnet(const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(FShared.WriteCS);
    if (FFd.load() < 0)
        return false;
    return Transmit(bytes.data(), bytes.size(), 1000) == bytes.size();
}

// On a raw stream the data goes out as-is. With Telnet, IAC bytes are doubled, and the return
// counts the original bytes whose escaped form left whole.
uint32_t TStreamTransport::Write(const uint8_t *p, uint32_t n, uint32_t timeoutMs)
{
    if (FFd.load() < 0)
        return 0;
    if (!FAddress.Telnet())
        return static_cast<uint32_t>(Transmit(p, n, timeoutMs));
    std::vector<uint8_t> escaped;
    // Only a capacity guess; more IAC bytes simply make the vector grow.
    escaped.reserve(n + n / 8 + 4);
    TTelnetCodec::Escape(p, n, escaped);
    const size_t sent = Transmit(escaped.data(), escaped.size(), timeoutMs);
    if (sent == escaped.size())
        return n;
    // Data bytes whose escaped form went out whole.
    uint32_t done = 0;
    size_t at = 0;
    while (done < n) {
        // Example: {0x41, IAC, 0x42} escapes to 4 bytes; with 2 sent, 'A' fits, the doubled IAC
        // needs bytes 1..2 and does not, so 1 is returned.
        const size_t width = p[done] == telnet::IAC ? 2 : 1;
        if (at + width > sent)
            break;
        at += width;
        ++done;
    }
    return done;
}

} // namespace lumeno
