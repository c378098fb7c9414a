#pragma once
// TSignController: the one place that runs operations on a sign and decides
// how they ended. The window, the action bar and the command-line tool all
// go through it; none of them keeps a read or save state machine of its own.
//
// An operation is a command plan queued on the connection in one piece,
// followed by an end marker of the controller's own. Every command carries a
// tag (operation and step), so the queue's time-out and refusal notices name
// their step without any re-framing. Operations run in queue order; the
// controller follows the running one step by step (for progress), applies
// every answer to the model through the shared answer applier, notes which
// values arrived, and at the end marker reports the operation's result:
//
//   complete  every command answered (no time-out, no refusal, the line
//             held) and, for reads, every value the plan asks for received
//             intact (a graphic dropped by the reassembly counts as missing);
//   checked   a restore's read-back compared with the document, item by item,
//             by the model's own comparison.
//
// Thread-safety: a controller lives on the thread that owns its model (the
// window thread or the command-line tool's main thread); every method is
// called there. The connection's threads reach it only through listener
// messages: the window hands them over from its own handlers (Handle...),
// a client without a window lets the controller listen itself (Listen()).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "COMConn.h"
#include "DataValidator.h"
#include "LED_Commands.h"
#include "SignAnswers.h"

namespace lumeno {

// One step of an operation: a queue entry, the words that name it in
// messages ("read text 3", "write graphic 2 (piece 1 of 3)"), and for a read
// the value it must bring (Expect Other: none).
struct TSignStep {
    TLEDQueueItem Item;
    std::string What;
    TAnswerKind Expect = TAnswerKind::Other;
    int Slot = -1; // text or graphic slot of the expected value
};

// Names a queue entry ("read firmware", "write text 3", "marker 2").
std::string DescribeItem(const TLEDQueueItem &item);
// Steps of a plan, each named and, for reads, with the value it expects.
std::vector<TSignStep> StepsOf(const std::vector<TLEDQueueItem> &plan);
// The reads of the given records (the settings record, text and graphic
// items), each named and with the value it expects.
std::vector<TSignStep> StepsOfReads(const std::vector<TItemRef> &items);
// The firmware read alone (a sign's sign of life).
std::vector<TSignStep> StepsOfFirmwareRead();
// The write plan of a model change list, each step named after its record.
std::vector<TSignStep> StepsOfChangeList(const TDVCommandList &list);

enum class TSignOpKind { Read, Write, Clock, Other };

// Why an operation failed, for programs (the service's API, exit codes);
// the failure lines say it for people.
enum class TSignFailure {
    None,        // the operation succeeded
    NoAnswer,    // a command went unanswered or a value never arrived
    Refused,     // the sign refused a command
    LineLost,    // the port went away (or could not be opened)
    SilentLine,  // the line never sent a byte
    NotVerified, // a restore read back different values
    FileRefused, // the document was refused before anything was sent
};
// "no_answer", "refused", "line_lost", "silent_line", "not_verified",
// "file_refused" ("none" for None).
const char *FailureName(TSignFailure failure);

// How one operation ended.
struct TSignResult {
    int Id = 0;
    TSignOpKind Kind = TSignOpKind::Other;
    std::string Label;
    // One line per failure, naming the step: "no answer to read text 3",
    // "the sign refused write text 3 (status 6)", "no valid answer for
    // graphic 4", "the port /dev/ttyUSB0 was lost (...)".
    std::vector<std::string> Failures;
    int FailedSteps = 0;                    // commands that failed (each counted once)
    bool LineLost = false;                  // the port went away during the operation
    bool Silent = false;                    // the line never sent a byte and the first command went unanswered
    bool Refused = false;                   // the sign refused a command (of the write, for a restore)
    bool FileRefused = false;               // set by a client that refused the document before sending
    bool Restore = false;                   // the read-back of a restore
    bool Checked = false;                   // a restore's read-back was compared with its document
    std::vector<TItemRef> Differing;        // items the comparison found different
    std::vector<std::string> WriteFailures; // a restore: what failed while writing

    // Every command answered and every value received.
    bool Complete() const { return Failures.empty() && !LineLost; }
    // A restore's read-back holds every value of the document.
    bool Verified() const { return Checked && Differing.empty(); }
    // Complete, and for a restore also written without failure and verified.
    bool Ok() const { return Complete() && WriteFailures.empty() && Differing.empty() && !FileRefused; }
    // The kind of failure, the most telling first: a refused file, a silent
    // line, a lost line, a refusal, a missing answer, a differing read-back.
    TSignFailure Failure() const;
    // One line for the operator: the first failures and how many commands failed.
    std::string FailureText() const;
    // The same line for a restore's write failures (WriteFailures), each
    // counted as one failed command.
    std::string WriteFailureText() const;
};

class TSignController : public QObject {
    Q_OBJECT
public:
    // Neither the connection nor the model is owned; both must outlive the
    // controller's use of them.
    TSignController(TCOMConn *conn, THWDataValidator *model, QObject *parent = nullptr);
    ~TSignController() override;

