#pragma once
// The sign's frame codec. A frame is: escape 0x1B, module number (LE16),
// command, data length LEN (LE16), flag, LEN data bytes, and an XOR check
// byte over everything before it. There is no byte stuffing; frames are
// delimited by the length field only.
//
// Sending: FormatCommand puts the escape byte in front of a body (module
// number through data) and the check byte behind it.
// Receiving: OnData takes chunks of any size; every frame that passes its
// check byte lands in the packet pool whole, escape byte through check byte
// (the command is at offset 3, LEN at 4-5, the flag at 6, the data from 7).
// Damaged frames and noise are dropped silently.
//
// Thread-safety: OnData, Clear, GetPacket, PacketCount and the state
// accessors belong to the thread that feeds the bytes (the connection
// thread). FormatCommand and getCRC touch no codec state and may be called
// from any thread at any time, also while OnData runs in another thread.

#include "ProtocolAutomata.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumeno {

constexpr uint8_t LED_ESCAPE = 0x1B;
// Bytes of a frame around its data: escape, module number, command, length, flag, check byte.
constexpr size_t LED_FRAME_OVERHEAD = 8;

enum TLEDInnerState : uint8_t {
    liESC = 0,  // waiting for the escape byte
    liSN = 1,   // the 2 bytes of the module number
    liCMD = 2,  // the command byte
    liLEN = 3,  // the 2 bytes of the data length
    liFLAG = 4, // the flag byte
    liDATA = 5, // the LEN data bytes
    liCRC = 6,  // the check byte
};

class TpaLED : public TCustomAutomata {
public:
    // Throws std::logic_error("Automata Version Differs") when the framework
    // version bits of Ver are not those this codec was written for.
    TpaLED();
    ~TpaLED() override;

    std::string Name() const override;
    uint32_t Ver() const override;

    using TCustomAutomata::FormatCommand;
    void FormatCommand(const void *ACommand, size_t ACommandSize, std::vector<uint8_t> &NewCommand) const override;

    // XOR, from 0, of the bytes at BStart up to (not including) the smaller of
    // BStop and DataSize; 0 when DataSize is 0 or the range is empty.
    static uint8_t getCRC(const void *Data, int32_t DataSize, int32_t BStart, int32_t BStop);
    static uint8_t getCRC(const std::vector<uint8_t> &Data, int32_t BStart, int32_t BStop);

    // Receive state, for diagnostics and tests.
    TLEDInnerState InnerState() const { return FInnerState; }
    bool DataSlipDetected() const { return FDataSlipDetected; }
    // Bytes received but not yet consumed by the state machine.
    int32_t DelayLinePending() const { return FDelayLineEnd - FDelayLineStart; }
    int32_t DelayLineSize() const { return FDelayLineSize; }
    int32_t DelayLineStart() const { return FDelayLineStart; }
    int32_t DelayLineEnd() const { return FDelayLineEnd; }
    // Allocated size of the frame assembly buffer.
    size_t FrameBufferSize() const { return FData.size(); }

protected:
    PPack AllocPacket() override;
    void ResetState() override;
    void ParseData(const uint8_t *ACurrent, const uint8_t *AStart, const uint8_t *AEnd, bool &AStop) override;

private:
    // Appends n bytes to FData, growing it in steps of 1024.
    void AppendData(const uint8_t *p, size_t n);

    TLEDInnerState FInnerState = liESC;
    uint16_t FModNum = 0;
    uint8_t FCommand = 0;
    uint16_t FLen = 0;
    uint8_t FFlag = 0;
    uint8_t FCRC = 0;
    // The frame being received, from its escape byte on.
    std::vector<uint8_t> FData;
    int32_t FDataPos = 0;
    bool FDataSlipDetected = false;
    // Received bytes not yet consumed: [FDelayLineStart, FDelayLineEnd).
    std::unique_ptr<uint8_t[]> FDelayLine;
    int32_t FDelayLineSize = 0;
    int32_t FDelayLineStart = 0;
    int32_t FDelayLineEnd = 0;
    // Where AllocPacket copies the frame from: a whole frame found in the
    // delay line is taken from there; null means FData.
    const uint8_t *FFrameSource = nullptr;
};

} // namespace lumeno
