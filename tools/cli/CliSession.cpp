/*
 * Drives one sign from a command-line tool. TCliSession owns the connection, the controller built
 * over it and the model, and offers each operation in an asynchronous form and a waiting form. An
 * asynchronous call keeps its callback in FAsyncDone and one signal connection in FAsyncWatch;
 * starting another drops the earlier watch. Each call ends in EndConnect or EndAsync, which
 * disconnect the watch and post the callback through the event loop. The waiting forms wrap these
 * in Block, which runs a local event loop until that callback arrives.
 */
#include "CliSession.h"
#include "Translations.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace lumeno {

namespace {
// How long opening a port may take at most (probe, opening, first status).
constexpr int kConnectBoundMs = 15000;
} // namespace

TCliSession::TCliSession()
    : FConn(std::make_unique<TCOMConn>()), FController(std::make_unique<TSignController>(FConn.get(), &FModel))
{
    // A tool gives up at once when a port cannot be opened: one attempt.
    FConn->SetConnectAttempts(0);
    FConn->SetReconnectTimeout(100);
    FController->SetOverallBound(true);
    FController->Listen();
    // Progress is forwarded only while an FProgress handler is set. The controller as context ends
    // the connection together with it.
    QObject::connect(FController.get(), &TSignController::Progress, FController.get(),
                     [this](int done, int total, const QString &label) {
                         if (FProgress)
                             FProgress(done, total, label.toStdString());
                     });
}

TCliSession::~TCliSession()
{
    // The controller goes first: it was built with a raw pointer to the connection and must not
    // outlive it.
    FController.reset();
    FConn.reset(); // stops both threads and closes the port
}

// The waiting forms run the asynchronous ones in a local event loop: one
// way to connect and to run an operation, whoever waits.
bool TCliSession::Block(const std::function<void(TDone)> &start)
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

bool TCliSession::Connect(const std::string &port, TBaudRate rate, int timeoutMs)
{
    return Block([&](TDone done) { ConnectAsync(port, rate, timeoutMs, std::move(done)); });
}

bool TCliSession::Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label)
{
    return Block([&](TDone done) { RunAsync(steps, kind, label, std::move(done)); });
}

bool TCliSession::FullRead()
{
    return Block([&](TDone done) { FullReadAsync(std::move(done)); });
}

bool TCliSession::Write(const TDVCommandList &list)
{
    // Not a read, so the model's ready state is left as it is.
    return Block([&](TDone done) { StartAsync([&] { return FController->Write(list); }, false, std::move(done)); });
}

bool TCliSession::Restore(const THWDataValidator &document)
{
    return Block([&](TDone done) { RestoreAsync(document, std::move(done)); });
}

// ---------------------------------------------------------------------------
// Asynchronous forms: the same steps as above, with the waiting left to the
// caller's event loop.

void TCliSession::Post(TDone done, bool ok)
{
    // With no callback there is nothing to post.
    if (!done)
        return;
    // The controller is the context: a session destroyed first takes the
    // pending call with it.
    QTimer::singleShot(0, FController.get(), [done = std::move(done), ok] { done(ok); });
}

void TCliSession::ConnectAsync(const std::string &port, TBaudRate rate, int timeoutMs, TDone done)
{
    // The error is cleared so that any message belongs to this attempt.
    FPort = port;
    FRate = rate;
    FError.clear();
    FController->SetPortName(port);
    FConn->SetPort(port);
    FConn->SetBaudrate(rate);
    FConn->Queue().SetTimeout(timeoutMs);
    QObject::disconnect(FAsyncWatch);
    FAsyncDone = std::move(done);
    // Only the connect outcomes end the wait: stUnableToConnect passes its value to the failure
    // line, the other failures pass 0, and every other status is ignored.
    FAsyncWatch = QObject::connect(FController.get(), &TSignController::Status, FController.get(),
                                   [this, port](int status, int32_t value) {
                                       switch (status) {
                                       case stConnected: EndConnect(true, std::string()); break;
                                       case stUnableToConnect:
                                           EndConnect(false, TCOMConn::OpenFailureLine(value, port));
                                           break;
                                       case stConnectTimeout:
                                       case stInvalidConnectionParams:
                                       case stDisconnectedFromDevice:
                                       case stDisconnected:
                                           EndConnect(false, TCOMConn::OpenFailureLine(0, port));
                                           break;
                                       default: break;
                                       }
                                   });
    // Even a port that fails at once ends through EndConnect, so the callback is still posted and
    // not run inline.
    if (!FConn->Connect()) {
        EndConnect(false, TCOMConn::OpenFailureLine(FConn->LastOpenError(), port));
        return;
    }
    // Example: a connect timeout of 3000 gives 15000 + 6000 = 21000 ms, reported as 21 s.
    const int boundMs = kConnectBoundMs + 2 * static_cast<int>(FConn->ConnectTimeout());
    FConnectBound = std::make_unique<QTimer>();
    FConnectBound->setSingleShot(true);
    QObject::connect(FConnectBound.get(), &QTimer::timeout, FController.get(), [this, port, boundMs] {
        EndConnect(false, FillText(TrText("LumenoCli", "cannot open %1: no answer from the connection within %2 s"),
                                   {port, std::to_string(boundMs / 1000)}));
    });
    FConnectBound->start(boundMs);
}

void TCliSession::EndConnect(bool ok, const std::string &error)
{
    // Disconnecting and stopping the timer keeps a late status or timeout from ending the connect
    // twice. The callback is moved out and reset, so a second call would post nothing.
    QObject::disconnect(FAsyncWatch);
    if (FConnectBound)
        FConnectBound->stop();
    if (!ok)
        FError = error;
    TDone done = std::move(FAsyncDone);
    FAsyncDone = nullptr;
    Post(std::move(done), ok);
}

void TCliSession::StartAsync(const std::function<int()> &start, bool read, TDone done)
{
    QObject::disconnect(FAsyncWatch);
    FAsyncDone = std::move(done);
    // Id 0 marks "not yet known": results that arrive before start() returns are kept in `early`
    // and matched afterwards.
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
    // Neither pending nor finished: a failure result is made up, so the caller still gets exactly
    // one callback.
    if (!FController->Pending(id)) {
        TSignResult none;
        none.Id = id;
        none.Failures.push_back(TrText("LumenoCli", "the operation did not start"));
        EndAsync(none, read);
    }
}

void TCliSession::EndAsync(const TSignResult &result, bool read)
{
    QObject::disconnect(FAsyncWatch);
    FResult = result;
    // The result is reported under the id this session waited for.
    FResult.Id = FAsyncId;
    const bool ok = FResult.Ok();
    // Only a full read marks the model, ready or not according to the outcome.
    if (read)
        FModel.SetReady(ok);
    TDone done = std::move(FAsyncDone);
    FAsyncDone = nullptr;
    Post(std::move(done), ok);
}

void TCliSession::FullReadAsync(TDone done)
{
    // The model is emptied first so that a failed read leaves no values from an earlier one.
    FModel.Clear();
    StartAsync([this] { return FController->Read(); }, true, std::move(done));
}

void TCliSession::RunAsync(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label, TDone done)
{
    // Capturing by reference holds because StartAsync calls start() before it returns.
    StartAsync([&] { return FController->Run(steps, kind, label); }, false, std::move(done));
}

void TCliSession::RestoreAsync(const THWDataValidator &document, TDone done)
{
    // The model is emptied before the restore, as before a full read.
    FModel.Clear();
    StartAsync([&] { return FController->Restore(document); }, false, std::move(done));
}

} // namespace lumeno
