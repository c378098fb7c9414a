/*
 * Runs one serial or network link on its own thread and hands what arrives to listeners as posted
 * Qt events. Callers on other threads only set request flags under FConnectCS and write the
 * eventfd; Execute connects, reads and disconnects in a loop and wakes on that descriptor. Bytes
 * read go to FPA, whose packets are posted to listeners and then given to FCQ, which matches them
 * to queued commands through MatchResponse and writes new commands through SendCommand. Messages
 * are recycled TCOMMessage records: each post raises the record's DeliveryCount and each TCOMEvent
 * gives its share back, so a record is reused only once no event holds it.
 */
#include "COMConn.h"

#include "Translations.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QCoreApplication>
#include <QObject>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumeno {

// QT_TRANSLATE_NOOP only marks the texts for extraction in the "ConnStatus" context, so the array
// holds the untranslated source strings; they are translated where they are shown.
const std::array<const char *, 14> ConnStatusText = {
    QT_TRANSLATE_NOOP("ConnStatus", "Unknown"),
    QT_TRANSLATE_NOOP("ConnStatus", "Idle"),
    QT_TRANSLATE_NOOP("ConnStatus", "Connecting"),
    QT_TRANSLATE_NOOP("ConnStatus", "Connected"),
    QT_TRANSLATE_NOOP("ConnStatus", "Already Connected"),
    QT_TRANSLATE_NOOP("ConnStatus", "Disconnecting"),
    QT_TRANSLATE_NOOP("ConnStatus", "Disconnected"),
    QT_TRANSLATE_NOOP("ConnStatus", "Not Connected"),
    QT_TRANSLATE_NOOP("ConnStatus", "Connection Timeout"),
    QT_TRANSLATE_NOOP("ConnStatus", "Disconnected from Device"),
    QT_TRANSLATE_NOOP("ConnStatus", "Unable to Connect"),
    QT_TRANSLATE_NOOP("ConnStatus", "Invalid Connection Params"),
    QT_TRANSLATE_NOOP("ConnStatus", "Read Timeout"),
    QT_TRANSLATE_NOOP("ConnStatus", "Error"),
};

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock milliseconds since t. Callers first test for the default time point, because
// against it the result is an arbitrary large value.
int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string Hex2(unsigned v)
{
    char buf[8];
    // The mask keeps the result at two digits and %.2X pads it, e.g. 0x1A3 gives "A3" and 5 gives
    // "05".
    std::snprintf(buf, sizeof buf, "%.2X", v & 0xFFu);
    return buf;
}

// Largest block read from the port in one go.
constexpr int32_t kMaxReadBlock = 65536;
// Longest single wait when the wake-up descriptor could not be created: the
// thread then has to look at its request flags by itself now and then.
constexpr int kFallbackWaitMs = 50;

} // namespace

// Kinds at or above TCOMMsgKindCount are skipped, since bitset::set would throw out_of_range for
// them; duplicates do no harm.
TCOMMsgKinds MsgKinds(std::initializer_list<TCOMMsgKind> kinds)
{
    TCOMMsgKinds set;
    for (TCOMMsgKind k : kinds)
        if (k < TCOMMsgKindCount)
            set.set(k);
    return set;
}

TCOMMsgKinds AllMsgKinds()
{
    return TCOMMsgKinds().set();
}

// --- TCOMEvent ---------------------------------------------------------------

namespace {
// Every post is preceded by a release on this counter and every receiver
// starts with an acquire, so the event and its record are handed over with a
// happens-before edge the thread sanitizer can see (Qt's own queue lock is a
// futex it does not see).
std::atomic<uint64_t> gPostSync{0};

// Pairs with the release in Publish, so whatever was written before the post is visible to the
// receiver.
void AcquirePosted()
{
    (void)gPostSync.load(std::memory_order_acquire);
}
} // namespace

// Called right before each QCoreApplication::postEvent in NotifyListeners.
void TCOMEvent::Publish()
{
    gPostSync.fetch_add(1, std::memory_order_release);
}

// The cheap type-range test rejects foreign events before the dynamic_cast. The acquire runs
// first, also for a null event.
TCOMEvent *TCOMEvent::Cast(QEvent *event)
{
    AcquirePosted();
    if (event == nullptr)
        return nullptr;
    const int t = static_cast<int>(event->type());
    if (t < WM_COM_STAT || t > WM_COM_SYSTEM)
        return nullptr;
    return dynamic_cast<TCOMEvent *>(event);
}

// The event's type is the message number. The shared pointer keeps the record alive even after
// FMessageBuffer drops it.
TCOMEvent::TCOMEvent(int message, TCOMConn *conn, std::shared_ptr<TCOMMessage> record)
    : QEvent(static_cast<QEvent::Type>(message)), FConn(conn), FRecord(std::move(record))
{
}

