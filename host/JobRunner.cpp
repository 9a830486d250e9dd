#include "JobRunner.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace xhost
{
JobRunner::JobRunner(const LoadedModule& Module, int Threads)
    : m_module(Module)
    , m_threads(Threads > 0 ? Threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency())))
{
}

void JobRunner::RunBatch(const WorldInputs& World, std::span<const RadiusQuery> Queries, std::span<JobOutput> Outputs,
                         const void* TelemetryInterface, std::span<std::chrono::nanoseconds> Durations,
                         const ProgressFunction& Progress) const
{
    if (Outputs.size() != Queries.size() || (!Durations.empty() && Durations.size() != Queries.size()))
    {
        throw std::invalid_argument("a batch needs one output buffer (and one duration) per query");
    }
    std::atomic<std::size_t> NextJob{0};
    std::atomic<std::size_t> Finished{0};
    const std::size_t Total = Queries.size();
    // Report about a hundred times per batch, from whichever worker crosses a step.
    const std::size_t ProgressStep = std::max<std::size_t>(1, Total / 100);

    auto Worker = [&] {
        for (std::size_t Job = NextJob.fetch_add(1); Job < Total; Job = NextJob.fetch_add(1))
        {
            const auto Start = std::chrono::steady_clock::now();
            RunRadiusCheckJob(m_module, World, Queries[Job], Outputs[Job].List, TelemetryInterface);
            if (!Durations.empty())
            {
                Durations[Job] = std::chrono::steady_clock::now() - Start;
            }
            const std::size_t Done = Finished.fetch_add(1) + 1;
            if (Progress && (Done % ProgressStep == 0 || Done == Total))
            {
                Progress(Done, Total);
            }
        }
    };

    const int NumWorkers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(m_threads), std::max<std::size_t>(Total, 1)));
    std::vector<std::thread> Workers;
    Workers.reserve(static_cast<std::size_t>(NumWorkers - 1));
    for (int i = 1; i < NumWorkers; ++i)
    {
        Workers.emplace_back(Worker);
    }
    Worker(); // the calling thread works too
    for (std::thread& Thread : Workers)
    {
        Thread.join();
    }
}
} // namespace xhost
