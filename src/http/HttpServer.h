#pragma once
// THttpServer: the HTTP (and HTTPS) front of the service, a thin layer over
// GNU libmicrohttpd. libmicrohttpd reads every connection in one thread of
// its own (epoll); a finished request is handed to the Qt thread, where the
// handler answers it, and the daemon's thread sends the answer. While the
// handler works, and while a stream has nothing to send, the connection is
// suspended, so the number of threads does not grow with the clients.
//
// Thread-safety:
// - Qt thread (the thread that owns the THttpServer): constructor,
//   destructor, Start, Stop, Port, Running. The handler runs here, one
//   request at a time, and so do the streams' gone callbacks (queued).
// - Any thread: StatusCounts, PendingRequests; every THttpStream member
//   except OnGone (Qt thread).
// - The daemon's thread (libmicrohttpd's, one per server): reads requests,
//   makes the refusals that need no handler (413, 431, 503), posts the
//   finished request to the Qt thread and suspends its connection until the
//   handler's answer resumes it, sends answers and reads stream bodies (a
//   stream with nothing buffered suspends its connection until a push, a
//   close or its end). It touches no Qt object except to post work to the
//   server through its own queue.
// - The watch thread (one per running server): answers a request the
//   handler has not answered within THttpLimits::HandlerTimeoutS with 503
//   (also while the Qt thread is busy), and looks once a second at the
//   sockets of suspended streams, so that a client that left is noticed
//   without anything being written to it. It sleeps on a condition variable
//   otherwise.
// - Connections are resumed only while the daemon runs: Stop resumes every
//   suspended one (503 for waiting requests, streams ended), gives the
//   answers under way up to 2 s to go out, then closes the gate every
//   resume goes through and stops the daemon; afterwards no handler and no
//   thread of the server runs for it. The gone callbacks of the streams it
//   ended are queued and run when the Qt thread next processes events
//   (unless the server is destroyed first).
//
// Refusals made before the handler runs (answered as JSON errors, see
// ErrorResponse): a Content-Length above MaxBody (413, decided from the
// header without reading the body), a chunked body growing past MaxBody
// (413 once the body has ended: libmicrohttpd 0.9.75 takes no response in the
// middle of a body, so the rest is read and dropped; a body that goes on for
// another MaxBody bytes is cut off by closing the connection), request headers (names and values together) above MaxHeaderBytes
// (431), a server that is stopping (503), a server that already holds
// THttpLimits::MaxConnections connections (503 with Retry-After and the
// connection closed after it; libmicrohttpd takes up to kSpareConnections
// more so that they get this answer instead of a closed socket). A header
// block so large that it
// does not fit the connection's memory (MemoryLimit) is refused by
// libmicrohttpd itself with its own 4xx answer, before any of our code sees
// it. Everything else (routes, authentication, Host, content types) is the
// handler's job.
//
// Every response carries X-Content-Type-Options: nosniff. Of a handler's
// extra headers, Set-Cookie, Access-Control-*, the framing ones
// (Content-Length, Transfer-Encoding, Connection), Content-Type (set
// ContentType instead) and any with a line break are dropped.

#include <QObject>

#include "PostQueue.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace lumeno {

// What the handler sees of a request.
struct THttpRequest {
    std::string Method; // "GET", "POST", ...
    std::string Path;   // raw, as on the request line, without the query (not percent-decoded)
    std::string Query;  // raw, after '?' (may be empty)
    std::vector<std::pair<std::string, std::string>> Headers; // names lower-cased, in the order received
    std::string Body;
    std::string Peer; // "127.0.0.1:54321", "[::1]:54321"

    // The first value of the header (name in lower case), or "".
    std::string Header(const std::string &lowerName) const;
};

// A body that is produced while it is sent (text/event-stream). The producer
// keeps the shared pointer, pushes data and finally closes it; the response
// holds it while the client reads.
class THttpStream {
public:
    // Data pushed but not yet sent is held up to maxBuffered bytes; a client
    // that falls further behind is dropped (as if it had gone away).
    explicit THttpStream(size_t maxBuffered = 1 << 20);
    THttpStream(const THttpStream &) = delete;
    THttpStream &operator=(const THttpStream &) = delete;

    // Any thread. Appends to the body; false once the stream has ended (the
    // client has gone, the server stopped, the client fell too far behind, or
    // Close ran). Empty data is accepted and sends nothing.
    bool Push(std::string data);
    // Any thread. Ends the body once the data pushed so far is sent.
    void Close();
    // Any thread. False once the stream has ended for any reason.
    bool Open() const;
    // Qt thread. `callback` runs once, on the server's thread (queued), when
    // the stream ends without Close: the client went away or fell too far
    // behind, the answer could not be delivered, or the server stopped. Set
    // it in the handler, before returning the response; set after the stream
    // has already ended that way, it runs at once.
    void OnGone(std::function<void()> callback);

private:
    friend class THttpServer;
    enum class TEnd : uint8_t { None, Closed, Gone };

    // Daemon's thread: fills buf. With nothing buffered it suspends the
    // connection and returns 0 (a push, a close or the end resumes it).
    // Returns a byte count or one of libmicrohttpd's end markers.
    long Read(char *buf, size_t max);
    // Ends the stream as gone; true if it was open (the callback is due).
    bool MarkGone();
    void FireGone();
    // Resumes the connection if the reader suspended it (any thread).
    void WakeReader();
    // Watch thread: ends a suspended stream whose client has left; true then.
    bool EndIfPeerGone();

