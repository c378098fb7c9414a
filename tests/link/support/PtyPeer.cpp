/*
 * Simulates the serial partner of a connection over a pseudo-terminal, and collects what the
 * connection reports through Qt events. The master side carries the simulated traffic: raw reads
 * and writes with time limits, or a background thread that cuts incoming bytes into frames, stores
 * them for waiting tests and writes back whatever a script returns for each frame. Frames are
 * built as escape byte, body and an XOR check byte, and the reader cuts them by the length field
 * at bytes 4 and 5. The master descriptor is shared with the reader thread under one mutex, and
 * the stored frames are signalled through a condition variable. Recorder copies each connection
 * event into a locked list, and the pump helpers drive the Qt event loop until a condition holds
 * or the time runs out.
 */
#include <algorithm>
#include "PtyPeer.h"

#include "COMConn.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace linktest {

using Clock = std::chrono::steady_clock;

// Sized up front and filled by index: growing a vector by insert after
// push_back trips a false array-bounds warning in g++ 12 at -O3.
Bytes Frame(const Bytes &body)
{
    // The check byte is the XOR of the escape byte and every body byte, and the loop stops before
    // the last slot. For body 01 20 08 00 00 02 the XOR runs 1B, 1A, 3A, 32, 32, 32, 30, so the
    // frame ends in 0x30.
    Bytes f(body.size() + 2);
    f[0] = 0x1B;
    std::copy(body.begin(), body.end(), f.begin() + 1);
    uint8_t x = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i)
        x ^= f[i];
    f.back() = x;
    return f;
}

Bytes SignFrame(uint8_t cmd, uint8_t flag, const Bytes &data)
{
    // The body holds the module bytes 01 20, the command, the data length low byte first, the flag
    // and then the data. With the escape and check bytes added, a frame is data size plus 8 bytes,
    // which is the size Loop cuts.
    Bytes body(6 + data.size());
    body[0] = 0x01;
    body[1] = 0x20;
    body[2] = cmd;
    body[3] = static_cast<uint8_t>(data.size() & 0xFF);
    body[4] = static_cast<uint8_t>(data.size() >> 8);
    body[5] = flag;
    std::copy(data.begin(), data.end(), body.begin() + 6);
    return Frame(body);
}

PtyPeer::PtyPeer()
{
    // On any failure below, FMaster is left at -1, so Ok() reports false and every reader and
    // writer returns at once.
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FMaster < 0)
        return;
    if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0) {
        ::close(FMaster);
        FMaster = -1;
        return;
    }
    char name[128] = {};
    if (::ptsname_r(FMaster, name, sizeof name) != 0) {
        ::close(FMaster);
        FMaster = -1;
        return;
    }
    FSlavePath = name;
    // Keep one slave descriptor open so the master never sees a hang-up while
    // the link closes and reopens its side; make the line raw (no echo).
    FKeepSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // If the slave cannot be opened, the line keeps its default settings and SlaveFd() returns -1.
    if (FKeepSlave >= 0) {
        termios t{};
        ::tcgetattr(FKeepSlave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(FKeepSlave, TCSANOW, &t);
    }
}

PtyPeer::~PtyPeer()
{
    // The reader thread is joined first, so it is no longer polling or reading the descriptor when
    // it gets closed.
    Stop();
    CloseMaster();
    if (FKeepSlave >= 0)
        ::close(FKeepSlave);
}

void PtyPeer::CloseMaster()
{
    // The lock pairs with the locked reads in Write and Loop on the reader thread, so a closed
    // master is seen as -1 there.
    std::lock_guard<std::mutex> lock(FMx);
    if (FMaster >= 0) {
        ::close(FMaster);
        FMaster = -1;
    }
}

void PtyPeer::Write(const Bytes &data)
{
    size_t off = 0;
    auto start = Clock::now();
    // Partial writes advance off. When the non-blocking write accepts nothing, it waits up to 10
    // ms for room. The whole call gives up silently after 5 seconds.
    while (off < data.size() && Clock::now() - start < std::chrono::seconds(5)) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(FMx);
            fd = FMaster;
        }
        // Stops quietly when CloseMaster ran during the write.
        if (fd < 0)
            return;
        ssize_t w = ::write(fd, data.data() + off, data.size() - off);
        if (w > 0) {
            off += static_cast<size_t>(w);
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
}

Bytes PtyPeer::ReadExact(size_t n, int timeoutMs)
{
    Bytes out;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buf[4096];
    while (out.size() < n && Clock::now() < end) {
        if (FMaster < 0)
            break;
        pollfd p{FMaster, POLLIN, 0};
        ::poll(&p, 1, 10);
        // Never asks for more than the bytes still missing, so the result holds at most n bytes.
        // It holds fewer only when time ran out.
        ssize_t r = ::read(FMaster, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0)
            out.insert(out.end(), buf, buf + r);
    }
    return out;
}

