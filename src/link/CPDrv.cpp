/*
 * Implements the port driver: from the port name it picks a transport (a tty device, or a network
 * address, plain or TLS), opens it before a deadline and applies the line settings. Reads, writes,
 * buffer queries and flushes all go through that transport. FHandle is the one flag every method
 * tests to tell whether a port is open. FShared's Closing flag and WriteCS lock let Disconnect
 * wait for a running write before the transport is dropped. The file also holds the baud-rate
 * table and the functions that turn errno and network error codes into operator text.
 */
#include "CPDrv.h"

#include "PrivateFile.h"
#include "TlsTransport.h"
#include "Translations.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>

#include <QFile>

namespace lumeno {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed on the steady clock since t; ReadData measures its idle time against
// FInputTimeout with it.
int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

} // namespace

// Indexed by the TBaudRate value, so BaudRateToValue and BaudRateFromValue depend on the enum
// keeping this order.
const std::array<uint32_t, 16> &BaudRateTable()
{
    static constexpr std::array<uint32_t, 16> table = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                                                       14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return table;
}

uint32_t BaudRateToValue(TBaudRate rate)
{
    // A rate past br256000 has no table entry and yields 0.
    return rate <= br256000 ? BaudRateTable()[rate] : 0;
}

bool BaudRateFromValue(uint32_t value, TBaudRate &rate)
{
    // The scan starts at br110, which skips the 0 entry, and value 0 is refused outright. For
    // example 57600 finds its own index, while an unlisted 76800 returns false and leaves rate
    // unchanged.
    for (size_t i = br110; i < BaudRateTable().size(); ++i) {
        if (BaudRateTable()[i] == value && value != 0) {
            rate = static_cast<TBaudRate>(i);
            return true;
        }
    }
    return false;
}

TCommPortDriver::TCommPortDriver()
{
    // DevicePath turns this into /dev/ttyS1.
    FPortName = DevicePath("ttyS1"); // the second serial port, as COM2
}

TCommPortDriver::~TCommPortDriver()
{
    // Closes any open port; when none is open, Disconnect returns at once.
    Disconnect();
}

std::string TCommPortDriver::DevicePath(const std::string &portName)
{
    // Absolute paths, network port names and the empty name pass through unchanged; "ttyUSB0"
    // becomes "/dev/ttyUSB0".
    if (portName.empty() || portName[0] == '/' || IsNetworkPort(portName))
        return portName;
    return "/dev/" + portName;
}

int TCommPortDriver::ProbePort(const std::string &path)
{
    // Returns 0 when the port looks usable, else an error code. A network port is only parsed
    // here; the server is not contacted.
    if (path.empty())
        return ENOENT;
    if (IsNetworkPort(path)) {
        TPortAddress a;
        return ParseNetworkPort(path, a) ? 0 : neBadAddress;
    }
    return TTtyTransport::Probe(path);
}

uint32_t TCommPortDriver::LineSpeed(int fd)
{
    return TTtyTransport::LineSpeed(fd);
}

void TCommPortDriver::SetPortName(const std::string &name)
{
    // While a port is open, a new name is ignored.
    if (Connected())
        return;
    FPortName = name;
}

