/*
 * Runs an OpenSSL client session entirely over two memory BIOs. The transport writes received
 * ciphertext into In with FeedCipher(), the handshake and SSL reads and writes work on it, and
 * whatever OpenSSL produces for the server piles up in Out until TakeCipher() drains it. Setup()
 * comes first and builds the context, trust store, optional client certificate and host check. Two
 * callbacks record the certificate request and the last alert, and Fail() combines them with the
 * verification result and the way the connection ended into one TTlsFailure and cause. Once a
 * failure is set, every reading and writing call refuses.
 */
#include "TlsSession.h"

#include <cstring>

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace lumeno {

namespace {

// Index of the session pointer in an SSL object's extra data.
int SessionIndex()
{
    // Allocated once on first use; InfoCb gets no user argument, so this slot is how it finds the
    // TTlsSession from the SSL object.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// BIO_new_mem_buf reads the string's bytes in place without copying, so the string must outlive
// the returned BIO.
BioPtr MemoryOf(const std::string &text)
{
    return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string OpenSslReason()
{
    // Only the most recent queued error is reported; an empty queue or an error without a reason
    // string gives an empty text.
    const unsigned long e = ERR_peek_last_error();
    if (e == 0)
        return std::string();
    const char *r = ERR_reason_error_string(e);
    return r != nullptr ? r : std::string();
}

// The operator's reason why a certificate chain was not trusted.
std::string VerifyCause(long code)
{
    // These short texts are compared word for word by TTlsTransport::FailureError(), so changing
    // one changes which error code the operator sees.
    switch (code) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return "self-signed";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return "unknown issuer";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "not yet valid";
    case X509_V_ERR_CERT_REVOKED: return "revoked";
    case X509_V_ERR_INVALID_PURPOSE: return "not for a server";
    default: return X509_verify_cert_error_string(code);
    }
}

} // namespace

struct TTlsSession::TState {
    SSL_CTX *Ctx = nullptr;
    SSL *Ssl = nullptr;
    BIO *In = nullptr;  // server bytes waiting for the session (owned by Ssl)
    BIO *Out = nullptr; // bytes for the server (owned by Ssl)
    // SSL_free also frees the In and Out BIOs handed over by SSL_set_bio; both frees accept null,
    // so a half-built state from a failed Setup() is released too.
    ~TState()
    {
        SSL_free(Ssl);
        SSL_CTX_free(Ctx);
    }
};

TTlsSession::TTlsSession() = default;
TTlsSession::~TTlsSession() = default;

bool TTlsSession::Setup(const std::string &host, const TTlsCredentials &credentials, std::string &error)
{
    ERR_clear_error();
    // A new state replaces any earlier one; after an error return the partial state stays, and
    // Handshake() then reports tsFailed because Ssl is null.
    FState = std::make_unique<TState>();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        error = "TLS cannot start: " + OpenSslReason();
        return false;
    }
    FState->Ctx = ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Peer verification with no callback: a failed check aborts the handshake, and Fail() reads
    // the reason back from SSL_get_verify_result().
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (credentials.CaPem.empty()) {
        SSL_CTX_set_default_verify_paths(ctx);
    } else {
        X509_STORE *store = SSL_CTX_get_cert_store(ctx);
        BioPtr in = MemoryOf(credentials.CaPem);
        int count = 0;
        while (X509 *ca = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
            // The store takes its own reference, so the copy read here is freed right after.
            X509_STORE_add_cert(store, ca);
            X509_free(ca);
            ++count;
        }
        ERR_clear_error(); // the end of the text reads as an error
        // A CA text from which no certificate could be read is an error rather than an empty trust
        // list.
        if (count == 0) {
            error = "the CA file holds no certificate";
            return false;
        }
    }
    if (!credentials.CertPem.empty() || !credentials.KeyPem.empty()) {
        BioPtr in = MemoryOf(credentials.CertPem);
        X509 *cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr);
        if (cert == nullptr) {
            error = "the certificate file holds no certificate";
            return false;
        }
        const int used = SSL_CTX_use_certificate(ctx, cert);
        X509_free(cert);
        if (used != 1) {
            error = "the certificate is not usable: " + OpenSslReason();
            return false;
        }
        // Any further certificates after the first in CertPem become the chain sent after the
        // leaf.
        while (X509 *extra = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr))
            SSL_CTX_add0_chain_cert(ctx, extra); // takes it
        ERR_clear_error();
        BioPtr keyIn = MemoryOf(credentials.KeyPem);
        // A key with a pass phrase is refused here (no prompt): the empty
        // pass phrase callback makes it fail instead of asking on a terminal.
        EVP_PKEY *key = PEM_read_bio_PrivateKey(
            keyIn.get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr);
        if (key == nullptr) {
            error = "the key file holds no key without a pass phrase";
            return false;
        }
        const int keyUsed = SSL_CTX_use_PrivateKey(ctx, key);
        EVP_PKEY_free(key);
        // SSL_CTX_check_private_key confirms that the key matches the certificate loaded above.
        if (keyUsed != 1 || SSL_CTX_check_private_key(ctx) != 1) {
            error = "the key does not belong to the certificate";
            return false;
        }
        // Set only after certificate and key were both accepted; Fail() uses it to tell a refused
        // certificate from a missing one.
        FHaveCert = true;
    }

    SSL *ssl = SSL_new(ctx);
    if (ssl == nullptr) {
        error = "TLS cannot start: " + OpenSslReason();
        return false;
    }
    FState->Ssl = ssl;
    // The SSL object keeps this pointer, so the session must stay at its address while Ssl lives;
    // copying is deleted.
    SSL_set_ex_data(ssl, SessionIndex(), this);
    // Runs when the server asks for a client certificate and only records the request.
    SSL_set_cert_cb(ssl, &TTlsSession::CertRequestedCb, this);
    SSL_set_info_callback(ssl, &TTlsSession::InfoCb);
    unsigned char addr[16];
    // addr has room for an IPv6 address (16 bytes); its content is not used, only whether either
    // parse succeeds.
    const bool isAddress = ::inet_pton(AF_INET, host.c_str(), addr) == 1 || ::inet_pton(AF_INET6, host.c_str(), addr) == 1;
    if (isAddress) {
        // An address is checked against the certificate's IP entries and is not sent as the SNI
        // name.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
        // A name gets a hostname check without partial wildcards and is also sent as SNI.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        SSL_set1_host(ssl, host.c_str());
        SSL_set_tlsext_host_name(ssl, host.c_str());
    }
    FState->In = BIO_new(BIO_s_mem());
    FState->Out = BIO_new(BIO_s_mem());
    if (FState->In == nullptr || FState->Out == nullptr) {
        BIO_free(FState->In);
        BIO_free(FState->Out);
        FState->In = FState->Out = nullptr;
        error = "TLS cannot start: out of memory";
        return false;
    }
    BIO_set_mem_eof_return(FState->In, -1); // empty means "wait for more"
    // From here the SSL object owns both BIOs; the raw pointers are kept only for feeding and
    // draining.
    SSL_set_bio(ssl, FState->In, FState->Out);
    SSL_set_connect_state(ssl);
    ERR_clear_error();
    return true;
}

