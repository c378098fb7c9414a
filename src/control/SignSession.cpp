#include "SignSession.h"
#include "Translations.h"

#include <QEventLoop>
#include <QTimer>

namespace lumeno {

namespace {
// How long opening a port may take at most (probe, opening, first status).
constexpr int kConnectBoundMs = 15000;
} // namespace

// No connection yet: its threads and descriptors exist only from the first
// operation that needs the line until Close().
TSignSession::TSignSession() : FContext(std::make_unique<QObject>()) {}

TSignSession::~TSignSession()
{
    QObject::disconnect(FAsyncWatch);
    FContext.reset(); // pending callbacks go with it
    FController.reset();
    FConn.reset(); // stops both threads and closes the port
}

// A fresh connection and controller: the old connection's threads are gone
// with it, so none of its late messages can reach the next operation.
void TSignSession::MakeConnection()
{
    QObject::disconnect(FAsyncWatch);
    FController.reset();
    FConn = std::make_unique<TCOMConn>();
    FLineLost = false;
    // A client gives up at once when a port cannot be opened: one attempt.
    FConn->SetConnectAttempts(0);
    FConn->SetReconnectTimeout(100);
    FController = std::make_unique<TSignController>(FConn.get(), &FModel);
    FController->SetOverallBound(true);
    FController->Listen();
    QObject::connect(FController.get(), &TSignController::Progress, FController.get(),
                     [this](int done, int total, const QString &label) {
                         if (FProgress)
                             FProgress(done, total, label.toStdString());
                     });
}

void TSignSession::Close()
{
    const std::string reason = FillText(TrText("SignSession", "the port %1 was closed"), {FPort});
    if (FRunning && FAsyncId != 0)
        FController->AbandonAll(reason); // ends the running operation through its watch
    else if (FRunning)
        EndConnect(false, reason, 0); // closed while opening
    ReleaseConnection();
}

const QString &TSignSession::Firmware() const
{
    static const QString none;
    return FController ? FController->Firmware() : none;
}

void TSignSession::ReleaseConnection()
{
    QObject::disconnect(FAsyncWatch);
    if (FConnectBound)
        FConnectBound->stop();
    FController.reset();
    FConn.reset(); // stops both threads and closes the port
    FLineLost = false;
}

// The waiting forms run the asynchronous ones in a local event loop: one
// way to connect and to run an operation, whoever waits.
bool TSignSession::Block(const std::function<void(TDone)> &start)
{
    bool finished = false, result = false;
    QEventLoop loop;
    start([&](bool ok) {
        finished = true;
        result = ok;
        loop.quit();
    });
    // The callback never runs inside start(); every wait is bounded (the
    // connect bound, the controller's bound on operations).
    if (!finished)
        loop.exec();
    return result;
}

bool TSignSession::Connect(const std::string &port, TBaudRate rate, int timeoutMs)
{
    return Block([&](TDone done) { ConnectAsync(port, rate, timeoutMs, std::move(done)); });
}

bool TSignSession::Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label)
{
    return Block([&](TDone done) { RunAsync(steps, kind, label, std::move(done)); });
}

bool TSignSession::FullRead()
{
    return Block([&](TDone done) { FullReadAsync(std::move(done)); });
}

bool TSignSession::Write(const TDVCommandList &list)
{
    return Block([&](TDone done) { WriteAsync(list, std::move(done)); });
}

bool TSignSession::Restore(const THWDataValidator &document)
{
    return Block([&](TDone done) { RestoreAsync(document, std::move(done)); });
}

// ---------------------------------------------------------------------------
// The queue.

void TSignSession::Enqueue(std::function<void()> start, bool needsLine, TDone done)
{
    FQueue.push_back(TJob{std::move(start), needsLine, std::move(done)});
    // Started from the event loop, never inside the queuing call.
    QTimer::singleShot(0, FContext.get(), [this] { StartNext(); });
}

void TSignSession::StartNext()
{
    if (FRunning || FQueue.empty())
        return;
    TJob job = std::move(FQueue.front());
    FQueue.pop_front();
    FRunning = true;
    FJobDone = std::move(job.Done);
    FAsyncId = 0;
    if (job.NeedsLine && !IsOpen()) {
        if (FPort.empty()) {
            TSignResult none;
            none.LineLost = true;
            none.Failures.push_back(TrText("SignSession", "not connected"));
            FResult = none;
            EndJob(false);
            return;
        }
        // The line was lost (or closed) since: open it again, then start.
        FAfterOpen = std::move(job.Start);
        MakeConnection();
        Open();
        return;
    }
    job.Start();
}

void TSignSession::EndJob(bool ok)
{
    TDone done = std::move(FJobDone);
    FJobDone = nullptr;
    FAfterOpen = nullptr;
    FRunning = false;
    FAsyncId = 0;
    // The callback first (it may look at Model() and Result()), then the
    // next job: a later read must not clear the model under it.
    QTimer::singleShot(0, FContext.get(), [this, done = std::move(done), ok] {
        if (done)
            done(ok);
        StartNext();
    });
}

// ---------------------------------------------------------------------------
// Opening the port.

void TSignSession::ConnectAsync(const std::string &port, TBaudRate rate, int timeoutMs, TDone done)
{
    Enqueue(
        [this, port, rate, timeoutMs] {
            FPort = port;
            FRate = rate;
            FTimeoutMs = timeoutMs;
            MakeConnection();
            Open();
        },
        false, std::move(done));
}

void TSignSession::SetLine(const std::string &port, TBaudRate rate, int timeoutMs)
{
    FPort = port;
    FRate = rate;
    FTimeoutMs = timeoutMs;
}

