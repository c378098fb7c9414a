#pragma once
// TSignWorker: one sign of the service. It runs one operation at a time
// through its sign session, at most kMaxWaiting waiting behind it, and holds
// the port only while an operation runs, so the window and the command line
// can reach the sign in between. A firmware read every probe interval tells
// whether the sign answers (online), does not (offline; retried after 1, 2,
// 4 ... 60 s) or its port is held by another program (busy; retried at the
// probe interval).
//
// Every change reads the records it touches first, compares the wanted values
// with that read (never with an older copy: someone may have changed the sign
// meanwhile), writes only what differs and reads the records back. The last
// complete read is kept with its time.
//
// The urgent message: a text goes into the message text item, a picture into
// the message graphic item, and the display mode switches to it. What the
// sign held there is journaled before anything is written and comes back when
// the message ends (by time, by EndMessage, or at the next start of the
// service, which finishes what a killed one left). Changes of that item or of
// the display mode made during a message change what comes back instead.
//
// Thread-safety: a worker lives on the service's main thread; every method is
// called there, and every reply runs there (from the event loop).

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include "FleetFile.h"
#include "MessageJournal.h"
#include "SettableValues.h"
#include "SignController.h"
#include "SignSession.h"

namespace lumeno {

enum class TSignState { Unknown, Online, Offline, Busy };
const char *SignStateName(TSignState state);

// How a worker's operation ended.
struct TWorkOutcome {
    bool Ok = false;
    TSignFailure Failure = TSignFailure::None;
    std::string Message;            // one line: what failed
    std::vector<std::string> Steps; // the failed steps, each named
    std::string Payload;            // a backup: the document
    bool Unchanged = false;         // a change: the sign already held it
};

struct TWorkerOptions {
    std::string StateDir;          // the message journal's folder
    int ProbeIntervalS = 60;
    int MessageTextSlot = 9;       // 0-based
    int MessageGraphicSlot = 3;    // 0-based
    int DefaultTimeoutMs = 2000;   // per command, unless the fleet file gives one
    int ConnectTimeoutMs = 3000;   // network ports
    // The wall clock in ms since the epoch (tests and soaks drive it).
    std::function<int64_t()> Now;
};

// What an urgent message shows.
struct TMessageContent {
    bool Picture = false;
    QString Text;   // a text message; a picture's source text, if any
    QImage Bitmap;  // a picture message: 384 x 16 model bitmap
};

class TSignWorker : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMaxWaiting = 16;
    using TReply = std::function<void(const TWorkOutcome &)>;

    TSignWorker(const TFleetSign &sign, const TWorkerOptions &options, QObject *parent = nullptr);
    ~TSignWorker() override;

    const std::string &Name() const { return FSign.Name; }
    const TFleetSign &Sign() const { return FSign; }
    // Takes a new port, speed or time-out (the fleet file was read again);
    // the running operation finishes on the old one.
    void SetSign(const TFleetSign &sign);

    // Loads the message journal and starts probing.
    void Start();

    // --- operations: false (nothing queued) when kMaxWaiting already wait ---
    bool Refresh(TReply reply); // a complete read
    bool Change(std::vector<TSetting> settings, TReply reply);
    bool SetGraphic(int slot, const QImage &bitmap, TReply reply);
    bool Backup(TReply reply); // a complete read, then the document
    bool Restore(std::shared_ptr<THWDataValidator> document, TReply reply);
    bool SetClock(const std::tm &local, TReply reply);
    // Sets the clock to the service's local time when the operation runs;
    // `onlyWhenOff`: reads the sign's clock first and sets it only when it is
    // more than 2 s off (Unchanged otherwise).
    bool SetClockNow(bool onlyWhenOff, TReply reply);
    // A whole configuration as a change: every record read, only what
    // differs written, read back (a schedule's restore, run again and again).
    bool ApplyDocument(std::shared_ptr<const THWDataValidator> document, TReply reply);
    bool PostMessage(const TMessageContent &content, int seconds, TReply reply);
    bool EndMessage(TReply reply);

