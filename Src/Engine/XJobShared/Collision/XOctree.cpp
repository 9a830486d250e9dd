#include "Engine/XJobShared/Collision/XOctree.h"

#include "Core/XJobShared/XBase/XFloat4.h"
#include "Core/XJobShared/XRawArray.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XCollisionUtility.h"
#include "Engine/XJobShared/Collision/XComponentScan.h"

#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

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

constexpr float LargestFiniteFloat = 3.4028235e38f;

/// Lanes (bit k for lane k) in which box (BoxMin, BoxMax) lies apart from the query box: its maximum
/// below the query's minimum, or the query's maximum below its minimum. Strict compares, so boxes that
/// only touch overlap. Zero means the boxes overlap.
inline UINT SeparatedLanes(FVec4 BoxMin, FVec4 BoxMax, FVec4 QueryMin, FVec4 QueryMax)
{
    return VLessMask(BoxMax, QueryMin) | VLessMask(QueryMax, BoxMin);
}

#if XJOB_HAS_SSE2
/// Lane masks that pick the positive half of each axis for child i: X for bit 2, Y for bit 1, Z for bit 0.
alignas(16) constexpr UINT ChildLaneMasks[XOctree::TC_MaxChildNodes][4] = {
    {0u, 0u, 0u, 0u},  {0u, 0u, ~0u, 0u},  {0u, ~0u, 0u, 0u},  {0u, ~0u, ~0u, 0u},
    {~0u, 0u, 0u, 0u}, {~0u, 0u, ~0u, 0u}, {~0u, ~0u, 0u, 0u}, {~0u, ~0u, ~0u, 0u},
};
#endif

/// Centre of child i from the centres of the negative and the positive halves (fourth lane 0).
inline FVec4 ChildCenterOf(INT i, FVec4 NegativeHalfCenter, FVec4 PositiveHalfCenter)
{
#if XJOB_HAS_SSE2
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

/// Fills Frame for node NodeIndex of Nodes with its cube (Center's X, Y, Z and the half-size Extent), its
/// component records and its first child, checking what the frame's own fill checks.
inline void InitFrame(TraversalFrame& Frame, const TArray<XOctreeNode>& Nodes, const XOctreeNode& Node, FVec4 Center,
                      float Extent, INT NodeIndex)
{
    XJobAssert(XOctreeFile, 1971, NodeIndex >= 0 && NodeIndex < Nodes.Num(), "Index >= 0 && Index < Nodes.Num()");
    const XRawArray<CollisionComponent> Components(Node.Components(), Node.NumComponents);
    Frame.Components = Components.GetData();
    Frame.NumComponents = Components.Num();
    Frame.FirstChildIndex = XOctree::GetFirstChildIndex(Node);
    VStore(Frame.CenterExtent, Center);
    Frame.CenterExtent.W = Extent;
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
                                             float Radius, const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                                             std::uint64_t* StoredSlots, XWorstResultCache* Cache) const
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
    TTraversalStack<TraversalFrame, XOctree::NumTraversalFrames> Stack;
    InitFrame(Stack.Push(), Nodes, Root, VSet(0.f, 0.f, 0.f, 0.f), RootExtent, 0);

    XWorstResultCache OwnCache;
    XComponentScan Components(*this, ResultList, Cache != nullptr ? *Cache : OwnCache, QueryLocation, RadiusSquared,
                              FilterInfo, CheckFlags);

    // Walk: pre-order, depth first; children are pushed 0 to 7, so child 7 comes off first.
    while (!Stack.IsEmpty())
    {
        const TraversalFrame Node = Stack.Top();
        Stack.Pop();

        // The node's records in array order, 64 bytes apart, up to the end the count gives (addresses
        // as integers, the way the array iterator walks them).
        const UPTRINT First = reinterpret_cast<UPTRINT>(Node.Components);
        Components.Scan(First, First + static_cast<UPTRINT>(static_cast<std::intptr_t>(Node.NumComponents) *
                                                            static_cast<std::intptr_t>(sizeof(CollisionComponent))));

        if (Node.FirstChildIndex == ~UINT{0})
        {
            continue;
        }

        // Child i's centre is the node's centre moved by ChildExtent towards its octant; its loose box
        // reaches twice ChildExtent from that centre.
        const float ChildExtent = 0.5f * Node.CenterExtent.W;
        const float LooseExtent = ChildExtent * 2.0f;
        const FVec4 LooseChildExtents = VSplatXYZ(LooseExtent);
        const FVec4 NodeCenter = VLoadXYZ(Node.CenterExtent);
        const FVec4 NegativeHalfCenter = VAdd(NodeCenter, VSplatXYZ(-1.f * ChildExtent));
        const FVec4 PositiveHalfCenter = VAdd(NodeCenter, VSplatXYZ(1.f * ChildExtent));
        XJobAssert(XOctreeFile, 1838, VAllWZero(NegativeHalfCenter, PositiveHalfCenter, LooseChildExtents),
                   "ChildCenter.W == 0.f && LooseChildExtents.W == 0.f");
        // A child's frame carries its centre with its half-size in W.

        const UINT NegativeApart =
            SeparatedLanes(VSub(NegativeHalfCenter, LooseChildExtents), VAdd(NegativeHalfCenter, LooseChildExtents),
                           QueryBoxMin, QueryBoxMax);
        const UINT PositiveApart =
            SeparatedLanes(VSub(PositiveHalfCenter, LooseChildExtents), VAdd(PositiveHalfCenter, LooseChildExtents),
                           QueryBoxMin, QueryBoxMax);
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
            InitFrame(Frame, Nodes, *ChildNodeItr, ChildCenterOf(i, NegativeHalfCenter, PositiveHalfCenter),
                      ChildExtent, ChildIndex);
        }
    }
    if (StoredSlots != nullptr)
    {
        *StoredSlots = Components.WrittenSlots;
    }
    Result.bNothingFound = Components.bFoundAny ? 0u : 1u;
    return Result;
}
