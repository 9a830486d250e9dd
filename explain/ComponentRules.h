#pragma once
// The job's two tests of one component, as the explanation applies them: the filter (channels, then
// owner, then the group matrix) and the squared distance from a point to the nearest point of the box.

#include "ActorRadiusCheckJob.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "QueryExplanation.h"

namespace xexplain
{
/// Channels, Owner or Groups for the first rule that turns Component away; Kept when all let it through.
/// Throws std::invalid_argument when a group outside 0 .. 28 reaches the group test (the job stops there).
EVerdict FilterVerdict(const xhost::RadiusQuery& Query, const XCollisionGroupSetup& Setup,
                       const FXCollisionFilterInfo& Component);

/// The squared distance from Point to the nearest point of the component's box, summed (x + y) + z in
/// f32 as the job sums it; the nearest point is written to Closest.
float BoxDistanceSquared(const XVector3& Point, const CollisionComponent& Component, XVector3& Closest);
} // namespace xexplain
