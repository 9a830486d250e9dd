#pragma once
// Update benchmarks on a benchmark world: dynamic octrees against btDbvt moving, inserting and removing
// components, and the job's queries after many random moves against a fresh build of the same
// components.

#include "ActorRadiusCheckJob.h"
#include "BenchWorlds.h"

#include <string>
#include <string_view>

namespace xbench
{
/// Moves before the query comparison ("after 100,000 random moves").
inline constexpr int ManyMoves = 100000;

/// Registers benchmark Name: World's queries, one job per iteration in order and around again, over
/// the laid-out world Inputs (which must outlive the benchmarks).
void RegisterJobQueryBenchmark(const std::string& Name, const BenchWorld& World, const xhost::WorldInputs& Inputs);

/// Checks that the dynamic octrees answer World's queries as the built ones do (before and after
/// ManyMoves moves) and registers the update and after-moves query benchmarks. Returns false, having
/// said why on standard output, when an answer differs: then nothing may be timed.
bool RegisterDynamicOctreeBenchmarks(const BenchWorld& World);

/// --callgrind names of the after-moves query loops: the dynamic octrees after ManyMoves steps or
/// jumps (After100kSteps, After100kJumps, After100kJumpsNeverReplanned), and a fresh build of the same
/// components (the same names with Fresh before them).
bool IsMovedWorldContender(std::string_view Name);

/// Runs World's queries once inside MeasuredQueryLoop over the named after-moves world; 1 when the
/// dynamic and the fresh octrees disagree.
int RunMovedWorldCallgrind(std::string_view Name, const BenchWorld& World);
} // namespace xbench
