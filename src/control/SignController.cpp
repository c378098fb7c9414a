/*
 * Runs operations on the sign through the connection's command queue and reports when and how each
 * ends. An operation is a list of steps built from a plan, to which Queue adds a private end
 * marker. Queue tags each command with the operation id and step index and hands the plan to the
 * connection. Connection events arrive through event(): HandlePacket passes every answer to the
 * model applier and marks steps arrived or done, HandleSystem records timeouts, refusals and
 * markers, and HandleStatus abandons all work when the line goes. Operations sit in FOps in queue
 * order, and only the front one is followed; its end marker completes it, and a watchdog abandons
 * everything once the front's deadline passes.
 */
#include "SignController.h"

#include "Translations.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>

namespace lumeno {

namespace {

// End markers of the controller's own: never sent to the sign, and clear of
// the plans' markers (2, 3, 1000, 1100) and the notice values (1, 4).
constexpr int32_t kEndMarkerBase = 0x4C4D0000; // "LM" and 16 bits of the id

// Only the low 16 bits of the id go into the marker, so ids 1 and 65537 give the same value.
int32_t EndMarker(int id)
{
    return kEndMarkerBase | (id & 0xFFFF);
}
// Masks out the sign bit and the low 16 bits, so any id's marker matches the base.
bool IsEndMarker(int32_t value)
{
    return (value & 0x7FFF0000) == kEndMarkerBase;
}
// A command's tag: 16 bits of the operation id, 16 bits of the step index.
uint32_t MakeTag(int id, size_t step)
{
    // Id 3 at step 5 gives tag 0x00030005. FindByTag splits a tag the same way, and treats tag 0
    // as carrying no tag.
    return (static_cast<uint32_t>(id & 0xFFFF) << 16) | (step & 0xFFFF);
}

// How long a step may take at most beyond the queue's own time-out.
constexpr int kStepSlackMs = 1000;
// Added once per operation; Queue adds kStepSlackMs once per command when it sets the deadline.
constexpr int kOperationSlackMs = 5000;

std::string ItemNumber(int index)
{
    // Items are numbered from 1 for the operator, so index 0 reads "1".
    return std::to_string(index + 1);
}

std::string StatusText(int status)
{
    // A status outside the text table reads as lost.
    return (status >= 0 && static_cast<size_t>(status) < ConnStatusText.size())
               ? TrText("ConnStatus", ConnStatusText[static_cast<size_t>(status)])
               : TrText("SignController", "lost");
}

} // namespace

// ---------------------------------------------------------------------------
// Steps

std::string DescribeItem(const TLEDQueueItem &item)
{
    // Reads the command from the body: byte 2 carries the code (through LEDCode) and byte 6, when
    // there is one, the item index. Bodies shorter than 6 bytes are just called a command.
    if (item.IsMarker)
        return FillText(TrText("SignController", "marker %1"), {std::to_string(item.Marker)});
    const std::vector<uint8_t> &b = item.Body;
    if (b.size() < 6)
        return TrText("SignController", "command");
    const uint8_t code = LEDCode(b[2]);
    const bool hasIndex = b.size() >= 7;
    const int index = hasIndex ? b[6] : -1;
    switch (code) {
    case cmdReadFW: return TrText("SignController", "read firmware");
    case cmdReadClock: return TrText("SignController", "read clock");
    case cmdReadSettings: return TrText("SignController", "read settings");
    case cmdReset: return TrText("SignController", "reset");
    case cmdSetClock: return TrText("SignController", "set clock");
    case cmdWriteSettings: return TrText("SignController", "write settings");
    case cmdReadText:
        return hasIndex ? FillText(TrText("SignController", "read text %1"), {ItemNumber(index)})
                        : TrText("SignController", "read text");
    case cmdReadGraph:
        return hasIndex ? FillText(TrText("SignController", "read graphic %1"), {ItemNumber(index)})
                        : TrText("SignController", "read graphic");
    case cmdWriteText:
        return hasIndex ? FillText(TrText("SignController", "write text %1"), {ItemNumber(index)})
                        : TrText("SignController", "write text");
    case cmdWriteGraph:
        return hasIndex ? FillText(TrText("SignController", "write graphic %1"), {ItemNumber(index)})
                        : TrText("SignController", "write graphic");
    default: return FillText(TrText("SignController", "command %1"), {CommandName(code)});
    }
}

std::vector<TSignStep> StepsOf(const std::vector<TLEDQueueItem> &plan)
{
    std::vector<TSignStep> steps;
    steps.reserve(plan.size());
    for (const TLEDQueueItem &it : plan) {
        TSignStep s{it, DescribeItem(it)};
        // Read commands get the kind of answer they expect, and text and graphic reads also their
        // slot. Complete later fails any such step whose value never arrived. All other items keep
        // their default Expect.
        if (!it.IsMarker && it.Body.size() >= 6) {
            const uint8_t code = LEDCode(it.Body[2]);
            const int index = it.Body.size() >= 7 ? it.Body[6] : -1;
            switch (code) {
            case cmdReadFW: s.Expect = TAnswerKind::Firmware; break;
            case cmdReadClock: s.Expect = TAnswerKind::Clock; break;
            case cmdReadSettings: s.Expect = TAnswerKind::Settings; break;
            case cmdReadText:
                s.Expect = TAnswerKind::Text;
                s.Slot = index;
                break;
            case cmdReadGraph:
                s.Expect = TAnswerKind::Graph;
                s.Slot = index;
                break;
            default: break;
            }
        }
        steps.push_back(std::move(s));
    }
    return steps;
}

std::vector<TSignStep> StepsOfChangeList(const TDVCommandList &list)
{
    std::vector<TSignStep> steps;
    for (const TDVCommand &rec : list) {
        const std::vector<TLEDQueueItem> plan = ChangeRecordPlan(rec.UID, rec.Data.data(), rec.Data.size());
        // The item index is the record's first data byte, or 0 for a record without data. Text and
        // graphic pieces get a write label; a graphic in three pieces is labelled piece 1 of 3 to
        // piece 3 of 3. Other records keep DescribeItem's label.
        const int index = rec.Data.empty() ? 0 : rec.Data[0];
        for (size_t i = 0; i < plan.size(); ++i) {
            TSignStep s{plan[i], DescribeItem(plan[i])};
            if (rec.UID == UID_TEXT) {
                s.What = FillText(TrText("SignController", "write text %1"), {ItemNumber(index)});
            } else if (rec.UID == UID_GRAPH) {
                s.What = plan.size() > 1
                             ? FillText(TrText("SignController", "write graphic %1 (piece %2 of %3)"),
                                        {ItemNumber(index), std::to_string(i + 1), std::to_string(plan.size())})
                             : FillText(TrText("SignController", "write graphic %1"), {ItemNumber(index)});
            }
            steps.push_back(std::move(s));
        }
    }
    return steps;
}

const char *FailureName(TSignFailure failure)
{
    switch (failure) {
    case TSignFailure::None: return "none";
    case TSignFailure::NoAnswer: return "no_answer";
    case TSignFailure::Refused: return "refused";
    case TSignFailure::LineLost: return "line_lost";
    case TSignFailure::SilentLine: return "silent_line";
    case TSignFailure::NotVerified: return "not_verified";
    case TSignFailure::FileRefused: return "file_refused";
    }
    // Answers an enum value outside the listed cases.
    return "none";
}

TSignFailure TSignResult::Failure() const
{
    // Order matters: a refused file wins even over Ok, then a silent line, a lost line and a
    // refusal in that order. Failures without those flags mean no answer, and no failure at all
    // while not Ok means not verified.
    if (FileRefused)
        return TSignFailure::FileRefused;
    if (Ok())
        return TSignFailure::None;
    if (Silent)
        return TSignFailure::SilentLine;
    if (LineLost)
        return TSignFailure::LineLost;
    if (Refused)
        return TSignFailure::Refused;
    if (!Failures.empty() || !WriteFailures.empty())
        return TSignFailure::NoAnswer;
    return TSignFailure::NotVerified;
}

std::vector<TSignStep> StepsOfReads(const std::vector<TItemRef> &items)
{
    std::vector<TLEDQueueItem> plan;
    for (const TItemRef &item : items) {
        switch (item.Kind) {
        case TItemRef::Settings: plan.push_back(MakeReadItem(cmdReadSettings)); break;
        case TItemRef::Text: plan.push_back(MakeReadItem(cmdReadText, item.Slot)); break;
        case TItemRef::Graphic: plan.push_back(MakeReadItem(cmdReadGraph, item.Slot)); break;
        }
    }
    return StepsOf(plan);
}

std::vector<TSignStep> StepsOfFirmwareRead()
{
    return StepsOf({MakeReadItem(cmdReadFW)});
}

std::string TSignResult::FailureText() const
{
    if (Failures.empty())
        return std::string();
    std::string text;
    // Shows at most five failure texts: eight failures give five joined by "; " and then "; and 3
    // more". The count of failed commands is added unless the line was lost.
    const size_t shown = std::min<size_t>(Failures.size(), 5);
    for (size_t i = 0; i < shown; ++i) {
        if (i)
            text += "; ";
        text += Failures[i];
    }
    if (Failures.size() > shown)
        text += FillText(TrText("SignController", "; and %1 more"), {std::to_string(Failures.size() - shown)});
    if (!LineLost && FailedSteps > 0)
        text += TrCount("SignController", " (%n commands failed)", nullptr, FailedSteps);
    return text;
}

std::string TSignResult::WriteFailureText() const
{
    // Reuses FailureText on a temporary result that holds only the write failures, each counted as
    // one failed step.
    TSignResult write;
    write.Failures = WriteFailures;
    write.FailedSteps = static_cast<int>(WriteFailures.size());
    return write.FailureText();
}

// ---------------------------------------------------------------------------
// Controller

TSignController::TSignController(TCOMConn *conn, THWDataValidator *model, QObject *parent)
    : QObject(parent), FConn(conn), FModel(model), FApplier(model)
{
    // Registering TSignResult lets it be carried by queued signal connections.
    qRegisterMetaType<TSignResult>();
    FWatchdog.setSingleShot(true);
    // Single-shot: ArmWatchdog starts it again, aimed at the front operation's deadline.
    connect(&FWatchdog, &QTimer::timeout, this, [this] { CheckDeadline(); });
    if (FConn)
        FConnected = FConn->Connected() == stConnected;
}

TSignController::~TSignController()
{
    // Registers this object again with no message kinds and no requests.
    if (FListening && FConn)
        FConn->AddWindowListener(this, TCOMMsgKinds(), {});
}

void TSignController::Listen()
{
    // Listens at most once; a second call, or a call without a connection, does nothing.
    if (FListening || !FConn)
        return;
    FListening = true;
    FConn->AddWindowListener(this, AllMsgKinds(), {REQ_ALL_PACKETS});
}

bool TSignController::event(QEvent *e)
{
    // Cast first: it also takes over what the connection's thread published.
    TCOMEvent *ev = TCOMEvent::Cast(e);
    if (ev == nullptr)
        return QObject::event(e);
    const int type = ev->Message();
    const TCOMMessage *rec = ev->Record();
    if (rec != nullptr) {
        const uint8_t *d = rec->Data;
        // A negative size counts as empty, and a null data pointer gives an empty copy.
        const size_t n = rec->DataSize > 0 ? static_cast<size_t>(rec->DataSize) : 0;
        const int32_t value = rec->Value;
        const uint32_t tag = rec->Tag;
        // Copies first: the record goes back to the pool before any handler
        // can start a nested event loop.
        const std::vector<uint8_t> bytes(d, d + (d ? n : 0));
        ev->Release();
        switch (type) {
        case WM_COM_STAT:
            // The connection state is the first data byte; a status without data is ignored.
            if (!bytes.empty())
                HandleStatus(bytes[0], value);
            break;
        case WM_COM_PACKET: HandlePacket(bytes.data(), bytes.size()); break;
        case WM_COM_SYSTEM: HandleSystem(value, tag, bytes.data(), bytes.size()); break;
        default: break;
        }
        // Every connection event is consumed here. One without a record is only released.
        return true;
    }
    ev->Release();
    return true;
}

// --- queueing -------------------------------------------------------------------

int TSignController::Queue(std::vector<TSignStep> steps, TSignOpKind kind, const std::string &label)
{
    // Ids grow by one and wrap to 1 past 0x7FFFFFF0, so they stay positive, and 0 never names an
    // operation; HandleSystem uses 0 to mean no match.
    const int id = FNextId++;
    if (FNextId > 0x7FFFFFF0)
        FNextId = 1;
    FLastQueued = id;
    // The end marker is the last step, so HandleSystem learns when the queue has got past this
    // operation.
    steps.push_back({MakeMarkerItem(EndMarker(id)), "end"});
    TOp op;
    op.Id = id;
    op.Kind = kind;
    op.Label = label;
    op.Result.Id = id;
    op.Result.Kind = kind;
    op.Result.Label = label;
    // Done, Failed and Arrived hold one flag per step, the end marker included.
    op.Done.assign(steps.size(), 0);
    op.Failed.assign(steps.size(), 0);
    op.Arrived.assign(steps.size(), 0);

    std::vector<TLEDQueueItem> plan;
    plan.reserve(steps.size());
    int commands = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        TLEDQueueItem item = steps[i].Item;
        if (!item.IsMarker) {
            // Markers get no tag. Commands are tagged so timeouts and refusals reach their own
            // step, and only commands count towards the deadline.
            item.Tag = MakeTag(id, i);
            ++commands;
        }
        plan.push_back(std::move(item));
    }
    op.Steps = std::move(steps);
    if (FBounded && FConn) {
        // A queue timeout of 2000 ms and a delay of 50 ms give 2000 + 150 + 1000 = 3150 ms per
        // command. Three commands then allow 5000 + 9450 = 14450 ms. Without FBounded no deadline
        // is set.
        const int64_t perCommand =
            int64_t(FConn->Queue().Timeout()) + 3 * int64_t(FConn->Queue().Delay()) + kStepSlackMs;
        op.Deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kOperationSlackMs + perCommand * commands);
    }
    FOps.push_back(std::move(op));
    if (kind == TSignOpKind::Read)
        FLastRead = id;
    // The operation is already in FOps here, so Finish can find it and emit Finished with this
    // failure.
    if (!FConn || FConn->Connected() != stConnected) {
        // Nothing can be sent: the operation ends at once, failed.
        TOp &back = FOps.back();
        back.Result.LineLost = true;
        back.Result.Failures.push_back(TrText("SignController", "not connected"));
        Finish(id);
        return id;
    }
    FConn->AddCQItems(plan);
    // Progress is reported only if this operation runs now; a later one reports when it reaches
    // the front.
    if (FOps.size() == 1)
        ReportProgress(FOps.front());
    // Aims the watchdog at the front operation's deadline, which may be this one's.
    ArmWatchdog();
    return id;
}

