/*
 * Snapshots the memory a job descriptor reaches so that the job can run again from the copy.
 * CaptureJob walks the descriptor's entries, the octree manager's slots, each octree's nodes and
 * components, and the output list. It passes byte ranges and address fields to a Recorder, whose
 * Finish merges the ranges into blocks and replaces each stored address with a block-and-offset
 * reference. CompleteCapture copies the output list from its original address and stores the
 * messages. ReplayMemory validates a capture, rebuilds its blocks in new aligned storage and
 * writes current addresses back into the reference fields.
 */
#include "JobCapture.h"

#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "Engine/XJobShared/Collision/XOctreeManager.h"
#include "XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace xhost
{
namespace
{
// Offsets of the fields the walk follows, as the job reads them.
constexpr std::uint64_t EntriesOffset = offsetof(XJobDescriptor, UserData);
// Each entry is an 8-byte address followed, at EntrySizeField, by a signed 32-bit size.
constexpr std::uint64_t EntrySize = 16;
constexpr std::uint64_t EntrySizeField = 8;
// The walk never reads more entries than the descriptor has slots, whatever the header counts say.
constexpr std::uint64_t MaxEntries = XJobRuntimeCPU::XJOB_CPU_NUM_USER_DATA_SLOTS;
// Where, from the descriptor's start, the entry of the telemetry slot lies.
constexpr std::uint64_t TelemetrySlotOffset = EntriesOffset + EntrySize * XJobRuntimeCPU::XJOB_CPU_TELEMETRY_SLOT;
constexpr std::uint64_t ManagerSlotsOffset = 32;
constexpr std::uint64_t ManagerSlots = 128;
constexpr std::uint64_t OctreeNodesOffset = 264;
constexpr std::uint64_t OctreeNodeCountOffset = 272;
constexpr std::uint64_t NodeComponentsOffset = 0;
constexpr std::uint64_t NodeComponentCountOffset = 8;

// Reads raw memory of this process at Address, which must be readable. memcpy lifts any alignment
// requirement.
std::uint64_t Load64(std::uint64_t Address)
{
    std::uint64_t Value;
    std::memcpy(&Value, reinterpret_cast<const void*>(Address), sizeof(Value));
    return Value;
}

std::int32_t LoadI32(std::uint64_t Address)
{
    std::int32_t Value;
    std::memcpy(&Value, reinterpret_cast<const void*>(Address), sizeof(Value));
    return Value;
}

// A range with Size 0 only marks an address target that the walk does not read.
struct Range
{
    std::uint64_t Start;
    std::uint64_t Size;
    const char* Role;
};

/// Collects the ranges the job can read and the places where addresses are stored, then turns them
/// into blocks and references.
class Recorder
{
public:
    explicit Recorder(const CaptureLimits& Limits)
        : m_limits(Limits)
    {
    }

    /// Takes Size bytes at Start when the bounds allow it; false when it is not followed.
    bool Take(std::uint64_t Start, std::uint64_t Size, const char* Role)
    {
        if (Start == 0)
        {
            return false;
        }
        if (Size > m_limits.MaxBlockBytes || Size > m_limits.MaxTotalBytes - m_total ||
            Start > ~std::uint64_t{0} - Size)
        {
            m_notes.push_back(std::string(Role) + " of " + std::to_string(Size) +
                              " bytes not captured: over the bounds");
            return false;
        }
        // Only accepted ranges count toward the total. m_total therefore never exceeds
        // MaxTotalBytes, and the subtraction above cannot wrap.
        m_total += Size;
        m_ranges.push_back({Start, Size, Role});
        return true;
    }

    /// The 8-byte field at Where holds an address; it becomes a reference when it is not null.
    void Address(std::uint64_t Where)
    {
        const std::uint64_t Target = Load64(Where);
        if (Target != 0)
        {
            // A set, so a field visited twice still gives one reference.
            m_pointers.insert(Where);
            // An address the walk does not follow still needs a block to point into.
            m_ranges.push_back({Target, 0, "unread"});
        }
    }

    JobCapture Finish(std::uint64_t DescriptorAddress, std::uint64_t OutputAddress)
    {
        // The sort is by start, and the longer range comes first at the same start. The block then
        // takes its Role from that range, so a real range beats a zero-size "unread" marker at the
        // same address.
        std::sort(m_ranges.begin(), m_ranges.end(), [](const Range& A, const Range& B) {
            return A.Start != B.Start ? A.Start < B.Start : A.Size > B.Size;
        });
        // Overlapping and touching ranges become one block, so that every address lies in exactly
        // one block and a record never straddles two.
        struct Merged
        {
            std::uint64_t Start;
            std::uint64_t End;
            const char* Role;
        };
        std::vector<Merged> Blocks;
        for (const Range& Each : m_ranges)
        {
            // Touching ranges merge too: [0x100,0x110) and [0x110,0x120) become one block
            // [0x100,0x120).
            if (!Blocks.empty() && Each.Start <= Blocks.back().End)
            {
                Blocks.back().End = std::max(Blocks.back().End, Each.Start + Each.Size);
                continue;
            }
            Blocks.push_back({Each.Start, Each.Start + Each.Size, Each.Role});
        }
        // upper_bound finds the first block starting after Address, so the block before it is the
        // only candidate. It must also hold all Size bytes.
        const auto Find = [&Blocks](std::uint64_t Address, std::uint64_t Size) {
            auto Found = std::upper_bound(Blocks.begin(), Blocks.end(), Address,
                                          [](std::uint64_t Value, const Merged& Block) { return Value < Block.Start; });
            // Every address the walk meets lies in a range it added; a miss is a bug here.
            if (Found == Blocks.begin() || Address + Size > std::prev(Found)->End)
            {
                throw CaptureError("internal error: address outside the captured blocks");
            }
            return static_cast<std::uint32_t>(std::prev(Found) - Blocks.begin());
        };

        JobCapture Capture;
        Capture.Notes = std::move(m_notes);
        for (const Merged& Each : Blocks)
        {
            CapturedBlock Block;
            Block.Role = Each.Role;
            // The offset from an alignment boundary is kept so that ReplayMemory can place the
            // block at the same offset.
            Block.Misalignment = static_cast<std::uint32_t>(Each.Start % MaxBlockAlignment);
            const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Each.Start);
            // The block's live bytes are copied now, before any address field is cleared.
            Block.Bytes.assign(Bytes, Bytes + (Each.End - Each.Start));
            Capture.Blocks.push_back(std::move(Block));
        }
        for (const std::uint64_t Where : m_pointers)
        {
            CapturedAddress Reference;
            Reference.Block = Find(Where, 8);
            Reference.Offset = Where - Blocks[Reference.Block].Start;
            const std::uint64_t Target = Load64(Where);
            Reference.TargetBlock = Find(Target, 0);
            Reference.TargetOffset = Target - Blocks[Reference.TargetBlock].Start;
            // The address means nothing in another process: the reference replaces it.
            std::memset(Capture.Blocks[Reference.Block].Bytes.data() + Reference.Offset, 0, 8);
            Capture.Addresses.push_back(Reference);
        }
        // The descriptor is located after the references are built, so it must lie whole inside
        // one merged block.
        Capture.DescriptorBlock = Find(DescriptorAddress, sizeof(XJobDescriptor));
        Capture.DescriptorOffset = DescriptorAddress - Blocks[Capture.DescriptorBlock].Start;
        // With no output address, the output fields keep their defaults.
        if (OutputAddress != 0)
        {
            Capture.OutputBlock = Find(OutputAddress, CapturedOutputSize());
            Capture.OutputOffset = OutputAddress - Blocks[Capture.OutputBlock].Start;
            Capture.OriginalOutputAddress = OutputAddress;
        }
        return Capture;
    }

private:
    CaptureLimits m_limits;
    std::uint64_t m_total = 0;
    std::vector<Range> m_ranges;
    std::set<std::uint64_t> m_pointers;
    std::vector<std::string> m_notes;
};

/// The octree record, its node array and every node's components.
void TakeOctree(Recorder& Record, std::uint64_t Octree)
{
    if (!Record.Take(Octree, sizeof(XOctree), "octree"))
    {
        return;
    }
    // The node array's address is recorded before the array is taken. Its reference is then kept
    // even if the array is refused, and it points into an "unread" marker block.
    Record.Address(Octree + OctreeNodesOffset);
    const std::uint64_t Nodes = Load64(Octree + OctreeNodesOffset);
    const std::int32_t NodeCount = LoadI32(Octree + OctreeNodeCountOffset);
    if (NodeCount <= 0 || !Record.Take(Nodes, std::uint64_t(NodeCount) * sizeof(XOctreeNode), "nodes"))
    {
        return;
    }
    for (std::uint64_t Index = 0; Index < std::uint64_t(NodeCount); ++Index)
    {
        const std::uint64_t Node = Nodes + Index * sizeof(XOctreeNode);
        Record.Address(Node + NodeComponentsOffset);
        const std::int32_t Count = LoadI32(Node + NodeComponentCountOffset);
        // A node with zero or a negative component count adds only its address reference.
        if (Count > 0)
        {
            Record.Take(Load64(Node + NodeComponentsOffset), std::uint64_t(Count) * sizeof(CollisionComponent),
                        "components");
        }
    }
}
} // namespace

