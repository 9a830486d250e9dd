#pragma once
// The game side's collision octree, read in place: the record, its 28-byte nodes and 64-byte
// component records. The octree partitions a fixed cube of half-size 2^18 centred on the origin of its
// section's space; each non-root node is bounded by its loose box (centre +/- twice its half-size).

#include "Core/XJobShared/XBase/XFloat4.h"
#include "Core/XJobShared/XBase/XJobAssert.h"
#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XBase/XVector.h"
#include "Engine/XJobShared/Collision/FXCollisionFilterInfo.h"
#include "Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h"
#include "XJobCore/Source/TArray.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct FXActorRadiusCheckResultList;
class XWorstResultCache;
struct XHitPlacement;

namespace XJob
{
/// The octree's checks name this source path, as hosts have always seen them.
inline constexpr const char* XOctreeFile = "Src/Engine/XJobShared/Collision/XOctree.cpp";
} // namespace XJob

/// Check flag: query every octree in the caller's space.
inline constexpr UINT CF_NoSectionTransform = 0x200000;
/// Check flag: filter with the octree's secondary group matrix.
inline constexpr UINT CF_UseSecondaryGroupSetup = 0x1000000;

/// One component. Fixed 64 bytes; records of a node are exactly 64 bytes apart. Owner is unaligned.
struct CollisionComponent
{
    XVector4 ComponentAABBMin;        // 0: W expected 0
    XVector4 ComponentAABBMax;        // 16: W expected 0
    FXCollisionFilterInfo FilterInfo; // 32
    std::uint8_t Reserved48[4];       // 48: the game side's
    std::uint8_t OwnerBytes[8];       // 52: u64 reference to the owning actor
    std::uint8_t Reserved60[4];       // 60: the game side's

    QWORD Owner() const { return XJob::ReadUnaligned<QWORD>(OwnerBytes); }
    void SetOwner(QWORD Value) { XJob::WriteUnaligned(OwnerBytes, Value); }
};
static_assert(sizeof(CollisionComponent) == 64);
static_assert(offsetof(CollisionComponent, ComponentAABBMax) == 16);
static_assert(offsetof(CollisionComponent, FilterInfo) == 32);
static_assert(offsetof(CollisionComponent, OwnerBytes) == 52);
static_assert(offsetof(CollisionComponent, Reserved60) == 60);
static_assert(std::is_trivially_copyable_v<CollisionComponent>);

/// One node. Fixed 28 bytes; the Components address is unaligned in every other node.
struct XOctreeNode
{
    /// ChildBlockIndex of a node without children.
    static constexpr std::uint16_t NoChildren = 0xFFFF;

    std::uint8_t ComponentsBytes[8]; // 0: address of the first component record, 0 only with no components
    INT NumComponents;               // 8
    std::uint8_t Reserved12[12];     // 12: the game side's
    std::uint16_t ChildBlockIndex;   // 24: children are nodes 8 * ChildBlockIndex + 1 .. + 8
    std::uint8_t Reserved26[2];      // 26: the game side's

    const CollisionComponent* Components() const
    {
        return reinterpret_cast<const CollisionComponent*>(
            static_cast<UPTRINT>(XJob::ReadUnaligned<QWORD>(ComponentsBytes)));
    }
    void SetComponents(const CollisionComponent* Value)
    {
        XJob::WriteUnaligned(ComponentsBytes, static_cast<QWORD>(reinterpret_cast<UPTRINT>(Value)));
    }
};
static_assert(sizeof(XOctreeNode) == 28);
static_assert(offsetof(XOctreeNode, NumComponents) == 8);
static_assert(offsetof(XOctreeNode, ChildBlockIndex) == 24);
static_assert(alignof(XOctreeNode) == 4, "nodes follow each other every 28 bytes");
static_assert(std::is_trivially_copyable_v<XOctreeNode>);

/// What one octree query reports back to the manager. Three 32-bit words.
struct XOctreeCheckStatus
{
    UINT bNothingFound; ///< 1 until a hit is offered to the list
    UINT bStopChecking; ///< never set by the radius query
    float Time;         ///< left at the largest finite float by the radius query
};
static_assert(sizeof(XOctreeCheckStatus) == 12);

