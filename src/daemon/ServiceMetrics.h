#pragma once
// The service's counters in the Prometheus text format (GET /metrics): signs
// by state, operations by kind and result, operation durations as a
// histogram per kind, HTTP requests by status. Main thread only.

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace lumeno {

class TServiceMetrics {
public:
    void CountOperation(const std::string &kind, bool ok, double seconds);
    void CountRequest(int status) { ++FRequests[status]; }
    // The exposition text; `states` counts the signs by state name.
    std::string Text(const std::map<std::string, int> &states) const;

private:
    static constexpr std::array<double, 9> kBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};
    struct THistogram {
        std::array<uint64_t, kBuckets.size()> Counts{};
        uint64_t Count = 0;
        double Sum = 0;
    };
    std::map<std::pair<std::string, bool>, uint64_t> FOperations;
    std::map<std::string, THistogram> FDurations;
    std::map<int, uint64_t> FRequests;
};

} // namespace lumeno
