/*
 * Wraps outgoing command bodies into frames and cuts the sign's incoming byte stream back into
 * frames. FormatCommand adds the escape byte and an XOR check byte, and getCRC and ParseData check
 * frames with the same XOR. ParseData appends each chunk to a delay line and walks it. A frame
 * already complete there is checked and copied into a packet directly; otherwise its fields move
 * one by one into the frame buffer FData, from state liSN to liCRC. The parse state, FData and the
 * delay line's start and end persist between calls, and ResetState empties them.
 */
#include "PALED.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lumeno {

namespace {

// The frame buffer starts at 1024 bytes and grows in steps of that size.
constexpr size_t kFrameBufferStep = 1024;
// Pending or consumed bytes in the delay line beyond which the unconsumed
// rest is moved to the front.
constexpr int32_t kCompactLimit = 0x8000;
// Largest part of a chunk taken into the delay line at once (keeps every
// offset well inside 32 bits whatever the caller passes).
constexpr size_t kMaxPiece = size_t(1) << 24;
// Framework version bits this codec was written for.
constexpr uint32_t kFrameworkVersion = 7;
// It is ORed into the base version and sets only bit 8, so the low byte that the constructor
// checks comes from TCustomAutomata::Ver.
constexpr uint32_t kCodecVersion = 0x100;

// XOR of n bytes: 64 bytes per round in four 16-byte lanes, then folded.
uint8_t XorBytes(const uint8_t *p, size_t n)
{
    // This uses the GCC/Clang vector extension: V2 holds two 64-bit words and ^ works lane by
    // lane, while memcpy loads them with no alignment assumption.
    typedef uint64_t V2 __attribute__((vector_size(16)));
    V2 a0 = {0, 0}, a1 = {0, 0}, a2 = {0, 0}, a3 = {0, 0};
    // XOR is associative and commutative, so spreading the bytes over four accumulators and
    // combining them afterwards gives the same result as a byte-by-byte loop.
    while (n >= 64) {
        V2 w0, w1, w2, w3;
        std::memcpy(&w0, p, 16);
        std::memcpy(&w1, p + 16, 16);
        std::memcpy(&w2, p + 32, 16);
        std::memcpy(&w3, p + 48, 16);
        a0 ^= w0;
        a1 ^= w1;
        a2 ^= w2;
        a3 ^= w3;
        p += 64;
        n -= 64;
    }
    while (n >= 16) {
        V2 w;
        std::memcpy(&w, p, 16);
        a0 ^= w;
        p += 16;
        n -= 16;
    }
    const V2 v = a0 ^ a1 ^ a2 ^ a3;
    // Halves are folded into each other; after the three shifts, the low byte holds the XOR of all
    // eight bytes of acc.
    uint64_t acc = v[0] ^ v[1];
    acc ^= acc >> 32;
    acc ^= acc >> 16;
    acc ^= acc >> 8;
    auto r = static_cast<uint8_t>(acc);
    // Fewer than 16 bytes remain here and are XORed in one at a time; the bytes 01 02 03 alone
    // give 00.
    while (n-- > 0)
        r ^= *p++;
    return r;
}

} // namespace

TpaLED::TpaLED() : FData(kFrameBufferStep, 0)
{
    // A base whose version low byte is not 7 makes construction throw std::logic_error.
    if ((Ver() & 0xFFu) != kFrameworkVersion)
        throw std::logic_error("Automata Version Differs");
}

TpaLED::~TpaLED() = default;

std::string TpaLED::Name() const
{
    return TCustomAutomata::Name() + "LED_";
}

uint32_t TpaLED::Ver() const
{
    return TCustomAutomata::Ver() | kCodecVersion;
}

void TpaLED::FormatCommand(const void *ACommand, size_t ACommandSize, std::vector<uint8_t> &NewCommand) const
{
    if (ACommand == nullptr)
        ACommandSize = 0;
    // The frame is the escape byte, then the body, then the check byte, so a 6-byte body without
    // payload becomes 8 bytes, the smallest frame ParseLEDFrame accepts.
    const size_t newSize = ACommandSize + 2;
    NewCommand.resize(newSize);
    NewCommand[0] = LED_ESCAPE;
    if (ACommandSize > 0)
        std::memcpy(NewCommand.data() + 1, ACommand, ACommandSize);
    // The check byte is the XOR of every byte before it, escape byte included, which is the same
    // span ParseData checks.
    NewCommand[newSize - 1] = XorBytes(NewCommand.data(), newSize - 1);
}

// Takes the XOR over [BStart, BStop) clipped to [0, DataSize): BStart -5 and BStop 100 over 10
// bytes take all ten. Null data, a size of 0, or an empty or inverted range give 0.
uint8_t TpaLED::getCRC(const void *Data, int32_t DataSize, int32_t BStart, int32_t BStop)
{
    if (Data == nullptr || DataSize <= 0)
        return 0;
    const int32_t start = std::max<int32_t>(BStart, 0);
    const int32_t stop = std::min(BStop, DataSize);
    if (start >= stop)
        return 0;
    return XorBytes(static_cast<const uint8_t *>(Data) + start, static_cast<size_t>(stop - start));
}

