#include "HttpClient.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumeno::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Returns a connected blocking socket to loopback at `port`, or -1 when creating or connecting it
// fails; the caller closes it.
int Connect(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop; MSG_NOSIGNAL makes a peer that
        // already closed a failed send instead of a SIGPIPE, and 0 or less stops with false.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The caller's headers go first, in order; Host and a length are added only when none was given
// (names compared without case), so a POST with an empty body still gets "Content-Length: 0".
std::string RequestText(uint16_t port, const THttpCall &call, bool close)
{
    std::string r = call.Method + " " + call.Target + " HTTP/1.1\r\n";
    bool host = false, length = false;
    for (const auto &h : call.Headers) {
        host = host || Lower(h.first) == "host";
        length = length || Lower(h.first) == "content-length" || Lower(h.first) == "transfer-encoding";
        r += h.first + ": " + h.second + "\r\n";
    }
    if (!host && call.SendHost)
        r += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!length && (!call.Body.empty() || call.Method == "POST" || call.Method == "PUT" || call.Method == "PATCH"))
        r += "Content-Length: " + std::to_string(call.Body.size()) + "\r\n";
    if (close)
        r += "Connection: close\r\n";
    return r + "\r\n" + call.Body;
}

// Splits the head from `raw` once it is complete; false while it is not.
bool ParseHead(std::string &raw, int &status, std::vector<std::pair<std::string, std::string>> &headers)
{
    const size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const std::string head = raw.substr(0, end);
    raw.erase(0, end + 4);
    size_t pos = head.find("\r\n");
    const std::string statusLine = head.substr(0, pos);
    // For "HTTP/1.1 204 No Content" the digits start at offset 9, right after "HTTP/1.1 "; a line
    // shorter than 12 characters gives status 0.
    status = statusLine.size() >= 12 ? std::atoi(statusLine.c_str() + 9) : 0;
    while (pos != std::string::npos && pos < head.size()) {
        const size_t next = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            // Names are lower-cased so Header() lookups use lower case; leading spaces of the
            // value are dropped.
            headers.emplace_back(Lower(line.substr(0, colon)), line.substr(v));
        }
        pos = next;
    }
    return true;
}

// Removes complete chunks from `raw` into `body`; true once the last chunk came.
bool TakeChunks(std::string &raw, std::string &body)
{
    for (;;) {
        const size_t line = raw.find("\r\n");
        if (line == std::string::npos)
            return false;
        // The size line is hex, so "1a" means 26 bytes; strtoul stops at the first non-hex
        // character, which skips a ";ext" after it.
        const size_t size = std::strtoul(raw.substr(0, line).c_str(), nullptr, 16);
        // The last chunk counts only once the CRLF after its size line has also arrived, so
        // "0\r\n" alone still waits.
        if (size == 0)
            return raw.find("\r\n", line + 2) != std::string::npos;
        // A chunk is taken only when its data and trailing CRLF are all present; otherwise raw
        // keeps it for a later call.
        if (raw.size() < line + 2 + size + 2)
            return false;
        body.append(raw, line + 2, size);
        raw.erase(0, line + 2 + size + 2);
    }
}

} // namespace

// First header with exactly this name wins; an absent header and an empty value both give "".
std::string THttpAnswer::Header(const std::string &lowerName) const
{
    for (const auto &h : Headers)
        if (h.first == lowerName)
            return h.second;
    return std::string();
}