int TSignController::Read()
{
    return Queue(StepsOf(FullReadPlan()), TSignOpKind::Read, TrText("SignController", "Reading"));
}

int TSignController::Write(const TDVCommandList &list)
{
    return Queue(StepsOfChangeList(list), TSignOpKind::Write, TrText("SignController", "Writing"));
}

int TSignController::Restore(const THWDataValidator &document)
{
    THWDataValidator empty;
    TDVCommandList list;
    // Builds the change list from an empty model to the document; that list is written first, then
    // read back.
    empty.SaveToCommands(&document, &list);
    const int write = Write(list);
    const int read = Read();
    // Marks the read to compare the sign's values with the document and to carry the write's
    // failures.
    VerifyRead(read, document, write);
    return read;
}

void TSignController::VerifyRead(int readId, const THWDataValidator &document, int writeId)
{
    TOp *op = Find(readId);
    // Only a pending read can be given a check; an ended or unknown id is left alone.
    if (!op || op->Kind != TSignOpKind::Read)
        return;
    op->Verify = std::make_unique<THWDataValidator>();
    op->Verify->AssignValues(document);
    // Finish uses WriteOf to forward the write's failures to this read.
    op->WriteOf = writeId;
    op->Result.Restore = true;
}

int TSignController::ReadClock()
{
    return Queue(StepsOf(ReadClockPlan()), TSignOpKind::Clock, TrText("SignController", "Reading clock"));
}