TCOMEvent::~TCOMEvent()
{
    // Release gives back this event's share of DeliveryCount if the receiver did not, so a dropped
    // or ignored event still frees the record.
    AcquirePosted(); // also when the event is dropped undelivered
    Release();
}

// FReleased limits this to one decrement per event, whether a receiver calls it or the destructor
// does. When the count reaches 0 and the record is not Claimed, AcquireMessage may reuse it.
void TCOMEvent::Release()
{
    if (FReleased || !FRecord)
        return;
    FReleased = true;
    FRecord->DeliveryCount.fetch_sub(1);
}

// --- construction ---------------------------------------------------------------

TCOMConn::TCOMConn()
{
    FCPD = std::make_unique<TCommPortDriver>();
    FPA = std::make_unique<TpaLED>();
    // These callbacks capture this, so the destructor stops the thread and the queue and resets
    // FCQ and FPA before anything else is torn down.
    FPA->OnPacket = [this](TCustomAutomata &sender) { PacketsReady(sender); };
    FCQ = std::make_unique<TConsecutiveQueue>(true);
    FCQ->OnCommandAsync = [this](TConsecutiveQueue &cq, TCQCommand &c) { SendCommand(cq, c); };
    FCQ->OnResponseAsync = [this](TConsecutiveQueue &cq, TCQCommand &req, TCQCommand *resp) {
        MatchResponse(cq, req, resp);
    };
    FCQ->OnTimeoutAsync = [this](TConsecutiveQueue &cq, TCQCommand &req, TCQCommand *resp) {
        CommandTimedOut(cq, req, resp);
    };
    // On failure FWakeFd is -1. SleepMs and ReadPort then fall back to waits of at most
    // kFallbackWaitMs and poll the flags.
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    FCQ->Start();
    // Started last, after every member Execute uses exists.
    FThread = std::thread([this] { Execute(); });
}

TCOMConn::~TCOMConn()
{
    // The connection thread stops first: it feeds FPA, which feeds FCQ, and both are torn down
    // after it.
    Terminate();
    WaitFor();
    FCQ->Terminate();
    FCPD->Disconnect(); // a write still running in the queue thread gives up at once
    FCQ->WaitFor();
    FCQ.reset();
    FPA.reset();
    FCPD.reset(); // closes the port when open
    {
        std::lock_guard<std::mutex> lock(FListenersCS);
        FThrdListeners.clear();
        FWndListeners.clear();
    }
    {
        // Records still referenced by undelivered events live on with them.
        std::lock_guard<std::mutex> lock(FMsgBufCS);
        FMessageBuffer.clear();
    }
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

void TCOMConn::Terminate()
{
    // The flag is set before the wake, so a thread woken from poll or SleepMs sees it on its next
    // loop test.
    FTerminated = true;
    Wake();
}

void TCOMConn::WaitFor()
{
    // Joining is skipped on the connection thread itself, where std::thread::join would throw.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TCOMConn::Wake()
{
    if (FWakeFd >= 0) {
        // Each write adds 1 to the eventfd counter. Several wakes before one read add up to a
        // single readiness, and a single read clears it.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(FWakeFd, &one, sizeof one);
    }
}

// A negative ms waits until Wake, or for kFallbackWaitMs when there is no eventfd. After Terminate
// it returns at once, so the thread loop can end.
void TCOMConn::SleepMs(int ms)
{
    if (FTerminated.load())
        return;
    if (FWakeFd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? kFallbackWaitMs : ms));
        return;
    }
    pollfd p{FWakeFd, POLLIN, 0};
    if (::poll(&p, 1, ms < 0 ? -1 : ms) > 0) {
        uint64_t v;
        // The counter is drained so that the same wake does not end the next wait.
        [[maybe_unused]] ssize_t r = ::read(FWakeFd, &v, sizeof v);
    }
}

namespace {
// Serial ports belong to this group; every text about a refused port names it.
const char *const kDialoutGroup = QT_TRANSLATE_NOOP("Link", "(not in the \"dialout\" group)");
} // namespace

std::string TCOMConn::AccessDeniedShortText()
{
    return FillText(TrText("Link", "Access denied %1"), {TrText("Link", kDialoutGroup)});
}

// Gives an empty string for 0 and texts naming the port for access, busy and missing devices;
// other codes fall back to strerror, which is not translated. IsNetworkPort ports use the driver's
// own texts.
std::string TCOMConn::OpenErrorText(int err, const std::string &port)
{
    if (IsNetworkPort(port))
        return TCommPortDriver::ErrorText(err, port);
    const std::string name = port.empty() ? TrText("Link", "the port") : port;
    switch (err) {
    case 0: return std::string();
    case EACCES:
    case EPERM:
        return FillText(TrText("Link", "Access to %1 was denied: the user is not allowed to use serial ports %2"),
                        {name, TrText("Link", kDialoutGroup)});
    case EBUSY: return FillText(TrText("Link", "%1 is in use by another program"), {name});
    case ENOENT:
    case ENODEV:
    case ENXIO: return FillText(TrText("Link", "%1 does not exist"), {name});
    default: return name + ": " + std::strerror(err);
    }
}

