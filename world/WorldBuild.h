#pragma once
// From a world to what the job reads: one octree per section in the manager slot of the section's
// index, and the matrix array indexed by section (identity where no section is). Also the full check
// of a built world against the world it came from.

#include "GameWorld.h"
#include "World.h"

#include <string>
#include <vector>

namespace xworld
{
/// The layout of a world that passed FindWorldProblem: for each section an octree in slot Index with
/// FloatingSectionIndex Index, its components (filter from group, owner id and channels; the job's
/// owner reference is the actor id), the world's two group matrices; Matrices sized to the highest
/// section index + 1.
xgame::WorldLayout MakeWorldLayout(const World& Where);

/// Builds the world; throws what the octree builder throws (std::invalid_argument), which a world that
/// passed FindWorldProblem never meets.
xgame::BuiltWorld BuildWorld(const World& Where);

/// Figures of one built section, for reports.
struct SectionReport
{
    INT Index = 0;
    std::size_t Components = 0;
    xgame::OctreeStats Stats;
};

/// Everything wrong with Built as the job would read it, checked against the world it was built from:
/// each octree against every invariant of the query (ValidateOctree), its slot, section index and
/// component count, the empty slots, the matrix array's size and contents. Empty means fit.
std::vector<std::string> CheckBuiltWorld(const World& Where, const xgame::BuiltWorld& Built);

/// One report per section, in the world's order.
std::vector<SectionReport> ReportSections(const World& Where, const xgame::BuiltWorld& Built);
} // namespace xworld
