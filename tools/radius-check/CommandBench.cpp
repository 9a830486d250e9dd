// radius-check bench: many queries on the pool of job threads, throughput and latency percentiles.

#include "Commands.h"
#include "DisplayText.h"
#include "InputParsing.h"
#include "JobRunner.h"
#include "Latency.h"
#include "ModuleLocation.h"
#include "NumberText.h"
#include "TelemetryRecorder.h"
#include "ToolErrors.h"
#include "ChromeTrace.h"
#include "WorldFile.h"
#include "WorldLoading.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace radiuscheck
{
namespace
{
/// Jobs per batch: bounds the output buffers held at once (7 KiB each).
constexpr std::size_t BatchSize = 4096;

/// Messages the module sent during the run (overflow warnings), counted, not printed.
std::atomic<std::size_t> ModuleMessages{0};
void CountingSink(const char*)
{
    ModuleMessages.fetch_add(1, std::memory_order_relaxed);
}

/// Queries around random components, each in its component's section's space, so that every other
/// section is reached through the section transform.
std::vector<xhost::RadiusQuery> MakeBenchQueries(const xworld::World& Where, std::size_t Count, float Radius,
                                                 std::uint64_t Seed)
{
    std::mt19937_64 Random(Seed);
    const auto Unit = [&Random] { return static_cast<double>(Random() >> 11) * 0x1.0p-53; };
    const std::size_t Components = xworld::CountComponents(Where);
    std::vector<xhost::RadiusQuery> Queries(Count);
    for (xhost::RadiusQuery& Query : Queries)
    {
        Query.Radius = Radius;
        Query.ChannelMask = 0xFFFFFFFFu;
        if (Components == 0)
        {
            Query.FloatingSectionCheckIsRelativeTo = Where.Sections.front().Index;
            continue;
        }
        std::size_t Pick = static_cast<std::size_t>(Random() % Components);
        const xworld::Section* Home = nullptr;
        for (const xworld::Section& Each : Where.Sections)
        {
            if (Pick < Each.Components.size())
            {
                Home = &Each;
                break;
            }
            Pick -= Each.Components.size();
        }
        const xworld::Component& Near = Home->Components[Pick];
        const auto Around = [&](float Min, float Max) {
            return static_cast<float>(0.5 * (double{Min} + Max) + (2.0 * Unit() - 1.0) * Radius);
        };
        Query.Location = XVector3{Around(Near.Min.X, Near.Max.X), Around(Near.Min.Y, Near.Max.Y), Around(Near.Min.Z, Near.Max.Z)};
        Query.FloatingSectionCheckIsRelativeTo = Home->Index;
    }
    return Queries;
}

std::string Micro(std::chrono::nanoseconds Time)
{
    return xworld::FixedText(static_cast<double>(Time.count()) / 1000.0, 2);
}

/// Progress on standard error: one line rewritten on a terminal, a line per tenth otherwise.
class ProgressLine
{
public:
    explicit ProgressLine(std::size_t Total)
        : m_total(Total)
        , m_terminal(isatty(STDERR_FILENO) != 0)
    {
    }

    void Show(std::size_t Done)
    {
        const std::size_t Tenth = Done * 10 / m_total;
        if (m_terminal)
        {
            std::fprintf(stderr, "\rbench: %zu / %zu queries", Done, m_total);
        }
        else if (Tenth > m_lastTenth)
        {
            std::fprintf(stderr, "bench: %zu / %zu queries\n", Done, m_total);
        }
        m_lastTenth = Tenth;
        if (m_terminal && Done == m_total)
        {
            std::fprintf(stderr, "\n");
        }
        std::fflush(stderr);
    }

private:
    std::size_t m_total;
    bool m_terminal;
    std::size_t m_lastTenth = 0;
};
} // namespace

int RunBenchCommand(const BenchOptions& Options, std::ostream& Out)
{
    const auto QueryCount = static_cast<std::size_t>(ParseInteger("--queries", Options.Queries, 1, 100000000));
    const int Threads = static_cast<int>(ParseInteger("--threads", Options.Threads, 0, 256));
    const float Radius = ParseRadius("--radius", Options.Radius);
    const std::uint64_t Seed = ParseUnsigned("--seed", Options.Seed, ~std::uint64_t{0});
    const xworld::World Where = LoadWorld(Options.World);
    if (Where.Sections.empty())
    {
        throw InputError(Options.World + ": the world has no sections to query");
    }
    if (!Options.Trace.empty())
    {
        // Refuse a trace that cannot be written before the run; the file itself is written whole at the end.
        const std::filesystem::path Folder = std::filesystem::absolute(Options.Trace).parent_path();
        std::error_code Ignored;
        if (!std::filesystem::is_directory(Folder, Ignored) || std::filesystem::is_directory(Options.Trace, Ignored))
        {
            throw InputError("--trace: cannot write " + Options.Trace);
        }
    }
    const xhost::LoadedModule Module = LoadModule(Options.Module);
    const xgame::BuiltWorld Built = BuildWorld(Where, Options.World);
    const std::vector<xhost::RadiusQuery> Queries = MakeBenchQueries(Where, QueryCount, Radius, Seed);

    xhost::TelemetryRecorder Recorder;
    const void* Telemetry = Options.Trace.empty() ? nullptr : Recorder.Interface();
    ModuleMessages.store(0);
    Module.InstallSink(&CountingSink);
    xhost::JobRunner Runner(Module, Threads);
    std::vector<xhost::JobOutput> Outputs(std::min(BatchSize, QueryCount));
    std::vector<std::chrono::nanoseconds> Durations(QueryCount);
    const xhost::WorldInputs Inputs{&Built.Manager(), Built.Matrices()};

    Out << "bench: " << Displayable(Options.World) << ": " << Where.Sections.size() << " sections, " << xworld::CountComponents(Where)
        << " components; " << QueryCount << " queries, radius " << xworld::FloatText(Radius) << ", "
        << Runner.Threads() << " threads" << (Telemetry != nullptr ? ", telemetry recorded" : "") << '\n';
    ProgressLine Progress(QueryCount);
    std::uint64_t Hits = 0;
    std::size_t Overflowed = 0;
    const auto Start = std::chrono::steady_clock::now();
    for (std::size_t First = 0; First < QueryCount; First += BatchSize)
    {
        const std::size_t Count = std::min(BatchSize, QueryCount - First);
        Runner.RunBatch(Inputs, std::span(Queries).subspan(First, Count), std::span(Outputs).first(Count), Telemetry,
                        std::span(Durations).subspan(First, Count));
        for (std::size_t i = 0; i < Count; ++i)
        {
            Hits += static_cast<std::uint64_t>(Outputs[i].List.NumResultsOffered);
            Overflowed += Outputs[i].List.NumResultsOffered > XActorCheckResult::NUM_RESULTS_MAX ? 1u : 0u;
        }
        Progress.Show(First + Count);
    }
    const std::chrono::duration<double> Wall = std::chrono::steady_clock::now() - Start;
    Module.InstallSink(nullptr);

    const xhost::LatencySummary Latency = xhost::SummarizeLatencies(Durations);
    Out << "throughput: " << xworld::FixedText(static_cast<double>(QueryCount) / Wall.count(), 0) << " queries/s ("
        << xworld::FixedText(Wall.count(), 3) << " s)\n";
    Out << "latency per query, microseconds: min " << Micro(Latency.Min) << ", p50 " << Micro(Latency.P50) << ", p90 "
        << Micro(Latency.P90) << ", p99 " << Micro(Latency.P99) << ", p99.9 " << Micro(Latency.P999) << ", max "
        << Micro(Latency.Max) << ", mean " << Micro(Latency.Mean) << '\n';
    Out << "hits: " << Hits << " in all, " << xworld::FixedText(static_cast<double>(Hits) / static_cast<double>(QueryCount), 2)
        << " per query; " << Overflowed << " queries found more than 64 (" << ModuleMessages.load() << " module warnings)\n";
    if (Telemetry != nullptr)
    {
        const std::vector<xhost::TelemetryCall> Calls = Recorder.Calls();
        std::ostringstream Trace;
        xhost::WriteChromeTrace(Trace, Calls);
        const std::string Failure = xworld::WriteWholeFile(Options.Trace, Trace.str());
        if (!Failure.empty())
        {
            throw std::runtime_error("--trace: " + Failure);
        }
        Out << "trace: wrote " << Options.Trace << " (" << Calls.size() / 2
            << " jobs); open it in https://ui.perfetto.dev or chrome://tracing\n";
    }
    return 0;
}
} // namespace radiuscheck
