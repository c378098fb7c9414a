#pragma once
// The sign's side of the protocol, without any port: bytes from the tool go
// in through OnBytes, whole answer frames come out through OnSend. The class
// keeps the sign state, joins split graphic writes, sends graphic answers
// piece by piece (each next piece only after the tool's acknowledge of the
// previous one), runs the clock and applies the protocol-level faults
// (refused writes, going silent, hanging up).
//
// Single-threaded: one thread feeds bytes and receives the callbacks (the
// callbacks run inside OnBytes and may not call OnBytes again).

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Faults.h"
#include "LED_Commands.h"
#include "PALED.h"
#include "SignState.h"

namespace lumeno {

// Status byte of the sign's acknowledges.
enum TSignStatus : uint8_t {
    sstOK = 0,
    sstUnknownCommand = 1, // a code outside the command set
    sstBadLength = 2,      // payload length does not fit the command
    sstBadIndex = 3,       // item index outside 0..9 / 0..3
    sstTooLong = 4,        // text length above 250, graphic data length above 768
    sstLengthMismatch = 5, // split graphic: the pieces do not add up to 7 + m
    sstInjected = 6,       // refused on purpose (--error-rate)
    sstBadValue = 7,       // clock that is not a valid BCD date and time
};

class TVirtualSign {
public:
    TVirtualSign(const TSignState &state, TFaultInjector *faults = nullptr);

    // A whole frame (escape byte through check byte) to send to the tool.
    std::function<void(const std::vector<uint8_t> &frame)> OnSend;
    // The state changed (a write was stored, the clock set, settings reset).
    std::function<void()> OnStateChanged;
    // A good frame arrived from the tool (before it is handled).
    std::function<void(const uint8_t *frame, size_t size)> OnFrameReceived;
    // A line for the log (only produced when set).
    std::function<void(const std::string &line)> OnLog;
    // Wall clock used for the sign's clock; std::time by default.
    std::function<std::time_t()> Now;

    // Bytes from the tool, in chunks of any size.
    void OnBytes(const uint8_t *data, size_t size);
    // The tool closed the port: forget half-received frames and any transfer
    // in progress.
    void ResetLink();

    const TSignState &State() const { return FState; }
    // Good frames received from the tool so far.
    long FramesReceived() const { return FFramesReceived; }
    // True once --silent-after frames were received: nothing is answered any more.
    bool Silent() const;
    // True once --hangup-after frames were received and handled.
    bool HangupRequested() const { return FHangupRequested; }
    // True while a graphic answer waits for the tool's acknowledge.
    bool AwaitingAck() const { return FAnswerPos < FAnswer.size(); }

private:
    void HandleFrame(const uint8_t *frame, size_t size);
    void HandleCommand(const TLEDFrame &f);
    void HandleAck(const TLEDFrame &f);
    void HandleGraphWrite(const TLEDFrame &f);

    void SendData(uint8_t code, const uint8_t *data, size_t len, uint8_t flag);
    void SendAck(uint8_t code, uint8_t flag, uint8_t status);
    void SendNextGraphPiece();
    void Changed();
    void Log(const std::string &line);
    std::vector<uint8_t> ClockBytes();

    TSignState FState;
    TFaultInjector *FFaults;
    TpaLED FCodec;
    std::vector<std::vector<uint8_t>> FIncoming;
    long FFramesReceived = 0;
    bool FHangupRequested = false;

    // Graphic answer in progress: the bytes to send and how many went out.
    std::vector<uint8_t> FAnswer;
    size_t FAnswerPos = 0;

    // Split graphic write in progress.
    bool FGraphWriteActive = false;
    uint8_t FGraphWriteStatus = sstOK; // non-zero: refused, remaining pieces are swallowed
    std::vector<uint8_t> FGraphWrite;
};

} // namespace lumeno
