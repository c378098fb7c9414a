// The seed of one soak cycle: from the run's base seed and the cycle's
// number alone, so a cycle repeats whatever chunk or lane runs it.
#pragma once

#include <cstdint>

namespace lumeno::testsupport {

inline uint64_t CycleSeed(uint64_t base, int cycle)
{
    // SplitMix64 of the pair.
    uint64_t x = base * 0x100000001B3ull + static_cast<uint64_t>(cycle);
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace lumeno::testsupport
