/*
 * Keeps an XOctree record editable in place: components are inserted, moved, refiltered and
 * removed through handles, each node's records sit in a power-of-two slab of one shared record
 * array, and children come in blocks of eight nodes. Insert and Move place a box by the builder's
 * descent rule (Descend), split overfull leaves and free blocks that hold only empty leaves.
 * Publish then either retunes from a fresh plan, once enough components have drifted, or compacts
 * a sparse layout, refreshes the bounds and returns the record. A retune runs as BeginRetune (a
 * snapshot), RetunePlan::Make (planning from the snapshot alone) and FinishRetune, which lays the
 * plan out and places again whatever changed since the snapshot. Every write to a node or record
 * slot is marked in each journal so changed entries can be found.
 */
#include "DynamicOctree.h"

#include "OctreePlan.h"
#include "OctreeValidator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <stdexcept>
#include <string>
#include <utility>

namespace xgame
{
namespace
{
// Block B holds nodes B*8+1 to B*8+8 and node 0 is the root, so (node count - 1) / 8 is the number
// of blocks ever made.
constexpr int Eight = XOctree::TC_MaxChildNodes;
/// Child block indices run from 0 to 0xFFFE; 0xFFFF marks a node without children.
constexpr std::size_t MaxChildBlocks = XOctreeNode::NoChildren;
/// Slab sizes run from 1 to 2^31 records.
constexpr int SlabClasses = 32;
/// Free record slots (and free nodes) an octree may keep beyond half of its arrays before compacting.
constexpr std::size_t CompactionAllowance = 128;

// Smallest class whose 2^class slots hold Count: 1 gives 0, 2 gives 1, 3 and 4 give 2, 5 gives 3
// (bit_width(4) = 3, eight slots). Zero gives -1, meaning no slab.
int SlabClassFor(std::size_t Count)
{
    return Count == 0 ? -1 : static_cast<int>(std::bit_width(Count - 1));
}

Box3 RecordBox(const CollisionComponent& Record)
{
    return {{Record.ComponentAABBMin.X, Record.ComponentAABBMin.Y, Record.ComponentAABBMin.Z},
            {Record.ComponentAABBMax.X, Record.ComponentAABBMax.Y, Record.ComponentAABBMax.Z}};
}

CollisionComponent MakeRecord(const ComponentDesc& Desc)
{
    CollisionComponent Record{};
    Record.ComponentAABBMin = {Desc.Min.X, Desc.Min.Y, Desc.Min.Z, 0.f};
    Record.ComponentAABBMax = {Desc.Max.X, Desc.Max.Y, Desc.Max.Z, 0.f};
    Record.FilterInfo = Desc.Filter;
    Record.SetOwner(Desc.Owner);
    return Record;
}

ComponentDesc DescOf(const CollisionComponent& Record)
{
    return {{Record.ComponentAABBMin.X, Record.ComponentAABBMin.Y, Record.ComponentAABBMin.Z},
            {Record.ComponentAABBMax.X, Record.ComponentAABBMax.Y, Record.ComponentAABBMax.Z},
            Record.FilterInfo,
            Record.Owner()};
}
} // namespace

// m_freeSlabs gets one free list per slab class. Options and the section index are checked before
// any state is set, so a throw leaves nothing half-built.
DynamicOctree::DynamicOctree(const XCollisionGroupSetup& Primary, const XCollisionGroupSetup& Secondary,
                             INT FloatingSectionIndex, const DynamicOctreeOptions& Options)
    : m_options(Options)
    , m_freeSlabs(SlabClasses)
{
    CheckBuildOptions(Options.Build);
    // The negated comparison also refuses NaN, which fails every comparison.
    if (!(Options.RetuneAfter >= 0.0) || !std::isfinite(Options.RetuneAfter))
    {
        throw std::invalid_argument("DynamicOctree: RetuneAfter must be finite and not negative");
    }
    if (FloatingSectionIndex < 0 || FloatingSectionIndex > 127)
    {
        throw std::invalid_argument("DynamicOctree: floating section index " + std::to_string(FloatingSectionIndex) +
                                    " is outside 0 .. 127");
    }
    m_record.CollisionGroupSetup = Primary;
    m_record.SecondaryCollisionGroupSetup = Secondary;
    m_record.FloatingSectionIndex = FloatingSectionIndex;
    // Starts as a single empty root leaf covering RootCube, laid out by the same path a plan
    // takes.
    LayOut({PlanNode{{}, -1, 0, RootCube()}}, {}, {});
}

DynamicOctree::~DynamicOctree() = default;

DynamicOctree::HandleEntry& DynamicOctree::Entry(ComponentHandle Handle)
{
    // Forwards to the const overload, so the handle check exists once.
    return const_cast<HandleEntry&>(std::as_const(*this).Entry(Handle));
}

// A handle is valid only while its index is in range, its entry is placed (Node >= 0) and the
// serials agree. Remove bumps the serial, so an old handle to a reused index throws here.
const DynamicOctree::HandleEntry& DynamicOctree::Entry(ComponentHandle Handle) const
{
    if (Handle.Index >= m_handles.size() || m_handles[Handle.Index].Node < 0 ||
        m_handles[Handle.Index].Serial != Handle.Serial)
    {
        throw std::invalid_argument("DynamicOctree: handle " + std::to_string(Handle.Index) + "/" +
                                    std::to_string(Handle.Serial) + " names no component");
    }
    return m_handles[Handle.Index];
}

int DynamicOctree::FirstChild(int Node) const
{
    return static_cast<int>(XOctree::GetFirstChildIndex(m_nodes[static_cast<std::size_t>(Node)]));
}

bool DynamicOctree::IsLeaf(int Node) const
{
    return m_nodes[static_cast<std::size_t>(Node)].ChildBlockIndex == XOctreeNode::NoChildren;
}

/// The deepest node below From (whose loose box holds Box, or the root) that the builder's rule leads
/// Box to: through the child whose octant holds the box's centre while that child's loose box holds it.
int DynamicOctree::Descend(const Box3& Box, int From) const
{
    // At the root (Depth 0), a box that does not lie within the root cube stays at the root.
    // Elsewhere the box moves down only while the child owning its centre has a loose box that
    // holds the whole box.
    int Node = From;
    while (!IsLeaf(Node))
    {
        const NodeInfo& Info = m_info[static_cast<std::size_t>(Node)];
        if (Info.Depth == 0 && !LiesWithin(Box, CubeBox(Info.Cube)))
        {
            return Node;
        }
        const int Octant = OctantOfCentre(Box, Info.Cube);
        if (!LiesWithin(Box, LooseBox(ChildCube(Info.Cube, Octant))))
        {
            return Node;
        }
        Node = FirstChild(Node) + Octant;
    }
    return Node;
}

// m_slabSlots counts the slots of live slabs, whether a slab is reused or new. A freed slab of the
// same class is reused first; otherwise the pool end moves up by 2^Class.
int DynamicOctree::AllocateSlab(int Class)
{
    std::vector<int>& Free = m_freeSlabs[static_cast<std::size_t>(Class)];
    m_slabSlots += std::size_t{1} << Class;
    if (!Free.empty())
    {
        const int Offset = Free.back();
        Free.pop_back();
        return Offset;
    }
    const std::size_t Offset = m_poolEnd;
    m_poolEnd += std::size_t{1} << Class;
    // Offsets are stored as int, so the pool end must fit in one.
    if (m_poolEnd > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    {
        throw std::length_error("DynamicOctree: too many component records");
    }
    if (m_poolEnd > m_records.size())
    {
        const CollisionComponent* const Before = m_records.data();
        // Grows at least twofold, so repeated appends cost amortised constant time.
        const std::size_t Size = std::max(m_poolEnd, 2 * m_records.size());
        m_records.resize(Size);
        // New slots belong to no handle (~0u).
        m_slotHandle.resize(Size, ~0u);
        // Keeps every journal's mark arrays as long as the grown arrays.
        SizeJournals();
        // The resize may have moved the records, so each node's published component pointer is
        // aimed again at its slab offset.
        if (m_records.data() != Before)
        {
            for (std::size_t Node = 0; Node < m_nodes.size(); ++Node)
            {
                const int Slab = m_info[Node].SlabOffset;
                m_nodes[Node].SetComponents(Slab < 0 ? nullptr : m_records.data() + Slab);
            }
        }
    }
    return static_cast<int>(Offset);
}

// The slots stay in the pool; only LayOut brings m_poolEnd down again.
void DynamicOctree::FreeSlab(int Offset, int Class)
{
    m_freeSlabs[static_cast<std::size_t>(Class)].push_back(Offset);
    m_slabSlots -= std::size_t{1} << Class;
}

/// Moves Node's records into a slab of 2^Class records (none for -1).
void DynamicOctree::GiveSlab(int Node, int Class)
{
    NodeInfo& Info = m_info[static_cast<std::size_t>(Node)];
    const int Count = m_nodes[static_cast<std::size_t>(Node)].NumComponents;
    // The new slab is allocated before the old one is freed, so it can never be the old slab and
    // the copy cannot overlap. Class -1 comes only from Take with no record left, so the loop
    // copies nothing then.
    const int Offset = Class < 0 ? -1 : AllocateSlab(Class);
    for (int Position = 0; Position < Count; ++Position)
    {
        const auto From = static_cast<std::size_t>(Info.SlabOffset + Position);
        const auto To = static_cast<std::size_t>(Offset + Position);
        // Indices, not pointers, are used here, because AllocateSlab may have moved m_records.
        // Positions keep their order, so handle entries need no update.
        m_records[To] = m_records[From];
        m_slotHandle[To] = m_slotHandle[From];
        MarkSlot(static_cast<int>(To));
    }
    if (Info.SlabOffset >= 0)
    {
        FreeSlab(Info.SlabOffset, Info.SlabClass);
    }
    Info.SlabOffset = Offset;
    Info.SlabClass = Class;
    m_nodes[static_cast<std::size_t>(Node)].SetComponents(Offset < 0 ? nullptr : m_records.data() + Offset);
    MarkNode(Node);
}

void DynamicOctree::Append(int Node, const CollisionComponent& Record, std::uint32_t HandleIndex)
{
    const int Count = m_nodes[static_cast<std::size_t>(Node)].NumComponents;
    const int Class = m_info[static_cast<std::size_t>(Node)].SlabClass;
    // A node without a slab gets one slot, and a full slab doubles. For example, four records in
    // class 2 move to an eight-slot slab of class 3 before the fifth is written.
    if (Class < 0 || Count == (1 << Class))
    {
        GiveSlab(Node, Class + 1);
    }
    const int Slot = m_info[static_cast<std::size_t>(Node)].SlabOffset + Count;
    m_records[static_cast<std::size_t>(Slot)] = Record;
    m_slotHandle[static_cast<std::size_t>(Slot)] = HandleIndex;
    m_handles[HandleIndex].Node = Node;
    m_handles[HandleIndex].Position = Count;
    m_nodes[static_cast<std::size_t>(Node)].NumComponents = Count + 1;
    MarkNode(Node);
    MarkSlot(Slot);
}

/// Takes the record at Position out of Node: the node's last record fills the gap.
void DynamicOctree::Take(int Node, int Position)
{
    XOctreeNode& Published = m_nodes[static_cast<std::size_t>(Node)];
    NodeInfo& Info = m_info[static_cast<std::size_t>(Node)];
    const int Last = Published.NumComponents - 1;
    if (Position != Last)
    {
        const auto To = static_cast<std::size_t>(Info.SlabOffset + Position);
        const auto From = static_cast<std::size_t>(Info.SlabOffset + Last);
        m_records[To] = m_records[From];
        m_slotHandle[To] = m_slotHandle[From];
        // The record moved into the gap has a new position, and its handle entry must follow it.
        m_handles[m_slotHandle[To]].Position = Position;
        MarkSlot(static_cast<int>(To));
    }
    Published.NumComponents = Last;
    MarkNode(Node);
    if (Last == 0)
    {
        GiveSlab(Node, -1);
    }
    else if (Info.SlabClass >= 2 && Last <= (1 << Info.SlabClass) / 4)
    {
        GiveSlab(Node, Info.SlabClass - 1);
    }
}

ComponentHandle DynamicOctree::Insert(const ComponentDesc& Component)
{
    // Checked before any state changes, so a refused component leaves the octree untouched.
    CheckComponent(Component, "DynamicOctree: inserted component");
    std::uint32_t Index = 0;
    if (!m_freeHandles.empty())
    {
        // A reused index keeps the serial Remove already bumped, so the new handle differs from
        // the old one.
        Index = m_freeHandles.back();
        m_freeHandles.pop_back();
    }
    else
    {
        if (m_handles.size() >= static_cast<std::size_t>(std::numeric_limits<INT>::max()))
        {
            throw std::length_error("DynamicOctree: too many components");
        }
        Index = static_cast<std::uint32_t>(m_handles.size());
        m_handles.emplace_back();
    }
    const Box3 Box = BoxOf(Component);
    // Grow runs before m_live is raised, because with no live component it replaces the tight
    // bounds by this box.
    Grow(Box);
    ++m_live;
    const int Node = Descend(Box, 0);
    Append(Node, MakeRecord(Component), Index);
    // The component is counted as drifted because it was placed by descent, not by a plan.
    // LastMove lies after any earlier snapshot's epoch, so FinishRetune places it again itself.
    m_handles[Index].bDrifted = true;
    m_handles[Index].LastMove = ++m_changeCount;
    ++m_drifted;
    const NodeInfo& Info = m_info[static_cast<std::size_t>(Node)];
    if (IsLeaf(Node) && m_nodes[static_cast<std::size_t>(Node)].NumComponents > Info.SplitAt)
    {
        Split(Node);
    }
    SyncRecord();
    return {Index, m_handles[Index].Serial};
}

void DynamicOctree::Remove(ComponentHandle Handle)
{
    HandleEntry& Removed = Entry(Handle);
    const int Node = Removed.Node;
    const auto Slot = static_cast<std::size_t>(m_info[static_cast<std::size_t>(Node)].SlabOffset + Removed.Position);
    // Read before Take, which may fill this slot with the node's last record.
    const Box3 Box = RecordBox(m_records[Slot]);
    Take(Node, Removed.Position);
    Removed.Node = -1;
    Removed.Position = -1;
    // Invalidates every copy of the handle.
    ++Removed.Serial;
    if (Removed.bDrifted)
    {
        Removed.bDrifted = false;
        --m_drifted;
    }
    m_freeHandles.push_back(Handle.Index);
    --m_live;
    Shrinking(Box);
    FreeEmptyBlocks(Node);
    SyncRecord();
}

// Validates the new box together with the record's own filter and owner before anything changes.
void DynamicOctree::Move(ComponentHandle Handle, const XVector3& Min, const XVector3& Max)
{
    HandleEntry& Moved = Entry(Handle);
    const auto Slot =
        static_cast<std::size_t>(m_info[static_cast<std::size_t>(Moved.Node)].SlabOffset + Moved.Position);
    CollisionComponent Record = m_records[Slot];
    {
        ComponentDesc Desc = DescOf(Record);
        Desc.Min = Min;
        Desc.Max = Max;
        CheckComponent(Desc, "DynamicOctree: moved component");
    }
    const Box3 Old = RecordBox(Record);
    const Box3 New{{Min.X, Min.Y, Min.Z}, {Max.X, Max.Y, Max.Z}};
    Moved.LastMove = ++m_changeCount;
    Record.ComponentAABBMin = {Min.X, Min.Y, Min.Z, 0.f};
    Record.ComponentAABBMax = {Max.X, Max.Y, Max.Z, 0.f};
    // Both run before the relocation test; with components live, Grow only widens the bounds.
    Shrinking(Old);
    Grow(New);

    const int Node = Moved.Node;
    const NodeInfo& Info = m_info[static_cast<std::size_t>(Node)];
    // A non-root node keeps the record while its loose box still holds the new box, even if
    // descent would reach a deeper node. The root keeps it only when descent from the root ends
    // there. A record that stays is not counted as drifted.
    const bool bStays = Info.Depth == 0 ? Descend(New, 0) == 0 : LiesWithin(New, LooseBox(Info.Cube));
    if (bStays)
    {
        m_records[Slot] = Record;
        MarkSlot(static_cast<int>(Slot));
        return;
    }
    // Down from the root by the builder's rule (an ancestor whose loose box holds the new box may not hold
    // its centre in its cube, and then none of its children would take it).
    const int Target = Descend(New, 0);
    // Target differs from Node here, and Record is a local copy, so Take's reshuffling cannot
    // touch it.
    Take(Node, Moved.Position);
    Append(Target, Record, Handle.Index);
    ++m_relocations;
    if (!Moved.bDrifted)
    {
        Moved.bDrifted = true;
        ++m_drifted;
    }
    if (IsLeaf(Target) &&
        m_nodes[static_cast<std::size_t>(Target)].NumComponents > m_info[static_cast<std::size_t>(Target)].SplitAt)
    {
        Split(Target);
    }
    FreeEmptyBlocks(Node);
    SyncRecord();
}

// Only the filter changes, so the box, the node and the bounds stay as they are.
void DynamicOctree::SetFilter(ComponentHandle Handle, const FXCollisionFilterInfo& Filter)
{
    const HandleEntry& Changed = Entry(Handle);
    const auto Slot =
        static_cast<std::size_t>(m_info[static_cast<std::size_t>(Changed.Node)].SlabOffset + Changed.Position);
    ComponentDesc Desc = DescOf(m_records[Slot]);
    Desc.Filter = Filter;
    CheckComponent(Desc, "DynamicOctree: refiltered component");
    m_records[Slot].FilterInfo = Filter;
    MarkSlot(static_cast<int>(Slot));
}

ComponentDesc DynamicOctree::Describe(ComponentHandle Handle) const
{
    const HandleEntry& Named = Entry(Handle);
    return DescOf(
        m_records[static_cast<std::size_t>(m_info[static_cast<std::size_t>(Named.Node)].SlabOffset + Named.Position)]);
}

// Visits live components in handle index order, not in tree order.
void DynamicOctree::ForEach(const std::function<void(ComponentHandle, const ComponentDesc&)>& Visit) const
{
    for (std::size_t Index = 0; Index < m_handles.size(); ++Index)
    {
        const HandleEntry& Each = m_handles[Index];
        if (Each.Node >= 0)
        {
            Visit({static_cast<std::uint32_t>(Index), Each.Serial},
                  DescOf(m_records[static_cast<std::size_t>(m_info[static_cast<std::size_t>(Each.Node)].SlabOffset +
                                                            Each.Position)]));
        }
    }
}

/// Splits a leaf as the builder would: every component whose centre's child holds its box goes one
/// level down; children that then hold too many split in turn. A leaf where nothing can go down (or no
/// block is left) keeps its components and splits only at twice their number.
void DynamicOctree::Split(int Node)
{
    // Copied rather than referenced, because resizing m_info below would invalidate a reference.
    NodeInfo Info = m_info[static_cast<std::size_t>(Node)];
    const int Count = m_nodes[static_cast<std::size_t>(Node)].NumComponents;
    // One step of Descend's rule from this node: an octant, or -1 when the box stays.
    const auto GoesDown = [&](const Box3& Box) {
        if (Info.Depth == 0 && !LiesWithin(Box, CubeBox(Info.Cube)))
        {
            return -1;
        }
        const int Octant = OctantOfCentre(Box, Info.Cube);
        return LiesWithin(Box, LooseBox(ChildCube(Info.Cube, Octant))) ? Octant : -1;
    };
    int Down[Eight] = {};
    int Stays = 0;
    for (int Position = 0; Position < Count; ++Position)
    {
        const int Octant = GoesDown(RecordBox(m_records[static_cast<std::size_t>(Info.SlabOffset + Position)]));
        Stays += Octant < 0 ? 1 : 0;
        Down[std::max(Octant, 0)] += Octant < 0 ? 0 : 1;
    }
    // A new block is possible only while its index stays below MaxChildBlocks (0xFFFF).
    const bool bBlockLeft = !m_freeBlocks.empty() || (m_nodes.size() - 1) / Eight < MaxChildBlocks;
    if (Info.Depth >= m_options.Build.MaxDepth || Stays == Count || !bBlockLeft || !SplitPays(Info, Count, Stays, Down))
    {
        // Refused splits wait until the count doubles. A leaf of 17 with a limit of 16 is tried
        // again only when it holds more than 34.
        m_info[static_cast<std::size_t>(Node)].SplitAt = 2 * Count;
        return;
    }
    int Block = 0;
    if (!m_freeBlocks.empty())
    {
        Block = m_freeBlocks.back();
        m_freeBlocks.pop_back();
    }
    else
    {
        Block = static_cast<int>((m_nodes.size() - 1) / Eight);
        m_nodes.resize(m_nodes.size() + Eight);
        m_info.resize(m_info.size() + Eight);
        SizeJournals();
        // The resize may have moved the nodes, so the published pointer is refreshed.
        m_record.Nodes.Data = m_nodes.data();
    }
    const int First = Block * Eight + 1;
    for (int i = 0; i < Eight; ++i)
    {
        XOctreeNode Child{};
        Child.SetComponents(nullptr);
        Child.ChildBlockIndex = XOctreeNode::NoChildren;
        m_nodes[static_cast<std::size_t>(First + i)] = Child;
        // Each child is an empty leaf without a slab, one level deeper, with Node as its parent
        // and the build's leaf limit as its split threshold.
        m_info[static_cast<std::size_t>(First + i)] =
            NodeInfo{ChildCube(Info.Cube, i), Info.Depth + 1, Node, -1, -1, m_options.Build.MaxLeafComponents};
        MarkNode(First + i);
    }
    m_nodes[static_cast<std::size_t>(Node)].ChildBlockIndex = static_cast<std::uint16_t>(Block);
    MarkNode(Node);
    ++m_splits;
    // From the last record down, so the record that fills a gap has been looked at already.
    for (int Position = Count - 1; Position >= 0; --Position)
    {
        const auto Slot = static_cast<std::size_t>(m_info[static_cast<std::size_t>(Node)].SlabOffset + Position);
        const CollisionComponent Record = m_records[Slot];
        const int Octant = GoesDown(RecordBox(Record));
        if (Octant >= 0)
        {
            const std::uint32_t HandleIndex = m_slotHandle[Slot];
            Take(Node, Position);
            Append(First + Octant, Record, HandleIndex);
        }
    }
    // Children split in turn; MaxDepth bounds the recursion.
    for (int i = 0; i < Eight; ++i)
    {
        const int Child = First + i;
        if (m_nodes[static_cast<std::size_t>(Child)].NumComponents > m_info[static_cast<std::size_t>(Child)].SplitAt)
        {
            Split(Child);
        }
    }
}

/// Whether splitting a leaf makes typical queries cheaper, by the costs the builder folds with, for one
/// level: a query of the typical radius that reaches the node reaches a child with the chance that its
/// box, widened by the radius, lies in the node's loose box widened alike. The root always splits (the
/// builder never folds it), and so does every node when the builder folds nothing.
bool DynamicOctree::SplitPays(const NodeInfo& Info, int Count, int Stays, const int (&Down)[8]) const
{
    // For example, with Extent 100 and Radius 50, Reach = (300/500)^3 = 0.216. Each non-empty
    // child then adds 0.216 times its push, node and record costs. The split goes ahead only if
    // the total falls below Count record tests.
    const double Radius = m_options.Build.TypicalQueryRadius;
    if (Info.Depth == 0 || Radius <= 0.0)
    {
        return true;
    }
    const double Extent = Info.Cube.Extent;
    const double Reach = std::pow((2.0 * Extent + 2.0 * Radius) / (4.0 * Extent + 2.0 * Radius), 3.0);
    double AsSplit = WalkCosts::ChildTests + Eight * Reach * WalkCosts::ChildRead + Stays * WalkCosts::Component;
    for (const int Below : Down)
    {
        AsSplit += Below == 0 ? 0.0 : Reach * (WalkCosts::Push + WalkCosts::Node + Below * WalkCosts::Component);
    }
    return AsSplit < Count * WalkCosts::Component;
}

/// Frees the block of Node's siblings, and so on upwards, while the block holds only empty leaves.
void DynamicOctree::FreeEmptyBlocks(int Node)
{
    // Climbs while the current node is a non-root empty leaf. It stops at the first block with any
    // record or grandchild. The freed nodes are not cleared; Split sets them again when it reuses
    // the block.
    int Child = Node;
    while (Child > 0 && IsLeaf(Child) && m_nodes[static_cast<std::size_t>(Child)].NumComponents == 0)
    {
        const int Parent = m_info[static_cast<std::size_t>(Child)].Parent;
        const int First = FirstChild(Parent);
        for (int i = 0; i < Eight; ++i)
        {
            const XOctreeNode& Sibling = m_nodes[static_cast<std::size_t>(First + i)];
            if (Sibling.NumComponents != 0 || Sibling.ChildBlockIndex != XOctreeNode::NoChildren)
            {
                return;
            }
        }
        m_freeBlocks.push_back(m_nodes[static_cast<std::size_t>(Parent)].ChildBlockIndex);
        m_nodes[static_cast<std::size_t>(Parent)].ChildBlockIndex = XOctreeNode::NoChildren;
        // The parent is a leaf again, so its split threshold returns to the build limit.
        m_info[static_cast<std::size_t>(Parent)].SplitAt = m_options.Build.MaxLeafComponents;
        MarkNode(Parent);
        Child = Parent;
    }
}

void DynamicOctree::Grow(const Box3& Box)
{
    // The first live box becomes the bounds outright, and earlier staleness no longer applies.
    if (m_live == 0)
    {
        m_tight = Box;
        m_boundsChanged = true;
        m_boundsStale = false;
        return;
    }
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        if (Box.Min[Axis] < m_tight.Min[Axis])
        {
            m_tight.Min[Axis] = Box.Min[Axis];
            m_boundsChanged = true;
        }
        if (Box.Max[Axis] > m_tight.Max[Axis])
        {
            m_tight.Max[Axis] = Box.Max[Axis];
            m_boundsChanged = true;
        }
    }
}

/// A box leaves its place: if it touched the tight bounds, they may shrink.
void DynamicOctree::Shrinking(const Box3& Box)
{
    // Counts changes for Publish's rescan trigger. Bounds go stale only when the box reached or
    // crossed a face of the tight box; the negations also catch NaN.
    ++m_changesSinceRescan;
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        m_boundsStale = m_boundsStale || !(Box.Min[Axis] > m_tight.Min[Axis]) || !(Box.Max[Axis] < m_tight.Max[Axis]);
    }
}

