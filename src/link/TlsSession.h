#pragma once
// TTlsSession: the client side of a TLS connection (OpenSSL 3) over memory
// buffers, as a serial device server speaks it (ser2net's ssl gensio). No
// sockets here: FeedCipher() takes the bytes the server sent, in chunks of
// any size; TakeCipher() gives the bytes to send to it; ReadPlain() and
// WritePlain() are the data inside. The transport (TTlsTransport) moves the
// bytes between the session and its socket.
//
// Checking: TLS 1.2 or newer; the server's certificate must chain to the
// system's trust store, or to the CA certificates given; its name (or
// address) must match the host asked for. There is no way to turn that off.
// A client certificate and key are offered when the server asks for one.
//
// Failures are classified for the operator (Failure(), Cause()): a server
// certificate not trusted (with the reason: self-signed, unknown issuer,
// expired, ...), one for another host, a client certificate demanded or
// refused. Under TLS 1.3 the client's side of the handshake finishes before
// the server has looked at the client certificate; a refusal then arrives as
// an alert or the end of the connection after Handshake() said tsDone. The
// session remembers that a certificate was asked for, so that such an end is
// classified all the same (PeerEnded(), ReadPlain()).
//
// Thread-safety: an object is used by one thread at a time; the transport
// that reads and writes from two threads guards it with a lock of its own.
// OpenSSL's error queue is per thread: every call clears it first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ssl_st;

namespace lumeno {

// PEM texts a session is made with. An empty CaPem means the system's trust
// store; CertPem and KeyPem go together (both or neither). CertPem may hold
// the chain after the certificate.
struct TTlsCredentials {
    std::string CaPem;
    std::string CertPem;
    std::string KeyPem;
};

enum TTlsFailure : uint8_t {
    tfNone,
    tfUntrusted,    // the server's certificate does not chain to a trusted CA (Cause says why)
    tfOtherHost,    // the server's certificate is for another host
    tfCertRequired, // the server wants a client certificate and none was given
    tfCertRefused,  // the server refused the client certificate
    tfClosed,       // the server ended the connection (no failure named)
    tfProtocol,     // any other failure of the protocol (Cause gives OpenSSL's reason)
};

class TTlsSession {
public:
    enum TStep : uint8_t { tsDone, tsWant, tsFailed };

    TTlsSession();
    ~TTlsSession();
    TTlsSession(const TTlsSession &) = delete;
    TTlsSession &operator=(const TTlsSession &) = delete;

    // Prepares a client for `host` (a name, or an IPv4 or IPv6 address
    // without brackets). False with `error` when a PEM text is unusable.
    bool Setup(const std::string &host, const TTlsCredentials &credentials, std::string &error);

    // Runs the handshake as far as the server's bytes allow.
    TStep Handshake();
    bool HandshakeDone() const { return FDone; }

    // Server bytes in; bytes for the server out (appended; true when any).
    void FeedCipher(const uint8_t *p, size_t n);
    bool TakeCipher(std::vector<uint8_t> &out);
    // True while bytes for the server wait.
    bool OutputWaiting() const;
    // Bytes fed and not yet taken up by the session.
    size_t CipherBacklog() const;

    // Decrypted data: bytes read (> 0), 0 when none is ready, -1 when the
    // connection ended or failed (Failure() tells how).
    int ReadPlain(uint8_t *p, size_t n);
    // Encrypts all of `p`; false once the session has failed.
    bool WritePlain(const uint8_t *p, size_t n);
    // True while data waits inside the session: decrypted and not yet read,
    // or a whole record fed and not yet opened.
    bool Pending() const;
    // The server's connection ended (end of stream): classifies that end.
    void PeerEnded();
    // Queues the closing alert (close_notify).
    void Shutdown();

    TTlsFailure Failure() const { return FFailure; }
    // Reason of tfUntrusted ("self-signed", "unknown issuer", "expired", ...)
    // or of tfProtocol (OpenSSL's, or the alert's, text).
    const std::string &Cause() const { return FCause; }
    bool CertRequested() const { return FCertRequested; }
    bool CertOffered() const { return FHaveCert; }
    // True once application data came after the handshake (a session
    // ticket does not count: a server may send those and then refuse).
    bool PeerSpoke() const { return FPeerSpoke; }
    bool Tls13() const;

private:
    struct TState;
    void Fail(bool ended);
    static int CertRequestedCb(::ssl_st *ssl, void *arg);
    static void InfoCb(const ::ssl_st *ssl, int where, int ret);

    std::unique_ptr<TState> FState;
    bool FDone = false;
    bool FHaveCert = false;
    bool FCertRequested = false;
    bool FPeerSpoke = false;
    int FAlert = -1; // last alert received from the server
    TTlsFailure FFailure = tfNone;
    std::string FCause;
};

} // namespace lumeno
