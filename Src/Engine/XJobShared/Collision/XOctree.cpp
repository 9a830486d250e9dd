#include "Engine/XJobShared/Collision/XOctree.h"

#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Core/XJobShared/XBase/XFloat4.h"
#include "Core/XJobShared/XRawArray.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XCollisionUtility.h"
#include "Engine/XJobShared/Collision/XComponentScan.h"

#if XJOB_AVX2_DISPATCH
#    include <immintrin.h>
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

/// One node waiting on the stack: its cube and the node itself, whose component records (their address
/// checked when the node was pushed) and first child are read from it when it is walked. The job writes
/// only its output list while it walks, so the node's fields read then are those read at the push.
struct alignas(16) TraversalFrame
{
    XVector4 CenterExtent;   // 0: centre X, Y, Z of the node's cube; W: its half-size
    const XOctreeNode* Node; // 16
};
static_assert(sizeof(TraversalFrame) == 32);
static_assert(std::is_trivially_default_constructible_v<TraversalFrame>);

namespace
{
using XJob::XOctreeFile;

/// A walked node's first child index, from its child block: block * 8 + 1, also for the block number
/// that stands for none, so that it needs no branch. That value, NoChildrenFirstIndex, lies above the
/// first child of every real block.
constexpr UINT FirstChildIndexOf(std::uint16_t ChildBlockIndex)
{
    return static_cast<UINT>(ChildBlockIndex) * static_cast<UINT>(XOctree::TC_MaxChildNodes) + 1u;
}
constexpr UINT NoChildrenFirstIndex = FirstChildIndexOf(XOctreeNode::NoChildren);
static_assert(NoChildrenFirstIndex > FirstChildIndexOf(XOctreeNode::NoChildren - 1));

constexpr float LargestFiniteFloat = 3.4028235e38f;

#if XJOB_HAS_SSE2
/// Lane masks that pick the positive half of each axis for child i: X for bit 2, Y for bit 1, Z for bit 0;
/// the fourth lane always from the positive half.
alignas(16) constexpr UINT ChildLaneMasks[XOctree::TC_MaxChildNodes][4] = {
    {0u, 0u, 0u, ~0u},  {0u, 0u, ~0u, ~0u},  {0u, ~0u, 0u, ~0u},  {0u, ~0u, ~0u, ~0u},
    {~0u, 0u, 0u, ~0u}, {~0u, 0u, ~0u, ~0u}, {~0u, ~0u, 0u, ~0u}, {~0u, ~0u, ~0u, ~0u},
};
#endif

#if XJOB_AVX2_DISPATCH
/// The lanes of PositiveHalfCenter where Mask is all ones, of NegativeHalfCenter where it is zero: one
/// blend. Inlined only into code built for AVX2.
XJOB_TARGET_AVX2 inline FVec4 ChildCenterOfAvx2(__m128 Mask, FVec4 NegativeHalfCenter, FVec4 PositiveHalfCenter)
{
    return _mm_blendv_ps(NegativeHalfCenter, PositiveHalfCenter, Mask);
}
#endif

/// Centre of child i from the centres of the negative and the positive halves, with the fourth lane of
/// the positive half.
template <bool bAvx2>
XJOB_FORCE_INLINE FVec4 ChildCenterOf(UINT i, FVec4 NegativeHalfCenter, FVec4 PositiveHalfCenter)
{
#if XJOB_HAS_SSE2
    __m128 Mask = _mm_load_ps(reinterpret_cast<const float*>(ChildLaneMasks[i]));
#    if XJOB_AVX2_DISPATCH
    if constexpr (bAvx2)
    {
        // Opaque, or GCC rebuilds the blend's sign test as a comparison against zero first.
        XJOB_OPAQUE_VECTOR(Mask);
        return ChildCenterOfAvx2(Mask, NegativeHalfCenter, PositiveHalfCenter);
    }
#    endif
    return _mm_or_ps(_mm_and_ps(Mask, PositiveHalfCenter), _mm_andnot_ps(Mask, NegativeHalfCenter));
#else
    return VSet((i & 4) != 0 ? PositiveHalfCenter.L[0] : NegativeHalfCenter.L[0],
                (i & 2) != 0 ? PositiveHalfCenter.L[1] : NegativeHalfCenter.L[1],
                (i & 1) != 0 ? PositiveHalfCenter.L[2] : NegativeHalfCenter.L[2], PositiveHalfCenter.L[3]);
#endif
}

/// The node being walked: its cube (centre X, Y, Z; half-size in W) and the node, as a frame holds them.
struct XWalkNode
{
    FVec4 CenterExtent;
    const XOctreeNode* Node;
};

XJOB_FORCE_INLINE void StoreFrame(TraversalFrame& Frame, const XWalkNode& Node)
{
    VStoreAligned(Frame.CenterExtent, Node.CenterExtent);
    Frame.Node = Node.Node;
}

XJOB_FORCE_INLINE XWalkNode LoadFrame(const TraversalFrame& Frame)
{
    return XWalkNode{VLoadAligned(Frame.CenterExtent), Frame.Node};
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

#if XJOB_AVX2_DISPATCH
/// OverlapTable by the eight lanes' bits of both halves' tests as one mask: the negative half's X, Y, Z
/// in bits 0 to 2, the positive half's in bits 4 to 6; the fourth lanes' bits (3 and 7) are not read.
constexpr std::array<std::uint8_t, 256> MakeEightLaneOverlapTable()
{
    std::array<std::uint8_t, 256> Table{};
    for (UINT Lanes = 0; Lanes < 256; ++Lanes)
    {
        Table[Lanes] = OverlapTable[(Lanes & 7u) | ((Lanes >> 1) & 0x38u)];
    }
    return Table;
}
constexpr std::array<std::uint8_t, 256> EightLaneOverlapTable = MakeEightLaneOverlapTable();

/// The query box in both halves of eight lanes, as the AVX2 child test compares it: made once a query.
struct XQueryBox8
{
    __m256 Min;
    __m256 Max;

    XJOB_TARGET_AVX2 void Set(const FVec4& QueryMin, const FVec4& QueryMax)
    {
        Min = _mm256_broadcast_ps(&QueryMin);
        Max = _mm256_broadcast_ps(&QueryMax);
    }
};

/// The children of node CenterExtent whose loose boxes overlap the query box, with the centres of the
/// negative and the positive half: the steps of the SSE2 path (ChildExtent = 0.5 W, the halves' centres
/// the node's centre minus and plus it, the loose boxes twice it from them, the tests of
/// SeparatedLanes), both halves at once in the eight lanes. Inlined only into code built for AVX2.
XJOB_TARGET_AVX2 inline UINT OverlappingChildrenAvx2(FVec4 CenterExtent, const XQueryBox8& QueryBox,
                                                     FVec4& NegativeHalfCenter, FVec4& PositiveHalfCenter)
{
    const __m256 Node = _mm256_insertf128_ps(_mm256_castps128_ps256(CenterExtent), CenterExtent, 1);
    const __m256 ChildExtent = _mm256_mul_ps(_mm256_permute_ps(Node, _MM_SHUFFLE(3, 3, 3, 3)), _mm256_set1_ps(0.5f));
    // -1 * ChildExtent in the negative half's lanes (the product is the negation), the node's centre
    // with a zero fourth lane in both.
    const __m256 Signed = _mm256_xor_ps(ChildExtent, _mm256_setr_ps(-0.f, -0.f, -0.f, -0.f, 0.f, 0.f, 0.f, 0.f));
    const __m256 NodeCenter = _mm256_and_ps(Node, _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0)));
    const __m256 Centers = _mm256_add_ps(NodeCenter, Signed);
    const __m256 Loose = _mm256_add_ps(ChildExtent, ChildExtent); // ChildExtent * 2, exactly
    const __m256 BoxMin = _mm256_sub_ps(Centers, Loose);
    const __m256 BoxMax = _mm256_add_ps(Centers, Loose);
    // QueryMax < BoxMin tested as BoxMin > QueryMax: the same answer for every input, NaN included, with
    // the query's side as the operand that may be read from memory.
    const auto Apart = static_cast<UINT>(_mm256_movemask_ps(_mm256_or_ps(
        _mm256_cmp_ps(BoxMax, QueryBox.Min, _CMP_LT_OS), _mm256_cmp_ps(BoxMin, QueryBox.Max, _CMP_GT_OS))));
    NegativeHalfCenter = _mm256_castps256_ps128(Centers);
    PositiveHalfCenter = _mm256_extractf128_ps(Centers, 1);
    return EightLaneOverlapTable[Apart];
}
#endif

