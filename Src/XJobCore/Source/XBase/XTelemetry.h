#pragma once
// Scoped telemetry events. The host places the address of its telemetry interface in user-data slot 25
// of every descriptor; a scoped event calls the interface's begin entry when it is constructed and its
// end entry when it is destroyed. With no interface both ends do nothing.

#include "Core/XJobShared/XBase/XUtils.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

/// Telemetry categories; this module uses EC_XJob only.
enum ETelemetryCategory : std::uint32_t
{
    EC_XJob = 1,
};

extern "C" {
/// Entry at byte 160 of the interface record.
using XTelemetryBeginScopedEventFunction = void (*)(void* Interface, std::uint64_t* EventHandle, std::uint64_t Zero0,
                                                    std::uint64_t Zero1, std::uint32_t Zero2, const char* SourceFile,
                                                    std::uint32_t SourceLine, std::atomic<std::uint64_t>* EventSiteSlot,
                                                    const char* EventName);
/// Entry at byte 168 of the interface record.
using XTelemetryEndScopedEventFunction = void (*)(void* Interface, std::uint64_t EventHandle, std::uint64_t Zero,
                                                  const char* SourceFile, std::uint32_t SourceLine);
}

/// The host's telemetry interface as this module reads it: two entries after bytes that are the host's
/// own. The record may lie anywhere (no alignment is promised), so the entries are read unaligned.
struct XTelemetryInterface
{
    std::uint8_t HostOwned[160];                         // 0: never read
    XTelemetryBeginScopedEventFunction BeginScopedEvent; // 160
    XTelemetryEndScopedEventFunction EndScopedEvent;     // 168
};
static_assert(offsetof(XTelemetryInterface, BeginScopedEvent) == 160);
static_assert(offsetof(XTelemetryInterface, EndScopedEvent) == 168);
static_assert(sizeof(XTelemetryInterface) == 176);

namespace XTelemetry
{
inline constexpr std::size_t BeginScopedEventOffset = offsetof(XTelemetryInterface, BeginScopedEvent);
inline constexpr std::size_t EndScopedEventOffset = offsetof(XTelemetryInterface, EndScopedEvent);
inline constexpr const char* SourceFile = "Intermediate/PreprocessedSource/XJobCore/Source/XBase/XTelemetry.h";

/// The host's interface record, or null; rewritten from slot 25 by every job.
extern std::atomic<void*> TelemetryInterface;
} // namespace XTelemetry

/// One scoped event on the job's stack.
class XTelemetryScopedEvent
{
public:
    /// EventSiteSlot is the module-wide variable of the event's site; the module never touches it.
    XTelemetryScopedEvent(const char* SourceFile, std::uint32_t SourceLine, std::atomic<std::uint64_t>* EventSiteSlot,
                          const char* EventName);
    ~XTelemetryScopedEvent();

    XTelemetryScopedEvent(const XTelemetryScopedEvent&) = delete;
    XTelemetryScopedEvent& operator=(const XTelemetryScopedEvent&) = delete;

private:
    void CheckCategory() const;

    std::uint64_t EventHandle = 0; ///< written by the interface's begin entry, handed back to its end entry
    ETelemetryCategory Category;
};
