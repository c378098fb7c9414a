/*
 * Turns a raw Telnet byte stream from the server into data bytes and negotiation replies, and
 * builds the client's own outgoing commands. Feed() runs a byte-at-a-time state machine kept in
 * FState, so a command cut between chunks resumes on the next call. Option verbs go to
 * Negotiate(), which updates the per-option FUs/FHim states. Finished COM-PORT subnegotiations go
 * to Subnegotiation(), which records the server's answers. Greeting() belongs before any Feed():
 * it marks BINARY (and COM-PORT) as asked, which is what lets the server's answers be taken
 * without a reply.
 */
#include "TelnetCodec.h"

namespace lumeno {

using namespace telnet;

// Without COM port control the answer is fixed at cpRefused at once, so ComPortAnswer() never
// stays cpPending for an option that was never offered.
TTelnetCodec::TTelnetCodec(bool comPortControl) : FComPortControl(comPortControl)
{
    // Reserving the cap up front means the pushes in Feed(), which stop at kMaxSubneg, never
    // reallocate.
    FSub.reserve(kMaxSubneg);
    if (!comPortControl)
        FComPort = cpRefused;
}

std::vector<uint8_t> TTelnetCodec::Greeting()
{
    std::vector<uint8_t> out = {IAC, WILL, OPT_BINARY, IAC, DO, OPT_BINARY};
    // osWantYes makes the server's WILL/DO answer land in the else branches of Negotiate(), which
    // record yes without replying again.
    FUs[OPT_BINARY] = osWantYes;
    FHim[OPT_BINARY] = osWantYes;
    if (FComPortControl) {
        out.insert(out.end(), {IAC, WILL, OPT_COM_PORT});
        FUs[OPT_COM_PORT] = osWantYes;
    }
    return out;
}

bool TTelnetCodec::AcceptForUs(uint8_t option, bool comPort)
{
    return option == OPT_BINARY || option == OPT_SGA || (comPort && option == OPT_COM_PORT);
}

bool TTelnetCodec::AcceptForHim(uint8_t option)
{
    return option == OPT_BINARY || option == OPT_SGA;
}

void TTelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t> &replies)
{
    // Every reply is three bytes, IAC verb option; a refused server DO ECHO appends FF FC 01 (IAC
    // WONT ECHO).
    auto reply = [&](uint8_t v) { replies.insert(replies.end(), {IAC, v, option}); };
    switch (verb) {
    case WILL:
        if (FHim[option] == osNo) {
            if (AcceptForHim(option)) {
                FHim[option] = osYes;
                reply(DO);
            } else {
                reply(DONT);
            }
        } else {
            FHim[option] = osYes; // the answer to our DO, or a repeat
        }
        break;
    case WONT:
        // A WONT for an option already off gets no reply, so a repeated WONT cannot start a loop;
        // a WONT answering our own DO (osWantYes) is a refusal and only clears the state.
        if (FHim[option] == osYes)
            reply(DONT);
        FHim[option] = osNo;
        break;
    case DO:
        if (FUs[option] == osNo) {
            if (AcceptForUs(option, FComPortControl)) {
                FUs[option] = osYes;
                reply(WILL);
            } else {
                reply(WONT);
            }
        } else {
            FUs[option] = osYes;
        }
        break;
    case DONT:
        if (FUs[option] == osYes)
            reply(WONT);
        FUs[option] = osNo;
        break;
    default: break;
    }
    // Only DO/DONT on COM-PORT settle the answer: after Greeting(), a DO finds osWantYes, becomes
    // osYes and gives cpAccepted with no reply; a DONT leaves osNo and gives cpRefused.
    if (option == OPT_COM_PORT && FComPortControl && (verb == DO || verb == DONT))
        FComPort = FUs[OPT_COM_PORT] == osYes ? cpAccepted : cpRefused;
}