    // --- state ------------------------------------------------------------------
    TSignState State() const { return FState; }
    size_t Waiting() const { return FJobs.size(); }
    bool Running() const { return FRunning; }
    // The sign's entry: name, port, state, firmware, last_seen, last_read,
    // message; with `config`, the last complete read's configuration (null
    // before one).
    QJsonObject Entry(bool withConfig) const;
    // The last complete read, or null.
    const THWDataValidator *LastRead() const { return FHaveRead ? &FLast : nullptr; }
    bool HasMessage() const { return FMessage.has_value(); }
    // What the operator's configuration holds in a text or graphic item (the
    // saved item while the message covers it); false before a complete read.
    bool HeldText(int slot, QString &text) const;
    bool HeldPicture(int slot, QImage &picture) const;

    // Stops probing and queuing; `done` runs once the running operation (if
    // any) has ended. Waiting operations are answered as failed.
    void Shutdown(std::function<void()> done);

signals:
    // The entry changed (state, firmware, times, message, configuration).
    void Changed();
    // An operation ended: its kind ("read", "change", ...), how, and its time.
    void OperationEnded(const QString &kind, bool ok, double seconds);
    // One line for the log.
    void Log(const QString &line);

private:
    struct TJob {
        QString Kind;
        std::function<void()> Run;
        TReply Reply;
    };
    using TNext = std::function<void(bool ok)>;
    // Edits `target` (a copy of the fresh read) for a change; false with
    // `error` set to refuse before anything is written.
    using TEdit = std::function<bool(THWDataValidator &target, const THWDataValidator &fresh, std::string &error)>;

    bool Queue(const QString &kind, std::function<void()> run, TReply reply, bool internal = false);
    void StartNext();
    void EndJob(TWorkOutcome outcome);
    // The sign's state after an operation's result (online, offline, busy).
    void NoteResult(const TSignResult &result);
    TWorkOutcome FailureOutcome(const std::string &doing) const;

    // Steps of a change: read what `touched` names, edit, write what
    // differs, read back and check.
    void RunEdit(std::vector<TItemRef> touched, TEdit edit, std::function<void(bool ok)> after = {});
    void FullRead(TNext next);
    // A complete read as a job of its own (a client's, or one the worker wants).
    bool QueueRead(TReply reply, bool internal);

    void Probe();
    void ScheduleProbe(int seconds);
    void ArmMessageTimer();
    void TakeDownMessage(TReply reply, bool internal);
    bool SaveMessage(const std::optional<TUrgentMessage> &message, std::string &error);
    // Moves the settings that touch the message's item or the display mode
    // onto what comes back after the message; returns the others.
    std::vector<TSetting> DivertFromMessage(const std::vector<TSetting> &settings, TUrgentMessage &message) const;
    int64_t Now() const;

    TFleetSign FSign;
    TWorkerOptions FOptions;
    TSignSession FSession;
    TMessageJournal FJournal;
    std::optional<TUrgentMessage> FMessage;
    bool FMessageDue = false; // an ended message waits for the sign to answer

    std::deque<TJob> FJobs;
    bool FRunning = false;
    TReply FReply;
    QString FKind;
    std::chrono::steady_clock::time_point FJobStart;
    TWorkOutcome FOutcome; // of the running job, filled as its steps go

    TSignState FState = TSignState::Unknown;
    QString FFirmware;
    QDateTime FLastSeen, FLastRead;
    THWDataValidator FLast;
    bool FHaveRead = false;
    bool FReadWanted = true; // a complete read is due (start, back online, journal set aside)

    QTimer FProbeTimer;
    QTimer FMessageTimer;
    int FBackoffS = 0;
    bool FShutdown = false;
    std::function<void()> FShutdownDone;
};

} // namespace lumeno
