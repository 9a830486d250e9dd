/*
 * Wraps the host's telemetry interface in scoped events. The constructor and the destructor each
 * load TelemetryInterface afresh and read the begin or end entry unaligned at its fixed offset.
 * The handle that the begin entry writes into EventHandle is passed to the end entry. With a null
 * address, either side returns without calling anything; each side first asserts that the category
 * is still EC_XJob.
 */
#include "XJobCore/Source/XBase/XTelemetry.h"

namespace XTelemetry
{
std::atomic<void*> TelemetryInterface{nullptr};

namespace
{
template <typename Function>
Function ReadEntry(void* Interface, std::size_t Offset)
{
    // The pointer is read bytewise Offset bytes past the record's start, because the record may
    // sit at any alignment.
    return XJob::ReadUnaligned<Function>(static_cast<const std::uint8_t*>(Interface) + Offset);
}
} // namespace
} // namespace XTelemetry

XTelemetryScopedEvent::XTelemetryScopedEvent(const char* SourceFile, std::uint32_t SourceLine,
                                             std::atomic<std::uint64_t>* EventSiteSlot, const char* EventName)
    : Category(EC_XJob)
{
    CheckCategory();
    void* Interface = XTelemetry::TelemetryInterface.load(std::memory_order_relaxed);
    if (Interface == nullptr)
    {
        return;
    }
    const auto Begin =
        XTelemetry::ReadEntry<XTelemetryBeginScopedEventFunction>(Interface, XTelemetry::BeginScopedEventOffset);
    Begin(Interface, &EventHandle, 0, 0, 0u, SourceFile, SourceLine, EventSiteSlot, EventName);
}

XTelemetryScopedEvent::~XTelemetryScopedEvent()
{
    CheckCategory();
    // Read anew: the event keeps no copy of the interface address.
    void* Interface = XTelemetry::TelemetryInterface.load(std::memory_order_relaxed);
    if (Interface == nullptr)
    {
        return;
    }
    const auto End =
        XTelemetry::ReadEntry<XTelemetryEndScopedEventFunction>(Interface, XTelemetry::EndScopedEventOffset);
    // The end entry receives this header's path and a fixed line, not the event's own site.
    End(Interface, EventHandle, 0, XTelemetry::SourceFile, 367u);
}

void XTelemetryScopedEvent::CheckCategory() const
{
    XJobAssertOp(XTelemetry::SourceFile, 279, Category, Equal, EC_XJob, "Category", "EC_XJob");
}
