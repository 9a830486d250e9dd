/*
 * Double-buffers a DynamicOctree for concurrent readers. The constructor attaches two change
 * journals to the source. Publish chooses the buffer by the next generation's low bit, waits until
 * that buffer's reader count is zero, and brings it up to date through Write and CopyNode. Only
 * then does it store the new generation. Acquire and ReadLease raise and lower the per-buffer
 * reader counts that Publish waits on.
 */
#include "PublishedOctree.h"

#include <cstring>
#include <thread>

namespace xgame
{
PublishedOctree::PublishedOctree(DynamicOctree& Source)
    : m_source(Source)
{
    // Non-empty journals mark the source as already attached, so a second publisher is refused.
    // The destructor clears them again to detach.
    if (!m_source.m_journals.empty())
    {
        throw std::logic_error("PublishedOctree: the octree is already published through another one");
    }
    m_source.m_journals.resize(2);
    m_source.SizeJournals();
    // Everything is marked so that the first write of a buffer copies the whole octree. The first
    // Publish then makes generation 1, written into buffer 1.
    m_source.MarkEverything();
    Publish();
}

PublishedOctree::~PublishedOctree()
{
    m_source.m_journals.clear();
}

void PublishedOctree::CopyNode(OctreeBuffer& Target, std::size_t Node) const
{
    Target.Nodes[Node] = m_source.m_nodes[Node];
    const int Slab = m_source.m_info[Node].SlabOffset;
    // The copied node still points into the source's records, so it is re-aimed at the same slab
    // offset within this buffer. A negative offset means the node has no components.
    Target.Nodes[Node].SetComponents(Slab < 0 ? nullptr : Target.Records.data() + Slab);
}

/// Brings buffer Index up to Source's state: the journalled nodes and records, or everything.
void PublishedOctree::Write(int Index)
{
    OctreeBuffer& Target = m_buffers[Index];
    DynamicOctree::Journal& Changes = m_source.m_journals[static_cast<std::size_t>(Index)];
    const std::size_t NodeCount = m_source.m_nodes.size();
    const std::size_t SlotCount = m_source.m_records.size();
    // Grown to what Source holds; cut back when Source has shrunk to less than half.
    if (Target.Nodes.size() < NodeCount || Target.Nodes.size() > 2 * NodeCount + 64)
    {
        // Example: 300 nodes against a source of 100 exceed 2 * 100 + 64 = 264 and are cut back,
        // while against a source of 150 (limit 364) they stay. A resize may move the array, so
        // every node and record is copied again.
        Target.Nodes.resize(NodeCount);
        Target.Nodes.shrink_to_fit();
        Changes.bEverything = true;
    }
    if (Target.Records.size() < SlotCount || Target.Records.size() > 2 * SlotCount + 64)
    {
        Target.Records.resize(SlotCount);
        Target.Records.shrink_to_fit();
        Changes.bEverything = true;
    }
    if (Changes.bEverything)
    {
        if (SlotCount != 0) // an octree without records has no record array to copy from
        {
            std::memcpy(static_cast<void*>(Target.Records.data()), m_source.m_records.data(),
                        SlotCount * sizeof(CollisionComponent));
        }
        for (std::size_t Node = 0; Node < NodeCount; ++Node)
        {
            CopyNode(Target, Node);
        }
    }
    else
    {
        for (const int Slot : Changes.Slots)
        {
            Target.Records[static_cast<std::size_t>(Slot)] = m_source.m_records[static_cast<std::size_t>(Slot)];
        }
        for (const int Node : Changes.Nodes)
        {
            CopyNode(Target, static_cast<std::size_t>(Node));
        }
    }
    // Only the listed entries' marks are reset, also after a full copy, so clearing costs as much
    // as the changes did rather than the whole array.
    for (const int Slot : Changes.Slots)
    {
        Changes.SlotMarks[static_cast<std::size_t>(Slot)] = 0;
    }
    for (const int Node : Changes.Nodes)
    {
        Changes.NodeMarks[static_cast<std::size_t>(Node)] = 0;
    }
    Changes.Slots.clear();
    Changes.Nodes.clear();
    Changes.bEverything = false;

    // The record takes the source's fields and then this buffer's own node array, so jobs reading
    // it never touch the source's arrays.
    Target.Record = m_source.m_record;
    Target.Record.Nodes.Data = Target.Nodes.data();
    Target.Record.Nodes.ArrayNum = static_cast<INT>(NodeCount);
}

std::uint64_t PublishedOctree::Publish()
{
    m_source.Publish();
    const std::uint64_t Next = m_generation.load() + 1;
    // Generation 2 writes buffer 0, generation 3 writes buffer 1, and so on: each time, the buffer
    // that was the front one Publish ago.
    const int Back = static_cast<int>(Next & 1u);
    // Readers that took this buffer before the last Publish may still hold it.
    while (m_readers[Back].load() != 0)
    {
        std::this_thread::yield();
    }
    Write(Back);
    // The generation is stored only after Write, so a reader that sees the new generation finds
    // its buffer complete.
    m_generation.store(Next);
    return Next;
}

PublishedOctree::ReadLease PublishedOctree::Acquire() const
{
    for (;;)
    {
        const std::uint64_t Seen = m_generation.load();
        const int Index = static_cast<int>(Seen & 1u);
        m_readers[Index].fetch_add(1);
        // Counted before the publisher looked: it waits for us. Otherwise the generation has moved on.
        if (m_generation.load() == Seen)
        {
            return ReadLease(this, Index, Seen);
        }
        // The generation moved before this count could be seen, so the count is undone and the new
        // front buffer is tried.
        m_readers[Index].fetch_sub(1);
    }
}

PublishedOctree::ReadLease::ReadLease(const PublishedOctree* Owner, int Index, std::uint64_t Generation)
    : m_owner(Owner)
    , m_index(Index)
    , m_generation(Generation)
{
}

PublishedOctree::ReadLease::ReadLease(ReadLease&& Other) noexcept
    : m_owner(Other.m_owner)
    , m_index(Other.m_index)
    , m_generation(Other.m_generation)
{
    // The moved-from lease no longer decrements, so each Acquire is released exactly once.
    Other.m_owner = nullptr;
}

PublishedOctree::ReadLease::~ReadLease()
{
    if (m_owner != nullptr)
    {
        m_owner->m_readers[m_index].fetch_sub(1);
    }
}
} // namespace xgame
