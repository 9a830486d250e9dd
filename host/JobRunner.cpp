#include "JobRunner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>

namespace xhost
{
/// The batch being run: its jobs, the next job to hand out and what has been finished.
struct JobRunner::Batch
{
    Batch(const WorldInputs& InWorld, std::span<const RadiusQuery> InQueries, std::span<JobOutput> InOutputs,
          const void* InTelemetry, std::span<std::chrono::nanoseconds> InDurations, const ProgressFunction& InProgress)
        : World(InWorld)
        , Queries(InQueries)
        , Outputs(InOutputs)
        , TelemetryInterface(InTelemetry)
        , Durations(InDurations)
        , Progress(InProgress)
    {
    }

    const WorldInputs& World;
    std::span<const RadiusQuery> Queries;
    std::span<JobOutput> Outputs;
    const void* TelemetryInterface;
    std::span<std::chrono::nanoseconds> Durations;
    const ProgressFunction& Progress;

    std::atomic<std::size_t> NextJob{0};
    std::atomic<std::size_t> Finished{0};
    std::size_t ChunkSize = 1;
    std::size_t ProgressStep = 1;

    std::mutex ProgressMutex;
    std::size_t LastReported = 0;

    std::mutex ErrorMutex;
    std::exception_ptr FirstError;
    std::atomic<bool> bFailed{false};
};

JobRunner::JobRunner(const LoadedModule& Module, int Threads)
    : m_module(Module)
    , m_threads(Threads > 0 ? Threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency())))
{
    m_workers.reserve(static_cast<std::size_t>(m_threads - 1));
    for (int i = 1; i < m_threads; ++i)
    {
        m_workers.emplace_back([this] { WorkerLoop(); });
    }
}

JobRunner::~JobRunner()
{
    {
        std::lock_guard Lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& Worker : m_workers)
    {
        Worker.join();
    }
}

void JobRunner::WorkerLoop()
{
    std::uint64_t SeenGeneration = 0;
    for (;;)
    {
        Batch* Current = nullptr;
        {
            std::unique_lock Lock(m_mutex);
            m_wake.wait(Lock, [&] { return m_stop || m_generation != SeenGeneration; });
            if (m_stop)
            {
                return;
            }
            SeenGeneration = m_generation;
            Current = m_batch;
            if (Current == nullptr)
            {
                continue; // woke after that batch had already finished
            }
            ++m_busyWorkers;
        }
        Work(*Current);
        {
            std::lock_guard Lock(m_mutex);
            --m_busyWorkers;
        }
        m_idle.notify_all();
    }
}

void JobRunner::Work(Batch& Current)
{
    const std::size_t Total = Current.Queries.size();
    try
    {
        // One descriptor per worker and batch: a job rewrites only its parameter block.
        PreparedRadiusCheckJob Prepared(m_module, Current.World, Current.TelemetryInterface);
        for (;;)
        {
            // Jobs are handed out a chunk at a time, so the shared counters' cache line moves between
            // cores once per chunk rather than twice per job.
            const std::size_t First = Current.NextJob.fetch_add(Current.ChunkSize);
            if (First >= Total)
            {
                return;
            }
            const std::size_t End = std::min(Total, First + Current.ChunkSize);
            for (std::size_t Job = First; Job < End; ++Job)
            {
                if (Current.bFailed.load(std::memory_order_relaxed))
                {
                    return;
                }
                if (Current.Durations.empty())
                {
                    Prepared.Run(Current.Queries[Job], Current.Outputs[Job].List);
                }
                else
                {
                    const auto Start = std::chrono::steady_clock::now();
                    Prepared.Run(Current.Queries[Job], Current.Outputs[Job].List);
                    Current.Durations[Job] = std::chrono::steady_clock::now() - Start;
                }
            }
            const std::size_t Ran = End - First;
            const std::size_t Done = Current.Finished.fetch_add(Ran) + Ran;
            // A report whenever Done passes a multiple of the step, and at the end.
            const bool bStepPassed = Done / Current.ProgressStep != (Done - Ran) / Current.ProgressStep;
            if (Current.Progress && (bStepPassed || Done == Total))
            {
                std::lock_guard Lock(Current.ProgressMutex);
                if (!Current.bFailed.load() && Done > Current.LastReported)
                {
                    Current.LastReported = Done;
                    try
                    {
                        Current.Progress(Done, Total);
                    }
                    catch (...)
                    {
                        Current.bFailed.store(true); // before the lock opens: no later report
                        throw;
                    }
                }
            }
        }
    }
    catch (...)
    {
        {
            std::lock_guard Lock(Current.ErrorMutex);
            if (!Current.FirstError)
            {
                Current.FirstError = std::current_exception();
            }
        }
        Current.bFailed.store(true);
        Current.NextJob.store(Total); // hand out no further jobs
    }
}

void JobRunner::RunBatch(const WorldInputs& World, std::span<const RadiusQuery> Queries, std::span<JobOutput> Outputs,
                         const void* TelemetryInterface, std::span<std::chrono::nanoseconds> Durations,
                         const ProgressFunction& Progress)
{
    if (Outputs.size() != Queries.size() || (!Durations.empty() && Durations.size() != Queries.size()))
    {
        throw std::invalid_argument("a batch needs one output buffer (and one duration) per query");
    }
    std::lock_guard BatchLock(m_batchMutex);
    Batch Current(World, Queries, Outputs, TelemetryInterface, Durations, Progress);
    // Report about a hundred times per batch.
    Current.ProgressStep = std::max<std::size_t>(1, Queries.size() / 100);
    // Up to 16 jobs a hand-out, and at least 32 hand-outs per thread so the threads end together.
    Current.ChunkSize = std::clamp<std::size_t>(Queries.size() / (static_cast<std::size_t>(m_threads) * 32), 1, 16);
    if (!Queries.empty())
    {
        {
            std::lock_guard Lock(m_mutex);
            m_batch = &Current;
            ++m_generation;
        }
        m_wake.notify_all();
        Work(Current); // the calling thread works too
        {
            // Workers that joined may still be finishing their last job; the batch lives until they leave.
            std::unique_lock Lock(m_mutex);
            m_batch = nullptr;
            m_idle.wait(Lock, [&] { return m_busyWorkers == 0; });
        }
    }
    if (Current.FirstError)
    {
        std::rethrow_exception(Current.FirstError);
    }
}
} // namespace xhost
