#pragma once
// TCOMConn: the connection to the sign. Its own thread ("COMConn:1") opens,
// reads and closes the serial port and feeds the frame codec; its command
// queue's thread writes commands and acknowledgements and matches answers.
// Everything that happens is reported to listeners (QObjects) as posted
// TCOMEvent events carrying a pooled TCOMMessage record.
//
// Thread-safety:
// - Window thread (the thread that owns the object): constructor, destructor,
//   the property setters, Connect, Disconnect, AddWindowListener,
//   AddThreadListener. These must not be called from a listener's event
//   handler running in the connection or queue thread.
// - Any thread: AddCQCommand, AddCQSysCommand, AddCQItems, AddSysCommand,
//   QueueMessage, Connected, CommandCount, LastOpenError, Info, Terminate.
// - Connection thread: the port reading, the codec, status reports of the
//   connection sequence. Queue thread: sending, matching, time-outs.
// - Waiting: the connection thread sleeps in poll() on the port and on its
//   wake-up eventfd, with a time-out only for a real deadline (the pause
//   between opening attempts, the no-data watchdog when it is on); without a
//   connection or a request it sleeps on the eventfd alone. Connect,
//   Disconnect, Terminate and the watchdog setters write to the eventfd after
//   setting their flags, and every wake-up is followed by a full pass over
//   the flags, so no request is missed. The message pool has no timer: free
//   records are swept when a new record is taken. A silent, connected line
//   thus costs no periodic wake-up in either thread.
// - Listeners are QObjects held weakly (QPointer). A listener must unregister
//   (AddWindowListener with no kinds, or a second AddThreadListener) before it
//   is destroyed in another thread than the one that posts, so that no post
//   can race its destruction.
// - A receiver of a TCOMEvent gets it with TCOMEvent::Cast(event), reads the
//   record (Event->Record()) and releases it with Event->Release() exactly once; it never lowers DeliveryCount
//   itself. An event that is destroyed unreleased (handler ignored it, or the
//   receiver died first) releases the record in its destructor.

#include "CPDrv.h"
#include "ConsecutiveQueue.h"
#include "LED_Commands.h"
#include "PALED.h"

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QEvent>
#include <QPointer>

class QObject;

namespace lumeno {

enum TConnStatus : uint8_t {
    stUnknown,
    stIdle,
    stConnecting,
    stConnected,
    stAlreadyConnected,
    stDisconnecting,
    stDisconnected,
    stNotConnected,
    stConnectTimeout,
    stDisconnectedFromDevice,
    stUnableToConnect,
    stInvalidConnectionParams,
    stReadTimeout,
    stError,
};
extern const std::array<const char *, 14> ConnStatusText;

enum TCOMMsgKind : uint8_t { mkStat, mkData, mkPacket, mkInfo, mkDebug, mkSystem };
constexpr int TCOMMsgKindCount = 6;

// Message numbers (the event types of TCOMEvent).
constexpr int WM_COM_STAT = 0x100E;
constexpr int WM_COM_DATA = 0x100F;
constexpr int WM_COM_PACKET = 0x1010;
constexpr int WM_COM_INFO = 0x1011;
constexpr int WM_COM_DEBUG = 0x1012;
constexpr int WM_COM_SYSTEM = 0x1013;

// ReqPacket value that stands for every packet.
constexpr int32_t REQ_ALL_PACKETS = 2147483647;

// System message values besides marker numbers.
constexpr int32_t SYS_COMMAND_TIMEOUT = 1;
constexpr int32_t SYS_ERROR_ACK = 4;

using TCOMMsgKinds = std::bitset<TCOMMsgKindCount>;
TCOMMsgKinds MsgKinds(std::initializer_list<TCOMMsgKind> kinds);
TCOMMsgKinds AllMsgKinds();

struct TConnectionInfo {
    int32_t msgcnt = 0; // message records held in the pool
    int32_t inuse = 0;  // of those, records being filled or not yet released by every listener
};

// One message record. Receivers read Kind, Value, Data, DataSize (and Seq,
// MsgID, Time) and never keep pointers into it after releasing it.
struct TCOMMessage {
    TCOMMessage() = default;
    ~TCOMMessage() { delete[] Data; }
    TCOMMessage(const TCOMMessage &) = delete;
    TCOMMessage &operator=(const TCOMMessage &) = delete;

