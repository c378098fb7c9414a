#include "HttpServer.h"

#include <QPointer>

#include <unistd.h>

#include <QMetaObject>
#include <QtGlobal>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace lumeno {

namespace {

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Headers a handler may not set: cookies and CORS stay out of this service,
// and the framing is libmicrohttpd's.
bool DroppedHeader(const std::string &lowerName)
{
    return lowerName == "set-cookie" || lowerName == "set-cookie2" || lowerName.rfind("access-control-", 0) == 0 ||
           lowerName == "content-length" || lowerName == "transfer-encoding" || lowerName == "connection" ||
           lowerName == "content-type" || lowerName == "x-content-type-options";
}

bool HeaderTextOk(const std::string &text)
{
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string PeerText(const sockaddr *address)
{
    if (!address)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    return {};
}

// A listening socket on address:port, or -1 with the reason in error.
int Listen(const std::string &address, uint16_t port, bool &ipv6, std::string &error)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
        ipv6 = false;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        ipv6 = true;
    } else {
        error = "not a numeric IPv4 or IPv6 address: '" + address + "'";
        return -1;
    }
    const std::string where = (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
    int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = "cannot listen on " + where + ": " + std::strerror(errno);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6) {
        // "::" takes IPv4 as well; a specific address is IPv6 only anyway.
        int only = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || listen(fd, SOMAXCONN) != 0) {
        const int code = errno;
        close(fd);
        error = "cannot listen on " + where + ": " +
                (code == EADDRINUSE ? std::string("address already in use") : std::strerror(code));
        return -1;
    }
    return fd;
}

uint16_t BoundPort(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return 0;
    if (storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port);
}

// True when the client has closed its side or the socket failed. Data the
// client sent ahead (a pipelined request) does not count.
bool PeerGone(int fd)
{
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))
        return true;
    char c;
    const ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace

// ---------------------------------------------------------------------------
// THttpRequest

std::string THttpRequest::Header(const std::string &lowerName) const
{
    for (const auto &[name, value] : Headers)
        if (name == lowerName)
            return value;
    return {};
}

// ---------------------------------------------------------------------------
// The gate every resume goes through: open while the daemon runs, closed by
// Stop before the daemon stops (every connection resumed by then), so no
// resume can reach a connection the daemon has freed.

struct THttpResumeGate {
    std::mutex Mutex;
    bool Open = true;

    void Resume(MHD_Connection *connection)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Open && connection)
            MHD_resume_connection(connection);
    }
    void Close()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Open = false;
    }
};

// ---------------------------------------------------------------------------
// THttpStream

THttpStream::THttpStream(size_t maxBuffered) : FMaxBuffered(maxBuffered) {}

bool THttpStream::Push(std::string data)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FEnd != TEnd::None)
            return false;
        if (FBuffer.size() - FSent + data.size() > FMaxBuffered) {
            // The client reads too slowly: drop it rather than hold more.
            FEnd = TEnd::Gone;
            FBuffer.clear();
            FSent = 0;
        } else if (data.empty()) {
            return true;
        } else {
            FBuffer += data;
        }
    }
    WakeReader();
    return Open();
}

void THttpStream::Close()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FEnd == TEnd::None)
            FEnd = TEnd::Closed;
    }
    WakeReader();
}

bool THttpStream::Open() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    return FEnd == TEnd::None;
}

void THttpStream::OnGone(std::function<void()> callback)
{
    bool now = false;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        now = FEnd == TEnd::Gone && FGoneFired;
        if (!now)
            FOnGone = callback;
    }
    if (now && callback)
        callback();
}

bool THttpStream::MarkGone()
{
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        wasOpen = FEnd == TEnd::None;
        if (wasOpen)
            FEnd = TEnd::Gone;
    }
    WakeReader();
    return wasOpen;
}

void THttpStream::FireGone()
{
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FGoneFired)
            return;
        FGoneFired = true;
        callback = std::move(FOnGone);
        FOnGone = nullptr;
    }
    if (callback)
        callback();
}

