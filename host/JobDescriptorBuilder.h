#pragma once
// Lays out a job descriptor the way a host runtime does: IO entries, then RO entries, then the job's
// parameter block right after the last entry, plus any user-data slots the host sets.

#include "Core/XJobShared/XJob/Runtime/CPU/XJobDescriptor.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace xhost
{
class JobDescriptorBuilder
{
public:
    JobDescriptorBuilder& AddIOEntry(const void* Address, std::int32_t Size);
    JobDescriptorBuilder& AddROEntry(const void* Address, std::int32_t Size);
    JobDescriptorBuilder& SetOutputBufferSize(std::uint32_t Size);
    /// Bytes copied to UserData right after the entries.
    JobDescriptorBuilder& SetParameterBlock(const void* Bytes, std::size_t Size);
    /// Written after the entries and the parameter block, so it wins where they overlap.
    JobDescriptorBuilder& SetUserDataSlot(int Slot, std::uint64_t Value);
    /// The telemetry interface the module should use (slot 25); null for none.
    JobDescriptorBuilder& SetTelemetryInterface(const void* Interface);

    /// Throws std::length_error when the entries and the parameter block do not fit in UserData.
    XJobDescriptor Build() const;

private:
    struct Entry
    {
        std::uint64_t Address;
        std::int32_t Size;
    };
    std::vector<Entry> m_ioEntries;
    std::vector<Entry> m_roEntries;
    std::vector<std::uint8_t> m_parameterBlock;
    std::vector<std::pair<int, std::uint64_t>> m_slots;
    std::uint32_t m_outputBufferSize = 0;
};
} // namespace xhost