uint8_t TpaLED::getCRC(const std::vector<uint8_t> &Data, int32_t BStart, int32_t BStop)
{
    // Sizes above INT32_MAX are cut so that the int32 overload can take them.
    const size_t n = std::min<size_t>(Data.size(), 0x7FFFFFFF);
    return getCRC(Data.data(), static_cast<int32_t>(n), BStart, BStop);
}

void TpaLED::ResetState()
{
    // Parsing returns to waiting for an escape byte with no frame bytes collected and nothing
    // pending in the delay line; both buffers keep their memory.
    FInnerState = liESC;
    FDataPos = 0;
    FDelayLineStart = 0;
    FDelayLineEnd = 0;
}

PPack TpaLED::AllocPacket()
{
    PPack p = TCustomAutomata::AllocPacket();
    p->DataSize = FDataPos;
    // The packet buffer is replaced only when it is smaller than the frame; a large enough buffer
    // is reused.
    if (p->BufferSize < FDataPos) {
        // The old content is of no use: the whole frame is copied below.
        p->Data.reset(new uint8_t[static_cast<size_t>(FDataPos)]);
        p->BufferSize = FDataPos;
    }
    // FFrameSource is set only by the whole-frame path of ParseData and points into the delay
    // line; otherwise the frame was built in FData.
    if (FDataPos > 0)
        std::memcpy(p->Data.get(), FFrameSource != nullptr ? FFrameSource : FData.data(),
                    static_cast<size_t>(FDataPos));
    return p;
}

void TpaLED::AppendData(const uint8_t *p, size_t n)
{
    const size_t pos = static_cast<size_t>(FDataPos);
    // The buffer grows in whole steps: pos 1020 with n 10 in a 1024-byte buffer gives 2048.
    if (FData.size() - pos < n) {
        size_t newSize = FData.size();
        while (newSize - pos < n)
            newSize += kFrameBufferStep;
        FData.resize(newSize);
    }
    std::memcpy(FData.data() + pos, p, n);
    FDataPos += static_cast<int32_t>(n);
}