void THttpStream::WakeReader()
{
    MHD_Connection *connection = nullptr;
    std::shared_ptr<THttpResumeGate> gate;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (!FSuspended)
            return;
        // Cleared here, so exactly one caller resumes; the connection stays
        // suspended (and so alive) until that resume.
        FSuspended = false;
        connection = FConnection;
        gate = FGate;
    }
    if (gate)
        gate->Resume(connection);
}

bool THttpStream::EndIfPeerGone()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Only a suspended connection's socket is looked at: the daemon does
        // not close it before it is resumed.
        if (!FSuspended || FEnd != TEnd::None || !PeerGone(FFd))
            return false;
        FEnd = TEnd::Gone;
    }
    WakeReader();
    return true;
}

long THttpStream::Read(char *buf, size_t max)
{
    std::lock_guard<std::mutex> lock(FMutex);
    if (FEnd == TEnd::Gone)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (FSent < FBuffer.size()) {
        const size_t n = std::min(max, FBuffer.size() - FSent);
        std::memcpy(buf, FBuffer.data() + FSent, n);
        FSent += n;
        if (FSent == FBuffer.size()) {
            FBuffer.clear();
            FSent = 0;
        }
        return static_cast<long>(n);
    }
    if (FEnd == TEnd::Closed)
        return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing to send: the connection rests until a push, a close or the end
    // resumes it. Suspended under the lock, so that no resume can come
    // before the suspension.
    if (!FConnection)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    MHD_suspend_connection(FConnection);
    FSuspended = true;
    return 0;
}

// ---------------------------------------------------------------------------
// THttpServer: the parts shared with the daemon's thread

// One request as libmicrohttpd reads it (its connection context).
struct THttpServer::TRequestState {
    std::string RawUri;
    bool Started = false;  // headers seen and checked
    bool Queued = false;   // a response is queued
    bool Counted = false;  // holds one in FSending (handed over, or a response queued)
    bool TooLarge = false; // the body outgrew MaxBody: the rest is discarded, then 413
    size_t Discarded = 0;  // body bytes discarded since
    THttpRequest Request;
    std::shared_ptr<TPending> Pending; // handed to the Qt thread; the connection is suspended
};

// A request handed to the Qt thread, and its answer.
struct THttpServer::TPending {
    THttpRequest Request;
    MHD_Connection *Connection = nullptr; // suspended until Wake
    std::chrono::steady_clock::time_point Deadline;
    std::mutex Mutex;
    bool Done = false;      // Response is set
    bool Abandoned = false; // timed out, or the connection went: a later answer is dropped
    bool Released = false;  // Stop let the request go (503)
    bool Woken = false;     // the connection was resumed
    THttpResponse Response;
};

namespace {

// What a stream response's reader holds.
struct TStreamBody {
    THttpServer *Server;
    std::shared_ptr<THttpStream> Stream;
};

} // namespace

struct THttpServer::TCallbacks {
    static void *OnUri(void *, const char *uri, MHD_Connection *)
    {
        auto *state = new TRequestState;
        state->RawUri = uri ? uri : "";
        return state;
    }

    // One less request or answer under way; Stop may be waiting for none.
    static void Uncount(THttpServer *server, TRequestState &state)
    {
        if (!state.Counted)
            return;
        state.Counted = false;
        std::lock_guard<std::mutex> lock(server->FMutex);
        --server->FSending;
        if (server->FSending == 0)
            server->FIdle.notify_all();
    }

    static void OnCompleted(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode)
    {
        auto *server = static_cast<THttpServer *>(cls);
        auto *state = static_cast<TRequestState *>(*context);
        *context = nullptr;
        if (!state)
            return;
        if (state->Pending) { // the connection ended before the answer was sent
            {
                std::lock_guard<std::mutex> lock(state->Pending->Mutex);
                state->Pending->Abandoned = true;
                state->Pending->Woken = true;
            }
            std::lock_guard<std::mutex> lock(server->FMutex);
            server->FPending.erase(state->Pending);
            if (server->FPending.empty())
                server->FIdle.notify_all();
        }
        Uncount(server, *state);
        delete state;
    }

