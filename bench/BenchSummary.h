#pragma once
// The figures a reader compares, set side by side after the benchmarks have run: per world, every
// contender's time per query and the job's time divided by it, all from the same run; the job's fixed
// cost, the index builds and the job's thread scaling.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace xbench
{
/// The console reporter that also keeps every run's time per iteration, by benchmark name.
class CollectingReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& Runs) override;

    /// Median over the repetitions of Name, in nanoseconds per iteration; negative when it did not run.
    double MedianCpuNs(const std::string& Name) const;
    double MedianRealNs(const std::string& Name) const;
    /// Repetitions recorded for Name.
    std::size_t Repetitions(const std::string& Name) const;

private:
    struct Times
    {
        std::vector<double> CpuNs;
        std::vector<double> RealNs;
    };
    /// The runs of Name, or the median the library reported for it.
    const Times* Find(const std::string& Name) const;

    std::map<std::string, Times> m_times;   ///< every repetition
    std::map<std::string, Times> m_medians; ///< the library's medians, when only aggregates come
};

/// What the summary lists for one world.
struct SummaryWorld
{
    std::string Name;
    std::size_t NumQueries = 0;
};

/// What the summary lists for one contender.
struct SummaryContender
{
    std::string Name;
    std::string BuildName;
    /// Per world (same order as the worlds): operator new calls per query, measured before timing.
    std::vector<double> AllocationsPerQuery;
};

/// Prints the summary tables from what Reporter collected. The job is the contender named JobName.
void PrintSummary(const CollectingReporter& Reporter, const std::vector<SummaryWorld>& Worlds,
                  const std::vector<SummaryContender>& Contenders, const std::string& JobName, std::ostream& Out);
} // namespace xbench
