#pragma once
// Publishing a DynamicOctree while jobs still read the previous state: two buffers, each a whole octree
// (record, node array, component records), and a generation. Publish copies what changed since a
// buffer was last written into the buffer that jobs no longer read, then makes it the front buffer;
// jobs read the front buffer in place. The record of each buffer keeps its address for the life of the
// PublishedOctree, so a host can list it in a manager record once per buffer.
//
// The host's part: a job reads the buffer that was the front buffer when it started, and that buffer
// must not be written again until the job ends. Publish writes the buffer that was the front buffer
// one Publish ago, so a host that publishes once per frame and lets a frame's jobs run to the end of
// the next frame needs nothing more. A host without such a rule takes a ReadLease for each job (or
// batch): Publish waits until no lease holds the buffer it is about to write.

#include "DynamicOctree.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace xgame
{
class PublishedOctree
{
public:
    /// Publishes Source's current state as generation 1. Source must outlive this object; from now on
    /// it keeps a journal of its changes for the two buffers.
    explicit PublishedOctree(DynamicOctree& Source);
    PublishedOctree(const PublishedOctree&) = delete;
    PublishedOctree& operator=(const PublishedOctree&) = delete;
    ~PublishedOctree();

    /// Publishes Source (DynamicOctree::Publish), copies what changed since the back buffer was last
    /// written into it, and makes it the front buffer; returns the new generation. Waits while a
    /// ReadLease holds the back buffer. Allocates nothing once the buffers have the capacity Source needs
    /// (unless Source re-tunes or compacts).
    std::uint64_t Publish();

    /// The generation published last (1 after construction).
    std::uint64_t Generation() const { return m_generation.load(); }
    /// Buffer index (0 or 1) of the front buffer: the generation's lowest bit.
    int FrontIndex() const { return static_cast<int>(Generation() & 1u); }
    /// The record of buffer Index; its address never changes.
    const XOctree& Buffer(int Index) const { return m_buffers[Index].Record; }
    /// The record of the front buffer.
    const XOctree& Front() const { return Buffer(FrontIndex()); }

    /// Holds one published state for a reader: Publish does not write its buffer while it lives.
    class ReadLease
    {
    public:
        ReadLease(ReadLease&& Other) noexcept;
        ReadLease& operator=(ReadLease&&) = delete;
        ReadLease(const ReadLease&) = delete;
        ReadLease& operator=(const ReadLease&) = delete;
        ~ReadLease();

        int Index() const { return m_index; }
        std::uint64_t Generation() const { return m_generation; }
        const XOctree& Record() const { return m_owner->Buffer(m_index); }

    private:
        friend class PublishedOctree;
        ReadLease(const PublishedOctree* Owner, int Index, std::uint64_t Generation);

        const PublishedOctree* m_owner;
        int m_index;
        std::uint64_t m_generation;
    };

    /// The front buffer, held until the lease ends. Never waits for the publisher.
    ReadLease Acquire() const;

private:
    struct alignas(16) OctreeBuffer
    {
        XOctree Record{};
        std::vector<XOctreeNode> Nodes;
        ComponentRecords Records;
    };

    void Write(int Index);
    void CopyNode(OctreeBuffer& Target, std::size_t Node) const;

    DynamicOctree& m_source;
    OctreeBuffer m_buffers[2];
    std::atomic<std::uint64_t> m_generation{0};
    mutable std::atomic<std::uint32_t> m_readers[2]{};
};
} // namespace xgame
