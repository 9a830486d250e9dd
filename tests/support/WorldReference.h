#pragma once
// An independent answer to a whole radius check, written plainly from the hit rule: every component of
// every non-empty octree (the single-octree reference), the query moved into its section with the given
// inverse, no octree walk, no result list. Tests compare the module against it.

#include "ActorRadiusCheckJob.h"
#include "BruteForceReference.h"
#include "GameWorld.h"

#include <vector>

namespace xtest
{
/// A world as the reference sees it: the layout the module's world is built from, plus the inverse of
/// every section matrix worked out by the test (exact for the transforms it uses).
struct ReferenceWorld
{
    xgame::WorldLayout Layout;
    std::vector<XMatrix44> Inverses;
};

/// Every hit of Query in World, in manager slot order.
std::vector<ReferenceHit> ReferenceRadiusCheck(const ReferenceWorld& World, const xhost::RadiusQuery& Query);

/// Compares a module's output with the reference hits: counts, the kept records (the best 64 by Time;
/// among records tied with the cut-off any may be kept), their values and their sorted order.
/// Returns an empty string when they agree, else what differs.
std::string CompareWithReference(const FXActorRadiusCheckResultList& Output, const std::vector<ReferenceHit>& Hits,
                                 INT RelativeSection);
} // namespace xtest