/// The octree record. Fixed 320 bytes, 16-byte aligned, little-endian.
struct alignas(16) XOctree
{
    /// Child i lies in +X when bit 2 of i is set, +Y for bit 1, +Z for bit 0.
    static constexpr INT TC_MaxChildNodes = 8;
    /// Half-size of the root cube on every axis.
    static constexpr float RootExtent = 262144.0f;
    /// Frames of the radius query's traversal stack, and the deepest octree (root at depth 0) whose
    /// every walk fits in them: a walk that pushes all eight children at every level holds at most
    /// 7 x (D - 1) + 8 frames for nodes down to depth D. Builders keep their octrees within the depth.
    static constexpr INT NumTraversalFrames = 96;
    static constexpr INT MaxWalkableDepth = 13;
    static constexpr INT FramesForDepth(INT Depth) { return (TC_MaxChildNodes - 1) * (Depth - 1) + TC_MaxChildNodes; }

    XVector4 AllComponentsBoxMin;                      // 0: W must be 0
    XVector4 AllComponentsBoxMax;                      // 16: W must be 0
    XCollisionGroupSetup CollisionGroupSetup;          // 32
    XCollisionGroupSetup SecondaryCollisionGroupSetup; // 148
    TArray<XOctreeNode> Nodes;                         // 264: node 0 is the root
    std::uint8_t Reserved280[32];                      // 280: the game side's (276..279: padding of Nodes)
    UINT TotalNumComponents;                           // 312: 0 means empty
    INT FloatingSectionIndex;                          // 316

    bool IsEmpty() const { return TotalNumComponents == 0; }

    /// The group matrix a check with CheckFlags filters with.
    const XCollisionGroupSetup& GetCollisionGroupSetup(UINT CheckFlags) const
    {
        return (CheckFlags & CF_UseSecondaryGroupSetup) != 0 ? SecondaryCollisionGroupSetup : CollisionGroupSetup;
    }

    /// Index in Nodes of child 0 of Node, or -1 (all bits set) when it has no children.
    static UINT GetFirstChildIndex(const XOctreeNode& Node)
    {
        return Node.ChildBlockIndex == XOctreeNode::NoChildren
                   ? ~UINT{0}
                   : static_cast<UINT>(Node.ChildBlockIndex) * static_cast<UINT>(TC_MaxChildNodes) + 1u;
    }

    /// Offers every component in the sphere that the filter accepts to ResultList. Cache, when given,
    /// must be the one cache of ResultList for all offers to it (several octrees of one check share it);
    /// without one the query keeps its own. Placement, when given, sets the Location, Normal and
    /// caller's section byte of every hit record; without one they keep their initial values.
    XOctreeCheckStatus ActorRadiusCheck(FXActorRadiusCheckResultList& ResultList, const XVector3& Location,
                                        float Radius, const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                                        XWorstResultCache* Cache = nullptr,
                                        const XHitPlacement* Placement = nullptr) const;

    /// ActorRadiusCheck's walk, for a caller that makes its checks and its root test itself (and does
    /// its own work between them): Root is what CheckQueryPreconditions returned, and the query at
    /// Location reaches the box of all components (QueryMissesRootBox is false).
    XOctreeCheckStatus WalkFromRoot(const XOctreeNode& Root, FXActorRadiusCheckResultList& ResultList,
                                    const XVector3& Location, float Radius, const FXCollisionFilterInfo& FilterInfo,
                                    UINT CheckFlags, XWorstResultCache* Cache, const XHitPlacement& Placement) const;

    /// Whether a radius query at Location (in the octree's space) misses the box of all components, as
    /// the query's own root test decides it. Reads the record only; makes no check.
    bool QueryMissesRootBox(const XVector3& Location, float Radius) const;

    /// QueryMissesRootBox for the query's box given by its corners, location minus and plus the radius
    /// in lanes 0 to 2 (lane 3 of both 0, as the query's own test makes them).
    bool QueryBoxMissesRootBox(FVec4 QueryBoxMin, FVec4 QueryBoxMax) const;

    /// The checks a radius query makes before it looks at the location, in the same order and with the
    /// same texts: node 0 exists and has an address, the octree is not empty, the W lanes of the
    /// all-components box are 0. Returns node 0. bKnownNotEmpty: the caller has just found the octree
    /// not empty, so that check cannot fail and is left out.
    template <bool bKnownNotEmpty = false>
    const XOctreeNode& CheckQueryPreconditions() const;

