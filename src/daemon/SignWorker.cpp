/*
 * Runs one sign's work: each request becomes a job in a queue, and the jobs run one at a time on
 * the main thread through asynchronous session calls, each of which must end in EndJob. RunEdit is
 * the shared read, edit, write and read-back cycle behind most changes. The last configuration
 * read is kept in FLast and answers the API without touching the line. An urgent message is
 * written to a journal file before it reaches the sign. The journal also keeps the mode and item
 * it covers, so later changes to that item are held back until the message ends. Probes on a
 * backoff track whether the sign answers.
 */
#include "SignWorker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include <QJsonValue>

#include "ConfigText.h"
#include "LED_Commands.h"

namespace lumeno {

namespace {

// Cap for the doubling backoff in NoteResult, in seconds: 1, 2, 4, 8, 16, 32, then 60 from there
// on.
constexpr int kMaxBackoffS = 60;
// The message timer looks at the clock at least this often (as the scheduler
// does), so a message comes down in time after the wall clock is set forward.
constexpr int64_t kMaxTimerMs = 10 * 1000;

// Turns an invalid time (never seen, never read) into JSON null rather than an empty string.
QJsonValue IsoTime(const QDateTime &t)
{
    if (!t.isValid())
        return QJsonValue::Null;
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// The same for epoch milliseconds, which are always valid; used for the message's start and end
// times.
QJsonValue IsoTimeMs(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The display mode that shows an item: "Text 1" is 2, "Graphic 1" is 12.
uint8_t ModeShowing(const TItemRef &item)
{
    // Texts take modes 2 up to 2 + LED_TEXT_COUNT - 1, and graphics follow straight after. Text
    // slot 3 gives 5; graphic slot 0 gives 2 + LED_TEXT_COUNT.
    return static_cast<uint8_t>(item.Kind == TItemRef::Graphic ? 2 + LED_TEXT_COUNT + item.Slot : 2 + item.Slot);
}

// Adds `item` only if it is not already there, so no item is read or checked twice.
void AddItem(std::vector<TItemRef> &items, const TItemRef &item)
{
    if (std::find(items.begin(), items.end(), item) == items.end())
        items.push_back(item);
}

} // namespace

// Gives the name used in the API's "state" field and in log lines.
const char *SignStateName(TSignState state)
{
    switch (state) {
    case TSignState::Unknown: return "unknown";
    case TSignState::Online: return "online";
    case TSignState::Offline: return "offline";
    case TSignState::Busy: return "busy";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

// The journal lives at StateDir/NAME.message.json, so each sign has its own file and a reload
// finds it again by name.
TSignWorker::TSignWorker(const TFleetSign &sign, const TWorkerOptions &options, QObject *parent)
    : QObject(parent), FSign(sign), FOptions(options),
      FJournal(options.StateDir + "/" + sign.Name + ".message.json")
{
    FSession.SetConnectTimeout(FOptions.ConnectTimeoutMs);
    // Sets the line settings and TLS files through the same path a fleet reload uses.
    SetSign(sign);
    FProbeTimer.setSingleShot(true);
    connect(&FProbeTimer, &QTimer::timeout, this, [this] { Probe(); });
    FMessageTimer.setSingleShot(true);
    // The timer is capped at kMaxTimerMs, so firing does not mean the message is due: the time
    // left is checked again and the timer rearmed until UntilMs has passed.
    connect(&FMessageTimer, &QTimer::timeout, this, [this] {
        if (!FMessage)
            return;
        if (Now() < FMessage->UntilMs) {
            ArmMessageTimer();
            return;
        }
        // Internal, so a full queue cannot stop an expired message from coming down.
        TakeDownMessage(nullptr, true);
    });
}

TSignWorker::~TSignWorker() = default;

void TSignWorker::SetSign(const TFleetSign &sign)
{
    FSign = sign;
    // A sign timeout of zero or less falls back to the service default.
    FSession.SetLine(sign.Port, sign.Rate, sign.TimeoutMs > 0 ? sign.TimeoutMs : FOptions.DefaultTimeoutMs);
    FSession.SetTlsFiles(sign.Tls);
    emit Changed(); // the entry names the port
}

int64_t TSignWorker::Now() const
{
    // Uses the injected clock when one is set, so tests can move the message deadline and the
    // clock check.
    return FOptions.Now ? FOptions.Now() : QDateTime::currentMSecsSinceEpoch();
}

void TSignWorker::Start()
{
    TUrgentMessage m;
    std::string error;
    // Runs before the first probe, so a message that was up when the service stopped is known
    // before any job starts.
    switch (FJournal.Load(m, error)) {
    case TMessageJournal::TLoad::Loaded:
        FMessage = m;
        emit Log(QString::fromStdString(FSign.Name + ": an urgent message is up until ") +
                 IsoTimeMs(m.UntilMs).toString());
        // The deadline may already be past; the timer then fires at once and takes the message
        // down.
        ArmMessageTimer();
        break;
    case TMessageJournal::TLoad::Unreadable:
        emit Log(QString::fromStdString(FSign.Name + ": unreadable message journal " + error +
                                        "; the sign is read again"));
        // Served by EndJob once the sign answers and nothing else waits.
        FReadWanted = true;
        break;
    case TMessageJournal::TLoad::None: break;
    }
    // The first probe runs at once; after that, EndJob schedules the next one.
    ScheduleProbe(0);
}

// ---------------------------------------------------------------------------
// The queue.

bool TSignWorker::Queue(const QString &kind, std::function<void()> run, TReply reply, bool internal)
{
    // After Shutdown, every request is still accepted but answered with LineLost on a later
    // event-loop turn, so the caller never sees its reply before this returns.
    if (FShutdown) {
        TWorkOutcome o;
        o.Message = "the service is stopping";
        o.Failure = TSignFailure::LineLost;
        if (reply)
            QTimer::singleShot(0, this, [reply, o] { reply(o); });
        return true;
    }
    // Only API requests count against kMaxWaiting; internal jobs (probes, a message coming down,
    // reads after a reconnect) always get in. False tells the caller the queue is full.
    if (!internal && FJobs.size() >= kMaxWaiting)
        return false;
    FJobs.push_back(TJob{kind, std::move(run), std::move(reply)});
    // Posted rather than called, so a job never starts inside the caller's stack; StartNext
    // ignores the call while another job runs.
    QTimer::singleShot(0, this, [this] { StartNext(); });
    return true;
}

void TSignWorker::StartNext()
{
    // One job at a time: FRunning is set here and cleared only in EndJob, so every job's run must
    // end by calling EndJob exactly once.
    if (FRunning)
        return;
    if (FJobs.empty()) {
        // Nothing to do: the port is free for the window and the command line,
        // and an idle sign holds no thread and no descriptor.
        FSession.Close();
        return;
    }
    TJob job = std::move(FJobs.front());
    FJobs.pop_front();
    FRunning = true;
    FKind = job.Kind;
    FReply = std::move(job.Reply);
    // Reset per job, because the shared steps (FullRead, RunEdit) fill FOutcome step by step
    // instead of building it anew.
    FOutcome = TWorkOutcome();
    FJobStart = std::chrono::steady_clock::now();
    job.Run();
}

void TSignWorker::EndJob(TWorkOutcome outcome)
{
    // Cleared before the reply runs, so a reply that queues more work sees an idle worker.
    FRunning = false;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - FJobStart).count();
    emit OperationEnded(FKind, outcome.Ok, seconds);
    // Successful probes run every interval and are not logged; failed ones are.
    if (FKind != QLatin1String("probe") || !outcome.Ok)
        emit Log(QString::fromStdString(FSign.Name + ": ") + FKind +
                 (outcome.Ok ? QStringLiteral(" done") : QStringLiteral(" failed: ") + QString::fromStdString(outcome.Message)) +
                 QStringLiteral(" (%1 s)").arg(seconds, 0, 'f', 1));
    // Moved out first, so a reply that causes a new job to start cannot see or overwrite a stale
    // FReply.
    TReply reply = std::move(FReply);
    FReply = nullptr;
    if (reply)
        reply(outcome);
    // While stopping, no probe is rescheduled and no next job is started; the port is closed and
    // Shutdown's completion runs.
    if (FShutdown) {
        FSession.Close();
        if (FShutdownDone) {
            auto done = std::move(FShutdownDone);
            FShutdownDone = nullptr;
            done();
        }
        return;
    }
    // An offline sign is probed after its backoff (at least 1 s); otherwise after the normal
    // interval.
    ScheduleProbe(FState == TSignState::Offline ? std::max(FBackoffS, 1) : FOptions.ProbeIntervalS);
    // A sign that answers again gets what waited for it.
    if (FState == TSignState::Online) {
        // A message whose take-down failed earlier (FMessageDue) is queued again as soon as a job
        // shows the sign answering.
        if (FMessageDue && FMessage) {
            FMessageDue = false;
            TakeDownMessage(nullptr, true);
        }
        // The reread waits until the queue is empty, so it does not delay operations already
        // waiting.
        if (FReadWanted && FJobs.empty()) {
            FReadWanted = false;
            QueueRead(nullptr, true);
        }
    }
    // Always posted, even when nothing is waiting, so an empty queue reaches StartNext and closes
    // the session.
    QTimer::singleShot(0, this, [this] { StartNext(); });
}

void TSignWorker::NoteResult(const TSignResult &result)
{
    const TSignState before = FState;
    const TSignFailure failure = result.Failure();
    // Refused and NotVerified mean the sign replied, only not as wished, so it counts as online.
    bool answered = result.Ok() || failure == TSignFailure::Refused || failure == TSignFailure::NotVerified;
    // A timeout still counts as answered if the connection received any byte at all.
    if (failure == TSignFailure::NoAnswer) {
        const TSignController *controller = FSession.Controller();
        const TCOMConn *conn = controller ? controller->Connection() : nullptr;
        answered = conn && conn->BytesReceived() > 0;
    }
    if (answered) {
        FState = TSignState::Online;
        FLastSeen = QDateTime::currentDateTimeUtc();
        FBackoffS = 0;
        if (!FSession.Firmware().isEmpty())
            FFirmware = FSession.Firmware();
    } else if (failure == TSignFailure::LineLost && FSession.OpenError() == EBUSY) {
        FState = TSignState::Busy;
    } else {
        FState = TSignState::Offline;
        // Example: after three failures in a row the backoff is 1, then 2, then 4 seconds.
        FBackoffS = FBackoffS == 0 ? 1 : std::min(FBackoffS * 2, kMaxBackoffS);
    }
    if (FState != before) {
        // Coming back after being offline or busy triggers a full reread, since the sign may have
        // changed meanwhile; the very first answer does not.
        if (before != TSignState::Online && FState == TSignState::Online && before != TSignState::Unknown)
            FReadWanted = true;
        std::string why;
        if (FState != TSignState::Online)
            why = ": " + (FSession.Error().empty() ? result.FailureText() : FSession.Error());
        emit Log(QString::fromStdString(FSign.Name + ": " + SignStateName(FState) + why));
    }
    // Emitted after every result, since last_seen changes even when the state does not.
    emit Changed();
}

TWorkOutcome TSignWorker::FailureOutcome(const std::string &doing) const
{
    const TSignResult &r = FSession.Result();
    TWorkOutcome o;
    o.Ok = false;
    o.Failure = r.Failure();
    // A failed step always carries a failure kind; with none recorded, it is reported as NoAnswer.
    if (o.Failure == TSignFailure::None)
        o.Failure = TSignFailure::NoAnswer;
    // Prefers the result's text, then the session's error, then "no answer".
    const std::string text = r.FailureText().empty() ? FSession.Error() : r.FailureText();
    o.Message = doing + " failed: " + (text.empty() ? std::string("no answer") : text);
    // Steps holds the failed steps, followed by the failed writes.
    o.Steps = r.Failures;
    for (const std::string &w : r.WriteFailures)
        o.Steps.push_back(w);
    return o;
}

// ---------------------------------------------------------------------------
// Steps shared by the operations.

void TSignWorker::FullRead(TNext next)
{
    // On success the sign's whole model becomes FLast and FReadWanted is cleared. On failure
    // FOutcome holds the failure, and `next` decides how the job ends.
    FSession.FullReadAsync([this, next](bool ok) {
        NoteResult(FSession.Result());
        if (ok) {
            FLast.AssignValues(FSession.Model());
            FHaveRead = true;
            FLastRead = QDateTime::currentDateTimeUtc();
            FReadWanted = false;
            FOutcome.Ok = true;
            emit Changed();
        } else {
            FOutcome = FailureOutcome("reading the sign");
        }
        next(ok);
    });
}

// `touched` is the list of items the edit may change: only these are read before and after the
// write, and only these are checked. `after` runs before EndJob, so it can change state the reply
// will see.
void TSignWorker::RunEdit(std::vector<TItemRef> touched, TEdit edit, std::function<void(bool)> after)
{
    auto finish = [this, after](bool ok) {
        if (after)
            after(ok);
        EndJob(FOutcome);
    };
    auto change = [this, touched, edit, finish] {
        // The records as the sign holds them now.
        FSession.Model().AssignValues(FLast);
        FSession.RunAsync(StepsOfReads(touched), TSignOpKind::Other, "Reading", [this, touched, edit, finish](bool ok) {
            NoteResult(FSession.Result());
            if (!ok) {
                FOutcome = FailureOutcome("reading the sign");
                finish(false);
                return;
            }
            // `fresh` is the sign as just read and `target` is what the edit makes of it. Both are
            // shared, because the later callbacks outlive this one.
            auto fresh = std::make_shared<THWDataValidator>();
            fresh->AssignValues(FSession.Model());
            auto target = std::make_shared<THWDataValidator>();
            target->AssignValues(*fresh);
            std::string error;
            // An edit that returns false (a journal that cannot be written, for example) stops
            // before anything is sent, with FileRefused.
            if (!edit(*target, *fresh, error)) {
                FOutcome = TWorkOutcome();
                FOutcome.Failure = TSignFailure::FileRefused;
                FOutcome.Message = error;
                finish(false);
                return;
            }
            TDVCommandList list;
            // isDifferent also fills `list` with the commands that turn fresh into target; no
            // difference means nothing is written and the outcome is Unchanged.
            if (!fresh->isDifferent(target.get(), &list)) {
                FLast.AssignValues(*fresh);
                FOutcome = TWorkOutcome();
                FOutcome.Ok = true;
                FOutcome.Unchanged = true;
                emit Changed();
                finish(true);
                return;
            }
            FSession.WriteAsync(list, [this, touched, target, finish](bool written) {
                NoteResult(FSession.Result());
                if (!written) {
                    FOutcome = FailureOutcome("writing the sign");
                    finish(false);
                    return;
                }
                FSession.RunAsync(
                    StepsOfReads(touched), TSignOpKind::Other, "Reading back", [this, touched, target, finish](bool back) {
                        NoteResult(FSession.Result());
                        if (!back) {
                            FOutcome = FailureOutcome("reading back");
                            finish(false);
                            return;
                        }
                        std::vector<TItemRef> differing;
                        // Differences outside `touched` are ignored, since those items were not
                        // read back.
                        for (const TItemRef &item : FSession.Model().DifferingItems(*target))
                            if (std::find(touched.begin(), touched.end(), item) != touched.end())
                                differing.push_back(item);
                        // FLast takes what the sign holds even when verification fails, so the API
                        // shows the truth.
                        FLast.AssignValues(FSession.Model());
                        emit Changed();
                        FOutcome = TWorkOutcome();
                        if (!differing.empty()) {
                            FOutcome.Failure = TSignFailure::NotVerified;
                            FOutcome.Message = "the sign did not keep " + ItemNames(differing);
                            for (const TItemRef &item : differing)
                                FOutcome.Steps.push_back("read back " + ItemName(item));
                            finish(false);
                            return;
                        }
                        FOutcome.Ok = true;
                        finish(true);
                    });
            });
        });
    };
    // FLast is only meaningful after one full read; before that, the full read comes first, and
    // its failure ends the job.
    if (FHaveRead) {
        change();
        return;
    }
    // No read yet: the first one gives the rest of the configuration.
    FullRead([change, finish](bool ok) {
        if (ok)
            change();
        else
            finish(false);
    });
}

// ---------------------------------------------------------------------------
// Operations.

bool TSignWorker::Refresh(TReply reply)
{
    return QueueRead(std::move(reply), false);
}

bool TSignWorker::QueueRead(TReply reply, bool internal)
{
    // The read's reply is EndJob with whatever FullRead left in FOutcome.
    return Queue(QStringLiteral("read"), [this] { FullRead([this](bool) { EndJob(FOutcome); }); }, std::move(reply),
                 internal);
}

// While a message covers an item, settings are split: the mode and settings of the covered item go
// into the message's saved values (restored when it ends), and only the rest reach the sign.
// InList settings on that item still go through.
std::vector<TSetting> TSignWorker::DivertFromMessage(const std::vector<TSetting> &settings,
                                                     TUrgentMessage &message) const
{
    std::vector<TSetting> rest;
    const TItemRef item = message.Item();
    for (const TSetting &s : settings) {
        if (s.Key == TSettableKey::Mode) {
            message.SavedMode = s.Number;
            continue;
        }
        if (s.Item == item && s.Key != TSettableKey::InList) {
            // The saved record is loaded into a scratch model so ApplySettings can change it the
            // same way it changes a live one.
            THWDataValidator saved;
            saved.SetItemRecord(item, message.SavedItem);
            ApplySettings({s}, saved);
            message.SavedItem = saved.ItemRecord(item);
            continue;
        }
        rest.push_back(s);
    }
    return rest;
}

bool TSignWorker::SaveMessage(const std::optional<TUrgentMessage> &message, std::string &error)
{
    // An absent message clears the journal; a present one replaces its contents.
    const bool ok = message ? FJournal.Save(*message, error) : FJournal.Clear(error);
    if (!ok)
        error = "the message journal cannot be written: " + error;
    return ok;
}

bool TSignWorker::Change(std::vector<TSetting> settings, TReply reply)
{
    return Queue(
        QStringLiteral("change"),
        [this, settings] {
            RunEdit(TouchedItems(settings),
                    [this, settings](THWDataValidator &target, const THWDataValidator &, std::string &error) {
                        std::vector<TSetting> rest = settings;
                        if (FMessage) {
                            TUrgentMessage m = *FMessage;
                            rest = DivertFromMessage(settings, m);
                            // The journal is rewritten only when something was diverted; if it
                            // cannot be written, the whole change is refused and FMessage keeps
                            // its old values.
                            if (rest.size() != settings.size()) {
                                if (!SaveMessage(m, error))
                                    return false;
                                FMessage = m;
                            }
                        }
                        ApplySettings(rest, target);
                        return true;
                    });
        },
        std::move(reply));
}

bool TSignWorker::SetGraphic(int slot, const QImage &bitmap, TReply reply)
{
    return Queue(
        QStringLiteral("graphic"),
        [this, slot, bitmap] {
            const TItemRef item{TItemRef::Graphic, slot};
            RunEdit({item}, [this, item, bitmap](THWDataValidator &target, const THWDataValidator &, std::string &error) {
                // While the message shows this slot, only the saved picture changes. The target is
                // left alone, so RunEdit finds no difference and reports Unchanged.
                if (FMessage && FMessage->Item() == item) {
                    // The picture comes back after the message.
                    TUrgentMessage m = *FMessage;
                    THWDataValidator saved;
                    saved.SetItemRecord(item, m.SavedItem);
                    saved.SetGraphicPicture(item.Slot, bitmap);
                    m.SavedItem = saved.ItemRecord(item);
                    if (!SaveMessage(m, error))
                        return false;
                    FMessage = m;
                    return true;
                }
                target.SetGraphicPicture(item.Slot, bitmap);
                return true;
            });
        },
        std::move(reply));
}

bool TSignWorker::Backup(TReply reply)
{
    return Queue(
        QStringLiteral("backup"),
        [this] {
            FullRead([this](bool ok) {
                if (ok) {
                    THWDataValidator copy;
                    copy.AssignValues(FLast);
                    // The operator's configuration, not the message over it.
                    if (FMessage) {
                        copy.DisplayMode = FMessage->SavedMode;
                        copy.SetItemRecord(FMessage->Item(), FMessage->SavedItem);
                    }
                    FOutcome.Payload = BackupDocumentText(copy);
                }
                EndJob(FOutcome);
            });
        },
        std::move(reply));
}

bool TSignWorker::Restore(std::shared_ptr<THWDataValidator> document, TReply reply)
{
    return Queue(
        QStringLiteral("restore"),
        [this, document] {
            std::shared_ptr<THWDataValidator> doc = document;
            if (FMessage) {
                // The message stays up; the document's values for its item
                // and the display mode come back when it ends.
                TUrgentMessage m = *FMessage;
                // The document's mode and covered item go into the journal, and the copy sent
                // carries the message's own mode and item instead.
                m.SavedMode = doc->DisplayMode;
                m.SavedItem = doc->ItemRecord(m.Item());
                std::string error;
                if (!SaveMessage(m, error)) {
                    FOutcome = TWorkOutcome();
                    FOutcome.Failure = TSignFailure::FileRefused;
                    FOutcome.Message = error;
                    EndJob(FOutcome);
                    return;
                }
                FMessage = m;
                doc = std::make_shared<THWDataValidator>();
                doc->AssignValues(*document);
                doc->DisplayMode = m.MessageMode;
                doc->SetItemRecord(m.Item(), m.MessageItem);
            }
            FSession.RestoreAsync(*doc, [this](bool ok) {
                NoteResult(FSession.Result());
                // A complete read during the restore updates FLast even when the restore failed,
                // so the cache shows what the sign now holds.
                if (FSession.Result().Complete()) {
                    FLast.AssignValues(FSession.Model());
                    FHaveRead = true;
                    FLastRead = QDateTime::currentDateTimeUtc();
                    emit Changed();
                }
                if (ok) {
                    FOutcome = TWorkOutcome();
                    FOutcome.Ok = true;
                } else {
                    FOutcome = FailureOutcome("restoring the sign");
                    // When the check ran and items differ, the message names them instead of the
                    // generic failure.
                    if (FSession.Result().Checked && !FSession.Result().Differing.empty())
                        FOutcome.Message = "restoring the sign failed: the sign did not keep " +
                                           ItemNames(FSession.Result().Differing);
                }
                EndJob(FOutcome);
            });
        },
        std::move(reply));
}

bool TSignWorker::SetClock(const std::tm &local, TReply reply)
{
    return Queue(
        QStringLiteral("clock"),
        [this, local] {
            FSession.RunAsync(StepsOf(SetClockPlan(local)), TSignOpKind::Clock, "Setting clock", [this](bool ok) {
                NoteResult(FSession.Result());
                if (ok) {
                    FOutcome = TWorkOutcome();
                    FOutcome.Ok = true;
                } else {
                    FOutcome = FailureOutcome("setting the clock");
                }
                EndJob(FOutcome);
            });
        },
        std::move(reply));
}

bool TSignWorker::SetClockNow(bool onlyWhenOff, TReply reply)
{
    auto setNow = [this] {
        // Takes the injected clock's time in seconds and converts it to local time for the sign.
        const std::time_t now = static_cast<std::time_t>(Now() / 1000);
        std::tm local{};
        localtime_r(&now, &local);
        FSession.RunAsync(StepsOf(SetClockPlan(local)), TSignOpKind::Clock, "Setting clock", [this](bool ok) {
            NoteResult(FSession.Result());
            FOutcome = ok ? TWorkOutcome() : FailureOutcome("setting the clock");
            // Set after the choice, because FailureOutcome already sets Ok false and a fresh
            // outcome starts false too.
            FOutcome.Ok = ok;
            EndJob(FOutcome);
        });
    };
    return Queue(
        onlyWhenOff ? QStringLiteral("clock-sync") : QStringLiteral("clock"),
        [this, onlyWhenOff, setNow] {
            if (!onlyWhenOff) {
                setNow();
                return;
            }
            FSession.RunAsync(StepsOf(ReadClockPlan()), TSignOpKind::Clock, "Reading clock", [this, setNow](bool ok) {
                NoteResult(FSession.Result());
                if (!ok) {
                    FOutcome = FailureOutcome("reading the clock");
                    EndJob(FOutcome);
                    return;
                }
                const TLED_Clock &c = FSession.Model().Clock;
                std::tm sign{};
                // tm_year counts from 1900 and the sign's Year from 100 years later; tm_mon counts
                // from 0 and the sign's Month from 1.
                sign.tm_year = 100 + c.Year;
                sign.tm_mon = c.Month - 1;
                sign.tm_mday = c.Day;
                sign.tm_hour = c.Hour;
                sign.tm_min = c.Min;
                sign.tm_sec = c.Sec;
                // Lets mktime decide whether daylight saving applies, since the sign keeps local
                // time.
                sign.tm_isdst = -1;
                const std::time_t signTime = std::mktime(&sign);
                const double off = std::difftime(signTime, static_cast<std::time_t>(Now() / 1000));
                // Within 2 s counts as right. A sign 3 s ahead gives off = 3 and is set; a time
                // mktime cannot convert (-1) is set as well.
                if (signTime != static_cast<std::time_t>(-1) && std::fabs(off) <= 2) {
                    FOutcome = TWorkOutcome();
                    FOutcome.Ok = true;
                    FOutcome.Unchanged = true;
                    EndJob(FOutcome);
                    return;
                }
                emit Log(QString::fromStdString(FSign.Name + ": the clock is " +
                                                (signTime == static_cast<std::time_t>(-1)
                                                     ? std::string("not a valid time")
                                                     : std::to_string(static_cast<long long>(off)) + " s off") +
                                                "; setting it"));
                setNow();
            });
        },
        std::move(reply));
}

bool TSignWorker::ApplyDocument(std::shared_ptr<const THWDataValidator> document, TReply reply)
{
    // Every item is read, written and checked: the settings, every text slot and every graphic
    // slot.
    std::vector<TItemRef> all{TItemRef{TItemRef::Settings, 0}};
    for (int i = 0; i < LED_TEXT_COUNT; ++i)
        all.push_back(TItemRef{TItemRef::Text, i});
    for (int i = 0; i < LED_GRAPH_COUNT; ++i)
        all.push_back(TItemRef{TItemRef::Graphic, i});
    return Queue(
        QStringLiteral("restore"),
        [this, all, document] {
            RunEdit(all, [this, document](THWDataValidator &target, const THWDataValidator &, std::string &error) {
                // The whole document replaces the read values; the message's mode and item are
                // then put back so the message stays up.
                target.AssignValues(*document);
                if (FMessage) {
                    // The message stays up; the document's values for its
                    // item and the display mode come back when it ends.
                    TUrgentMessage m = *FMessage;
                    m.SavedMode = document->DisplayMode;
                    m.SavedItem = document->ItemRecord(m.Item());
                    if (!SaveMessage(m, error))
                        return false;
                    FMessage = m;
                    target.DisplayMode = m.MessageMode;
                    target.SetItemRecord(m.Item(), m.MessageItem);
                }
                return true;
            });
        },
        std::move(reply));
}

bool TSignWorker::HeldText(int slot, QString &text) const
{
    // False before the first full read, since FLast then holds no sign values.
    if (!FHaveRead)
        return false;
    const TItemRef item{TItemRef::Text, slot};
    // While the message covers this slot, the operator's saved text is returned, not the message.
    if (FMessage && FMessage->Item() == item) {
        THWDataValidator saved;
        saved.SetItemRecord(item, FMessage->SavedItem);
        text = saved.Text(slot);
    } else {
        text = FLast.Text(slot);
    }
    return true;
}

bool TSignWorker::HeldPicture(int slot, QImage &picture) const
{
    if (!FHaveRead)
        return false;
    const TItemRef item{TItemRef::Graphic, slot};
    // Same rule as HeldText, for pictures.
    if (FMessage && FMessage->Item() == item) {
        THWDataValidator saved;
        saved.SetItemRecord(item, FMessage->SavedItem);
        picture = saved.GraphicPicture(slot);
    } else {
        picture = FLast.GraphicPicture(slot);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The urgent message.

bool TSignWorker::PostMessage(const TMessageContent &content, int seconds, TReply reply)
{
    return Queue(
        QStringLiteral("message"),
        [this, content, seconds] {
            // Text goes to the configured message text slot and a picture to the configured
            // graphic slot, whatever slot the content names.
            const TItemRef item{content.Picture ? TItemRef::Graphic : TItemRef::Text,
                                content.Picture ? FOptions.MessageGraphicSlot : FOptions.MessageTextSlot};
            std::vector<TItemRef> touched{TItemRef{}, item};
            // Replacing a message that sits on another slot also touches the old slot, so its
            // saved record is written back in the same edit.
            if (FMessage && !(FMessage->Item() == item))
                AddItem(touched, FMessage->Item()); // the old message's item comes back
            RunEdit(
                touched,
                [this, content, seconds, item](THWDataValidator &target, const THWDataValidator &fresh,
                                               std::string &error) {
                    TUrgentMessage m;
                    if (FMessage) {
                        // What comes back is still what the sign held before the first message.
                        m = *FMessage;
                        if (!(m.Item() == item)) {
                            target.SetItemRecord(m.Item(), m.SavedItem);
                            m.SavedItem = fresh.ItemRecord(item);
                        }
                    } else {
                        m.SavedMode = fresh.DisplayMode;
                        m.SavedItem = fresh.ItemRecord(item);
                    }
                    m.Picture = content.Picture;
                    m.Text = content.Text;
                    m.Slot = item.Slot;
                    m.StartedMs = Now();
                    // Example: 30 seconds from a start of S ms gives UntilMs = S + 30000.
                    m.UntilMs = m.StartedMs + int64_t(seconds) * 1000;
                    if (content.Picture)
                        target.SetGraphicPicture(item.Slot, content.Bitmap);
                    else
                        target.SetText(item.Slot, content.Text);
                    // The display switches to the message's item, and that mode and record are
                    // kept to rebuild the message after a restore.
                    target.DisplayMode = ModeShowing(item);
                    m.MessageMode = target.DisplayMode;
                    m.MessageItem = target.ItemRecord(item);
                    // Journaled before anything is sent.
                    if (!SaveMessage(m, error))
                        return false;
                    FMessage = m;
                    return true;
                },
                [this](bool) {
                    // Whether or not the sign took it, the journal says what
                    // comes back, and when.
                    ArmMessageTimer();
                    emit Changed();
                });
        },
        std::move(reply));
}

bool TSignWorker::EndMessage(TReply reply)
{
    if (!FMessage) {
        TWorkOutcome o;
        o.Ok = true;
        o.Unchanged = true;
        if (reply)
            QTimer::singleShot(0, this, [reply, o] { reply(o); });
        return true;
    }
    // TakeDownMessage does not report whether its job got in, so a queue that grew means it did.
    // During shutdown the request is answered anyway, so it counts as accepted.
    const size_t before = FJobs.size();
    TakeDownMessage(std::move(reply), false);
    return FJobs.size() > before || FShutdown;
}

void TSignWorker::TakeDownMessage(TReply reply, bool internal)
{
    Queue(
        QStringLiteral("message-end"),
        [this] {
            // Checked again when the job runs: a job queued earlier may already have taken the
            // message down.
            if (!FMessage) {
                FOutcome = TWorkOutcome();
                FOutcome.Ok = true;
                FOutcome.Unchanged = true;
                EndJob(FOutcome);
                return;
            }
            const TUrgentMessage m = *FMessage;
            RunEdit(
                {TItemRef{}, m.Item()},
                [m](THWDataValidator &target, const THWDataValidator &, std::string &) {
                    target.DisplayMode = m.SavedMode;
                    target.SetItemRecord(m.Item(), m.SavedItem);
                    return true;
                },
                [this](bool ok) {
                    if (!ok) {
                        // Comes down as soon as the sign answers again.
                        FMessageDue = true;
                        return;
                    }
                    std::string error;
                    // A journal that cannot be cleared is only logged; the message ends in memory
                    // anyway, since the sign already shows the operator's content.
                    if (!SaveMessage(std::nullopt, error))
                        emit Log(QString::fromStdString(FSign.Name + ": " + error));
                    FMessage.reset();
                    FMessageTimer.stop();
                    emit Changed();
                });
        },
        std::move(reply), internal);
}

void TSignWorker::ArmMessageTimer()
{
    if (!FMessage || FShutdown)
        return;
    // A deadline already past clamps to 0, so the timer fires on the next event-loop turn; a long
    // one is waited out 10 s at a time.
    const int64_t left = std::clamp<int64_t>(FMessage->UntilMs - Now(), 0, kMaxTimerMs);
    FMessageTimer.start(static_cast<int>(left));
}

// ---------------------------------------------------------------------------
// Probing.

void TSignWorker::ScheduleProbe(int seconds)
{
    if (FShutdown)
        return;
    // Restarting the single-shot timer replaces any pending probe; negative seconds become 0.
    FProbeTimer.start(std::max(0, seconds) * 1000);
}

void TSignWorker::Probe()
{
    // A running or waiting job already shows whether the sign answers, so the probe just waits one
    // more interval.
    if (FRunning || !FJobs.empty()) {
        // The operations tell whether the sign answers.
        ScheduleProbe(FOptions.ProbeIntervalS);
        return;
    }
    Queue(
        QStringLiteral("probe"),
        [this] {
            // The firmware read is the smallest exchange that shows the sign answers; it is
            // internal and has no reply.
            FSession.RunAsync(StepsOfFirmwareRead(), TSignOpKind::Other, "Probing", [this](bool ok) {
                NoteResult(FSession.Result());
                FOutcome = TWorkOutcome();
                FOutcome.Ok = ok;
                if (!ok)
                    FOutcome = FailureOutcome("probing");
                EndJob(FOutcome);
            });
        },
        nullptr, true);
}

// ---------------------------------------------------------------------------

QJsonObject TSignWorker::Entry(bool withConfig) const
{
    QJsonObject o;
    o["name"] = QString::fromStdString(FSign.Name);
    o["port"] = QString::fromStdString(FSign.Port);
    o["state"] = SignStateName(FState);
    // A firmware string not yet known, and message and config when absent, become JSON null rather
    // than being left out.
    o["firmware"] = FFirmware.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(FFirmware);
    o["last_seen"] = IsoTime(FLastSeen);
    o["last_read"] = IsoTime(FLastRead);
    if (FMessage) {
        QJsonObject m;
        m["kind"] = FMessage->Picture ? "picture" : "text";
        m["text"] = FMessage->Text;
        m["item"] = QString::fromStdString(ItemName(FMessage->Item()));
        m["started"] = IsoTimeMs(FMessage->StartedMs);
        m["until"] = IsoTimeMs(FMessage->UntilMs);
        o["message"] = m;
    } else {
        o["message"] = QJsonValue::Null;
    }
    if (withConfig)
        o["config"] = FHaveRead ? QJsonValue(ConfigJson(FLast, FFirmware)) : QJsonValue(QJsonValue::Null);
    return o;
}

void TSignWorker::Shutdown(std::function<void()> done)
{
    // Set first, so any Queue call from a reply below is answered with LineLost rather than
    // queued.
    FShutdown = true;
    FProbeTimer.stop();
    FMessageTimer.stop();
    std::deque<TJob> waiting;
    waiting.swap(FJobs);
    // Waiting jobs are answered here and now, not on a later turn, and never run; internal jobs
    // have no reply and are dropped.
    for (TJob &job : waiting) {
        if (!job.Reply)
            continue;
        TWorkOutcome o;
        o.Failure = TSignFailure::LineLost;
        o.Message = "the service is stopping";
        job.Reply(o);
    }
    // With no job running, `done` is posted at once. Otherwise EndJob calls it when the running
    // job ends, bounded only by how long that job takes.
    if (!FRunning) {
        FSession.Close();
        QTimer::singleShot(0, this, [done] { done(); });
        return;
    }
    FShutdownDone = std::move(done);
}

} // namespace lumeno
