#include "CPDrv.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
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
    if (portName.empty() || portName[0] == '/')
        return portName;
    return "/dev/" + portName;
}

int TCommPortDriver::ProbePort(const std::string &path)
{
    if (path.empty())
        return ENOENT;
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
        ::ioctl(fd, TIOCNXCL);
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
    if (fd >= 0)
        ::ioctl(fd, TIOCSBRK);
}

void TCommPortDriver::ClearBreak()
{
    int fd = FHandle.load();
    if (fd >= 0)
        ::ioctl(fd, TIOCCBRK);
}

} // namespace lumeno