// Unions every placed record's box. With nothing placed, m_tight keeps its old value, and Publish
// then writes a zero box instead.
void DynamicOctree::RescanBounds()
{
    bool bFirst = true;
    for (const HandleEntry& Each : m_handles)
    {
        if (Each.Node < 0)
        {
            continue;
        }
        const Box3 Box = RecordBox(m_records[static_cast<std::size_t>(
            m_info[static_cast<std::size_t>(Each.Node)].SlabOffset + Each.Position)]);
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            m_tight.Min[Axis] = bFirst ? Box.Min[Axis] : std::min(m_tight.Min[Axis], Box.Min[Axis]);
            m_tight.Max[Axis] = bFirst ? Box.Max[Axis] : std::max(m_tight.Max[Axis], Box.Max[Axis]);
        }
        bFirst = false;
    }
    m_boundsStale = false;
    m_boundsChanged = true;
    m_changesSinceRescan = 0;
}

// Blocks ever made minus those on the free list.
std::size_t DynamicOctree::LiveBlocks() const
{
    return (m_nodes.size() - 1) / Eight - m_freeBlocks.size();
}

/// Lays out Plan: nodes as planned, each node's records in a slab of its own, slabs in the order the
/// query walks the nodes. Records[i] and HandleIndices[i] are the plan's component i.
void DynamicOctree::LayOut(const std::vector<PlanNode>& Plan, std::span<const CollisionComponent> Records,
                           std::span<const std::uint32_t> HandleIndices)
{
    XOctreeNode EmptyLeaf{};
    EmptyLeaf.ChildBlockIndex = XOctreeNode::NoChildren;
    std::vector<XOctreeNode> Nodes(Plan.size(), EmptyLeaf);
    std::vector<NodeInfo> Info(Plan.size());
    std::vector<int> Order;
    Order.reserve(Plan.size());
    // A depth-first walk with a stack: children are pushed 0 to 7 and popped from 7, and this
    // order becomes the order of the slabs. This pass also fills in parents and sums the slot
    // count, each slab rounded up to a power of two.
    std::vector<int> Pending{0};
    std::size_t Slots = 0;
    while (!Pending.empty())
    {
        const int Index = Pending.back();
        Pending.pop_back();
        Order.push_back(Index);
        const PlanNode& Planned = Plan[static_cast<std::size_t>(Index)];
        Slots += Planned.Components.empty() ? 0 : std::size_t{1} << SlabClassFor(Planned.Components.size());
        if (Planned.ChildBlock >= 0)
        {
            for (int i = 0; i < Eight; ++i)
            {
                const int Child = Planned.ChildBlock * Eight + 1 + i;
                Info[static_cast<std::size_t>(Child)].Parent = Index;
                Pending.push_back(Child);
            }
        }
    }
    // At least one slot, so the record array is never empty.
    ComponentRecords NewRecords(std::max<std::size_t>(Slots, 1));
    std::vector<std::uint32_t> NewSlotHandle(NewRecords.size(), ~0u);
    std::size_t Next = 0;
    for (const int Index : Order)
    {
        const PlanNode& Planned = Plan[static_cast<std::size_t>(Index)];
        XOctreeNode& Node = Nodes[static_cast<std::size_t>(Index)];
        NodeInfo& Placed = Info[static_cast<std::size_t>(Index)];
        Placed.Cube = Planned.Cube;
        Placed.Depth = Planned.Depth;
        Node.ChildBlockIndex =
            Planned.ChildBlock < 0 ? XOctreeNode::NoChildren : static_cast<std::uint16_t>(Planned.ChildBlock);
        Node.NumComponents = static_cast<INT>(Planned.Components.size());
        const int Count = Node.NumComponents;
        const int MaxLeaf = m_options.Build.MaxLeafComponents;
        // An overfull planned leaf waits for twice its count before a split is tried. A planned
        // leaf of 40 with a limit of 16 splits only above 80.
        Placed.SplitAt = Planned.ChildBlock < 0 && Count > MaxLeaf ? 2 * Count : MaxLeaf;
        if (Count == 0)
        {
            Node.SetComponents(nullptr);
            continue;
        }
        Placed.SlabClass = SlabClassFor(static_cast<std::size_t>(Count));
        Placed.SlabOffset = static_cast<int>(Next);
        Node.SetComponents(NewRecords.data() + Next);
        for (int Position = 0; Position < Count; ++Position)
        {
            const auto Component = static_cast<std::size_t>(Planned.Components[static_cast<std::size_t>(Position)]);
            NewRecords[Next + static_cast<std::size_t>(Position)] = Records[Component];
            NewSlotHandle[Next + static_cast<std::size_t>(Position)] = HandleIndices[Component];
            // Every planned handle's entry is set to its new node and position, since all of them
            // move.
            HandleEntry& Entry = m_handles[HandleIndices[Component]];
            Entry.Node = Index;
            Entry.Position = Position;
        }
        Next += std::size_t{1} << Placed.SlabClass;
    }
    m_nodes = std::move(Nodes);
    m_info = std::move(Info);
    m_records = std::move(NewRecords);
    m_slotHandle = std::move(NewSlotHandle);
    // The pool is packed with no gaps, so no free block or slab is left, and the pool end equals
    // the live slot count.
    m_freeBlocks.clear();
    for (std::vector<int>& Free : m_freeSlabs)
    {
        Free.clear();
    }
    m_poolEnd = Slots;
    m_slabSlots = Slots;
    RescanBounds();
    m_liveAtPlan = m_live;
    SizeJournals();
    // Every index may have moved, so each journal is marked whole.
    MarkEverything();
    SyncRecord();
}

