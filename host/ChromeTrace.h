#pragma once
// Writes recorded telemetry as Chrome trace-event JSON, which Perfetto and chrome://tracing open.

#include "TelemetryRecorder.h"

#include <ostream>
#include <vector>

namespace xhost
{
/// One "B" and one "E" event per recorded begin and end call, with timestamps in microseconds (to the
/// nanosecond) after the earliest call, one track per thread numbered 1, 2, ... in order of first
/// appearance, and a "thread_name" metadata event naming each track.
void WriteChromeTrace(std::ostream& Out, const std::vector<TelemetryCall>& Calls);
} // namespace xhost
