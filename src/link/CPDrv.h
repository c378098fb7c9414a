#pragma once
// TCommPortDriver: one serial port over POSIX termios, or a serial port
// behind a device server on the network:
//   socket://HOST:PORT (or tcp://HOST:PORT)  a raw TCP byte stream; the line
//       settings are the server's own, the ones set here do not reach the wire;
//   rfc2217://HOST:PORT  Telnet with COM Port Control (RFC 2217): the line
//       settings, DTR/RTS and the purge go to the server's port.
// HOST is a name, an IPv4 address or a bracketed IPv6 address. A network port
// behaves like a tty to its users: Handle() is the socket for poll(), reads
// give data bytes only (Telnet commands are taken out and answered here), and
// a closed or reset connection is a lost line (LineFailed()).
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
// and 1 s for the server to confirm the line settings.
// The static helpers may be called anywhere.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumeno {

enum TBaudRate : uint8_t {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000,
};

enum TDataBits : uint8_t { db5BITS, db6BITS, db7BITS, db8BITS };
// Linux has no 1.5 stop bits: sb1HALFBITS is applied as 2 stop bits.
enum TStopBits : uint8_t { sb1BITS, sb1HALFBITS, sb2BITS };
enum TParity : uint8_t { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
enum THwFlowControl : uint8_t { hfNONE, hfNONERTSON, hfRTSCTS };
enum TSwFlowControl : uint8_t { sfNONE, sfXONXOFF };
enum TPortNumber : uint8_t {
    pnCustom,
    pnCOM1,
    pnCOM2,
    pnCOM3,
    pnCOM4,
    pnCOM5,
    pnCOM6,
    pnCOM7,
    pnCOM8,
    pnCOM9,
    pnCOM10,
    pnCOM11,
    pnCOM12,
    pnCOM13,
    pnCOM14,
    pnCOM15,
    pnCOM16,
};

enum TLineStatus : uint8_t { lsCTS = 1, lsDSR = 2, lsRING = 4, lsCD = 8 };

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
};

enum TPortKind : uint8_t { pkTty, pkSocket, pkRfc2217 };

// A network port name taken apart.
struct TNetPortAddress {
    TPortKind Kind = pkTty;
    std::string Host; // without the brackets of an IPv6 address
    uint16_t Port = 0;
    std::string HostPort() const; // "host:port", "[v6]:port"
};

class TTelnetCodec;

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

    // True for a name with a network scheme (socket://, tcp://, rfc2217://,
    // any case), well formed or not.
    static bool IsNetworkPort(const std::string &name);
    // Takes a network port name apart; false when it is not one or is malformed.
    static bool ParseNetworkPort(const std::string &name, TNetPortAddress &out);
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
    TPortNumber Port() const { return FPort; }
    void SetPort(TPortNumber port); // ignored while open; pnCOMn -> /dev/ttyS(n-1)

    TBaudRate BaudRate() const { return FBaudRate; }
    void SetBaudRate(TBaudRate rate);
    uint32_t BaudRateValue() const { return FBaudRateValue; }
    void SetBaudRateValue(uint32_t value); // makes BaudRate brCustom
    TDataBits DataBits() const { return FDataBits; }
    void SetDataBits(TDataBits v);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits v);
    TParity Parity() const { return FParity; }
    void SetParity(TParity v);
    THwFlowControl HwFlow() const { return FHwFlow; }
    void SetHwFlow(THwFlowControl v);
    TSwFlowControl SwFlow() const { return FSwFlow; }
    void SetSwFlow(TSwFlowControl v);

    uint32_t InBufSize() const { return FInBufSize; }
    void SetInBufSize(uint32_t v) { FInBufSize = v; }
    uint32_t OutBufSize() const { return FOutBufSize; }
    void SetOutBufSize(uint32_t v) { FOutBufSize = v; }
    bool EnableDTROnOpen() const { return FEnableDTROnOpen; }
    void SetEnableDTROnOpen(bool v) { FEnableDTROnOpen = v; }
    uint16_t OutputTimeout() const { return FOutputTimeout; }
    void SetOutputTimeout(uint16_t ms) { FOutputTimeout = ms; }
    uint32_t InputTimeout() const { return FInputTimeout; }
    void SetInputTimeout(uint32_t ms) { FInputTimeout = ms; }
    bool CheckLineStatus() const { return FCkLineStatus; }
    void SetCheckLineStatus(bool v) { FCkLineStatus = v; }
    uint16_t PollingDelay() const { return FPollingDelay; }
    void SetPollingDelay(uint16_t ms) { FPollingDelay = ms; }

    // --- opening and closing -----------------------------------------------
    bool Connect();    // true at once when already open
    void Disconnect(); // closes when open
    bool Connected() const { return FHandle.load() >= 0; }
    int Handle() const { return FHandle.load(); } // descriptor for poll(); -1 when closed
    // errno (or TNetError) of the last failed Connect (open, lock, connect,
    // settings); 0 after success.
    int LastError() const { return FLastError.load(); }
    std::string LastErrorText() const { return ErrorText(LastError(), FPortName); }
    // Bound of name lookup plus connecting for a network port (ms).
    uint32_t ConnectTimeout() const { return FConnectTimeout.load(); }
    void SetConnectTimeout(uint32_t ms) { FConnectTimeout = ms; }
    // Kind of the open port (pkTty while closed).
    TPortKind Kind() const { return FKind.load(); }
    // True once a status query or a read/write on the open port failed in a way
    // that means the line is gone (EIO, end of file, ...); reset by Connect.
    bool LineFailed() const { return FLineFailed.load(); }
    // Applies the line settings to the open port; false when refused.
    bool ApplyLineSettings();

    // --- data ---------------------------------------------------------------
    int32_t CountRX();       // waiting input bytes; 65535 closed; 0 on a failed query
    uint16_t OutFreeSpace(); // OutBufSize - pending output; 65535 closed
    bool FlushBuffers(bool inBuf, bool outBuf);
    uint32_t ReadData(uint8_t *dataPtr, uint32_t maxDataSize);
    // One non-blocking read: bytes read, 0 when nothing waits, -1 when the
    // line is gone (end of file or a hard error) or the port is closed.
    int32_t ReadAvailable(uint8_t *dataPtr, uint32_t maxDataSize);
    uint32_t SendDataEx(const void *dataPtr, uint32_t dataSize, uint32_t timeoutMs);
    uint32_t SendData(const void *dataPtr, uint32_t dataSize) { return SendDataEx(dataPtr, dataSize, FOutputTimeout); }

    // Small helpers the system does not use but the driver offers.
    bool SendByte(uint8_t value) { return SendData(&value, 1) == 1; }
    bool SendChar(char value) { return SendByte(static_cast<uint8_t>(value)); }
    bool SendString(const std::string &s) { return SendData(s.data(), static_cast<uint32_t>(s.size())) == s.size(); }
    bool SendZString(const char *s);
    bool ReadByte(uint8_t &value) { return ReadData(&value, 1) == 1; }
    bool ReadChar(char &value);
    uint8_t GetLineStatus(); // set of TLineStatus bits; 0 when closed
    void ToggleDTR(bool onOff);
    void ToggleRTS(bool onOff);
    void SetBreak();
    void ClearBreak();

    // Pause counter of the timer-driven receive mode (never run here).
    void PausePolling() { ++FRXPollingPauses; }
    void ContinuePolling() { --FRXPollingPauses; }
    bool IsPolling() const { return FRXPollingPauses.load() < 1; }

