#pragma once
// The radius check's hit rule written plainly, without any octree: every component of a list is
// filtered and measured on its own. Tests compare the job's answers with it.

#include "OctreeBuilder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace xtest
{
/// One hit of the reference: which component of its octree, its actor, its normalised squared
/// distance, and (for a whole world) its section and its Location and Normal in the caller's space.
struct ReferenceHit
{
    std::size_t ComponentIndex = 0;
    QWORD Actor = 0;
    float Time = 0.f;
    std::uint8_t Section = 0;
    XVector3 Location{};
    XVector3 Normal{};
};

/// The acceptance rule: a shared channel bit, not the query's own non-zero owner, then bit
/// Component.CollisionGroup of row Query.CollisionGroup. Both groups must lie in 0 .. 28.
bool ReferenceAccepts(const FXCollisionFilterInfo& Query, const FXCollisionFilterInfo& Component,
                      const XCollisionGroupSetup& Setup);

/// Time of a hit of the sphere (Location, Radius) on the box Min..Max, or nothing for a miss. The
/// nearest point of the box is measured with the squared distance summed (dx dx + dy dy) + dz dz in
/// single precision; a distance equal to the radius hits; Time = squared distance / squared radius,
/// and 0 when the squared radius is 0.
std::optional<float> ReferenceHitTime(const XVector3& Location, float Radius, const XVector3& Min, const XVector3& Max);

/// Every component the check accepts and reaches, in list order. CheckFlags bit 24 picks Secondary.
std::vector<ReferenceHit> BruteForceRadiusCheck(std::span<const xgame::ComponentDesc> Components,
                                                const XCollisionGroupSetup& Primary,
                                                const XCollisionGroupSetup& Secondary, const XVector3& Location,
                                                float Radius, const FXCollisionFilterInfo& Filter, UINT CheckFlags);
} // namespace xtest
