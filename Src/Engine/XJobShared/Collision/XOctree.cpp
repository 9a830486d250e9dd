#include "Engine/XJobShared/Collision/XOctree.h"

#include "Core/XJobShared/XRawArray.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XCollisionUtility.h"

#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#  include <emmintrin.h>
#  define XOCTREE_USE_SSE2 1
#else
#  define XOCTREE_USE_SSE2 0
#endif

/// One node waiting on the stack: its cube, its component records and its first child.
struct alignas(16) TraversalFrame
{
    XVector4 CenterExtent;                // 0: centre X, Y, Z of the node's cube; W: its half-size
    const CollisionComponent* Components; // 16: the node's first component record
    INT NumComponents;                    // 24: taken as signed: 0 or less walks nothing
    UINT FirstChildIndex;                 // 28: index of child 0, or all bits set for none
};
static_assert(sizeof(TraversalFrame) == 32);
static_assert(std::is_trivially_default_constructible_v<TraversalFrame>);

namespace
{
constexpr const char* XOctreeFile = "Src/Engine/XJobShared/Collision/XOctree.cpp";

/// Frames of the traversal stack. A query that pushes all eight children at every level fills at most
/// 7 x (D - 1) + 8 frames for nodes down to depth D, so octrees of depth 13 fit.
constexpr INT NumTraversalFrames = 96;

constexpr float LargestFiniteFloat = 3.4028235e38f;

// Four-lane float vectors. Every lane operation is a single IEEE operation, so the vector code gives
// the same bits as the same steps written lane by lane.
#if XOCTREE_USE_SSE2
using FVec4 = __m128;

inline FVec4 VLoad(const XVector4& V) { return _mm_loadu_ps(&V.X); }
inline FVec4 VSet(float X, float Y, float Z, float W) { return _mm_setr_ps(X, Y, Z, W); }
inline FVec4 VSplat(float S) { return _mm_set1_ps(S); }
inline FVec4 VAdd(FVec4 A, FVec4 B) { return _mm_add_ps(A, B); }
inline FVec4 VSub(FVec4 A, FVec4 B) { return _mm_sub_ps(A, B); }
inline FVec4 VMul(FVec4 A, FVec4 B) { return _mm_mul_ps(A, B); }
inline void VStore(XVector4& Out, FVec4 V) { _mm_storeu_ps(&Out.X, V); }
inline float VGetW(FVec4 V) { return _mm_cvtss_f32(_mm_shuffle_ps(V, V, _MM_SHUFFLE(3, 3, 3, 3))); }

/// Bit k set when lane k of A is less than lane k of B.
inline UINT VLessMask(FVec4 A, FVec4 B) { return static_cast<UINT>(_mm_movemask_ps(_mm_cmplt_ps(A, B))); }

/// Lanes of Pick where Mask is all ones, else lanes of Other.
inline FVec4 VSelect(FVec4 Mask, FVec4 Pick, FVec4 Other)
{
    return _mm_or_ps(_mm_and_ps(Mask, Pick), _mm_andnot_ps(Mask, Other));
}
#else
struct FVec4
{
    float L[4];
};

inline FVec4 VLoad(const XVector4& V) { return {{V.X, V.Y, V.Z, V.W}}; }
inline FVec4 VSet(float X, float Y, float Z, float W) { return {{X, Y, Z, W}}; }
inline FVec4 VSplat(float S) { return {{S, S, S, S}}; }
inline FVec4 VAdd(FVec4 A, FVec4 B) { return {{A.L[0] + B.L[0], A.L[1] + B.L[1], A.L[2] + B.L[2], A.L[3] + B.L[3]}}; }
inline FVec4 VSub(FVec4 A, FVec4 B) { return {{A.L[0] - B.L[0], A.L[1] - B.L[1], A.L[2] - B.L[2], A.L[3] - B.L[3]}}; }
inline FVec4 VMul(FVec4 A, FVec4 B) { return {{A.L[0] * B.L[0], A.L[1] * B.L[1], A.L[2] * B.L[2], A.L[3] * B.L[3]}}; }
inline void VStore(XVector4& Out, FVec4 V) { Out = {V.L[0], V.L[1], V.L[2], V.L[3]}; }
inline float VGetW(FVec4 V) { return V.L[3]; }

inline UINT VLessMask(FVec4 A, FVec4 B)
{
    UINT Mask = 0;
    for (UINT k = 0; k < 4; ++k)
    {
        Mask |= (A.L[k] < B.L[k] ? 1u : 0u) << k;
    }
    return Mask;
}
#endif

/// Lanes (bit k for lane k) in which box (BoxMin, BoxMax) lies apart from the query box: its maximum
/// below the query's minimum, or the query's maximum below its minimum. Strict compares, so boxes that
/// only touch overlap. Zero means the boxes overlap.
inline UINT SeparatedLanes(FVec4 BoxMin, FVec4 BoxMax, FVec4 QueryMin, FVec4 QueryMax)
{
    return VLessMask(BoxMax, QueryMin) | VLessMask(QueryMax, BoxMin);
}

/// The minimum and maximum corners of a component's box; only X, Y and Z are used.
struct XComponentBounds
{
    FVec4 Min;
    FVec4 Max;
};

/// The point of Box nearest to Point, per axis: the minimum if it lies above the coordinate, else the
/// coordinate if the maximum lies above it, else the maximum. Fourth lanes carry no meaning.
inline FVec4 ClosestPointOnBox(const XComponentBounds& Box, FVec4 Point)
{
#if XOCTREE_USE_SSE2
    // minps(P, Max) is "Max > P ? P : Max" lane for lane, NaN included; the minimum is then taken where
    // it lies above P. This is the branching form exactly, for any box, inverted or not.
    const FVec4 BelowMax = _mm_min_ps(Point, Box.Max);
    return VSelect(_mm_cmpgt_ps(Box.Min, Point), Box.Min, BelowMax);
#else
    FVec4 Closest;
    for (int k = 0; k < 4; ++k)
    {
        Closest.L[k] = Box.Min.L[k] > Point.L[k] ? Box.Min.L[k] : (Box.Max.L[k] > Point.L[k] ? Point.L[k] : Box.Max.L[k]);
    }
    return Closest;
#endif
}

/// Squared distance from Location to the nearest point of LocalBounds, summed (dX dX + dY dY) + dZ dZ.
inline float DistanceSquaredToBox(const XComponentBounds& LocalBounds, FVec4 Location)
{
    const FVec4 LocalBoundsClosestPoint = ClosestPointOnBox(LocalBounds, Location);
    const FVec4 Delta = VSub(Location, LocalBoundsClosestPoint);
    const FVec4 Squares = VMul(Delta, Delta);
#if XOCTREE_USE_SSE2
    const __m128 SumXY = _mm_add_ss(Squares, _mm_shuffle_ps(Squares, Squares, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(_mm_add_ss(SumXY, _mm_shuffle_ps(Squares, Squares, _MM_SHUFFLE(2, 2, 2, 2))));
#else
    return (Squares.L[0] + Squares.L[1]) + Squares.L[2];
#endif
}

#if XOCTREE_USE_SSE2
/// Lane masks that pick the positive half of each axis for child i: X for bit 2, Y for bit 1, Z for bit 0.
alignas(16) constexpr UINT ChildLaneMasks[XOctree::TC_MaxChildNodes][4] = {
    {0u, 0u, 0u, 0u},   {0u, 0u, ~0u, 0u},   {0u, ~0u, 0u, 0u},   {0u, ~0u, ~0u, 0u},
    {~0u, 0u, 0u, 0u},  {~0u, 0u, ~0u, 0u},  {~0u, ~0u, 0u, 0u},  {~0u, ~0u, ~0u, 0u},
};
#endif

/// Centre of child i from the centres of the negative and the positive halves (fourth lane 0).
inline FVec4 ChildCenterOf(INT i, FVec4 NegativeHalfCenter, FVec4 PositiveHalfCenter)
{
#if XOCTREE_USE_SSE2
    const FVec4 Mask = _mm_load_ps(reinterpret_cast<const float*>(ChildLaneMasks[i]));
    return VSelect(Mask, PositiveHalfCenter, NegativeHalfCenter);
#else
    return VSet((i & 4) != 0 ? PositiveHalfCenter.L[0] : NegativeHalfCenter.L[0],
                (i & 2) != 0 ? PositiveHalfCenter.L[1] : NegativeHalfCenter.L[1],
                (i & 1) != 0 ? PositiveHalfCenter.L[2] : NegativeHalfCenter.L[2], 0.f);
#endif
}

/// Children whose loose boxes overlap the query box, bit i for child i, by the lanes in which the
/// loose box of the negative half (bits 0 to 2 of the index, for X, Y, Z) and of the positive half (bits
/// 3 to 5) lie apart from it. Child i's loose box takes, on each axis, the interval of the negative or
/// the positive half, so two interval tests per axis decide all eight boxes with the same comparisons a
/// box-by-box test would make.
constexpr std::array<std::uint8_t, 64> MakeOverlapTable()
{
    std::array<std::uint8_t, 64> Table{};
    for (UINT Apart = 0; Apart < 64; ++Apart)
    {
        const UINT NegativeApart = Apart & 7u;
        const UINT PositiveApart = Apart >> 3;
        for (UINT i = 0; i < static_cast<UINT>(XOctree::TC_MaxChildNodes); ++i)
        {
            const UINT ApartX = ((i & 4u) != 0 ? PositiveApart : NegativeApart) & 1u;
            const UINT ApartY = ((i & 2u) != 0 ? PositiveApart : NegativeApart) & 2u;
            const UINT ApartZ = ((i & 1u) != 0 ? PositiveApart : NegativeApart) & 4u;
            if ((ApartX | ApartY | ApartZ) == 0)
            {
                Table[Apart] = static_cast<std::uint8_t>(Table[Apart] | (1u << i));
            }
        }
    }
    return Table;
}
constexpr std::array<std::uint8_t, 64> OverlapTable = MakeOverlapTable();

/// Fills Frame for node NodeIndex of Nodes with its cube (centre X, Y, Z; half-size in W), its
/// component records and its first child, checking what the frame's own fill checks.
inline void InitFrame(TraversalFrame& Frame, const TArray<XOctreeNode>& Nodes, const XOctreeNode& Node,
                      const XVector4& CenterExtent, INT NodeIndex)
{
    XJobAssert(XOctreeFile, 1971, NodeIndex >= 0 && NodeIndex < Nodes.Num(), "Index >= 0 && Index < Nodes.Num()");
    const XRawArray<CollisionComponent> Components(Node.Components(), Node.NumComponents);
    Frame.Components = Components.GetData();
    Frame.NumComponents = Components.Num();
    Frame.FirstChildIndex = XOctree::GetFirstChildIndex(Node);
    Frame.CenterExtent = CenterExtent;
}
} // namespace

const XOctreeNode& XOctree::CheckQueryPreconditions() const
{
    const XOctreeNode* NodeItr = Nodes.GetElementPtr(0);
    XJobAssertPointer(XOctreeFile, 1765, NodeItr, "Bad pointer: NodeItr.Get()");
    XJobAssert(XOctreeFile, 1771, !IsEmpty(), "!IsEmpty()");
    XJobAssert(XOctreeFile, 1773, AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f,
               "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f");
    return *NodeItr;
}

XOctreeCheckStatus XOctree::ActorRadiusCheck(FXActorRadiusCheckResultList& ResultList, const XVector3& Location,
                                             float Radius, const FXCollisionFilterInfo& FilterInfo,
                                             UINT CheckFlags, std::uint64_t* StoredSlots,
                                             XWorstResultCache* Cache) const
{
    // Set-up. The location and radius enter no check, so the checks run first.
    XOctreeCheckStatus Result{1, 0, LargestFiniteFloat};
    if (StoredSlots != nullptr)
    {
        *StoredSlots = 0;
    }
    const XOctreeNode& Root = CheckQueryPreconditions();

    const FVec4 QueryLocation = VSet(Location.X, Location.Y, Location.Z, 0.f);
    const FVec4 RadiusVector = VSet(Radius, Radius, Radius, 0.f);
    const float RadiusSquared = Radius * Radius;
    const FVec4 QueryBoxMin = VSub(QueryLocation, RadiusVector);
    const FVec4 QueryBoxMax = VAdd(QueryLocation, RadiusVector);

    // The root is bounded by the box of all components, recentred the way the walk bounds its nodes.
    const FVec4 AllMin = VLoad(AllComponentsBoxMin);
    const FVec4 AllExtents = VMul(VSub(VLoad(AllComponentsBoxMax), AllMin), VSplat(0.5f));
    const FVec4 AllCenter = VAdd(AllMin, AllExtents);
    if (SeparatedLanes(VSub(AllCenter, AllExtents), VAdd(AllCenter, AllExtents), QueryBoxMin, QueryBoxMax) != 0)
    {
        return Result;
    }
    TTraversalStack<TraversalFrame, NumTraversalFrames> Stack;
    InitFrame(Stack.Push(), Nodes, Root, XVector4{0.f, 0.f, 0.f, RootExtent}, 0);

    // Loop-invariant copies: the result list's stores cannot alias them. The query's group is checked
    // by every group test; while it and a component's group are in range the test is one bit of the
    // query's row, and otherwise GroupsCollide fails exactly as it would have.
    XWorstResultCache OwnCache;
    XWorstResultCache& ListCache = Cache != nullptr ? *Cache : OwnCache;
    const XCollisionGroupSetup& GroupSetup = GetCollisionGroupSetup(CheckFlags);
    const UINT QueryChannels = FilterInfo.ChannelMask;
    const QWORD QueryOwnerId = FilterInfo.OwnerId();
    const INT QueryGroup = FilterInfo.CollisionGroup;
    const bool bQueryGroupInRange = QueryGroup >= 0 && QueryGroup < CG_MAX;
    const UINT QueryGroupRow = bQueryGroupInRange ? GroupSetup.Rows[QueryGroup] : 0u;
    const std::uint8_t SectionByte = static_cast<std::uint8_t>(static_cast<UINT>(FloatingSectionIndex) & 0xFFu);
    std::uint64_t WrittenSlots = 0;

    // Walk: pre-order, depth first; children are pushed 0 to 7, so child 7 comes off first.
    while (!Stack.IsEmpty())
    {
        const TraversalFrame Node = Stack.Top();
        Stack.Pop();

        // The node's records in array order, 64 bytes apart, up to the end the count gives (addresses
        // as integers, the way the array iterator walks them).
        const UPTRINT End = reinterpret_cast<UPTRINT>(Node.Components) +
                            static_cast<UPTRINT>(static_cast<std::intptr_t>(Node.NumComponents) *
                                                 static_cast<std::intptr_t>(sizeof(CollisionComponent)));
        for (UPTRINT Address = reinterpret_cast<UPTRINT>(Node.Components); Address < End;
             Address += sizeof(CollisionComponent))
        {
            const CollisionComponent& Component = *reinterpret_cast<const CollisionComponent*>(Address);
            if ((QueryChannels & Component.FilterInfo.ChannelMask) == 0)
            {
                continue;
            }
            if (QueryOwnerId != 0 && Component.FilterInfo.OwnerId() == QueryOwnerId)
            {
                continue;
            }
            const INT ComponentGroup = Component.FilterInfo.CollisionGroup;
            if (bQueryGroupInRange && static_cast<UINT>(ComponentGroup) < static_cast<UINT>(CG_MAX)) [[likely]]
            {
                if ((QueryGroupRow & (1u << static_cast<UINT>(ComponentGroup))) == 0)
                {
                    continue;
                }
            }
            else if (!GroupSetup.GroupsCollide(static_cast<ECollisionGroup>(QueryGroup),
                                               static_cast<ECollisionGroup>(ComponentGroup)))
            {
                continue;
            }

            // The exact test: a distance of exactly the radius is a hit. With a squared radius of 0 a
            // hit's Time is 0 rather than 0 / 0.
            const XComponentBounds LocalBounds{VLoad(Component.ComponentAABBMin), VLoad(Component.ComponentAABBMax)};
            const float DistanceSquared = DistanceSquaredToBox(LocalBounds, QueryLocation);
            if (DistanceSquared > RadiusSquared)
            {
                continue;
            }
            const float Time = RadiusSquared == 0.f ? 0.f : DistanceSquared / RadiusSquared;
            const INT Slot = ResultList.AddHitResult(Time, SectionByte, Component.Owner(), ListCache);
            if (Slot >= 0)
            {
                WrittenSlots |= std::uint64_t{1} << Slot;
            }
            Result.bNothingFound = 0;
        }

        if (Node.FirstChildIndex == ~UINT{0})
        {
            continue;
        }

        // Child i's centre is the node's centre moved by ChildExtent towards its octant; its loose box
        // reaches twice ChildExtent from that centre.
        const float ChildExtent = 0.5f * Node.CenterExtent.W;
        const float LooseExtent = ChildExtent * 2.0f;
        const FVec4 LooseChildExtents = VSet(LooseExtent, LooseExtent, LooseExtent, 0.f);
        const FVec4 NodeCenter = VSet(Node.CenterExtent.X, Node.CenterExtent.Y, Node.CenterExtent.Z, 0.f);
        const float NegativeOffset = -1.f * ChildExtent;
        const float PositiveOffset = 1.f * ChildExtent;
        const FVec4 NegativeHalfCenter = VAdd(NodeCenter, VSet(NegativeOffset, NegativeOffset, NegativeOffset, 0.f));
        const FVec4 PositiveHalfCenter = VAdd(NodeCenter, VSet(PositiveOffset, PositiveOffset, PositiveOffset, 0.f));
        XJobAssert(XOctreeFile, 1838,
                   VGetW(NegativeHalfCenter) == 0.f && VGetW(PositiveHalfCenter) == 0.f && VGetW(LooseChildExtents) == 0.f,
                   "ChildCenter.W == 0.f && LooseChildExtents.W == 0.f");

        const UINT NegativeApart = SeparatedLanes(VSub(NegativeHalfCenter, LooseChildExtents),
                                                  VAdd(NegativeHalfCenter, LooseChildExtents), QueryBoxMin, QueryBoxMax);
        const UINT PositiveApart = SeparatedLanes(VSub(PositiveHalfCenter, LooseChildExtents),
                                                  VAdd(PositiveHalfCenter, LooseChildExtents), QueryBoxMin, QueryBoxMax);
        // The fourth lanes of both boxes are 0, so lane 3 never separates them.
        for (UINT Overlapping = OverlapTable[(NegativeApart & 7u) | ((PositiveApart & 7u) << 3)]; Overlapping != 0;
             Overlapping &= Overlapping - 1)
        {
            const INT i = std::countr_zero(Overlapping);
            const INT ChildIndex = static_cast<INT>(Node.FirstChildIndex) + i;
            const XOctreeNode* ChildNodeItr = Nodes.GetElementPtr(ChildIndex);
            XJobAssertPointer(XOctreeFile, 1845, ChildNodeItr, "Bad pointer: ChildNodeItr.Get()");
            if (ChildNodeItr->NumComponents <= 0 && ChildNodeItr->ChildBlockIndex == XOctreeNode::NoChildren)
            {
                continue; // an empty leaf
            }
            TraversalFrame& Frame = Stack.Push();
            XVector4 ChildCenterExtent;
            VStore(ChildCenterExtent, ChildCenterOf(i, NegativeHalfCenter, PositiveHalfCenter));
            ChildCenterExtent.W = ChildExtent;
            InitFrame(Frame, Nodes, *ChildNodeItr, ChildCenterExtent, ChildIndex);
        }
    }
    if (StoredSlots != nullptr)
    {
        *StoredSlots = WrittenSlots;
    }
    return Result;
}