    const size_t FMaxBuffered;
    mutable std::mutex FMutex;
    // The connection sending the stream (set by the server, cleared when
    // libmicrohttpd frees the response), its socket, the gate resumes go
    // through, and whether the reader suspended it.
    MHD_Connection *FConnection = nullptr;
    int FFd = -1;
    std::shared_ptr<struct THttpResumeGate> FGate;
    bool FSuspended = false;
    std::string FBuffer;
    size_t FSent = 0; // bytes of FBuffer already handed to libmicrohttpd
    TEnd FEnd = TEnd::None;
    bool FGoneFired = false; // set on the Qt thread
    std::function<void()> FOnGone;
};

struct THttpResponse {
    int Status = 200;
    std::string ContentType; // e.g. "application/json"; a stream without one is "text/event-stream"
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers; // extra headers, e.g. Retry-After
    std::shared_ptr<THttpStream> Stream;                      // when set, the body comes from it instead of Body
};

struct THttpLimits {
    size_t MaxBody = 1 << 20;
    size_t MaxHeaderBytes = 8192;
    unsigned MaxConnections = 256; // connections served; the next ones get 503 with Retry-After
    unsigned ConnectionTimeoutS = 30; // idle time before libmicrohttpd closes a connection
    unsigned HandlerTimeoutS = 120;   // a request the handler has not answered by then gets 503
};

class THttpServer : public QObject {
    Q_OBJECT
public:
    // Connections beyond MaxConnections that are still taken, to be answered
    // 503 rather than closed unanswered.
    static constexpr unsigned kSpareConnections = 64;

    // The handler gets the request and a function that sends its answer.
    // It may answer at once or later (a sign's operation takes seconds), on
    // the Qt thread, exactly once; a second call is ignored. An answer that
    // comes after the connection gave up (HandlerTimeoutS, Stop) is dropped.
    using TRespond = std::function<void(THttpResponse)>;
    using THandler = std::function<void(const THttpRequest &, TRespond)>;
    // A handler that answers at once with what `answer` returns.
    static THandler Answering(std::function<THttpResponse(const THttpRequest &)> answer);

    explicit THttpServer(QObject *parent = nullptr);
    ~THttpServer() override;

    // Binds address:port and starts serving. address is a numeric IPv4 or
    // IPv6 address ("127.0.0.1", "::1", "0.0.0.0", "::" which also takes
    // IPv4); port 0 takes any free port (see Port). With certificate and key
    // (PEM text) the server speaks TLS 1.2 or 1.3 only. False with a one-line
    // reason in *error when the address is not numeric, the port is taken,
    // the certificate or key is refused, or the server runs already.
    bool Start(const std::string &address, uint16_t port, THandler handler, const THttpLimits &limits = {},
               const std::string &tlsCertPem = {}, const std::string &tlsKeyPem = {}, std::string *error = nullptr);
    // Ends the streams, answers the waiting requests with 503 and stops the
    // daemon. Idempotent; the destructor calls it. The handler may call it
    // (not Start, nor the destructor).
    void Stop();
    bool Running() const { return FDaemon != nullptr; }
    // The bound port (0 when not running).
    uint16_t Port() const { return FPort; }

    // Any thread: the responses sent so far by status (every status the
    // server or the handler chose; libmicrohttpd's own refusals of damaged
    // requests are not counted).
    std::map<int, uint64_t> StatusCounts() const;
    // Any thread: requests handed to the Qt thread and not answered yet.
    size_t PendingRequests() const;

    // {"error": {"code", "message", "steps": []}} (code "too_large" for 413,
    // "headers_too_large" 431, "unavailable" 503, "internal" other 5xx) as
    // application/json, the form of the server's own refusals.
    static THttpResponse ErrorResponse(int status, const std::string &message);

    // The memory libmicrohttpd may use per connection for these limits.
    static size_t MemoryLimit(const THttpLimits &limits);

private:
    struct TRequestState;
    struct TPending;

    // libmicrohttpd's callbacks and the connection threads' work (HttpServer.cpp).
    struct TCallbacks;

    // Any thread: runs `work` on the Qt thread, from its event loop.
    void Post(std::function<void()> work) { FPosts.Post(std::move(work)); }

    // Qt thread: runs the handler for one handed-over request.
    void Dispatch(const std::shared_ptr<TPending> &pending);
    // Any thread: resumes the request's connection once (its answer is
    // there, it timed out, or the server stops).
    void Wake(const std::shared_ptr<TPending> &pending);
    // Resumes a request that has no answer yet with the reason its 503 gives
    // (TPending::Released at Stop, TPending::Abandoned at the time-out).
    void WakeUnanswered(const std::shared_ptr<TPending> &pending, bool TPending::*why);
    void Count(int status);
    // The watch thread's loop (time-outs, suspended streams' clients).
    void Watch();

    MHD_Daemon *FDaemon = nullptr;
    uint16_t FPort = 0;
    THandler FHandler;   // Qt thread
    THttpLimits FLimits; // set before the daemon starts, read-only while it runs

    std::shared_ptr<THttpResumeGate> FGate; // every resume goes through it

    mutable std::mutex FMutex; // guards the members below
    bool FStopping = false;
    std::set<std::shared_ptr<TPending>> FPending;
    std::set<std::shared_ptr<THttpStream>> FStreams; // streams being sent
    size_t FSending = 0;              // requests handed over or answers queued, not yet completed
    std::condition_variable FIdle;    // FPending emptied or FSending reached 0
    std::string FLog;                 // libmicrohttpd's messages while starting
    bool FWatchEnd = false;           // the watch thread is to end
    std::condition_variable FWatchWake; // a new deadline, a new stream, or the end
    std::thread FWatch;

    std::array<std::atomic<uint64_t>, 600> FStatusCounts{};

    TPostQueue FPosts; // work of the daemon's thread for the Qt thread
};

} // namespace lumeno
