#pragma once
// bench's queries, drawn batch by batch from one random stream: the same seed gives the same queries
// in the same order whatever the batch sizes, and a run of any length holds only one batch.

#include "JobRunner.h"
#include "World.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace radiuscheck
{
/// Queries around random components, each in its component's section's space, so that every other
/// section is reached through the section transform.
class BenchQueryStream
{
public:
    /// Where must outlive the stream and have at least one section.
    BenchQueryStream(const xworld::World& Where, float Radius, std::uint64_t Seed);

    /// Fills Next with the stream's next queries.
    void Fill(std::span<xhost::RadiusQuery> Next);

private:
    xhost::RadiusQuery Draw();

    const xworld::World& m_world;
    float m_radius;
    std::mt19937_64 m_random;
    /// Per section, the components of the sections before it: a component number's section by binary search.
    std::vector<std::size_t> m_firstComponent;
    std::size_t m_components = 0;
};
} // namespace radiuscheck
