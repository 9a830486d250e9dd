#pragma once
// Job wall times summarised in fixed memory, however many jobs run: exact count, minimum, maximum
// and mean, and nearest-rank percentiles from a log-linear histogram.

#include "Latency.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace xhost
{
class LatencyHistogram
{
public:
    /// Every reported percentile is within this fraction of the exact nearest-rank value: 128
    /// buckets per power of two, each reported by its middle; times under 256 ns are kept exactly.
    static constexpr double RelativePrecision = 1.0 / 256.0;

    LatencyHistogram();

    /// Negative times count as zero.
    void Add(std::chrono::nanoseconds Duration);
    void Add(std::span<const std::chrono::nanoseconds> Durations);

    /// The nearest-rank percentile P (0 < P <= 100), within RelativePrecision; zero when empty.
    std::chrono::nanoseconds Percentile(double P) const;
    /// Count, exact minimum, maximum and mean (rounded down), and the percentiles of SummarizeLatencies.
    LatencySummary Summary() const;

private:
    std::vector<std::uint64_t> m_counts; ///< allocated once
    std::uint64_t m_count = 0;
    std::uint64_t m_sum = 0;
    std::uint64_t m_min = 0;
    std::uint64_t m_max = 0;
};
} // namespace xhost
