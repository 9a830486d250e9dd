#pragma once
// A host telemetry interface that records every scoped event a job opens and closes.

#include "XJobCore/Source/XBase/XTelemetry.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xhost
{
/// One begin or end call as the module made it.
struct TelemetryCall
{
    enum class EKind
    {
        Begin,
        End
    };
    EKind Kind = EKind::Begin;
    std::uint64_t Handle = 0;           ///< begin: the handle written; end: the handle received
    std::uint64_t Zero0 = 0, Zero1 = 0; ///< begin's 3rd and 4th (end: 3rd in Zero0)
    std::uint32_t Zero2 = 0;            ///< begin's 5th
    std::string SourceFile;
    std::uint32_t SourceLine = 0;
    std::string EventName;                ///< begin only
    const void* EventSiteSlot = nullptr;  ///< begin only
    std::uint64_t EventSiteValueSeen = 0; ///< begin only: what the slot held before this call
    std::thread::id Thread;
    std::chrono::steady_clock::time_point Time;
};

/// Put Interface() in slot 25 of every descriptor. Jobs on several threads may call it at once.
class TelemetryRecorder
{
public:
    TelemetryRecorder();
    TelemetryRecorder(const TelemetryRecorder&) = delete;
    TelemetryRecorder& operator=(const TelemetryRecorder&) = delete;

    /// The interface record's address, for slot 25.
    const void* Interface() const { return &m_record; }
    /// Every call recorded and not yet taken, in the order they were made.
    std::vector<TelemetryCall> Calls() const;
    /// The calls since the last TakeCalls, in the order they were made, forgetting them: a long run
    /// drains the recorder after each batch instead of holding every call.
    std::vector<TelemetryCall> TakeCalls();

private:
    static constexpr std::size_t NumEntries = XTelemetry::EndScopedEventOffset / 8 + 1;

    /// The record the module reads: function addresses at bytes 160 and 168; the owner follows them.
    struct Record
    {
        std::uint64_t Entries[NumEntries];
        TelemetryRecorder* Owner;
    };

    static void Begin(void* Interface, std::uint64_t* EventHandle, std::uint64_t Zero0, std::uint64_t Zero1,
                      std::uint32_t Zero2, const char* SourceFile, std::uint32_t SourceLine,
                      std::atomic<std::uint64_t>* EventSiteSlot, const char* EventName);
    static void End(void* Interface, std::uint64_t EventHandle, std::uint64_t Zero, const char* SourceFile,
                    std::uint32_t SourceLine);
    void Add(TelemetryCall Call);

    Record m_record{};
    mutable std::mutex m_mutex;
    std::vector<TelemetryCall> m_calls;
    std::atomic<std::uint64_t> m_nextHandle{0x7E1E0000};
};
} // namespace xhost