// For example, "/dev/ttyS0" with EBUSY gives "cannot open /dev/ttyS0: /dev/ttyS0 is in use by
// another program". A network port's non-empty reason is returned as it is.
std::string TCOMConn::OpenFailureLine(int err, const std::string &port)
{
    const std::string why = OpenErrorText(err, port);
    if (IsNetworkPort(port) && !why.empty())
        return why;
    return why.empty() ? FillText(TrText("Link", "cannot open %1"), {port})
                       : FillText(TrText("Link", "cannot open %1: %2"), {port, why});
}

// --- requests (window thread) ------------------------------------------------------

bool TCOMConn::Connect()
{
    // FConnectCS is the same lock Execute holds while it connects and takes a disconnect request,
    // so a request cannot land in the middle of either step.
    std::lock_guard<std::mutex> lock(FConnectCS);
    if (FConnected.load() == stConnected || FWaitForConnect.load()) {
        ReportStatus(stAlreadyConnected);
        return false;
    }
    FWaitForConnect = true;
    ReportStatus(stConnecting);
    // An empty port name asks for a disconnect, so Execute's step 3 reports NotConnected,
    // Disconnecting and Disconnected after InvalidConnectionParams.
    if (FPort.empty()) {
        FWaitForConnect = false;
        FWantDisconnect = true;
        FLastOpenError = 0;
        ReportStatus(stInvalidConnectionParams);
        Wake();
        return false;
    }
    const std::string path = TCommPortDriver::DevicePath(FPort);
    FCPD->SetPortName(path);
    FCPD->SetTlsFiles(FTlsFiles);
    // Only probes the device. The real open happens on the connection thread in OpenPort; on
    // success this method just stores the settings and wakes that thread.
    const int err = TCommPortDriver::ProbePort(path);
    if (err != 0) {
        FLastOpenError = err;
        FWaitForConnect = false;
        FWantDisconnect = true;
        ReportStatus(stUnableToConnect, err);
        Wake();
        return false;
    }
    FCPD->SetBaudRate(FBaudRate);
    FCPD->SetDataBits(FDataBits);
    FCPD->SetParity(FParity);
    FCPD->SetStopBits(FStopBits);
    FCPD->SetHwFlow(FHwFlowControl);
    FCPD->SetSwFlow(FSwFlowControl);
    FLastOpenError = 0;
    Wake();
    return true;
}

// The status argument is ignored. Disconnecting is reported even when not connected, and the
// thread does the close.
void TCOMConn::Disconnect(TConnStatus)
{
    std::lock_guard<std::mutex> lock(FConnectCS);
    if (FConnected.load() != stConnected)
        ReportStatus(stNotConnected);
    ReportStatus(stDisconnecting);
    FWantDisconnect = true;
    Wake();
}

void TCOMConn::AddCQCommand(const void *Data, int32_t DataSize, bool WaitResponse, bool InFront, bool MultiResponse,
                            uint32_t Tag)
{
    // A null pointer or a size of 0 or less gives an empty body, which is still formatted into a
    // frame and queued.
    const size_t n = (Data != nullptr && DataSize > 0) ? static_cast<size_t>(DataSize) : 0;
    std::vector<uint8_t> frame = FPA->FormatCommand(Data, n);
    FCQ->AddCommand(frame, WaitResponse, InFront, MultiResponse, Tag);
}

void TCOMConn::AddCQCommand(const std::vector<uint8_t> &Data, bool WaitResponse, bool InFront, bool MultiResponse,
                            uint32_t Tag)
{
    // Sizes above INT32_MAX would wrap in the cast.
    AddCQCommand(Data.data(), static_cast<int32_t>(Data.size()), WaitResponse, InFront, MultiResponse, Tag);
}

void TCOMConn::AddCQCommand(const std::string &Data, bool WaitResponse, bool InFront, bool MultiResponse)
{
    // No Tag is passed, so the callee's default tag is used.
    AddCQCommand(Data.data(), static_cast<int32_t>(Data.size()), WaitResponse, InFront, MultiResponse);
}

void TCOMConn::AddCQSysCommand(int32_t ACommand, const void *Data, int32_t DataSize)
{
    // A negative size is passed as 0.
    FCQ->AddSystemCommand(ACommand, Data, DataSize > 0 ? static_cast<uint32_t>(DataSize) : 0);
}

void TCOMConn::AddCQItems(const std::vector<TLEDQueueItem> &items)
{
    // One lock around the plan keeps it in one piece when several threads queue.
    FCQ->CmdLock();
    // Marker items become system commands, which come back in order through MatchResponse as
    // mkSystem messages; the other items become framed commands.
    for (const TLEDQueueItem &it : items) {
        if (it.IsMarker)
            AddCQSysCommand(it.Marker, it.Body.data(), static_cast<int32_t>(it.Body.size()));
        else
            AddCQCommand(it.Body, it.WaitResponse, it.InFront, it.MultiResponse, it.Tag);
    }
    FCQ->CmdUnlock();
}