/// Lays the current tree out afresh (blocks in walk order, slabs packed), keeping every node and the
/// order of records within each node.
void DynamicOctree::LayOutCurrent()
{
    // Builds a plan from the current tree, numbering blocks afresh in walk order. Records keep
    // their node and order.
    std::vector<PlanNode> Plan(1);
    Plan[0].Cube = RootCube();
    std::vector<CollisionComponent> Records;
    std::vector<std::uint32_t> Handles;
    Records.reserve(m_live);
    Handles.reserve(m_live);
    // (current index, plan index), in walk order.
    std::vector<std::pair<int, int>> Pending{{0, 0}};
    while (!Pending.empty())
    {
        const auto [Current, Planned] = Pending.back();
        Pending.pop_back();
        const XOctreeNode& Node = m_nodes[static_cast<std::size_t>(Current)];
        const NodeInfo& Info = m_info[static_cast<std::size_t>(Current)];
        Plan[static_cast<std::size_t>(Planned)].Cube = Info.Cube;
        Plan[static_cast<std::size_t>(Planned)].Depth = Info.Depth;
        for (int Position = 0; Position < Node.NumComponents; ++Position)
        {
            const auto Slot = static_cast<std::size_t>(Info.SlabOffset + Position);
            Plan[static_cast<std::size_t>(Planned)].Components.push_back(static_cast<int>(Records.size()));
            Records.push_back(m_records[Slot]);
            Handles.push_back(m_slotHandle[Slot]);
        }
        if (Node.ChildBlockIndex == XOctreeNode::NoChildren)
        {
            continue;
        }
        const int NewFirst = static_cast<int>(Plan.size());
        // The plan always holds 1 + 8k nodes, so (NewFirst - 1) / 8 is the block number of the
        // children about to be appended.
        Plan[static_cast<std::size_t>(Planned)].ChildBlock = (NewFirst - 1) / Eight;
        Plan.resize(Plan.size() + Eight);
        const int OldFirst = FirstChild(Current);
        for (int i = 0; i < Eight; ++i)
        {
            Pending.emplace_back(OldFirst + i, NewFirst + i);
        }
    }
    // A compaction is not a retune, so the drift count and the plan-time live count carry over
    // through LayOut.
    const std::size_t Drifted = m_drifted;
    const std::size_t LiveAtPlan = m_liveAtPlan;
    LayOut(Plan, Records, Handles);
    m_drifted = Drifted;
    m_liveAtPlan = LiveAtPlan;
}

