#pragma once
// Fault injection of the virtual sign. Every random choice comes from one
// generator seeded with --seed, and a choice is only drawn for a fault whose
// rate is above 0, so the same options, seed and incoming frames give the
// same faults on every run.

#include <cstdint>
#include <random>
#include <vector>

namespace lumeno {

struct TFaultOptions {
    double DropRate = 0;    // chance an outgoing frame is not sent
    double CorruptRate = 0; // chance one byte of an outgoing frame is changed
    double NoiseRate = 0;   // chance garbage bytes go out before a frame
    double ErrorRate = 0;   // chance a write is refused with status sstInjected
    int DelayMs = 0;        // every outgoing frame waits this long
    long SilentAfter = -1;  // stop answering after this many received frames (-1: never)
    long HangupAfter = -1;  // close the port after this many received frames (-1: never)
    int ShortGraphic = 0;   // 1..4: answers for that graphic item claim one byte more than they carry
    uint64_t Seed = 1;
};

class TFaultInjector {
public:
    explicit TFaultInjector(const TFaultOptions &options);

    const TFaultOptions &Options() const { return FOptions; }

    // True when this write is to be refused.
    bool InjectError();
    // True when this outgoing frame is to be dropped.
    bool DropFrame();
    // Maybe changes one byte of the frame behind its header (a data byte or
    // the check byte), so the receiver's check fails and the frame is
    // dropped without taking the following frames with it. True when changed.
    bool CorruptFrame(std::vector<uint8_t> &frame);
    // Maybe returns 1..16 garbage bytes to send before a frame. The escape
    // byte 0x1B is never among them, so a receiver skips them and still
    // finds the frame.
    std::vector<uint8_t> Noise();

private:
    // Uniform in [0, 1) from the top 53 bits of the generator, the same on
    // every platform.
    double Uniform();
    bool Chance(double rate);
    uint64_t Below(uint64_t n);

    TFaultOptions FOptions;
    std::mt19937_64 FRandom;
};

} // namespace lumeno
