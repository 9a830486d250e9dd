// Radius-check benchmark: every contender on every benchmark world, nanoseconds per query and the
// time to build each index; the job's fixed cost on an empty world and its thread scaling through the
// host runtime, beside that of threads sharing nothing but the world. Before anything is timed, every
// contender must give the same answers as the reference and the world's checksum; otherwise nothing
// is reported. A summary with the job's ratios to every contender, all from the same run, follows the
// figures.
//
// Unless the command line says otherwise, every benchmark runs 5 times with the repetitions of all
// benchmarks shuffled together (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true),
// and the summary takes medians: on a shared machine a passing load then weighs on every contender
// alike instead of on whichever runs at the time.
//
//   RadiusCheckBench [benchmark options]          validate, then time
//   RadiusCheckBench --validate                   validate only
//   RadiusCheckBench --callgrind NAME [--world W] check NAME's checksum on W (default W1), then run W's
//                                                 queries once inside xbench::MeasuredQueryLoop, the
//                                                 function scripts/callgrind-per-query.sh counts. NAME
//                                                 After100kSteps, After100kJumps and their Fresh...
//                                                 twins: the job over W's dynamic octrees after 100,000
//                                                 moves, or over a fresh build of the same components
//                                                 (their answers compared in place of the checksum)

#include "AllocationCounter.h"
#include "BenchSummary.h"
#include "BenchWorlds.h"
#include "ContenderValidation.h"
#include "Contenders.h"
#include "DynamicOctreeBench.h"
#include "JobContender.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace xbench
{
/// Answers every query of World once with Index. Kept out of line under this name so that callgrind
/// can count exactly the instructions of the query loop.
[[gnu::noinline]] void MeasuredQueryLoop(RadiusCheckIndex& Index, const BenchWorld& World, NearestHits& Hits)
{
    for (const BenchQuery& Query : World.Queries)
    {
        Index.Run(Query, Hits);
    }
    benchmark::DoNotOptimize(Hits);
}
} // namespace xbench

