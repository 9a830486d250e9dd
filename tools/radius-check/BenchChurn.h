#pragma once
// bench --churn: components that move between batches of queries. Before each batch a share of the
// components takes one step of a random walk, and every octree is published; the time of the moves and
// the publish is kept per batch.

#include "GameWorld.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace radiuscheck
{
class BenchChurn
{
public:
    /// Moves Percent (0 .. 100) of World's components per batch. The step on each axis is drawn from
    /// -S .. S, where S (the typical speed) is the median of the components' largest half-sizes: a
    /// component moves about its own size per batch.
    BenchChurn(xgame::DynamicWorld& World, double Percent, std::uint64_t Seed);

    /// Moves the batch's share and publishes every octree; keeps the time that took (the steps are
    /// drawn beforehand and not timed).
    void Step();

    /// "churn: ..." lines: the share, the step and the update time per batch.
    void Report(std::ostream& Out) const;

private:
    struct Moved
    {
        std::size_t Octree;
        xgame::ComponentHandle Handle;
    };
    struct Planned
    {
        Moved Which;
        float Offset[3];
    };

    xgame::DynamicWorld& m_world;
    double m_percent;
    std::vector<Moved> m_components;
    std::size_t m_perBatch = 0;
    float m_speed = 0.f;
    std::mt19937_64 m_random;
    std::vector<Planned> m_plan;
    std::vector<std::chrono::nanoseconds> m_updates;
};
} // namespace radiuscheck