std::size_t CapturedOutputSize()
{
    return sizeof(FXActorRadiusCheckResultList);
}

// Starts by taking the descriptor itself. Every entry, the output list and the telemetry slot are
// found from positions inside it.
JobCapture CaptureJob(const XJobDescriptor& Descriptor, const CaptureLimits& Limits)
{
    Recorder Record(Limits);
    const auto Base = reinterpret_cast<std::uint64_t>(&Descriptor);
    Record.Take(Base, sizeof(XJobDescriptor), "descriptor");

    const std::uint64_t NumIO = Descriptor.Header.NumIOEntries;
    // IO entries come first in UserData, and read-only entries follow them.
    const std::uint64_t NumEntries = NumIO + Descriptor.Header.NumROEntries;
    std::set<std::uint64_t> Octrees;
    for (std::uint64_t Index = 0; Index < std::min(NumEntries, MaxEntries); ++Index)
    {
        const std::uint64_t Entry = Base + EntriesOffset + Index * EntrySize;
        const std::uint64_t Address = Load64(Entry);
        const std::int32_t Size = LoadI32(Entry + EntrySizeField);
        // Example: with NumIO 3 and NumRO 2, the roles are manager, matrices, io entry, ro entry,
        // ro entry. With NumIO 0, index 0 is a "ro entry".
        const char* Role = Index >= NumIO ? "ro entry" : Index == 0 ? "manager" : Index == 1 ? "matrices" : "io entry";
        // The address field is recorded even when the size is negative or the range is refused.
        Record.Address(Entry);
        if (Size < 0 || !Record.Take(Address, std::uint64_t(Size), Role))
        {
            continue;
        }
        // IO entry 0 is read as the manager record only when it has the record's size.
        if (Index == 0 && std::uint64_t(Size) == sizeof(XOctreeManager))
        {
            for (std::uint64_t Slot = 0; Slot < ManagerSlots; ++Slot)
            {
                const std::uint64_t Where = Address + ManagerSlotsOffset + Slot * 8;
                Record.Address(Where);
                const std::uint64_t Octree = Load64(Where);
                // An octree held in several slots is walked only once.
                if (Octree != 0 && Octrees.insert(Octree).second)
                {
                    TakeOctree(Record, Octree);
                }
            }
        }
    }

    // The params follow the entries in UserData. For example, five entries put them 80 bytes in.
    const std::uint64_t ParamsOffset = NumEntries * EntrySize;
    std::uint64_t OutputAddress = 0;
    bool bSlotFree = false;
    // Only params that fit wholly in UserData are read.
    if (ParamsOffset + sizeof(FXActorRadiusCheckParams) <= sizeof(Descriptor.UserData))
    {
        const std::uint64_t Params = Base + EntriesOffset + ParamsOffset;
        // The first 8 bytes of the params hold the output list's address, and Take tries to
        // capture one full list there.
        Record.Address(Params);
        if (Record.Take(Load64(Params), CapturedOutputSize(), "output"))
        {
            OutputAddress = Load64(Params);
        }
        // The telemetry slot counts as free only when the params end at or before it. Otherwise
        // its bytes belong to the params.
        bSlotFree = EntriesOffset + ParamsOffset + sizeof(FXActorRadiusCheckParams) <= TelemetrySlotOffset;
    }
    const bool bHadTelemetry = bSlotFree && Load64(Base + TelemetrySlotOffset) != 0;

    JobCapture Capture = Record.Finish(Base, OutputAddress);
    if (bHadTelemetry)
    {
        Capture.bHadTelemetry = true;
        // Only the captured copy of the descriptor has its telemetry address cleared; the live
        // descriptor is untouched.
        std::memset(Capture.Blocks[Capture.DescriptorBlock].Bytes.data() + Capture.DescriptorOffset +
                        TelemetrySlotOffset,
                    0, 8);
    }
    return Capture;
}