int TTlsSession::CertRequestedCb(::ssl_st *, void *arg)
{
    // Returning 1 lets the handshake go on with whatever certificate the context holds, or none.
    static_cast<TTlsSession *>(arg)->FCertRequested = true;
    return 1;
}

void TTlsSession::InfoCb(const ::ssl_st *ssl, int where, int ret)
{
    // Only alerts read from the server are recorded; ret holds the level in its high byte and the
    // description in its low byte.
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT)
        return;
    auto *self = static_cast<TTlsSession *>(SSL_get_ex_data(ssl, SessionIndex()));
    if (self != nullptr)
        self->FAlert = ret & 0xFF;
}

bool TTlsSession::Tls13() const
{
    return FState && FState->Ssl && SSL_version(FState->Ssl) >= TLS1_3_VERSION;
}

TTlsSession::TStep TTlsSession::Handshake()
{
    // A failure is final: after Fail() the handshake is not tried again.
    if (!FState || !FState->Ssl || FFailure != tfNone)
        return tsFailed;
    if (FDone)
        return tsDone;
    ERR_clear_error();
    const int r = SSL_do_handshake(FState->Ssl);
    if (r == 1) {
        FDone = true;
        return tsDone;
    }
    const int e = SSL_get_error(FState->Ssl, r);
    // Wanting a read means more server bytes must be fed with FeedCipher() before calling again.
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
        return tsWant;
    Fail(false);
    return tsFailed;
}

