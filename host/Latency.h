#pragma once
// Summaries of per-job wall times for benchmark reports.

#include <chrono>
#include <cstddef>
#include <span>

namespace xhost
{
struct LatencySummary
{
    std::size_t Count = 0;
    std::chrono::nanoseconds Min{0};
    std::chrono::nanoseconds Mean{0};
    std::chrono::nanoseconds P50{0};
    std::chrono::nanoseconds P90{0};
    std::chrono::nanoseconds P99{0};
    std::chrono::nanoseconds P999{0};
    std::chrono::nanoseconds Max{0};
};

/// The nearest-rank percentile P (0 < P <= 100) of Sorted (ascending, not empty): the smallest value
/// that at least P percent of the values do not exceed.
std::chrono::nanoseconds NearestRankPercentile(std::span<const std::chrono::nanoseconds> Sorted, double P);

/// Count, minimum, mean (rounded down), 50th, 90th, 99th and 99.9th percentile and maximum of Durations;
/// all zero when there are none.
LatencySummary SummarizeLatencies(std::span<const std::chrono::nanoseconds> Durations);
} // namespace xhost