    static void OnLog(void *cls, const char *format, va_list args)
    {
        auto *server = static_cast<THttpServer *>(cls);
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string line(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::lock_guard<std::mutex> lock(server->FMutex);
        if (server->FDaemon == nullptr && !server->FStopping) // only while starting
            server->FLog = line;
    }

    static ssize_t OnStreamRead(void *cls, uint64_t, char *buf, size_t max)
    {
        return static_cast<TStreamBody *>(cls)->Stream->Read(buf, max);
    }

    static void OnStreamFree(void *cls)
    {
        auto *body = static_cast<TStreamBody *>(cls);
        {
            std::lock_guard<std::mutex> lock(body->Stream->FMutex);
            body->Stream->FConnection = nullptr;
            body->Stream->FFd = -1;
            body->Stream->FSuspended = false;
            body->Stream->FGate.reset();
        }
        {
            std::lock_guard<std::mutex> lock(body->Server->FMutex);
            body->Server->FStreams.erase(body->Stream);
        }
        PostGone(body->Server, body->Stream);
        delete body;
    }

    // Ends the stream as gone and queues its callback on the Qt thread.
    static void PostGone(THttpServer *server, const std::shared_ptr<THttpStream> &stream)
    {
        bool due = stream->MarkGone();
        {
            std::lock_guard<std::mutex> lock(stream->FMutex);
            due = due || (stream->FEnd == THttpStream::TEnd::Gone && !stream->FGoneFired);
        }
        if (due)
            server->Post([stream] { stream->FireGone(); });
    }

    // Queues the response; a queued one holds its place in FSending until
    // the request completes.
    static MHD_Result Queue(THttpServer *server, MHD_Connection *connection, TRequestState &state,
                            THttpResponse response, bool closeAfter = false)
    {
        const MHD_Result queued = Send(server, connection, std::move(response), closeAfter);
        if (queued == MHD_YES && !state.Counted) {
            std::lock_guard<std::mutex> lock(server->FMutex);
            ++server->FSending;
            state.Counted = true;
        } else if (queued != MHD_YES) {
            Uncount(server, state);
        }
        state.Queued = queued == MHD_YES;
        // MHD_NO closes the connection; returning MHD_YES without a queued
        // response would make libmicrohttpd call again at once.
        return queued;
    }

    static MHD_Result Send(THttpServer *server, MHD_Connection *connection, THttpResponse response, bool closeAfter)
    {
        if (response.Status < 200 || response.Status > 599)
            response = ErrorResponse(500, "handler gave an invalid status");
        MHD_Response *answer = nullptr;
        if (response.Stream) {
            const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto *body = new TStreamBody{server, response.Stream};
            bool stopping;
            {
                std::lock_guard<std::mutex> lock(server->FMutex);
                stopping = server->FStopping;
                if (!stopping)
                    server->FStreams.insert(body->Stream);
            }
            {
                std::lock_guard<std::mutex> lock(body->Stream->FMutex);
                body->Stream->FConnection = connection;
                body->Stream->FFd = info ? info->connect_fd : -1;
                body->Stream->FGate = server->FGate;
                body->Stream->FSuspended = false;
            }
            if (stopping)
                body->Stream->MarkGone();
            else
                server->FWatchWake.notify_all(); // its client is looked at while it rests
            answer = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &OnStreamRead, body, &OnStreamFree);
            if (!answer) {
                OnStreamFree(body);
                return MHD_NO;
            }
            MHD_add_response_header(answer, "Cache-Control", "no-cache");
            // The idle time-out stays: a resting stream's connection is
            // suspended, which stops its clock (the watch thread notices a
            // client that left), and a client that stops reading while data
            // waits for it is dropped after the time-out, if the stream's
            // bound has not dropped it first.
            if (response.ContentType.empty())
                response.ContentType = "text/event-stream";
        } else {
            answer = MHD_create_response_from_buffer(response.Body.size(), response.Body.data(), MHD_RESPMEM_MUST_COPY);
            if (!answer)
                return MHD_NO;
        }
        if (!response.ContentType.empty() && HeaderTextOk(response.ContentType))
            MHD_add_response_header(answer, "Content-Type", response.ContentType.c_str());
        MHD_add_response_header(answer, "X-Content-Type-Options", "nosniff");
        for (const auto &[name, value] : response.Headers) {
            if (name.empty() || DroppedHeader(Lower(name)) || !HeaderTextOk(name) || !HeaderTextOk(value) ||
                name.find(':') != std::string::npos)
                continue;
            MHD_add_response_header(answer, name.c_str(), value.c_str());
        }
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(server->FMutex);
            stopping = server->FStopping;
        }
        // The daemon is about to go, or the server is full: no further
        // request on this connection.
        if (stopping || closeAfter)
            MHD_add_response_header(answer, "Connection", "close");
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.Status), answer);
        MHD_destroy_response(answer);
        if (queued == MHD_YES)
            server->Count(response.Status);
        return queued;
    }

    static MHD_Result Refuse(THttpServer *server, MHD_Connection *connection, TRequestState &state, int status,
                             const std::string &message)
    {
        return Queue(server, connection, state, ErrorResponse(status, message));
    }

    static MHD_Result CollectHeader(void *cls, MHD_ValueKind, const char *key, const char *value)
    {
        auto *headers = static_cast<std::vector<std::pair<std::string, std::string>> *>(cls);
        headers->emplace_back(Lower(key ? key : ""), value ? value : "");
        return MHD_YES;
    }

    // More connections than the server serves (the spare ones above the limit).
    static bool Full(THttpServer *server, MHD_Connection *connection)
    {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_DAEMON);
        if (!info || !info->daemon)
            return false;
        const MHD_DaemonInfo *d = MHD_get_daemon_info(info->daemon, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
        return d && d->num_connections > server->FLimits.MaxConnections;
    }

    // The request is complete: hands it to the Qt thread and suspends the
    // connection until its answer (or the time-out, or Stop) resumes it.
    static MHD_Result HandOver(THttpServer *server, MHD_Connection *connection, TRequestState &state)
    {
        auto pending = std::make_shared<TPending>();
        pending->Request = std::move(state.Request);
        pending->Connection = connection;
        pending->Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(server->FLimits.HandlerTimeoutS);
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(server->FMutex);
            stopping = server->FStopping;
            if (!stopping) {
                // From here to its completion the request counts as under way,
                // so that Stop sees no gap between the hand-over and the sending.
                ++server->FSending;
                state.Counted = true;
                // Suspended before anyone else can see the request, so that no
                // resume comes before the suspension.
                MHD_suspend_connection(connection);
                server->FPending.insert(pending);
            }
        }
        if (stopping)
            return Refuse(server, connection, state, 503, "server is stopping");
        state.Pending = pending;
        server->FWatchWake.notify_all();
        server->Post([server, pending] { server->Dispatch(pending); });
        return MHD_YES;
    }

    // The connection was resumed: sends the handler's answer, or 503.
    static MHD_Result Answer(THttpServer *server, MHD_Connection *connection, TRequestState &state)
    {
        const std::shared_ptr<TPending> pending = std::move(state.Pending);
        state.Pending.reset();
        THttpResponse response;
        {
            std::lock_guard<std::mutex> lock(pending->Mutex);
            if (pending->Done) {
                response = std::move(pending->Response);
            } else {
                pending->Abandoned = true;
                response =
                    ErrorResponse(503, pending->Released ? "server is stopping" : "the service did not answer in time");
            }
        }
        {
            std::lock_guard<std::mutex> lock(server->FMutex);
            server->FPending.erase(pending);
            if (server->FPending.empty())
                server->FIdle.notify_all();
        }
        return Queue(server, connection, state, std::move(response));
    }

    static MHD_Result OnAccess(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                               const char *uploadData, size_t *uploadDataSize, void **context)
    {
        auto *server = static_cast<THttpServer *>(cls);
        auto *state = static_cast<TRequestState *>(*context);
        if (!state) { // the URI callback always makes one; kept for safety
            state = new TRequestState;
            state->RawUri = url ? url : "";
            *context = state;
        }
        const THttpLimits &limits = server->FLimits;
        if (state->Queued) { // refused early: libmicrohttpd does not read the body
            *uploadDataSize = 0;
            return MHD_YES;
        }
        if (state->Pending) {
            bool woken;
            {
                std::lock_guard<std::mutex> lock(state->Pending->Mutex);
                woken = state->Pending->Woken;
            }
            if (woken)
                return Answer(server, connection, *state);
            // Called while the request waits (libmicrohttpd should not): the
            // connection rests again.
            *uploadDataSize = 0;
            return MHD_YES;
        }
        if (state->TooLarge) {
            // libmicrohttpd 0.9.75 takes a response only before the body or
            // after all of it. So the rest of a body that outgrew the limit is
            // read and dropped, and 413 goes out at its end; a body that goes
            // on for another MaxBody bytes is cut off (connection closed).
            if (*uploadDataSize == 0)
                return Refuse(server, connection, *state, 413, "request body too large");
            state->Discarded += *uploadDataSize;
            *uploadDataSize = 0;
            return state->Discarded > limits.MaxBody ? MHD_NO : MHD_YES;
        }
        if (!state->Started) {
            state->Started = true;
            if (Full(server, connection)) {
                THttpResponse busy = ErrorResponse(503, "too many connections");
                busy.Headers.emplace_back("Retry-After", "1");
                return Queue(server, connection, *state, std::move(busy), true);
            }
            THttpRequest &request = state->Request;
            request.Method = method ? method : "";
            const size_t query = state->RawUri.find('?');
            request.Path = state->RawUri.substr(0, query);
            if (query != std::string::npos)
                request.Query = state->RawUri.substr(query + 1);
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &request.Headers);
            size_t headerBytes = 0;
            for (const auto &[name, value] : request.Headers)
                headerBytes += name.size() + value.size();
            if (headerBytes > limits.MaxHeaderBytes)
                return Refuse(server, connection, *state, 431, "request headers too large");
            const std::string length = request.Header("content-length");
            if (!length.empty()) {
                errno = 0;
                char *end = nullptr;
                const unsigned long long declared = std::strtoull(length.c_str(), &end, 10);
                if (errno == ERANGE || declared > limits.MaxBody)
                    return Refuse(server, connection, *state, 413, "request body too large");
            }
            const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            request.Peer = PeerText(info ? info->client_addr : nullptr);
            return MHD_YES;
        }
        if (*uploadDataSize != 0) {
            if (state->Request.Body.size() + *uploadDataSize > limits.MaxBody) {
                state->TooLarge = true;
                state->Discarded = *uploadDataSize;
                *uploadDataSize = 0;
                std::string().swap(state->Request.Body);
                return MHD_YES;
            }
            state->Request.Body.append(uploadData, *uploadDataSize);
            *uploadDataSize = 0;
            return MHD_YES;
        }
        return HandOver(server, connection, *state);
    }
};

