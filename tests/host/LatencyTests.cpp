// Latency summaries: nearest-rank percentiles on small samples where each rank is known.

#include "Latency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
using std::chrono::nanoseconds;

// The values run 1 to N in order, so the value at rank r is r itself.
std::vector<nanoseconds> OneTo(int N)
{
    std::vector<nanoseconds> Values;
    for (int i = 1; i <= N; ++i)
    {
        Values.emplace_back(i);
    }
    return Values;
}

TEST(Latency, NearestRankOnOneToTen)
{
    const auto Values = OneTo(10);
    // Rank ceil(P / 100 * 10): 50 -> 5th, 90 -> 9th, 91 -> 10th, 10 -> 1st, 100 -> 10th.
    EXPECT_EQ(xhost::NearestRankPercentile(Values, 50.0), nanoseconds(5));
    EXPECT_EQ(xhost::NearestRankPercentile(Values, 90.0), nanoseconds(9));
    EXPECT_EQ(xhost::NearestRankPercentile(Values, 91.0), nanoseconds(10));
    EXPECT_EQ(xhost::NearestRankPercentile(Values, 10.0), nanoseconds(1));
    // Even a tiny percentile gives rank ceil(0.0001) = 1, never rank 0.
    EXPECT_EQ(xhost::NearestRankPercentile(Values, 0.001), nanoseconds(1));
    EXPECT_EQ(xhost::NearestRankPercentile(Values, 100.0), nanoseconds(10));
}

TEST(Latency, SummaryOfAShuffledSample)
{
    auto Values = OneTo(1000);
    std::shuffle(Values.begin(), Values.end(), std::mt19937_64(5));
    const xhost::LatencySummary S = xhost::SummarizeLatencies(Values);
    EXPECT_EQ(S.Count, 1000u);
    EXPECT_EQ(S.Min, nanoseconds(1));
    EXPECT_EQ(S.Max, nanoseconds(1000));
    EXPECT_EQ(S.Mean, nanoseconds(500)); // 500.5 rounded down
    // Ranks are ceil(P / 100 * 1000): 500, 900, 990 and 999, so each percentile equals its rank
    // despite the shuffle.
    EXPECT_EQ(S.P50, nanoseconds(500));
    EXPECT_EQ(S.P90, nanoseconds(900));
    EXPECT_EQ(S.P99, nanoseconds(990));
    EXPECT_EQ(S.P999, nanoseconds(999));
}

TEST(Latency, OneValueAndNone)
{
    // With a single value every rank is 1, so all percentiles and the mean equal that value.
    const std::vector<nanoseconds> One{nanoseconds(42)};
    const xhost::LatencySummary S = xhost::SummarizeLatencies(One);
    EXPECT_EQ(S.P50, nanoseconds(42));
    EXPECT_EQ(S.P999, nanoseconds(42));
    EXPECT_EQ(S.Mean, nanoseconds(42));
    // An empty sample gives a summary of zeros rather than failing.
    const xhost::LatencySummary Empty = xhost::SummarizeLatencies({});
    EXPECT_EQ(Empty.Count, 0u);
    EXPECT_EQ(Empty.Max, nanoseconds(0));
}
} // namespace
