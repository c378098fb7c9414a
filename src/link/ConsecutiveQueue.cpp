/*
 * Runs one worker thread that takes entries from a shared command list strictly one at a time from
 * its head, hands each to the handlers for sending, then waits for a response, a time-out or
 * nothing before retiring it and keeping a pause of FDelay. Callers on any thread add commands,
 * markers and responses; each add bumps a sequence counter under FWakeCS and notifies FWakeCV, so
 * the sleeping worker checks again. Clear swaps both lists out and raises FClearGen; SetState
 * compares that generation, so a pass begun before a Clear cannot move the state on. Window-thread
 * callbacks run through a blocking queued Qt call, so the worker waits until they return.
 */
#include "ConsecutiveQueue.h"

#include <algorithm>
#include <cstring>

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <pthread.h>

namespace lumeno {

namespace {

// Whole milliseconds, truncated toward zero: 5000.9 ms apart gives 5000.
int64_t MsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

TConsecutiveQueue::TConsecutiveQueue(bool createSuspended)
{
    // When suspended, added entries just wait in the list until Start().
    if (!createSuspended)
        Start();
}

TConsecutiveQueue::~TConsecutiveQueue()
{
    // The worker leaves its loop only after FTerminated is set and FWakeCV notified, so Terminate
    // must come before the join; Clear runs last, when no pass can see the lists.
    Terminate();
    WaitFor();
    Clear();
}

void TConsecutiveQueue::Start()
{
    // Once the thread runs or Terminate has been called, Start does nothing, so a second thread is
    // never made and a terminated queue cannot be restarted.
    if (FThread.joinable() || FTerminated.load())
        return;
    FThread = std::thread([this] { Execute(); });
}

void TConsecutiveQueue::Terminate()
{
    {
        // FTerminated is stored under FWakeCS so a waiter cannot test its predicate, miss the
        // store and then sleep through the notify.
        std::lock_guard<std::mutex> lock(FWakeCS);
        FTerminated = true;
    }
    FWakeCV.notify_all();
}

void TConsecutiveQueue::WaitFor()
{
    // Called from the queue thread itself it returns without waiting, since a thread cannot join
    // itself.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TConsecutiveQueue::SetWindowEvents(QObject *context, TCommandEvent onCommand, TResponseEvent onResponse)
{
    FWindowContext = context;
    FOnCommand = std::move(onCommand);
    FOnResponse = std::move(onResponse);
}

void TConsecutiveQueue::AddCommand(const void *AData, uint32_t ADataSize, bool WaitResponse, bool InFront,
                                   bool MultiResponse, uint32_t Tag)
{
    // The entry owns a copy of the bytes, so the caller's buffer may be reused once AddCommand
    // returns; null or empty data gives an entry with no bytes.
    auto e = std::make_shared<TCQCommand>();
    if (AData != nullptr && ADataSize > 0) {
        const auto *p = static_cast<const uint8_t *>(AData);
        e->Data.assign(p, p + ADataSize);
    }
    // With Cycle set, a waiting command stays at the head after a response and takes each further
    // one until its time-out from Sent; only the time-out path then retires it.
    e->Cycle = true;
    e->Retries = FRetries.load();
    e->WaitResponse = WaitResponse;
    e->MultiResponse = MultiResponse;
    e->isSystem = false;
    e->Tag = Tag;
    {
        std::lock_guard<std::recursive_mutex> lock(FCmdCS);
        // An entry put in front of one already sent has Sent at the epoch, which the wait pass in
        // Execute takes as the sign to send it first.
        if (InFront)
            FCmd.push_front(std::move(e));
        else
            FCmd.push_back(std::move(e));
    }
    WakeForWork();
}

void TConsecutiveQueue::AddCommand(const std::vector<uint8_t> &AData, bool WaitResponse, bool InFront,
                                   bool MultiResponse, uint32_t Tag)
{
    AddCommand(AData.data(), static_cast<uint32_t>(AData.size()), WaitResponse, InFront, MultiResponse, Tag);
}

void TConsecutiveQueue::AddSystemCommand(int32_t ACommand, const void *AData, uint32_t ADataSize)
{
    auto e = std::make_shared<TCQCommand>();
    // The command number goes first as four bytes, least significant first: 0x01020304 gives 04 03
    // 02 01, then any data.
    const auto u = static_cast<uint32_t>(ACommand);
    e->Data = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
               static_cast<uint8_t>(u >> 24)};
    if (AData != nullptr && ADataSize > 0) {
        const auto *p = static_cast<const uint8_t *>(AData);
        e->Data.insert(e->Data.end(), p, p + ADataSize);
    }
    // A marker never waits: after its send pass Execute hands it to the response handlers with no
    // response, retires it and clears the pause mark, so it costs no pause.
    e->Cycle = false;
    e->WaitResponse = false;
    e->MultiResponse = false;
    e->isSystem = true;
    e->Retries = FRetries.load();
    {
        std::lock_guard<std::recursive_mutex> lock(FCmdCS);
        FCmd.push_back(std::move(e));
    }
    WakeForWork();
}

void TConsecutiveQueue::AddResponse(const void *AData, uint32_t ADataSize)
{
    auto e = std::make_shared<TCQCommand>();
    if (AData != nullptr && ADataSize > 0) {
        const auto *p = static_cast<const uint8_t *>(AData);
        e->Data.assign(p, p + ADataSize);
    }
    {
        // Responses are not matched to commands: the worker gives the oldest one to whatever
        // command heads the list.
        std::lock_guard<std::mutex> lock(FResCS);
        FRes.push_back(std::move(e));
    }
    {
        std::lock_guard<std::mutex> lock(FWakeCS);
        // Changed under FWakeCS so a worker that read the old value before waiting cannot miss
        // this notify.
        ++FResponseSeq;
    }
    FWakeCV.notify_all();
}

void TConsecutiveQueue::Clear()
{
    // Dropping the list's references frees nothing the queue thread holds:
    // it keeps its own reference to the entry of the running pass, and the
    // new generation stops it from moving the state on for that entry.
    std::deque<Entry> oldCmd;
    std::deque<Entry> oldRes;
    {
        std::lock_guard<std::recursive_mutex> lock(FCmdCS);
        oldCmd.swap(FCmd);
        ++FClearGen;
        FState = cqsIdle;
    }
    {
        std::lock_guard<std::mutex> lock(FResCS);
        // Responses go too, so one meant for a cleared command is not handed to the next.
        oldRes.swap(FRes);
    }
    // The old entries are released when oldCmd and oldRes leave scope, after both locks are
    // released.
    WakeForWork();
}

void TConsecutiveQueue::SetTimeout(int32_t ms)
{
    // The wake makes a waiting command compute its deadline again with the new value.
    FTimeout = ms;
    WakeForWork();
}

void TConsecutiveQueue::WakeForWork()
{
    {
        std::lock_guard<std::mutex> lock(FWakeCS);
        ++FWorkSeq;
    }
    FWakeCV.notify_all();
}

TConsecutiveQueue::Entry TConsecutiveQueue::CurrentCommand()
{
    std::lock_guard<std::recursive_mutex> lock(FCmdCS);
    if (FCmd.empty())
        return nullptr;
    // FCmdCount, which CommandCount reports, is refreshed here, on the worker's look at a list
    // that is not empty.
    FCmdCount = static_cast<uint32_t>(FCmd.size());
    return FCmd.front();
}

TConsecutiveQueue::Entry TConsecutiveQueue::CurrentResponse()
{
    std::lock_guard<std::mutex> lock(FResCS);
    return FRes.empty() ? nullptr : FRes.front();
}

void TConsecutiveQueue::RetireCommand(const Entry &e)
{
    std::lock_guard<std::recursive_mutex> lock(FCmdCS);
    // Found by identity, not position: an entry added in front meanwhile stays, and one a Clear
    // already dropped leaves the list as it is.
    auto it = std::find(FCmd.begin(), FCmd.end(), e);
    if (it != FCmd.end())
        FCmd.erase(it);
}

void TConsecutiveQueue::RetireResponse(const Entry &e)
{
    std::lock_guard<std::mutex> lock(FResCS);
    auto it = std::find(FRes.begin(), FRes.end(), e);
    if (it != FRes.end())
        FRes.erase(it);
}

void TConsecutiveQueue::SetState(TCQState s, uint64_t gen)
{
    std::lock_guard<std::recursive_mutex> lock(FCmdCS);
    // gen is FClearGen read at the start of the pass; after a Clear it no longer matches, and the
    // idle state Clear set stands.
    if (FClearGen.load() == gen)
        FState = s;
}

void TConsecutiveQueue::Sleep(int ms)
{
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    std::unique_lock<std::mutex> lock(FWakeCS);
    // Adders' notifies wake it too, but the predicate sends it back to sleep; only Terminate ends
    // it early.
    FWakeCV.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FTerminated.load(); });
}