    /// Whether CheckQueryPreconditions<true> would pass: the same conditions, tested without a message.
    bool MeetsQueryPreconditions() const { return Nodes.Num() > 0 && Nodes.GetData() != nullptr && BoxWLanesAreZero(); }

private:
    /// The W lanes of the all-components box are 0 (+0 and -0 alike, a NaN never): every bit of both
    /// but the signs clear.
    bool BoxWLanesAreZero() const
    {
        return ((std::bit_cast<UINT>(AllComponentsBoxMin.W) | std::bit_cast<UINT>(AllComponentsBoxMax.W)) &
                0x7FFFFFFFu) == 0;
    }
};
/// Lanes (bit k for lane k) in which box (BoxMin, BoxMax) lies apart from the query box: its maximum
/// below the query's minimum, or the query's maximum below its minimum. Strict compares, so boxes that
/// only touch overlap. Zero means the boxes overlap.
inline UINT SeparatedLanes(FVec4 BoxMin, FVec4 BoxMax, FVec4 QueryMin, FVec4 QueryMax)
{
    return VEitherLessMask(BoxMax, QueryMin, QueryMax, BoxMin);
}

// Inline, as QueryMissesRootBox: the manager makes these checks for every octree a check passes over.
template <bool bKnownNotEmpty>
inline const XOctreeNode& XOctree::CheckQueryPreconditions() const
{
    using XJob::XOctreeFile;
    const XOctreeNode* NodeItr = Nodes.GetElementPtr(0);
    XJobAssertPointer(XOctreeFile, 1765, NodeItr, "Bad pointer: NodeItr.Get()");
    if constexpr (!bKnownNotEmpty)
    {
        XJobAssert(XOctreeFile, 1771, !IsEmpty(), "!IsEmpty()");
    }
    XJobAssert(XOctreeFile, 1773, BoxWLanesAreZero(), "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f");
    return *NodeItr;
}

// Inline: the manager asks it for every octree a check passes over.
inline bool XOctree::QueryMissesRootBox(const XVector3& Location, float Radius) const
{
    const FVec4 QueryLocation = VSet(Location.X, Location.Y, Location.Z, 0.f);
    const FVec4 RadiusVector = VSet(Radius, Radius, Radius, 0.f);
    return QueryBoxMissesRootBox(VSub(QueryLocation, RadiusVector), VAdd(QueryLocation, RadiusVector));
}

inline bool XOctree::QueryBoxMissesRootBox(FVec4 QueryBoxMin, FVec4 QueryBoxMax) const
{
    // The box of all components, recentred the way the walk bounds its nodes.
    const FVec4 AllMin = VLoad(AllComponentsBoxMin);
    const FVec4 AllExtents = VMul(VSub(VLoad(AllComponentsBoxMax), AllMin), VSplat(0.5f));
    const FVec4 AllCenter = VAdd(AllMin, AllExtents);
    const FVec4 RootMin = VSub(AllCenter, AllExtents);
    const FVec4 RootMax = VAdd(AllCenter, AllExtents);
    return SeparatedLanes(RootMin, RootMax, QueryBoxMin, QueryBoxMax) != 0;
}

static_assert(offsetof(XOctree, CollisionGroupSetup) == 32);
static_assert(offsetof(XOctree, SecondaryCollisionGroupSetup) == 148);
static_assert(offsetof(XOctree, Nodes) == 264);
static_assert(sizeof(TArray<XOctreeNode>) == 16);
static_assert(offsetof(XOctree, TotalNumComponents) == 312);
static_assert(offsetof(XOctree, FloatingSectionIndex) == 316);
static_assert(sizeof(XOctree) == 320);
static_assert(alignof(XOctree) == 16);
static_assert(offsetof(XOctree, AllComponentsBoxMax) == 16);
static_assert(XOctree::FramesForDepth(XOctree::MaxWalkableDepth) <= XOctree::NumTraversalFrames &&
                  XOctree::FramesForDepth(XOctree::MaxWalkableDepth + 1) > XOctree::NumTraversalFrames,
              "MaxWalkableDepth is the deepest octree the traversal stack can walk");
static_assert(std::is_trivially_copyable_v<XOctree>);
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(void*) == 8, "records hold 64-bit addresses read as pointers");
