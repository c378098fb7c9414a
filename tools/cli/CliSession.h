#pragma once
// TCliSession: a connection to one sign without a window. It listens to a
// TCOMConn like the main window does, runs command plans to their end in a
// local event loop, applies every answer to a model through the same answer
// applier as the window, and keeps account of what failed: commands that were
// never answered, acknowledges with an error status, a port that vanished.
// Every wait is bounded, so a silent or broken sign never hangs the tool.
//
// Thread-safety: a TCliSession lives on the main thread (the one running the
// QCoreApplication); all its methods are called there. The connection's
// threads reach it only through posted events.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "COMConn.h"
#include "DataValidator.h"
#include "LED_Commands.h"
#include "SignAnswers.h"

class QEventLoop;

namespace lumeno {

// One entry of a plan together with the words that name it in messages
// ("read text 3", "write graphic 2, piece 1 of 3").
struct TCliStep {
    TLEDQueueItem Item;
    std::string What;
};

// Naming and building of plans.
std::string DescribeItem(const TLEDQueueItem &item);
std::vector<TCliStep> StepsOf(const std::vector<TLEDQueueItem> &plan);
// The write plan of a model change list, each step named after its record.
std::vector<TCliStep> StepsOfChangeList(const TDVCommandList &list);

class TCliSession : public QObject {
public:
    // Progress callback: steps done and steps in all (markers not counted).
    using TProgress = std::function<void(int done, int total, const std::string &label)>;

    TCliSession();
    ~TCliSession() override;
    TCliSession(const TCliSession &) = delete;
    TCliSession &operator=(const TCliSession &) = delete;

    // Opens the port (a bare name lives in /dev). False with Error() set when
    // the port cannot be opened.
    bool Connect(const std::string &port, TBaudRate rate, int timeoutMs);
    // Bound of name lookup and connecting for a network port (ms), before Connect.
    void SetConnectTimeout(int ms) { FConn->SetConnectTimeout(static_cast<uint32_t>(ms)); }

    // Runs the steps through the queue and waits until the queue has passed
    // all of them (or the line is lost, or the overall bound runs out).
    // Answers go into `model` when one is given. True when every step was
    // answered without an error status; otherwise Failures() says what went
    // wrong.
    bool Run(const std::vector<TCliStep> &steps, THWDataValidator *model, const std::string &label);

    // The complete read of the sign into `model` (cleared first). Marks the
    // model ready only when every command of the read was answered and every
    // part of the sign (firmware, clock, settings, each text and graphic
    // slot) arrived intact; anything missing is a failure.
    bool FullRead(THWDataValidator &model);

    const std::vector<std::string> &Failures() const { return FFailures; }
    bool LineLost() const { return FLost; }
    // One line for the operator: what failed, how many commands.
    std::string FailureText() const;
    // Firmware text of the last answer to a firmware read.
    const QString &Firmware() const { return FFirmware; }

    void SetProgress(TProgress p) { FProgress = std::move(p); }

protected:
    bool event(QEvent *e) override;

private:
    void OnStatus(TConnStatus status, int32_t value);
    void OnPacket(const uint8_t *frame, size_t size);
    void OnSystem(int32_t value, const uint8_t *data, size_t size);
    // Marks steps up to and including `index` as finished.
    void FinishUpTo(size_t index);
    // The first step not yet finished, or FSteps.size().
    size_t Current() const;
    void Fail(const std::string &what);
    void Stop();
    void ReportProgress();

    std::unique_ptr<TCOMConn> FConn;
    TSignAnswerApplier FApplier;
    QEventLoop *FLoop = nullptr;

    // State of the running plan.
    std::vector<TCliStep> FSteps;
    std::vector<std::vector<uint8_t>> FFrames; // framed bytes of each step (empty for markers)
    std::vector<bool> FDone;
    int32_t FEndMarker = 0;
    bool FFinished = false;
    std::string FLabel;

    // Connection.
    TConnStatus FStatus = stDisconnected;
    bool FConnected = false;
    bool FConnectFailed = false;
    int32_t FOpenError = 0;
    std::string FPort;

    std::vector<std::string> FFailures;
    int FErrorAckNotices = 0;
    int FErrorAckNamed = 0;
    bool FLost = false;
    QString FFirmware;
    // What answers arrived during the running plan.
    uint32_t FTextSlots = 0;  // bit i: text slot i
    uint32_t FGraphSlots = 0; // bit i: graphic slot i
    bool FClockArrived = false;
    bool FSettingsArrived = false;
    bool FFirmwareArrived = false;
    TProgress FProgress;
    std::string FError;

public:
    const std::string &Error() const { return FError; }
};

} // namespace lumeno