void TTlsSession::FeedCipher(const uint8_t *p, size_t n)
{
    if (FState && FState->In && n > 0)
        BIO_write(FState->In, p, static_cast<int>(n));
}

bool TTlsSession::TakeCipher(std::vector<uint8_t> &out)
{
    if (!FState || !FState->Out)
        return false;
    // BIO_ctrl_pending gives the byte count, so one read takes all that waits; out is grown first
    // and shrunk back to what was actually read.
    const size_t waiting = BIO_ctrl_pending(FState->Out);
    if (waiting == 0)
        return false;
    const size_t at = out.size();
    out.resize(at + waiting);
    const int got = BIO_read(FState->Out, out.data() + at, static_cast<int>(waiting));
    out.resize(at + static_cast<size_t>(got > 0 ? got : 0));
    return got > 0;
}

bool TTlsSession::OutputWaiting() const
{
    return FState && FState->Out && BIO_ctrl_pending(FState->Out) > 0;
}

size_t TTlsSession::CipherBacklog() const
{
    return FState && FState->In ? BIO_ctrl_pending(FState->In) : 0;
}

int TTlsSession::ReadPlain(uint8_t *p, size_t n)
{
    if (!FState || !FState->Ssl || FFailure != tfNone)
        return -1;
    // Reading first finishes the handshake, so under TLS 1.3 a refusal arriving after tsDone is
    // still seen here.
    if (!FDone) {
        const TStep step = Handshake();
        if (step == tsFailed)
            return -1;
        if (step == tsWant)
            return 0;
    }
    ERR_clear_error();
    size_t got = 0;
    // Only application data sets FPeerSpoke, which Fail() uses to tell a certificate refusal from
    // a working connection that closed.
    if (SSL_read_ex(FState->Ssl, p, n, &got) == 1) {
        FPeerSpoke = true;
        return static_cast<int>(got);
    }
    // SSL_read_ex returns 0 on failure, so 0 is the value handed to SSL_get_error.
    const int e = SSL_get_error(FState->Ssl, 0);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
        return 0;
    // SSL_ERROR_ZERO_RETURN is the server's close_notify, so it is classified as the connection
    // ending.
    Fail(e == SSL_ERROR_ZERO_RETURN);
    return -1;
}

bool TTlsSession::WritePlain(const uint8_t *p, size_t n)
{
    if (!FState || !FState->Ssl || FFailure != tfNone || !FDone)
        return false;
    ERR_clear_error();
    size_t written = 0;
    // Repeats until all n bytes are accepted; the resulting records wait in Out until
    // TakeCipher().
    while (written < n) {
        size_t w = 0;
        if (SSL_write_ex(FState->Ssl, p + written, n - written, &w) != 1) {
            Fail(false);
            return false;
        }
        written += w;
    }
    return true;
}