void TTelnetCodec::Subnegotiation()
{
    // FSub: option, command, value...
    if (FSub.size() < 2 || FSub[0] != OPT_COM_PORT || FSubSkipped != 0)
        return;
    // Only a complete, uncut COM-PORT subnegotiation gets here; server answers carry the client
    // command number plus CPC_SERVER_OFFSET, so command 101 is handled as CPC_SET_BAUDRATE.
    const uint8_t cmd = FSub[1];
    if (cmd < CPC_SERVER_OFFSET)
        return; // a server never sends client commands; ignored
    const size_t n = FSub.size() - 2;
    const uint8_t *v = FSub.data() + 2;
    switch (cmd - CPC_SERVER_OFFSET) {
    case CPC_SET_BAUDRATE:
        if (n == 4) {
            // Big-endian: value bytes 00 01 C2 00 give 115200.
            FServerBaud = (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 8) | v[3];
            ++FSettingAnswers;
        }
        break;
    case CPC_SET_DATASIZE:
    case CPC_SET_PARITY:
    case CPC_SET_STOPSIZE:
    case CPC_SET_CONTROL:
        // Only the count is kept; the value of these answers is not stored.
        if (n == 1)
            ++FSettingAnswers;
        break;
    case CPC_NOTIFY_MODEMSTATE:
        if (n == 1) {
            // FModemStateKnown lets a real state of 0 be told apart from no report yet.
            FModemState = v[0];
            FModemStateKnown = true;
        }
        break;
    default: break;
    }
}

void TTelnetCodec::Feed(const uint8_t *in, size_t size, std::vector<uint8_t> &data, std::vector<uint8_t> &replies)
{
    if (in == nullptr)
        return;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = in[i];
        switch (FState) {
        case tsData:
            // IAC IAC stands for one data 0xFF: server bytes 41 FF FF 42 come out as data 41 FF
            // 42.
            if (b == IAC)
                FState = tsIac;
            else
                data.push_back(b);
            break;
        case tsSubIac:
            // A doubled IAC inside a subnegotiation is one 0xFF of the value, under the same
            // kMaxSubneg cap.
            if (b == IAC) {
                if (FSub.size() < kMaxSubneg)
                    FSub.push_back(b);
                else
                    ++FSubSkipped;
                FState = tsSub;
                break;
            }
            // IAC SE is the only way a subnegotiation reaches Subnegotiation().
            if (b == SE) {
                Subnegotiation();
                FState = tsData;
                break;
            }
            // A command inside a subnegotiation ends it unfinished; the
            // command itself counts.
            FSub.clear();
            FSubSkipped = 0;
            [[fallthrough]];
        case tsIac:
            if (b == IAC) {
                data.push_back(b);
                FState = tsData;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                FVerb = b;
                FState = tsOption;
            } else if (b == SB) {
                FSub.clear();
                FSubSkipped = 0;
                FState = tsSub;
            } else {
                FState = tsData; // NOP, GA, DM, BRK, AYT, a stray SE, ...: nothing to do
            }
            break;
        case tsOption:
            // The option byte completes the three-byte command; replies are only appended, the
            // caller sends them.
            Negotiate(FVerb, b, replies);
            FState = tsData;
            break;
        case tsSub:
            if (b == IAC) {
                FState = tsSubIac;
            } else if (FSub.size() < kMaxSubneg) {
                FSub.push_back(b);
            } else {
                ++FSubSkipped;
            }
            break;
        }
    }
}

void TTelnetCodec::Escape(const uint8_t *data, size_t size, std::vector<uint8_t> &out)
{
    // A null pointer appends nothing, whatever size says.
    if (data == nullptr)
        return;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == IAC)
            out.push_back(IAC);
    }
}

std::vector<uint8_t> TTelnetCodec::ComCommand(uint8_t command, const uint8_t *value, size_t size)
{
    // The value goes through Escape() so a 0xFF in it is not taken by the server as IAC.
    std::vector<uint8_t> out = {IAC, SB, OPT_COM_PORT, command};
    Escape(value, size, out);
    out.insert(out.end(), {IAC, SE});
    return out;
}

std::vector<uint8_t> TTelnetCodec::ComBaudRate(uint32_t bitsPerSecond)
{
    // Network order: 115200 (0x0001C200) becomes 00 01 C2 00, so the whole command is FF FA 2C 01
    // 00 01 C2 00 FF F0.
    const uint8_t v[4] = {static_cast<uint8_t>(bitsPerSecond >> 24), static_cast<uint8_t>(bitsPerSecond >> 16),
                          static_cast<uint8_t>(bitsPerSecond >> 8), static_cast<uint8_t>(bitsPerSecond)};
    return ComCommand(CPC_SET_BAUDRATE, v, sizeof v);
}

} // namespace lumeno
