/*
 * Decides, call by call, whether a configured fault hits a write or an outgoing frame, taking
 * every random value from one mt19937_64 seeded from the options. Chance compares a Uniform
 * fraction with a rate and Below reduces a draw to a range. CorruptFrame and Noise draw further
 * values after their Chance succeeds, so the order of calls decides which fault gets which draw.
 */
#include "Faults.h"

namespace lumeno {

namespace {
constexpr size_t kHeaderSize = 7; // escape, module number, command, length, flag
constexpr uint8_t kEscape = 0x1B;
} // namespace

TFaultInjector::TFaultInjector(const TFaultOptions &options) : FOptions(options), FRandom(options.Seed) {}

double TFaultInjector::Uniform()
{
    return static_cast<double>(FRandom() >> 11) * 0x1.0p-53;
}

bool TFaultInjector::Chance(double rate)
{
    if (rate <= 0)
        return false;
    return Uniform() < rate;
}

uint64_t TFaultInjector::Below(uint64_t n)
{
    return FRandom() % n;
}

bool TFaultInjector::InjectError()
{
    return Chance(FOptions.ErrorRate);
}

bool TFaultInjector::DropFrame()
{
    return Chance(FOptions.DropRate);
}

bool TFaultInjector::CorruptFrame(std::vector<uint8_t> &frame)
{
    // Chance is drawn before the length test, so a frame too short to corrupt still uses up one
    // draw.
    if (!Chance(FOptions.CorruptRate) || frame.size() <= kHeaderSize)
        return false;
    // For a 10-byte frame, pos is 7 plus 0..2, so one of bytes 7..9; flip is 1..255, never 0, so
    // the XOR always changes the byte.
    const size_t pos = kHeaderSize + Below(frame.size() - kHeaderSize);
    const uint8_t flip = static_cast<uint8_t>(1 + Below(255));
    frame[pos] = static_cast<uint8_t>(frame[pos] ^ flip);
    return true;
}

std::vector<uint8_t> TFaultInjector::Noise()
{
    std::vector<uint8_t> out;
    if (!Chance(FOptions.NoiseRate))
        return out;
    const size_t n = 1 + Below(16);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(Below(256));
        // Mapping the escape byte to 0x00 makes 0x00 twice as likely as any other value.
        if (b == kEscape)
            b = 0x00;
        out.push_back(b);
    }
    return out;
}

} // namespace lumeno