void DynamicOctree::Retune()
{
    RetunePlan Plan = BeginRetune();
    Plan.Make();
    FinishRetune(std::move(Plan));
}

bool DynamicOctree::NeedsRetune() const
{
    // The live count is floored at 64, so small octrees do not retune on every change. With
    // RetuneAfter 0.5 and 10 components, a retune waits for more than 32 drifted. RetuneAfter 0
    // never retunes.
    const double Live = static_cast<double>(std::max<std::size_t>(m_live, 64));
    return m_options.RetuneAfter > 0.0 && static_cast<double>(m_drifted) > m_options.RetuneAfter * Live;
}

// Plans only from the snapshot's copies; the octree is not read.
void RetunePlan::Make()
{
    m_plan = PlanOctree(m_components, m_options);
    m_made = true;
}

RetunePlan DynamicOctree::BeginRetune() const
{
    RetunePlan Plan;
    Plan.m_owner = this;
    // The change count at snapshot time; components moved or inserted later have a larger
    // LastMove.
    Plan.m_epoch = m_changeCount;
    Plan.m_options = m_options.Build;
    Plan.m_components.reserve(m_live);
    Plan.m_handles.reserve(m_live);
    // Descs and handles are pushed together, so index i of the plan's components names
    // m_handles[i].
    ForEach([&Plan](ComponentHandle Handle, const ComponentDesc& Desc) {
        Plan.m_handles.push_back(Handle);
        Plan.m_components.push_back(Desc);
    });
    return Plan;
}