void TpaLED::ParseData(const uint8_t * /*ACurrent*/, const uint8_t *AStart, const uint8_t *AEnd, bool &AStop)
{
    AStop = true;
    while (AStart < AEnd) {
        // Pieces of at most 16 MiB keep the int32 offsets in range, and a larger chunk is taken
        // over several rounds of the outer loop.
        const size_t n = std::min(static_cast<size_t>(AEnd - AStart), kMaxPiece);
        const auto in = static_cast<int32_t>(n);

        // Take the piece into the delay line, growing it when it has no room.
        // The line at least doubles when it grows, so that a long pending
        // frame fed in small chunks costs few reallocations.
        if (FDelayLineSize - FDelayLineEnd < in) {
            // The new size is the larger of what is needed and twice the old size, and the old
            // size is capped at 0x3FFFFFFF so the doubling fits in int32. A full 100-byte line
            // taking 10 more bytes grows to 200.
            const int32_t newSize =
                std::max<int32_t>(FDelayLineEnd + in, std::min<int32_t>(FDelayLineSize, 0x3FFFFFFF) * 2);
            std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(newSize)]);
            if (FDelayLineEnd > 0)
                std::memcpy(grown.get(), FDelayLine.get(), static_cast<size_t>(FDelayLineEnd));
            FDelayLine = std::move(grown);
            FDelayLineSize = newSize;
        }
        std::memcpy(FDelayLine.get() + FDelayLineEnd, AStart, n);
        FDelayLineEnd += in;
        AStart += n;

        // Walk the pending bytes field by field; a field that is not complete
        // yet stays in the line for the next chunk.
        const uint8_t *buf = FDelayLine.get();
        int32_t pos = FDelayLineStart;
        const int32_t end = FDelayLineEnd;
        bool more = true;
        while (more) {
            const int32_t avail = end - pos;
            switch (FInnerState) {
            case liESC: {
                if (avail < 1) {
                    more = false;
                    break;
                }
                // Anything before the next escape byte is skipped as noise.
                const void *esc = std::memchr(buf + pos, LED_ESCAPE, static_cast<size_t>(avail));
                if (esc == nullptr) {
                    // Every byte is noise.
                    FDataSlipDetected = true;
                    // No escape byte was found, so the whole pending line is consumed and any
                    // partial frame is dropped.
                    FDataPos = 0;
                    pos = end;
                    more = false;
                    break;
                }
                const auto at = static_cast<int32_t>(static_cast<const uint8_t *>(esc) - buf);
                if (at > pos)
                    FDataPos = 0;
                pos = at;
                FDataSlipDetected = false;
                // Whole frame already here: check it and hand it over straight
                // from the delay line. Same outcome as the field-by-field walk
                // below, without the copy through the frame buffer.
                const int32_t here = end - pos;
                // The length sits in bytes 4-5, so the whole-frame path needs at least
                // LED_FRAME_OVERHEAD bytes; frameLen then counts the header, the data and the
                // check byte.
                if (here >= static_cast<int32_t>(LED_FRAME_OVERHEAD)) {
                    const uint16_t len = static_cast<uint16_t>(buf[pos + 4] | (buf[pos + 5] << 8));
                    const int32_t frameLen = static_cast<int32_t>(LED_FRAME_OVERHEAD) + len;
                    if (here >= frameLen) {
                        const uint8_t *f = buf + pos;
                        FModNum = static_cast<uint16_t>(f[1] | (f[2] << 8));
                        FCommand = f[3];
                        FLen = len;
                        FFlag = f[6];
                        FCRC = f[frameLen - 1];
                        if (XorBytes(f, static_cast<size_t>(frameLen - 1)) == FCRC) {
                            FDataSlipDetected = false;
                            // FFrameSource makes AllocPacket copy from the delay line. It is
                            // cleared right after, so the next field-by-field frame is copied from
                            // FData.
                            FFrameSource = f;
                            FDataPos = frameLen;
                            AllocPacket();
                            FFrameSource = nullptr;
                        } else {
                            FDataSlipDetected = true;
                        }
                        FDataPos = 0;
                        // A frame that fails its check is stepped over whole, just like a good
                        // one, and parsing resumes after its check byte.
                        pos += frameLen;
                        break;
                    }
                }
                // The frame is not complete yet: its escape byte starts FData, and each later
                // state waits until all of its field's bytes have arrived.
                AppendData(buf + pos, 1);
                ++pos;
                FInnerState = liSN;
                break;
            }
            case liSN:
                if (avail < 2) {
                    more = false;
                    break;
                }
                // Field values are kept in members as well as appended to FData, so a frame split
                // across chunks resumes at the right field.
                FModNum = static_cast<uint16_t>(buf[pos] | (buf[pos + 1] << 8));
                AppendData(buf + pos, 2);
                pos += 2;
                FInnerState = liCMD;
                break;
            case liCMD:
                if (avail < 1) {
                    more = false;
                    break;
                }
                FCommand = buf[pos];
                AppendData(buf + pos, 1);
                ++pos;
                FInnerState = liLEN;
                break;
            case liLEN:
                if (avail < 2) {
                    more = false;
                    break;
                }
                FLen = static_cast<uint16_t>(buf[pos] | (buf[pos + 1] << 8));
                AppendData(buf + pos, 2);
                pos += 2;
                FInnerState = liFLAG;
                break;
            case liFLAG:
                if (avail < 1) {
                    more = false;
                    break;
                }
                FFlag = buf[pos];
                AppendData(buf + pos, 1);
                ++pos;
                FInnerState = liDATA;
                break;
            case liDATA:
                if (avail < FLen) {
                    more = false;
                    break;
                }
                if (FLen > 0) {
                    AppendData(buf + pos, FLen);
                    pos += FLen;
                }
                FInnerState = liCRC;
                break;
            case liCRC: {
                if (avail < 1) {
                    more = false;
                    break;
                }
                FCRC = buf[pos];
                AppendData(buf + pos, 1);
                ++pos;
                // The XOR covers FData except the check byte just appended, the same span the
                // whole-frame path checks.
                const uint8_t crc = getCRC(FData.data(), FDataPos, 0, FDataPos - 1);
                // The state returns to liESC whether or not the check matched; a failed frame only
                // sets FDataSlipDetected.
                FInnerState = liESC;
                if (crc == FCRC) {
                    FDataSlipDetected = false;
                    AllocPacket();
                } else {
                    FDataSlipDetected = true;
                }
                FDataPos = 0;
                break;
            }
            }
        }

        // Drop what was consumed; move the rest to the front when too much
        // lies pending or consumed in front of it.
        if (pos > FDelayLineStart) {
            // Consumed bytes are dropped by moving the start; when nothing remains, both ends
            // return to 0 without copying.
            FDelayLineStart = pos;
            if (FDelayLineStart == FDelayLineEnd) {
                FDelayLineStart = 0;
                FDelayLineEnd = 0;
            } else if (FDelayLineEnd - FDelayLineStart > kCompactLimit || FDelayLineStart > kCompactLimit) {
                // The rest is moved to the front once more than 32768 bytes are pending or lie
                // consumed before it: a start of 40000 and an end of 40010 move 10 bytes.
                std::memmove(FDelayLine.get(), FDelayLine.get() + FDelayLineStart,
                             static_cast<size_t>(FDelayLineEnd - FDelayLineStart));
                FDelayLineEnd -= FDelayLineStart;
                FDelayLineStart = 0;
            }
        }
    }
}

} // namespace lumeno
