/*
 * SummarizeLatencies copies and sorts the durations, then sums them. It takes the minimum and
 * maximum from the two ends of the sorted copy and reads each percentile through
 * NearestRankPercentile.
 */
#include "Latency.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace xhost
{
std::chrono::nanoseconds NearestRankPercentile(std::span<const std::chrono::nanoseconds> Sorted, double P)
{
    const double Count = static_cast<double>(Sorted.size());
    // Rank ceil(P / 100 * N), 1-based; a tiny allowance keeps exact ranks such as 0.9 * 10 from
    // rounding up to the next one.
    const double Rank = std::ceil(P / 100.0 * Count - 1e-9);
    // The clamp keeps the index inside the span. With 10 values, P 90 gives rank 9 (index 8) and P
    // 99.9 gives ceil(9.99) = 10 (index 9).
    const std::size_t Index = static_cast<std::size_t>(std::clamp(Rank, 1.0, Count)) - 1;
    return Sorted[Index];
}

LatencySummary SummarizeLatencies(std::span<const std::chrono::nanoseconds> Durations)
{
    LatencySummary Summary;
    if (Durations.empty())
    {
        // An empty input returns the all-zero summary, so NearestRankPercentile never sees an
        // empty span.
        return Summary;
    }
    std::vector<std::chrono::nanoseconds> Sorted(Durations.begin(), Durations.end());
    std::sort(Sorted.begin(), Sorted.end());
    std::chrono::nanoseconds Sum{0};
    for (const std::chrono::nanoseconds Each : Sorted)
    {
        Sum += Each;
    }
    Summary.Count = Sorted.size();
    Summary.Min = Sorted.front();
    Summary.Max = Sorted.back();
    // Integer division, so the mean is rounded down.
    Summary.Mean = Sum / static_cast<std::chrono::nanoseconds::rep>(Sorted.size());
    Summary.P50 = NearestRankPercentile(Sorted, 50.0);
    Summary.P90 = NearestRankPercentile(Sorted, 90.0);
    Summary.P99 = NearestRankPercentile(Sorted, 99.0);
    Summary.P999 = NearestRankPercentile(Sorted, 99.9);
    return Summary;
}
} // namespace xhost