/// The number of children in an overlap mask (a table: the baseline instruction set has no population
/// count instruction, and the library's costs twenty).
constexpr std::array<std::uint8_t, 256> MakeChildCountTable()
{
    std::array<std::uint8_t, 256> Table{};
    for (UINT Mask = 0; Mask < 256; ++Mask)
    {
        Table[Mask] = static_cast<std::uint8_t>(std::popcount(Mask));
    }
    return Table;
}
constexpr std::array<std::uint8_t, 256> ChildCount = MakeChildCountTable();

/// Fills Frame for node NodeIndex of Nodes with its cube (Center's X, Y, Z and the half-size Extent) and
/// the node, checking what the frame's own fill checks (the index, the component records' address).
inline void InitFrame(TraversalFrame& Frame, const TArray<XOctreeNode>& Nodes, const XOctreeNode& Node, FVec4 Center,
                      float Extent, INT NodeIndex)
{
    XJobAssert(XOctreeFile, 1971, NodeIndex >= 0 && NodeIndex < Nodes.Num(), "Index >= 0 && Index < Nodes.Num()");
    [[maybe_unused]] const XRawArray<CollisionComponent> Components(Node.Components(), Node.NumComponents);
    Frame.Node = &Node;
    VStore(Frame.CenterExtent, Center);
    Frame.CenterExtent.W = Extent;
}

} // namespace

