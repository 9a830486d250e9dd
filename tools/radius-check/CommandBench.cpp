// radius-check bench: many queries on the pool of job threads, throughput and latency percentiles.

#include "BenchChurn.h"
#include "BenchProgress.h"
#include "BenchQueries.h"
#include "CaptureFiles.h"
#include "ChromeTrace.h"
#include "Commands.h"
#include "DisplayText.h"
#include "InputParsing.h"
#include "JobRunner.h"
#include "LatencyHistogram.h"
#include "MessageSinks.h"
#include "ModuleLocation.h"
#include "NumberText.h"
#include "OutputFile.h"
#include "TelemetryRecorder.h"
#include "ToolErrors.h"
#include "WorldLoading.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace radiuscheck
{
namespace
{
/// Jobs per batch: bounds the output buffers held at once (7 KiB each) and the telemetry calls held
/// before they are written to the trace.
constexpr std::size_t BatchSize = 4096;

/// Messages the module sent during the run (overflow warnings), counted, not printed.
std::atomic<std::size_t> ModuleMessages{0};
// Sink installed during the timed run. Job threads may call it at once, so it only bumps an atomic
// counter. Relaxed order is enough because the total is read only after the last batch has
// finished.
void CountingSink(const char*)
{
    ModuleMessages.fetch_add(1, std::memory_order_relaxed);
}

// Nanoseconds as microseconds with two decimals: 1234567 ns gives 1234.57.
std::string Micro(std::chrono::nanoseconds Time)
{
    return xworld::FixedText(static_cast<double>(Time.count()) / 1000.0, 2);
}

/// The N slowest jobs seen so far, kept while the run streams past.
class SlowestJobs
{
public:
    explicit SlowestJobs(std::size_t Keep)
        : m_keep(Keep)
    {
    }

    // Until Keep jobs are held, every job is added. After that, a job replaces the fastest one
    // kept only if it is strictly slower, so on ties the earlier job stays. With Keep 0 nothing is
    // stored.
    void Offer(std::chrono::nanoseconds Time, const xhost::RadiusQuery& Query)
    {
        if (m_jobs.size() < m_keep)
        {
            m_jobs.push_back({Time, Query});
            std::push_heap(m_jobs.begin(), m_jobs.end(), Faster);
        }
        else if (m_keep > 0 && Time > m_jobs.front().Time)
        {
            std::pop_heap(m_jobs.begin(), m_jobs.end(), Faster);
            m_jobs.back() = {Time, Query};
            std::push_heap(m_jobs.begin(), m_jobs.end(), Faster);
        }
    }

    struct Job
    {
        std::chrono::nanoseconds Time;
        xhost::RadiusQuery Query;
    };
    /// Slowest first.
    std::vector<Job> Sorted() const
    {
        // Sorts a copy, so the heap order Offer relies on is left intact.
        std::vector<Job> Jobs = m_jobs;
        std::sort(Jobs.begin(), Jobs.end(), [](const Job& A, const Job& B) { return A.Time > B.Time; });
        return Jobs;
    }

private:
    /// The heap keeps the fastest of the kept jobs on top, the one to give up first.
    static bool Faster(const Job& A, const Job& B) { return A.Time > B.Time; }

    std::size_t m_keep;
    // Kept in heap order under Faster, so front() is the fastest job kept.
    std::vector<Job> m_jobs;
};

/// Runs each kept job again on this thread with a capture and writes it to Folder as
/// slowest-01.capture (the slowest), slowest-02.capture, ...
void WriteSlowest(const std::vector<SlowestJobs::Job>& Jobs, const xhost::LoadedModule& Module,
                  const xhost::WorldInputs& Inputs, const std::string& Folder, std::ostream& Out)
{
    // Drains any messages already collected, so each capture holds only the messages its own job
    // sent.
    Module.InstallSink(&xhost::CapturingSink);
    xhost::TakeCapturedMessages();
    for (std::size_t Index = 0; Index < Jobs.size(); ++Index)
    {
        auto Output = std::make_unique<xhost::JobOutput>();
        xhost::JobCapture Capture;
        // The query runs again with no telemetry. The time printed below is the one measured in
        // the benchmark run, not in this run.
        xhost::RunRadiusCheckJob(Module, Inputs, Jobs[Index].Query, Output->List, nullptr, &Capture);
        xhost::CompleteCapture(Capture, xhost::TakeCapturedMessages());
        const std::string Number = std::to_string(Index + 1);
        // Pads the number to two digits: job 3 becomes slowest-03.capture and job 12
        // slowest-12.capture. Numbers of three or more digits are left as they are.
        const std::string Name =
            "slowest-" + std::string(Number.size() < 2 ? 2 - Number.size() : 0, '0') + Number + ".capture";
        WriteCaptureFile((std::filesystem::path(Folder) / Name).string(), Capture);
        Out << "  " << Name << ": " << Micro(Jobs[Index].Time) << " us in the run\n";
    }
    // Removes the capturing sink, so later module messages are not collected for a capture.
    Module.InstallSink(nullptr);
}
} // namespace

int RunBenchCommand(const BenchOptions& Options, std::ostream& Out)
{
    // Every option is parsed and range-checked before the world or the module is loaded, so a bad
    // argument fails before any slow work starts.
    const auto QueryCount = static_cast<std::size_t>(ParseInteger("--queries", Options.Queries, 1, 100000000));
    const int Threads = static_cast<int>(ParseInteger("--threads", Options.Threads, 0, 256));
    const float Radius = ParseRadius("--radius", Options.Radius);
    const std::uint64_t Seed = ParseUnsigned("--seed", Options.Seed, ~std::uint64_t{0});
    const bool bChurn = Options.Churn.has_value();
    const double ChurnPercent = bChurn ? ParsePercent("--churn", *Options.Churn) : 0.0;
    if (bChurn && !Options.CaptureSlowest.empty())
    {
        throw InputError("--capture-slowest cannot be used with --churn: the slowest jobs ran on octrees that have "
                         "changed since");
    }
    const WorldAnnouncement Announcement(Options.World);
    const xworld::World Where = LoadWorld(Options.World);
    if (Where.Sections.empty())
    {
        throw InputError(Options.World + ": the world has no sections to query");
    }
    std::size_t KeepSlowest = 0;
    std::string SlowestFolder;
    if (!Options.CaptureSlowest.empty())
    {
        // CaptureSlowest holds two values: the count, from 1 to 1000, then a folder that must
        // already exist.
        KeepSlowest =
            static_cast<std::size_t>(ParseInteger("--capture-slowest", Options.CaptureSlowest.at(0), 1, 1000));
        SlowestFolder = Options.CaptureSlowest.at(1);
        std::error_code Error;
        if (!std::filesystem::is_directory(SlowestFolder, Error))
        {
            throw InputError("--capture-slowest: " + Displayable(SlowestFolder) + " is not a folder");
        }
    }
    SlowestJobs Slowest(KeepSlowest);
    // Opened before the run, so that a path that cannot be written is refused before any work.
    std::optional<xfiles::OutputFile> TraceFile;
    if (!Options.Trace.empty())
    {
        TraceFile.emplace(Options.Trace);
    }
    const xhost::LoadedModule Module = LoadModule(Options.Module);
    Announcement.Building(Where);
    // With --churn the octrees are dynamic (each laid out as a fresh build to start with).
    std::optional<xgame::BuiltWorld> Built;
    std::optional<xgame::DynamicWorld> Dynamic;
    std::optional<BenchChurn> Churner;
    if (bChurn)
    {
        Dynamic.emplace(BuildDynamicWorld(Where, Options.World));
        // Churner works on *Dynamic, which is declared first and so outlives it.
        Churner.emplace(*Dynamic, ChurnPercent, Seed);
    }
    else
    {
        Built.emplace(BuildWorld(Where, Options.World));
    }

    xhost::TelemetryRecorder Recorder;
    std::optional<xhost::ChromeTraceWriter> Trace;
    if (TraceFile)
    {
        Trace.emplace([&TraceFile](std::string_view Text) { TraceFile->Write(Text); });
    }
    // Telemetry is handed to the jobs only when a trace is being written; otherwise the jobs get
    // null.
    const void* Telemetry = Trace ? Recorder.Interface() : nullptr;
    // The counter is global, so it is reset before the run.
    ModuleMessages.store(0);
    Module.InstallSink(&CountingSink);
    xhost::JobRunner Runner(Module, Threads);
    // Buffers hold one batch, or the whole run when it is smaller: 10000 queries run as batches of
    // 4096, 4096 and 1808 in buffers of 4096.
    const std::size_t Largest = std::min(BatchSize, QueryCount);
    BenchQueryStream Stream(Where, Radius, Seed);
    std::vector<xhost::RadiusQuery> Queries(Largest);
    std::vector<xhost::JobOutput> Outputs(Largest);
    std::vector<std::chrono::nanoseconds> Durations(Largest);
    xhost::LatencyHistogram Latencies;
    // Inputs point into whichever world was built, dynamic or static, and stay valid until the end
    // of the function.
    const xhost::WorldInputs Inputs = Dynamic ? xhost::WorldInputs{&Dynamic->Manager(), Dynamic->Matrices()}
                                              : xhost::WorldInputs{&Built->Manager(), Built->Matrices()};

    Out << "bench: " << Displayable(Options.World) << ": " << Where.Sections.size() << " sections, "
        << xworld::CountComponents(Where) << " components; " << QueryCount << " queries, radius "
        << xworld::FloatText(Radius) << ", " << Runner.Threads() << " threads"
        << (Telemetry != nullptr ? ", telemetry recorded" : "") << '\n';
    Out.flush();
    ProgressLine Progress(QueryCount);
    Progress.Show(0);
    std::uint64_t Hits = 0;
    std::size_t Overflowed = 0;
    // Only the batches' own time counts: drawing queries and writing the trace are the tool's work.
    std::chrono::steady_clock::duration Running{0};
    for (std::size_t First = 0; First < QueryCount; First += BatchSize)
    {
        const std::size_t Count = std::min(BatchSize, QueryCount - First);
        Stream.Fill(std::span(Queries).first(Count));
        if (Churner)
        {
            // The churn step changes the octrees between batches, outside the timed part, so every
            // job in a batch sees the same octrees.
            Churner->Step();
        }
        // Only RunBatch is timed; drawing the queries, churn, the latency and slowest-job
        // bookkeeping and the trace are not included.
        const auto Start = std::chrono::steady_clock::now();
        Runner.RunBatch(Inputs, std::span(Queries).first(Count), std::span(Outputs).first(Count), Telemetry,
                        std::span(Durations).first(Count));
        Running += std::chrono::steady_clock::now() - Start;
        Latencies.Add(std::span(Durations).first(Count));
        for (std::size_t i = 0; i < Count; ++i)
        {
            Slowest.Offer(Durations[i], Queries[i]);
            Hits += static_cast<std::uint64_t>(Outputs[i].List.NumResultsOffered);
            // Hits adds every result offered, including those past the list's capacity. A query
            // counts as overflowed when it offered more than the list holds.
            Overflowed += Outputs[i].List.NumResultsOffered > XActorCheckResult::NUM_RESULTS_MAX ? 1u : 0u;
        }
        if (Trace)
        {
            // The batch's telemetry calls are drained into the trace each batch, so they never
            // pile up beyond one batch.
            Trace->Add(Recorder.TakeCalls());
        }
        Progress.Show(First + Count);
    }
    const std::chrono::duration<double> Wall = Running;
    Module.InstallSink(nullptr);

    const xhost::LatencySummary Latency = Latencies.Summary();
    Out << "throughput: " << xworld::FixedText(static_cast<double>(QueryCount) / Wall.count(), 0) << " queries/s ("
        << xworld::FixedText(Wall.count(), 3) << " s)\n";
    Out << "latency per query, microseconds: min " << Micro(Latency.Min) << ", p50 " << Micro(Latency.P50) << ", p90 "
        << Micro(Latency.P90) << ", p99 " << Micro(Latency.P99) << ", p99.9 " << Micro(Latency.P999) << ", max "
        << Micro(Latency.Max) << ", mean " << Micro(Latency.Mean) << " (percentiles within "
        << xworld::FixedText(xhost::LatencyHistogram::RelativePrecision * 100.0, 1) << "%)\n";
    Out << "hits: " << Hits << " in all, "
        << xworld::FixedText(static_cast<double>(Hits) / static_cast<double>(QueryCount), 2) << " per query; "
        << Overflowed << " queries found more than 64 (" << ModuleMessages.load() << " module warnings)\n";
    if (Churner)
    {
        Churner->Report(Out);
    }
    if (Trace)
    {
        Trace->Finish();
        // The trace file is committed only after the writer has finished, so an interrupted run
        // does not leave a partial trace.
        TraceFile->Commit();
        Out << "trace: wrote " << Displayable(Options.Trace) << " (" << Trace->Begins()
            << " jobs); open it in https://ui.perfetto.dev or chrome://tracing\n";
    }
    if (KeepSlowest > 0)
    {
        const std::vector<SlowestJobs::Job> Jobs = Slowest.Sorted();
        Out << "captures: the " << Jobs.size() << " slowest jobs, run again and captured in "
            << Displayable(SlowestFolder) << " (radius-check replay " << Displayable(SlowestFolder) << ")\n";
        // Runs after the timed loop and replaces the counting sink with the capturing one, so the
        // captures cost no benchmark time.
        WriteSlowest(Jobs, Module, Inputs, SlowestFolder, Out);
    }
    return 0;
}
} // namespace radiuscheck
