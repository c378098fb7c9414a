#pragma once
// TCommPortDriver: one serial port, reached through a transport (Transport.h):
// a local terminal over POSIX termios, or a serial port behind a device
// server on the network (the port name forms are in PortAddress.h):
//   socket://HOST:PORT (or tcp://HOST:PORT)  a raw TCP byte stream; the line
//       settings are the server's own, the ones set here do not reach the wire;
//   rfc2217://HOST:PORT  Telnet with COM Port Control (RFC 2217): the line
//       settings, DTR/RTS and the purge go to the server's port;
//   tls://HOST:PORT, rfc2217+tls://HOST:PORT  the same inside TLS
//       (TlsTransport.h), with the files set by SetTlsFiles.
// A network port behaves like a tty to its users: Handle() is the socket for
// poll(), reads give data bytes only (Telnet commands are taken out and
// answered here), and a closed or reset connection is a lost line
// (LineFailed()). Data the transport already holds is not seen by poll():
// a reader asks Buffered() before it waits.
//
// Thread-safety: the line settings are set by one thread while the port is
// closed (the window thread before a connect request). One thread opens,
// reads and closes the port (the connection thread); another thread may write
// (the queue thread) at the same time. Writing and closing are serialised by
// an internal lock, so a write never touches a descriptor that has been closed
// (and perhaps reused) under it; Disconnect() makes a running write give up
// within a few milliseconds. Reading functions must be called by the thread
// that opens and closes the port; on a network port that includes
// FlushBuffers (it drops received data held here). Answers to the Telnet
// server are written under the same lock as data. Connecting a network port
// blocks the calling thread for at most ConnectTimeout() for name lookup and
// connect, plus as long again (at least 1 s) for the RFC 2217 negotiation
// and 1 s for the server to confirm the line settings. On a TLS port the
// handshake (and the wait for the server's verdict on a client certificate)
// also falls within ConnectTimeout(); reading and writing share one TLS
// session, used under a lock of its own (TlsTransport.h).
// The static helpers may be called anywhere.

#include "TlsSession.h"
#include "Transport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace lumeno {

// The speed table: bits per second of every TBaudRate value, in that order
// (brCustom first, as 0). The one home of the line speeds the tool offers.
const std::array<uint32_t, 16> &BaudRateTable();
// Bits per second of a TBaudRate value; 0 for brCustom.
uint32_t BaudRateToValue(TBaudRate rate);
// The table entry for `value` bits per second; false when the table has none
// (brCustom is never chosen).
bool BaudRateFromValue(uint32_t value, TBaudRate &rate);

// Failures of network ports that have no errno value. Negative, so they never
// clash with one; LastError() gives them like an errno.
enum TNetError : int {
    neBadAddress = -1001,    // not HOST:PORT after the scheme
    neNameNotFound = -1002,  // the name does not resolve
    neNameLookup = -1003,    // the name service failed or is unreachable
    neNameTimeout = -1004,   // the name lookup took longer than the time-out
    neTelnetRefused = -1005, // the server refused COM Port Control
    neTelnetSilent = -1006,  // no Telnet answer (not an RFC 2217 server?)
    // TLS ports.
    neTlsSelfSigned = -1101,    // the server's certificate is self-signed (not trusted)
    neTlsUnknownIssuer = -1102, // ... chains to no CA trusted here
    neTlsExpired = -1103,       // ... has expired
    neTlsNotYetValid = -1104,   // ... is not valid yet
    neTlsUntrusted = -1105,     // ... is not trusted for another reason
    neTlsOtherHost = -1106,     // ... is for another host
    neTlsCertRequired = -1107,  // the server demands a client certificate
    neTlsCertRefused = -1108,   // the server refused the client certificate
    neTlsTimeout = -1109,       // the handshake did not finish within the connect time-out
    neTlsFailed = -1110,        // the handshake failed otherwise
    neTlsKeyExposed = -1111,    // the client key file can be read by others or written by others than its owner
    neTlsFiles = -1112,         // a CA, certificate or key file cannot be read or used
};

class TCommPortDriver {
public:
    TCommPortDriver();
    ~TCommPortDriver();
    TCommPortDriver(const TCommPortDriver &) = delete;
    TCommPortDriver &operator=(const TCommPortDriver &) = delete;

    // Device path of a port name: "/dev/" + name; a name starting with '/'
    // is a path already (ptys, /dev/serial/by-id/...). Empty stays empty.
    static std::string DevicePath(const std::string &portName);
    // Opens the path exactly as Connect would (exclusive, non-blocking) and
    // closes it again. Returns 0 when that worked, else the errno value.
    // A network port is never opened here: 0 when its name is well formed,
    // else neBadAddress.
    static int ProbePort(const std::string &path);
    // The line speed in effect on a terminal descriptor in bits per second,
    // free rates (set through termios2) included; 0 when it cannot be read.
    // On a pseudo-terminal's master side it is what the slave side was set to.
    static uint32_t LineSpeed(int fd);

    // Short reason for an error value (errno or TNetError) of a network
    // port, e.g. "connection refused".
    static std::string NetErrorReason(int err);
    // The operator's line for a failed open of `port`, e.g.
    // "cannot reach sign server 10.0.0.5:4001: connection refused";
    // for a tty the errno text after the name. Empty for 0.
    static std::string ErrorText(int err, const std::string &port);

