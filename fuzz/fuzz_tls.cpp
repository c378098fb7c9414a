// Feeds arbitrary server bytes to the TLS client session (TTlsSession), in
// chunkings chosen by the input, at three points:
//   mode 0: the whole input is the server's side from the first byte on
//           (ServerHello, certificates, alerts, garbage);
//   mode 1: a real handshake with an in-process server (memory buffers, a
//           fixed test CA, optionally asking for a client certificate)
//           completes first; then the input arrives as records after it,
//           between the client's own writes;
//   mode 2: the real server's handshake bytes with input bytes laid over
//           them at positions the input chooses.
// Checks: no crash, leak or sanitizer report; ReadPlain never gives more than
// asked nor more than was fed; once it has said -1 it stays -1 and a failure
// is named; a session that failed writes nothing more; nothing decrypted
// waits inside after ReadPlain said 0; after the real handshake the session
// agrees with the server that it is done and the data the server sent comes
// out exactly.
#include "TlsSession.h"

#include "fuzz_check.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using lumeno::TTlsCredentials;
using lumeno::TTlsSession;

namespace {

// A test CA and a server certificate for 127.0.0.1 it signed (EC P-256,
// valid for a century): test data only.
const char kCa[] = R"(-----BEGIN CERTIFICATE-----
MIIBfDCCASGgAwIBAgIUPT3AdQjgMGW+HNKMrJi2ICi/F1EwCgYIKoZIzj0EAwIw
EjEQMA4GA1UEAwwHZnV6eiBjYTAgFw0yNjEyMTMyMTQyMDVaGA8yMTI2MTExOTIx
NDIwNVowEjEQMA4GA1UEAwwHZnV6eiBjYTBZMBMGByqGSM49AgEGCCqGSM49AwEH
A0IABPKQ0CPgo7ZDBxirhxbZUfxOBN/zP1EhWJ3IzZrJfRE3Q+2eiv6X9oeTzwVL
oeZ3mo4MERCAFkoQPMM4hkmGYdSjUzBRMB0GA1UdDgQWBBSfHtpnsBRygOQCV8JS
CLUAD/d3wjAfBgNVHSMEGDAWgBSfHtpnsBRygOQCV8JSCLUAD/d3wjAPBgNVHRMB
Af8EBTADAQH/MAoGCCqGSM49BAMCA0kAMEYCIQCaU2D0TblUbusttfFHOHsG8lIY
DtRkYSgEknLZJ93hTgIhAK4JlV9mA1zUPHmbq7voMueJuFrDe/i71JwuMsfT4SaM
-----END CERTIFICATE-----
)";
const char kServerCert[] = R"(-----BEGIN CERTIFICATE-----
MIIBfjCCASWgAwIBAgIUWrI3i9XpybBZGjGBwRMHNcxLrecwCgYIKoZIzj0EAwIw
EjEQMA4GA1UEAwwHZnV6eiBjYTAgFw0yNjEyMTMyMTQyMDVaGA8yMTI2MTExOTIx
NDIwNVowFjEUMBIGA1UEAwwLZnV6eiBzZXJ2ZXIwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAASV5duTXN4zKGGBrYPRlsMBM0PGmuUVD/CEjCVUw18c31aZGXrNinXL
WUeAaVMmN+kqpEqPZwMaTC1NObSHh1eio1MwUTAPBgNVHREECDAGhwR/AAABMB0G
A1UdDgQWBBQ9AzjiWBViyO38kMkCP97m5j6mTjAfBgNVHSMEGDAWgBSfHtpnsBRy
gOQCV8JSCLUAD/d3wjAKBggqhkjOPQQDAgNHADBEAiB2PvOU9yZZEBG9W6pomi9j
6pcWogRskpStOhuDZmSB8wIgHlI9pPzZXLFJ1OAbEKH515Dd2dozIwzYkjGO3xAs
fkc=
-----END CERTIFICATE-----
)";
const char kServerKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgkegQApmwSyaT3Woy
g7DB3oyUJvRrChMpH0zkJ7+aD+ChRANCAASV5duTXN4zKGGBrYPRlsMBM0PGmuUV
D/CEjCVUw18c31aZGXrNinXLWUeAaVMmN+kqpEqPZwMaTC1NObSHh1ei
-----END PRIVATE KEY-----
)";

// The in-process server: an OpenSSL server over memory buffers.
struct TServer {
    SSL_CTX *Ctx = nullptr;
    SSL *Ssl = nullptr;
    BIO *In = nullptr;
    BIO *Out = nullptr;
    explicit TServer(bool askCert)
    {
        Ctx = SSL_CTX_new(TLS_server_method());
        BIO *c = BIO_new_mem_buf(kServerCert, -1);
        X509 *cert = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
        BIO_free(c);
        BIO *k = BIO_new_mem_buf(kServerKey, -1);
        EVP_PKEY *key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
        BIO_free(k);
        SSL_CTX_use_certificate(Ctx, cert);
        SSL_CTX_use_PrivateKey(Ctx, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        if (askCert) // asks, and takes whatever comes
            SSL_CTX_set_verify(Ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX *) { return 1; });
        Ssl = SSL_new(Ctx);
        In = BIO_new(BIO_s_mem());
        Out = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(In, -1);
        SSL_set_bio(Ssl, In, Out);
        SSL_set_accept_state(Ssl);
    }
    ~TServer()
    {
        SSL_free(Ssl);
        SSL_CTX_free(Ctx);
    }
    void Feed(const std::vector<uint8_t> &b)
    {
        if (!b.empty())
            BIO_write(In, b.data(), static_cast<int>(b.size()));
    }
    std::vector<uint8_t> Take()
    {
        std::vector<uint8_t> out(BIO_ctrl_pending(Out));
        if (!out.empty())
            out.resize(static_cast<size_t>(std::max(BIO_read(Out, out.data(), static_cast<int>(out.size())), 0)));
        return out;
    }
};