// ---------------------------------------------------------------------------
// THttpServer

THttpServer::THttpServer(QObject *parent) : QObject(parent) {}

THttpServer::~THttpServer()
{
    Stop();
}

size_t THttpServer::MemoryLimit(const THttpLimits &limits)
{
    // The header block and the read and write buffers share the connection's
    // pool; libmicrohttpd refuses a request whose headers do not fit.
    return std::max<size_t>(64 * 1024, 2 * limits.MaxHeaderBytes + 16 * 1024);
}

bool THttpServer::Start(const std::string &address, uint16_t port, THandler handler, const THttpLimits &limits,
                        const std::string &tlsCertPem, const std::string &tlsKeyPem, std::string *error)
{
    auto fail = [error](const std::string &text) {
        if (error)
            *error = text;
        return false;
    };
    if (FDaemon)
        return fail("the server runs already");
    if (!handler)
        return fail("no request handler");
    if (!FPosts.Valid())
        return fail("cannot make the descriptor that wakes the Qt thread");
    if (tlsCertPem.empty() != tlsKeyPem.empty())
        return fail("TLS needs both a certificate and a key");
    bool ipv6 = false;
    std::string reason;
    const int fd = Listen(address, port, ipv6, reason);
    if (fd < 0)
        return fail(reason);
    const uint16_t bound = BoundPort(fd);

    FHandler = std::move(handler);
    FLimits = limits;
    const bool tls = !tlsCertPem.empty();
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStopping = false;
        FLog.clear();
        FWatchEnd = false;
    }
    FGate = std::make_shared<THttpResumeGate>();

    // One thread for every connection (epoll): a request waiting for the
    // handler, and a stream with nothing to send, suspend their connection.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (ipv6)
        flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&TCallbacks::OnLog), this},
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits.MaxConnections + kSpareConnections), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits.ConnectionTimeoutS), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(MemoryLimit(limits)), nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&TCallbacks::OnUri), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&TCallbacks::OnCompleted), this},
    };
    if (tls) {
        flags |= MHD_USE_TLS;
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(tlsCertPem.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(tlsKeyPem.c_str())});
        options.push_back(
            {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});

    // libmicrohttpd owns the listening socket from here on, and closes it
    // also when it fails to start.
    MHD_Daemon *daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &TCallbacks::OnAccess, this, MHD_OPTION_ARRAY,
                                          options.data(), MHD_OPTION_END);
    if (!daemon) {
        std::string log;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            log.swap(FLog);
        }
        FHandler = nullptr;
        return fail("cannot start the HTTP server" + (log.empty() ? std::string() : ": " + log));
    }
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FDaemon = daemon;
    }
    FPort = bound;
    FWatch = std::thread([this] { Watch(); });
    return true;
}