void DynamicOctree::FinishRetune(RetunePlan&& Plan)
{
    if (Plan.m_owner != this || !Plan.m_made)
    {
        throw std::logic_error("DynamicOctree::FinishRetune: the plan was not made, or not for this octree");
    }
    // Where the plan puts a component unchanged since the snapshot, it goes; the others (moved or
    // inserted since, or removed) are left out of the plan, and the live ones placed again afterwards.
    std::vector<CollisionComponent> Records(Plan.m_handles.size());
    std::vector<std::uint32_t> Handles(Plan.m_handles.size(), ~0u);
    // Sized by the current handle count, which may exceed the snapshot's.
    std::vector<bool> Planned(m_handles.size(), false);
    for (std::size_t i = 0; i < Plan.m_handles.size(); ++i)
    {
        const ComponentHandle Handle = Plan.m_handles[i];
        const HandleEntry& Each = m_handles[Handle.Index];
        // A component counts as unchanged only if it is still placed, its handle has not been
        // reused, and it has not moved since the epoch.
        if (Each.Node >= 0 && Each.Serial == Handle.Serial && Each.LastMove <= Plan.m_epoch)
        {
            Records[i] = m_records[static_cast<std::size_t>(m_info[static_cast<std::size_t>(Each.Node)].SlabOffset +
                                                            Each.Position)];
            Handles[i] = Handle.Index;
            Planned[Handle.Index] = true;
        }
    }
    for (PlanNode& Node : Plan.m_plan)
    {
        // Components gone or changed since the snapshot leave the plan, and planned nodes may end
        // up empty.
        std::erase_if(Node.Components, [&Handles](int i) { return Handles[static_cast<std::size_t>(i)] == ~0u; });
    }
    std::vector<std::pair<std::uint32_t, CollisionComponent>> Late;
    for (std::size_t Index = 0; Index < m_handles.size(); ++Index)
    {
        HandleEntry& Each = m_handles[Index];
        Each.bDrifted = false;
        if (Each.Node >= 0 && !Planned[Index])
        {
            Late.emplace_back(static_cast<std::uint32_t>(Index),
                              m_records[static_cast<std::size_t>(
                                  m_info[static_cast<std::size_t>(Each.Node)].SlabOffset + Each.Position)]);
            // Cleared so that LayOut and its bounds rescan skip them until they are placed again.
            Each.Node = -1; // until placed again below
        }
    }
    // Every drift flag was cleared above; only the late components count from here.
    LayOut(Plan.m_plan, Records, Handles);
    m_drifted = 0;
    for (const auto& [Index, Record] : Late)
    {
        const Box3 Box = RecordBox(Record);
        // LayOut's rescan left these boxes out, so each widens the bounds again.
        Grow(Box);
        const int Node = Descend(Box, 0);
        Append(Node, Record, Index);
        m_handles[Index].bDrifted = true;
        ++m_drifted;
        if (IsLeaf(Node) &&
            m_nodes[static_cast<std::size_t>(Node)].NumComponents > m_info[static_cast<std::size_t>(Node)].SplitAt)
        {
            Split(Node);
        }
    }
    SyncRecord();
    ++m_retunes;
}

