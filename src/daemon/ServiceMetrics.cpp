/*
 * Collects counts in maps and writes them on request in the Prometheus text format. CountOperation
 * and CountRequest add to the maps as results come in. Text writes out the caller's sign states
 * with what has been gathered so far. Each histogram bucket is cumulative: an operation counts in
 * every bucket whose bound it does not pass, and the +Inf bucket equals the total count.
 */
#include "ServiceMetrics.h"

#include <sstream>

namespace lumeno {

// Out-of-class definition of the static constexpr array. Before C++17 this is needed once the
// array is odr-used, as the loops here do. From C++17 the member is implicitly inline and this
// line only redeclares it.
constexpr std::array<double, 9> TServiceMetrics::kBuckets;

void TServiceMetrics::CountOperation(const std::string &kind, bool ok, double seconds)
{
    ++FOperations[{kind, ok}];
    THistogram &h = FDurations[kind];
    // A duration falls into each bucket at or above it. For example, 0.3 s adds one to the 0.5, 1,
    // 2.5, 5, 10 and 30 buckets, six of the nine, and none to 0.05, 0.1 or 0.25.
    for (size_t i = 0; i < kBuckets.size(); ++i)
        if (seconds <= kBuckets[i])
            ++h.Counts[i];
    ++h.Count;
    h.Sum += seconds;
}

std::string TServiceMetrics::Text(const std::map<std::string, int> &states) const
{
    std::ostringstream o;
    o << "# HELP lumeno_signs Signs by state.\n# TYPE lumeno_signs gauge\n";
    // The caller's map sets which states appear, so a state given with 0 is still written as a
    // zero gauge.
    for (const auto &s : states)
        o << "lumeno_signs{state=\"" << s.first << "\"} " << s.second << "\n";
    o << "# HELP lumeno_operations_total Operations on signs by kind and result.\n"
         "# TYPE lumeno_operations_total counter\n";
    // Keys are (kind, ok), so each kind gets up to two series, result="ok" and result="failed".
    for (const auto &op : FOperations)
        o << "lumeno_operations_total{kind=\"" << op.first.first << "\",result=\""
          << (op.first.second ? "ok" : "failed") << "\"} " << op.second << "\n";
    o << "# HELP lumeno_operation_duration_seconds How long operations on signs took.\n"
         "# TYPE lumeno_operation_duration_seconds histogram\n";
    for (const auto &d : FDurations) {
        for (size_t i = 0; i < kBuckets.size(); ++i)
            o << "lumeno_operation_duration_seconds_bucket{kind=\"" << d.first << "\",le=\"" << kBuckets[i] << "\"} "
              << d.second.Counts[i] << "\n";
        // The +Inf bucket is the total count, because every duration passes an infinite bound.
        o << "lumeno_operation_duration_seconds_bucket{kind=\"" << d.first << "\",le=\"+Inf\"} " << d.second.Count
          << "\n";
        o << "lumeno_operation_duration_seconds_sum{kind=\"" << d.first << "\"} " << d.second.Sum << "\n";
        o << "lumeno_operation_duration_seconds_count{kind=\"" << d.first << "\"} " << d.second.Count << "\n";
    }
    o << "# HELP lumeno_http_requests_total HTTP requests by status.\n# TYPE lumeno_http_requests_total counter\n";
    for (const auto &r : FRequests)
        o << "lumeno_http_requests_total{status=\"" << r.first << "\"} " << r.second << "\n";
    return o.str();
}

} // namespace lumeno