    TCOMConn *Connection() const { return FConn; }
    THWDataValidator *Model() const { return FModel; }
    // The port's name as messages give it.
    void SetPortName(const std::string &name) { FPortName = name; }

    // Subscribes to the connection's messages itself (a client without a
    // listener of its own). Never together with handing messages over.
    void Listen();

    // --- messages handed over by a listening window ---------------------------
    void HandleStatus(int status, int32_t value);
    TAppliedAnswer HandlePacket(const uint8_t *frame, size_t size);
    void HandleSystem(int32_t value, uint32_t tag, const uint8_t *data, size_t size);

    // --- operations; each returns its id (never 0) ------------------------------
    int Read();                            // the complete read of the sign
    int Write(const TDVCommandList &list); // a model change list
    // Writes every value of `document`, reads the sign back and compares;
    // returns the id of the read, whose result carries the write's failures
    // and the comparison.
    int Restore(const THWDataValidator &document);
    // Compares the model with `document` when read `readId` ends complete, and
    // reports the failures of write `writeId` (0: none) with that read.
    void VerifyRead(int readId, const THWDataValidator &document, int writeId = 0);
    int ReadClock();
    int SetClock(const std::tm &local);
    int Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label);

    // Whether operation `id` is still queued or running.
    bool Pending(int id) const;
    // Whether a read is queued behind operation `id`.
    bool ReadPendingAfter(int id) const;
    bool Busy() const { return !FOps.empty(); }
    // Whether an operation of `kind` is queued or running.
    bool Busy(TSignOpKind kind) const;
    // The id of the operation queued last (0: none yet).
    int LastQueued() const { return FLastQueued; }
    // The id of the read queued last (0: none yet).
    int LastQueuedRead() const { return FLastRead; }
    // The firmware text of the last firmware answer (empty before one).
    const QString &Firmware() const { return FFirmware; }
    // The result of the last finished read (Id 0 before the first).
    const TSignResult &LastRead() const { return FLastReadResult; }

    // Ends every pending operation at once with `reason` as its failure and
    // clears the queue (the line is lost, the client gives up).
    void AbandonAll(const std::string &reason);

    // A bound on how long one operation may run, per command, on top of the
    // queue's own time-outs (0: no bound). The command-line tool sets one;
    // the window relies on the queue.
    void SetOverallBound(bool on) { FBounded = on; }

signals:
    // Every connection status as it arrives (value: the status message's Value).
    void Status(int status, int32_t value);
    // The queue reached the start marker of a read (2) or of a write (1000).
    void ReadStarted(int id);
    void WriteStarted(int id);
    // Steps finished and steps in all of the running operation.
    void Progress(int done, int total, const QString &label);
    // An operation ended (every kind).
    void Finished(const lumeno::TSignResult &result);

protected:
    bool event(QEvent *e) override;

private:
    struct TOp {
        int Id = 0;
        TSignOpKind Kind = TSignOpKind::Other;
        std::string Label;
        std::vector<TSignStep> Steps;
        std::vector<uint8_t> Done, Failed, Arrived;
        TSignResult Result;
        std::unique_ptr<THWDataValidator> Verify; // a restore's document
        int WriteOf = 0;                          // a restore's write operation
        std::chrono::steady_clock::time_point Deadline{};
        bool Started = false;
    };

    int Queue(std::vector<TSignStep> steps, TSignOpKind kind, const std::string &label);
    TOp *Find(int id);
    TOp *FindByTag(uint32_t tag, size_t &step);
    void Fail(TOp &op, size_t step, const std::string &what);
    void FinishUpTo(TOp &op, size_t step);
    void Complete(TOp &op);
    void Finish(int id);
    void ReportProgress(const TOp &op);
    void CheckDeadline();
    void ArmWatchdog();

    TCOMConn *FConn;
    THWDataValidator *FModel;
    TSignAnswerApplier FApplier;
    std::deque<TOp> FOps;
    int FNextId = 1;
    int FLastRead = 0;
    int FLastQueued = 0;
    TSignResult FLastReadResult;
    std::string FPortName;
    QString FFirmware;
    bool FConnected = false;
    bool FListening = false;
    bool FBounded = false;
    QTimer FWatchdog;
};

} // namespace lumeno

Q_DECLARE_METATYPE(lumeno::TSignResult)
