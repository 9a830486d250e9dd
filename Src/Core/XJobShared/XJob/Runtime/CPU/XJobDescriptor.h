#pragma once
// The host's job descriptor: a plain little-endian record the job reads in place and never writes.
//
//   bytes 0..31    header (this job reads NumIOEntries, NumROEntries and OutputBufferSize only)
//   bytes 32..447  UserData: 26 units of 16 bytes. Unit k < NumIOEntries + NumROEntries is entry k
//                  (IO entries first); the job's parameter block follows the last entry. Slot i is
//                  the first 8 bytes of unit i, whatever else the unit holds.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace XJobRuntimeCPU
{
/// Number of 8-byte user-data slots; slot 25 holds the telemetry interface address.
inline constexpr std::int32_t XJOB_CPU_NUM_USER_DATA_SLOTS = 26;
/// The slot that carries the telemetry interface.
inline constexpr std::int32_t XJOB_CPU_TELEMETRY_SLOT = 25;
} // namespace XJobRuntimeCPU

/// One entry of UserData: a buffer in the host's memory.
struct XJobDmaEntry
{
    std::uint64_t DmaListAddress; // 0: address of the buffer's first byte
    std::int32_t DmaListSize;     // 8: size in bytes
    std::uint32_t Reserved;       // 12: the host's; not read
};
static_assert(sizeof(XJobDmaEntry) == 16);
static_assert(offsetof(XJobDmaEntry, DmaListSize) == 8);

struct XJobDescriptorHeader
{
    std::uint8_t Reserved0[12];     // 0: the host's; not read
    std::uint32_t NumIOEntries;     // 12
    std::uint32_t NumROEntries;     // 16
    std::uint32_t OutputBufferSize; // 20
    std::uint8_t Reserved1[8];      // 24: the host's; not read
};
static_assert(sizeof(XJobDescriptorHeader) == 32);

/// Fixed 448 bytes, 16-byte aligned, little-endian.
struct alignas(16) XJobDescriptor
{
    XJobDescriptorHeader Header; // 0
    std::uint8_t UserData[416];  // 32: entries, then typed user data; also addressed as slots
};
static_assert(sizeof(XJobDescriptor) == 448);
static_assert(offsetof(XJobDescriptor, Header.NumIOEntries) == 12);
static_assert(offsetof(XJobDescriptor, Header.NumROEntries) == 16);
static_assert(offsetof(XJobDescriptor, Header.OutputBufferSize) == 20);
static_assert(offsetof(XJobDescriptor, UserData) == 32);
static_assert(std::endian::native == std::endian::little);
