/*
 * Applies the two tests a component faces in the walk in ExplainQuery. FilterVerdict runs the
 * channel, owner and group rules in that order and stops at the first that refuses it.
 * BoxDistanceSquared clamps the point into the box and returns the squared gap.
 */
#include "ComponentRules.h"

#include <stdexcept>

namespace xexplain
{
EVerdict FilterVerdict(const xhost::RadiusQuery& Query, const XCollisionGroupSetup& Setup,
                       const FXCollisionFilterInfo& Component)
{
    // A component that shares no channel bit is refused before the owner and group rules are
    // reached, so a bad group on such a component never throws.
    if ((Query.ChannelMask & Component.ChannelMask) == 0)
    {
        return EVerdict::Channels;
    }
    // A query owner id of 0 turns the owner rule off.
    if (Query.OwnerId != 0 && Component.OwnerId() == Query.OwnerId)
    {
        return EVerdict::Owner;
    }
    // The range check runs before both the Rows index and the shift, so neither can go out of
    // bounds.
    if (Query.CollisionGroup < 0 || Query.CollisionGroup >= CG_MAX || Component.CollisionGroup < 0 ||
        Component.CollisionGroup >= CG_MAX)
    {
        throw std::invalid_argument("a collision group outside 0 .. 28 reaches the group test");
    }
    const UINT Row = Setup.Rows[Query.CollisionGroup];
    return (Row & (1u << static_cast<UINT>(Component.CollisionGroup))) != 0 ? EVerdict::Kept : EVerdict::Groups;
}

float BoxDistanceSquared(const XVector3& Point, const CollisionComponent& Component, XVector3& Closest)
{
    // Per axis: the minimum if it lies above the coordinate, else the coordinate if the maximum lies
    // above it, else the maximum.
    const auto Clamp = [](float P, float Min, float Max) { return Min > P ? Min : (Max > P ? P : Max); };
    Closest.X = Clamp(Point.X, Component.ComponentAABBMin.X, Component.ComponentAABBMax.X);
    Closest.Y = Clamp(Point.Y, Component.ComponentAABBMin.Y, Component.ComponentAABBMax.Y);
    Closest.Z = Clamp(Point.Z, Component.ComponentAABBMin.Z, Component.ComponentAABBMax.Z);
    const float DX = Point.X - Closest.X;
    const float DY = Point.Y - Closest.Y;
    const float DZ = Point.Z - Closest.Z;
    const float SX = DX * DX;
    const float SY = DY * DY;
    const float SZ = DZ * DZ;
    // Point (5, 0, 0) against the box (0, -1, -1) .. (2, 1, 1) gives Closest (2, 0, 0) and a
    // result of 9; a point inside the box gives 0.
    return (SX + SY) + SZ;
}
} // namespace xexplain
