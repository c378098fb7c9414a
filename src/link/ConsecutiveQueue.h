#pragma once
// TConsecutiveQueue: a worker thread that runs queued commands strictly one
// after another, waits for their responses or a time-out, and keeps a pause
// between commands. Markers (system entries) are handed back in queue order.
//
// Thread-safety: AddCommand, AddSystemCommand, AddResponse, Clear, CmdLock /
// CmdUnlock, CommandCount, State and the Delay/Timeout/Retries setters may be
// called from any thread. The handlers (OnCommandAsync, OnResponseAsync,
// OnTimeoutAsync) run in the queue thread; set them (and SetWindowEvents)
// before Start(), never while the thread runs. Entries handed to a handler
// are valid only during the call. Clear may run in another thread while the
// queue thread works on the head entry: entries are shared, and the queue
// thread only ever retires the entry it holds, so nothing it uses is freed
// under it. Terminate() may be called from any thread; WaitFor() from any
// thread but the queue thread. A handler must not call CmdLock().
//
// Waiting: the queue thread sleeps on its condition variable and wakes only
// for an event or a real deadline. With nothing queued it waits for
// AddCommand, AddSystemCommand, Clear or Terminate, with no time-out; while a
// command waits for its answer it sleeps until a response, a new entry, a
// Clear, SetTimeout or its time-out; the pause between commands is one
// timed sleep. The adders wake it after their lock on the list is released,
// or, under CmdLock(), while the caller still holds it (the queue thread then
// waits for CmdUnlock() before it looks at the list). FWakeCS is never held
// while another lock of the queue is taken.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QPointer>

class QObject;

namespace lumeno {

struct TCQCommand {
    std::vector<uint8_t> Data; // the entry's own copy of the bytes
    uint32_t DataSize() const { return static_cast<uint32_t>(Data.size()); }
    const uint8_t *Bytes() const { return Data.empty() ? nullptr : Data.data(); }
    bool Cycle = false;
    // When the command was last handed out for sending; the epoch (0) until then.
    std::chrono::steady_clock::time_point Sent{};
    int32_t Retries = 0;
    bool WaitResponse = false;
    bool MultiResponse = false;
    bool isSystem = false;
    // The caller's own label of the command, handed back with the notices
    // about it (time-out, refusal); 0 when the caller gave none.
    uint32_t Tag = 0;
};
using PCQCommand = TCQCommand *;

enum TCQState : uint8_t { cqsUnknown, cqsIdle, cqsDoCommand, cqsWaitResponse, cqsTimeout };

class TConsecutiveQueue {
public:
    using TCommandEvent = std::function<void(TConsecutiveQueue &CQ, TCQCommand &PCQC)>;
    using TResponseEvent = std::function<void(TConsecutiveQueue &CQ, TCQCommand &Req, TCQCommand *Resp)>;

    // Starts the thread at once unless createSuspended is true (then Start()).
    explicit TConsecutiveQueue(bool createSuspended = false);
    ~TConsecutiveQueue(); // terminates and waits for the thread, then clears
    TConsecutiveQueue(const TConsecutiveQueue &) = delete;
    TConsecutiveQueue &operator=(const TConsecutiveQueue &) = delete;

    void Start();
    void Terminate();
    void WaitFor();
    bool Terminated() const { return FTerminated.load(); }

    // Handlers; set before Start().
    TCommandEvent OnCommandAsync;
    TResponseEvent OnResponseAsync;
    TResponseEvent OnTimeoutAsync;
    // Optional window-thread events: run in the thread of `context` while the
    // queue thread waits for them (a blocking queued call). Skipped when the
    // context object is gone. The system leaves them unset.
    void SetWindowEvents(QObject *context, TCommandEvent onCommand, TResponseEvent onResponse);

    void AddCommand(const void *AData, uint32_t ADataSize, bool WaitResponse, bool InFront, bool MultiResponse,
                    uint32_t Tag = 0);
    void AddCommand(const std::vector<uint8_t> &AData, bool WaitResponse, bool InFront, bool MultiResponse,
                    uint32_t Tag = 0);
    void AddSystemCommand(int32_t ACommand, const void *AData = nullptr, uint32_t ADataSize = 0);
    void AddResponse(const void *AData, uint32_t ADataSize);
    void Clear();
    void CmdLock() { FCmdCS.lock(); }
    void CmdUnlock() { FCmdCS.unlock(); }

    uint32_t CommandCount() const { return FCmdCount.load(); }
    TCQState State() const { return FState.load(); }

    int32_t Delay() const { return FDelay.load(); }
    void SetDelay(int32_t ms) { FDelay = ms; }
    int32_t Timeout() const { return FTimeout.load(); }
    void SetTimeout(int32_t ms); // a command already waiting is measured by the new value
    int32_t Retries() const { return FRetries.load(); }
    void SetRetries(int32_t n) { FRetries = n; }

private:
    using Entry = std::shared_ptr<TCQCommand>;
    using Clock = std::chrono::steady_clock;

    void Execute();
    Entry CurrentCommand();
    Entry CurrentResponse();
    void RetireCommand(const Entry &e);
    void RetireResponse(const Entry &e);
    // Sets the state unless a Clear has happened since the pass began.
    void SetState(TCQState s, uint64_t gen);
    // Interruptible sleep; returns early on Terminate only.
    void Sleep(int ms);
    // Counts a change of the command list (or of the time-out) and wakes the
    // queue thread.
    void WakeForWork();
    void CallOnCommand(TCQCommand &c);
    void CallOnResponse(TCQCommand &req, TCQCommand *resp);

    std::recursive_mutex FCmdCS; // recursive so that CmdLock() holders may add entries
    std::deque<Entry> FCmd;
    std::mutex FResCS;
    std::deque<Entry> FRes;
    std::atomic<TCQState> FState{cqsIdle};
    std::atomic<uint64_t> FClearGen{0};
    std::atomic<int32_t> FDelay{100};
    std::atomic<int32_t> FTimeout{5000};
    std::atomic<int32_t> FRetries{0};
    std::atomic<uint32_t> FCmdCount{0};

    std::mutex FWakeCS;
    std::condition_variable FWakeCV;
    uint64_t FResponseSeq = 0; // guarded by FWakeCS
    uint64_t FWorkSeq = 0;     // guarded by FWakeCS; see WakeForWork
    std::atomic<bool> FTerminated{false};
    std::thread FThread;

    QPointer<QObject> FWindowContext;
    TCommandEvent FOnCommand;
    TResponseEvent FOnResponse;
};

} // namespace lumeno