namespace
{
using namespace xbench;

constexpr const char* JobName = "Job";
/// Queries per contender and world in the allocation count made before timing.
constexpr std::size_t AllocationSampleQueries = 256;

// One query per iteration, walking the world's queries in order and wrapping around.
void RegisterQueryBenchmark(const BenchWorld& World, const Contender& Entry, RadiusCheckIndex& Index)
{
    const std::string Name = "Query/" + World.Name + "/" + Entry.Name;
    benchmark::RegisterBenchmark(Name.c_str(),
                                 [&World, &Index](benchmark::State& State) {
                                     NearestHits Hits;
                                     std::size_t j = 0;
                                     for (auto _ : State)
                                     {
                                         Index.Run(World.Queries[j], Hits);
                                         benchmark::DoNotOptimize(Hits);
                                         j = j + 1 == World.Queries.size() ? 0 : j + 1;
                                     }
                                     State.SetItemsProcessed(State.iterations());
                                 })
        ->Unit(benchmark::kNanosecond)
        ->MinWarmUpTime(0.1);
}

// One whole index (every section) per iteration; freeing it is not timed.
void RegisterBuildBenchmark(const BenchWorld& World, const Contender& Entry)
{
    const std::string Name = "Build/" + World.Name + "/" + Entry.BuildName;
    benchmark::RegisterBenchmark(Name.c_str(), [&World, Build = Entry.Build](benchmark::State& State) {
        for (auto _ : State)
        {
            std::unique_ptr<RadiusCheckIndex> Index = Build(World);
            benchmark::DoNotOptimize(Index.get());
            State.PauseTiming();
            Index.reset();
            State.ResumeTiming();
        }
    })->Unit(benchmark::kMillisecond);
}

// All of a world's queries as one batch on the host runtime's worker pool, one job per query.
void RegisterThreadBenchmark(const BenchWorld& World, const xgame::BuiltWorld& Laid, int Threads)
{
    const std::string Name = "Threads/" + World.Name + "/" + JobName + "/" + std::to_string(Threads);
    benchmark::RegisterBenchmark(Name.c_str(),
                                 [&World, &Laid, Threads](benchmark::State& State) {
                                     const std::vector<xhost::RadiusQuery> Queries = MakeJobQueries(World);
                                     std::vector<xhost::JobOutput> Outputs(Queries.size());
                                     xhost::JobRunner Runner(BenchModule(), Threads);
                                     const xhost::WorldInputs Inputs{&Laid.Manager(), Laid.Matrices()};
                                     for (auto _ : State)
                                     {
                                         Runner.RunBatch(Inputs, Queries, Outputs);
                                         benchmark::DoNotOptimize(Outputs.data());
                                     }
                                     State.SetItemsProcessed(State.iterations() *
                                                             static_cast<std::int64_t>(Queries.size()));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinWarmUpTime(0.2);
}

// The same queries split between threads that share nothing but the world: each runs every
// Threads-th query through its own descriptor and output buffer, with no pool, queue or shared
// counter. Its speed-up is what the machine itself gives two threads on this work (shared caches and
// memory), the ceiling the pool's figure is read against.
void RegisterApartThreadBenchmark(const BenchWorld& World, const xgame::BuiltWorld& Laid, int Threads)
{
    const std::string Name = "Threads/" + World.Name + "/" + JobName + "/Apart/" + std::to_string(Threads);
    benchmark::RegisterBenchmark(Name.c_str(),
                                 [&World, &Laid, Threads](benchmark::State& State) {
                                     const std::vector<xhost::RadiusQuery> Queries = MakeJobQueries(World);
                                     std::vector<std::unique_ptr<JobRunnerOverWorld>> Runners;
                                     for (int t = 0; t < Threads; ++t)
                                     {
                                         Runners.push_back(std::make_unique<JobRunnerOverWorld>(BenchModule(), Laid));
                                     }
                                     const auto RunShare = [&Queries, &Runners, Threads](int t) {
                                         for (std::size_t q = static_cast<std::size_t>(t); q < Queries.size();
                                              q += static_cast<std::size_t>(Threads))
                                         {
                                             Runners[static_cast<std::size_t>(t)]->Run(Queries[q]);
                                         }
                                     };
                                     for (auto _ : State)
                                     {
                                         std::vector<std::jthread> Others;
                                         for (int t = 1; t < Threads; ++t)
                                         {
                                             Others.emplace_back(RunShare, t);
                                         }
                                         RunShare(0);
                                     }
                                     State.SetItemsProcessed(State.iterations() *
                                                             static_cast<std::int64_t>(Queries.size()));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinWarmUpTime(0.2);
}

// Operator new calls per query over the first queries of World.
double AllocationsPerQuery(RadiusCheckIndex& Index, const BenchWorld& World)
{
    const std::size_t Count = std::min(AllocationSampleQueries, World.Queries.size());
    NearestHits Hits;
    const std::uint64_t Before = HeapAllocationCount();
    for (std::size_t j = 0; j < Count; ++j)
    {
        Index.Run(World.Queries[j], Hits);
    }
    return Count == 0 ? 0.0 : static_cast<double>(HeapAllocationCount() - Before) / static_cast<double>(Count);
}

// --callgrind: the chosen contender's checksum first, then one pass over the queries.
int RunCallgrindMode(std::string_view ContenderName, std::string_view WorldName)
{
    const BenchWorld World = MakeWorldByName(WorldName);
    if (World.Name.empty())
    {
        std::cerr << "unknown world " << WorldName << " (W1, W2 or W3)\n";
        return 2;
    }
    if (IsMovedWorldContender(ContenderName))
    {
        return RunMovedWorldCallgrind(ContenderName, World);
    }
    const Contender* Chosen = nullptr;
    for (const Contender& Entry : AllContenders())
    {
        Chosen = Entry.Name == ContenderName ? &Entry : Chosen;
    }
    if (Chosen == nullptr)
    {
        std::cerr << "unknown contender " << ContenderName << '\n';
        return 2;
    }
    const std::unique_ptr<RadiusCheckIndex> Index = Chosen->Build(World);
    const WorldAnswers Answers = AnswerAllQueries(*Index, World);
    if (!Answers.Fault.empty() || Answers.Checksum != World.ExpectedChecksum)
    {
        std::cout << Chosen->Name << " on " << World.Name << ": checksum " << Answers.Checksum << ", expected "
                  << World.ExpectedChecksum << (Answers.Fault.empty() ? "" : " (" + Answers.Fault + ")")
                  << ": nothing is measured.\n";
        return 1;
    }
    NearestHits Hits;
    MeasuredQueryLoop(*Index, World, Hits);
    std::cout << Chosen->Name << " on " << World.Name << ": checksum " << Answers.Checksum << " ok; measured loop ran "
              << World.Queries.size() << " queries\n";
    return 0;
}

/// The value after Flag, taken out of Args; empty when Flag is absent.
std::optional<std::string> TakeOption(std::vector<char*>& Args, std::string_view Flag, bool bHasValue)
{
    for (std::size_t i = 1; i < Args.size(); ++i)
    {
        if (std::string_view(Args[i]) != Flag)
        {
            continue;
        }
        std::string Value;
        std::size_t Remove = 1;
        if (bHasValue && i + 1 < Args.size())
        {
            Value = Args[i + 1];
            Remove = 2;
        }
        Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i),
                   Args.begin() + static_cast<std::ptrdiff_t>(i + Remove));
        return Value;
    }
    return std::nullopt;
}
} // namespace

int main(int argc, char** argv)
{
    // Take this program's own options out before the benchmark library reads the rest.
    std::vector<char*> Args(argv, argv + argc);
    const bool bValidateOnly = TakeOption(Args, "--validate", false).has_value();
    const std::optional<std::string> CallgrindContender = TakeOption(Args, "--callgrind", true);
    const std::optional<std::string> CallgrindWorld = TakeOption(Args, "--world", true);
    if (CallgrindContender)
    {
        return RunCallgrindMode(*CallgrindContender, CallgrindWorld.value_or("W1"));
    }

    // Repeated and interleaved by default (see the top of this file).
    std::string Repetitions = "--benchmark_repetitions=5";
    std::string Interleaving = "--benchmark_enable_random_interleaving=true";
    std::string AggregatesOnly = "--benchmark_report_aggregates_only=true";
    const auto Given = [&Args](std::string_view Flag) {
        return std::any_of(Args.begin() + 1, Args.end(),
                           [Flag](const char* Arg) { return std::string_view(Arg).starts_with(Flag); });
    };
    if (!Given("--benchmark_repetitions"))
    {
        Args.push_back(Repetitions.data());
        if (!Given("--benchmark_enable_random_interleaving"))
        {
            Args.push_back(Interleaving.data());
        }
        if (!Given("--benchmark_report_aggregates_only") && !Given("--benchmark_display_aggregates_only"))
        {
            Args.push_back(AggregatesOnly.data());
        }
    }
    int ArgCount = static_cast<int>(Args.size());
    Args.push_back(nullptr);
    benchmark::Initialize(&ArgCount, Args.data());
    if (benchmark::ReportUnrecognizedArguments(ArgCount, Args.data()))
    {
        return 2;
    }

    const std::vector<BenchWorld> Worlds = MakeAllWorlds();
    const auto Contenders = AllContenders();
    std::vector<WorldIndexes> Indexes(Worlds.size());
    for (std::size_t w = 0; w < Worlds.size(); ++w)
    {
        for (const Contender& Entry : Contenders)
        {
            Indexes[w].push_back(Entry.Build(Worlds[w]));
        }
    }

    std::cout << "Validating " << Contenders.size() << " contenders on " << Worlds.size() << " worlds ("
              << Contenders[0].Name << " is the reference):\n";
    if (!ValidateContenders(Worlds, Contenders, Indexes, std::cout))
    {
        std::cout << "The contenders disagree: no figures are reported.\n";
        return 1;
    }
    std::cout << "All contenders agree.\n" << std::flush;
    if (bValidateOnly)
    {
        return 0;
    }

    std::vector<SummaryWorld> SummaryWorlds;
    std::vector<SummaryContender> SummaryContenders;
    for (const Contender& Entry : Contenders)
    {
        SummaryContenders.push_back(SummaryContender{Entry.Name, Entry.BuildName, {}});
    }
    for (std::size_t w = 0; w < Worlds.size(); ++w)
    {
        SummaryWorlds.push_back(SummaryWorld{Worlds[w].Name, Worlds[w].Queries.size()});
        for (std::size_t c = 0; c < Contenders.size(); ++c)
        {
            SummaryContenders[c].AllocationsPerQuery.push_back(AllocationsPerQuery(*Indexes[w][c], Worlds[w]));
        }
    }

    for (std::size_t w = 0; w < Worlds.size(); ++w)
    {
        const BenchWorld& World = Worlds[w];
        std::ostringstream Context;
        Context << World.ExpectedChecksum << " hits over " << World.Queries.size() << " queries in "
                << World.Sections.size() << " sections of " << World.Components.size() << " components";
        benchmark::AddCustomContext(World.Name + " checksum", Context.str());
        for (std::size_t c = 0; c < Contenders.size(); ++c)
        {
            RegisterQueryBenchmark(World, Contenders[c], *Indexes[w][c]);
        }
    }
    const xgame::BuiltWorld EmptyWorld = xgame::BuiltWorld::Build(
        xgame::WorldLayout{{XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}}, {}});
    // The job's fixed cost: W1's queries against a world whose 128 octree slots are all empty.
    RegisterJobQueryBenchmark("Job/EmptyWorld", Worlds[0], {&EmptyWorld.Manager(), EmptyWorld.Matrices()});
    for (const BenchWorld& World : Worlds)
    {
        for (const Contender& Entry : Contenders)
        {
            RegisterBuildBenchmark(World, Entry);
        }
    }
    std::vector<xgame::BuiltWorld> LaidWorlds;
    LaidWorlds.reserve(Worlds.size());
    for (const BenchWorld& World : Worlds)
    {
        LaidWorlds.push_back(xgame::BuiltWorld::Build(MakeJobLayout(World)));
    }
    for (std::size_t w = 0; w < Worlds.size(); ++w)
    {
        for (const int Threads : {1, 2})
        {
            RegisterThreadBenchmark(Worlds[w], LaidWorlds[w], Threads);
            RegisterApartThreadBenchmark(Worlds[w], LaidWorlds[w], Threads);
        }
    }

    // Updates of dynamic octrees on W1, and its queries after many moves.
    if (!RegisterDynamicOctreeBenchmarks(Worlds[0]))
    {
        return 1;
    }

    CollectingReporter Reporter;
    // The library explains an unmatched or invalid filter but still returns; a run that measured
    // nothing must not look like a success to a script.
    if (benchmark::RunSpecifiedBenchmarks(&Reporter) == 0)
    {
        std::cerr << "RadiusCheckBench: no benchmark ran: --benchmark_filter matches none\n";
        benchmark::Shutdown();
        return 1;
    }
    PrintSummary(Reporter, SummaryWorlds, SummaryContenders, JobName, std::cout);
    benchmark::Shutdown();
    return 0;
}
