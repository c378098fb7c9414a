/*
 * Carries a stream connection's data through a TTlsSession. Fill() feeds bytes from the socket to
 * the session, FlushLocked() sends the ciphertext it produces, and Receive()/Transmit() move
 * plaintext. Start() runs first: it sets the session up, drives the handshake within the connect
 * deadline and, when the server asked for a client certificate, waits briefly for its verdict,
 * keeping any data that arrives in FEarly for Receive(). FSessionCS guards the session between the
 * reading and writing threads and is held only around session calls, never across socket I/O;
 * Flush() holds FShared.WriteCS around its send.
 */
#include "TlsTransport.h"

#include "CPDrv.h"

#include <algorithm>
#include <cstring>

namespace lumeno {

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsLeft(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// How long an opening waits for a server that asked for a client
// certificate to refuse it, at most.
constexpr int64_t kVerdictMs = 1000;

// Server bytes taken from the socket in one go.
constexpr size_t kChunk = 16384;

} // namespace

TTlsTransport::TTlsTransport(TPortShared &shared, const TPortAddress &address, TTlsCredentials credentials)
    : TStreamTransport(shared, address), FCredentials(std::move(credentials))
{
}

TTlsTransport::~TTlsTransport() = default;

int TTlsTransport::FailureError() const
{
    std::lock_guard<std::mutex> lock(FSessionCS);
    // tfUntrusted is split by comparing Cause() with the texts TTlsSession produces; a cause
    // without a match falls back to neTlsUntrusted.
    switch (FSession.Failure()) {
    // tfNone here means the connection failed without the session naming a cause.
    case tfNone: return ECONNRESET;
    case tfUntrusted: {
        const std::string &c = FSession.Cause();
        if (c == "self-signed")
            return neTlsSelfSigned;
        if (c == "unknown issuer")
            return neTlsUnknownIssuer;
        if (c == "expired")
            return neTlsExpired;
        if (c == "not yet valid")
            return neTlsNotYetValid;
        return neTlsUntrusted;
    }
    case tfOtherHost: return neTlsOtherHost;
    case tfCertRequired: return neTlsCertRequired;
    case tfCertRefused: return neTlsCertRefused;
    case tfClosed: return EPIPE;
    case tfProtocol: return neTlsFailed;
    }
    return neTlsFailed;
}

bool TTlsTransport::FlushLocked(uint32_t timeoutMs)
{
    std::vector<uint8_t> out;
    {
        std::lock_guard<std::mutex> lock(FSessionCS);
        FSession.TakeCipher(out);
    }
    if (out.empty())
        return true;
    // A send that moves fewer bytes than were taken leaves part of a record on the wire, so the
    // line is marked failed.
    if (SocketSend(out.data(), out.size(), timeoutMs) == out.size())
        return true;
    FShared.LineFailed = true; // a record cut in two cannot be taken back
    return false;
}

bool TTlsTransport::Flush(uint32_t timeoutMs)
{
    std::lock_guard<std::mutex> lock(FShared.WriteCS);
    return FlushLocked(timeoutMs);
}

int TTlsTransport::Fill()
{
    uint8_t buf[kChunk];
    // The socket is read without the session lock, so a waiting reader does not hold up
    // Transmit().
    const ssize_t r = SocketReceive(buf, sizeof buf);
    std::lock_guard<std::mutex> lock(FSessionCS);
    if (r < 0) {
        // A negative read ends the connection; PeerEnded() classifies that end, for example as a
        // refused client certificate.
        FSession.PeerEnded();
        return -1;
    }
    if (r == 0)
        return 0;
    FSession.FeedCipher(buf, static_cast<size_t>(r));
    return 1;
}

int TTlsTransport::Start(Clock::time_point deadline)
{
    std::string error;
    {
        std::lock_guard<std::mutex> lock(FSessionCS);
        if (!FSession.Setup(FAddress.Host, FCredentials, error)) {
            FSetupError = error;
            return neTlsFiles;
        }
    }
    // The handshake, within the connect deadline.
    for (;;) {
        TTlsSession::TStep step;
        {
            std::lock_guard<std::mutex> lock(FSessionCS);
            step = FSession.Handshake();
        }
        const int64_t left = MsLeft(deadline);
        // Flushing comes before the step check so bytes from a failing handshake, such as an
        // alert, still reach the server; an expired deadline still gets 1 ms.
        if (!Flush(static_cast<uint32_t>(std::max<int64_t>(left, 1))))
            return FShared.LineFailed ? ECONNRESET : neTlsTimeout;
        if (step == TTlsSession::tsDone)
            break;
        if (step == TTlsSession::tsFailed)
            return FailureError();
        if (left <= 0)
            return neTlsTimeout;
        WaitReadable(left);
        if (Fill() < 0)
            return FailureError();
    }
    bool asked;
    {
        std::lock_guard<std::mutex> lock(FSessionCS);
        asked = FSession.CertRequested();
    }
    if (!asked)
        return 0;
    // The server's verdict on the client certificate: its first data, or
    // the end of the connection (or an alert). Silence means accepted.
    const auto verdictBy = std::min(deadline, Clock::now() + std::chrono::milliseconds(kVerdictMs));
    uint8_t buf[kChunk];
    for (;;) {
        int got;
        {
            std::lock_guard<std::mutex> lock(FSessionCS);
            got = FSession.ReadPlain(buf, sizeof buf);
        }
        if (got > 0) {
            FEarly.insert(FEarly.end(), buf, buf + got);
            // Data shows the certificate was accepted; it is kept for Receive(), and anything the
            // session queued is flushed.
            return Flush(1000) ? 0 : ECONNRESET;
        }
        if (got < 0)
            return FailureError();
        const int64_t left = MsLeft(verdictBy);
        // Silence until verdictBy counts as acceptance.
        if (left <= 0)
            return 0;
        WaitReadable(left);
        if (Fill() < 0)
            return FailureError();
    }
}

ssize_t TTlsTransport::Receive(uint8_t *p, size_t n)
{
    // Data kept by Start() is handed out before anything new is read, possibly over several calls.
    if (FEarlyPos < FEarly.size()) {
        const size_t take = std::min(n, FEarly.size() - FEarlyPos);
        std::memcpy(p, FEarly.data() + FEarlyPos, take);
        FEarlyPos += take;
        if (FEarlyPos >= FEarly.size()) {
            FEarly.clear();
            FEarlyPos = 0;
        }
        return static_cast<ssize_t>(take);
    }
    for (;;) {
        int got;
        bool reply;
        {
            std::lock_guard<std::mutex> lock(FSessionCS);
            got = FSession.ReadPlain(p, n);
            reply = FSession.OutputWaiting();
        }
        if (reply)
            Flush(1000); // the session answered something (a key update)
        // Both data and -1 end the loop; only 0 means more bytes must be fed.
        if (got != 0)
            return got;
        const int filled = Fill();
        // Fill()'s 0 or -1 is returned unchanged.
        if (filled <= 0)
            return filled;
    }
}

size_t TTlsTransport::Transmit(const uint8_t *p, size_t n, uint32_t timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(FSessionCS);
        if (!FSession.WritePlain(p, n)) {
            FShared.LineFailed = true;
            return 0;
        }
    }
    // All or nothing: n once every ciphertext byte is sent, otherwise 0.
    return FlushLocked(timeoutMs) ? n : 0;
}

bool TTlsTransport::Pending() const
{
    std::lock_guard<std::mutex> lock(FSessionCS);
    return FEarlyPos < FEarly.size() || FSession.Pending();
}

std::string TTlsTransport::FailureDetail() const
{
    std::lock_guard<std::mutex> lock(FSessionCS);
    if (!FSetupError.empty())
        return FSetupError;
    // A setup error takes precedence; otherwise only a tfProtocol failure yields detail text.
    return FSession.Failure() == tfProtocol ? FSession.Cause() : std::string();
}

void TTlsTransport::Finish()
{
    {
        std::lock_guard<std::mutex> lock(FSessionCS);
        FSession.Shutdown();
    }
    FlushLocked(100); // the closing alert, if the socket takes it at once
}

} // namespace lumeno