    // --- properties -------------------------------------------------------
    const std::string &PortName() const { return FPortName; }
    void SetPortName(const std::string &name); // ignored while open

    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate rate);
    uint32_t BaudRateValue() const { return FLine.Baud; }
    void SetBaudRateValue(uint32_t value); // makes BaudRate brCustom
    TDataBits DataBits() const { return FLine.DataBits; }
    void SetDataBits(TDataBits v);
    TStopBits StopBits() const { return FLine.StopBits; }
    void SetStopBits(TStopBits v);
    TParity Parity() const { return FLine.Parity; }
    void SetParity(TParity v);
    THwFlowControl HwFlow() const { return FLine.HwFlow; }
    void SetHwFlow(THwFlowControl v);
    TSwFlowControl SwFlow() const { return FLine.SwFlow; }
    void SetSwFlow(TSwFlowControl v);
    bool EnableDTROnOpen() const { return FLine.DtrOnOpen; }
    void SetEnableDTROnOpen(bool v) { FLine.DtrOnOpen = v; }

    // The files of a TLS port (ignored by the other kinds).
    const TTlsFiles &TlsFiles() const { return FTlsFiles; }
    void SetTlsFiles(const TTlsFiles &files) { FTlsFiles = files; } // ignored while open
    // Reads the files of a TLS port into PEM texts: 0, or neTlsKeyExposed /
    // neTlsFiles with `detail` naming the file and the reason.
    static int LoadTlsFiles(const TTlsFiles &files, TTlsCredentials &out, std::string &detail);

    uint32_t OutBufSize() const { return FOutBufSize; }
    void SetOutBufSize(uint32_t v) { FOutBufSize = v; }
    uint16_t OutputTimeout() const { return FOutputTimeout; }
    void SetOutputTimeout(uint16_t ms) { FOutputTimeout = ms; }
    uint32_t InputTimeout() const { return FInputTimeout; }
    void SetInputTimeout(uint32_t ms) { FInputTimeout = ms; }

    // --- opening and closing -----------------------------------------------
    bool Connect();    // true at once when already open
    void Disconnect(); // closes when open
    bool Connected() const { return FHandle.load() >= 0; }
    int Handle() const { return FHandle.load(); } // descriptor for poll(); -1 when closed
    // errno (or TNetError) of the last failed Connect (open, lock, connect,
    // settings); 0 after success.
    int LastError() const { return FLastError.load(); }
    std::string LastErrorText() const { return ErrorText(LastError(), FPortName); }
    // What a failed opening's error value leaves out, e.g. which TLS file
    // was refused and why; empty when nothing.
    const std::string &LastErrorDetail() const { return FLastDetail; }
    // Bound of name lookup plus connecting for a network port (ms).
    uint32_t ConnectTimeout() const { return FConnectTimeout.load(); }
    void SetConnectTimeout(uint32_t ms) { FConnectTimeout = ms; }
    // Kind of the open port (pkTty while closed).
    TPortKind Kind() const { return FKind.load(); }
    // True once a status query or a read/write on the open port failed in a way
    // that means the line is gone (EIO, end of file, ...); reset by Connect.
    bool LineFailed() const { return FShared.LineFailed.load(); }
    // Applies the line settings to the open port; false when refused.
    bool ApplyLineSettings();

    // --- data ---------------------------------------------------------------
    int32_t CountRX();       // waiting input bytes; 65535 closed; 0 on a failed query
    uint16_t OutFreeSpace(); // OutBufSize - pending output; 65535 closed
    bool FlushBuffers(bool inBuf, bool outBuf);
    // Reads until `maxDataSize` bytes arrived or the line stayed quiet for
    // InputTimeout().
    uint32_t ReadData(uint8_t *dataPtr, uint32_t maxDataSize);
    // One non-blocking read: bytes read, 0 when nothing waits, -1 when the
    // line is gone (end of file or a hard error) or the port is closed.
    int32_t ReadAvailable(uint8_t *dataPtr, uint32_t maxDataSize);
    // True while received data waits in the driver, unseen by poll() on
    // Handle(): read it before waiting. Reading thread only.
    bool Buffered() const;
    uint32_t SendDataEx(const void *dataPtr, uint32_t dataSize, uint32_t timeoutMs);
    uint32_t SendData(const void *dataPtr, uint32_t dataSize) { return SendDataEx(dataPtr, dataSize, FOutputTimeout); }

private:
    // Makes the transport for FPortName and opens it; 0 or an error value.
    int OpenTransport();

    TPortShared FShared;
    std::unique_ptr<TTransport> FTransport; // replaced by the opening thread under FShared.WriteCS
    std::atomic<TPortKind> FKind{pkTty};
    std::atomic<uint32_t> FConnectTimeout{3000};
    std::atomic<int> FHandle{-1};
    std::atomic<int> FLastError{0};
    std::string FLastDetail; // opening thread

    std::string FPortName;
    TBaudRate FBaudRate = br9600;
    TLineSettings FLine;
    TTlsFiles FTlsFiles;
    uint32_t FOutBufSize = 2048;
    uint16_t FOutputTimeout = 500;
    uint32_t FInputTimeout = 200;
};

} // namespace lumeno
