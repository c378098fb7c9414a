#pragma once
// TSignSession: one sign without a window. It opens the port and runs the
// sign controller's operations to their end: the controller decides what was
// answered, what failed and whether a read is complete; the session only
// waits (always bounded, so a silent or broken sign never hangs its client)
// and keeps the last result for the messages. The command-line tool and the
// service both reach signs through it.
//
// Each operation has an asynchronous form (...Async): it is queued and
// returns at once, and its callback runs later from the event loop with the
// outcome. Operations run one at a time in the order they were queued;
// several may wait. Several sessions can so run side by side in the one
// event loop of the main thread (the fleet commands and the service do).
// The waiting forms queue the same way and run the event loop until their
// own operation has ended.
//
// A lost line ends the operation that was running (and only that one): the
// next operation opens the port again first. Close() lets go of the port at
// once; the next operation opens it again. The connection (its two threads,
// the port and its descriptors) exists only from the first operation that
// needs the line until Close() or a failed open: an idle session holds no
// thread and no descriptor.
//
// Thread-safety: a TSignSession lives on the main thread (the one running the
// QCoreApplication); all its methods are called there. The connection's
// threads reach it only through posted events, which the controller handles.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include "COMConn.h"
#include "DataValidator.h"
#include "SignController.h"

namespace lumeno {

class TSignSession {
public:
    // Progress callback: steps done and steps in all (markers not counted).
    using TProgress = std::function<void(int done, int total, const std::string &label)>;
    // Called exactly once, from the event loop (never inside the queuing
    // call), with what the waiting form would have returned; Error() and
    // Result() are set by then. Destroying the session cancels callbacks
    // that have not run yet.
    using TDone = std::function<void(bool ok)>;

    TSignSession();
    ~TSignSession();
    TSignSession(const TSignSession &) = delete;
    TSignSession &operator=(const TSignSession &) = delete;

    // Bound of name lookup and connecting for a network port (ms).
    void SetConnectTimeout(int ms) { FConnectTimeoutMs = ms; }
    // The CA, certificate and key files of a TLS port (used at the next opening).
    void SetTlsFiles(const TTlsFiles &files) { FTlsFiles = files; }

    // The model every answer goes into.
    THWDataValidator &Model() { return FModel; }
    // The controller of the current connection; null while there is none
    // (before the first operation, after Close() or a failed open).
    TSignController *Controller() { return FController.get(); }

    // --- waiting forms ---------------------------------------------------------
    // Opens the port (a bare name lives in /dev). False with Error() set when
    // the port cannot be opened.
    bool Connect(const std::string &port, TBaudRate rate, int timeoutMs);
    // The complete read into Model() (cleared first); the model is marked
    // ready only when the read was complete.
    bool FullRead();
    // Runs one controller operation to its end; true when it was Ok().
    bool Run(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label);
    bool Write(const TDVCommandList &list);
    // Writes `document`, reads the sign back into Model() and compares.
    bool Restore(const THWDataValidator &document);

    // --- asynchronous forms ------------------------------------------------------
    // Remembers the port and opens it; the operations queued after it run
    // on that port (and open it again after a lost line).
    void ConnectAsync(const std::string &port, TBaudRate rate, int timeoutMs, TDone done);
    void FullReadAsync(TDone done);
    void RunAsync(const std::vector<TSignStep> &steps, TSignOpKind kind, const std::string &label, TDone done);
    void WriteAsync(const TDVCommandList &list, TDone done);
    void RestoreAsync(const THWDataValidator &document, TDone done);

    // Remembers the port without opening it: the next operation opens it
    // (a client that holds the port only while it works, as the service).
    void SetLine(const std::string &port, TBaudRate rate, int timeoutMs);

    // Closes the port now. A running operation ends failed (the line was
    // closed); queued operations stay queued and open the port again.
    void Close();
    // Operations queued or running (connecting counts).
    size_t Pending() const { return FQueue.size() + (FRunning ? 1 : 0); }
    // False from the moment an operation ended with a lost line, even while
    // the connection's thread has not yet closed the port: the next
    // operation then opens it afresh.
    bool IsOpen() const { return FConn && !FLineLost && FConn->Connected() == stConnected; }

    // How the last operation ended.
    const TSignResult &Result() const { return FResult; }
    std::string FailureText() const { return FResult.FailureText(); }
    // Firmware text of the last firmware answer on the current connection
    // (empty without one).
    const QString &Firmware() const;
    // Why the last connect failed (empty after a good one).
    const std::string &Error() const { return FError; }
    // The errno of the last failed open (EBUSY: another program holds the
    // port), 0 when it was not a refused open.
    int OpenError() const { return FOpenError; }
    const std::string &Port() const { return FPort; }
    TBaudRate Rate() const { return FRate; }

    void SetProgress(TProgress p) { FProgress = std::move(p); }

private:
    // A queued piece of work: starts itself and ends through EndAsync or
    // EndConnect.
    struct TJob {
        std::function<void()> Start;
        bool NeedsLine = true; // opens the port first when it is closed
        TDone Done;
    };

    // Runs an asynchronous form to its end in a local event loop.
    bool Block(const std::function<void(TDone)> &start);
    void Enqueue(std::function<void()> start, bool needsLine, TDone done);
    void StartNext();
    void Open();
    void StartOperation(const std::function<int()> &start, bool read);
    void EndAsync(const TSignResult &result, bool read);
    void EndConnect(bool ok, const std::string &error, int openError);
    void EndJob(bool ok);
    void MakeConnection();
    // Drops the connection: its threads end and the port is closed.
    void ReleaseConnection();
    void ReleaseLater();

    std::unique_ptr<TCOMConn> FConn;
    THWDataValidator FModel;
    std::unique_ptr<TSignController> FController;
    // Owns the pending callbacks: destroyed with the session, so none runs later.
    std::unique_ptr<QObject> FContext;
    TSignResult FResult;
    TProgress FProgress;
    std::string FError;
    int FOpenError = 0;
    std::string FPort;
    TBaudRate FRate = br57600;
    int FTimeoutMs = 5000;
    int FConnectTimeoutMs = 3000;
    TTlsFiles FTlsFiles;

    std::deque<TJob> FQueue;
    bool FRunning = false;
    TDone FJobDone;                   // the running job's callback
    std::function<void()> FAfterOpen; // the running job's start, after an open it needed
    int FAsyncId = 0;
    bool FLineLost = false; // an operation on this connection ended with a lost line
    QMetaObject::Connection FAsyncWatch;
    std::unique_ptr<QTimer> FConnectBound;
};

} // namespace lumeno