int TSignController::SetClock(const std::tm &local)
{
    return Queue(StepsOf(SetClockPlan(local)), TSignOpKind::Clock, TrText("SignController", "Setting clock"));
}

int TSignController::Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label)
{
    return Queue(steps, kind, label);
}

bool TSignController::Pending(int id) const
{
    return std::any_of(FOps.begin(), FOps.end(), [id](const TOp &op) { return op.Id == id; });
}

bool TSignController::ReadPendingAfter(int id) const
{
    // Ids grow in queue order; `id` itself may have ended already.
    return std::any_of(FOps.begin(), FOps.end(),
                       [id](const TOp &op) { return op.Kind == TSignOpKind::Read && op.Id > id; });
}

bool TSignController::Busy(TSignOpKind kind) const
{
    return std::any_of(FOps.begin(), FOps.end(), [kind](const TOp &op) { return op.Kind == kind; });
}

TSignController::TOp *TSignController::Find(int id)
{
    for (TOp &op : FOps)
        if (op.Id == id)
            return &op;
    return nullptr;
}

TSignController::TOp *TSignController::FindByTag(uint32_t tag, size_t &step)
{
    if (tag == 0)
        return nullptr;
    // Only 16 bits of the id survive in a tag, so the first pending operation whose low bits match
    // and that has that step is taken.
    const int idBits = static_cast<int>(tag >> 16);
    step = tag & 0xFFFF;
    for (TOp &op : FOps)
        if ((op.Id & 0xFFFF) == idBits && step < op.Steps.size())
            return &op;
    return nullptr;
}

