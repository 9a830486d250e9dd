#pragma once
// The module's entry points as a host sees them. DLLStart is the only exported symbol; it hands out
// JobEntry and SetMessageSink through the host's entry table.

#include "Core/XJobShared/XBase/XJobPrint.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobDescriptor.h"

#include <cstdint>

/// The host's record naming its message sink; only the first field is read.
struct MessageSinkRecord
{
    XMessageSinkFunction Sink; // 0: the sink, or null to switch diagnostic output off
};

extern "C" {
using XJobEntryFunction = void (*)(const XJobDescriptor* JobDescriptor, std::uint64_t ScratchMemoryHandle,
                                   std::uint32_t HostValue);
using XSetMessageSinkFunction = void (*)(const MessageSinkRecord* Record);
/// The exported start function: fills Table[0] with JobEntry and Table[1] with SetMessageSink.
using XDLLStartFunction = std::int32_t (*)(std::uint64_t TableSize, void** Table);
}

namespace XJobModule
{
/// DLLStart accepts only this table size, in bytes: two 8-byte slots.
inline constexpr std::uint64_t EntryTableSize = 16;
inline constexpr const char* StartSymbol = "DLLStart";

void JobEntry(const XJobDescriptor* JobDescriptor, std::uint64_t ScratchMemoryHandle, std::uint32_t HostValue);
void SetMessageSink(const MessageSinkRecord* Record);
std::int32_t Start(std::uint64_t TableSize, void** Table);
} // namespace XJobModule
