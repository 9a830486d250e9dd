#pragma once
// Writes recorded telemetry as Chrome trace-event JSON, which Perfetto and chrome://tracing open.
//
// One "B" and one "E" event per recorded begin and end call, with timestamps in microseconds (to the
// nanosecond) after the earliest call, one track per thread numbered 1, 2, ... in order of first
// appearance, and a "thread_name" metadata event naming each track before its first event.

#include "TelemetryRecorder.h"

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xhost
{
/// A trace written as the calls come in, so that a long run never holds all of them: Add each drained
/// piece of calls, then Finish. The earliest call of the first non-empty piece is time zero, so every
/// later piece must hold only later calls (as pieces drained from a recorder after each batch do).
class ChromeTraceWriter
{
public:
    using TextSink = std::function<void(std::string_view)>;

    /// Sends the trace's opening to Sink; every later piece of text goes there too.
    explicit ChromeTraceWriter(TextSink Sink);

    void Add(std::span<const TelemetryCall> Calls);
    /// Sends the closing; the trace is then complete.
    void Finish();

    /// Begin events written so far: one per job.
    std::size_t Begins() const { return m_begins; }

private:
    void AppendEvent(std::string& Out, const TelemetryCall& Call);

    TextSink m_sink;
    bool m_hasOrigin = false;
    std::chrono::steady_clock::time_point m_origin;
    std::map<std::thread::id, int> m_threadNumbers;
    std::map<std::uint64_t, std::string> m_nameOfOpenHandle; ///< begun, not yet ended
    bool m_firstEvent = true;
    std::size_t m_begins = 0;
};

/// The whole trace of Calls at once.
void WriteChromeTrace(std::ostream& Out, const std::vector<TelemetryCall>& Calls);
} // namespace xhost
