// A TLS port's one session used by two threads at once, as the connection
// uses it: one thread reads while another writes, both directions full of
// data, against a TLS server played by the test (OpenSSL over a loopback
// socket, certificates of a CA made with openssl). Under ThreadSanitizer
// this is the check of the transport's locking.
#include "CPDrv.h"
#include "Ser2netProcess.h"
#include "TlsSession.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumeno;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * 131 + seed) ^ (i >> 8)); // 0xFF included now and then
    return v;
}

class TlsPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lumeno-tls-link-XXXXXX";
        Dir = ::mkdtemp(tmpl);
        std::string error;
        ASSERT_TRUE(testsupport::MakeTestPki(Dir.string(), error)) << error;
        ASSERT_TRUE(Listen.Ok());
        Port = Listen.Port();
    }
    void TearDown() override
    {
        if (Server.joinable())
            Server.join();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    std::string File(const char *name) const { return (Dir / name).string(); }

    fs::path Dir;
    testsupport::TLoopbackListener Listen;
    uint16_t Port = 0;
    std::thread Server;
};

} // namespace

TEST_F(TlsPortTest, ReadingAndWritingShareTheSessionFromTwoThreads)
{
    const std::vector<uint8_t> down = Pattern(300000, 7); // server to sign's line
    const std::vector<uint8_t> up = Pattern(120000, 3);   // tool to server
    std::vector<uint8_t> serverGot;
    std::string serverError;
    // The server: accepts, shakes hands, then sends `down` in pieces while it
    // takes what comes, one SSL object, blocking, both ways in turn.
    Server = std::thread([&] {
        const int fd = ::accept4(Listen.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx, File("server.crt").c_str());
        SSL_CTX_use_PrivateKey_file(ctx, File("server.key").c_str(), SSL_FILETYPE_PEM);
        SSL *ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            serverError = "handshake failed";
        } else {
            size_t at = 0;
            uint8_t buf[8192];
            const auto start = Clock::now();
            while ((at < down.size() || serverGot.size() < up.size()) && Clock::now() - start < std::chrono::seconds(30)) {
                if (at < down.size()) {
                    const int n = std::min<int>(1500, static_cast<int>(down.size() - at));
                    if (SSL_write(ssl, down.data() + at, n) != n) {
                        serverError = "write failed";
                        break;
                    }
                    at += static_cast<size_t>(n);
                }
                pollfd p{fd, POLLIN, 0};
                while ((SSL_pending(ssl) > 0 || ::poll(&p, 1, at < down.size() ? 0 : 50) > 0) &&
                       serverGot.size() < up.size()) {
                    const int r = SSL_read(ssl, buf, sizeof buf);
                    if (r <= 0)
                        break;
                    serverGot.insert(serverGot.end(), buf, buf + r);
                }
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ::close(fd);
    });

    TCommPortDriver drv;
    drv.SetPortName("tls://127.0.0.1:" + std::to_string(Port));
    drv.SetTlsFiles(TTlsFiles{File("ca.crt"), std::string(), std::string()});
    drv.SetConnectTimeout(5000);
    ASSERT_TRUE(drv.Connect()) << drv.LastErrorText() << ": " << drv.LastErrorDetail();
    EXPECT_EQ(drv.Kind(), pkTls);

    // The reading thread, as the connection's: poll, unless the driver holds
    // data; then read what is there.
    std::vector<uint8_t> got;
    std::thread reader([&] {
        uint8_t buf[4096];
        const auto start = Clock::now();
        while (got.size() < down.size() && !drv.LineFailed() && Clock::now() - start < std::chrono::seconds(30)) {
            if (!drv.Buffered()) {
                pollfd p{drv.Handle(), POLLIN, 0};
                ::poll(&p, 1, 50);
            }
            const int32_t n = drv.ReadAvailable(buf, 1 + static_cast<uint32_t>(got.size() % sizeof buf));
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
    });
    // This thread writes, as the queue's does.
    size_t sent = 0;
    while (sent < up.size()) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(977, up.size() - sent));
        const uint32_t w = drv.SendDataEx(up.data() + sent, n, 5000);
        ASSERT_EQ(w, n) << "after " << sent << " bytes";
        sent += w;
    }
    reader.join();
    Server.join();
    EXPECT_TRUE(serverError.empty()) << serverError;
    EXPECT_TRUE(got == down) << got.size() << " of " << down.size() << " bytes";
    EXPECT_TRUE(serverGot == up) << serverGot.size() << " of " << up.size() << " bytes";
    drv.Disconnect();
    EXPECT_FALSE(drv.Connected());
}

// --- the session alone, against an OpenSSL server over memory buffers ----------

namespace {

std::string ReadAll(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    std::string s;
    if (f == nullptr)
        return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

// Runs a session against an in-process server that demands a client
// certificate of `ca` (TLS 1.2 or 1.3 only), until the session has ended or
// is idle; the session's failure.
TTlsFailure ClientCertificateVerdict(const fs::path &dir, int version, const char *clientPair)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    SSL_CTX_use_certificate_chain_file(ctx, (dir / "server.crt").c_str());
    SSL_CTX_use_PrivateKey_file(ctx, (dir / "server.key").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_load_verify_locations(ctx, (dir / "ca.crt").c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL *server = SSL_new(ctx);
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(in, -1);
    SSL_set_bio(server, in, out);
    SSL_set_accept_state(server);

    TTlsCredentials c;
    c.CaPem = ReadAll((dir / "ca.crt").string());
    if (clientPair != nullptr) {
        c.CertPem = ReadAll((dir / (std::string(clientPair) + ".crt")).string());
        c.KeyPem = ReadAll((dir / (std::string(clientPair) + ".key")).string());
    }
    TTlsSession session;
    std::string error;
    EXPECT_TRUE(session.Setup("127.0.0.1", c, error)) << error;
    bool clientDone = false;
    uint8_t buf[256];
    for (int round = 0; round < 10 && session.Failure() == tfNone; ++round) {
        if (!session.HandshakeDone()) {
            session.Handshake();
        } else {
            clientDone = true;
            session.ReadPlain(buf, sizeof buf);
        }
        std::vector<uint8_t> bytes;
        session.TakeCipher(bytes);
        if (!bytes.empty())
            BIO_write(in, bytes.data(), static_cast<int>(bytes.size()));
        SSL_do_handshake(server);
        const size_t waiting = BIO_ctrl_pending(out);
        std::vector<uint8_t> back(waiting);
        if (waiting > 0)
            BIO_read(out, back.data(), static_cast<int>(waiting));
        session.FeedCipher(back.data(), back.size());
    }
    ERR_clear_error();
    SSL_free(server);
    SSL_CTX_free(ctx);
    // Under TLS 1.3 the client's side finishes before the refusal arrives.
    if (version == TLS1_3_VERSION) {
        EXPECT_TRUE(clientDone);
    }
    return session.Failure();
}

} // namespace

TEST_F(TlsPortTest, ARefusedClientCertificateIsNamedUnderTls12AndAsALateAlertUnderTls13)
{
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version == TLS1_2_VERSION ? "TLS 1.2" : "TLS 1.3");
        EXPECT_EQ(ClientCertificateVerdict(Dir, version, nullptr), tfCertRequired);
        EXPECT_EQ(ClientCertificateVerdict(Dir, version, "stranger"), tfCertRefused);
        EXPECT_EQ(ClientCertificateVerdict(Dir, version, "client"), tfNone);
    }
}
