/*
 * Searches serial ports for a sign by sending a read-firmware frame at each speed of SearchSpeeds
 * and feeding what comes back into a TpaLED codec until a valid answer frame arrives. SearchPort
 * does the work for one port and reports each change of its result through a callback. TSignFinder
 * runs one SearchPort per port in its own thread, copies each reported result into FResults under
 * FResultsCS, and calls OnFinished from whichever worker ends last. Start and Wait share FJoinCS
 * so thread creation and joining never overlap.
 */
#include "SignFinder.h"

#include "LED_Commands.h"
#include "PALED.h"
#include "Translations.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <poll.h>

namespace lumeno {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of the answer the default time-out allows for (a firmware text of up
// to 24 characters).
constexpr uint32_t kAnswerBytes = 32;
// Added to the wire time of every speed, and the whole time-out when the speed is 0.
constexpr uint32_t kAnswerSlackMs = 300;
// Longest single wait, so that a cancel is seen soon.
constexpr int kPollSliceMs = 50;
// A port that sets a speed more than this far (in percent) from the one asked
// for cannot make that speed: it is not tried.
constexpr uint32_t kSpeedTolerancePercent = 3;

// A local codec is enough because FormatCommand uses no receive state.
std::vector<uint8_t> ReadFirmwareRequest()
{
    std::vector<uint8_t> frame;
    TpaLED codec;
    const std::vector<uint8_t> body = MakeCommandBody(cmdReadFW, nullptr, 0);
    codec.FormatCommand(body.data(), body.size(), frame);
    return frame;
}

// Example: wanted 57600 and 56000 in effect give diff 1600, and 160000 <= 172800, so the speed
// counts as taken; 64-bit products cannot overflow.
bool SpeedTaken(uint32_t wanted, uint32_t inEffect)
{
    if (inEffect == 0)
        return true; // cannot be read back: assume it was set
    const uint32_t diff = wanted > inEffect ? wanted - inEffect : inEffect - wanted;
    return static_cast<uint64_t>(diff) * 100 <= static_cast<uint64_t>(wanted) * kSpeedTolerancePercent;
}

} // namespace

// Cancel comes first so that Wait does not sit through every remaining speed.
TSignFinder::~TSignFinder()
{
    Cancel();
    Wait();
}

// Ignored while workers run, since they index FPorts.
void TSignFinder::SetPorts(const std::vector<std::string> &ports)
{
    if (Running())
        return;
    FPorts = ports;
}

const std::vector<TBaudRate> &TSignFinder::SearchSpeeds()
{
    // Built once, on first use; the listed speeds lead and the rest of the table follows without
    // repeats.
    static const std::vector<TBaudRate> order = [] {
        std::vector<TBaudRate> v = {br57600, br9600, br19200, br38400, br115200};
        for (int r = br110; r <= br256000; ++r) {
            const auto rate = static_cast<TBaudRate>(r);
            if (std::find(v.begin(), v.end(), rate) == v.end())
                v.push_back(rate);
        }
        return v;
    }();
    return order;
}

uint32_t TSignFinder::DefaultTimeoutMs(uint32_t baud)
{
    if (baud == 0)
        return kAnswerSlackMs;
    // Example with a 10-byte request at 9600: bits 420, wire time 420000/9600 rounded up to 44 ms,
    // time-out 344 ms.
    static const uint64_t requestBytes = ReadFirmwareRequest().size();
    const uint64_t bits = (requestBytes + kAnswerBytes) * 10;
    const uint64_t wireMs = (bits * 1000 + baud - 1) / baud;
    return static_cast<uint32_t>(wireMs) + kAnswerSlackMs;
}

std::string TSignFinder::UnusableText(int err)
{
    switch (err) {
    case EBUSY: return TrText("Link", "busy (used by another program)");
    case EACCES:
    case EPERM: return TrText("Link", "refused (no permission to use the port; is the user in the \"dialout\" group?)");
    case ENOENT:
    case ENODEV:
    case ENXIO: return TrText("Link", "not found (no such port)");
    default: return FillText(TrText("Link", "cannot be opened (%1)"), {std::strerror(err)});
    }
}

// Every return path reports the final state before returning it.
TFindResult TSignFinder::SearchPort(const std::string &port, uint32_t timeoutMs, const std::atomic<bool> *cancel,
                                    const std::function<void(const TFindResult &)> &progress)
{
    TFindResult r;
    r.Port = port;
    auto report = [&] {
        if (progress)
            progress(r);
    };
    auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };

    // Decided by the scheme alone, so a malformed network name is refused here as well.
    if (IsNetworkPort(port)) {
        // A sign server's address is never connected to by a search: its
        // line speed is the server's, and a TLS port needs its files.
        r.State = TFindState::Unusable;
        r.ErrorCode = EINVAL;
        r.Error = TrText("Link", "a network address, not searched (the search is for serial ports)");
        report();
        return r;
    }
    const std::vector<TBaudRate> &speeds = SearchSpeeds();
    TCommPortDriver drv;
    drv.SetPortName(TCommPortDriver::DevicePath(port));
    drv.SetBaudRate(speeds.front());
    drv.SetHwFlow(hfNONE);
    if (cancelled()) {
        r.State = TFindState::Cancelled;
        report();
        return r;
    }
    // EIO stands in when the driver gives no error code, so ErrorCode is never 0 for Unusable.
    if (!drv.Connect()) {
        r.State = TFindState::Unusable;
        r.ErrorCode = drv.LastError() != 0 ? drv.LastError() : EIO;
        r.Error = UnusableText(r.ErrorCode);
        report();
        return r;
    }