/// Lays the octree out afresh when more than half of its record slots or blocks lie free (beyond a
/// small allowance, so that a small octree is not laid out again and again).
void DynamicOctree::MaybeCompact()
{
    // For example, with 100 live slots a compaction comes once the pool end passes 328. For
    // blocks, it comes once free blocks exceed live blocks by more than 16.
    const bool bSparseRecords = m_poolEnd > 2 * m_slabSlots + CompactionAllowance;
    const bool bSparseNodes = m_freeBlocks.size() > LiveBlocks() + CompactionAllowance / Eight;
    if (bSparseRecords || bSparseNodes)
    {
        LayOutCurrent();
        ++m_compactions;
    }
}

const XOctree& DynamicOctree::Publish()
{
    // A retune lays everything out afresh anyway, so compaction is only tried without one.
    if (NeedsRetune())
    {
        Retune();
    }
    else
    {
        MaybeCompact();
    }
    // Bounds that may shrink are found again once the changes since the last scan reach an eighth of
    // the components: the scan costs about eight record reads per change. Until then the box is only
    // larger than it need be, which the query allows.
    if (m_boundsStale && m_live > 0 && 8 * m_changesSinceRescan >= m_live)
    {
        RescanBounds();
    }
    if (m_boundsChanged)
    {
        // With nothing live, a zero box is published.
        if (m_live == 0)
        {
            m_record.AllComponentsBoxMin = {0.f, 0.f, 0.f, 0.f};
            m_record.AllComponentsBoxMax = {0.f, 0.f, 0.f, 0.f};
        }
        else
        {
            std::tie(m_record.AllComponentsBoxMin, m_record.AllComponentsBoxMax) = WidenedAllComponentsBox(m_tight);
        }
        m_boundsChanged = false;
    }
    SyncRecord();
    // The returned reference stays the same object; its node pointer and counts are refreshed on
    // each change.
    return m_record;
}

