#pragma once
// TTlsTransport: a TCP stream with TLS between the socket and the stream's
// users (tls://, and rfc2217+tls:// with the Telnet codec above it): the
// one more layer of TStreamTransport, over a TTlsSession.
//
// Opening: after the TCP connection, the handshake runs within what is left
// of the connect time-out (name lookup, connect and handshake together stay
// within ConnectTimeout()). When the server asked for a client certificate,
// it may still refuse it after the client's side of the handshake is done
// (TLS 1.3); so the transport then waits up to 1 s more (within the
// deadline) for the server's first data or its end, and classifies an end as
// a refused or a missing certificate. Nothing is sent to the line before
// that.
//
// Writing: the data is encrypted and the records leave whole; a server that
// takes none of a record within the write time-out makes it a lost line (a
// TLS stream cannot drop half a record).
//
// Thread-safety: as every transport's (Transport.h). Reading (the reading
// thread) and writing (the writing thread) share the one TLS session: every
// use of it is under FSessionCS. The session's output leaves only under the
// shared write lock (WriteCS, taken before FSessionCS, never the other way
// round), taken out and sent in one go, so records reach the server in the
// order the session made them. Decrypted data the reader has not taken yet
// stays in the session: Pending() tells, so the reader takes it before it
// waits in poll() again.

#include "TlsSession.h"
#include "Transport.h"

#include <mutex>

namespace lumeno {

class TTlsTransport final : public TStreamTransport {
public:
    TTlsTransport(TPortShared &shared, const TPortAddress &address, TTlsCredentials credentials);
    ~TTlsTransport() override;

protected:
    int Start(Clock::time_point deadline) override;
    ssize_t Receive(uint8_t *p, size_t n) override;
    size_t Transmit(const uint8_t *p, size_t n, uint32_t timeoutMs) override;
    bool Pending() const override;
    void Finish() override;
    std::string FailureDetail() const override;

private:
    // Sends what the session has for the server; the caller holds WriteCS.
    bool FlushLocked(uint32_t timeoutMs);
    // Sends it, taking WriteCS when there is anything.
    bool Flush(uint32_t timeoutMs);
    // Takes server bytes into the session: 1 some, 0 none waiting, -1 the
    // stream ended (the session has classified that end).
    int Fill();
    // The error value of the session's failure.
    int FailureError() const;

    TTlsCredentials FCredentials;
    std::string FSetupError;
    mutable std::mutex FSessionCS;
    TTlsSession FSession;
    std::vector<uint8_t> FEarly; // data that came while the opening waited for the server's verdict
    size_t FEarlyPos = 0;
};

} // namespace lumeno