// --- connection thread ------------------------------------------------------------------

bool TCOMConn::OpenPort()
{
    // Reset per attempt so that FBytesReceived counts the new session only.
    FLastConnectAnnounce = Clock::now();
    FBytesReceived = 0;
    const bool ok = FCPD->Connect();
    FLastOpenError = ok ? 0 : FCPD->LastError();
    {
        // Guarded because LastOpenDetail reads it from other threads.
        std::lock_guard<std::mutex> lock(FDetailCS);
        FLastOpenDetail = ok ? std::string() : FCPD->LastErrorDetail();
    }
    return ok;
}

std::string TCOMConn::LastOpenDetail() const
{
    std::lock_guard<std::mutex> lock(FDetailCS);
    return FLastOpenDetail;
}

void TCOMConn::ClosePort()
{
    // A cleared time point tells Execute there is no reconnect pause to wait out.
    FLastConnectAnnounce = Clock::time_point{};
    if (FCPD->Connected())
        FCPD->Disconnect();
}

void TCOMConn::ReportStatus(TConnStatus status, int32_t value)
{
    // Connected and Disconnected start a new session, so queued commands and half-parsed bytes of
    // the last one are dropped.
    if (status == stConnected || status == stDisconnected) {
        FCQ->Clear();
        FPA->Clear();
    }
    const uint32_t v = status;
    // The status goes out as 4 little-endian bytes, e.g. 3 becomes {3,0,0,0}; value carries an
    // error code such as errno.
    const uint8_t data[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 24)};
    QueueMessage(mkStat, data, value, 4);
}

void TCOMConn::FeedCodec(const uint8_t *data, size_t size)
{
    if (size == 0)
        return;
    // The watchdog in Execute measures silence from this time.
    FLastReadData = Clock::now();
    FBytesReceived.fetch_add(size);
    // May call PacketsReady at once, on this thread, through FPA->OnPacket.
    FPA->OnData(data, size);
}

void TCOMConn::LineLost()
{
    // A disconnect already asked for, for example by the watchdog, suppresses a second report.
    if (FWantDisconnect.load())
        return;
    ReportStatus(stDisconnectedFromDevice);
    FWantDisconnect = true;
}

