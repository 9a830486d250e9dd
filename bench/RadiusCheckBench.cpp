// Radius-check benchmark: every contender on every benchmark world, nanoseconds per query and the
// time to build each index. Before anything is timed, every contender must give the same answers as
// the reference and the world's checksum; otherwise nothing is reported.
//
//   RadiusCheckBench [benchmark options]   validate, then time
//   RadiusCheckBench --validate            validate only

#include "BenchWorlds.h"
#include "ContenderValidation.h"
#include "Contenders.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace xbench;

// One query per iteration, walking the world's queries in order and wrapping around.
void RegisterQueryBenchmark(const BenchWorld& World, const Contender& Entry, RadiusCheckIndex& Index)
{
    const std::string Name = "Query/" + World.Name + "/" + Entry.Name;
    benchmark::RegisterBenchmark(Name.c_str(), [&World, &Index](benchmark::State& State) {
        NearestHits Hits;
        std::size_t j = 0;
        for (auto _ : State)
        {
            Index.Query(World.Queries[j], Hits);
            benchmark::DoNotOptimize(Hits);
            j = j + 1 == World.Queries.size() ? 0 : j + 1;
        }
        State.SetItemsProcessed(State.iterations());
    })->Unit(benchmark::kNanosecond)->MinWarmUpTime(0.1);
}

// One whole index (every section) per iteration; freeing it is not timed.
void RegisterBuildBenchmark(const BenchWorld& World, const Contender& Entry)
{
    const std::string Name = "Build/" + World.Name + "/" + Entry.Name;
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
} // namespace

int main(int argc, char** argv)
{
    // Take --validate out before the benchmark library reads the rest.
    bool bValidateOnly = false;
    std::vector<char*> Args;
    for (int i = 0; i < argc; ++i)
    {
        if (i > 0 && std::string_view(argv[i]) == "--validate")
        {
            bValidateOnly = true;
        }
        else
        {
            Args.push_back(argv[i]);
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

    for (std::size_t w = 0; w < Worlds.size(); ++w)
    {
        const BenchWorld& World = Worlds[w];
        std::ostringstream Context;
        Context << World.ExpectedChecksum << " hits over " << World.Queries.size() << " queries in " << World.Sections.size()
                << " sections of " << World.Components.size() << " components";
        benchmark::AddCustomContext(World.Name + " checksum", Context.str());
        for (std::size_t c = 0; c < Contenders.size(); ++c)
        {
            RegisterQueryBenchmark(World, Contenders[c], *Indexes[w][c]);
        }
    }
    for (const BenchWorld& World : Worlds)
    {
        for (const Contender& Entry : Contenders)
        {
            RegisterBuildBenchmark(World, Entry);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
