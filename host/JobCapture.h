#pragma once
// A flight recorder for one job. CaptureJob takes, from the job's descriptor alone and just before the
// host calls JobEntry, every byte the job can read: the descriptor with its parameter block, the IO and
// RO entries, the manager record, each octree record, its node array, each node's components (the
// group matrices live in the octree record) and the section matrices. Every address it meets is kept as
// a reference to a captured block and an offset, so a replay rebuilds the same graph of records in
// memory of its own. It reads only within the sizes and counts the records state, under fixed upper
// bounds, so a job that would fail a check is captured too and replays to the same failure.
//
// A host runtime records a job with three lines around its JobEntry call:
//
//     xhost::JobCapture Capture = xhost::CaptureJob(Descriptor);
//     Module.JobEntry()(&Descriptor, ScratchHandle, 0);
//     xhost::CompleteCapture(Capture, MessagesOfThisJob);

#include "Core/XJobShared/XJob/Runtime/CPU/XJobDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace xhost
{
/// One range of the host's memory as the job saw it.
struct CapturedBlock
{
    /// What the block holds first ("descriptor", "manager", "octree", "nodes", "components", ...).
    std::string Role;
    /// The original address modulo MaxBlockAlignment: a replay places the block the same way, so
    /// every record keeps its alignment.
    std::uint32_t Misalignment = 0;
    std::vector<std::uint8_t> Bytes;
};

/// An 8-byte address stored at byte Offset of block Block that pointed at byte TargetOffset of block
/// TargetBlock. In the captured bytes the address itself is zero.
struct CapturedAddress
{
    std::uint32_t Block = 0;
    std::uint64_t Offset = 0;
    std::uint32_t TargetBlock = 0;
    std::uint64_t TargetOffset = 0;
};

inline constexpr std::uint32_t MaxBlockAlignment = 64;
inline constexpr std::uint32_t NoBlock = 0xFFFFFFFFu;

/// Bounds on what a capture reads: a record that states more is not followed (and a note says so).
struct CaptureLimits
{
    std::uint64_t MaxBlockBytes = std::uint64_t{1} << 28;
    std::uint64_t MaxTotalBytes = std::uint64_t{1} << 31;
};

struct JobCapture
{
    std::vector<CapturedBlock> Blocks;
    std::vector<CapturedAddress> Addresses;
    /// Where the job descriptor lies.
    std::uint32_t DescriptorBlock = 0;
    std::uint64_t DescriptorOffset = 0;
    /// Where the output list (ResultListAddress) lies, or NoBlock when it was null or not followed.
    std::uint32_t OutputBlock = NoBlock;
    std::uint64_t OutputOffset = 0;
    /// Slot 25 held a telemetry interface. Its address means nothing elsewhere: the captured slot
    /// is cleared, which the job's output does not depend on.
    bool bHadTelemetry = false;
    /// The module's version when the host knows it; empty otherwise.
    std::string ModuleVersion;
    /// What the capture could not follow, one line each.
    std::vector<std::string> Notes;

    /// Set by CompleteCapture: the output list's bytes and the messages after the job.
    bool bCompleted = false;
    std::vector<std::uint8_t> RecordedOutput;
    std::vector<std::string> RecordedMessages;

    /// The output list's address in the captured process (not stored in files).
    std::uint64_t OriginalOutputAddress = 0;
};

/// A capture whose references or sizes do not hold together.
class CaptureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Takes everything the job described by Descriptor can read. Call it just before JobEntry.
JobCapture CaptureJob(const XJobDescriptor& Descriptor, const CaptureLimits& Limits = {});

/// Completes Capture after the job: the output list's bytes, read from where the job wrote them,
/// and the texts the job sent to the message sink.
void CompleteCapture(JobCapture& Capture, std::vector<std::string> Messages);

/// Throws CaptureError naming the first reference or size that does not fit its blocks.
void ValidateCapture(const JobCapture& Capture);

/// A capture laid out again in this process's memory, every address pointing into its own blocks.
class ReplayMemory
{
public:
    /// Validates Capture (CaptureError) and lays it out.
    explicit ReplayMemory(const JobCapture& Capture);

    const XJobDescriptor& Descriptor() const;
    /// The output list's bytes as they are now (empty when the capture has no output list).
    std::span<const std::uint8_t> Output() const;
    /// The start of block Index in this process.
    std::uint8_t* BlockData(std::uint32_t Index) const;

private:
    struct Allocation
    {
        std::unique_ptr<std::uint8_t[]> Storage;
        std::uint8_t* Data = nullptr;
    };
    std::vector<Allocation> m_blocks;
    std::uint8_t* m_descriptor = nullptr;
    std::uint8_t* m_output = nullptr;
};

/// Size of the output list the job writes.
std::size_t CapturedOutputSize();
} // namespace xhost
