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
    for (std::size_t Job = Current.NextJob.fetch_add(1); Job < Total; Job = Current.NextJob.fetch_add(1))
    {
        try
        {
            const auto Start = std::chrono::steady_clock::now();
            RunRadiusCheckJob(m_module, Current.World, Current.Queries[Job], Current.Outputs[Job].List,
                              Current.TelemetryInterface);
            if (!Current.Durations.empty())
            {
                Current.Durations[Job] = std::chrono::steady_clock::now() - Start;
            }
            const std::size_t Done = Current.Finished.fetch_add(1) + 1;
            if (Current.Progress && (Done % Current.ProgressStep == 0 || Done == Total))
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
            return;
        }
        if (Current.bFailed.load())
        {
            return;
        }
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