namespace
{

/// Child i of a node whose child checks are proven (Children: its first child): false for an empty leaf,
/// else true with the child's walk values in Child, after the check that a child with components has
/// their address (the scan's waiting records first, so that texts keep their order).
template <bool bAvx2>
XJOB_FORCE_INLINE bool ReadChild(const XOctreeNode* Children, UINT i, FVec4 NegativeHalfCenter,
                                 FVec4 PositiveHalfCenter, XComponentScan& Components, XWalkNode& Child)
{
    const XOctreeNode& Node = Children[i];
    const INT NumComponents = Node.NumComponents;
    const std::uint16_t ChildBlockIndex = Node.ChildBlockIndex;
    if (NumComponents <= 0 && ChildBlockIndex == XOctreeNode::NoChildren)
    {
        return false; // an empty leaf
    }
    const CollisionComponent* const NodeComponents = Node.Components();
    if (!NodeComponents && NumComponents != 0) [[unlikely]]
    {
        Components.template Flush<bAvx2>();
        XJobAssert(XJob::XRawArrayFile, 71, NodeComponents || !NumComponents, "InData || !InArrayNum");
    }
    Child = XWalkNode{ChildCenterOf<bAvx2>(i, NegativeHalfCenter, PositiveHalfCenter), &Node};
    return true;
}

/// The radius query's walk, from the root (whose box the query reaches) on. Each node's checks are made
/// once where they provably hold for all its children (child indices within the node array, an array
/// that cannot wrap past the end of the address space, room on the stack for every child pushed); a node
/// that fails that proof takes the per-child path, which makes every check in its turn with the same
/// texts, after the scan's waiting records. The stack's top and the node being walked are local
/// variables, which the compiler keeps in registers (a stack object whose index lives in it is reloaded
/// and stored at every step). Compiled twice, for SSE2 and for AVX2 (the same operations in the
/// three-operand encoding).
template <bool bAvx2>
XJOB_FORCE_INLINE XOctreeCheckStatus RadiusQuery(const XOctree& Octree, const XOctreeNode& Root,
                                                 FXActorRadiusCheckResultList& ResultList, const XVector3& Location,
                                                 float Radius, const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                                                 XWorstResultCache* Cache, const XHitPlacement& Placement)
{
    XOctreeCheckStatus Result{1, 0, LargestFiniteFloat};
    const FVec4 QueryLocation = VSet(Location.X, Location.Y, Location.Z, 0.f);
    const FVec4 RadiusVector = VSet(Radius, Radius, Radius, 0.f);
    const float RadiusSquared = Radius * Radius;
    const FVec4 QueryBoxMin = VSub(QueryLocation, RadiusVector);
    const FVec4 QueryBoxMax = VAdd(QueryLocation, RadiusVector);
    const TArray<XOctreeNode>& Nodes = Octree.Nodes;
    TTraversalStack<TraversalFrame, XOctree::NumTraversalFrames> Stack;
    TraversalFrame* const Frames = Stack.FrameData();
    constexpr INT NumFrames = XOctree::NumTraversalFrames;

    // The root's frame, filled with its checks, is the first node walked.
    TraversalFrame RootFrame;
    InitFrame(RootFrame, Nodes, Root, VSet(0.f, 0.f, 0.f, 0.f), XOctree::RootExtent, 0);
    XWalkNode Current = LoadFrame(RootFrame);
    // The frame above the top one waiting on the stack (Frames when none waits): a pointer, so that a
    // push or a pop is one store or load at it and one step.
    TraversalFrame* NextFrame = Frames;
    // With the top at or below it, all eight children of a node fit: their count need not be looked up.
    const TraversalFrame* const LastFrameForEightPushes = Frames + (NumFrames - XOctree::TC_MaxChildNodes);

    // Every child index below the node count gives a node address that is not null.
    const INT NumNodes = Nodes.Num();
    const UPTRINT NodesAddress = reinterpret_cast<UPTRINT>(Nodes.GetData());
    const bool bNodesAddressable = NodesAddress != 0 && NumNodes > 0 &&
                                   NodesAddress <= ~UPTRINT{0} - static_cast<UPTRINT>(NumNodes) * sizeof(XOctreeNode);
    const UINT ProvenChildLimit = bNodesAddressable ? static_cast<UINT>(NumNodes) : 0u;

    XWorstResultCache OwnCache;
    XComponentScan Components(Octree, ResultList, Cache != nullptr ? *Cache : OwnCache, QueryLocation, RadiusSquared,
                              FilterInfo, CheckFlags, Placement);
#if XJOB_AVX2_DISPATCH
    XQueryBox8 QueryBox8;
    if constexpr (bAvx2)
    {
        Components.PrepareAvx2();
        QueryBox8.Set(QueryBoxMin, QueryBoxMax);
    }
#endif

    // Walk: pre-order, depth first; children are pushed 0 to 7, so child 7 comes off first.
    for (;;)
    {
        // The node's records in array order, 64 bytes apart, up to the end the count gives (addresses
        // as integers, the way the array iterator walks them).
        const XOctreeNode& Node = *Current.Node;
        const UPTRINT First = reinterpret_cast<UPTRINT>(Node.Components());
        Components.template Scan<bAvx2>(
            First, First + static_cast<UPTRINT>(static_cast<std::intptr_t>(Node.NumComponents) *
                                                static_cast<std::intptr_t>(sizeof(CollisionComponent))));

        const UINT FirstChildIndex = FirstChildIndexOf(Node.ChildBlockIndex);
        if (FirstChildIndex != NoChildrenFirstIndex)
        {
            // Child i's centre is the node's centre moved by ChildExtent towards its octant; its loose
            // box reaches twice ChildExtent from that centre. Only lanes 0 to 2 of the box tests are
            // read; the fourth lane of the positive half's centre is the children's half-size.
            FVec4 NegativeHalfCenter;
            FVec4 PositiveHalfCenter;
            UINT Overlapping;
#if XJOB_AVX2_DISPATCH
            if constexpr (bAvx2)
            {
                Overlapping =
                    OverlappingChildrenAvx2(Current.CenterExtent, QueryBox8, NegativeHalfCenter, PositiveHalfCenter);
            }
            else
#endif
            {
                const float ChildExtent = 0.5f * VLaneW(Current.CenterExtent);
                const float LooseExtent = ChildExtent * 2.0f;
                const FVec4 LooseChildExtents = VSplat(LooseExtent);
                const FVec4 NodeCenter = VAndXYZ(Current.CenterExtent);
                NegativeHalfCenter = VAdd(NodeCenter, VSplat(-1.f * ChildExtent));
                PositiveHalfCenter = VAdd(NodeCenter, VSplat(1.f * ChildExtent));
                const UINT NegativeApart =
                    SeparatedLanes(VSub(NegativeHalfCenter, LooseChildExtents),
                                   VAdd(NegativeHalfCenter, LooseChildExtents), QueryBoxMin, QueryBoxMax);
                const UINT PositiveApart =
                    SeparatedLanes(VSub(PositiveHalfCenter, LooseChildExtents),
                                   VAdd(PositiveHalfCenter, LooseChildExtents), QueryBoxMin, QueryBoxMax);
                Overlapping = OverlapTable[(NegativeApart & 7u) | ((PositiveApart & 7u) << 3)];
            }

            if (Overlapping == 0)
            {
                // No child to push.
            }
            else if (FirstChildIndex + 7u < ProvenChildLimit &&
                     (NextFrame <= LastFrameForEightPushes || static_cast<std::ptrdiff_t>(ChildCount[Overlapping]) <=
                                                                  (Frames + NumFrames) - NextFrame)) [[likely]]
            {
                // Every index and every push of this node holds. The last child pushed would be the
                // next node popped: the highest one, when it is not an empty leaf, is walked next
                // straight from its node, its reserved slot left unwritten.
                // From the node array's address read once: the list's stores in between cannot move it.
                const XOctreeNode* Children = reinterpret_cast<const XOctreeNode*>(NodesAddress) + FirstChildIndex;
                XJOB_OPAQUE_REGISTER(Children);
                const auto Highest = static_cast<UINT>(31 - std::countl_zero(Overlapping));
                XWalkNode Child;
                for (UINT Lower = Overlapping & ~(1u << Highest); Lower != 0; Lower &= Lower - 1)
                {
                    if (ReadChild<bAvx2>(Children, static_cast<UINT>(std::countr_zero(Lower)), NegativeHalfCenter,
                                         PositiveHalfCenter, Components, Child))
                    {
                        StoreFrame(*NextFrame, Child);
                        ++NextFrame;
                    }
                }
                if (ReadChild<bAvx2>(Children, Highest, NegativeHalfCenter, PositiveHalfCenter, Components, Child))
                {
                    Current = Child;
                    continue;
                }
            }
            else
            {
                // Each child with every check in its turn, after the waiting records' checks.
                Components.template Flush<bAvx2>();
                const float ChildExtent = 0.5f * VLaneW(Current.CenterExtent);
                // Index of the top frame waiting on the stack, -1 for none.
                INT Top = static_cast<INT>(NextFrame - Frames) - 1;
                for (; Overlapping != 0; Overlapping &= Overlapping - 1)
                {
                    const INT i = std::countr_zero(Overlapping);
                    const INT ChildIndex = static_cast<INT>(FirstChildIndex) + i;
                    const XOctreeNode* ChildNodeItr = Nodes.GetElementPtr(ChildIndex);
                    XJobAssertPointer(XOctreeFile, 1845, ChildNodeItr, "Bad pointer: ChildNodeItr.Get()");
                    if (ChildNodeItr->NumComponents <= 0 && ChildNodeItr->ChildBlockIndex == XOctreeNode::NoChildren)
                    {
                        continue; // an empty leaf
                    }
                    ++Top;
                    XJobAssertOp(XJob::XCollisionUtilityFile, 168, Top, Less, NumFrames, "TopFrameIndex", "NumFrames");
                    if (Top >= NumFrames)
                    {
                        Top = NumFrames - 1; // only after a failed check: stay within the frames
                    }
                    InitFrame(Frames[Top], Nodes, *ChildNodeItr,
                              ChildCenterOf<false>(static_cast<UINT>(i), NegativeHalfCenter, PositiveHalfCenter),
                              ChildExtent, ChildIndex);
                }
                NextFrame = Frames + Top + 1;
            }
        }
        if (NextFrame == Frames)
        {
            break;
        }
        --NextFrame;
        Current = LoadFrame(*NextFrame);
    }
    Components.template Finish<bAvx2>();
    Result.bNothingFound = Components.bFoundAny ? 0u : 1u;
    return Result;
}

/// The placement of a query made without one: every field at its initial value.
constexpr XHitPlacement InitialPlacement{};

XOctreeCheckStatus RadiusQuerySse2(const XOctree& Octree, const XOctreeNode& Root,
                                   FXActorRadiusCheckResultList& ResultList, const XVector3& Location, float Radius,
                                   const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags, XWorstResultCache* Cache,
                                   const XHitPlacement& Placement)
{
    return RadiusQuery<false>(Octree, Root, ResultList, Location, Radius, FilterInfo, CheckFlags, Cache, Placement);
}

#if XJOB_AVX2_DISPATCH
// Flattened: the AVX2-only pieces of the scan are inlined here, where AVX2 code may run.
XJOB_TARGET_AVX2 __attribute__((flatten)) XOctreeCheckStatus RadiusQueryAvx2(
    const XOctree& Octree, const XOctreeNode& Root, FXActorRadiusCheckResultList& ResultList, const XVector3& Location,
    float Radius, const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags, XWorstResultCache* Cache,
    const XHitPlacement& Placement)
{
    return RadiusQuery<true>(Octree, Root, ResultList, Location, Radius, FilterInfo, CheckFlags, Cache, Placement);
}
#endif
} // namespace

