// The HTTP server over real loopback connections: curl for what a client
// normally does (started with posix_spawn), a raw socket client for what curl will not send (oversized
// headers, chunked bodies, a client that leaves in the middle of a stream).
// The handler runs on this program's Qt thread, so every client runs in a
// thread of its own while the test processes events.
#include "HttpServer.h"
#include "QtTestEnvironment.h"
#include "ProcessCounts.h"
#include "QtWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <future>
#include <map>
#include <sstream>

using namespace lumeno;
using lumeno::testsupport::ThreadsOfThisProcess;
using lumeno::testsupport::WaitUntil;

// Registering the environment in a static initializer makes gtest run it around every test in this
// program; gtest takes ownership of the object, and the variable only exists to force the call.
[[maybe_unused]] static ::testing::Environment *const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new lumeno::testsupport::TQtAppEnvironment<QCoreApplication>);

namespace {

// Filled in by TRawClient::ReadResponse, which sets Status only after the whole body has arrived,
// so an early return leaves 0.
struct TReply {
    int Status = 0;                             // 0: no complete answer
    // Keys are lower-cased by ReadResponse; a repeated header keeps only its last value, since
    // each one assigns into the map.
    std::map<std::string, std::string> Headers; // lower-case names
    std::string Body;

    // An absent header and an empty one both give an empty string, so tests that need absence use
    // Headers.count instead.
    std::string Header(const std::string &lowerName) const
    {
        auto it = Headers.find(lowerName);
        return it == Headers.end() ? std::string() : it->second;
    }
};

// A blocking client socket with a receive time-out, so that a server that
// does not answer fails the test instead of hanging it.
class TRawClient {
public:
    // A failed connect is recorded in FConnected rather than thrown, so a test can build the
    // client unconditionally and check Connected() or let later reads fail.
    explicit TRawClient(uint16_t port, bool ipv6 = false)
    {
        // SOCK_CLOEXEC keeps these descriptors out of the curl and openssl children that
        // RunProgram spawns while clients may be open.
        FFd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Ten seconds for both directions: a blocked recv or send returns an error after that, so
        // More reports false with FEof still false.
        timeval tv{10, 0};
        setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(FFd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int rc;
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_addr = in6addr_loopback;
            rc = connect(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            rc = connect(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        }
        FConnected = rc == 0;
    }
    ~TRawClient() { Close(); }
    TRawClient(const TRawClient &) = delete;
    TRawClient &operator=(const TRawClient &) = delete;

    bool Connected() const { return FConnected; }
    // Setting FFd to -1 makes a second Close, including the destructor's, do nothing.
    void Close()
    {
        if (FFd >= 0)
            close(FFd);
        FFd = -1;
    }
    // False when the server closed the connection before everything was sent.
    bool Send(const std::string &data)
    {
        size_t done = 0;
        while (done < data.size()) {
            // MSG_NOSIGNAL turns a write to a connection the server has closed into an error
            // return instead of SIGPIPE, which would end the whole test program.
            const ssize_t n = send(FFd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads until `text` has arrived (true) or the connection ends or times out.
    bool ReadUntil(const std::string &text)
    {
        // FIn is not consumed here, so bytes after `text` (and `text` itself) stay for a later
        // ReadResponse.
        while (FIn.find(text) == std::string::npos)
            if (!More())
                return false;
        return true;
    }
    // One response: status line, headers and a body framed by Content-Length
    // or chunked encoding (or ended by the close).
    TReply ReadResponse()
    {
        TReply reply;
        if (!ReadUntil("\r\n\r\n"))
            return reply;
        // The head ends at the first blank line; everything after those four bytes is body or the
        // start of the next response on a keep-alive connection.
        const size_t end = FIn.find("\r\n\r\n");
        std::istringstream head(FIn.substr(0, end));
        // Dropping the head plus the four bytes of CRLF CRLF leaves FIn beginning at the body.
        FIn.erase(0, end + 4);
        std::string line;
        std::getline(head, line);
        // "HTTP/1.1 200" has exactly twelve characters, the minimum for the three status digits
        // read next.
        if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12)
            return reply;
        // For "HTTP/1.1 429 Too Many Requests", substr(9, 3) is "429".
        const int status = std::stoi(line.substr(9, 3));
        while (std::getline(head, line)) {
            // getline splits at '\n' only, so each header line still carries the '\r' of its CRLF.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t colon = line.find(':');
            // Lines without a colon are skipped rather than failing the parse.
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            for (char &c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The value starts at the first non-space after the colon, so "Retry-After: 5" stores
            // "5".
            reply.Headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        // Chunked framing: a hex size line, that many bytes, then CRLF, repeated until a chunk of
        // size zero.
        if (reply.Header("transfer-encoding") == "chunked") {
            for (;;) {
                if (!ReadUntil("\r\n"))
                    return reply;
                const size_t lineEnd = FIn.find("\r\n");
                // Base 16, so a line "400" means 1024 bytes.
                const size_t size = std::stoul(FIn.substr(0, lineEnd), nullptr, 16);
                FIn.erase(0, lineEnd + 2);
                // Waits for the chunk plus its trailing CRLF, which are removed together below.
                while (FIn.size() < size + 2)
                    if (!More())
                        return reply;
                reply.Body += FIn.substr(0, size);
                FIn.erase(0, size + 2);
                // The zero chunk's CRLF has already been erased above, so a reply without trailers
                // ends cleanly here.
                if (size == 0)
                    break;
            }
        } else if (reply.Headers.count("content-length")) {
            // With Content-Length the body is exactly that many bytes; anything after it stays in
            // FIn for the next response.
            const size_t size = std::stoul(reply.Header("content-length"));
            while (FIn.size() < size)
                if (!More())
                    return reply;
            reply.Body = FIn.substr(0, size);
            FIn.erase(0, size);
        } else {
            // No framing header: the body is everything up to the server's close or the receive
            // time-out.
            while (More()) {
            }
            reply.Body.swap(FIn);
        }
        // Reached only with a complete body, which is what lets tests treat Status 0 as "no
        // complete answer".
        reply.Status = status;
        return reply;
    }
    // True when the server closed the connection (read returns end of file)
    // within the receive time-out.
    bool ClosedByServer()
    {
        // Any answer the server still sends is read and discarded first, so "answer then close"
        // and "close at once" both count as closed.
        while (More()) {
        }
        // Only a recv returning 0 sets FEof; a time-out or a reset gives false.
        return FEof;
    }

private:
    // Appends one recv's worth of bytes to FIn; on end of file it sets FEof, on an error or
    // time-out it leaves FEof false, and either way returns false.
    bool More()
    {
        char buf[16384];
        const ssize_t n = recv(FFd, buf, sizeof buf, 0);
        if (n <= 0) {
            FEof = n == 0;
            return false;
        }
        FIn.append(buf, static_cast<size_t>(n));
        return true;
    }

    int FFd = -1;
    bool FConnected = false;
    bool FEof = false;
    std::string FIn;
};

// Runs `work` in a thread of its own and processes this thread's events
// until it is done, so that the server's handler can run meanwhile.
template <class F>
auto WhileServing(F work) -> decltype(work())
{
    // launch::async forces a new thread; a deferred task would only run at get() and block this
    // thread, so the handler could never run.
    auto result = std::async(std::launch::async, std::move(work));
    // If the wait gives up, get() below still blocks until the work ends, which the client's
    // ten-second socket time-outs bound.
    EXPECT_TRUE(WaitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return result.get();
}

struct TRun {
    // Also left at -1 when the child ended by a signal, since only WIFEXITED sets it.
    int Exit = -1; // -1: killed or not started
    std::string Out;
};

// Runs a program found on PATH (posix_spawn: no fork of this threaded
// process, which ThreadSanitizer does not follow) with standard output in a
// file, and processes events while it runs.
TRun RunProgram(const std::vector<std::string> &args)
{
    // mkstemp replaces the six X's in this array with a unique name and opens the file.
    char outPath[] = "/tmp/lumeno-http-test-XXXXXX";
    const int out = mkstemp(outPath);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // stdin and stderr go to /dev/null and stdout to the temporary file, so a child's prompts or
    // progress never touch this test's terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0] and passes this process's environment; a nonzero rc
    // leaves Exit at -1.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    TRun result;
    if (rc == 0) {
        int status = 0;
        // Polls with WNOHANG inside WaitUntil so events keep being processed while the child talks
        // to the server on this thread.
        if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000)) {
            // A child that outlives the bound is killed and then reaped so no zombie remains; Exit
            // stays -1.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        } else if (WIFEXITED(status)) {
            result.Exit = WEXITSTATUS(status);
        }
    }
    // The file is read only after the child has ended, so all of its output is there.
    std::ifstream in(outPath, std::ios::binary);
    result.Out.assign(std::istreambuf_iterator<char>(in), {});
    close(out);
    unlink(outPath);
    return result;
}

TRun Curl(const std::vector<std::string> &args)
{
    // --silent drops curl's progress output so Out holds only the body; --max-time bounds each
    // transfer. Without --fail, curl exits 0 even on HTTP error statuses.
    std::vector<std::string> all = {"curl", "--silent", "--max-time", "20"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all);
}

std::string Url(uint16_t port, const std::string &path, const std::string &scheme = "http")
{
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
}

// A server on loopback whose handler records what it saw and answers with
// Reply (by default 200 and the body echoed).
class HttpServerTest : public ::testing::Test {
protected:
    // StartServer hands Limits to Start, so tests change fields after SetUp and before
    // StartServer.
    void SetUp() override { Limits.MaxBody = 4096; }

    void StartServer()
    {
        std::string error;
        // Port 0 lets the system choose a free port; Server.Port() reports the one chosen.
        ASSERT_TRUE(Server.Start(
            "127.0.0.1", 0,
            THttpServer::Answering([this](const THttpRequest &request) {
                // The handler runs on the test's own thread, so Seen and OnQtThread are read by
                // the test without locks.
                Seen.push_back(request);
                // Once a single call ran on another thread, the flag stays false for the rest of
                // the test.
                OnQtThread = OnQtThread && QThread::currentThread() == QCoreApplication::instance()->thread();
                // Reply is read on every call, so a test can swap it between requests on a running
                // server.
                if (Reply)
                    return Reply(request);
                THttpResponse response;
                response.ContentType = "text/plain";
                response.Body = request.Body;
                return response;
            }),
            Limits, {}, {}, &error))
            << error;
        ASSERT_NE(Server.Port(), 0);
    }

    THttpLimits Limits;
    THttpServer Server;
    std::function<THttpResponse(const THttpRequest &)> Reply;
    std::vector<THttpRequest> Seen;
    bool OnQtThread = true;
};

// --- requests reach the handler intact -------------------------------------

TEST_F(HttpServerTest, RequestsReachTheHandlerIntactOnTheQtThread)
{
    StartServer();
    struct TCase {
        std::vector<std::string> Args;
        std::string Method, Path, Query, Body;
    } cases[] = {
        {{"-H", "X-Trace: Abc Def"}, "GET", "/signs/a%20b/%2F", "x=1&y=%2F+z", ""},
        {{"-H", "X-Trace: Abc Def", "-H", "Content-Type: application/json", "--data-binary", "{\"text\": \"ÄÖ\"}"},
         "POST",
         "/signs/1/message",
         "",
         "{\"text\": \"ÄÖ\"}"},
        {{"-X", "DELETE", "-H", "X-Trace: Abc Def"}, "DELETE", "/signs/2", "", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Method);
        Seen.clear();
        // The '?' is added only when the case has a query, so Query must come back empty for the
        // other cases.
        const std::string url = Url(Server.Port(), c.Path) + (c.Query.empty() ? "" : "?" + c.Query);
        std::vector<std::string> args = c.Args;
        args.push_back(url);
        const TRun result = Curl(args);
        ASSERT_EQ(result.Exit, 0);
        // The default handler echoes the request body, so curl's output must equal what it sent.
        EXPECT_EQ(result.Out, c.Body);
        ASSERT_EQ(Seen.size(), 1u);
        const THttpRequest &r = Seen[0];
        EXPECT_EQ(r.Method, c.Method);
        EXPECT_EQ(r.Path, c.Path);
        EXPECT_EQ(r.Query, c.Query);
        EXPECT_EQ(r.Body, c.Body);
        EXPECT_EQ(r.Header("x-trace"), "Abc Def");
        // Header lookup matches lower-case names only, so the mixed-case name finds nothing.
        EXPECT_EQ(r.Header("X-Trace"), "") << "names are lower-cased";
        // curl sends Host first, so a first entry named "host" shows both the order and the
        // lower-casing.
        EXPECT_EQ(r.Headers.front().first, "host") << "headers keep their order";
        EXPECT_EQ(r.Peer.rfind("127.0.0.1:", 0), 0u) << r.Peer;
    }
    EXPECT_TRUE(OnQtThread);
}

TEST_F(HttpServerTest, ResponsesCarryTheHandlersHeadersButNeverCookiesOrCors)
{
    Reply = [](const THttpRequest &) {
        THttpResponse response;
        response.Status = 429;
        response.ContentType = "application/json";
        response.Body = "{}";
        // Besides the allowed Retry-After, these are headers the server must drop or replace: a
        // cookie, a CORS grant, a value carrying CRLF that would inject a header, and a false
        // Content-Length.
        response.Headers = {{"Retry-After", "5"},
                            {"Set-Cookie", "a=b"},
                            {"Access-Control-Allow-Origin", "*"},
                            {"X-Bad", "a\r\nSet-Cookie: c=d"},
                            {"Content-Length", "999"}};
        return response;
    };
    StartServer();
    // The raw client blocks in its own thread while WhileServing processes events, which is what
    // lets the handler run on this thread.
    const TReply reply = WhileServing([port = Server.Port()] {
        TRawClient client(port);
        client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        return client.ReadResponse();
    });
    EXPECT_EQ(reply.Status, 429);
    EXPECT_EQ(reply.Body, "{}");
    EXPECT_EQ(reply.Header("retry-after"), "5");
    EXPECT_EQ(reply.Header("content-type"), "application/json");
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
    // "2" is the length of the real body "{}", not the handler's 999.
    EXPECT_EQ(reply.Header("content-length"), "2");
    // count rather than Header(), since an empty value would also read as "".
    for (const char *absent : {"set-cookie", "access-control-allow-origin", "x-bad"})
        EXPECT_EQ(reply.Headers.count(absent), 0u) << absent;
}

TEST_F(HttpServerTest, AFailingHandlerGives500AsJson)
{
    struct TCase {
        const char *Name;
        std::function<THttpResponse(const THttpRequest &)> Reply;
    } cases[] = {
        {"throws", [](const THttpRequest &) -> THttpResponse { throw std::runtime_error("broken"); }},
        {"invalid status",
         [](const THttpRequest &) {
             THttpResponse r;
             // 42 is no valid HTTP status, and the server is expected to answer 500 instead of
             // sending it.
             r.Status = 42;
             return r;
         }},
    };
    StartServer();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Reply = c.Reply;
        const TReply reply = WhileServing([port = Server.Port()] {
            TRawClient client(port);
            client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
            return client.ReadResponse();
        });
        EXPECT_EQ(reply.Status, 500);
        EXPECT_EQ(reply.Header("content-type"), "application/json");
        // rfind(prefix, 0) == 0 tests "starts with", leaving the message text free.
        EXPECT_EQ(reply.Body.rfind("{\"error\": {\"code\": \"internal\", \"message\": ", 0), 0u) << reply.Body;
    }
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection)
{
    StartServer();
    const auto replies = WhileServing([port = Server.Port()] {
        TRawClient client(port);
        std::vector<TReply> out;
        // Content-Length 3 covers exactly "abc", so the second request follows on the same socket
        // with no leftover bytes.
        client.Send("POST /one HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
        out.push_back(client.ReadResponse());
        client.Send("GET /two HTTP/1.1\r\nHost: x\r\n\r\n");
        out.push_back(client.ReadResponse());
        return out;
    });
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].Status, 200);
    EXPECT_EQ(replies[0].Body, "abc");
    EXPECT_EQ(replies[1].Status, 200);
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[1].Path, "/two");
    // The same peer address and port show that both requests used one TCP connection.
    EXPECT_EQ(Seen[0].Peer, Seen[1].Peer) << "the same connection";
}

// --- refusals before the handler ---------------------------------------------

TEST_F(HttpServerTest, OversizedRequestsAreRefusedBeforeTheHandler)
{
    Limits.MaxBody = 4096;
    Limits.MaxHeaderBytes = 8192;
    StartServer();
    // Hex 400 is 1024 bytes, so five chunks make 5120 bytes, above MaxBody 4096; four would be
    // exactly the limit.
    const std::string chunk = "400\r\n" + std::string(0x400, 'c') + "\r\n";
    struct TCase {
        const char *Name;
        std::string Head;
        std::string Body;
        // The server's JSON refusal has a fixed code; a zero case only checks for a 4xx, since
        // libmicrohttpd answers that one itself.
        int Status; // 0: any 4xx (libmicrohttpd's own refusal)
    } cases[] = {
        // Only the headers are sent: the answer must come without the body.
        {"declared body too large", "POST /u HTTP/1.1\r\nHost: x\r\nContent-Length: 4097\r\n\r\n", "", 413},
        {"declared body absurd", "POST /u HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999\r\n\r\n", "", 413},
        {"declared body too large, client waits for 100",
         "PUT /u HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 100000\r\n\r\n", "", 413},
        {"chunked body grows too large", "POST /u HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunk + chunk + chunk + chunk + chunk + "0\r\n\r\n", 413},
        {"headers too large", "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'h') + "\r\n\r\n", "", 431},
        {"many small headers too large",
         [] {
             std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
             // Each line is 15 bytes plus the digits of i, so 600 lines total 9000 + 1690 = 10690
             // bytes, past MaxHeaderBytes 8192 although no single header is large.
             for (int i = 0; i < 600; ++i)
                 head += "X-H" + std::to_string(i) + ": 12345678\r\n";
             return head + "\r\n";
         }(),
         "", 431},
        {"header block beyond the connection's memory",
         "GET / HTTP/1.1\r\nHost: x\r\nX-Huge: " + std::string(100 * 1024, 'h') + "\r\n\r\n", "", 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Capturing c by reference is fine because WhileServing does not return before the client
        // thread finishes.
        const TReply reply = WhileServing([port = Server.Port(), &c] {
            TRawClient client(port);
            client.Send(c.Head);
            if (!c.Body.empty())
                client.Send(c.Body); // may fail once the server has answered
            return client.ReadResponse();
        });
        if (c.Status) {
            EXPECT_EQ(reply.Status, c.Status);
            EXPECT_EQ(reply.Header("content-type"), "application/json");
            // 413 maps to "too_large", 431 to "headers_too_large".
            const std::string code = c.Status == 413 ? "too_large" : "headers_too_large";
            EXPECT_EQ(reply.Body.rfind("{\"error\": {\"code\": \"" + code + "\"", 0), 0u) << reply.Body;
        } else {
            EXPECT_GE(reply.Status, 400);
            EXPECT_LT(reply.Status, 500);
        }
    }
    // gtest evaluates the streamed message only on failure, so Seen.front() runs only when Seen is
    // not empty.
    EXPECT_TRUE(Seen.empty()) << "the handler saw " << Seen.front().Path;

    // The limits themselves pass, and the server still serves.
    const std::string body(4096, 'b');
    const TReply reply = WhileServing([port = Server.Port(), &body] {
        TRawClient client(port);
        // About 7000 header bytes stay under 8192, and a body of exactly 4096 equals MaxBody, so
        // both limits are inclusive.
        client.Send("POST /ok HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(7000, 'f') +
                    "\r\nContent-Length: 4096\r\n\r\n" + body);
        return client.ReadResponse();
    });
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, body);
    // at() throws if a status was never counted; the counts come from the four 413 cases, the two
    // 431 cases and the one 200 just above.
    const auto counts = Server.StatusCounts();
    EXPECT_EQ(counts.at(413), 4u);
    EXPECT_EQ(counts.at(431), 2u);
    EXPECT_EQ(counts.at(200), 1u);
}

TEST_F(HttpServerTest, DamagedRequestsGetAnAnswerOrACloseNeverAHang)
{
    StartServer();
    const char *requests[] = {
        "GARBAGE\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
        "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "GET / HTTP/1.1\r\nBroken header line\r\n\r\n",
    };
    for (const char *request : requests) {
        SCOPED_TRACE(request);
        // A server that answered and then closed passes as well, since ClosedByServer drains any
        // reply before checking for end of file.
        const bool closed = WhileServing([port = Server.Port(), request] {
            TRawClient client(port);
            client.Send(request);
            return client.ClosedByServer();
        });
        EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(Seen.empty());
}

// --- streams -------------------------------------------------------------------

TEST_F(HttpServerTest, AStreamDeliversEventsAsTheyArePushedUntilClosed)
{
    auto stream = std::make_shared<THttpStream>();
    bool gone = false;
    Reply = [stream, &gone](const THttpRequest &) {
        // The callback is registered when the request arrives, before the response hands the
        // stream to the server.
        stream->OnGone([&gone] { gone = true; });
        THttpResponse response;
        response.Stream = stream;
        return response;
    };
    StartServer();
    std::atomic<bool> first{false};
    auto client = std::async(std::launch::async, [port = Server.Port(), &first] {
        TRawClient c(port);
        c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        // ReadUntil leaves the bytes in the buffer, so ReadResponse below still parses the headers
        // and this first event.
        first = c.ReadUntil("data: one\n\n");
        return c.ReadResponse();
    });
    // Push is only meaningful once the handler has attached the stream to this request.
    ASSERT_TRUE(WaitUntil([&] { return !Seen.empty(); }));
    EXPECT_TRUE(stream->Push("data: one\n\n"));
    // Proves the first event arrived while the stream was still open, not in one piece at the
    // close.
    ASSERT_TRUE(WaitUntil([&] { return first.load(); })) << "the first event arrives while the stream is open";
    EXPECT_TRUE(stream->Push("data: two\n\n"));
    stream->Close();
    // Once closed, a stream refuses further pushes.
    EXPECT_FALSE(stream->Push("data: late\n\n"));
    ASSERT_TRUE(WaitUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const TReply reply = client.get();
    EXPECT_EQ(reply.Status, 200);
    // ReadResponse assembles the body from either chunked framing or a close, so this holds for
    // both.
    EXPECT_EQ(reply.Body, "data: one\n\ndata: two\n\n");
    EXPECT_EQ(reply.Header("content-type"), "text/event-stream");
    EXPECT_EQ(reply.Header("cache-control"), "no-cache");
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
    // Lets any queued callback run before gone is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(gone) << "a stream the producer closed has not gone";
}

TEST_F(HttpServerTest, AnIdleStreamOutlivesTheConnectionTimeOut)
{
    // A one-second connection time-out; the wait below is 2.5 seconds with nothing sent.
    Limits.ConnectionTimeoutS = 1;
    auto stream = std::make_shared<THttpStream>();
    Reply = [stream](const THttpRequest &) {
        THttpResponse response;
        response.Stream = stream;
        return response;
    };
    StartServer();
    auto client = std::async(std::launch::async, [port = Server.Port()] {
        TRawClient c(port);
        c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        return c.ReadResponse();
    });
    ASSERT_TRUE(WaitUntil([&] { return !Seen.empty(); }));
    EXPECT_TRUE(stream->Push("data: one\n\n"));
    // The condition is never true, so this only processes events for the whole 2500 bound; the
    // result is ignored on purpose.
    WaitUntil([] { return false; }, 2500); // longer than the time-out, nothing pushed
    EXPECT_TRUE(stream->Push("data: two\n\n"));
    stream->Close();
    ASSERT_TRUE(WaitUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(client.get().Body, "data: one\n\ndata: two\n\n");
}

TEST_F(HttpServerTest, AClientThatLeavesOrFallsBehindEndsTheStreamAndIsReported)
{
    struct TCase {
        const char *Name;
        // The reading client returns after its first event, and its destructor closes the socket:
        // that is "leaving".
        bool Reads; // false: the client never reads, so the stream's buffer fills
    } cases[] = {{"client leaves", true}, {"client does not read", false}};
    // A client that stops reading is dropped by the stream's bound or, once
    // its socket is full and nothing moves, by the idle time-out.
    Limits.ConnectionTimeoutS = 2;
    std::shared_ptr<THttpStream> stream;
    bool gone = false;
    bool goneOnQtThread = false;
    Reply = [&](const THttpRequest &) {
        // A new stream per request with the bound 64 * 1024 given to its constructor, so each case
        // gets a fresh one.
        stream = std::make_shared<THttpStream>(64 * 1024);
        stream->OnGone([&] {
            gone = true;
            goneOnQtThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        THttpResponse response;
        response.Stream = stream;
        return response;
    };
    StartServer();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        gone = false;
        // Resetting first makes the wait below see this case's stream, not the previous case's.
        stream.reset();
        std::atomic<bool> leave{false};
        auto client = std::async(std::launch::async, [port = Server.Port(), &c, &leave] {
            TRawClient raw(port);
            raw.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
            if (c.Reads)
                raw.ReadUntil("data: one\n\n");
            else
                while (!leave)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        ASSERT_TRUE(WaitUntil([&] { return stream != nullptr; }));
        if (c.Reads) {
            EXPECT_TRUE(stream->Push("data: one\n\n"));
            ASSERT_TRUE(
                WaitUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
            // Nothing more is pushed: the server notices the close by itself.
        } else {
            // Each event is 4104 bytes; up to 100000 pushes allows about 410 MB before concluding
            // the stream never refused.
            const std::string event = "data: " + std::string(4096, 'x') + "\n\n";
            int pushes = 0;
            while (pushes < 100000 && stream->Push(event))
                ++pushes;
            EXPECT_LT(pushes, 100000) << "the stream held everything for a client that does not read";
        }
        EXPECT_TRUE(WaitUntil([&] { return gone; }));
        EXPECT_TRUE(goneOnQtThread);
        // Both ways of ending leave the stream closed for the producer.
        EXPECT_FALSE(stream->Open());
        EXPECT_FALSE(stream->Push("data: more\n\n"));
        // Releases the non-reading client, whose thread the wait then joins.
        leave = true;
        client.wait();
    }
}

TEST_F(HttpServerTest, StopReleasesAWaitingRequestAndAnOpenStreamPromptly)
{
    auto stream = std::make_shared<THttpStream>();
    bool gone = false;
    // Requests other than /events get an empty default response; only /events attaches the stream.
    Reply = [&](const THttpRequest &request) {
        THttpResponse response;
        if (request.Path == "/events") {
            stream->OnGone([&gone] { gone = true; });
            response.Stream = stream;
        }
        return response;
    };
    StartServer();
    auto streamClient = std::async(std::launch::async, [port = Server.Port()] {
        TRawClient c(port);
        c.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        return c.ClosedByServer();
    });
    // WaitUntil processes events, so the /events handler runs here; the later /waiting request
    // does not get that chance.
    ASSERT_TRUE(WaitUntil([&] { return Seen.size() == 1; }));
    ASSERT_TRUE(stream->Push("data: one\n\n"));
    // The second request waits for the handler: this thread does not
    // process events until the server has stopped.
    auto waitingClient = std::async(std::launch::async, [port = Server.Port()] {
        TRawClient c(port);
        c.Send("GET /waiting HTTP/1.1\r\nHost: x\r\n\r\n");
        return c.ReadResponse();
    });
    QElapsedTimer timer;
    timer.start();
    // msleep, not processEvents: the handler cannot run, so the second request stays pending.
    while (Server.PendingRequests() == 0 && timer.elapsed() < 20000)
        QThread::msleep(5);
    ASSERT_EQ(Server.PendingRequests(), 1u);

    timer.restart();
    // Stop must not wait for the open stream or for the handler of the pending request.
    Server.Stop();
    EXPECT_LT(timer.elapsed(), 10000) << "Stop waited for a stream or a request";
    EXPECT_FALSE(Server.Running());
    EXPECT_EQ(Server.Port(), 0);
    Server.Stop(); // a second time does nothing

    // The pending request is answered by Stop itself, with a 503 that says the server is stopping.
    ASSERT_EQ(waitingClient.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const TReply reply = waitingClient.get();
    EXPECT_EQ(reply.Status, 503);
    EXPECT_NE(reply.Body.find("stopping"), std::string::npos) << reply.Body;
    ASSERT_EQ(streamClient.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(streamClient.get());
    EXPECT_FALSE(stream->Push("data: two\n\n"));
    EXPECT_TRUE(WaitUntil([&] { return gone; }));
    // Events processed during the WaitUntil above did not run the handler for the request Stop
    // already answered.
    EXPECT_EQ(Seen.size(), 1u) << "the handler ran for a request the server had already answered";
}

TEST_F(HttpServerTest, TheHandlerMayStopTheServer)
{
    Reply = [this](const THttpRequest &) {
        // Stop from inside the handler: the client gets 503 rather than the handler's default
        // answer.
        Server.Stop();
        return THttpResponse{};
    };
    StartServer();
    const TReply reply = WhileServing([port = Server.Port()] {
        TRawClient c(port);
        c.Send("POST /shutdown HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
        return c.ReadResponse();
    });
    EXPECT_EQ(reply.Status, 503);
    EXPECT_FALSE(Server.Running());
}

TEST_F(HttpServerTest, AHandlerThatDoesNotAnswerInTimeGives503)
{
    Limits.HandlerTimeoutS = 1;
    StartServer();
    auto client = std::async(std::launch::async, [port = Server.Port()] {
        TRawClient c(port);
        c.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
        return c.ReadResponse();
    });
    // This thread is busy (no events) for longer than the bound.
    ASSERT_EQ(client.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const TReply reply = client.get();
    EXPECT_EQ(reply.Status, 503);
    EXPECT_EQ(reply.Header("content-type"), "application/json");
    // Any queued handler call would run here; Seen staying empty shows it was dropped.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Seen.empty()) << "the handler ran for a request that was already answered";
}

// --- threads and connections ----------------------------------------------------


TEST(HttpServerThreads, ManyWaitingRequestsAndStreamsHoldNoThreadOfTheirOwn)
{
    {
        // A first server (and thread) started and stopped: threads that tools
        // start once (a sanitizer's own) are there before the count.
        THttpServer warm;
        // The warm server is destroyed at the end of this block, so only threads that outlive it
        // are in the baseline.
        ASSERT_TRUE(warm.Start("127.0.0.1", 0, THttpServer::Answering([](const THttpRequest &) { return THttpResponse{}; })));
    }
    const int before = ThreadsOfThisProcess();
    THttpServer server;
    std::vector<std::pair<THttpServer::TRespond, std::string>> held;
    std::vector<std::shared_ptr<THttpStream>> streams;
    // The two-argument form lets the handler answer later through respond; streams are answered at
    // once, other requests are kept in held.
    ASSERT_TRUE(server.Start("127.0.0.1", 0, [&](const THttpRequest &request, THttpServer::TRespond respond) {
        if (request.Path == "/events") {
            THttpResponse r;
            r.Stream = std::make_shared<THttpStream>();
            streams.push_back(r.Stream);
            respond(r);
            return;
        }
        held.emplace_back(std::move(respond), request.Path);
    }));
    const int running = ThreadsOfThisProcess();
    // Starting a server may add at most two threads.
    EXPECT_LE(running - before, 2) << "the daemon's thread and the watch thread";

    // 40 requests wait for the handler and 20 streams rest with nothing to
    // send, each on a connection of its own.
    constexpr int kWaiting = 40, kStreams = 20;
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < kWaiting + kStreams; ++i) {
        clients.push_back(std::make_unique<TRawClient>(server.Port()));
        ASSERT_TRUE(clients.back()->Send("GET " + std::string(i < kWaiting ? "/wait/" + std::to_string(i) : "/events") +
                                         " HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // Waiting processes events so the handler runs for all 60 connections.
    ASSERT_TRUE(WaitUntil([&] { return held.size() == kWaiting && streams.size() == kStreams; }, 20000));
    // 60 open connections, 40 of them waiting, must not add a single thread.
    EXPECT_EQ(ThreadsOfThisProcess(), running) << "a connection took a thread of its own";

    // Every waiting request gets its own answer, every stream its events.
    for (auto &[respond, path] : held) {
        THttpResponse r;
        r.Body = "answer " + path;
        respond(r);
    }
    for (auto &stream : streams)
        ASSERT_TRUE(stream->Push("data: one\n\n"));
    for (int i = 0; i < kWaiting + kStreams; ++i) {
        SCOPED_TRACE(i);
        if (i < kWaiting) {
            // Each read runs in its own thread while this thread processes events, so the server
            // can deliver the answers.
            std::future<TReply> reply = std::async(std::launch::async, [&c = *clients[i]] { return c.ReadResponse(); });
            ASSERT_TRUE(WaitUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
            EXPECT_EQ(reply.get().Body, "answer /wait/" + std::to_string(i));
        } else {
            std::future<bool> got = std::async(std::launch::async, [&c = *clients[i]] { return c.ReadUntil("data: one\n\n"); });
            ASSERT_TRUE(WaitUntil([&] { return got.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
            EXPECT_TRUE(got.get());
        }
    }
    // Closing every client before Stop, then the thread count must return to the baseline.
    clients.clear();
    server.Stop();
    EXPECT_TRUE(WaitUntil([&] { return ThreadsOfThisProcess() == before; }));
}

TEST(HttpServerThreads, ConnectionsBeyondTheLimitAre503WithRetryAfterAndClosed)
{
    THttpLimits limits;
    limits.MaxConnections = 4;
    THttpServer server;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, THttpServer::Answering([](const THttpRequest &) { return THttpResponse{}; }),
                             limits));
    // Four idle keep-alive connections fill the server.
    std::vector<std::unique_ptr<TRawClient>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<TRawClient>(server.Port()));
        // Each client completes one request and stays connected, occupying one of the four slots.
        auto reply = std::async(std::launch::async, [&c = *idle.back()] {
            c.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
            return c.ReadResponse();
        });
        ASSERT_TRUE(WaitUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        ASSERT_EQ(reply.get().Status, 200);
    }
    auto extra = std::async(std::launch::async, [port = server.Port()] {
        TRawClient c(port);
        c.Send("GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
        TReply reply = c.ReadResponse();
        // Reads the refusal, then confirms the server closes this connection rather than keeping
        // it.
        return std::make_pair(reply, c.ClosedByServer());
    });
    ASSERT_TRUE(WaitUntil([&] { return extra.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto [reply, closed] = extra.get();
    EXPECT_EQ(reply.Status, 503);
    EXPECT_EQ(reply.Header("retry-after"), "1");
    EXPECT_NE(reply.Body.find("too many connections"), std::string::npos) << reply.Body;
    EXPECT_TRUE(closed);
    // One idle client leaves: the next one is served again.
    idle.pop_back();
    // Each attempt opens a new connection; the loop repeats until the server has noticed the freed
    // slot and answers 200.
    EXPECT_TRUE(WaitUntil([&] {
        auto again = std::async(std::launch::async, [port = server.Port()] {
            TRawClient c(port);
            c.Send("GET /c HTTP/1.1\r\nHost: x\r\n\r\n");
            return c.ReadResponse().Status;
        });
        while (again.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return again.get() == 200;
    }));
}

TEST(HttpServerLater, AnAnswerGivenLaterArrivesAndALateOneAfterTheBoundIsDropped)
{
    THttpLimits limits;
    limits.HandlerTimeoutS = 1;
    THttpServer server;
    std::vector<THttpServer::TRespond> held;
    ASSERT_TRUE(server.Start("127.0.0.1", 0,
                             [&held](const THttpRequest &request, THttpServer::TRespond respond) {
                                 if (request.Path == "/never") {
                                     held.push_back(std::move(respond)); // answered after the bound, below
                                     return;
                                 }
                                 // Answered from the event loop, as a sign's operation is.
                                 QTimer::singleShot(200, [respond, path = request.Path] {
                                     THttpResponse r;
                                     r.Body = "later " + path;
                                     respond(r);
                                     // The client would see a second answer as extra bytes; only
                                     // the first is sent.
                                     respond(r); // a second answer is ignored
                                 });
                             },
                             limits));
    auto ask = [port = server.Port()](const std::string &path) {
        return std::async(std::launch::async, [port, path] {
            TRawClient c(port);
            c.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
            return c.ReadResponse();
        });
    };
    auto first = ask("/one"), second = ask("/two"), never = ask("/never");
    auto ready = [](auto &f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // Up to 500 rounds of event processing and short sleeps give the timers and the one-second
    // bound time to pass.
    for (int i = 0; i < 500 && !(ready(first) && ready(second) && ready(never)); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ready(first) && ready(second) && ready(never));
    EXPECT_EQ(first.get().Body, "later /one");
    EXPECT_EQ(second.get().Body, "later /two");
    // /never was never answered by the handler, so the server answered 503 once the one-second
    // bound passed.
    EXPECT_EQ(never.get().Status, 503);
    ASSERT_EQ(held.size(), 1u);
    THttpResponse r;
    r.Body = "too late";
    // A respond call after the bound is ignored.
    held[0](r); // dropped, no crash
    server.Stop();
    // A respond call after Stop is ignored as well.
    held[0](r);
}

// --- starting -----------------------------------------------------------------

THttpResponse Ok(const THttpRequest &request)
{
    THttpResponse response;
    // Echoing the peer address lets the tests check which address family the client arrived from.
    response.Body = request.Peer;
    return response;
}

TEST(HttpServerStart, ListensOnTheAddressGiven)
{
    struct TCase {
        const char *Address;
        bool ConnectV6;
        const char *PeerPrefix;
    } cases[] = {
        {"127.0.0.1", false, "127.0.0.1:"},
        {"0.0.0.0", false, "127.0.0.1:"},
        {"::1", true, "[::1]:"},
        {"::", true, "[::1]:"},
        {"::", false, "[::ffff:127.0.0.1]:"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Address) + (c.ConnectV6 ? " over IPv6" : " over IPv4"));
        THttpServer server;
        std::string error;
        if (!server.Start(c.Address, 0, THttpServer::Answering(Ok), {}, {}, {}, &error)) {
            // IPv6 cases are skipped when the machine has no IPv6, judged from Start's error text.
            if (std::string(c.Address).find(':') != std::string::npos &&
                error.find("Address family not supported") != std::string::npos)
                continue; // no IPv6 on this machine
            FAIL() << error;
        }
        const TReply reply = WhileServing([port = server.Port(), &c] {
            TRawClient client(port, c.ConnectV6);
            client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
            return client.ReadResponse();
        });
        EXPECT_EQ(reply.Status, 200);
        EXPECT_EQ(reply.Body.rfind(c.PeerPrefix, 0), 0u) << reply.Body;
    }
}

TEST(HttpServerStart, RefusesWithAOneLineReason)
{
    THttpServer first;
    ASSERT_TRUE(first.Start("127.0.0.1", 0, THttpServer::Answering(Ok)));
    struct TCase {
        const char *Name;
        std::string Address;
        uint16_t Port;
        std::string Cert, Key;
        const char *Reason;
    } cases[] = {
        {"host name", "localhost", 0, "", "", "not a numeric"},
        {"bad address", "300.1.2.3", 0, "", "", "not a numeric"},
        {"empty address", "", 0, "", "", "not a numeric"},
        {"port taken", "127.0.0.1", first.Port(), "", "", "address already in use"},
        {"certificate without key", "127.0.0.1", 0, "-----BEGIN CERTIFICATE-----\n", "", "both"},
        {"unusable certificate", "127.0.0.1", 0, "not a certificate", "not a key", "cannot start"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        THttpServer server;
        std::string error;
        EXPECT_FALSE(server.Start(c.Address, c.Port, THttpServer::Answering(Ok), {}, c.Cert, c.Key, &error));
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        // The reason must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(server.Running());
        // The same object starts afterwards.
        EXPECT_TRUE(server.Start("127.0.0.1", 0, THttpServer::Answering(Ok), {}, {}, {}, &error)) << error;
    }
    std::string error;
    // Start on a server that is already running is refused.
    EXPECT_FALSE(first.Start("127.0.0.1", 0, THttpServer::Answering(Ok), {}, {}, {}, &error));
    EXPECT_NE(error.find("runs already"), std::string::npos) << error;
}

// --- TLS ------------------------------------------------------------------------

TEST(HttpServerTls, ServesTlsWithTheGivenCertificateAndRefusesPlainHttp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string cert = dir.filePath("cert.pem").toStdString();
    const std::string key = dir.filePath("key.pem").toStdString();
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext",
                          "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert})
                  .Exit,
              0);
    auto read = [](const std::string &path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    THttpServer server;
    std::string error;
    // Start takes the PEM text, not file paths.
    ASSERT_TRUE(server.Start("127.0.0.1", 0, THttpServer::Answering(Ok), {}, read(cert), read(key), &error)) << error;
    const std::string url = Url(server.Port(), "/secure", "https");
    // --cacert makes curl trust the self-signed certificate; the body is the peer address that Ok
    // echoes.
    TRun result = Curl({"--cacert", cert, url});
    EXPECT_EQ(result.Exit, 0);
    EXPECT_EQ(result.Out.rfind("127.0.0.1:", 0), 0u) << result.Out;

    // Plain HTTP to the TLS port must fail: curl exits nonzero.
    result = Curl({Url(server.Port(), "/plain")});
    EXPECT_NE(result.Exit, 0) << "plain HTTP was answered on the TLS port";
    // Without --cacert the self-signed certificate is unknown to curl, which must refuse it.
    result = Curl({url});
    EXPECT_NE(result.Exit, 0) << "an unknown certificate was accepted";

    // The refused handshakes must not have stopped the server.
    result = Curl({"--cacert", cert, url});
    EXPECT_EQ(result.Exit, 0) << "the server no longer serves after the refused clients";
}

} // namespace