// --- following the queue ----------------------------------------------------------

void TSignController::Fail(TOp &op, size_t step, const std::string &what)
{
    op.Result.Failures.push_back(what);
    // A step counts once in FailedSteps however many texts it collects. A step out of range, a
    // command not queued here, adds only the text.
    if (step < op.Failed.size() && !op.Failed[step]) {
        op.Failed[step] = 1;
        ++op.Result.FailedSteps;
    }
}

void TSignController::FinishUpTo(TOp &op, size_t step)
{
    // The queue works through steps in order, so this step and every one before it are done.
    for (size_t i = 0; i <= step && i < op.Done.size(); ++i)
        op.Done[i] = 1;
    ReportProgress(op);
}

void TSignController::ReportProgress(const TOp &op)
{
    int total = 0, done = 0;
    // Markers do not count: three commands and an end marker, with two commands done, report 2 of
    // 3.
    for (size_t i = 0; i < op.Steps.size(); ++i) {
        if (op.Steps[i].Item.IsMarker)
            continue;
        ++total;
        if (op.Done[i])
            ++done;
    }
    emit Progress(done, total, QString::fromStdString(op.Label));
}

void TSignController::HandleStatus(int status, int32_t value)
{
    switch (status) {
    // A new connection clears the applier, so nothing from before the connection carries into new
    // answers.
    case stConnected:
        FConnected = true;
        FApplier.Reset();
        break;
    case stDisconnectedFromDevice:
    case stReadTimeout:
    case stDisconnected:
    case stDisconnecting:
        // Acts only if the line was up or work is pending. The reason names the first unfinished
        // step of the front operation, if that step is a command, and every pending operation is
        // flagged LineLost and abandoned.
        if (FConnected || !FOps.empty()) {
            FConnected = false;
            if (!FOps.empty()) {
                const TOp &op = FOps.front();
                std::string where;
                for (size_t i = 0; i < op.Steps.size(); ++i) {
                    if (!op.Done[i]) {
                        if (!op.Steps[i].Item.IsMarker)
                            where = FillText(TrText("SignController", " while waiting for %1"), {op.Steps[i].What});
                        break;
                    }
                }
                const std::string port = FPortName.empty()
                                             ? TrText("SignController", "the port")
                                             : FillText(TrText("SignController", "the port %1"), {FPortName});
                // A close names the port only; a loss also gives the status text.
                const std::string reason =
                    status == stDisconnecting || status == stDisconnected
                        ? FillText(TrText("SignController", "%1 was closed%2"), {port, where})
                        : FillText(TrText("SignController", "%1 was lost (%2)%3"), {port, StatusText(status), where});
                for (TOp &o : FOps)
                    o.Result.LineLost = true;
                AbandonAll(reason);
            }
        }
        break;
    default: break;
    }
    // The status is passed on in every case, also for states handled nowhere above.
    emit Status(status, value);
}