    uint8_t Kind = 0;        // TCOMMsgKind
    uint8_t *Data = nullptr; // the record's own copy of the message bytes
    int32_t DataSize = 0;
    int32_t BufferSize = 0; // allocated size of Data; only grows
    int32_t Value = 0;
    uint32_t Seq = 0;   // fill number
    uint32_t MsgID = 0; // 0 until first posted to a window
    uint32_t Tag = 0;   // a command notice: the tag the command was queued with
    std::chrono::steady_clock::time_point Time{};
    std::atomic<int32_t> DeliveryCount{0};

private:
    friend class TCOMConn;
    bool Claimed = false; // being filled and posted; guarded by the pool lock
};

// One window listener.
struct TMessageListener {
    QPointer<QObject> ListenerContext;
    std::array<bool, TCOMMsgKindCount> Messages{};
    std::vector<int32_t> ReqPacket;
};

class TCOMConn;

// The posted event: type() is the message number (WM_COM_STAT ...), Conn()
// the connection (WParam), Record() the message record (LParam).
//
// A receiver takes the event with TCOMEvent::Cast(event) before it looks at
// anything else (also before event->type()): Cast makes the hand-over from
// the posting thread visible to the thread sanitizer, which cannot see the
// locking inside Qt's event queue, and returns null for other events.
class TCOMEvent : public QEvent {
public:
    TCOMEvent(int message, TCOMConn *conn, std::shared_ptr<TCOMMessage> record);
    ~TCOMEvent() override;
    TCOMEvent(const TCOMEvent &) = delete;
    TCOMEvent &operator=(const TCOMEvent &) = delete;

    static TCOMEvent *Cast(QEvent *event);
    // Called by the poster just before the event is handed to Qt.
    static void Publish();

    int Message() const { return static_cast<int>(type()); }
    TCOMConn *Conn() const { return FConn; }
    TCOMMessage *Record() const { return FRecord.get(); }
    // Lowers the record's DeliveryCount; only the first call counts.
    void Release();
    bool Released() const { return FReleased; }

private:
    TCOMConn *FConn;
    std::shared_ptr<TCOMMessage> FRecord; // keeps the record alive while the event exists
    bool FReleased = false;
};

class TCOMConn {
public:
    TCOMConn();  // creates the driver, codec and queue and starts the thread
    ~TCOMConn(); // stops both threads (if still running), closes the port, frees all
    TCOMConn(const TCOMConn &) = delete;
    TCOMConn &operator=(const TCOMConn &) = delete;

    // Stops the connection thread; WaitFor waits for it. The destructor does both.
    void Terminate();
    void WaitFor();

    // --- properties (window thread; applied at the next Connect) ---------------
    const std::string &Port() const { return FPort; }
    void SetPort(const std::string &port) { FPort = port; }
    TBaudRate Baudrate() const { return FBaudRate; }
    void SetBaudrate(TBaudRate v) { FBaudRate = v; }
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits v) { FDataBits = v; }
    TParity Parity() const { return FParity; }
    void SetParity(TParity v) { FParity = v; }
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits v) { FStopBits = v; }
    THwFlowControl HwFlowControl() const { return FHwFlowControl; }
    void SetHwFlowControl(THwFlowControl v) { FHwFlowControl = v; }
    TSwFlowControl SwFlowControl() const { return FSwFlowControl; }
    void SetSwFlowControl(TSwFlowControl v) { FSwFlowControl = v; }
    int32_t ReconnectTimeout() const { return FReconnectTimeout.load(); }
    void SetReconnectTimeout(int32_t ms) { FReconnectTimeout = ms; }
    int32_t ConnectAttempts() const { return FConnectAttempts.load(); }
    void SetConnectAttempts(int32_t n) { FConnectAttempts = n; }
    int32_t NoDataTimeout() const { return FNoDataTimeout.load(); }
    // The watchdog's two settings also act on a running connection: setting
    // them wakes the connection thread, which then waits for the new deadline.
    void SetNoDataTimeout(int32_t ms)
    {
        FNoDataTimeout = ms;
        Wake();
    }
    bool DisconnectInactive() const { return FDisconnectInactive.load(); }
    void SetDisconnectInactive(bool v)
    {
        FDisconnectInactive = v;
        Wake();
    }
    // Bound of name lookup plus connecting for a network port (ms; default 3000).
    uint32_t ConnectTimeout() const { return FCPD->ConnectTimeout(); }
    void SetConnectTimeout(uint32_t ms) { FCPD->SetConnectTimeout(ms); }
    // The CA, certificate and key files of a TLS port; taken at Connect.
    void SetTlsFiles(const TTlsFiles &files) { FTlsFiles = files; }

    // --- requests ------------------------------------------------------------
    bool Connect();
    void Disconnect(TConnStatus DisconnectMessage = stDisconnecting);

    // Tag: the caller's label of the command; the time-out and refusal
    // notices about it carry it back (TCOMMessage::Tag).
    void AddCQCommand(const void *Data, int32_t DataSize, bool WaitResponse, bool InFront, bool MultiResponse,
                      uint32_t Tag = 0);
    void AddCQCommand(const std::vector<uint8_t> &Data, bool WaitResponse, bool InFront, bool MultiResponse,
                      uint32_t Tag = 0);
    void AddCQCommand(const std::string &Data, bool WaitResponse, bool InFront, bool MultiResponse);
    void AddCQSysCommand(int32_t ACommand, const void *Data = nullptr, int32_t DataSize = 0);
    // Queues a command plan in one piece: markers through AddCQSysCommand,
    // commands through AddCQCommand with their options and tags.
    void AddCQItems(const std::vector<TLEDQueueItem> &items);

    TConnStatus Connected() const { return FConnected.load(); }
    uint32_t CommandCount() const { return FCQ->CommandCount(); }

    // errno (or TNetError) of the last failed probe or opening attempt (0 when none); the
    // stUnableToConnect status message carries it as its Value too.
    int LastOpenError() const { return FLastOpenError.load(); }
    // What the last failed opening's error value leaves out (which TLS file
    // was refused and why, the TLS library's reason); empty when nothing.
    std::string LastOpenDetail() const;
    // Bytes received from the line since the port was last opened (any
    // bytes, frames or noise): a line that never sent one is silent.
    uint64_t BytesReceived() const { return FBytesReceived.load(); }
    std::string LastOpenErrorText() const { return OpenErrorText(LastOpenError(), FPort); }
    // The short form of a refused access, for a status line.
    static std::string AccessDeniedShortText();
    // Operator text for an open error, e.g. access denied -> the dialout group.
    // For a network port it is the whole line, naming the server:
    // "cannot reach sign server 10.0.0.5:4001: connection refused".
    static std::string OpenErrorText(int err, const std::string &port);
    // The whole line for a port that could not be opened: "cannot open PORT:
    // why" for a tty, the server line above for a network port.
    static std::string OpenFailureLine(int err, const std::string &port);

    // --- listener messages ------------------------------------------------------
    void AddSysCommand(int32_t ACommand, const void *Data, int32_t DataSize);
    void AddWindowListener(QObject *AHandle, TCOMMsgKinds AMessages, const std::vector<int32_t> &AReqPacket);
    void AddThreadListener(QObject *AListener);
    void QueueMessage(TCOMMsgKind kind, const void *data, int32_t value, int32_t size, uint32_t tag = 0);
    TConnectionInfo Info() const;

    // The command queue, e.g. to shorten Delay/Timeout (tests, tools).
    TConsecutiveQueue &Queue() { return *FCQ; }

