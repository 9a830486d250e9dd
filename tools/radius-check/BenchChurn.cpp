/*
 * Runs bench's churn. The constructor lists every component of every octree and derives a step
 * size and a per-batch count from them. Each Step draws a plan of random moves, applies it and
 * publishes the world, then records how long the moves and the publish took, and Report summarizes
 * those times. A step's random draws are all made before the clock starts, so only the octree work
 * is timed.
 */
#include "BenchChurn.h"

#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace radiuscheck
{
BenchChurn::BenchChurn(xgame::DynamicWorld& World, double Percent, std::uint64_t Seed)
    : m_world(World)
    , m_percent(Percent)
    , m_random(Seed ^ 0xC0FFEE5EEDull)
{
    std::vector<float> LargestHalf;
    for (std::size_t Octree = 0; Octree < World.OctreeCount(); ++Octree)
    {
        World.Octree(Octree).ForEach([&](xgame::ComponentHandle Handle, const xgame::ComponentDesc& Desc) {
            m_components.push_back({Octree, Handle});
            LargestHalf.push_back(
                0.5f * std::max({Desc.Max.X - Desc.Min.X, Desc.Max.Y - Desc.Min.Y, Desc.Max.Z - Desc.Min.Z}));
        });
    }
    if (!LargestHalf.empty())
    {
        // This partial sort finds the middle element. With an even count the upper middle is
        // taken, so half-sizes {1, 2, 3, 4} give a speed of 3. With no components, m_speed stays
        // 0.
        std::nth_element(LargestHalf.begin(), LargestHalf.begin() + static_cast<std::ptrdiff_t>(LargestHalf.size() / 2),
                         LargestHalf.end());
        m_speed = LargestHalf[LargestHalf.size() / 2];
    }
    // For example, 2.5% of 1000 components moves 25 per batch. With no components this is 0, so
    // Step never draws from an empty list.
    m_perBatch = static_cast<std::size_t>(std::llround(Percent / 100.0 * static_cast<double>(m_components.size())));
    m_plan.reserve(m_perBatch);
}

void BenchChurn::Step()
{
    m_plan.clear();
    std::uniform_real_distribution<float> Offset(-m_speed, m_speed);
    for (std::size_t m = 0; m < m_perBatch; ++m)
    {
        // Components are drawn with replacement, so one can move twice in a batch. Its second move
        // starts where the first left it, because each move reads the current box.
        const Moved Which =
            m_components[std::uniform_int_distribution<std::size_t>(0, m_components.size() - 1)(m_random)];
        // The braced list sets the order of the three offset draws, so a given seed yields the
        // same plan on every run.
        m_plan.push_back({Which, {Offset(m_random), Offset(m_random), Offset(m_random)}});
    }
    const auto Start = std::chrono::steady_clock::now();
    for (const Planned& Move : m_plan)
    {
        xgame::DynamicOctree& Octree = m_world.Octree(Move.Which.Octree);
        const xgame::ComponentDesc Now = Octree.Describe(Move.Which.Handle);
        // The same offset moves both corners, so the box keeps its size.
        Octree.Move(Move.Which.Handle,
                    {Now.Min.X + Move.Offset[0], Now.Min.Y + Move.Offset[1], Now.Min.Z + Move.Offset[2]},
                    {Now.Max.X + Move.Offset[0], Now.Max.Y + Move.Offset[1], Now.Max.Z + Move.Offset[2]});
    }
    m_world.Publish();
    m_updates.push_back(std::chrono::steady_clock::now() - Start);
}

void BenchChurn::Report(std::ostream& Out) const
{
    const auto Micro = [](std::chrono::nanoseconds Time) {
        return xworld::FixedText(static_cast<double>(Time.count()) / 1000.0, 1);
    };
    Out << "churn: " << m_perBatch << " components (" << xworld::FixedText(m_percent, 2)
        << "%) moved before each batch, steps of up to " << xworld::FloatText(m_speed) << " per axis\n";
    if (m_updates.empty())
    {
        return;
    }
    std::vector<std::chrono::nanoseconds> Sorted = m_updates;
    std::sort(Sorted.begin(), Sorted.end());
    const std::chrono::nanoseconds Total = std::accumulate(Sorted.begin(), Sorted.end(), std::chrono::nanoseconds{0});
    std::size_t Replans = 0;
    for (std::size_t Octree = 0; Octree < m_world.OctreeCount(); ++Octree)
    {
        // The first layout of each octree is the world's build.
        Replans += m_world.Octree(Octree).Stats().Retunes - 1;
    }
    // For an even count, p50 is the upper middle value. The mean divides the summed time by the
    // number of batches.
    Out << "update per batch (moves and publish), microseconds: min " << Micro(Sorted.front()) << ", p50 "
        << Micro(Sorted[Sorted.size() / 2]) << ", max " << Micro(Sorted.back()) << ", mean "
        << Micro(Total / static_cast<long>(Sorted.size())) << " over " << Sorted.size() << " batches; " << Replans
        << " octrees re-planned\n";
}
} // namespace radiuscheck
