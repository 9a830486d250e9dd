/*
 * Collects IO entries, RO entries, one parameter block and user-data slot writes, and Build lays
 * them into a zeroed descriptor. The entries come first as consecutive XJobDmaEntry units, IO
 * before RO. The parameter block follows right after the last entry, and the slot values are
 * written last, each at a 16-byte stride. The setters return *this so calls chain, and Build is
 * const, so one builder can produce any number of identical descriptors.
 */
#include "JobDescriptorBuilder.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace xhost
{
JobDescriptorBuilder& JobDescriptorBuilder::AddIOEntry(const void* Address, std::int32_t Size)
{
    // The address is kept as an integer and Size is stored as given, with no check here.
    m_ioEntries.push_back({reinterpret_cast<std::uint64_t>(Address), Size});
    return *this;
}

JobDescriptorBuilder& JobDescriptorBuilder::AddROEntry(const void* Address, std::int32_t Size)
{
    m_roEntries.push_back({reinterpret_cast<std::uint64_t>(Address), Size});
    return *this;
}

JobDescriptorBuilder& JobDescriptorBuilder::SetOutputBufferSize(std::uint32_t Size)
{
    m_outputBufferSize = Size;
    return *this;
}

JobDescriptorBuilder& JobDescriptorBuilder::SetParameterBlock(const void* Bytes, std::size_t Size)
{
    const auto* First = static_cast<const std::uint8_t*>(Bytes);
    m_parameterBlock.assign(First, First + Size);
    return *this;
}

JobDescriptorBuilder& JobDescriptorBuilder::SetUserDataSlot(int Slot, std::uint64_t Value)
{
    if (Slot < 0 || Slot >= XJobRuntimeCPU::XJOB_CPU_NUM_USER_DATA_SLOTS)
    {
        throw std::out_of_range("user-data slot " + std::to_string(Slot) + " does not exist");
    }
    // Repeated slots are all kept; Build writes them in call order, so the last value set for a
    // slot wins.
    m_slots.emplace_back(Slot, Value);
    return *this;
}

JobDescriptorBuilder& JobDescriptorBuilder::SetTelemetryInterface(const void* Interface)
{
    // A null Interface writes zero into the telemetry slot.
    return SetUserDataSlot(XJobRuntimeCPU::XJOB_CPU_TELEMETRY_SLOT, reinterpret_cast<std::uint64_t>(Interface));
}

XJobDescriptor JobDescriptorBuilder::Build() const
{
    XJobDescriptor Descriptor{};
    const std::size_t NumEntries = m_ioEntries.size() + m_roEntries.size();
    // The parameter block starts right after the last entry: with 2 IO and 1 RO entries it begins
    // at 3 * sizeof(XJobDmaEntry).
    const std::size_t ByteOffset = NumEntries * sizeof(XJobDmaEntry);
    // Only the entries and the parameter block are measured against UserData; slot writes are not
    // part of this check.
    if (ByteOffset + m_parameterBlock.size() > sizeof(Descriptor.UserData))
    {
        throw std::length_error(std::to_string(NumEntries) + " entries and a " +
                                std::to_string(m_parameterBlock.size()) +
                                "-byte parameter block do not fit in the descriptor's user data");
    }
    Descriptor.Header.NumIOEntries = static_cast<std::uint32_t>(m_ioEntries.size());
    Descriptor.Header.NumROEntries = static_cast<std::uint32_t>(m_roEntries.size());
    Descriptor.Header.OutputBufferSize = m_outputBufferSize;

    std::size_t Unit = 0;
    // IO entries take the first units and RO entries continue from where they end, so Unit is
    // shared across both lists.
    for (const auto* Entries : {&m_ioEntries, &m_roEntries})
    {
        for (const Entry& Source : *Entries)
        {
            // The third field is always written as zero.
            XJobDmaEntry Target{Source.Address, Source.Size, 0};
            std::memcpy(Descriptor.UserData + Unit * sizeof(XJobDmaEntry), &Target, sizeof(Target));
            ++Unit;
        }
    }
    // Skipped when empty, so memcpy never gets the data() pointer of an empty vector.
    if (!m_parameterBlock.empty())
    {
        std::memcpy(Descriptor.UserData + ByteOffset, m_parameterBlock.data(), m_parameterBlock.size());
    }
    // Slots are written after everything else, so a slot value overwrites any entry or parameter
    // bytes at the same place.
    for (const auto& [Slot, Value] : m_slots)
    {
        // Slot i lands at byte 16 * i of UserData; slot 25 lands at byte 400.
        std::memcpy(Descriptor.UserData + 16 * Slot, &Value, sizeof(Value));
    }
    return Descriptor;
}
} // namespace xhost