// Returns -1, an unbounded wait, while the watchdog is off. Example: with a 5000 ms timeout and
// the last data 4200.3 ms ago, 799.7 ms is left and rounds up to 800; a passed deadline gives 0.
int TCOMConn::ReadWaitMs() const
{
    if (!FDisconnectInactive.load())
        return -1;
    // Rounded up, so that the watchdog finds its time-out passed on waking.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        FLastReadData + std::chrono::milliseconds(FNoDataTimeout.load()) - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

void TCOMConn::ReadPort(int waitMs)
{
    // With no descriptor there is nothing to poll, so the method just sleeps and the loop tries
    // again.
    const int fd = FCPD->Handle();
    if (fd < 0) {
        SleepMs(waitMs);
        return;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
    const int nfds = FWakeFd >= 0 ? 2 : 1;
    // Without an eventfd the flags can only be seen by waking, so a long or unbounded wait is cut
    // to kFallbackWaitMs.
    if (nfds == 1 && (waitMs < 0 || waitMs > kFallbackWaitMs))
        waitMs = kFallbackWaitMs;
    // Data the driver already took in (decrypted or unpacked) is not seen by
    // poll(): look without waiting, and count it as readable.
    const bool buffered = FCPD->Buffered();
    int r = ::poll(fds, nfds, buffered ? 0 : waitMs);
    if (buffered) {
        fds[0].revents |= POLLIN;
        r = std::max(r, 1);
    }
    // Draining the wake counter here stops it from ending the next poll at once.
    if (nfds == 2 && (fds[1].revents & POLLIN)) {
        uint64_t v;
        [[maybe_unused]] ssize_t rr = ::read(FWakeFd, &v, sizeof v);
    }
    // Nothing is read on a timeout, a poll error or a wake-only return.
    if (r <= 0 || fds[0].revents == 0)
        return;
    const short rev = fds[0].revents;
    // Counted bytes are read in blocks of at most kMaxReadBlock; anything left is read on the next
    // round.
    int32_t waiting = FCPD->CountRX();
    if (waiting > 0) {
        waiting = std::min(waiting, kMaxReadBlock);
        FReadBuffer.resize(static_cast<size_t>(waiting));
        const uint32_t got = FCPD->ReadData(FReadBuffer.data(), static_cast<uint32_t>(waiting));
        FeedCodec(FReadBuffer.data(), got);
    } else if (!FCPD->LineFailed()) {
        // Readable or hung up without counted bytes: one read tells data,
        // nothing (a spurious wake-up) or a lost line.
        if (FReadBuffer.size() < 4096)
            FReadBuffer.resize(4096);
        const int32_t got = FCPD->ReadAvailable(FReadBuffer.data(), static_cast<uint32_t>(FReadBuffer.size()));
        if (got > 0)
            FeedCodec(FReadBuffer.data(), static_cast<size_t>(got));
        else if (got == 0 && (rev & (POLLHUP | POLLERR | POLLNVAL)))
            SleepMs(10); // a hang-up flag without a hang-up: do not spin on it
    }
    // Checked after every read, because either read path can be the one that finds the line gone.
    if (FCPD->LineFailed())
        LineLost();
}

void TCOMConn::Execute()
{
    // Names the thread for debuggers and process lists.
    pthread_setname_np(pthread_self(), "COMConn:1");
    int failed = 0;
    FLastConnectAnnounce = Clock::time_point{};
    while (!FTerminated.load()) {
        // 1. Connecting.
        {
            std::unique_lock<std::mutex> lock(FConnectCS);
            if (FWaitForConnect.load() && !FWantDisconnect.load()) {
                const int32_t reconnect = FReconnectTimeout.load();
                // Attempts are spaced by FReconnectTimeout. Example: 1000 ms with the last attempt
                // 300 ms ago gives left = 701; the thread sleeps and then re-checks from the top.
                if (FLastConnectAnnounce != Clock::time_point{} && MsSince(FLastConnectAnnounce) <= reconnect) {
                    const int64_t left = reconnect - MsSince(FLastConnectAnnounce) + 1;
                    lock.unlock();
                    SleepMs(static_cast<int>(std::max<int64_t>(left, 1)));
                    continue;
                }
                ReportStatus(stConnecting);
                FLastConnectAnnounce = Clock::now();
                const bool ok = OpenPort();
                // A failed open stays stConnecting, so the next round tries again while
                // FWaitForConnect holds.
                FConnected = ok ? stConnected : stConnecting;
                if (ok) {
                    FWaitForConnect = false;
                    FLastReadData = Clock::time_point{};
                    failed = 0;
                    ReportStatus(stConnected);
                } else if (failed < FConnectAttempts.load()) {
                    ++failed;
                } else {
                    FWaitForConnect = false;
                    FWantDisconnect = true;
                    failed = 0;
                    ReportStatus(stUnableToConnect, FLastOpenError.load());
                    ReportStatus(stConnectTimeout);
                }
                lock.unlock();
                // Pause before the next attempt. After a success the thread goes
                // straight on to reading, so the first answers are not delayed.
                if (!ok && !FWantDisconnect.load())
                    SleepMs(reconnect);
            } else {
                // The count restarts for the next Connect.
                failed = 0;
            }
        }
        if (FTerminated.load())
            break;

        // 2. Reading: wait for port data, a request or the watchdog's
        // deadline (no time-out at all when the watchdog is off).
        if (FConnected.load() == stConnected && !FWantDisconnect.load()) {
            // The first read round of a session starts the watchdog clock, which the successful
            // open cleared.
            if (FLastReadData == Clock::time_point{})
                FLastReadData = Clock::now();
            ReadPort(ReadWaitMs());
            // The deadline comes from ReadWaitMs, which rounds up, so it has passed here once poll
            // times out.
            if (FDisconnectInactive.load() && !FWantDisconnect.load() &&
                MsSince(FLastReadData) >= FNoDataTimeout.load()) {
                ReportStatus(stReadTimeout);
                FWantDisconnect = true;
            }
        } else if (!FWantDisconnect.load() && !FWaitForConnect.load()) {
            // Not connected and nothing asked for, so it sleeps until a request writes the
            // eventfd.
            SleepMs(-1); // until Connect, Disconnect or Terminate
        }

        // 3. Disconnecting.
        bool disconnect = false;
        {
            std::lock_guard<std::mutex> lock(FConnectCS);
            if (FWantDisconnect.load()) {
                // Clearing FWaitForConnect here also cancels a connect still in its retry pause.
                FWantDisconnect = false;
                FWaitForConnect = false;
                disconnect = true;
            }
        }
        if (disconnect) {
            if (FConnected.load() == stConnected) {
                // Bytes that are already waiting are fed to the codec before the close, so final
                // answers still reach listeners, unless the line has failed.
                if (!FCPD->LineFailed()) {
                    const int32_t waiting = FCPD->CountRX();
                    if (waiting > 0) {
                        FReadBuffer.resize(static_cast<size_t>(std::min(waiting, kMaxReadBlock)));
                        const uint32_t got =
                            FCPD->ReadData(FReadBuffer.data(), static_cast<uint32_t>(FReadBuffer.size()));
                        FeedCodec(FReadBuffer.data(), got);
                    }
                }
                ClosePort();
                FConnected = stDisconnecting;
                ReportStatus(stDisconnecting);
                FConnected = stDisconnected;
                ReportStatus(stDisconnected);
            } else {
                // The never-connected path, including a cancelled or refused connect, reports
                // NotConnected, Disconnecting and Disconnected.
                FConnected = stDisconnected;
                ReportStatus(stNotConnected);
                ClosePort();
                ReportStatus(stDisconnecting);
                ReportStatus(stDisconnected);
            }
            FLastConnectAnnounce = Clock::time_point{};
        }
    }
    // Returns the read buffer's memory when the thread ends.
    FReadBuffer.clear();
    FReadBuffer.shrink_to_fit();
}

// --- receiving and sending -----------------------------------------------------------------

void TCOMConn::PacketsReady(TCustomAutomata &sender)
{
    // Runs on the thread that fed FPA. Byte 3, the command code, goes out as the message value
    // that window listeners filter with ReqPacket.
    const int32_t count = sender.PacketCount();
    for (int32_t i = 0; i < count; ++i) {
        PPack p = sender.GetPacket(i);
        if (p == nullptr || p->DataSize <= 0)
            continue;
        const uint8_t *d = p->Data.get();
        // The packet message is posted before the queue sees the response:
        // the queue thread may complete the command at once and post a marker
        // or a notice, and listeners must get the frame ahead of those (a
        // window that marks a read complete at its end marker must already
        // hold the last answer).
        QueueMessage(mkPacket, d, p->DataSize > 3 ? d[3] : 0, p->DataSize);
        FCQ->AddResponse(d, static_cast<uint32_t>(p->DataSize));
    }
    const TConnectionInfo info = Info();
    // After the packets, the current record count (msgcnt) is posted as 4 bytes.
    QueueMessage(mkInfo, &info.msgcnt, 0, 4);
}

void TCOMConn::SendCommand(TConsecutiveQueue &, TCQCommand &entry)
{
    // System entries write nothing but still get a send time stamp.
    if (!entry.isSystem)
        WritePort(entry.Bytes(), entry.DataSize());
    entry.Sent = Clock::now();
}

void TCOMConn::WritePort(const uint8_t *data, uint32_t size)
{
    // Writes are dropped unless the link is connected, so commands queued meanwhile go nowhere.
    if (size != 0 && data != nullptr && FConnected.load() == stConnected)
        FCPD->SendDataEx(data, size, 500);
}

void TCOMConn::SendFrame(const uint8_t *body, uint32_t size, bool format)
{
    // With format set, FPA wraps the body into a frame first; otherwise the bytes go out as given.
    if (format) {
        std::vector<uint8_t> frame = FPA->FormatCommand(body, size);
        WritePort(frame.data(), static_cast<uint32_t>(frame.size()));
    } else {
        WritePort(body, size);
    }
}

void TCOMConn::TraceLine(const std::string &)
{
    // The place for a debug log; nothing is kept.
}

void TCOMConn::MatchResponse(TConsecutiveQueue &, TCQCommand &Req, TCQCommand *Resp)
{
    // 1. A marker: hand it to the listeners.
    if (Req.isSystem) {
        const uint8_t *d = Req.Bytes();
        int32_t marker = 0;
        // The marker is the first 4 bytes read little-endian; a shorter body gives 0.
        if (Req.DataSize() >= 4)
            marker = static_cast<int32_t>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24));
        QueueMessage(mkSystem, d, marker, static_cast<int32_t>(Req.DataSize()));
        return;
    }
    if (Resp == nullptr)
        return;
    const uint8_t *r = Resp->Bytes();
    const uint32_t rn = Resp->DataSize();
    // Byte 3 is the command code with the answer bit, bytes 4 and 5 are a little-endian length and
    // byte 6 is the flag, so shorter input is not read.
    if (r == nullptr || rn < LED_FRAME_OVERHEAD)
        return; // not a frame: the command keeps waiting
    const bool isResponse = (r[3] & LED_ANSWER_BIT) != 0;
    const uint8_t flag = r[6];
    const uint16_t len = static_cast<uint16_t>(r[4] | (r[5] << 8));

    // 2. An acknowledge from the sign (not compared by command code).
    if (isResponse && (flag == LED_FLAG_ACK_LAST || flag == LED_FLAG_ACK_MORE)) {
        if (!Req.MultiResponse)
            Req.Cycle = false;
        // The status byte is the first data byte; an acknowledge without data has none.
        if (len >= 1 && rn >= LED_FRAME_OVERHEAD + 1 && r[7] != 0)
            QueueMessage(mkSystem, r, SYS_ERROR_ACK, static_cast<int32_t>(rn), Req.Tag);
        return;
    }
    const uint8_t reqCode = Req.DataSize() > 3 ? Req.Bytes()[3] : 0;
    // c is the command code without the answer bit; the acknowledges below echo it.
    const uint8_t c = reqCode & 0x7F;
    // 3. An answer to another command: dropped, the command keeps waiting.
    if ((reqCode & 0x7F) != (r[3] & 0x7F)) {
        TraceLine("CMD OUT OF SYNC:: expecting " + Hex2(reqCode) + ", received " + Hex2(r[3]));
        // Sets Cycle on an out-of-sync reply; the two flag cases below clear it.
        Req.Cycle = true;
        return;
    }
    // 4. A data packet with more to follow.
    if (isResponse && flag == LED_FLAG_MORE) {
        // The acknowledge body is framed by SendFrame and written directly, not queued through
        // FCQ.
        const uint8_t ack[] = {0x01, 0x20, c, 0x01, 0x00, LED_FLAG_ACK_MORE, 0x00};
        SendFrame(ack, sizeof ack, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!Req.MultiResponse)
            Req.Cycle = false;
        return;
    }
    // 5. The only or last data packet.
    if (isResponse && flag == LED_FLAG_LAST) {
        const uint8_t ack[] = {0x01, 0x20, c, 0x01, 0x00, LED_FLAG_ACK_LAST, 0x00};
        SendFrame(ack, sizeof ack, true);
        TraceLine(">>>ACK on " + Hex2(c));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Req.Cycle = false;
        return;
    }
    // 6. Anything else: the command keeps waiting.
}