void DynamicOctree::SyncRecord()
{
    // Runs after every change, since growing m_nodes may move it.
    m_record.Nodes.Data = m_nodes.data();
    m_record.Nodes.ArrayNum = static_cast<INT>(m_nodes.size());
    m_record.TotalNumComponents = static_cast<UINT>(m_live);
}

DynamicOctreeStats DynamicOctree::Stats() const
{
    DynamicOctreeStats Figures;
    Figures.Components = m_live;
    Figures.Nodes = m_nodes.size();
    Figures.FreeBlocks = m_freeBlocks.size();
    Figures.RecordSlots = m_records.size();
    Figures.Drifted = m_drifted;
    Figures.Relocations = m_relocations;
    Figures.Retunes = m_retunes;
    Figures.Compactions = m_compactions;
    Figures.Splits = m_splits;
    return Figures;
}

namespace
{
/// Marks Index in one of a journal's lists; past the list's capacity the journal is marked whole.
template <typename JournalType>
void Mark(JournalType& Journal, std::vector<std::uint8_t>& Marks, std::vector<int>& List, int Index)
{
    // An entry already marked, or a journal already marked whole, needs nothing. A full list marks
    // the journal whole instead of growing, so marking never allocates.
    if (Journal.bEverything || Marks[static_cast<std::size_t>(Index)] != 0)
    {
        return;
    }
    if (List.size() == List.capacity())
    {
        Journal.bEverything = true;
        return;
    }
    Marks[static_cast<std::size_t>(Index)] = 1;
    List.push_back(Index);
}
} // namespace

void DynamicOctree::MarkNode(int Node)
{
    for (Journal& Each : m_journals)
    {
        Mark(Each, Each.NodeMarks, Each.Nodes, Node);
    }
}

void DynamicOctree::MarkSlot(int Slot)
{
    for (Journal& Each : m_journals)
    {
        Mark(Each, Each.SlotMarks, Each.Slots, Slot);
    }
}

void DynamicOctree::MarkEverything()
{
    for (Journal& Each : m_journals)
    {
        Each.bEverything = true;
    }
}

/// Journal lists hold up to a quarter of the arrays' entries (beyond that a buffer is copied whole), and
/// have that capacity from the start, so marking never allocates.
void DynamicOctree::SizeJournals()
{
    for (Journal& Each : m_journals)
    {
        // Existing marks are kept; only the new entries start unmarked.
        Each.NodeMarks.resize(m_nodes.size(), 0);
        Each.SlotMarks.resize(m_records.size(), 0);
        // For example, 1000 slots give a list capacity of 314. reserve never shrinks the capacity
        // when the arrays are packed smaller.
        Each.Nodes.reserve(m_nodes.size() / 4 + 64);
        Each.Slots.reserve(m_records.size() / 4 + 64);
    }
}
} // namespace xgame
