#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"

#include "XJobCore/Source/XBase/XTelemetry.h"
#include "XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h"

namespace XJobModule
{
void JobEntry(const XJobDescriptor* JobDescriptor, std::uint64_t ScratchMemoryHandle, std::uint32_t HostValue)
{
    XJobArgumentsCPU JobArguments(JobDescriptor, ScratchMemoryHandle, HostValue);
    const QWORD TelemetrySlot = JobArguments.GetUserDataSlot(XJobRuntimeCPU::XJOB_CPU_TELEMETRY_SLOT);
    // Written only when it changes: jobs running side by side with the same interface then only read
    // the shared cache line instead of taking it from each other for every job.
    void* const Interface = QwordToPointer(TelemetrySlot);
    if (XTelemetry::TelemetryInterface.load(std::memory_order_relaxed) != Interface)
    {
        XTelemetry::TelemetryInterface.store(Interface, std::memory_order_relaxed);
    }
    RunActorRadiusCheck(JobArguments);
}

void SetMessageSink(const MessageSinkRecord* Record)
{
    XJob::MessageSink.store(Record->Sink, std::memory_order_relaxed);
}

std::int32_t Start(std::uint64_t TableSize, void** Table)
{
    if (TableSize != EntryTableSize || Table == nullptr)
    {
        return 0;
    }
    Table[0] = reinterpret_cast<void*>(&JobEntry);
    Table[1] = reinterpret_cast<void*>(&SetMessageSink);
    return 1;
}
} // namespace XJobModule
