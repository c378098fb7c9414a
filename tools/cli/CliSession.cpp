#include "CliSession.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "PALED.h"

namespace lumeno {

namespace {

// A marker of our own behind every plan: the queue hands it back only after
// every command before it has been answered (and acknowledged) or has timed
// out. It never reaches the sign.
constexpr int32_t kCliEndMarker = 0x434C49; // "CLI"

// How long opening a port may take at most (probe, opening, first status).
constexpr int kConnectBoundMs = 15000;

std::string ItemName(int index) { return std::to_string(index + 1); }

} // namespace

std::string DescribeItem(const TLEDQueueItem &item)
{
    if (item.IsMarker)
        return "marker " + std::to_string(item.Marker);
    const std::vector<uint8_t> &b = item.Body;
    if (b.size() < 6)
        return "command";
    const uint8_t code = LEDCode(b[2]);
    const bool hasIndex = b.size() >= 7;
    const int index = hasIndex ? b[6] : -1;
    switch (code) {
    case cmdReadFW: return "read firmware";
    case cmdReadClock: return "read clock";
    case cmdReadSettings: return "read settings";
    case cmdReset: return "reset";
    case cmdSetClock: return "set clock";
    case cmdWriteSettings: return "write settings";
    case cmdReadText: return hasIndex ? "read text " + ItemName(index) : "read text";
    case cmdReadGraph: return hasIndex ? "read graphic " + ItemName(index) : "read graphic";
    case cmdWriteText: return hasIndex ? "write text " + ItemName(index) : "write text";
    case cmdWriteGraph: return hasIndex ? "write graphic " + ItemName(index) : "write graphic";
    default: return std::string("command ") + CommandName(code);
    }
}

std::vector<TCliStep> StepsOf(const std::vector<TLEDQueueItem> &plan)
{
    std::vector<TCliStep> steps;
    steps.reserve(plan.size());
    for (const TLEDQueueItem &it : plan)
        steps.push_back({it, DescribeItem(it)});
    return steps;
}

std::vector<TCliStep> StepsOfChangeList(const TDVCommandList &list)
{
    std::vector<TCliStep> steps;
    for (const TDVCommand &rec : list) {
        const std::vector<TLEDQueueItem> plan =
            ChangeRecordPlan(rec.UID, rec.Data.data(), rec.Data.size());
        const int index = rec.Data.empty() ? 0 : rec.Data[0];
        for (size_t i = 0; i < plan.size(); ++i) {
            TCliStep s{plan[i], DescribeItem(plan[i])};
            if (rec.UID == UID_TEXT)
                s.What = "write text " + ItemName(index);
            else if (rec.UID == UID_GRAPH) {
                s.What = "write graphic " + ItemName(index);
                if (plan.size() > 1)
                    s.What += " (piece " + std::to_string(i + 1) + " of " + std::to_string(plan.size()) + ")";
            }
            steps.push_back(std::move(s));
        }
    }
    return steps;
}

TCliSession::TCliSession() : FConn(std::make_unique<TCOMConn>())
{
    // A tool gives up at once when a port cannot be opened: one attempt.
    FConn->SetConnectAttempts(0);
    FConn->SetReconnectTimeout(100);
    FConn->AddWindowListener(this, AllMsgKinds(), {REQ_ALL_PACKETS});
}

TCliSession::~TCliSession()
{
    FConn->AddWindowListener(this, TCOMMsgKinds(), {});
    FConn.reset(); // stops both threads and closes the port
}

bool TCliSession::Connect(const std::string &port, TBaudRate rate, int timeoutMs)
{
    FPort = port;
    FConn->SetPort(port);
    FConn->SetBaudrate(rate);
    FConn->Queue().SetTimeout(timeoutMs);
    FConnected = false;
    FConnectFailed = false;
    if (!FConn->Connect()) {
        FError = TCOMConn::OpenFailureLine(FConn->LastOpenError(), port);
        return false;
    }
    QEventLoop loop;
    FLoop = &loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A network port may spend its connect time-out twice (reaching the
    // server, then the Telnet negotiation) before it gives up.
    const int boundMs = kConnectBoundMs + 2 * static_cast<int>(FConn->ConnectTimeout());
    bound.start(boundMs);
    if (!FConnected && !FConnectFailed)
        loop.exec();
    FLoop = nullptr;
    if (FConnected)
        return true;
    if (FConnectFailed) {
        FError = TCOMConn::OpenFailureLine(FOpenError, port);
    } else {
        FError = "cannot open " + port + ": no answer from the connection within " +
                 std::to_string(boundMs / 1000) + " s";
    }
    return false;
}

size_t TCliSession::Current() const
{
    for (size_t i = 0; i < FDone.size(); ++i)
        if (!FDone[i])
            return i;
    return FDone.size();
}

void TCliSession::FinishUpTo(size_t index)
{
    for (size_t i = 0; i <= index && i < FDone.size(); ++i)
        FDone[i] = true;
    ReportProgress();
}

void TCliSession::ReportProgress()
{
    if (!FProgress)
        return;
    int total = 0, done = 0;
    for (size_t i = 0; i < FSteps.size(); ++i) {
        if (FSteps[i].Item.IsMarker)
            continue;
        ++total;
        if (FDone[i])
            ++done;
    }
    FProgress(done, total, FLabel);
}

void TCliSession::Fail(const std::string &what) { FFailures.push_back(what); }

void TCliSession::Stop()
{
    FFinished = true;
    if (FLoop)
        FLoop->quit();
}

bool TCliSession::Run(const std::vector<TCliStep> &steps, THWDataValidator *model, const std::string &label)
{
    FFailures.clear();
    FErrorAckNotices = 0;
    FErrorAckNamed = 0;
    FLabel = label;
    if (!FConnected || FLost) {
        Fail(FLost ? "the port was lost" : "not connected");
        return false;
    }
    FSteps = steps;
    FSteps.push_back({MakeMarkerItem(kCliEndMarker), "end"});
    FEndMarker = kCliEndMarker;
    FDone.assign(FSteps.size(), false);
    FFrames.clear();
    TpaLED framer;
    std::vector<TLEDQueueItem> plan;
    plan.reserve(FSteps.size());
    int64_t boundMs = 5000;
    const int64_t perCommand = FConn->Queue().Timeout() + 3 * FConn->Queue().Delay() + 1000;
    for (const TCliStep &s : FSteps) {
        plan.push_back(s.Item);
        if (s.Item.IsMarker) {
            FFrames.emplace_back();
        } else {
            FFrames.push_back(framer.FormatCommand(s.Item.Body));
            boundMs += perCommand;
        }
    }
    FApplier.SetModel(model);
    FApplier.Reset();
    FTextSlots = FGraphSlots = 0;
    FClockArrived = FSettingsArrived = FFirmwareArrived = false;
    FFinished = false;
    ReportProgress();

    QEventLoop loop;
    FLoop = &loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(static_cast<int>(std::min<int64_t>(boundMs, 24 * 3600 * 1000)));
    FConn->AddCQItems(plan);
    if (!FFinished)
        loop.exec();
    FLoop = nullptr;
    FApplier.SetModel(nullptr);

    if (!FFinished && !FLost) {
        const size_t cur = Current();
        Fail("the sign did not finish in time (waiting for " +
             (cur < FSteps.size() ? FSteps[cur].What : std::string("the end")) + ")");
    }
    // Error acknowledges that could not be put down to a command.
    for (int i = FErrorAckNamed; i < FErrorAckNotices; ++i)
        Fail("the sign refused a command");
    FSteps.clear();
    FFrames.clear();
    FDone.clear();
    return FFailures.empty() && !FLost;
}

bool TCliSession::FullRead(THWDataValidator &model)
{
    model.Clear();
    FFirmware.clear();
    bool ok = Run(StepsOf(FullReadPlan()), &model, "Reading");
    if (ok) {
        // Every command finished, yet an answer may have been put down to the
        // wrong command or dropped as damaged by the graphic reassembly.
        if (!FFirmwareArrived)
            Fail("no firmware answer arrived");
        if (!FClockArrived)
            Fail("no clock answer arrived");
        if (!FSettingsArrived)
            Fail("no settings answer arrived");
        for (int i = 0; i < LED_TEXT_COUNT; ++i)
            if (!(FTextSlots & (1u << i)))
                Fail("no valid answer for text " + std::to_string(i + 1));
        for (int i = 0; i < LED_GRAPH_COUNT; ++i)
            if (!(FGraphSlots & (1u << i)))
                Fail("no valid answer for graphic " + std::to_string(i + 1));
        ok = FFailures.empty();
    }
    // Like the window: the model is ready at the end of a read; here only
    // when the read was complete, so that nothing is taken from a partial one.
    model.SetReady(ok);
    return ok;
}

std::string TCliSession::FailureText() const
{
    if (FFailures.empty())
        return std::string();
    std::string text;
    const size_t shown = std::min<size_t>(FFailures.size(), 5);
    for (size_t i = 0; i < shown; ++i) {
        if (i)
            text += "; ";
        text += FFailures[i];
    }
    if (FFailures.size() > shown)
        text += "; and " + std::to_string(FFailures.size() - shown) + " more";
    if (!FLost) {
        const size_t n = FFailures.size();
        text += " (" + std::to_string(n) + (n == 1 ? " command failed)" : " commands failed)");
    }
    return text;
}

bool TCliSession::event(QEvent *e)
{
    const int type = static_cast<int>(e->type());
    if (type < WM_COM_STAT || type > WM_COM_SYSTEM)
        return QObject::event(e);
    auto *ev = static_cast<TCOMEvent *>(e);
    TCOMMessage *rec = ev->Record();
    if (rec != nullptr) {
        const uint8_t *d = rec->Data;
        const size_t n = rec->DataSize > 0 ? static_cast<size_t>(rec->DataSize) : 0;
        switch (type) {
        case WM_COM_STAT:
            if (n >= 1)
                OnStatus(static_cast<TConnStatus>(d[0]), rec->Value);
            break;
        case WM_COM_PACKET: OnPacket(d, n); break;
        case WM_COM_SYSTEM: OnSystem(rec->Value, d, n); break;
        default: break;
        }
    }
    ev->Release();
    return true;
}

void TCliSession::OnStatus(TConnStatus status, int32_t value)
{
    FStatus = status;
    switch (status) {
    case stConnected:
        FConnected = true;
        if (FLoop && FSteps.empty())
            FLoop->quit();
        break;
    case stUnableToConnect:
        FConnectFailed = true;
        FOpenError = value;
        if (FLoop && !FConnected)
            FLoop->quit();
        break;
    case stConnectTimeout:
    case stInvalidConnectionParams:
        FConnectFailed = true;
        if (FLoop && !FConnected)
            FLoop->quit();
        break;
    case stDisconnectedFromDevice:
    case stReadTimeout:
    case stDisconnected:
        if (FConnected) {
            FConnected = false;
            if (!FLost) {
                FLost = true;
                const size_t cur = Current();
                std::string where;
                if (!FSteps.empty() && cur < FSteps.size() && !FSteps[cur].Item.IsMarker)
                    where = " while waiting for " + FSteps[cur].What;
                Fail("the port " + FPort + " was lost (" + ConnStatusText[status] + ")" + where);
            }
            Stop();
        } else if (FLoop && FSteps.empty()) {
            FConnectFailed = true;
            FLoop->quit();
        }
        break;
    default: break;
    }
}

void TCliSession::OnPacket(const uint8_t *frame, size_t size)
{
    TLEDFrame f;
    if (frame == nullptr || !ParseLEDFrame(frame, size, f))
        return;
    // The model takes every answer, as in the window.
    const TAppliedAnswer a = FApplier.Apply(f);
    switch (a.Kind) {
    case TAnswerKind::Firmware:
        FFirmware = a.FirmwareText;
        FFirmwareArrived = true;
        break;
    case TAnswerKind::Text:
        if (a.Slot >= 0 && a.Slot < LED_TEXT_COUNT)
            FTextSlots |= 1u << a.Slot;
        break;
    case TAnswerKind::Graph:
        if (a.Slot >= 0 && a.Slot < LED_GRAPH_COUNT)
            FGraphSlots |= 1u << a.Slot;
        break;
    case TAnswerKind::Clock: FClockArrived = true; break;
    case TAnswerKind::Settings: FSettingsArrived = true; break;
    default: break;
    }
    if (FSteps.empty() || !(f.Command & LED_ANSWER_BIT))
        return;
    // Follow the queue: the first unfinished command is the one it waits for.
    const size_t cur = Current();
    if (cur >= FSteps.size() || FSteps[cur].Item.IsMarker)
        return;
    const TCliStep &step = FSteps[cur];
    const bool multi = step.Item.MultiResponse;
    const uint8_t want = step.Item.Body.size() > 2 ? LEDCode(step.Item.Body[2]) : 0;
    if (IsLEDAcknowledge(f)) {
        if (multi)
            return; // a read goes on waiting for its data
        if (f.Len >= 1 && f.Data[0] != 0) {
            Fail("the sign refused " + step.What + " (status " + std::to_string(f.Data[0]) + ")");
            ++FErrorAckNamed;
        }
        FinishUpTo(cur);
        return;
    }
    if (LEDCode(f.Command) != want)
        return; // an answer to another command: the queue drops it too
    if (f.Flag == LED_FLAG_LAST || (!multi && f.Flag == LED_FLAG_MORE))
        FinishUpTo(cur);
}

void TCliSession::OnSystem(int32_t value, const uint8_t *data, size_t size)
{
    if (FSteps.empty())
        return;
    if (value == SYS_COMMAND_TIMEOUT) {
        // The notice carries the command's frame: find it among the steps.
        std::vector<uint8_t> frame(data, data + size);
        const size_t cur = Current();
        size_t hit = FSteps.size();
        for (size_t i = cur; i < FSteps.size() && hit == FSteps.size(); ++i)
            if (FFrames[i] == frame)
                hit = i;
        for (size_t i = 0; i < cur && hit == FSteps.size(); ++i)
            if (FFrames[i] == frame)
                hit = i;
        std::string what = hit < FSteps.size() ? FSteps[hit].What : std::string("a command");
        if (hit == FSteps.size() && size >= 4)
            what = std::string("command ") + CommandName(data[3]);
        Fail("no answer to " + what);
        if (hit < FSteps.size() && hit >= cur)
            FinishUpTo(hit);
        return;
    }
    if (value == SYS_ERROR_ACK) {
        ++FErrorAckNotices;
        return;
    }
    // A marker: everything queued before it is behind the queue now.
    for (size_t i = Current(); i < FSteps.size(); ++i) {
        if (FSteps[i].Item.IsMarker && FSteps[i].Item.Marker == value) {
            FinishUpTo(i);
            break;
        }
    }
    if (value == FEndMarker)
        Stop();
}

} // namespace lumeno