void TCOMConn::CommandTimedOut(TConsecutiveQueue &, TCQCommand &Req, TCQCommand *)
{
    // The request's bytes and tag are posted as a SYS_COMMAND_TIMEOUT system message.
    QueueMessage(mkSystem, Req.Bytes(), SYS_COMMAND_TIMEOUT, static_cast<int32_t>(Req.DataSize()), Req.Tag);
}

// --- listener messages -------------------------------------------------------------------------

TConnectionInfo TCOMConn::Info() const
{
    std::lock_guard<std::mutex> lock(FMsgBufCS);
    TConnectionInfo info = FInfo;
    // inuse counts records being filled or still held by undelivered events; msgcnt is the size
    // AcquireMessage last recorded.
    info.inuse = static_cast<int32_t>(
        std::count_if(FMessageBuffer.begin(), FMessageBuffer.end(), [](const std::shared_ptr<TCOMMessage> &m) {
            return m->Claimed || m->DeliveryCount.load() > 0;
        }));
    return info;
}

void TCOMConn::AddSysCommand(int32_t ACommand, const void *Data, int32_t DataSize)
{
    // Posts straight to listeners, unlike AddCQSysCommand, which waits its turn in the command
    // queue.
    QueueMessage(mkSystem, Data, ACommand, DataSize);
}