TAppliedAnswer TSignController::HandlePacket(const uint8_t *frame, size_t size)
{
    TLEDFrame f;
    // A missing or unparsable frame is ignored and changes nothing.
    if (frame == nullptr || !ParseLEDFrame(frame, size, f))
        return TAppliedAnswer{};
    // The model takes every answer, whichever operation runs.
    const TAppliedAnswer a = FApplier.Apply(f);
    if (a.Kind == TAnswerKind::Firmware)
        FFirmware = a.FirmwareText;
    // Without a pending operation, an answer only updates the model.
    if (FOps.empty())
        return a;
    TOp &op = FOps.front();
    // The value a read step expects has arrived.
    if (a.Kind == TAnswerKind::Firmware || a.Kind == TAnswerKind::Clock || a.Kind == TAnswerKind::Settings ||
        a.Kind == TAnswerKind::Text || a.Kind == TAnswerKind::Graph) {
        const bool slotted = a.Kind == TAnswerKind::Text || a.Kind == TAnswerKind::Graph;
        // The first step of the front operation that expects this kind gets its Arrived flag; text
        // and graphic steps must also match the slot.
        for (size_t i = 0; i < op.Steps.size(); ++i) {
            if (op.Steps[i].Expect == a.Kind && (!slotted || op.Steps[i].Slot == a.Slot)) {
                op.Arrived[i] = 1;
                break;
            }
        }
    }
    // Only frames carrying the answer bit can finish a step.
    if (!(f.Command & LED_ANSWER_BIT))
        return a;
    // The first unfinished command is the one the queue waits for.
    size_t cur = 0;
    // cur is the first step not yet done. If that step is a marker, or all steps are done, the
    // answer finishes nothing.
    while (cur < op.Done.size() && op.Done[cur])
        ++cur;
    if (cur >= op.Steps.size() || op.Steps[cur].Item.IsMarker)
        return a;
    const TSignStep &step = op.Steps[cur];
    const bool multi = step.Item.MultiResponse;
    const uint8_t want = step.Item.Body.size() > 2 ? LEDCode(step.Item.Body[2]) : 0;
    // An acknowledge finishes a single-response command and every step before it.
    if (IsLEDAcknowledge(f)) {
        if (!multi)
            FinishUpTo(op, cur); // a read goes on waiting for its data
        return a;
    }
    if (LEDCode(f.Command) != want)
        return a; // an answer to another command: the queue drops it too
    // A matching answer ends the command on the last flag. A single-response command also ends on
    // the more flag.
    if (f.Flag == LED_FLAG_LAST || (!multi && f.Flag == LED_FLAG_MORE))
        FinishUpTo(op, cur);
    return a;
}

