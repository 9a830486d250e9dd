// The fixed-memory latency summary against the exact one: every percentile within the stated
// precision, count, minimum, maximum and mean exact, on samples whose shapes stress the buckets.

#include "CaseTables.h"
#include "LatencyHistogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
using std::chrono::nanoseconds;

// Each case carries the name used to label it and a maker called once per test run, so every run
// starts from the same values before shuffling.
struct Sample
{
    const char* Name;
    std::function<std::vector<nanoseconds>()> Make;
};

// Both ends are included and the last value is the last step not past To; for example Range(100,
// 50'000'000, 49'999) yields 1001 values, from 100 to 49,999,100. From above To yields an empty
// sample.
std::vector<nanoseconds> Range(std::int64_t From, std::int64_t To, std::int64_t Step = 1)
{
    std::vector<nanoseconds> Out;
    for (std::int64_t Value = From; Value <= To; Value += Step)
    {
        Out.emplace_back(Value);
    }
    return Out;
}

/// Job times as a benchmark sees them: most near a few microseconds, a long tail up to milliseconds.
std::vector<nanoseconds> LogNormal(std::size_t Count, std::uint64_t Seed)
{
    std::mt19937_64 Random(Seed);
    // The median is exp(log 3000) = 3000 ns and the spread of 0.8 gives the long tail; the cast
    // below truncates each draw toward zero.
    std::lognormal_distribution<double> Time(std::log(3000.0), 0.8);
    std::vector<nanoseconds> Out;
    for (std::size_t i = 0; i < Count; ++i)
    {
        Out.emplace_back(static_cast<std::int64_t>(Time(Random)));
    }
    return Out;
}

/// Both sides of every power of two up to 2^40 ns (18 minutes): the edges of the buckets.
std::vector<nanoseconds> PowerOfTwoEdges()
{
    std::vector<nanoseconds> Out;
    // Starting at bit 1 makes the smallest value 1; 40 bits give 120 values, the largest 2^40 + 1,
    // well inside std::int64_t.
    for (int Bit = 1; Bit <= 40; ++Bit)
    {
        const std::int64_t Power = std::int64_t{1} << Bit;
        for (const std::int64_t Value : {Power - 1, Power, Power + 1})
        {
            Out.emplace_back(Value);
        }
    }
    return Out;
}

XTEST_PRINT_CASE_BY_NAME(Sample)

class LatencyHistogramSample : public testing::TestWithParam<Sample>
{
};

TEST_P(LatencyHistogramSample, MatchesTheExactSummaryWithinItsPrecision)
{
    std::vector<nanoseconds> Values = GetParam().Make();
    // Shuffling with a fixed seed feeds the histogram unsorted input while keeping each run the
    // same.
    std::shuffle(Values.begin(), Values.end(), std::mt19937_64(3));
    xhost::LatencyHistogram Histogram;
    Histogram.Add(Values);
    const xhost::LatencySummary Exact = xhost::SummarizeLatencies(Values);
    const xhost::LatencySummary Kept = Histogram.Summary();
    EXPECT_EQ(Kept.Count, Exact.Count);
    EXPECT_EQ(Kept.Min, Exact.Min);
    EXPECT_EQ(Kept.Max, Exact.Max);
    // The mean has to match exactly, not within the precision, so it cannot be taken from bucket
    // values alone.
    EXPECT_EQ(Kept.Mean, Exact.Mean);

    std::vector<nanoseconds> Sorted = Values;
    std::sort(Sorted.begin(), Sorted.end());
    // P accumulates rounding error from repeated 0.1 steps, so the tested percentiles sit near,
    // not exactly on, the tenths.
    for (double P = 0.1; P <= 100.0; P += 0.1)
    {
        // NearestRankPercentile is given the sorted copy; the bound is relative to Truth, so a
        // true value of 0 must come back exactly.
        const auto Truth = static_cast<double>(xhost::NearestRankPercentile(Sorted, P).count());
        const auto Got = static_cast<double>(Histogram.Percentile(P).count());
        EXPECT_LE(std::abs(Got - Truth), Truth * xhost::LatencyHistogram::RelativePrecision) << "p" << P;
    }
    for (const auto& [Got, Truth] : {std::pair{Kept.P50, Exact.P50}, std::pair{Kept.P90, Exact.P90},
                                     std::pair{Kept.P99, Exact.P99}, std::pair{Kept.P999, Exact.P999}})
    {
        // The four summary percentiles are held to the same relative bound as the Percentile calls
        // above.
        EXPECT_LE(std::abs(static_cast<double>((Got - Truth).count())),
                  static_cast<double>(Truth.count()) * xhost::LatencyHistogram::RelativePrecision);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, LatencyHistogramSample,
                         testing::Values(Sample{"OneToAThousand", [] { return Range(1, 1000); }},
                                         Sample{"WideSteps", [] { return Range(100, 50'000'000, 49'999); }},
                                         Sample{"BenchLikeJobTimes", [] { return LogNormal(200000, 11); }},
                                         Sample{"PowerOfTwoEdges", PowerOfTwoEdges},
                                         Sample{"OneValueRepeated",
                                                [] { return std::vector<nanoseconds>(5000, nanoseconds(123457)); }},
                                         Sample{"TwoClusters",
                                                [] {
                                                    // With 9990 values at 2500 and 10 far out,
                                                    // percentiles at or below 99.9 fall in the near
                                                    // cluster and only ranks above 9990 reach 7,000,001.
                                                    std::vector<nanoseconds> Out(9990, nanoseconds(2500));
                                                    Out.insert(Out.end(), 10, nanoseconds(7'000'001));
                                                    return Out;
                                                }}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(LatencyHistogram, TimesUnder256NanosecondsAreExact)
{
    const std::vector<nanoseconds> Values = Range(0, 255);
    xhost::LatencyHistogram Histogram;
    Histogram.Add(Values);
    for (int Rank = 1; Rank <= 256; ++Rank)
    {
        // Rank r maps to P = 100r/256, whose nearest rank is r again, i.e. the value r - 1; for
        // example Rank 128 gives P 50 and value 127.
        const double P = 100.0 * Rank / 256.0;
        EXPECT_EQ(Histogram.Percentile(P), xhost::NearestRankPercentile(Values, P)) << "p" << P;
    }
}

TEST(LatencyHistogram, NegativeTimesCountAsZeroAndNoneIsAllZero)
{
    xhost::LatencyHistogram Empty;
    const xhost::LatencySummary None = Empty.Summary();
    EXPECT_EQ(None.Count, 0u);
    EXPECT_EQ(None.P50, nanoseconds(0));
    EXPECT_EQ(None.Max, nanoseconds(0));

    xhost::LatencyHistogram Histogram;
    Histogram.Add(nanoseconds(-5));
    Histogram.Add(nanoseconds(10));
    const xhost::LatencySummary S = Histogram.Summary();
    EXPECT_EQ(S.Min, nanoseconds(0));
    // With the -5 counted as 0, the two samples are 0 and 10: P50 is rank ceil(0.5 * 2) = 1, the
    // 0, and the mean is (0 + 10) / 2 = 5.
    EXPECT_EQ(S.P50, nanoseconds(0));
    EXPECT_EQ(S.Max, nanoseconds(10));
    EXPECT_EQ(S.Mean, nanoseconds(5));
}
} // namespace