// Listeners are keyed by object pointer. An empty kind set removes one; a repeat call replaces its
// kinds and its ReqPacket filter.
void TCOMConn::AddWindowListener(QObject *AHandle, TCOMMsgKinds AMessages, const std::vector<int32_t> &AReqPacket)
{
    if (AHandle == nullptr)
        return;
    std::lock_guard<std::mutex> lock(FListenersCS);
    auto it = std::find_if(FWndListeners.begin(), FWndListeners.end(),
                           [&](const TMessageListener &l) { return l.ListenerContext.data() == AHandle; });
    if (AMessages.none()) {
        if (it != FWndListeners.end())
            FWndListeners.erase(it);
        return;
    }
    if (it == FWndListeners.end()) {
        FWndListeners.emplace_back();
        // emplace_back may reallocate, so the iterator is taken again from the new end.
        it = FWndListeners.end() - 1;
        it->ListenerContext = AHandle;
    }
    for (int k = 0; k < TCOMMsgKindCount; ++k)
        it->Messages[static_cast<size_t>(k)] = AMessages.test(static_cast<size_t>(k));
    it->ReqPacket = AReqPacket;
}

// Toggles: a second call with the same object removes it. Thread listeners get every kind except
// mkDebug, with no packet filter.
void TCOMConn::AddThreadListener(QObject *AListener)
{
    if (AListener == nullptr)
        return;
    std::lock_guard<std::mutex> lock(FListenersCS);
    auto it = std::find_if(FThrdListeners.begin(), FThrdListeners.end(),
                           [&](const QPointer<QObject> &p) { return p.data() == AListener; });
    if (it != FThrdListeners.end())
        FThrdListeners.erase(it);
    else
        FThrdListeners.emplace_back(AListener);
}