void TSignController::HandleSystem(int32_t value, uint32_t tag, const uint8_t *data, size_t size)
{
    if (value == SYS_COMMAND_TIMEOUT || value == SYS_ERROR_ACK) {
        if (value == SYS_COMMAND_TIMEOUT)
            FApplier.Reset(); // a graphic cut short must not join the next answer
        size_t step = 0;
        TOp *op = FindByTag(tag, step);
        if (!op) {
            // A command the controller did not queue: charge it to the
            // running operation, named by its code.
            if (FOps.empty())
                return;
            op = &FOps.front();
            // A step index equal to the step count marks a command that is not one of this
            // operation's. Fail then adds text only, and no step is marked done.
            step = op->Steps.size();
        }
        const std::string what =
            step < op->Steps.size()
                ? op->Steps[step].What
                : (size >= 4 && data ? FillText(TrText("SignController", "command %1"), {CommandName(data[3])})
                                     : TrText("SignController", "a command"));
        if (value == SYS_ERROR_ACK) {
            // The sign's status is data byte 7, or 0 when the data is shorter.
            const int status = (data && size > 7) ? data[7] : 0;
            op->Result.Refused = true;
            Fail(*op, step,
                 FillText(TrText("SignController", "the sign refused %1 (status %2)"), {what, std::to_string(status)}));
            return;
        }
        Fail(*op, step, FillText(TrText("SignController", "no answer to %1"), {what}));
        // A full read whose first command found a line that never sent a
        // byte is hopeless: stop it there instead of waiting out every
        // command.
        if (op->Kind == TSignOpKind::Read && op == &FOps.front() && FConn && FConn->BytesReceived() == 0) {
            size_t first = 0;
            while (first < op->Steps.size() && op->Steps[first].Item.IsMarker)
                ++first;
            if (step == first) {
                op->Result.Silent = true;
                AbandonAll(TrText("SignController", "no answer from the sign"));
                return;
            }
        }
        // The queue has moved past a timed-out command, so it and every earlier step count as
        // done.
        if (step < op->Steps.size())
            FinishUpTo(*op, step);
        return;
    }

    if (FOps.empty())
        return;
    // A marker: everything queued before it is behind the queue now.
    TOp &op = FOps.front();
    // The first unfinished marker step with this value, and every step before it, are marked done.
    for (size_t i = 0; i < op.Steps.size(); ++i) {
        if (!op.Done[i] && op.Steps[i].Item.IsMarker && op.Steps[i].Item.Marker == value) {
            FinishUpTo(op, i);
            break;
        }
    }
    if (value == LED_MARKER_READ_START) {
        // The applier is cleared at the start of a read, so the read's answers start afresh.
        FApplier.Reset();
        emit ReadStarted(op.Id);
    } else if (value == LED_MARKER_WRITE_START) {
        emit WriteStarted(op.Id);
    } else if (IsEndMarker(value)) {
        // Operations end in queue order; an end marker also closes any
        // operation before it whose own end never came back.
        int id = 0;
        // Finds the operation this end marker belongs to. A value that matches no pending
        // operation leaves id 0 and ends nothing; otherwise front operations are completed and
        // finished up to that one.
        for (const TOp &o : FOps)
            if (EndMarker(o.Id) == value) {
                id = o.Id;
                break;
            }
        while (id != 0 && !FOps.empty()) {
            const int front = FOps.front().Id;
            Complete(FOps.front());
            Finish(front);
            if (front == id)
                break;
        }
        // The next operation now runs, so its progress is reported from its start.
        if (!FOps.empty())
            ReportProgress(FOps.front());
    }
}

