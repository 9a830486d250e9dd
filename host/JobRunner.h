#pragma once
// The reference host runtime's scheduler: runs a batch of radius-check jobs on a pool of worker
// threads, one job per query, each with its own descriptor and output buffer, all sharing one world
// and one telemetry interface.

#include "ActorRadiusCheckJob.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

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
    /// Threads <= 0 means one per hardware thread.
    JobRunner(const LoadedModule& Module, int Threads);

    int Threads() const { return m_threads; }

    /// Called now and then from one worker with the number of jobs finished so far.
    using ProgressFunction = std::function<void(std::size_t Done, std::size_t Total)>;

    /// Runs Queries[i] into Outputs[i] (same length); Durations, when not empty, receives each job's
    /// wall time. Returns when every job is done.
    void RunBatch(const WorldInputs& World, std::span<const RadiusQuery> Queries, std::span<JobOutput> Outputs,
                  const void* TelemetryInterface = nullptr, std::span<std::chrono::nanoseconds> Durations = {},
                  const ProgressFunction& Progress = {}) const;

private:
    const LoadedModule& m_module;
    int m_threads;
};
} // namespace xhost
