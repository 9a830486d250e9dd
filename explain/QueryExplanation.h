#pragma once
// What a radius check did, worked out on the host by a walk that follows the job's rules: for each
// octree whether the query was moved into its section and reached its root box, the nodes it visited,
// every component it tested and the rule that decided it, and the output list the job gives.

#include "ActorRadiusCheckJob.h"
#include "Core/XJobShared/XBase/XMatrix.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XOctree.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace xexplain
{
/// What decided a component, in the order the job's rules run.
enum class EVerdict : std::uint8_t
{
    Channels,      ///< its channel mask shares no bit with the query's
    Owner,         ///< its owner id is the query's (non-zero) owner id
    Groups,        ///< the group matrix's row for the query's group lacks the component's group's bit
    OutsideSphere, ///< accepted, but its box lies farther than the radius
    Kept,          ///< a hit that the output list holds
    Dropped,       ///< a hit that a full list dropped, or that a nearer hit later displaced
    NotReached,    ///< the walk never came to its node (only for components the walk did not test)
};

/// Short name of a verdict: "channels", "owner", "groups", "outside", "kept", "dropped", "not-reached".
const char* VerdictName(EVerdict Verdict);

/// A node the walk took off its stack: its index, depth and the box it was reached through (the root's
/// is the all-components box as the query tests it; any other node's its loose box).
struct VisitedNode
{
    INT Index = 0;
    int Depth = 0;
    float Min[3]{};
    float Max[3]{};
};

/// A component the walk tested.
struct TestedComponent
{
    const CollisionComponent* Record = nullptr;
    int Octree = 0; ///< index into QueryExplanation::Octrees
    INT Node = 0;
    EVerdict Verdict = EVerdict::Channels;
    float DistanceSquared = 0.f; ///< in its octree's space; set when the filter accepted it
    float Time = 0.f;            ///< set for hits
    int Rank = 0;                ///< 1 for the nearest kept hit; 0 when not kept
};

/// One non-empty octree as the manager came to it, in slot order.
struct OctreeWalk
{
    const XOctree* Octree = nullptr;
    int Slot = 0;
    INT Section = 0;
    bool bMoved = false;       ///< the query was moved into the section's space
    XVector3 Location{};       ///< the query's centre in the octree's space
    XMatrix44 SectionMatrix{}; ///< the section's space to game space (identity when not moved)
    XMatrix44 CallerInverse{}; ///< game space to the caller's section's space (identity when not moved)
    bool bRootReached = false;
    int NodesVisited = 0;
    int Tested = 0;
    int TurnedAwayByChannels = 0;
    int TurnedAwayByOwner = 0;
    int TurnedAwayByGroups = 0;
    int Outside = 0;
    int Offered = 0;
    int Kept = 0;
    int Dropped = 0;
    std::vector<VisitedNode> Nodes; ///< in the order the walk took them
};

/// The whole check.
struct QueryExplanation
{
    xhost::RadiusQuery Query;
    std::vector<OctreeWalk> Octrees;
    std::vector<TestedComponent> Tested; ///< in the order the walk tested them
    /// The output buffer as the job leaves it: the kept records sorted, Num, NumResultsOffered, and the
    /// job's 0xCC filling in the unused slots.
    std::unique_ptr<FXActorRadiusCheckResultList> Predicted;

    int NodesVisited() const;
    int ComponentsTested() const { return static_cast<int>(Tested.size()); }
    int Offered() const { return Predicted->NumResultsOffered; }
    int Kept() const { return Predicted->Num(); }
    int Dropped() const { return Offered() - Kept(); }
};

/// Walks World for Query by the job's rules. Throws std::invalid_argument where the job would stop at a
/// failed check instead (a location that is not finite, a negative or NaN radius, a section without a
/// matrix, a group outside 0 .. 28 that reaches the group test).
QueryExplanation ExplainQuery(const xhost::WorldInputs& World, const xhost::RadiusQuery& Query);
} // namespace xexplain
