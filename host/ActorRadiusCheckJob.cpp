/*
 * Turns a RadiusQuery into the job's parameter block, wraps it with the world's two IO entries
 * into a descriptor, and calls the module's job entry synchronously. PreparedRadiusCheckJob builds
 * that descriptor once, with an empty query. Before each run it overwrites only the parameter
 * block, at the offset where the builder placed it.
 */
#include "ActorRadiusCheckJob.h"

namespace xhost
{
FXActorRadiusCheckParams MakeParams(const RadiusQuery& Query, FXActorRadiusCheckResultList* Output)
{
    FXActorRadiusCheckParams Params{};
    // The job writes its results through this address, so Output must live until the job returns.
    Params.ResultListAddress = reinterpret_cast<QWORD>(Output);
    Params.Location = Query.Location;
    Params.Radius = Query.Radius;
    Params.FilterInfo.CollisionGroup = Query.CollisionGroup;
    Params.FilterInfo.SetOwnerId(Query.OwnerId);
    Params.FilterInfo.ChannelMask = Query.ChannelMask;
    Params.CheckFlags = Query.CheckFlags;
    Params.FloatingSectionCheckIsRelativeTo = Query.FloatingSectionCheckIsRelativeTo;
    return Params;
}

JobDescriptorBuilder MakeJobDescriptor(const WorldInputs& World, const FXActorRadiusCheckParams& Params,
                                       const void* TelemetryInterface)
{
    // An entry needs a valid address even when it holds no bytes.
    static const XMatrix44 NoMatrices{};
    const void* Matrices = World.Matrices.empty() ? &NoMatrices : static_cast<const void*>(World.Matrices.data());
    JobDescriptorBuilder Builder;
    // The order is fixed: the manager record is IO entry 0 and the matrices are IO entry 1.
    Builder.AddIOEntry(World.Manager, static_cast<std::int32_t>(sizeof(XOctreeManager)))
        .AddIOEntry(Matrices, static_cast<std::int32_t>(World.Matrices.size_bytes()))
        .SetParameterBlock(&Params, sizeof(Params))
        .SetOutputBufferSize(static_cast<std::uint32_t>(sizeof(FXActorRadiusCheckResultList)))
        .SetTelemetryInterface(TelemetryInterface);
    return Builder;
}

// The descriptor is built from a default query with a null output, and Run replaces that parameter
// block before each call. With the two IO entries MakeJobDescriptor adds and no read-only entries,
// the offset is 2 * sizeof(XJobDmaEntry).
PreparedRadiusCheckJob::PreparedRadiusCheckJob(const LoadedModule& Module, const WorldInputs& World,
                                               const void* TelemetryInterface)
    : m_jobEntry(Module.JobEntry())
    , m_descriptor(MakeJobDescriptor(World, MakeParams(RadiusQuery{}, nullptr), TelemetryInterface).Build())
    // The builder puts the parameter block right after the last entry.
    , m_parameterBlockOffset((m_descriptor.Header.NumIOEntries + m_descriptor.Header.NumROEntries) *
                             sizeof(XJobDmaEntry))
{
}

void RunRadiusCheckJob(const LoadedModule& Module, const WorldInputs& World, const RadiusQuery& Query,
                       FXActorRadiusCheckResultList& Output, const void* TelemetryInterface, JobCapture* Capture)
{
    // A fresh descriptor is built for each call, so Capture records exactly the descriptor the job
    // receives.
    const FXActorRadiusCheckParams Params = MakeParams(Query, &Output);
    const XJobDescriptor Descriptor = MakeJobDescriptor(World, Params, TelemetryInterface).Build();
    if (Capture != nullptr)
    {
        *Capture = CaptureJob(Descriptor);
    }
    // The scratch handle must be non-zero; this job does not use it otherwise.
    Module.JobEntry()(&Descriptor, 1, 0);
}
} // namespace xhost
