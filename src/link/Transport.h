#pragma once
// The transports under the serial driver (TCommPortDriver): one class per
// way of reaching a serial line.
//   TTtyTransport     a local terminal over POSIX termios;
//   TStreamTransport  a TCP byte stream to a serial device server, raw or
//                     with the Telnet / RFC 2217 codec (TTelnetCodec) in it;
//                     the stream's bytes pass two virtual hooks (Receive,
//                     Transmit) so that a layer such as TLS (TTlsTransport)
//                     sits between the socket and the codec.
// A transport is made open (its Open function) and closed by destruction or
// Close(). It behaves like a tty to the driver: Handle() is the descriptor
// for poll(), reads give data bytes only, and a lost connection or a hung-up
// line sets the shared LineFailed flag.
//
// Thread-safety: as the driver's (see CPDrv.h). The owner's thread opens,
// reads and closes; one other thread may write. Every write, and every byte a
// transport sends on its own (Telnet answers, TLS records), goes out under
// the shared write lock (TPortShared::WriteCS), which Close() also takes, so
// a write never touches a closed descriptor. Reading functions belong to the
// thread that opens and closes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PortAddress.h"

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

// The line settings a transport applies (a raw network stream ignores them:
// the server's own settings hold).
struct TLineSettings {
    uint32_t Baud = 9600;
    TDataBits DataBits = db8BITS;
    TStopBits StopBits = sb1BITS;
    TParity Parity = ptNONE;
    THwFlowControl HwFlow = hfNONERTSON;
    TSwFlowControl SwFlow = sfNONE;
    bool DtrOnOpen = true;
};

// State the driver and its transport share.
struct TPortShared {
    std::mutex WriteCS;                  // every write; closing
    std::atomic<bool> Closing{false};    // a running write gives up at its next check
    std::atomic<bool> LineFailed{false}; // the line is gone
};

class TTransport {
public:
    explicit TTransport(TPortShared &shared) : FShared(shared) {}
    virtual ~TTransport() = default;
    TTransport(const TTransport &) = delete;
    TTransport &operator=(const TTransport &) = delete;

    virtual TPortKind Kind() const = 0;
    // Descriptor for poll(); -1 once closed.
    virtual int Handle() const = 0;
    // Applies the settings; 0, or an error value.
    virtual int ApplyLineSettings(const TLineSettings &s) = 0;
    // Waiting input bytes; 0 when none or on a failed query.
    virtual int32_t CountRX() = 0;
    // `bufSize` less pending output.
    virtual uint16_t OutFreeSpace(uint32_t bufSize) = 0;
    virtual bool FlushBuffers(bool inBuf, bool outBuf) = 0;
    // One non-blocking read: bytes read, 0 when nothing waits, -1 when the
    // line is gone.
    virtual int32_t ReadAvailable(uint8_t *p, uint32_t n) = 0;
    // Writes within `timeoutMs` of no progress; the caller holds WriteCS.
    // Data bytes written.
    virtual uint32_t Write(const uint8_t *p, uint32_t n, uint32_t timeoutMs) = 0;
    // True while received data waits inside the transport, where poll() on
    // Handle() does not see it: the reader must take it before waiting.
    virtual bool Buffered() const = 0;
    // What a failed opening's error value leaves out (empty when nothing).
    virtual std::string FailureDetail() const { return std::string(); }
    // Closes the descriptor; the caller holds WriteCS.
    virtual void Close() = 0;

protected:
    TPortShared &FShared;
};

class TTtyTransport final : public TTransport {
public:
    using TTransport::TTransport;
    ~TTtyTransport() override;
    // Opens `path` for exclusive use; 0, or the errno value. `outBufSize`
    // is the room OutFreeSpace and writes count with.
    int Open(const std::string &path, uint32_t outBufSize);
    // Opens and closes `path` as Open would; 0, or the errno value.
    static int Probe(const std::string &path);
    // The line speed in effect on a terminal descriptor in bits per second,
    // free rates (set through termios2) included; 0 when it cannot be read.
    static uint32_t LineSpeed(int fd);