// Decides what a finished operation amounts to.
void TSignController::Complete(TOp &op)
{
    for (size_t i = 0; i < op.Steps.size(); ++i) {
        const TSignStep &s = op.Steps[i];
        // A step that expected a value, got none and has no failure yet is failed now.
        if (s.Expect == TAnswerKind::Other || op.Arrived[i] || op.Failed[i])
            continue;
        // Answered, yet no valid value: put down to another command, or
        // dropped as damaged by the graphic reassembly.
        switch (s.Expect) {
        case TAnswerKind::Firmware: Fail(op, i, TrText("SignController", "no firmware answer arrived")); break;
        case TAnswerKind::Clock: Fail(op, i, TrText("SignController", "no clock answer arrived")); break;
        case TAnswerKind::Settings: Fail(op, i, TrText("SignController", "no settings answer arrived")); break;
        case TAnswerKind::Text:
            Fail(op, i, FillText(TrText("SignController", "no valid answer for text %1"), {ItemNumber(s.Slot)}));
            break;
        case TAnswerKind::Graph:
            Fail(op, i, FillText(TrText("SignController", "no valid answer for graphic %1"), {ItemNumber(s.Slot)}));
            break;
        default: break;
        }
    }
    // The comparison runs only when the read result reports itself complete. Differing then lists
    // the items where the read-back model differs from the document.
    if (op.Verify && FModel && op.Result.Complete()) {
        op.Result.Checked = true;
        op.Result.Differing = op.Verify->DifferingItems(*FModel);
    }
}

