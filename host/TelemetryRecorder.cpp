/*
 * Records the scoped events a module reports through an interface record. The record's entry table
 * holds Begin and End at the byte offsets XTelemetry names, and the owning recorder's pointer
 * follows the table, so the static callbacks recover the recorder from the interface pointer
 * alone. Each call is stamped with its thread and time and appended under the mutex. Calls copies
 * the list, and TakeCalls swaps it out.
 */
#include "TelemetryRecorder.h"

#include <cstring>
#include <utility>

namespace xhost
{
TelemetryRecorder::TelemetryRecorder()
{
    // The table sits at offset 0, so the interface address is also the table's start and the
    // XTelemetry offsets count from it.
    static_assert(offsetof(Record, Entries) == 0);
    const auto BeginFunction = static_cast<XTelemetryBeginScopedEventFunction>(&Begin);
    const auto EndFunction = static_cast<XTelemetryEndScopedEventFunction>(&End);
    // Each entry is 8 bytes, so byte offset 160 lands in entry 20 and 168 in entry 21.
    std::memcpy(&m_record.Entries[XTelemetry::BeginScopedEventOffset / 8], &BeginFunction, 8);
    std::memcpy(&m_record.Entries[XTelemetry::EndScopedEventOffset / 8], &EndFunction, 8);
    m_record.Owner = this;
}

std::vector<TelemetryCall> TelemetryRecorder::Calls() const
{
    std::lock_guard Lock(m_mutex);
    return m_calls;
}

std::vector<TelemetryCall> TelemetryRecorder::TakeCalls()
{
    std::vector<TelemetryCall> Taken;
    // The list is swapped out under the lock, so a call that arrives concurrently lands either in
    // this batch or in the next, never in both or in neither.
    std::lock_guard Lock(m_mutex);
    Taken.swap(m_calls);
    m_calls.reserve(Taken.size()); // the next batch is likely as large
    return Taken;
}

void TelemetryRecorder::Add(TelemetryCall Call)
{
    // The stamps are taken before the lock, so the list's order follows lock acquisition, and two
    // calls may show times out of that order.
    Call.Thread = std::this_thread::get_id();
    Call.Time = std::chrono::steady_clock::now();
    std::lock_guard Lock(m_mutex);
    m_calls.push_back(std::move(Call));
}

void TelemetryRecorder::Begin(void* Interface, std::uint64_t* EventHandle, std::uint64_t Zero0, std::uint64_t Zero1,
                              std::uint32_t Zero2, const char* SourceFile, std::uint32_t SourceLine,
                              std::atomic<std::uint64_t>* EventSiteSlot, const char* EventName)
{
    // Interface is the record's address, so its Owner field gives back the recorder.
    TelemetryRecorder& Self = *static_cast<Record*>(Interface)->Owner;
    *EventHandle = Self.m_nextHandle.fetch_add(1, std::memory_order_relaxed);
    TelemetryCall Call;
    Call.Kind = TelemetryCall::EKind::Begin;
    Call.Handle = *EventHandle;
    Call.Zero0 = Zero0;
    Call.Zero1 = Zero1;
    Call.Zero2 = Zero2;
    Call.SourceFile = SourceFile;
    Call.SourceLine = SourceLine;
    Call.EventName = EventName;
    Call.EventSiteSlot = EventSiteSlot;
    // The site slot is the interface's own storage: count the events of this site in it.
    Call.EventSiteValueSeen = EventSiteSlot->fetch_add(1, std::memory_order_relaxed);
    // Handles come from an atomic counter, so concurrent Begin calls get distinct handles without
    // taking the lock.
    Self.Add(std::move(Call));
}

void TelemetryRecorder::End(void* Interface, std::uint64_t EventHandle, std::uint64_t Zero, const char* SourceFile,
                            std::uint32_t SourceLine)
{
    TelemetryRecorder& Self = *static_cast<Record*>(Interface)->Owner;
    TelemetryCall Call;
    Call.Kind = TelemetryCall::EKind::End;
    Call.Handle = EventHandle;
    Call.Zero0 = Zero;
    Call.SourceFile = SourceFile;
    Call.SourceLine = SourceLine;
    Self.Add(std::move(Call));
}
} // namespace xhost
