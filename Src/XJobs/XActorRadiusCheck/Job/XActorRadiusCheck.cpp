#include "XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.h"

#include "Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h"
#include "XJobCore/Source/XBase/XTelemetry.h"

namespace
{
constexpr const char* JobSourceFile = "Src/XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.cpp";
constexpr std::uint32_t JobEventLine = 24;

/// The event site's module-wide slot; only the telemetry interface writes it.
std::atomic<std::uint64_t> ActorRadiusCheckEventSite{0};
} // namespace

void RunActorRadiusCheck(XJobArgumentsCPU& /*JobArguments*/)
{
    XTelemetryScopedEvent _ScopedEvent24(JobSourceFile, JobEventLine, &ActorRadiusCheckEventSite,
                                         "XActorRadiusCheck");
}
