#pragma once
// Runs one actor radius check through a loaded module exactly as a host runtime does: a descriptor with
// the manager record as IO entry 0, the section matrices as IO entry 1, the parameter block after the
// entries, and a 7176-byte output buffer.

#include "Core/XJobShared/XBase/XMatrix.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XOctreeManager.h"
#include "JobCapture.h"
#include "JobDescriptorBuilder.h"
#include "ModuleLoader.h"
#include "XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.h"

#include <cstring>
#include <span>

namespace xhost
{
/// One sphere query as the job's parameter block carries it.
struct RadiusQuery
{
    XVector3 Location{0.f, 0.f, 0.f};
    float Radius = 0.f;
    INT CollisionGroup = 0;
    QWORD OwnerId = 0;
    UINT ChannelMask = 1;
    UINT CheckFlags = 0;
    INT FloatingSectionCheckIsRelativeTo = 0;
};

/// The game-side inputs the job reads in place.
struct WorldInputs
{
    const XOctreeManager* Manager = nullptr;
    std::span<const XMatrix44> Matrices;
};

/// The job's parameter block for Query, writing into Output.
FXActorRadiusCheckParams MakeParams(const RadiusQuery& Query, FXActorRadiusCheckResultList* Output);

/// A descriptor builder holding the job's entries, parameter block, output size and telemetry slot.
JobDescriptorBuilder MakeJobDescriptor(const WorldInputs& World, const FXActorRadiusCheckParams& Params,
                                       const void* TelemetryInterface = nullptr);

/// Jobs over one world through a descriptor built once: each job rewrites only the parameter block
/// (the entries, output size and telemetry slot stay), so a batch builds no descriptor per job. The
/// job reads its descriptor and never writes it. Runs on one thread at a time; the world must outlive it.
class PreparedRadiusCheckJob
{
public:
    PreparedRadiusCheckJob(const LoadedModule& Module, const WorldInputs& World,
                           const void* TelemetryInterface = nullptr);

    /// Runs Query on this thread as RunRadiusCheckJob does; the results are left in Output.
    void Run(const RadiusQuery& Query, FXActorRadiusCheckResultList& Output)
    {
        const FXActorRadiusCheckParams Params = MakeParams(Query, &Output);
        std::memcpy(m_descriptor.UserData + m_parameterBlockOffset, &Params, sizeof(Params));
        // The scratch handle must be non-zero; this job does not use it otherwise.
        m_jobEntry(&m_descriptor, 1, 0);
    }

private:
    XJobEntryFunction m_jobEntry;
    XJobDescriptor m_descriptor;
    std::size_t m_parameterBlockOffset;
};

/// Runs one job synchronously on this thread; the results are left in Output. With Capture, the job
/// is captured just before it runs (complete it with CompleteCapture once its messages are known).
void RunRadiusCheckJob(const LoadedModule& Module, const WorldInputs& World, const RadiusQuery& Query,
                       FXActorRadiusCheckResultList& Output, const void* TelemetryInterface = nullptr,
                       JobCapture* Capture = nullptr);
} // namespace xhost
