/*
 * Gathers Google Benchmark times by name and prints a summary from them. CollectingReporter
 * forwards each report to the console reporter and keeps CPU and real times in nanoseconds per
 * function name. Iteration runs go in one map and median aggregates in another, and lookups try
 * the iteration map first. PrintSummary reads medians by names built from the Query/, Job/, Build/
 * and Threads/ prefixes, and skips any row whose benchmark left no times.
 */
#include "BenchSummary.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace xbench
{
namespace
{
double Median(std::vector<double> Values)
{
    // Returns -1 as the "no value" marker, which Fixed and Ratio print as a dash.
    if (Values.empty())
    {
        return -1.0;
    }
    std::sort(Values.begin(), Values.end());
    const std::size_t Middle = Values.size() / 2;
    // Even counts average the two middle values: {3, 1, 4, 2} sorts to {1, 2, 3, 4}, giving 0.5 *
    // (2 + 3) = 2.5.
    return Values.size() % 2 == 1 ? Values[Middle] : 0.5 * (Values[Middle - 1] + Values[Middle]);
}

std::string Fixed(double Value, int Decimals)
{
    if (Value < 0.0)
    {
        return "-";
    }
    std::ostringstream Text;
    Text << std::fixed << std::setprecision(Decimals) << Value;
    return Text.str();
}

std::string Ratio(double Numerator, double Denominator)
{
    // A missing numerator, or a zero or missing denominator, gives a dash instead of a division.
    if (Numerator < 0.0 || Denominator <= 0.0)
    {
        return "-";
    }
    return Fixed(Numerator / Denominator, 3) + "x";
}
} // namespace

void CollectingReporter::ReportRuns(const std::vector<Run>& Runs)
{
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& R : Runs)
    {
        // Each repetition's run; with --benchmark_report_aggregates_only only the median comes.
        const bool bMedian = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
        if ((R.run_type != Run::RT_Iteration && !bMedian) || R.error_occurred)
        {
            continue;
        }
        // GetTimeUnitMultiplier gives units per second, so 1e9 divided by it is nanoseconds per
        // unit; for microseconds that is 1e9 / 1e6 = 1000.
        const double ToNs = 1e9 / benchmark::GetTimeUnitMultiplier(R.time_unit);
        // Medians and iteration runs are kept apart so that Find prefers real repetitions over the
        // aggregate.
        Times& Entry = (bMedian ? m_medians : m_times)[R.run_name.function_name];
        Entry.CpuNs.push_back(R.GetAdjustedCPUTime() * ToNs);
        Entry.RealNs.push_back(R.GetAdjustedRealTime() * ToNs);
    }
}

const CollectingReporter::Times* CollectingReporter::Find(const std::string& Name) const
{
    if (const auto It = m_times.find(Name); It != m_times.end())
    {
        return &It->second;
    }
    // Falls back to the median aggregates when no iteration run of that name was kept.
    const auto It = m_medians.find(Name);
    return It == m_medians.end() ? nullptr : &It->second;
}

double CollectingReporter::MedianCpuNs(const std::string& Name) const
{
    const Times* Found = Find(Name);
    return Found == nullptr ? -1.0 : Median(Found->CpuNs);
}

double CollectingReporter::MedianRealNs(const std::string& Name) const
{
    const Times* Found = Find(Name);
    return Found == nullptr ? -1.0 : Median(Found->RealNs);
}

std::size_t CollectingReporter::Repetitions(const std::string& Name) const
{
    const auto It = m_times.find(Name);
    // Only iteration runs are counted, so the result is 0 when only aggregates were reported.
    return It == m_times.end() ? 0 : It->second.CpuNs.size();
}