// The output is read from its original address, so this is meaningful only while that memory is
// still live.
void CompleteCapture(JobCapture& Capture, std::vector<std::string> Messages)
{
    if (Capture.OriginalOutputAddress != 0)
    {
        const auto* Bytes = reinterpret_cast<const std::uint8_t*>(Capture.OriginalOutputAddress);
        Capture.RecordedOutput.assign(Bytes, Bytes + CapturedOutputSize());
    }
    Capture.RecordedMessages = std::move(Messages);
    Capture.bCompleted = true;
}

void ValidateCapture(const JobCapture& Capture)
{
    const std::size_t Count = Capture.Blocks.size();
    // Testing Offset against the size before subtracting avoids the overflow that Offset + Size
    // could hit.
    const auto Fits = [&](std::uint32_t Block, std::uint64_t Offset, std::uint64_t Size) {
        return Block < Count && Offset <= Capture.Blocks[Block].Bytes.size() &&
               Capture.Blocks[Block].Bytes.size() - Offset >= Size;
    };
    if (!Fits(Capture.DescriptorBlock, Capture.DescriptorOffset, sizeof(XJobDescriptor)))
    {
        throw CaptureError("the job descriptor lies outside the captured blocks");
    }
    for (std::size_t Index = 0; Index < Count; ++Index)
    {
        if (Capture.Blocks[Index].Misalignment >= MaxBlockAlignment)
        {
            throw CaptureError("block " + std::to_string(Index) + " has an alignment out of range");
        }
    }
    for (std::size_t Index = 0; Index < Capture.Addresses.size(); ++Index)
    {
        const CapturedAddress& Each = Capture.Addresses[Index];
        if (!Fits(Each.Block, Each.Offset, 8) || !Fits(Each.TargetBlock, Each.TargetOffset, 0))
        {
            throw CaptureError("address reference " + std::to_string(Index) + " is out of range");
        }
    }
    if (Capture.OutputBlock != NoBlock && !Fits(Capture.OutputBlock, Capture.OutputOffset, CapturedOutputSize()))
    {
        throw CaptureError("the output list lies outside the captured blocks");
    }
    const std::size_t OutputSize = Capture.OutputBlock == NoBlock ? 0 : CapturedOutputSize();
    // A completed capture must hold a full output list when it has an output block, and no bytes
    // when it has none.
    if (Capture.bCompleted && Capture.RecordedOutput.size() != OutputSize)
    {
        throw CaptureError("the recorded output has " + std::to_string(Capture.RecordedOutput.size()) + " bytes, not " +
                           std::to_string(OutputSize));
    }
}