bool TTlsSession::Pending() const
{
    if (!FState || !FState->Ssl || FFailure != tfNone)
        return false;
    if (SSL_pending(FState->Ssl) > 0)
        return true;
    // A whole record fed and not yet opened (the session opens one record
    // per read): it holds data too. A part of a record does not count: it
    // waits for the rest from the socket.
    char *bytes = nullptr;
    // BIO_get_mem_data points at the unread bytes in In; a TLS record header is five bytes, with
    // the length big-endian in bytes 3 and 4.
    const long fed = BIO_get_mem_data(FState->In, &bytes);
    if (fed < 5 || bytes == nullptr)
        return false;
    // Example: a header 17 03 03 00 20 gives length 32, so the record is whole once 37 bytes are
    // fed.
    const long length = (static_cast<long>(static_cast<uint8_t>(bytes[3])) << 8) | static_cast<uint8_t>(bytes[4]);
    return fed >= 5 + length;
}

void TTlsSession::PeerEnded()
{
    // Only the first classification counts; a later end does not overwrite it.
    if (FFailure == tfNone)
        Fail(true);
}

void TTlsSession::Shutdown()
{
    // close_notify is queued only on a completed, unfailed session; it lands in Out and still has
    // to be taken and sent.
    if (FState && FState->Ssl && FDone && FFailure == tfNone) {
        ERR_clear_error();
        SSL_shutdown(FState->Ssl);
        ERR_clear_error();
    }
}

void TTlsSession::Fail(bool ended)
{
    // Without an SSL object the verification result counts as passed.
    const long verify = FState && FState->Ssl ? SSL_get_verify_result(FState->Ssl) : X509_V_OK;
    // Alerts that tell of a refused client certificate (TLS 1.2 and 1.3).
    const bool certAlert = FAlert == SSL_AD_BAD_CERTIFICATE || FAlert == SSL_AD_UNSUPPORTED_CERTIFICATE ||
                           FAlert == SSL_AD_CERTIFICATE_REVOKED || FAlert == SSL_AD_CERTIFICATE_EXPIRED ||
                           FAlert == SSL_AD_CERTIFICATE_UNKNOWN || FAlert == SSL_AD_UNKNOWN_CA ||
                           FAlert == SSL_AD_ACCESS_DENIED || FAlert == SSL_AD_HANDSHAKE_FAILURE ||
                           FAlert == SSL_AD_DECRYPT_ERROR;
    // Order matters: a failed certificate check decides first, then an explicit
    // certificate_required alert, then the certificate-request case, then a clean close; anything
    // else is a protocol failure.
    if (verify != X509_V_OK) {
        if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH ||
            verify == X509_V_ERR_EMAIL_MISMATCH) {
            // A name mismatch sets no cause; the failure kind alone says it.
            FFailure = tfOtherHost;
        } else {
            FFailure = tfUntrusted;
            FCause = VerifyCause(verify);
        }
    } else if (FAlert == SSL_AD_CERTIFICATE_REQUIRED) {
        FFailure = tfCertRequired;
    } else if (FCertRequested && !FPeerSpoke && (certAlert || ended)) {
        // A server that asked for a certificate and then ends the connection
        // before it sent anything has refused the one given, or wanted one.
        FFailure = FHaveCert ? tfCertRefused : tfCertRequired;
    } else if (ended && (FAlert == -1 || FAlert == SSL_AD_CLOSE_NOTIFY)) {
        // FAlert -1 means no alert was ever received, so an end with none, or with close_notify,
        // is a plain close.
        FFailure = tfClosed;
    } else {
        FFailure = tfProtocol;
        // A TLS 1.3 server that asked for a certificate and sends bad_certificate before any data
        // is classified above as tfCertRefused, or tfCertRequired without one, not here.
        FCause = FAlert > 0 ? SSL_alert_desc_string_long(FAlert) : OpenSslReason();
        if (FCause.empty())
            FCause = "protocol error";
    }
    ERR_clear_error();
}

} // namespace lumeno