void THttpServer::Stop()
{
    if (!FDaemon)
        return;
    std::vector<std::shared_ptr<TPending>> pending;
    std::vector<std::shared_ptr<THttpStream>> streams;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStopping = true;
        pending.assign(FPending.begin(), FPending.end());
        streams.assign(FStreams.begin(), FStreams.end());
    }
    // Every suspended connection is resumed: the waiting requests get 503,
    // the streams end. None suspends again: new requests are refused and an
    // ended stream's reader does not wait.
    for (const auto &p : pending)
        WakeUnanswered(p, &TPending::Released);
    for (const auto &stream : streams)
        stream->MarkGone();
    {
        // Gives the released requests' 503s and the other answers under way a
        // moment to go out before the daemon closes every connection; a
        // client that does not read does not hold Stop for longer.
        std::unique_lock<std::mutex> lock(FMutex);
        FIdle.wait_for(lock, std::chrono::seconds(2), [this] { return FPending.empty() && FSending == 0; });
        FWatchEnd = true;
    }
    FWatchWake.notify_all();
    if (FWatch.joinable())
        FWatch.join();
    FGate->Close();
    // The streams' free callbacks queue their gone callbacks.
    MHD_stop_daemon(FDaemon);
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FDaemon = nullptr;
        FPending.clear();
        FStreams.clear();
        FSending = 0;
    }
    FPort = 0;
    // FHandler stays: Stop may run inside the handler.
}