// Reads everything the session gives now; checks the read rules. False once
// the session has ended.
bool Drain(TTlsSession &s, size_t fed, std::vector<uint8_t> &plain, bool &ended)
{
    uint8_t buf[1024];
    for (;;) {
        const size_t ask = 1 + (plain.size() % sizeof buf);
        const int got = s.ReadPlain(buf, ask);
        FUZZ_CHECK(got <= static_cast<int>(ask));
        if (got > 0) {
            FUZZ_CHECK(!ended);
            plain.insert(plain.end(), buf, buf + got);
            FUZZ_CHECK(plain.size() <= fed);
            continue;
        }
        if (got == 0) {
            FUZZ_CHECK(!ended);
            FUZZ_CHECK(!s.Pending());
            return true;
        }
        FUZZ_CHECK(s.Failure() != lumeno::tfNone);
        ended = true;
        FUZZ_CHECK(s.ReadPlain(buf, sizeof buf) == -1);
        FUZZ_CHECK(!s.WritePlain(buf, 1));
        return false;
    }
}

// Feeds `bytes` in the chunks the input chose; true while the session lives.
bool FeedChunked(TTlsSession &s, const uint8_t *bytes, size_t n, const std::vector<size_t> &chunks, size_t &fed,
                 std::vector<uint8_t> &plain, bool &ended, std::vector<uint8_t> &toServer)
{
    size_t pos = 0, k = 0;
    while (pos < n && !ended) {
        const size_t len = std::min(chunks.empty() ? n : chunks[k++ % chunks.size()], n - pos);
        s.FeedCipher(bytes + pos, len);
        fed += len;
        pos += len;
        Drain(s, fed, plain, ended);
        s.TakeCipher(toServer);
    }
    return !ended;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0: bits 0-1 the mode, bit 2 the server asks for a client
    // certificate, bit 3 the client has one, bits 4-6 how many chunk-size
    // bytes follow (each a chunk of 1..256 bytes).
    const int mode = data[0] & 3;
    const bool askCert = (data[0] & 4) != 0;
    const bool haveCert = (data[0] & 8) != 0;
    const size_t chunkCount = (data[0] >> 4) & 7;
    size_t at = 1;
    std::vector<size_t> chunks;
    for (size_t i = 0; i < chunkCount && at < size; ++i)
        chunks.push_back(static_cast<size_t>(data[at++]) + 1);
    const uint8_t *rest = data + at;
    const size_t restSize = size - at;

    TTlsCredentials credentials;
    credentials.CaPem = kCa;
    if (haveCert) {
        credentials.CertPem = kServerCert;
        credentials.KeyPem = kServerKey;
    }
    TTlsSession session;
    std::string error;
    FUZZ_CHECK(session.Setup("127.0.0.1", credentials, error));
    std::vector<uint8_t> toServer, plain;
    size_t fed = 0;
    bool ended = false;
    FUZZ_CHECK(session.Handshake() == TTlsSession::tsWant);
    FUZZ_CHECK(session.TakeCipher(toServer)); // the ClientHello

    if (mode == 0 || mode == 3) {
        FeedChunked(session, rest, restSize, chunks, fed, plain, ended, toServer);
        session.PeerEnded();
        FUZZ_CHECK(session.Failure() != lumeno::tfNone || session.HandshakeDone());
        return 0;
    }

    TServer server(askCert);
    // The handshake between the two, with the input laid over the server's
    // bytes in mode 2: pairs (position, value) from the rest.
    size_t overlay = 0;
    size_t serverBytes = 0;
    for (int round = 0; round < 8 && !ended && !session.HandshakeDone(); ++round) {
        server.Feed(toServer);
        toServer.clear();
        SSL_do_handshake(server.Ssl);
        std::vector<uint8_t> flight = server.Take();
        if (mode == 2) {
            while (overlay + 1 < restSize) {
                const size_t pos = rest[overlay] * 4u;
                if (pos < serverBytes || pos >= serverBytes + flight.size())
                    break;
                flight[pos - serverBytes] ^= rest[overlay + 1];
                overlay += 2;
            }
        }
        serverBytes += flight.size();
        if (flight.empty())
            break;
        FeedChunked(session, flight.data(), flight.size(), chunks, fed, plain, ended, toServer);
        session.Handshake();
        session.TakeCipher(toServer);
    }
    if (mode == 2 || ended || !session.HandshakeDone())
        return 0;
    // The server takes the client's last flight and sends known data.
    server.Feed(toServer);
    toServer.clear();
    SSL_do_handshake(server.Ssl);
    static const uint8_t hello[] = "data from the line";
    size_t w = 0;
    FUZZ_CHECK(SSL_write_ex(server.Ssl, hello, sizeof hello, &w) == 1);
    const std::vector<uint8_t> flight = server.Take();
    FeedChunked(session, flight.data(), flight.size(), chunks, fed, plain, ended, toServer);
    FUZZ_CHECK(!ended);
    FUZZ_CHECK(plain == std::vector<uint8_t>(hello, hello + sizeof hello));
    // Then the input, as records after the handshake, with a write of ours
    // between the pieces.
    size_t pos = 0;
    while (pos < restSize && !ended) {
        const size_t len = std::min<size_t>(restSize - pos, 1 + rest[pos] % 64);
        FeedChunked(session, rest + pos, len, chunks, fed, plain, ended, toServer);
        pos += len;
        if (!ended)
            FUZZ_CHECK(session.WritePlain(rest, std::min<size_t>(len, 16)) || session.Failure() != lumeno::tfNone);
        session.TakeCipher(toServer);
    }
    return 0;
}