void TCommPortDriver::SetBaudRate(TBaudRate rate)
{
    FBaudRate = rate;
    // brCustom keeps the numeric speed that SetBaudRateValue stored in FLine.Baud.
    if (rate != brCustom)
        FLine.Baud = BaudRateToValue(rate);
    // Each setter reapplies the whole line to an open port; while closed, the value waits for the
    // next Connect.
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetBaudRateValue(uint32_t value)
{
    FBaudRate = brCustom;
    FLine.Baud = value;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetDataBits(TDataBits v)
{
    FLine.DataBits = v;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetStopBits(TStopBits v)
{
    FLine.StopBits = v;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetParity(TParity v)
{
    FLine.Parity = v;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetHwFlow(THwFlowControl v)
{
    FLine.HwFlow = v;
    if (Connected())
        ApplyLineSettings();
}

void TCommPortDriver::SetSwFlow(TSwFlowControl v)
{
    FLine.SwFlow = v;
    if (Connected())
        ApplyLineSettings();
}

int TCommPortDriver::OpenTransport()
{
    // A tty transport is kept only when it opened; on failure nothing is left to close.
    if (!IsNetworkPort(FPortName)) {
        auto tty = std::make_unique<TTtyTransport>(FShared);
        if (const int err = tty->Open(FPortName, FOutBufSize))
            return err;
        FTransport = std::move(tty);
        return 0;
    }
    TPortAddress a;
    if (!ParseNetworkPort(FPortName, a))
        return neBadAddress;
    // The deadline is fixed before the TLS files are read, so reading them uses part of the
    // connect budget.
    const auto deadline = Clock::now() + std::chrono::milliseconds(FConnectTimeout.load());
    std::unique_ptr<TStreamTransport> stream;
    if (a.Tls()) {
        TTlsCredentials credentials;
        // The TLS files are loaded and checked before any connection is tried, so bad files fail
        // fast with FLastDetail set.
        if (const int err = LoadTlsFiles(FTlsFiles, credentials, FLastDetail))
            return err;
        stream = std::make_unique<TTlsTransport>(FShared, a, std::move(credentials));
    } else {
        stream = std::make_unique<TStreamTransport>(FShared, a);
    }
    // A reference is taken first because stream is moved into FTransport on the next line.
    TStreamTransport &opening = *stream;
    // The transport is in place while it opens: a failed opening is closed
    // like any port.
    FTransport = std::move(stream);
    return opening.Open(deadline, FLine);
}

bool TCommPortDriver::Connect()
{
    if (Connected())
        return true;
    if (FPortName.empty()) {
        FLastError = ENOENT;
        return false;
    }
    // Clears the flags left by a previous close or line failure.
    FShared.LineFailed = false;
    FShared.Closing = false;
    FLastDetail.clear();
    int err = OpenTransport();
    // Only a tty gets its settings here; a network transport receives FLine in Open.
    if (err == 0 && FTransport->Kind() == pkTty)
        err = FTransport->ApplyLineSettings(FLine);
    if (err != 0) {
        // Keeps a detail LoadTlsFiles already wrote, otherwise asks the transport why it failed.
        if (FTransport && FLastDetail.empty())
            FLastDetail = FTransport->FailureDetail();
        if (FTransport) {
            // A failed transport is closed under the write lock, the same way Disconnect closes
            // one.
            std::lock_guard<std::mutex> lock(FShared.WriteCS);
            FTransport->Close();
            FTransport.reset();
        }
        FLastError = err;
        return false;
    }
    FKind = FTransport->Kind();
    // FHandle is set only after a successful open, so the other methods never see a half-opened
    // transport.
    FHandle = FTransport->Handle();
    FLastError = 0;
    return true;
}

void TCommPortDriver::Disconnect()
{
    // With no handle there is nothing to close, so repeated calls do nothing.
    if (FHandle.load() < 0)
        return;
    FShared.Closing = true; // a running write gives up at its next check
    // Waits for a write already in progress, which stops early because Closing is set.
    std::lock_guard<std::mutex> lock(FShared.WriteCS);
    // Cleared under the lock so SendDataEx's second check sees -1 and writes nothing.
    FHandle = -1;
    if (FTransport) {
        FTransport->Close();
        FTransport.reset();
    }
    FKind = pkTty;
    // Reset so the next Connect starts with a clear flag.
    FShared.Closing = false;
}

bool TCommPortDriver::ApplyLineSettings()
{
    if (FHandle.load() < 0 || !FTransport)
        return false;
    const int err = FTransport->ApplyLineSettings(FLine);
    if (err != 0)
        FLastError = err;
    return err == 0;
}

int32_t TCommPortDriver::CountRX()
{
    // With no open port, the receive count and OutFreeSpace both report 65535.
    if (FHandle.load() < 0)
        return 65535;
    return FTransport->CountRX();
}

uint16_t TCommPortDriver::OutFreeSpace()
{
    if (FHandle.load() < 0)
        return 65535;
    return FTransport->OutFreeSpace(FOutBufSize);
}

bool TCommPortDriver::FlushBuffers(bool inBuf, bool outBuf)
{
    if (FHandle.load() < 0)
        return false;
    // Asking to flush nothing counts as success.
    if (!inBuf && !outBuf)
        return true;
    return FTransport->FlushBuffers(inBuf, outBuf);
}

int32_t TCommPortDriver::ReadAvailable(uint8_t *dataPtr, uint32_t maxDataSize)
{
    if (FHandle.load() < 0)
        return -1;
    // A null buffer or zero size reads nothing and returns 0, unlike the -1 returned when no port
    // is open.
    if (maxDataSize == 0 || dataPtr == nullptr)
        return 0;
    return FTransport->ReadAvailable(dataPtr, maxDataSize);
}

bool TCommPortDriver::Buffered() const
{
    return FHandle.load() >= 0 && FTransport && FTransport->Buffered();
}

// Reads until maxDataSize bytes have arrived or FInputTimeout ms pass without a new byte; each
// byte restarts the idle timer. Returns the count read, 0 when no port is open.
uint32_t TCommPortDriver::ReadData(uint8_t *dataPtr, uint32_t maxDataSize)
{
    const int fd = FHandle.load();
    if (fd < 0 || dataPtr == nullptr)
        return 0;
    uint32_t got = 0;
    auto idle = Clock::now();
    while (got < maxDataSize) {
        const int32_t waiting = CountRX();
        if (waiting > 0) {
            const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(waiting), maxDataSize - got);
            const int32_t r = ReadAvailable(dataPtr + got, want);
            if (r > 0) {
                got += static_cast<uint32_t>(r);
                idle = Clock::now();
                continue;
            }
            // A read error ends the call with what was read so far.
            if (r < 0)
                break;
        } else if (LineFailed()) {
            break; // the port is gone: nothing more will arrive
        }
        // Worked example: with FInputTimeout 200 and 180 ms since the last byte, left is 20 and
        // poll waits min(21, 50) = 21 ms; the next pass sees left < 0 and stops.
        const int64_t left = static_cast<int64_t>(FInputTimeout) - MsSince(idle);
        if (left < 0)
            break;
        // Bytes held inside the transport would never wake poll on the descriptor, so the loop
        // goes back to CountRX without waiting.
        if (Buffered())
            continue; // held here, not yet counted: take it before waiting
        pollfd p{fd, POLLIN, 0};
        // The wait is capped at 50 ms so LineFailed and the deadline are checked often. The +1
        // makes the wait end just past the deadline, not 1 ms before it.
        const int pr = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left + 1, 50)));
        if (pr > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
            // Hang-up without data: confirm with a read, else avoid spinning.
            uint8_t probe;
            const int32_t r = ReadAvailable(&probe, 1);
            if (r < 0)
                break;
            if (r > 0) {
                dataPtr[got++] = probe;
                idle = Clock::now();
            } else {
                // A hang-up makes poll return at once, so this short sleep keeps the loop from
                // spinning until the deadline.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    return got;
}

uint32_t TCommPortDriver::SendDataEx(const void *dataPtr, uint32_t dataSize, uint32_t timeoutMs)
{
    if (FHandle.load() < 0 || dataPtr == nullptr || dataSize == 0)
        return 0;
    std::lock_guard<std::mutex> lock(FShared.WriteCS);
    // Checked again under the lock, because Disconnect may have closed the port after the first
    // check.
    if (FHandle.load() < 0 || !FTransport)
        return 0;
    return FTransport->Write(static_cast<const uint8_t *>(dataPtr), dataSize, timeoutMs);
}

int TCommPortDriver::LoadTlsFiles(const TTlsFiles &files, TTlsCredentials &out, std::string &detail)
{
    // Caps each file at 1 MiB.
    constexpr size_t kMaxBytes = 1 << 20;
    out = TTlsCredentials();
    // A certificate and a key must be given together; a CA file on its own is allowed.
    if (files.Cert.empty() != files.Key.empty()) {
        detail = TrText("Link", "a client certificate needs its key, and a key its certificate");
        return neTlsFiles;
    }
    if (!files.Key.empty()) {
        const TPrivateFileResult r = ReadPrivateFile(files.Key, out.KeyPem, kMaxBytes);
        if (r.Error != pfOk) {
            detail = PrivateFileErrorText(files.Key, r);
            // Permission problems get their own code, so ErrorText can say the key is exposed
            // rather than just unusable.
            return (r.Error == pfOthersRead || r.Error == pfOthersWrite) ? neTlsKeyExposed : neTlsFiles;
        }
    }
    // Certificates are public: read as they are.
    auto readPublic = [&](const std::string &path, std::string &text) {
        if (path.empty())
            return true;
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly) || f.size() > static_cast<qint64>(kMaxBytes)) {
            // When the file opened but is too large, f.error() is NoError, so the size reason is
            // used.
            detail = path + ": " + (f.error() == QFileDevice::NoError ? TrText("Link", "larger than 1 MB")
                                                                        : f.errorString().toStdString());
            return false;
        }
        text = f.readAll().toStdString();
        return true;
    };
    if (!readPublic(files.Ca, out.CaPem) || !readPublic(files.Cert, out.CertPem))
        return neTlsFiles;
    // Unusable contents show when the session is made.
    TTlsSession probe;
    // A throw-away session is set up only to check that the PEM contents are usable; on failure it
    // fills detail.
    if (!probe.Setup("localhost", out, detail))
        return neTlsFiles;
    return 0;
}

std::string TCommPortDriver::NetErrorReason(int err)
{
    // Network-specific codes come first, then common socket errnos; anything else falls back to
    // strerror.
    switch (err) {
    case 0: return std::string();
    case neBadAddress: return FillText(TrText("Link", "not a valid network port (use %1)"), {NetworkPortForms()});
    case neNameNotFound: return TrText("Link", "host name not found");
    case neNameLookup: return TrText("Link", "name lookup failed (name service not reachable)");
    case neNameTimeout: return TrText("Link", "name lookup timed out");
    case neTelnetRefused:
        return TrText("Link", "the server refused RFC 2217 port control (not a telnet(rfc2217) port?)");
    case neTelnetSilent: return TrText("Link", "no RFC 2217 answer from the server (not a telnet(rfc2217) port?)");
    case ECONNREFUSED: return TrText("Link", "connection refused");
    case ETIMEDOUT: return TrText("Link", "connection timed out");
    case ENETUNREACH: return TrText("Link", "network unreachable");
    case EHOSTUNREACH: return TrText("Link", "host unreachable");
    case EHOSTDOWN: return TrText("Link", "host is down");
    case ECONNRESET: return TrText("Link", "connection reset by the server");
    case EPIPE: return TrText("Link", "connection closed by the server");
    case EADDRNOTAVAIL: return TrText("Link", "address not available");
    default: return std::strerror(err);
    }
}

std::string TCommPortDriver::ErrorText(int err, const std::string &port)
{
    if (err == 0)
        return std::string();
    // An unparseable name gets the bad-address text. TLS codes name the server. Every other code
    // becomes "cannot reach sign server HOST:PORT: reason".
    if (IsNetworkPort(port)) {
        TPortAddress a;
        if (!ParseNetworkPort(port, a))
            return port + ": " + NetErrorReason(neBadAddress);
        const std::string server = a.HostPort();
        switch (err) {
        case neTlsSelfSigned:
            return FillText(TrText("Link", "certificate of %1 is not trusted (self-signed)"), {server});
        case neTlsUnknownIssuer:
            return FillText(TrText("Link", "certificate of %1 is not trusted (unknown issuer)"), {server});
        case neTlsExpired: return FillText(TrText("Link", "certificate of %1 is not trusted (expired)"), {server});
        case neTlsNotYetValid:
            return FillText(TrText("Link", "certificate of %1 is not trusted (not yet valid)"), {server});
        case neTlsUntrusted: return FillText(TrText("Link", "certificate of %1 is not trusted"), {server});
        case neTlsOtherHost: return FillText(TrText("Link", "certificate of %1 is for another host"), {server});
        case neTlsCertRequired: return FillText(TrText("Link", "%1 requires a client certificate"), {server});
        case neTlsCertRefused: return FillText(TrText("Link", "%1 refused the client certificate"), {server});
        case neTlsTimeout: return FillText(TrText("Link", "TLS handshake with %1 timed out"), {server});
        case neTlsFailed: return FillText(TrText("Link", "TLS handshake with %1 failed"), {server});
        case neTlsKeyExposed:
            return FillText(TrText("Link", "the client key for %1 is refused: others can read it, or others than its "
                                           "owner can write it"),
                            {server});
        case neTlsFiles:
            return FillText(TrText("Link", "the TLS files for %1 cannot be used (ca, cert, key)"), {server});
        default: break;
        }
        return FillText(TrText("Link", "cannot reach sign server %1: %2"), {a.HostPort(), NetErrorReason(err)});
    }
    // For a tty the result is "PORT: strerror", e.g. "/dev/ttyS1: Permission denied"; an empty
    // name reads "the port".
    return (port.empty() ? TrText("Link", "the port") : port) + ": " + std::strerror(err);
}

} // namespace lumeno
