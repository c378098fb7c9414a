// A small HTTP/1.1 client over loopback TCP for the service's tests and its
// soak: one request per connection, or a stream read as it arrives. Plain
// POSIX, no Qt, no test framework; every wait is bounded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumeno::testsupport {

struct THttpAnswer {
    int Status = 0; // 0: no answer (connection refused, closed, timed out)
    std::vector<std::pair<std::string, std::string>> Headers; // names lower-cased
    std::string Body;
    std::string Header(const std::string &lowerName) const;
};

struct THttpCall {
    std::string Method = "GET";
    std::string Target = "/";   // path and query
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    bool SendHost = true;       // "Host: 127.0.0.1:PORT" unless Headers names one
    int TimeoutMs = 30000;
};

// Sends one request to 127.0.0.1:port and reads the whole answer.
THttpAnswer HttpCall(uint16_t port, const THttpCall &call);
// Shorthands with a bearer token (empty: none).
THttpAnswer HttpGet(uint16_t port, const std::string &target, const std::string &token = {});
THttpAnswer HttpSend(uint16_t port, const std::string &method, const std::string &target, const std::string &type,
                     const std::string &body, const std::string &token = {});

// A response read as it arrives (text/event-stream).
class THttpStreamReader {
public:
    THttpStreamReader() = default;
    THttpStreamReader(const THttpStreamReader &) = delete;
    THttpStreamReader &operator=(const THttpStreamReader &) = delete;
    ~THttpStreamReader();
    // Sends the request and reads the status line and headers.
    bool Open(uint16_t port, const std::string &target, const std::string &token = {}, int timeoutMs = 10000);
    int Status() const { return FStatus; }
    // Waits until the body read so far holds `text` (true) or `timeoutMs`
    // passes or the stream ends (false).
    bool WaitFor(const std::string &text, int timeoutMs);
    // The body read so far (chunked framing removed).
    const std::string &Body() const { return FBody; }
    void Close();

private:
    bool ReadMore(int timeoutMs);
    void Unchunk();
    int FFd = -1;
    int FStatus = 0;
    bool FChunked = false;
    std::string FRaw;  // bytes after the headers, still framed
    std::string FBody;
};

} // namespace lumeno::testsupport
