#pragma once
// Writes recorded telemetry as Chrome trace-event JSON, which Perfetto and chrome://tracing open.

#include "TelemetryRecorder.h"

#include <ostream>
#include <vector>

namespace xhost
{
/// One "B" and one "E" event per recorded begin and end call, with microsecond timestamps relative to
/// the first call and one track per thread.
void WriteChromeTrace(std::ostream& Out, const std::vector<TelemetryCall>& Calls);
} // namespace xhost
