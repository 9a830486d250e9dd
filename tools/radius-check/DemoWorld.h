#pragma once
// The built-in default world and the queries the demo runs on it.

#include "ActorRadiusCheckJob.h"
#include "World.h"

#include <string>
#include <vector>

namespace radiuscheck
{
/// A small harbour: a static quay (section 0) with bollards, a crane, a warehouse and containers; a
/// ship moored alongside (section 1, turned 8 degrees and moved) carrying 48 containers; and a platform
/// out in the basin (section 2, turned 45 degrees and moved). The ship's and the platform's parts carry
/// their vessel as owner; the secondary group matrix lets every group see only cargo.
xworld::World MakeHarbourWorld();

/// Owner ids of the two vessels.
inline constexpr QWORD ShipOwner = 7001;
inline constexpr QWORD PlatformOwner = 7002;

/// Collision groups of the harbour.
inline constexpr INT StructureGroup = 0;
inline constexpr INT VesselGroup = 1;
inline constexpr INT CargoGroup = 2;

/// One query of the demo, with what it shows.
struct DemoQuery
{
    std::string Title;
    std::string Explanation;
    xhost::RadiusQuery Query;
};

/// The demo's queries, in order; the last one finds more than 64 hits.
std::vector<DemoQuery> MakeDemoQueries();
} // namespace radiuscheck