void THttpServer::Wake(const std::shared_ptr<TPending> &pending)
{
    {
        std::lock_guard<std::mutex> lock(pending->Mutex);
        if (pending->Woken)
            return;
        pending->Woken = true;
    }
    FGate->Resume(pending->Connection);
}

void THttpServer::WakeUnanswered(const std::shared_ptr<TPending> &pending, bool TPending::*why)
{
    {
        std::lock_guard<std::mutex> lock(pending->Mutex);
        if (!pending->Done)
            (*pending).*why = true;
    }
    Wake(pending);
}

void THttpServer::Watch()
{
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FWatchEnd) {
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<TPending>> due;
        auto next = std::chrono::steady_clock::time_point::max();
        for (const auto &p : FPending) {
            std::lock_guard<std::mutex> wait(p->Mutex);
            if (p->Woken)
                continue;
            if (p->Deadline <= now)
                due.push_back(p);
            else
                next = std::min(next, p->Deadline);
        }
        const std::vector<std::shared_ptr<THttpStream>> streams(FStreams.begin(), FStreams.end());
        if (!streams.empty())
            next = std::min(next, now + std::chrono::seconds(1));
        lock.unlock();
        for (const auto &p : due)
            WakeUnanswered(p, &TPending::Abandoned);
        for (const auto &stream : streams)
            stream->EndIfPeerGone();
        lock.lock();
        if (FWatchEnd)
            break;
        if (next == std::chrono::steady_clock::time_point::max())
            FWatchWake.wait(lock);
        else
            FWatchWake.wait_until(lock, next);
    }
}

