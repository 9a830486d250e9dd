#pragma once
// What makes a component a hit, in the job's own arithmetic, for every contender to share: the query
// location moved into a section's space, the closest-point distance test, the collision filter; and
// the exact test of each candidate, section by section, that puts them together.

#include "BenchWorlds.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "NearestHits.h"

#include <cstddef>
#include <cstdint>

namespace xbench
{
/// The query location in Section's space: from the caller's section into game space, then into
/// Section's space; unchanged for the caller's own section.
inline BenchPoint QueryLocationInSection(const BenchWorld& World, const BenchQuery& Query, std::int32_t Section)
{
    if ((Query.CheckFlags & CF_NoSectionTransform) != 0 || Section == Query.RelativeSection)
    {
        return Query.Location;
    }
    const BenchPoint InGame =
        TransformPosition(Query.Location, World.Sections[static_cast<std::size_t>(Query.RelativeSection)].Matrix);
    return TransformPosition(InGame, World.Sections[static_cast<std::size_t>(Section)].InverseMatrix);
}

/// The nearest coordinate of [Min, Max] to P on one axis.
inline float ClosestOnAxis(float Min, float Max, float P)
{
    return Min > P ? Min : (Max > P ? P : Max);
}

/// Squared distance from P to the box's closest point, summed as (dx * dx + dy * dy) + dz * dz in f32.
inline float BoxDistanceSquared(const float Min[3], const float Max[3], const BenchPoint& P)
{
    const float DX = P.X - ClosestOnAxis(Min[0], Max[0], P.X);
    const float DY = P.Y - ClosestOnAxis(Min[1], Max[1], P.Y);
    const float DZ = P.Z - ClosestOnAxis(Min[2], Max[2], P.Z);
    return (DX * DX + DY * DY) + DZ * DZ;
}

/// A hit when the squared distance is not greater than the squared radius.
inline bool IsHit(float DistanceSquared, float RadiusSquared)
{
    return !(DistanceSquared > RadiusSquared);
}

/// The group matrix a query uses.
inline const XCollisionGroupSetup& ChosenGroupSetup(const BenchWorld& World, const BenchQuery& Query)
{
    return (Query.CheckFlags & CF_UseSecondaryGroupSetup) != 0 ? World.SecondaryGroupSetup : World.GroupSetup;
}

/// The job's acceptance rule: a shared channel, not the query's own owner, and a group the query's
/// group may report. Group indices are trusted here (the worlds only use group 0).
inline bool FilterAccepts(const FXCollisionFilterInfo& Query, const FXCollisionFilterInfo& Component,
                          const XCollisionGroupSetup& Setup)
{
    if ((Query.ChannelMask & Component.ChannelMask) == 0)
    {
        return false;
    }
    const std::uint64_t QueryOwner = Query.OwnerId();
    if (QueryOwner != 0 && QueryOwner == Component.OwnerId())
    {
        return false;
    }
    return (Setup.Rows[Query.CollisionGroup] & (1u << Component.CollisionGroup)) != 0;
}

/// The exact test for the candidates a contender's index finds in one section, P being the query
/// location in that section's space.
struct CandidateTest
{
    const BenchQuery& Query;
    const XCollisionGroupSetup& Setup;
    float RadiusSquared;
    BenchPoint P;
    NearestHits& Out;

    /// A hit the filter accepts is offered to Out, its time the squared distance over the squared radius.
    void operator()(const BenchComponent& Component) const
    {
        const float DistanceSquared = BoxDistanceSquared(Component.Min, Component.Max, P);
        if (IsHit(DistanceSquared, RadiusSquared) && FilterAccepts(Query.Filter, Component.Filter, Setup))
        {
            Out.Offer(DistanceSquared / RadiusSquared, Component.Actor);
        }
    }
};

/// A contender's whole answer to Query: Out is reset, SearchSection(k, Test) is called for every
/// section k to pass each candidate it finds there to Test, and Out is sorted.
template <class SectionSearch>
void QueryEverySection(const BenchWorld& World, const BenchQuery& Query, NearestHits& Out,
                       SectionSearch&& SearchSection)
{
    Out.Reset();
    const float RadiusSquared = Query.Radius * Query.Radius;
    const XCollisionGroupSetup& Setup = ChosenGroupSetup(World, Query);
    for (std::size_t k = 0; k < World.Sections.size(); ++k)
    {
        const CandidateTest Test{Query, Setup, RadiusSquared,
                                 QueryLocationInSection(World, Query, static_cast<std::int32_t>(k)), Out};
        SearchSection(k, Test);
    }
    Out.Sort();
}
} // namespace xbench