    // Answers from the sign: any valid frame with the answer bit set.
    bool answered = false;
    TpaLED codec;
    // Runs inside codec.OnData in this thread; after the first answer the loop and the wait both
    // end.
    codec.OnPacket = [&](TCustomAutomata &c) {
        for (int32_t i = 0; i < c.PacketCount() && !answered; ++i) {
            const PPack p = c.GetPacket(i);
            TLEDFrame f;
            if (!p || !ParseLEDFrame(p->Data.get(), static_cast<size_t>(p->DataSize), f))
                continue;
            if ((f.Command & LED_ANSWER_BIT) == 0)
                continue; // our own request echoed by the line
            answered = true;
            // An acknowledge is an answer but carries no firmware text, so HasFirmware stays
            // false.
            if (LEDCode(f.Command) == cmdReadFW && !IsLEDAcknowledge(f)) {
                r.HasFirmware = true;
                r.Firmware = FirmwareText(f);
            }
        }
    };

    const std::vector<uint8_t> request = ReadFirmwareRequest();
    uint8_t buf[512];
    bool lost = false;
    for (TBaudRate rate : speeds) {
        if (cancelled())
            break;
        const uint32_t baud = BaudRateToValue(rate);
        r.State = TFindState::Searching;
        r.TryingBaud = baud;
        report();

        drv.SetBaudRate(rate); // applied at once; also drops what waits in both directions
        // Drops any half frame left from the previous speed.
        codec.Clear();
        // A speed the port cannot make is skipped without a wait but still counted in SpeedsTried.
        if (SpeedTaken(baud, TCommPortDriver::LineSpeed(drv.Handle()))) {
            const uint32_t wait = timeoutMs > 0 ? timeoutMs : DefaultTimeoutMs(baud);
            // The deadline is taken before sending, so the send time comes out of the same wait.
            const auto deadline = Clock::now() + std::chrono::milliseconds(wait);
            // A short send only ends the search when the line failed; otherwise the answer is
            // still waited for.
            if (drv.SendDataEx(request.data(), static_cast<uint32_t>(request.size()), wait) != request.size() &&
                drv.LineFailed()) {
                lost = true;
                break;
            }
            while (!answered && !cancelled()) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0)
                    break;
                // The poll result is not checked; ReadAvailable decides, and a negative count
                // marks the port lost.
                pollfd p{drv.Handle(), POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kPollSliceMs)));
                const int32_t n = drv.ReadAvailable(buf, sizeof buf);
                if (n < 0) {
                    lost = true;
                    break;
                }
                if (n > 0)
                    codec.OnData(buf, static_cast<size_t>(n));
            }
        }
        if (lost)
            break;
        if (answered) {
            r.State = TFindState::Found;
            r.Baud = baud;
            r.TryingBaud = 0;
            // On success SpeedsTried is set to the full count.
            r.SpeedsTried = static_cast<int>(speeds.size());
            report();
            return r;
        }
        if (cancelled())
            break;
        ++r.SpeedsTried;
    }
    drv.Disconnect();
    r.TryingBaud = 0;
    if (lost) {
        r.State = TFindState::Unusable;
        r.ErrorCode = EIO;
        r.Error = TrText("Link", "lost (the port stopped working during the search)");
    } else if (cancelled()) {
        r.State = TFindState::Cancelled;
    } else {
        r.State = TFindState::NoSign;
    }
    report();
    return r;
}

bool TSignFinder::Start()
{
    // Finished threads of the previous run are joined here before their objects are dropped.
    std::lock_guard<std::mutex> join(FJoinCS);
    if (Running())
        return false;
    for (std::thread &t : FThreads)
        t.join();
    FThreads.clear();
    FCancel = false;
    {
        std::lock_guard<std::mutex> lock(FResultsCS);
        FResults.assign(FPorts.size(), TFindResult{});
        for (size_t i = 0; i < FPorts.size(); ++i)
            FResults[i].Port = FPorts[i];
    }
    if (FPorts.empty()) {
        if (OnFinished)
            OnFinished();
        return true;
    }
    // Set before any thread starts, so Running is true at once and the countdown in Work matches
    // the number of workers.
    FActive = static_cast<int>(FPorts.size());
    for (size_t i = 0; i < FPorts.size(); ++i)
        FThreads.emplace_back([this, i] { Work(i); });
    return true;
}

void TSignFinder::Work(size_t index)
{
    // The result is stored under the lock, but OnProgress runs outside it so the handler may call
    // Results.
    SearchPort(FPorts[index], FTimeoutMs, &FCancel, [this, index](const TFindResult &r) {
        {
            std::lock_guard<std::mutex> lock(FResultsCS);
            FResults[index] = r;
        }
        if (OnProgress)
            OnProgress(index, r);
    });
    // fetch_sub returns the old count, so only the worker that brings it from 1 to 0 calls
    // OnFinished.
    if (FActive.fetch_sub(1) == 1 && OnFinished)
        OnFinished();
}

void TSignFinder::Cancel()
{
    FCancel = true;
}

void TSignFinder::Wait()
{
    std::lock_guard<std::mutex> join(FJoinCS);
    for (std::thread &t : FThreads)
        t.join();
    FThreads.clear();
}

// Returns a copy so the caller reads it without holding the lock while workers update.
std::vector<TFindResult> TSignFinder::Results() const
{
    std::lock_guard<std::mutex> lock(FResultsCS);
    return FResults;
}

} // namespace lumeno
