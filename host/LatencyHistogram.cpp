#include "LatencyHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace xhost
{
namespace
{
/// 2^7 buckets per power of two: a bucket is at most 1/128 of its lower bound wide.
constexpr unsigned SubBucketBits = 7;
constexpr std::uint64_t SubBuckets = std::uint64_t{1} << SubBucketBits;
/// Below this every nanosecond count has a bucket of its own.
constexpr std::uint64_t ExactBelow = SubBuckets * 2;
constexpr unsigned FirstOctave = SubBucketBits + 1;
constexpr std::size_t BucketCount = ExactBelow + (64 - FirstOctave) * SubBuckets;

std::size_t BucketOf(std::uint64_t Value)
{
    if (Value < ExactBelow)
    {
        return static_cast<std::size_t>(Value);
    }
    const auto Octave = static_cast<unsigned>(std::bit_width(Value) - 1); // 2^Octave <= Value
    const std::uint64_t Sub = (Value >> (Octave - SubBucketBits)) - SubBuckets;
    return static_cast<std::size_t>(ExactBelow + (Octave - FirstOctave) * SubBuckets + Sub);
}

/// The middle of a bucket: no value in it is further than half its width away.
std::uint64_t MiddleOf(std::size_t Bucket)
{
    if (Bucket < ExactBelow)
    {
        return Bucket;
    }
    const std::uint64_t Index = Bucket - ExactBelow;
    const auto Shift = static_cast<unsigned>(Index / SubBuckets + FirstOctave - SubBucketBits);
    const std::uint64_t Lower = (SubBuckets + Index % SubBuckets) << Shift;
    const std::uint64_t Width = std::uint64_t{1} << Shift;
    return Lower + (Width - 1) / 2;
}
} // namespace

LatencyHistogram::LatencyHistogram()
    : m_counts(BucketCount, 0)
{
}

void LatencyHistogram::Add(std::chrono::nanoseconds Duration)
{
    const std::uint64_t Value = Duration.count() < 0 ? 0 : static_cast<std::uint64_t>(Duration.count());
    ++m_counts[BucketOf(Value)];
    m_min = m_count == 0 ? Value : std::min(m_min, Value);
    m_max = m_count == 0 ? Value : std::max(m_max, Value);
    m_sum += Value;
    ++m_count;
}

void LatencyHistogram::Add(std::span<const std::chrono::nanoseconds> Durations)
{
    for (const std::chrono::nanoseconds Each : Durations)
    {
        Add(Each);
    }
}

std::chrono::nanoseconds LatencyHistogram::Percentile(double P) const
{
    if (m_count == 0)
    {
        return std::chrono::nanoseconds{0};
    }
    // The same rank as NearestRankPercentile: ceil(P / 100 * N), 1-based.
    const double Count = static_cast<double>(m_count);
    const auto Rank = static_cast<std::uint64_t>(std::clamp(std::ceil(P / 100.0 * Count - 1e-9), 1.0, Count));
    std::uint64_t Seen = 0;
    for (std::size_t Bucket = 0; Bucket < m_counts.size(); ++Bucket)
    {
        Seen += m_counts[Bucket];
        if (Seen >= Rank)
        {
            // The exact extremes are known: a middle outside them is only further from the truth.
            const std::uint64_t Value = std::clamp(MiddleOf(Bucket), m_min, m_max);
            return std::chrono::nanoseconds{static_cast<std::chrono::nanoseconds::rep>(Value)};
        }
    }
    return std::chrono::nanoseconds{static_cast<std::chrono::nanoseconds::rep>(m_max)};
}

LatencySummary LatencyHistogram::Summary() const
{
    LatencySummary Summary;
    if (m_count == 0)
    {
        return Summary;
    }
    using Rep = std::chrono::nanoseconds::rep;
    Summary.Count = static_cast<std::size_t>(m_count);
    Summary.Min = std::chrono::nanoseconds{static_cast<Rep>(m_min)};
    Summary.Max = std::chrono::nanoseconds{static_cast<Rep>(m_max)};
    Summary.Mean = std::chrono::nanoseconds{static_cast<Rep>(m_sum / m_count)};
    Summary.P50 = Percentile(50.0);
    Summary.P90 = Percentile(90.0);
    Summary.P99 = Percentile(99.0);
    Summary.P999 = Percentile(99.9);
    return Summary;
}
} // namespace xhost