void TSignController::Finish(int id)
{
    auto it = std::find_if(FOps.begin(), FOps.end(), [id](const TOp &op) { return op.Id == id; });
    if (it == FOps.end())
        return;
    // The result is moved out and the operation erased before the write's failures are forwarded
    // and Finished is emitted, so a handler of Finished sees FOps without it.
    TSignResult result = std::move(it->Result);
    FOps.erase(it);
    // A restore's read reports what failed while writing.
    if (result.Kind == TSignOpKind::Write)
        for (TOp &o : FOps)
            if (o.WriteOf == id) {
                o.Result.WriteFailures = result.Failures;
                o.Result.Refused = o.Result.Refused || result.Refused;
                // A lost line with no failure text of its own still gives the read one write
                // failure.
                if (result.LineLost && o.Result.WriteFailures.empty())
                    o.Result.WriteFailures.push_back(TrText("SignController", "the line was lost"));
            }
    if (result.Kind == TSignOpKind::Read)
        FLastReadResult = result;
    // Aims the watchdog at the new front operation, or stops it when none is left.
    ArmWatchdog();
    emit Finished(result);
}

void TSignController::AbandonAll(const std::string &reason)
{
    if (FOps.empty())
        return;
    // Clears the connection's queue and the applier before the operations are finished.
    if (FConn)
        FConn->Queue().Clear();
    FApplier.Reset();
    std::vector<int> ids;
    for (TOp &op : FOps) {
        ids.push_back(op.Id);
        op.Result.Failures.push_back(reason);
        // Each abandoned operation counts at least one failed step, unless the line was lost.
        if (op.Result.FailedSteps == 0 && !op.Result.LineLost)
            op.Result.FailedSteps = 1;
    }
    // Ids are collected first, because Finish erases from FOps.
    for (int id : ids)
        Finish(id);
}

void TSignController::ArmWatchdog()
{
    // The watchdog stops when unbounded or idle. Otherwise it fires at the front operation's
    // deadline, clamped to 0..24 hours so the interval fits an int.
    if (!FBounded || FOps.empty()) {
        FWatchdog.stop();
        return;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(FOps.front().Deadline - std::chrono::steady_clock::now());
    FWatchdog.start(static_cast<int>(std::clamp<int64_t>(left.count(), 0, 24LL * 3600 * 1000)));
}

void TSignController::CheckDeadline()
{
    if (FOps.empty())
        return;
    const TOp &op = FOps.front();
    // A timeout before the front operation's deadline, for instance after the front changed, only
    // re-aims the watchdog.
    if (std::chrono::steady_clock::now() < op.Deadline) {
        ArmWatchdog();
        return;
    }
    // Names the first unfinished step, or the end when nothing else is left.
    std::string waiting = TrText("SignController", "the end");
    for (size_t i = 0; i < op.Steps.size(); ++i)
        if (!op.Done[i]) {
            waiting = op.Steps[i].What;
            break;
        }
    AbandonAll(FillText(TrText("SignController", "the sign did not finish in time (waiting for %1)"), {waiting}));
}

} // namespace lumeno
