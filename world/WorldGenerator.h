#pragma once
// Random worlds for trials and benchmarks: a static ground section and floating sections (ships,
// platforms) moved and turned about random axes, each full of boxes of mixed sizes, groups, channels
// and owners. The same options give the same world on every platform.

#include "World.h"

#include <cstdint>

namespace xworld
{
struct GenerateOptions
{
    int Sections = 8;               ///< 1 .. 128; section 0 is the static ground
    std::size_t Components = 10000; ///< in all, at most MaxComponentsPerSection per section
    std::uint64_t Seed = 1;
};

/// Half the width of the ground section's square, in world units; floating sections lie within it.
inline constexpr float GeneratedGroundHalfWidth = 2000.f;

/// A random world; throws std::invalid_argument for options out of range.
World GenerateWorld(const GenerateOptions& Options);
} // namespace xworld