Bytes PtyPeer::ReadFor(int timeoutMs)
{
    Bytes out;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buf[4096];
    while (Clock::now() < end) {
        if (FMaster < 0)
            break;
        pollfd p{FMaster, POLLIN, 0};
        ::poll(&p, 1, 10);
        // Always runs the full timeout, even after data stops arriving.
        ssize_t r = ::read(FMaster, buf, sizeof buf);
        if (r > 0)
            out.insert(out.end(), buf, buf + r);
    }
    return out;
}

void PtyPeer::Run(Script script)
{
    FScript = std::move(script);
    FStop = false;
    FThread = std::thread([this] { Loop(); });
}

void PtyPeer::Stop()
{
    // Loop checks the flag after each poll of at most 10 ms, so the join returns shortly after.
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

std::vector<Bytes> PtyPeer::Frames() const
{
    std::lock_guard<std::mutex> lock(FMx);
    return FFrames;
}

bool PtyPeer::WaitFrames(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(FMx);
    // The predicate returns true at once if n frames are already stored, and it guards against
    // spurious wake-ups.
    return FCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FFrames.size() >= n; });
}

void PtyPeer::Loop()
{
    uint8_t buf[4096];
    while (!FStop.load()) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(FMx);
            fd = FMaster;
        }
        if (fd < 0)
            return;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 10);
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0)
            continue;
        // FPending is touched only by this thread, so it needs no lock.
        FPending.insert(FPending.end(), buf, buf + r);
        for (;;) {
            // Drop anything before an escape byte, then cut whole frames.
            size_t esc = 0;
            while (esc < FPending.size() && FPending[esc] != 0x1B)
                ++esc;
            FPending.erase(FPending.begin(), FPending.begin() + static_cast<long>(esc));
            // Bytes 0 to 6 are escape, module, command, two length bytes and flag, so at least 7
            // are needed to read the length. The cut goes purely by that length, so escape bytes
            // inside the data are swallowed.
            if (FPending.size() < 7)
                break;
            size_t len = FPending[4] | (FPending[5] << 8);
            if (FPending.size() < len + 8)
                break;
            Bytes frame(FPending.begin(), FPending.begin() + static_cast<long>(len + 8));
            FPending.erase(FPending.begin(), FPending.begin() + static_cast<long>(len + 8));
            // The script runs without the lock. The frame is stored and waiters are woken before
            // the answers are written, so WaitFrames can return before the reply is on the line.
            std::vector<Bytes> answers = FScript ? FScript(frame) : std::vector<Bytes>{};
            {
                std::lock_guard<std::mutex> lock(FMx);
                FFrames.push_back(frame);
            }
            FCv.notify_all();
            for (const Bytes &a : answers)
                Write(a);
        }
    }
}

// --- Recorder ------------------------------------------------------------------

bool Recorder::event(QEvent *e)
{
    // A null result means this is not a connection event, and it goes to the default handler.
    auto *ce = lumeno::TCOMEvent::Cast(e);
    if (ce == nullptr)
        return QObject::event(e);
    const lumeno::TCOMMessage *m = ce->Record();
    Msg msg;
    msg.Type = ce->Message();
    msg.Kind = m->Kind;
    msg.Value = m->Value;
    if (m->DataSize > 0)
        msg.Data.assign(m->Data, m->Data + m->DataSize);
    // Every field is copied out before the record is released, so nothing of it is used
    // afterwards.
    ce->Release();
    // Messages() may be called from another thread than the one delivering events.
    std::lock_guard<std::mutex> lock(FMx);
    FMsgs.push_back(std::move(msg));
    return true;
}

std::vector<Msg> Recorder::Messages() const
{
    std::lock_guard<std::mutex> lock(FMx);
    return FMsgs;
}

std::vector<int> Recorder::Statuses() const
{
    std::vector<int> out;
    // Filters a copy taken under the lock, so the lock is not held during the loop.
    for (const Msg &m : Messages())
        if (m.Kind == lumeno::mkStat && m.Data.size() == 4)
            out.push_back(m.Data[0] | (m.Data[1] << 8) | (m.Data[2] << 16) | (m.Data[3] << 24));
    return out;
}

std::vector<Msg> Recorder::OfKind(uint8_t kind) const
{
    std::vector<Msg> out;
    for (const Msg &m : Messages())
        if (m.Kind == kind)
            out.push_back(m);
    return out;
}

void Recorder::Clear()
{
    std::lock_guard<std::mutex> lock(FMx);
    FMsgs.clear();
}

// --- event pumping -------------------------------------------------------------------

void EnsureApp()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    // These are static because QCoreApplication keeps argc and argv for its lifetime. The
    // application itself is never deleted.
    static int argc = 1;
    static char arg0[] = "link_thread_tests";
    static char *argv[] = {arg0, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
}

bool PumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        // Posted events are sent before each check, so events queued by the connection reach their
        // receivers.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last delivery after the deadline, so events posted at the very end still count.
    QCoreApplication::sendPostedEvents();
    return done();
}

void PumpFor(int ms)
{
    // The condition is never met, so the pump runs for the full time.
    PumpUntil([] { return false; }, ms);
}

} // namespace linktest
