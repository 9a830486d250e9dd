#pragma once
// The reference host runtime's scheduler: a pool of worker threads that runs batches of radius-check
// jobs, one job per query, each with its own descriptor and output buffer, all sharing one world and
// one telemetry interface.

#include "ActorRadiusCheckJob.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace xhost
{
/// One job's output buffer, aligned as a host would hand it out.
struct alignas(64) JobOutput
{
    FXActorRadiusCheckResultList List;
};

class JobRunner
{
public:
    /// Starts Threads - 1 workers (the thread that calls RunBatch is the last one); Threads <= 0
    /// means one per hardware thread.
    JobRunner(const LoadedModule& Module, int Threads);
    /// Stops and joins the workers.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    int Threads() const { return m_threads; }

    /// Told the number of finished jobs now and then, and once with Done == Total at the end of a
    /// batch that has jobs.
    /// Calls never overlap and Done only grows; any thread of the pool may make them.
    using ProgressFunction = std::function<void(std::size_t Done, std::size_t Total)>;

    /// Runs Queries[i] into Outputs[i] (same length); Durations, when not empty, receives each job's
    /// wall time. Returns when every job is done. Throws std::invalid_argument for mismatched lengths,
    /// and rethrows the first exception a job or Progress threw (the remaining jobs are then skipped).
    /// One batch at a time: concurrent calls wait for each other.
    void RunBatch(const WorldInputs& World, std::span<const RadiusQuery> Queries, std::span<JobOutput> Outputs,
                  const void* TelemetryInterface = nullptr, std::span<std::chrono::nanoseconds> Durations = {},
                  const ProgressFunction& Progress = {});

private:
    struct Batch;

    void WorkerLoop();
    void Work(Batch& Current);

    const LoadedModule& m_module;
    int m_threads;
    std::vector<std::thread> m_workers;

    std::mutex m_batchMutex; ///< held for a whole RunBatch call
    std::mutex m_mutex;      ///< guards the fields below
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    Batch* m_batch = nullptr;
    std::uint64_t m_generation = 0;
    int m_busyWorkers = 0;
    bool m_stop = false;
};
} // namespace xhost