THttpAnswer HttpCall(uint16_t port, const THttpCall &call)
{
    THttpAnswer a;
    const int fd = Connect(port);
    if (fd < 0)
        return a;
    if (!SendAll(fd, RequestText(port, call, true))) {
        // The server may answer before it has read the whole body (413).
    }
    // TimeoutMs bounds the whole read: each poll gets only the time left.
    const auto deadline = Clock::now() + std::chrono::milliseconds(call.TimeoutMs);
    std::string raw;
    char buf[65536];
    bool head = false;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    for (;;) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // With Connection: close, end of stream ends a body without Content-Length; if no head
        // came, Status stays 0.
        if (n <= 0) {
            if (head) {
                a.Status = status;
                a.Headers = headers;
                if (Lower(a.Header("transfer-encoding")) == "chunked")
                    TakeChunks(raw, a.Body);
                else
                    a.Body = raw;
            }
            break;
        }
        raw.append(buf, static_cast<size_t>(n));
        if (!head)
            head = ParseHead(raw, status, headers);
        if (head) {
            a.Status = status;
            a.Headers = headers;
            const std::string length = a.Header("content-length");
            if (!length.empty() && raw.size() >= std::stoul(length)) {
                a.Body = raw.substr(0, std::stoul(length));
                break;
            }
            if (Lower(a.Header("transfer-encoding")) == "chunked") {
                std::string body;
                // Decodes a copy so raw keeps its framing and the next round can decode again from
                // the start.
                std::string copy = raw;
                if (TakeChunks(copy, body)) {
                    a.Body = body;
                    break;
                }
            }
        }
    }
    ::close(fd);
    return a;
}

THttpAnswer HttpGet(uint16_t port, const std::string &target, const std::string &token)
{
    THttpCall c;
    c.Target = target;
    if (!token.empty())
        c.Headers.emplace_back("Authorization", "Bearer " + token);
    return HttpCall(port, c);
}

THttpAnswer HttpSend(uint16_t port, const std::string &method, const std::string &target, const std::string &type,
                     const std::string &body, const std::string &token)
{
    THttpCall c;
    c.Method = method;
    c.Target = target;
    c.Body = body;
    if (!type.empty())
        c.Headers.emplace_back("Content-Type", type);
    if (!token.empty())
        c.Headers.emplace_back("Authorization", "Bearer " + token);
    return HttpCall(port, c);
}

THttpStreamReader::~THttpStreamReader()
{
    Close();
}

void THttpStreamReader::Close()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

// Clears the earlier stream's status and buffers, then sends without Connection: close so the
// server can keep streaming. Bytes already past the head go to Body at once. False when connecting
// or sending fails or no full head arrives within timeoutMs.
bool THttpStreamReader::Open(uint16_t port, const std::string &target, const std::string &token, int timeoutMs)
{
    Close();
    FStatus = 0;
    FRaw.clear();
    FBody.clear();
    FFd = Connect(port);
    if (FFd < 0)
        return false;
    THttpCall c;
    c.Target = target;
    if (!token.empty())
        c.Headers.emplace_back("Authorization", "Bearer " + token);
    if (!SendAll(FFd, RequestText(port, c, false)))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::pair<std::string, std::string>> headers;
    while (Clock::now() < deadline) {
        if (!ReadMore(100))
            continue;
        // ParseHead erases from its argument, so FRaw is replaced only once the head is complete.
        std::string raw = FRaw;
        if (ParseHead(raw, FStatus, headers)) {
            FRaw = raw;
            for (const auto &h : headers)
                FChunked = FChunked || (h.first == "transfer-encoding" && Lower(h.second) == "chunked");
            Unchunk();
            return true;
        }
    }
    return false;
}

// Appends one recv to FRaw; at end of stream or an error it closes the socket, which WaitFor takes
// as the stream having ended.
bool THttpStreamReader::ReadMore(int timeoutMs)
{
    if (FFd < 0)
        return false;
    pollfd p{FFd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[65536];
    const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
    if (n <= 0) {
        Close();
        return false;
    }
    FRaw.append(buf, static_cast<size_t>(n));
    return true;
}

void THttpStreamReader::Unchunk()
{
    if (!FChunked) {
        FBody += FRaw;
        FRaw.clear();
        return;
    }
    // A chunk not yet complete stays in FRaw until a later read finishes it.
    TakeChunks(FRaw, FBody);
}

// Checks the body before each read, so text already received returns at once; each read waits at
// most 200 ms or the time left.
bool THttpStreamReader::WaitFor(const std::string &text, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (FBody.find(text) != std::string::npos)
            return true;
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || FFd < 0)
            return false;
        if (ReadMore(std::min(left, 200)))
            Unchunk();
    }
}

} // namespace lumeno::testsupport