void TSignSession::Open()
{
    const std::string port = FPort;
    FError.clear();
    FOpenError = 0;
    FController->SetPortName(port);
    FConn->SetPort(port);
    FConn->SetBaudrate(FRate);
    FConn->SetConnectTimeout(static_cast<uint32_t>(FConnectTimeoutMs));
    FConn->SetTlsFiles(FTlsFiles);
    FConn->Queue().SetTimeout(FTimeoutMs);
    QObject::disconnect(FAsyncWatch);
    FAsyncWatch = QObject::connect(FController.get(), &TSignController::Status, FController.get(),
                                   [this, port](int status, int32_t value) {
                                       switch (status) {
                                       case stConnected: EndConnect(true, std::string(), 0); break;
                                       case stUnableToConnect: {
                                           std::string line = TCOMConn::OpenFailureLine(value, port);
                                           const std::string detail = FConn->LastOpenDetail();
                                           if (!detail.empty())
                                               line += ": " + detail;
                                           EndConnect(false, line, value);
                                           break;
                                       }
                                       case stConnectTimeout:
                                       case stInvalidConnectionParams:
                                       case stDisconnectedFromDevice:
                                       case stDisconnected:
                                           EndConnect(false, TCOMConn::OpenFailureLine(0, port), 0);
                                           break;
                                       default: break;
                                       }
                                   });
    if (!FConn->Connect()) {
        const int err = FConn->LastOpenError();
        EndConnect(false, TCOMConn::OpenFailureLine(err, port), err);
        return;
    }
    const int boundMs = kConnectBoundMs + 2 * FConnectTimeoutMs;
    FConnectBound = std::make_unique<QTimer>();
    FConnectBound->setSingleShot(true);
    QObject::connect(FConnectBound.get(), &QTimer::timeout, FController.get(), [this, port, boundMs] {
        EndConnect(false,
                   FillText(TrText("SignSession", "cannot open %1: no answer from the connection within %2 s"),
                            {port, std::to_string(boundMs / 1000)}),
                   0);
    });
    FConnectBound->start(boundMs);
}

// A failed connection is not kept (the next job tries afresh); released from
// the event loop, never inside one of its own status messages.
void TSignSession::ReleaseLater()
{
    QTimer::singleShot(0, FContext.get(), [this] {
        if (!FRunning)
            ReleaseConnection();
    });
}

void TSignSession::EndConnect(bool ok, const std::string &error, int openError)
{
    QObject::disconnect(FAsyncWatch);
    if (FConnectBound)
        FConnectBound->stop();
    if (!FRunning)
        return; // a late status of an open that has already ended
    if (!ok) {
        FError = error;
        FOpenError = openError;
    }
    if (FAfterOpen) {
        std::function<void()> start = std::move(FAfterOpen);
        FAfterOpen = nullptr;
        if (ok) {
            start();
            return;
        }
        // The operation could not start: it fails as a lost line, with the
        // open's reason.
        TSignResult none;
        none.LineLost = true;
        none.Failures.push_back(error);
        FResult = none;
        EndJob(false);
        ReleaseLater();
        return;
    }
    EndJob(ok);
    if (!ok)
        ReleaseLater();
}

// ---------------------------------------------------------------------------
// Operations.

void TSignSession::StartOperation(const std::function<int()> &start, bool read)
{
    QObject::disconnect(FAsyncWatch);
    FAsyncId = 0;
    // Listening before the operation is queued: one that cannot start ends
    // at once, inside start(), before its id is known.
    auto early = std::make_shared<std::vector<TSignResult>>();
    FAsyncWatch = QObject::connect(FController.get(), &TSignController::Finished, FController.get(),
                                   [this, read, early](const TSignResult &r) {
                                       if (FAsyncId == 0)
                                           early->push_back(r);
                                       else if (r.Id == FAsyncId)
                                           EndAsync(r, read);
                                   });
    const int id = start();
    FAsyncId = id;
    for (const TSignResult &r : *early) {
        if (r.Id == id) {
            EndAsync(r, read);
            return;
        }
    }
    if (!FController->Pending(id)) {
        TSignResult none;
        none.Id = id;
        none.Failures.push_back(TrText("SignSession", "the operation did not start"));
        EndAsync(none, read);
    }
}

void TSignSession::EndAsync(const TSignResult &result, bool read)
{
    QObject::disconnect(FAsyncWatch);
    FResult = result;
    FResult.Id = FAsyncId;
    FLineLost = FLineLost || FResult.LineLost;
    const bool ok = FResult.Ok();
    if (read)
        FModel.SetReady(ok);
    EndJob(ok);
}

void TSignSession::FullReadAsync(TDone done)
{
    Enqueue(
        [this] {
            FModel.Clear();
            StartOperation([this] { return FController->Read(); }, true);
        },
        true, std::move(done));
}

void TSignSession::RunAsync(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label, TDone done)
{
    Enqueue([this, steps, kind, label] { StartOperation([&] { return FController->Run(steps, kind, label); }, false); },
            true, std::move(done));
}

void TSignSession::WriteAsync(const TDVCommandList &list, TDone done)
{
    Enqueue([this, list] { StartOperation([&] { return FController->Write(list); }, false); }, true, std::move(done));
}

void TSignSession::RestoreAsync(const THWDataValidator &document, TDone done)
{
    auto copy = std::make_shared<THWDataValidator>();
    copy->AssignValues(document);
    Enqueue(
        [this, copy] {
            FModel.Clear();
            StartOperation([&] { return FController->Restore(*copy); }, false);
        },
        true, std::move(done));
}

} // namespace lumeno