XOctreeCheckStatus XOctree::ActorRadiusCheck(FXActorRadiusCheckResultList& ResultList, const XVector3& Location,
                                             float Radius, const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                                             XWorstResultCache* Cache, const XHitPlacement* Placement) const
{
    // Set-up. The location and radius enter no check, so the checks run first. An octree whose box the
    // query misses is done here, without the walk's set-up.
    const XOctreeNode& Root = CheckQueryPreconditions();
    if (QueryMissesRootBox(Location, Radius))
    {
        return XOctreeCheckStatus{1, 0, LargestFiniteFloat};
    }
    return WalkFromRoot(Root, ResultList, Location, Radius, FilterInfo, CheckFlags, Cache,
                        Placement != nullptr ? *Placement : InitialPlacement);
}

XOctreeCheckStatus XOctree::WalkFromRoot(const XOctreeNode& Root, FXActorRadiusCheckResultList& ResultList,
                                         const XVector3& Location, float Radius,
                                         const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                                         XWorstResultCache* Cache, const XHitPlacement& Placement) const
{
#if XJOB_AVX2_DISPATCH
    if (XJob::bUseAvx2Loops)
    {
        return RadiusQueryAvx2(*this, Root, ResultList, Location, Radius, FilterInfo, CheckFlags, Cache, Placement);
    }
#endif
    return RadiusQuerySse2(*this, Root, ResultList, Location, Radius, FilterInfo, CheckFlags, Cache, Placement);
}
