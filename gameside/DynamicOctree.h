#pragma once
// An octree that follows moving components: insert, remove, move and refilter components between jobs,
// then publish the record, node array and component records the job reads in place. Every published
// octree is one the validator accepts, and every query answers as a fresh build of the same components
// does (equal Times may come in another order, since components sit elsewhere in the walk).
//
// Layout. The node array is the root and blocks of eight, as the builder writes it; a node's component
// records sit in a slab of its own (a power-of-two run of records in one pool), so a node gains a
// component without moving any other node's records. Freed slabs and blocks are reused; the arrays are
// laid out afresh (compacted) when they grow sparse.
//
// Placement. A component goes down from the root, through the child whose octant holds its box's centre,
// as long as that child exists and its loose box holds the box: the builder's rule over the current
// nodes. A move that stays inside its node's loose box rewrites that one record; one that leaves goes
// down from the root again. A leaf that grows past its split threshold splits where a split makes a
// query of the typical radius cheaper (the builder's walk costs, for one level); a block whose eight
// nodes are all empty leaves is freed. The all-components box grows with the components at once and
// shrinks at a Publish once the changes since it was last found reach an eighth of the components.
//
// Re-tuning. Moves, inserts and removals drift the tree from what a fresh build would lay out, and leave
// records out of walk order. Once the components placed by changes since the last plan exceed a share of
// the components (Options::RetuneAfter), the next Publish re-plans the whole octree with the builder's
// plan, as a fresh build would lay it out; Retune() does it at a moment of the caller's choosing. The
// plan, most of a re-plan's cost, can also be made on another thread while changes go on: BeginRetune
// takes a snapshot, RetunePlan::Make plans it anywhere, FinishRetune lays the plan out and places again
// what changed since the snapshot.

#include "OctreeBuilder.h"
#include "OctreeGeometry.h"
#include "OctreePlan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <span>
#include <vector>

namespace xgame
{
/// Names one component of a DynamicOctree. A removed component's handle is refused afterwards, also
/// when its slot serves a later component.
struct ComponentHandle
{
    std::uint32_t Index = ~0u;
    std::uint32_t Serial = 0;

    friend bool operator==(const ComponentHandle&, const ComponentHandle&) = default;
};

/// How a DynamicOctree places and re-tunes.
struct DynamicOctreeOptions
{
    /// Placement and folding, as BuildOctree takes them.
    BuildOptions Build;
    /// Publish re-plans the octree once the components placed by changes since the last plan (inserted, or
    /// moved out of their node's loose box) exceed this share of the components. 0 never re-plans on its
    /// own.
    double RetuneAfter = 0.25;
};

/// Figures of a DynamicOctree, for tests, tools and benchmarks.
struct DynamicOctreeStats
{
    std::size_t Components = 0;  ///< live components
    std::size_t Nodes = 0;       ///< nodes in the published array
    std::size_t FreeBlocks = 0;  ///< blocks of eight waiting for reuse
    std::size_t RecordSlots = 0; ///< component record slots in the pool, used or not
    std::size_t Drifted = 0;     ///< live components placed by changes since the last plan
    std::size_t Relocations = 0; ///< moves that took a component to another node, since construction
    std::size_t Retunes = 0;     ///< plans laid out since construction
    std::size_t Compactions = 0; ///< layouts made only to take free space back
    std::size_t Splits = 0;      ///< leaves split since construction
};

/// Allocates 64-byte aligned arrays (component records share cache lines with nothing else).
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t Count) { return static_cast<T*>(::operator new (Count * sizeof(T), std::align_val_t{64})); }
    void deallocate(T* Pointer, std::size_t) noexcept { ::operator delete (Pointer, std::align_val_t{64}); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
};

using ComponentRecords = std::vector<CollisionComponent, CacheLineAllocator<CollisionComponent>>;

class PublishedOctree;

/// A re-plan in three steps, for a plan made away from the thread that changes the octree: the snapshot
/// (DynamicOctree::BeginRetune), the plan (Make, on any thread: it reads only the snapshot), and the
/// layout (DynamicOctree::FinishRetune).
class RetunePlan
{
public:
    /// Plans the snapshot as BuildOctree would. Touches nothing but this object.
    void Make();
    bool IsMade() const { return m_made; }

private:
    friend class DynamicOctree;

    const void* m_owner = nullptr;
    std::uint64_t m_epoch = 0;
    BuildOptions m_options;
    std::vector<ComponentDesc> m_components;
    std::vector<ComponentHandle> m_handles;
    std::vector<PlanNode> m_plan;
    bool m_made = false;
};

class DynamicOctree
{
public:
    /// An empty octree in floating section FloatingSectionIndex (0 .. 127) with the two group matrices.
    /// Throws std::invalid_argument for a section or options outside their ranges.
    DynamicOctree(const XCollisionGroupSetup& Primary, const XCollisionGroupSetup& Secondary, INT FloatingSectionIndex,
                  const DynamicOctreeOptions& Options = {});
    DynamicOctree(const DynamicOctree&) = delete;
    DynamicOctree& operator=(const DynamicOctree&) = delete;
    ~DynamicOctree();

