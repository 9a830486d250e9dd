#pragma once
// A benchmark world laid out the way the game side hands it to the job: one octree per section (slot k
// holds section k's octree), the manager record that lists them and the array of section matrices.

#include "ActorRadiusCheckJob.h"
#include "BenchWorlds.h"
#include "GameWorld.h"

#include <vector>

namespace xbench
{
/// The game-side layout of World: section k's components in an octree of section k in slot k, with
/// the world's two group matrices, and section k's matrix at index k.
xgame::WorldLayout MakeJobLayout(const BenchWorld& World);

/// The query as the job's parameter block carries it.
xhost::RadiusQuery MakeJobQuery(const BenchQuery& Query);

/// Every query of World as the job carries it, in the world's order.
std::vector<xhost::RadiusQuery> MakeJobQueries(const BenchWorld& World);
} // namespace xbench