    TPortKind Kind() const override { return pkTty; }
    int Handle() const override { return FFd; }
    int ApplyLineSettings(const TLineSettings &s) override;
    int32_t CountRX() override;
    uint16_t OutFreeSpace(uint32_t bufSize) override;
    bool FlushBuffers(bool inBuf, bool outBuf) override;
    int32_t ReadAvailable(uint8_t *p, uint32_t n) override;
    uint32_t Write(const uint8_t *p, uint32_t n, uint32_t timeoutMs) override;
    bool Buffered() const override { return false; }
    void Close() override;

private:
    int ApplySpeed(uint32_t baud);
    int SetModemLine(int bit, bool on);

    int FFd = -1;
    uint32_t FOutBufSize = 2048;
};

class TTelnetCodec;

class TStreamTransport : public TTransport {
public:
    using Clock = std::chrono::steady_clock;

    TStreamTransport(TPortShared &shared, const TPortAddress &address);
    ~TStreamTransport() override;
    // Looks the host up, connects and starts the stream (for RFC 2217: the
    // negotiation, then the line settings), all before `deadline` (the
    // negotiation gets at least 1 s). 0, or an error value (errno or
    // TNetError).
    int Open(Clock::time_point deadline, const TLineSettings &s);

    TPortKind Kind() const override { return FAddress.Kind; }
    int Handle() const override { return FFd.load(); }
    int ApplyLineSettings(const TLineSettings &s) override;
    int32_t CountRX() override;
    uint16_t OutFreeSpace(uint32_t bufSize) override;
    bool FlushBuffers(bool inBuf, bool outBuf) override;
    int32_t ReadAvailable(uint8_t *p, uint32_t n) override;
    uint32_t Write(const uint8_t *p, uint32_t n, uint32_t timeoutMs) override;
    bool Buffered() const override;
    void Close() override;

protected:
    // The layer between the socket and the codec. Start runs once the TCP
    // connection stands (a TLS handshake); 0 or an error value. Receive
    // gives stream bytes: > 0 read, 0 nothing now, -1 gone. Transmit sends
    // stream bytes within `timeoutMs` of no progress (the caller holds
    // WriteCS): how many of them left. Pending tells whether stream
    // bytes wait inside the layer. Finish says goodbye before the socket
    // closes (WriteCS held).
    virtual int Start(Clock::time_point deadline);
    virtual ssize_t Receive(uint8_t *p, size_t n);
    virtual size_t Transmit(const uint8_t *p, size_t n, uint32_t timeoutMs);
    virtual bool Pending() const { return false; }
    virtual void Finish() {}

    // The socket's own send and receive, for the layers above.
    ssize_t SocketReceive(uint8_t *p, size_t n);
    // Bytes sent; sets LineFailed on a hard error.
    size_t SocketSend(const uint8_t *p, size_t n, uint32_t timeoutMs);
    // Waits up to `ms` for the socket to become readable.
    void WaitReadable(int64_t ms) const;

    const TPortAddress FAddress;

private:
    // Reads what the stream holds (up to a bound) into FRx, through the
    // Telnet codec for RFC 2217; answers to the server go out at once.
    void Pump(uint32_t limit);
    template <class F>
    bool PumpUntil(F done, int64_t ms);
    bool SendTelnet(const std::vector<uint8_t> &bytes); // takes WriteCS
    std::vector<uint8_t> SettingCommands(const TLineSettings &s) const;

    std::atomic<int> FFd{-1};
    std::unique_ptr<TTelnetCodec> FTelnet; // reading thread only
    std::vector<uint8_t> FRx;              // received data not yet handed out
    size_t FRxPos = 0;
    std::vector<uint8_t> FReplies; // scratch for the codec's answers
};

} // namespace lumeno