THttpServer::THandler THttpServer::Answering(std::function<THttpResponse(const THttpRequest &)> answer)
{
    return [answer = std::move(answer)](const THttpRequest &request, TRespond respond) { respond(answer(request)); };
}

void THttpServer::Dispatch(const std::shared_ptr<TPending> &pending)
{
    {
        std::lock_guard<std::mutex> lock(pending->Mutex);
        if (pending->Abandoned || pending->Released || pending->Woken || !FHandler)
            return;
    }
    // The answer may come later; the server may be gone by then.
    QPointer<THttpServer> self(this);
    auto answered = std::make_shared<bool>(false);
    TRespond respond = [self, pending, answered](THttpResponse response) {
        if (*answered)
            return;
        *answered = true;
        std::shared_ptr<THttpStream> undelivered;
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(pending->Mutex);
            if (pending->Abandoned || pending->Released || pending->Woken) {
                undelivered = response.Stream;
            } else {
                pending->Response = std::move(response);
                pending->Done = done = true;
            }
        }
        if (done && self)
            self->Wake(pending);
        if (undelivered) {
            if (self)
                TCallbacks::PostGone(self.data(), undelivered);
            else
                undelivered->MarkGone();
        }
    };
    try {
        FHandler(pending->Request, respond);
    } catch (const std::exception &e) {
        respond(ErrorResponse(500, std::string("internal error: ") + e.what()));
    } catch (...) {
        respond(ErrorResponse(500, "internal error"));
    }
}

void THttpServer::Count(int status)
{
    if (status >= 0 && static_cast<size_t>(status) < FStatusCounts.size())
        FStatusCounts[static_cast<size_t>(status)].fetch_add(1, std::memory_order_relaxed);
}

std::map<int, uint64_t> THttpServer::StatusCounts() const
{
    std::map<int, uint64_t> counts;
    for (size_t status = 0; status < FStatusCounts.size(); ++status) {
        const uint64_t n = FStatusCounts[status].load(std::memory_order_relaxed);
        if (n)
            counts[static_cast<int>(status)] = n;
    }
    return counts;
}

size_t THttpServer::PendingRequests() const
{
    std::lock_guard<std::mutex> lock(FMutex);
    // Those still waiting for the handler: an answered one may not have been
    // sent yet, but is no longer pending.
    return static_cast<size_t>(std::count_if(FPending.begin(), FPending.end(), [](const std::shared_ptr<TPending> &p) {
        std::lock_guard<std::mutex> wait(p->Mutex);
        return !p->Woken;
    }));
}

THttpResponse THttpServer::ErrorResponse(int status, const std::string &message)
{
    THttpResponse response;
    response.Status = status;
    response.ContentType = "application/json";
    // The same machine-readable codes as the service's own answers.
    const char *code = status == 413   ? "too_large"
                       : status == 431 ? "headers_too_large"
                       : status == 503 ? "unavailable"
                       : status >= 500 ? "internal"
                                       : "bad_request";
    response.Body = "{\"error\": {\"code\": \"" + std::string(code) + "\", \"message\": " + JsonString(message) +
                    ", \"steps\": []}}";
    return response;
}

} // namespace lumeno