void TConsecutiveQueue::CallOnCommand(TCQCommand &c)
{
    if (!FOnCommand)
        return;
    QObject *ctx = FWindowContext.data();
    if (ctx == nullptr)
        return;
    // In the context's own thread the handler is called directly, since a blocking queued call to
    // one's own thread would deadlock.
    if (ctx->thread() == QThread::currentThread())
        FOnCommand(*this, c);
    else
        QMetaObject::invokeMethod(
            ctx, [this, &c] { FOnCommand(*this, c); }, Qt::BlockingQueuedConnection);
}

void TConsecutiveQueue::CallOnResponse(TCQCommand &req, TCQCommand *resp)
{
    if (!FOnResponse)
        return;
    QObject *ctx = FWindowContext.data();
    if (ctx == nullptr)
        return;
    if (ctx->thread() == QThread::currentThread())
        FOnResponse(*this, req, resp);
    else
        QMetaObject::invokeMethod(
            ctx, [this, &req, resp] { FOnResponse(*this, req, resp); }, Qt::BlockingQueuedConnection);
}

void TConsecutiveQueue::Execute()
{
    // Linux keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), "ConsecutiveQueu");

    Clock::time_point pauseMark{}; // the epoch stands for "no pause"
    while (!FTerminated.load()) {
        // Read once per pass before any look at the list, so a Clear during the pass voids every
        // SetState of that pass.
        const uint64_t gen = FClearGen.load();
        const auto now = Clock::now();
        switch (FState.load()) {
        case cqsIdle: {
            // Exact durations, not whole milliseconds: a truncated count reads
            // "100 <= 100" right after a 100 ms sleep and would sleep a second
            // full pause before every command.
            if (now - pauseMark < std::chrono::milliseconds(FDelay.load())) {
                Sleep(FDelay.load());
                break;
            }
            // Nothing to do: sleep until an entry is added, the list is
            // cleared or the thread is told to end. The pause mark stays, so
            // a command that comes after the pause has run out starts at once.
            uint64_t work;
            {
                std::lock_guard<std::mutex> lock(FWakeCS);
                // FWorkSeq is read before the list is checked: an add between the check and the
                // wait changes it, so the wait returns at once instead of missing the entry.
                work = FWorkSeq;
            }
            if (CurrentCommand()) {
                SetState(cqsDoCommand, gen);
            } else {
                std::unique_lock<std::mutex> lock(FWakeCS);
                FWakeCV.wait(lock, [&] { return FTerminated.load() || FWorkSeq != work; });
            }
            break;
        }
        case cqsDoCommand: {
            Entry cmd = CurrentCommand();
            if (!cmd) {
                SetState(cqsIdle, gen);
                break;
            }
            // Sent is both the start of the pause (pauseMark) and the origin of the response
            // time-out.
            cmd->Sent = Clock::now();
            if (OnCommandAsync)
                OnCommandAsync(*this, *cmd);
            CallOnCommand(*cmd);
            pauseMark = cmd->Sent;
            SetState(cqsWaitResponse, gen);
            break;
        }
        case cqsWaitResponse: {
            uint64_t seq;
            uint64_t work;
            {
                std::lock_guard<std::mutex> lock(FWakeCS);
                seq = FResponseSeq;
                work = FWorkSeq;
            }
            Entry cmd = CurrentCommand();
            if (!cmd) {
                SetState(cqsIdle, gen); // only while a Clear runs
                break;
            }
            if (cmd->Sent == Clock::time_point{} && !cmd->isSystem) {
                // An entry put in front while another waited was never sent.
                SetState(cqsDoCommand, gen);
                break;
            }
            if (cmd->WaitResponse) {
                Entry resp = CurrentResponse();
                if (resp) {
                    if (OnResponseAsync)
                        OnResponseAsync(*this, *cmd, resp.get());
                    CallOnResponse(*cmd, resp.get());
                    RetireResponse(resp);
                    // A Cycle command keeps its place, its Sent and the wait state, so the next
                    // pass gives it the next response.
                    if (!cmd->Cycle) {
                        RetireCommand(cmd);
                        SetState(cqsIdle, gen);
                        pauseMark = Clock::now();
                    }
                } else {
                    const int64_t waited = MsBetween(cmd->Sent, Clock::now());
                    const int64_t timeout = FTimeout.load();
                    // With a time-out of 5000 the wait must exceed 5000 whole ms; the deadline of
                    // Sent plus 5001 ms makes the first wake after it see 5001 > 5000.
                    if (waited > timeout) {
                        SetState(cqsTimeout, gen);
                    } else {
                        // Sleep until a response comes, the list changes (an
                        // entry in front, a Clear), the time-out is changed,
                        // or the first moment at which more than the time-out
                        // in whole milliseconds has passed since the send.
                        const auto deadline = cmd->Sent + std::chrono::milliseconds(timeout + 1);
                        std::unique_lock<std::mutex> lock(FWakeCS);
                        FWakeCV.wait_until(lock, deadline, [&] {
                            return FTerminated.load() || FResponseSeq != seq || FWorkSeq != work;
                        });
                    }
                }
            } else {
                // A command that expects no answer is retired right after sending; the pause runs
                // from now.
                pauseMark = Clock::now();
                if (cmd->isSystem) {
                    if (OnResponseAsync)
                        OnResponseAsync(*this, *cmd, nullptr);
                    CallOnResponse(*cmd, nullptr);
                    pauseMark = Clock::time_point{};
                }
                RetireCommand(cmd);
                SetState(cqsIdle, gen);
            }
            break;
        }
        case cqsTimeout: {
            Entry cmd = CurrentCommand();
            if (cmd) {
                // The entry stays at the head and idle sends it again after the pause with a new
                // Sent; Retries 2 means three sends before OnTimeoutAsync.
                if (cmd->Retries > 0) {
                    --cmd->Retries;
                    SetState(cqsIdle, gen);
                } else {
                    // A time-out is reported only to the queue-thread handler; no window event is
                    // called for it.
                    if (OnTimeoutAsync)
                        OnTimeoutAsync(*this, *cmd, nullptr);
                    RetireCommand(cmd);
                    SetState(cqsIdle, gen);
                }
            } else {
                SetState(cqsIdle, gen);
            }
            // After a time-out pass the worker sleeps 100 ms, less only on Terminate.
            Sleep(100);
            break;
        }
        // cqsUnknown or any other value just idles in 100 ms steps.
        default: Sleep(100); break;
        }
    }
}

} // namespace lumeno