// Reuses the first free record, or makes a new one when none is free. A record's Claimed flag
// keeps it from being reused or swept while it is filled.
std::shared_ptr<TCOMMessage> TCOMConn::AcquireMessage()
{
    std::lock_guard<std::mutex> lock(FMsgBufCS);
    std::shared_ptr<TCOMMessage> found;
    for (const auto &m : FMessageBuffer) {
        if (!m->Claimed && m->DeliveryCount.load() == 0) {
            found = m;
            break;
        }
    }
    if (found) {
        // Sweep records that have been free for more than 100 ms.
        const auto now = Clock::now();
        // Shrinks the buffer after bursts. Example: five records with record 0 reused and records
        // 2 and 4 free for 150 ms leave three, and msgcnt becomes 3. Sweeps happen only when a
        // free record was found.
        FMessageBuffer.erase(std::remove_if(FMessageBuffer.begin(), FMessageBuffer.end(),
                                            [&](const std::shared_ptr<TCOMMessage> &m) {
                                                return m != found && !m->Claimed && m->DeliveryCount.load() == 0 &&
                                                       now - m->Time > std::chrono::milliseconds(100);
                                            }),
                             FMessageBuffer.end());
    } else {
        found = std::make_shared<TCOMMessage>();
        FMessageBuffer.push_back(found);
    }
    found->Claimed = true;
    FInfo.msgcnt = static_cast<int32_t>(FMessageBuffer.size());
    return found;
}

void TCOMConn::QueueMessage(TCOMMsgKind kind, const void *data, int32_t value, int32_t size, uint32_t tag)
{
    if (size < 0 || data == nullptr)
        size = 0;
    std::shared_ptr<TCOMMessage> rec = AcquireMessage();
    // The data buffer only grows; smaller messages reuse it and set DataSize.
    if (rec->BufferSize < size) {
        delete[] rec->Data;
        rec->Data = new uint8_t[static_cast<size_t>(size)];
        rec->BufferSize = size;
    }
    rec->DataSize = size;
    if (size > 0)
        std::memcpy(rec->Data, data, static_cast<size_t>(size));
    rec->Kind = kind;
    rec->Value = value;
    rec->Tag = tag;
    rec->Seq = FMSGID.fetch_add(1);
    rec->MsgID = 0;
    rec->Time = Clock::now();
    // mkDebug records are filled but not posted, so they become free at once.
    if (kind != mkDebug)
        NotifyListeners(WM_COM_STAT + kind, rec);
    std::lock_guard<std::mutex> lock(FMsgBufCS);
    // Claimed is cleared under FMsgBufCS, where AcquireMessage and Info read it. With no
    // deliveries left, the record is free from here on.
    rec->Claimed = false;
}

// Runs under FListenersCS, so listeners cannot change while count and posts are worked out.
void TCOMConn::NotifyListeners(int message, const std::shared_ptr<TCOMMessage> &record)
{
    std::lock_guard<std::mutex> lock(FListenersCS);
    // Listeners that no longer exist are dropped.
    FThrdListeners.erase(std::remove_if(FThrdListeners.begin(), FThrdListeners.end(),
                                        [](const QPointer<QObject> &p) { return p.isNull(); }),
                         FThrdListeners.end());
    FWndListeners.erase(std::remove_if(FWndListeners.begin(), FWndListeners.end(),
                                       [](const TMessageListener &l) { return l.ListenerContext.isNull(); }),
                        FWndListeners.end());
    const uint8_t kind = record->Kind;
    auto wants = [&](const TMessageListener &l) {
        // Kinds out of range are rejected before indexing Messages. mkPacket also needs
        // REQ_ALL_PACKETS or the packet's value in ReqPacket.
        if (kind >= TCOMMsgKindCount || !l.Messages[kind])
            return false;
        if (kind != mkPacket)
            return true;
        return std::any_of(l.ReqPacket.begin(), l.ReqPacket.end(),
                           [&](int32_t v) { return v == REQ_ALL_PACKETS || v == record->Value; });
    };
    // Example: two thread listeners and three window listeners, of which one wants this packet,
    // give a count of 3.
    int32_t count = static_cast<int32_t>(FThrdListeners.size());
    bool anyWindow = false;
    for (const auto &l : FWndListeners) {
        if (wants(l)) {
            ++count;
            anyWindow = true;
        }
    }
    // Every field is final before the first post: receivers read it from here on.
    record->DeliveryCount = count;
    if (count == 0)
        return;
    // Only messages that reach a window get a MsgID, numbered from FMSGIDSent.
    if (anyWindow && record->MsgID == 0)
        record->MsgID = FMSGIDSent++;
    record->Time = Clock::now();

    // A post reaches every listener that still exists; one that has gone
    // meanwhile is a failed post and its share of the count is given back.
    auto post = [&](const QPointer<QObject> &target) {
        // A listener destroyed since the sweep above gets no event, and its share is given back at
        // once.
        QObject *obj = target.data();
        if (obj == nullptr) {
            record->DeliveryCount.fetch_sub(1);
            return;
        }
        auto *ev = new TCOMEvent(message, this, record);
        TCOMEvent::Publish();
        QCoreApplication::postEvent(obj, ev);
    };
    for (const auto &t : FThrdListeners)
        post(t);
    for (const auto &l : FWndListeners)
        if (wants(l))
            post(l.ListenerContext);
}

} // namespace lumeno