private:
    using Clock = std::chrono::steady_clock;

    void Execute();
    bool OpenPort();
    void ClosePort();
    void ReadPort(int waitMs); // waitMs < 0: no time-out
    int ReadWaitMs() const;    // until the watchdog's deadline; -1 when it is off
    void FeedCodec(const uint8_t *data, size_t size);
    void LineLost();
    void SleepMs(int ms); // interruptible by requests and termination; ms < 0: until woken
    void Wake();
    void ReportStatus(TConnStatus status, int32_t value = 0);

    void PacketsReady(TCustomAutomata &sender);
    void SendCommand(TConsecutiveQueue &cq, TCQCommand &entry);
    void WritePort(const uint8_t *data, uint32_t size);
    void SendFrame(const uint8_t *body, uint32_t size, bool format);
    void MatchResponse(TConsecutiveQueue &cq, TCQCommand &Req, TCQCommand *Resp);
    void CommandTimedOut(TConsecutiveQueue &cq, TCQCommand &Req, TCQCommand *Resp);
    void TraceLine(const std::string &line);

    std::shared_ptr<TCOMMessage> AcquireMessage();
    void NotifyListeners(int message, const std::shared_ptr<TCOMMessage> &record);

    // Line settings handed to the driver by Connect.
    std::string FPort;
    TBaudRate FBaudRate = br115200;
    TDataBits FDataBits = db8BITS;
    TParity FParity = ptNONE;
    TStopBits FStopBits = sb1BITS;
    THwFlowControl FHwFlowControl = hfNONE;
    TSwFlowControl FSwFlowControl = sfNONE;

    std::atomic<int32_t> FReconnectTimeout{1000};
    std::atomic<int32_t> FConnectAttempts{5};
    std::atomic<int32_t> FNoDataTimeout{60000};
    std::atomic<bool> FDisconnectInactive{false};

    std::atomic<TConnStatus> FConnected{stDisconnected};
    std::atomic<bool> FWaitForConnect{false};
    std::atomic<bool> FWantDisconnect{false};
    std::atomic<int> FLastOpenError{0};
    std::atomic<uint64_t> FBytesReceived{0};
    // Held by Connect while it prepares the driver and by the connection
    // thread while it acts on the request flags, so that neither sees the
    // other half-way.
    std::mutex FConnectCS;

    mutable std::mutex FDetailCS;
    std::string FLastOpenDetail; // under FDetailCS
    TTlsFiles FTlsFiles; // window thread
    std::unique_ptr<TCommPortDriver> FCPD;
    std::unique_ptr<TpaLED> FPA;
    std::unique_ptr<TConsecutiveQueue> FCQ;

    // Listener registry and message pool.
    mutable std::mutex FListenersCS;
    std::vector<QPointer<QObject>> FThrdListeners;
    std::vector<TMessageListener> FWndListeners;
    uint32_t FMSGIDSent = 1; // guarded by FListenersCS
    std::atomic<uint32_t> FMSGID{1};
    mutable std::mutex FMsgBufCS;
    std::vector<std::shared_ptr<TCOMMessage>> FMessageBuffer;
    TConnectionInfo FInfo; // guarded by FMsgBufCS

    // Connection thread.
    int FWakeFd = -1;
    std::atomic<bool> FTerminated{false};
    Clock::time_point FLastConnectAnnounce{};
    Clock::time_point FLastReadData{};
    std::vector<uint8_t> FReadBuffer;
    std::thread FThread;
};

} // namespace lumeno
