#pragma once
// TCliSession: one sign without a window. It opens the port, and runs the
// sign controller's operations to their end in a local event loop: the
// controller decides what was answered, what failed and whether a read is
// complete; the session only waits (always bounded, so a silent or broken
// sign never hangs the tool) and keeps the last result for the messages.
//
// Each operation also has an asynchronous form (...Async): it starts the
// work and returns at once, and its callback runs later from the event loop
// with the outcome. Several sessions can so run side by side in the one
// event loop of the main thread (the fleet commands do). A session runs one
// operation at a time, in either form.
//
// Thread-safety: a TCliSession lives on the main thread (the one running the
// QCoreApplication); all its methods are called there. The connection's
// threads reach it only through posted events, which the controller handles.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QString>
#include <QTimer>

#include "COMConn.h"
#include "DataValidator.h"
#include "SignController.h"

namespace lumeno {

class TCliSession {
public:
    // Progress callback: steps done and steps in all (markers not counted).
    using TProgress = std::function<void(int done, int total, const std::string &label)>;

    TCliSession();
    ~TCliSession();
    TCliSession(const TCliSession &) = delete;
    TCliSession &operator=(const TCliSession &) = delete;

    // Opens the port (a bare name lives in /dev). False with Error() set when
    // the port cannot be opened.
    bool Connect(const std::string &port, TBaudRate rate, int timeoutMs);
    // Bound of name lookup and connecting for a network port (ms), before Connect.
    void SetConnectTimeout(int ms) { FConn->SetConnectTimeout(static_cast<uint32_t>(ms)); }

    // The model every answer goes into.
    THWDataValidator &Model() { return FModel; }
    TSignController &Controller() { return *FController; }

    // The complete read into Model() (cleared first); the model is marked
    // ready only when the read was complete.
    bool FullRead();
    // Runs one controller operation to its end; true when it was Ok().
    bool Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label);
    bool Write(const TDVCommandList &list);
    // Writes `document`, reads the sign back into Model() and compares.
    bool Restore(const THWDataValidator &document);

    // How the last operation ended.
    const TSignResult &Result() const { return FResult; }
    std::string FailureText() const { return FResult.FailureText(); }
    // Firmware text of the last firmware answer.
    const QString &Firmware() const { return FController->Firmware(); }
    const std::string &Error() const { return FError; }
    const std::string &Port() const { return FPort; }
    TBaudRate Rate() const { return FRate; }

    void SetProgress(TProgress p) { FProgress = std::move(p); }

    // --- asynchronous forms -------------------------------------------------
    // `done` is called exactly once, from the event loop (never inside the
    // starting call), with what the synchronous form would have returned;
    // Error() and Result() are set by then. Destroying the session cancels
    // a callback that has not run yet.
    using TDone = std::function<void(bool ok)>;
    void ConnectAsync(const std::string &port, TBaudRate rate, int timeoutMs, TDone done);
    void FullReadAsync(TDone done);
    void RunAsync(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label, TDone done);
    void RestoreAsync(const THWDataValidator &document, TDone done);

private:
    // Runs an asynchronous form to its end in a local event loop.
    bool Block(const std::function<void(TDone)> &start);
    void StartAsync(const std::function<int()> &start, bool read, TDone done);
    void EndAsync(const TSignResult &result, bool read);
    void EndConnect(bool ok, const std::string &error);
    void Post(TDone done, bool ok);

    std::unique_ptr<TCOMConn> FConn;
    THWDataValidator FModel;
    std::unique_ptr<TSignController> FController;
    TSignResult FResult;
    TProgress FProgress;
    std::string FError;
    std::string FPort;
    TBaudRate FRate = br57600;

    // The running asynchronous operation or connect.
    TDone FAsyncDone;
    int FAsyncId = 0;
    QMetaObject::Connection FAsyncWatch;
    std::unique_ptr<QTimer> FConnectBound;
};

} // namespace lumeno
