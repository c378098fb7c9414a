#pragma once
// TTelnetCodec: the client side of a Telnet stream with the COM Port Control
// option (RFC 2217), as a serial device server speaks it. No sockets here:
// Feed() takes the bytes the server sent, in chunks of any size, and gives
// back the data bytes among them plus the replies that must go back to the
// server. Commands and subnegotiations may be cut anywhere between chunks.
//
// Negotiation: the client asks for BINARY in both directions and offers
// COM-PORT-OPTION on its own side (WILL); it agrees to SUPPRESS-GO-AHEAD and
// refuses every other option with DONT/WONT. Each side of an option keeps a
// small state (no, yes, asked), so a request is answered once and an answer
// to our own request is never answered again: negotiation cannot loop.
//
// Sending: Escape() doubles 0xFF in data; the Com*() helpers build the
// client's COM-PORT-OPTION subnegotiations.
//
// Thread-safety: an object belongs to one thread (the one reading the
// connection). The static helpers touch no state and may be called anywhere.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumeno {

namespace telnet {
constexpr uint8_t IAC = 255;
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;
constexpr uint8_t SE = 240;
constexpr uint8_t OPT_BINARY = 0;
constexpr uint8_t OPT_ECHO = 1;
constexpr uint8_t OPT_SGA = 3;
constexpr uint8_t OPT_COM_PORT = 44;

// Client-to-server COM-PORT-OPTION commands; the server answers with the
// same number plus 100.
constexpr uint8_t CPC_SIGNATURE = 0;
constexpr uint8_t CPC_SET_BAUDRATE = 1;
constexpr uint8_t CPC_SET_DATASIZE = 2;
constexpr uint8_t CPC_SET_PARITY = 3;
constexpr uint8_t CPC_SET_STOPSIZE = 4;
constexpr uint8_t CPC_SET_CONTROL = 5;
constexpr uint8_t CPC_NOTIFY_LINESTATE = 6;
constexpr uint8_t CPC_NOTIFY_MODEMSTATE = 7;
constexpr uint8_t CPC_FLOWCONTROL_SUSPEND = 8;
constexpr uint8_t CPC_FLOWCONTROL_RESUME = 9;
constexpr uint8_t CPC_SET_LINESTATE_MASK = 10;
constexpr uint8_t CPC_SET_MODEMSTATE_MASK = 11;
constexpr uint8_t CPC_PURGE_DATA = 12;
constexpr uint8_t CPC_SERVER_OFFSET = 100;

// Values of SET-PARITY, SET-STOPSIZE, SET-CONTROL and PURGE-DATA.
constexpr uint8_t PARITY_NONE = 1, PARITY_ODD = 2, PARITY_EVEN = 3, PARITY_MARK = 4, PARITY_SPACE = 5;
constexpr uint8_t STOPSIZE_1 = 1, STOPSIZE_2 = 2, STOPSIZE_15 = 3;
constexpr uint8_t CONTROL_FLOW_NONE = 1, CONTROL_FLOW_XONXOFF = 2, CONTROL_FLOW_HARDWARE = 3;
constexpr uint8_t CONTROL_BREAK_ON = 5, CONTROL_BREAK_OFF = 6;
constexpr uint8_t CONTROL_DTR_ON = 8, CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_ON = 11, CONTROL_RTS_OFF = 12;
constexpr uint8_t PURGE_RECEIVE = 1, PURGE_TRANSMIT = 2, PURGE_BOTH = 3;
} // namespace telnet

class TTelnetCodec {
public:
    // State of one side of an option.
    enum TOptionState : uint8_t { osNo, osYes, osWantYes };

    // How the server answered our COM-PORT-OPTION offer.
    enum TComPortAnswer : uint8_t { cpPending, cpAccepted, cpRefused };

    // `comPortControl`: offer COM-PORT-OPTION (rfc2217://); without it the
    // codec only negotiates BINARY.
    explicit TTelnetCodec(bool comPortControl = true);

    // What the client sends first: WILL BINARY, DO BINARY and, with COM port
    // control, WILL COM-PORT-OPTION. Marks those requests as outstanding.
    std::vector<uint8_t> Greeting();

    // Takes server bytes; data bytes are appended to `data`, replies to `replies`.
    void Feed(const uint8_t *in, size_t size, std::vector<uint8_t> &data, std::vector<uint8_t> &replies);

    TComPortAnswer ComPortAnswer() const { return FComPort; }
    // Our side (WILL/WONT) and the server's side (DO/DONT answers to WILL) of an option.
    TOptionState Us(uint8_t option) const { return FUs[option]; }
    TOptionState Him(uint8_t option) const { return FHim[option]; }

    // Server answers to the settings, counted, with the last value seen.
    // (Value 0 of a SET answer reports the current setting unchanged.)
    uint32_t SettingAnswers() const { return FSettingAnswers; }
    uint32_t ServerBaudRate() const { return FServerBaud; }
    uint8_t ServerModemState() const { return FModemState; }
    bool ModemStateKnown() const { return FModemStateKnown; }
    // True while a subnegotiation or command is cut between chunks.
    bool MidCommand() const { return FState != tsData; }

    // Longest subnegotiation kept; the rest of a longer one is skipped.
    static constexpr size_t kMaxSubneg = 64;

    // Data with every 0xFF doubled, appended to `out`.
    static void Escape(const uint8_t *data, size_t size, std::vector<uint8_t> &out);
    // IAC SB COM-PORT-OPTION cmd value... IAC SE, with 0xFF in the value doubled.
    static std::vector<uint8_t> ComCommand(uint8_t command, const uint8_t *value, size_t size);
    static std::vector<uint8_t> ComCommand(uint8_t command, uint8_t value) { return ComCommand(command, &value, 1); }
    static std::vector<uint8_t> ComBaudRate(uint32_t bitsPerSecond);

private:
    enum TState : uint8_t { tsData, tsIac, tsOption, tsSub, tsSubIac };

    void Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t> &replies);
    void Subnegotiation();
    static bool AcceptForUs(uint8_t option, bool comPort);
    static bool AcceptForHim(uint8_t option);

    bool FComPortControl;
    TState FState = tsData;
    uint8_t FVerb = 0;
    std::vector<uint8_t> FSub;
    size_t FSubSkipped = 0;
    TOptionState FUs[256] = {};
    TOptionState FHim[256] = {};
    TComPortAnswer FComPort = cpPending;
    uint32_t FSettingAnswers = 0;
    uint32_t FServerBaud = 0;
    uint8_t FModemState = 0;
    bool FModemStateKnown = false;
};

} // namespace lumeno