ReplayMemory::ReplayMemory(const JobCapture& Capture)
{
    // Validation comes first, so every block index and offset used below is in range.
    ValidateCapture(Capture);
    for (const CapturedBlock& Each : Capture.Blocks)
    {
        Allocation Block;
        // The extra room covers up to MaxBlockAlignment - 1 bytes to reach a boundary, plus a
        // Misalignment below MaxBlockAlignment. For example, with an alignment of 16, storage at
        // 0x1009 and Misalignment 4, the data starts at 0x1014.
        Block.Storage = std::make_unique<std::uint8_t[]>(Each.Bytes.size() + 2 * MaxBlockAlignment);
        const auto Start = reinterpret_cast<std::uintptr_t>(Block.Storage.get());
        const std::uintptr_t Aligned = (Start + MaxBlockAlignment - 1) / MaxBlockAlignment * MaxBlockAlignment;
        Block.Data = Block.Storage.get() + (Aligned - Start) + Each.Misalignment;
        std::copy(Each.Bytes.begin(), Each.Bytes.end(), Block.Data);
        m_blocks.push_back(std::move(Block));
    }
    for (const CapturedAddress& Each : Capture.Addresses)
    {
        // Each reference field receives the new address of its target in this process's storage.
        const auto Address = reinterpret_cast<std::uint64_t>(m_blocks[Each.TargetBlock].Data + Each.TargetOffset);
        std::memcpy(m_blocks[Each.Block].Data + Each.Offset, &Address, sizeof(Address));
    }
    m_descriptor = m_blocks[Capture.DescriptorBlock].Data + Capture.DescriptorOffset;
    if (Capture.OutputBlock != NoBlock)
    {
        m_output = m_blocks[Capture.OutputBlock].Data + Capture.OutputOffset;
    }
}

const XJobDescriptor& ReplayMemory::Descriptor() const
{
    return *reinterpret_cast<const XJobDescriptor*>(m_descriptor);
}

std::span<const std::uint8_t> ReplayMemory::Output() const
{
    if (m_output == nullptr)
    {
        return {};
    }
    // An empty span when the capture had no output block.
    return {m_output, CapturedOutputSize()};
}

std::uint8_t* ReplayMemory::BlockData(std::uint32_t Index) const
{
    // at throws for an index past the last block, instead of reading beyond the vector.
    return m_blocks.at(Index).Data;
}
} // namespace xhost