    /// Adds a component; throws std::invalid_argument for a box or group BuildOctree refuses.
    ComponentHandle Insert(const ComponentDesc& Component);
    /// Takes a component out; throws std::invalid_argument for an unknown or removed handle.
    void Remove(ComponentHandle Handle);
    /// Gives a component a new box (same handle). Throws std::invalid_argument for a box BuildOctree
    /// refuses or an unknown handle.
    void Move(ComponentHandle Handle, const XVector3& Min, const XVector3& Max);
    /// Gives a component a new filter (group, owner id, channels); the box and the owner reference stay.
    void SetFilter(ComponentHandle Handle, const FXCollisionFilterInfo& Filter);

    /// The component behind Handle as it now is.
    ComponentDesc Describe(ComponentHandle Handle) const;
    /// Every live component with its handle, in no particular order.
    void ForEach(const std::function<void(ComponentHandle, const ComponentDesc&)>& Visit) const;
    std::size_t Size() const { return m_live; }

    /// Lays out the octree afresh from the builder's plan of the current components.
    void Retune();
    /// True when drift asks for a re-plan (what Publish re-plans on when RetuneAfter is not 0).
    bool NeedsRetune() const;
    /// A snapshot of the components to plan (RetunePlan::Make) while changes go on.
    RetunePlan BeginRetune() const;
    /// Lays out Plan (made from this octree's snapshot): components unchanged since the snapshot where the
    /// plan puts them, the ones inserted or moved since then placed again as changes are. Throws
    /// std::logic_error for a plan not made, or made for another octree.
    void FinishRetune(RetunePlan&& Plan);

    /// Brings the record up to date (the all-components box, re-tuning when drift asks for it) and
    /// returns it. The record, nodes and component records stay valid, and unchanged, until the next
    /// change. Allocates nothing unless it re-tunes or compacts.
    const XOctree& Publish();

    DynamicOctreeStats Stats() const;

private:
    friend class PublishedOctree;

    struct NodeInfo
    {
        NodeCube Cube{};
        int Depth = 0;
        int Parent = -1;
        int SlabOffset = -1; ///< first record slot of the node's slab, -1 without one
        int SlabClass = -1;  ///< the slab holds 2^SlabClass records
        int SplitAt = 0;     ///< a leaf holding more components than this splits
    };
    struct HandleEntry
    {
        int Node = -1;
        int Position = -1; ///< the component's place among its node's records
        std::uint32_t Serial = 0;
        bool bDrifted = false;      ///< placed by a change since the last plan
        std::uint64_t LastMove = 0; ///< change count when the component was inserted or last moved
    };
    /// What changed since a buffer was last written: node indices and record slots, or everything.
    struct Journal
    {
        std::vector<std::uint8_t> NodeMarks;
        std::vector<std::uint8_t> SlotMarks;
        std::vector<int> Nodes;
        std::vector<int> Slots;
        bool bEverything = true;
    };

    HandleEntry& Entry(ComponentHandle Handle);
    const HandleEntry& Entry(ComponentHandle Handle) const;
    int FirstChild(int Node) const;
    bool IsLeaf(int Node) const;
    int Descend(const Box3& Box, int From) const;
    void Append(int Node, const CollisionComponent& Record, std::uint32_t HandleIndex);
    void Take(int Node, int Position);
    void GiveSlab(int Node, int Class);
    int AllocateSlab(int Class);
    void FreeSlab(int Offset, int Class);
    void Split(int Node);
    bool SplitPays(const NodeInfo& Info, int Count, int Stays, const int (&Down)[8]) const;
    void FreeEmptyBlocks(int Node);
    void Grow(const Box3& Box);
    void Shrinking(const Box3& Box);
    void RescanBounds();
    std::size_t LiveBlocks() const;
    void LayOut(const std::vector<PlanNode>& Plan, std::span<const CollisionComponent> Records,
                std::span<const std::uint32_t> HandleIndices);
    void LayOutCurrent();
    void MaybeCompact();
    void SyncRecord();
    void MarkNode(int Node);
    void MarkSlot(int Slot);
    void MarkEverything();
    void SizeJournals();

    DynamicOctreeOptions m_options;
    XOctree m_record{};
    std::vector<XOctreeNode> m_nodes;
    std::vector<NodeInfo> m_info;
    std::vector<int> m_freeBlocks;
    ComponentRecords m_records;
    std::vector<std::uint32_t> m_slotHandle;   ///< handle index of each record slot
    std::vector<std::vector<int>> m_freeSlabs; ///< by class
    std::size_t m_poolEnd = 0;                 ///< record slots handed out as slabs so far, free or not
    std::size_t m_slabSlots = 0;               ///< record slots in the slabs nodes hold
    std::vector<HandleEntry> m_handles;
    std::vector<std::uint32_t> m_freeHandles;
    std::size_t m_live = 0;
    Box3 m_tight{};
    bool m_boundsStale = false;
    bool m_boundsChanged = true;
    std::size_t m_changesSinceRescan = 0;
    std::size_t m_drifted = 0;
    std::size_t m_relocations = 0;
    std::uint64_t m_changeCount = 0; ///< inserts and moves since construction
    std::size_t m_liveAtPlan = 0;
    std::size_t m_retunes = 0;
    std::size_t m_compactions = 0;
    std::size_t m_splits = 0;
    std::vector<Journal> m_journals; ///< one per buffer a PublishedOctree keeps
};
} // namespace xgame