private:
    bool SetModemLine(int bit, bool on);
    bool ApplySpeed(int fd);

    // Network ports.
    bool ConnectNetwork();
    bool ApplyNetworkSettings();
    // Reads what the socket holds (up to a bound) into FRx, through the
    // Telnet codec for rfc2217; answers to the server are written at once.
    // Sets FLineFailed at end of stream or on a hard error.
    void Pump(uint32_t limit);
    // Writes bytes as they are (already escaped) within `timeoutMs`; the
    // caller holds FWriteCS. Bytes written.
    size_t WriteRaw(int fd, const uint8_t *p, size_t n, uint32_t timeoutMs);
    bool SendTelnet(const std::vector<uint8_t> &bytes); // takes FWriteCS
    // Pumps until `done` holds or `ms` pass; false on time-out or a lost line.
    template <class F>
    bool PumpUntil(F done, int64_t ms);
    uint32_t SendSocket(const uint8_t *p, uint32_t n, uint32_t timeoutMs);
    bool IsNet() const { return FKind.load() != pkTty; }
    // Settings sent to an RFC 2217 server, each answered once.
    static constexpr uint32_t kSettingCount = 7;

    std::atomic<TPortKind> FKind{pkTty};
    std::atomic<uint32_t> FConnectTimeout{3000};
    std::unique_ptr<TTelnetCodec> FTelnet; // reading thread only
    std::vector<uint8_t> FRx;              // received data not yet handed out
    size_t FRxPos = 0;
    std::vector<uint8_t> FReplies; // scratch for the codec's answers

    std::atomic<int> FHandle{-1};
    std::atomic<int> FLastError{0};
    std::atomic<bool> FLineFailed{false};
    std::atomic<bool> FClosing{false};
    std::mutex FWriteCS; // serialises writes against closing

    std::string FPortName;
    TPortNumber FPort = pnCOM2;
    TBaudRate FBaudRate = br9600;
    uint32_t FBaudRateValue = 9600;
    TDataBits FDataBits = db8BITS;
    TStopBits FStopBits = sb1BITS;
    TParity FParity = ptNONE;
    THwFlowControl FHwFlow = hfNONERTSON;
    TSwFlowControl FSwFlow = sfNONE;
    uint32_t FInBufSize = 2048;
    uint32_t FOutBufSize = 2048;
    bool FEnableDTROnOpen = true;
    uint16_t FOutputTimeout = 500;
    uint32_t FInputTimeout = 200;
    bool FCkLineStatus = false;
    uint16_t FPollingDelay = 50;
    std::atomic<int32_t> FRXPollingPauses{0};
};

} // namespace lumeno