void PrintSummary(const CollectingReporter& Reporter, const std::vector<SummaryWorld>& Worlds,
                  const std::vector<SummaryContender>& Contenders, const std::string& JobName, std::ostream& Out)
{
    Out << "\nSummary: CPU time per query (median over repetitions) and the job's time divided by each contender's,\n"
           "all measured in this run. Below 1.000x the job is faster. new/query: calls of operator new per query\n"
           "(allocations through malloc, as btDbvt's traversal stack makes them, are not counted).\n";
    for (std::size_t w = 0; w < Worlds.size(); ++w)
    {
        const std::string Prefix = "Query/" + Worlds[w].Name + "/";
        const double JobNs = Reporter.MedianCpuNs(Prefix + JobName);
        if (JobNs < 0.0)
        {
            continue;
        }
        Out << "\n  " << std::left << std::setw(20) << Worlds[w].Name + " contender" << std::right << std::setw(12)
            << "ns/query" << std::setw(16) << "job/contender" << std::setw(15) << "new/query" << '\n';
        for (const SummaryContender& C : Contenders)
        {
            const double Ns = Reporter.MedianCpuNs(Prefix + C.Name);
            if (Ns < 0.0)
            {
                continue;
            }
            // AllocationsPerQuery is indexed by world; a missing entry becomes -1 and prints as a
            // dash.
            const double Allocations = w < C.AllocationsPerQuery.size() ? C.AllocationsPerQuery[w] : -1.0;
            // The job's own row shows 1.000x directly instead of dividing its time by itself.
            Out << "  " << std::left << std::setw(20) << C.Name << std::right << std::setw(12) << Fixed(Ns, 0)
                << std::setw(16) << (C.Name == JobName ? std::string("1.000x") : Ratio(JobNs, Ns)) << std::setw(15)
                << Fixed(Allocations, 2) << '\n';
        }
    }

    const double EmptyNs = Reporter.MedianCpuNs("Job/EmptyWorld");
    if (EmptyNs >= 0.0)
    {
        Out << "\n  Job fixed cost, empty world: " << Fixed(EmptyNs, 0) << " ns per job\n";
    }

    // The build header is printed once, before the first build row found, and not at all when no
    // build benchmark ran.
    bool bBuildHeader = false;
    for (const SummaryWorld& World : Worlds)
    {
        for (const SummaryContender& C : Contenders)
        {
            const double Ns = Reporter.MedianCpuNs("Build/" + World.Name + "/" + C.BuildName);
            if (Ns < 0.0)
            {
                continue;
            }
            if (!bBuildHeader)
            {
                Out << "\n  " << std::left << std::setw(28) << "Build (whole world)" << std::right << std::setw(12)
                    << "ms" << '\n';
                bBuildHeader = true;
            }
            Out << "  " << std::left << std::setw(28) << World.Name + " " + C.BuildName << std::right << std::setw(12)
                << Fixed(Ns / 1e6, 2) << '\n';
        }
    }

    for (const SummaryWorld& World : Worlds)
    {
        const std::string Prefix = "Threads/" + World.Name + "/" + JobName + "/";
        const double One = Reporter.MedianRealNs(Prefix + "1");
        const double Two = Reporter.MedianRealNs(Prefix + "2");
        // Both thread counts must have run and the batch must hold queries, because each time is
        // divided by NumQueries.
        if (One < 0.0 || Two < 0.0 || World.NumQueries == 0)
        {
            continue;
        }
        const double Queries = static_cast<double>(World.NumQueries);
        Out << "\n  Threads, " << World.Name << " batch through the host runtime (wall time per query): 1 thread "
            << Fixed(One / Queries, 0) << " ns, 2 threads " << Fixed(Two / Queries, 0) << " ns, speed-up "
            << Fixed(One / Two, 2) << "x\n";
        const double ApartOne = Reporter.MedianRealNs(Prefix + "Apart/1");
        const double ApartTwo = Reporter.MedianRealNs(Prefix + "Apart/2");
        // Both values must be positive: ApartTwo is a divisor, and -1 means the benchmark did not
        // run.
        if (ApartOne > 0.0 && ApartTwo > 0.0)
        {
            Out << "    the same split between threads that share nothing but the world (no pool, an output "
                   "each): speed-up "
                << Fixed(ApartOne / ApartTwo, 2) << "x\n";
        }
    }
    Out << std::flush;
}
} // namespace xbench
