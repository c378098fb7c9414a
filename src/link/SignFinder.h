#pragma once
// TSignFinder: looks for a sign on serial ports. Each port is opened as the
// connection opens it (exclusive, raw) and tried at the speeds of the speed
// table, one after the other, with one read-firmware command and a short
// time-out per speed; the search of a port ends at the first speed where a
// valid answer frame arrives. A port that cannot be opened (busy, refused,
// missing) is reported with the reason and not tried again. A network
// address (socket://, rfc2217://, tls://, ...) is never connected to: it is
// reported as not searched.
//
// Thread-safety: the settings (ports, time-out, OnProgress, OnFinished) are
// set by one thread before Start. Start, Cancel, Wait, Running and Results may
// then be called from any thread; Start and Wait not from inside a callback.
// Every port is searched by a worker thread of its own; OnProgress and
// OnFinished run in those worker threads (for different ports at the same
// time, for one port one call after the other) and must not block for long.
// The destructor cancels the search and waits for the workers, so no callback
// runs after it returned. SearchPort and the other static helpers may be
// called from any thread.

#include "CPDrv.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumeno {

enum class TFindState : uint8_t {
    Waiting,   // not started yet
    Searching, // trying the speeds (TryingBaud is the current one)
    Found,     // a sign answered at Baud
    NoSign,    // every speed was tried, no sign answered
    Unusable,  // the port could not be used; Error says why
    Cancelled, // the search was cancelled before it ended
};

struct TFindResult {
    std::string Port; // as given
    TFindState State = TFindState::Waiting;
    uint32_t Baud = 0;        // Found: the speed the sign answered at
    uint32_t TryingBaud = 0;  // Searching: the speed being tried
    int SpeedsTried = 0;      // speeds finished so far (of SearchSpeeds().size())
    bool HasFirmware = false; // Found: the answer carried the firmware text
    std::string Firmware;     // that text
    std::string Error;        // Unusable: "busy (used by another program)", ...
    int ErrorCode = 0;        // Unusable: the errno value

    bool Final() const { return State != TFindState::Waiting && State != TFindState::Searching; }
};

class TSignFinder {
public:
    // Called after every change of one port's result: its index in Ports()
    // and a copy of the result.
    using TProgressEvent = std::function<void(size_t index, const TFindResult &result)>;

    TSignFinder() = default;
    ~TSignFinder();
    TSignFinder(const TSignFinder &) = delete;
    TSignFinder &operator=(const TSignFinder &) = delete;

    // --- settings (before Start) -------------------------------------------
    void SetPorts(const std::vector<std::string> &ports);
    const std::vector<std::string> &Ports() const { return FPorts; }
    // Time-out per speed in milliseconds; 0 (the default) means
    // DefaultTimeoutMs of each speed.
    void SetTimeoutMs(uint32_t ms) { FTimeoutMs = ms; }
    uint32_t TimeoutMs() const { return FTimeoutMs; }
    TProgressEvent OnProgress;
    // Called once when every port's search has ended (also after Cancel).
    std::function<void()> OnFinished;

    // --- running -------------------------------------------------------------
    // Starts one worker per port and returns at once. False when a search
    // runs already. With no ports, OnFinished is called before Start returns.
    bool Start();
    // Asks every worker to stop soon (within about 50 ms); returns at once.
    void Cancel();
    // Waits until every worker has ended.
    void Wait();
    bool Running() const { return FActive.load() > 0; }
    // A copy of every port's result, in the order of Ports().
    std::vector<TFindResult> Results() const;

    // --- the search itself ---------------------------------------------------
    // The speeds in the order they are tried: 57600, 9600, 19200, 38400,
    // 115200, then the rest of the speed table in its order (without the
    // custom entry).
    static const std::vector<TBaudRate> &SearchSpeeds();
    // Wire time of the request and of a 32-byte answer at `baud` (10 bits a
    // byte), rounded up, plus 300 ms.
    static uint32_t DefaultTimeoutMs(uint32_t baud);
    // The operator's words for a port that cannot be opened with `err`.
    static std::string UnusableText(int err);
    // Searches one port in the calling thread. `timeoutMs` 0: the default of
    // each speed. `cancel` (may be null) is watched throughout; `progress`
    // (may be empty) gets every change of the result.
    static TFindResult SearchPort(const std::string &port, uint32_t timeoutMs, const std::atomic<bool> *cancel,
                                  const std::function<void(const TFindResult &)> &progress);

private:
    void Work(size_t index);

    std::vector<std::string> FPorts;
    uint32_t FTimeoutMs = 0;
    mutable std::mutex FResultsCS;
    std::vector<TFindResult> FResults; // guarded by FResultsCS
    std::vector<std::thread> FThreads; // started and joined by the controlling thread
    std::atomic<bool> FCancel{false};
    std::atomic<int> FActive{0};
    std::mutex FJoinCS; // serialises Start and Wait
};

} // namespace lumeno
