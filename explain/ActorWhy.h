#pragma once
// Why an actor was or was not reported: for each of its components, the rule that decided, with the
// figures a person needs to see it (how far outside the sphere, which matrix cell, how many nearer hits
// a full list kept, where the walk passed the component by).

#include "QueryExplanation.h"

#include <vector>

namespace xexplain
{
/// One component of the actor and what decided it.
struct ComponentWhy
{
    const CollisionComponent* Record = nullptr;
    int Octree = 0; ///< index into QueryExplanation::Octrees
    INT Node = 0;   ///< the node that holds it
    /// Whether the walk tested it. A component the walk did not reach carries the verdict the rules
    /// would give it, or NotReached when it would have been a hit: a builder fault.
    bool bReached = false;
    EVerdict Verdict = EVerdict::Channels;
    float DistanceSquared = 0.f; ///< in its octree's space, when the filter lets it through
    float Time = 0.f;            ///< for hits
    int Rank = 0;                ///< for kept hits, 1 for the nearest
    /// From the sphere's centre to the nearest point of its box, in the caller's space, when the filter
    /// lets it through.
    double CallerDistance = 0.0;
    int NearerKept = 0;            ///< for dropped hits: kept hits that order before it or equal to it
    float FarthestKept = 0.f;      ///< for dropped hits: the largest Time the list kept
    bool bSecondaryMatrix = false; ///< for the group rule: the matrix the check used
    /// For components the walk did not reach: the first node on the way from the root whose box the walk
    /// did not enter (0: the octree's own box), or -1 when no node's children lead to its node.
    INT PassedBy = 0;
    int PassedByDepth = 0;
};

/// Every component of Actor in the explained world, octree by octree in slot order, node by node.
std::vector<ComponentWhy> ExplainActor(const QueryExplanation& Explanation, QWORD Actor);

/// Components of the octree that lie where its walk can never find them: outside its all-components box,
/// or outside the loose box of a node on the way to theirs, or in a node no child block leads to. Each
/// as (node, component index within the node). A builder fault; empty for a sound octree.
struct UnreachableComponent
{
    INT Node = 0;
    INT IndexInNode = 0;
    const CollisionComponent* Record = nullptr;
};
std::vector<UnreachableComponent> FindUnreachableComponents(const XOctree& Octree);
} // namespace xexplain
