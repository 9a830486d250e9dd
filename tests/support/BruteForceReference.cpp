/*
 * Checks a list of components one at a time, with no octree walk. Each component must first pass
 * the filter rule and then the sphere-to-box distance test. The hits come back in list order, each
 * with its Time, which is the squared distance divided by the squared radius.
 */
#include "BruteForceReference.h"

#include <stdexcept>

namespace xtest
{
namespace
{
/// The box coordinate nearest to Coordinate on one axis.
float Clamp(float Coordinate, float Min, float Max)
{
    // Uses strict comparisons, so a coordinate equal to Max returns Max, which is the same value.
    // A NaN coordinate fails both tests and returns Max. For example, Clamp(5, 1, 3) gives 3 and
    // Clamp(0, 1, 3) gives 1.
    if (Min > Coordinate)
    {
        return Min;
    }
    if (Max > Coordinate)
    {
        return Coordinate;
    }
    return Max;
}
} // namespace

bool ReferenceAccepts(const FXCollisionFilterInfo& Query, const FXCollisionFilterInfo& Component,
                      const XCollisionGroupSetup& Setup)
{
    if ((Query.ChannelMask & Component.ChannelMask) == 0)
    {
        return false;
    }
    // An owner of 0 means no owner, so a query without an owner never rejects a component on this
    // ground.
    if (Query.OwnerId() != 0 && Query.OwnerId() == Component.OwnerId())
    {
        return false;
    }
    // Runs only after the channel and owner tests. A component rejected there is never checked for
    // its group, so it never throws. Rows holds groups 0 .. 28.
    if (Query.CollisionGroup < 0 || Query.CollisionGroup >= 29 || Component.CollisionGroup < 0 ||
        Component.CollisionGroup >= 29)
    {
        throw std::invalid_argument("ReferenceAccepts: collision group outside 0 .. 28");
    }
    // For example, query group 2 and component group 5 are accepted when bit 5 of Rows[2] is set.
    const UINT Row = Setup.Rows[Query.CollisionGroup];
    return ((Row >> Component.CollisionGroup) & 1u) != 0;
}

std::optional<float> ReferenceHitTime(const XVector3& Location, float Radius, const XVector3& Min, const XVector3& Max)
{
    const float dx = Location.X - Clamp(Location.X, Min.X, Max.X);
    const float dy = Location.Y - Clamp(Location.Y, Min.Y, Max.Y);
    const float dz = Location.Z - Clamp(Location.Z, Min.Z, Max.Z);
    // The grouping matters: the sum is rounded in single precision in this order. Each d is 0 on
    // an axis where the centre lies within the box.
    const float DistanceSquared = (dx * dx + dy * dy) + dz * dz;
    const float RadiusSquared = Radius * Radius;
    if (DistanceSquared > RadiusSquared)
    {
        return std::nullopt;
    }
    // Avoids 0 / 0 for a zero radius that touches the box.
    if (RadiusSquared == 0.f)
    {
        return 0.f;
    }
    // For example, radius 10 with the nearest point 5 away gives 25 / 100 = 0.25.
    return DistanceSquared / RadiusSquared;
}

std::vector<ReferenceHit> BruteForceRadiusCheck(std::span<const xgame::ComponentDesc> Components,
                                                const XCollisionGroupSetup& Primary,
                                                const XCollisionGroupSetup& Secondary, const XVector3& Location,
                                                float Radius, const FXCollisionFilterInfo& Filter, UINT CheckFlags)
{
    const XCollisionGroupSetup& Setup = (CheckFlags & CF_UseSecondaryGroupSetup) != 0 ? Secondary : Primary;
    std::vector<ReferenceHit> Hits;
    for (std::size_t Index = 0; Index < Components.size(); ++Index)
    {
        const xgame::ComponentDesc& Component = Components[Index];
        if (!ReferenceAccepts(Filter, Component.Filter, Setup))
        {
            continue;
        }
        if (const std::optional<float> Time = ReferenceHitTime(Location, Radius, Component.Min, Component.Max))
        {
            // Section, Location and Normal keep their defaults here.
            Hits.push_back({Index, Component.Owner, *Time});
        }
    }
    return Hits;
}
} // namespace xtest
