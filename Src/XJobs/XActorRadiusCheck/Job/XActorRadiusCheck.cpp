/*
 * Runs one actor radius check job. A telemetry event spans the whole body. The body reads the
 * parameter block, the octree manager and the section matrix array from the job arguments, and
 * asserts the output buffer's size and the list address. It then fills the list with
 * OutputFillByte, empties it, and hands everything to the manager's RadiusCheck, which writes the
 * hits into the list.
 */
#include "XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.h"

#include "Core/XJobShared/XBase/XMatrix.h"
#include "Core/XJobShared/XBase/XWideMemory.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XOctreeManager.h"
#include "XJobCore/Source/TPreallocatedArray.h"
#include "XJobCore/Source/XBase/XTelemetry.h"

#include <cstring>

namespace
{
constexpr const char* JobSourceFile = "Src/XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.cpp";
constexpr std::uint32_t JobEventLine = 24;

/// The event site's module-wide slot; only the telemetry interface writes it.
std::atomic<std::uint64_t> ActorRadiusCheckEventSite{0};

/// Byte every output byte holds until the check writes it.
constexpr std::uint8_t OutputFillByte = 0xCC;

/// Holds the output list's address; fills the whole buffer with OutputFillByte first.
struct XResultListHolder
{
    explicit XResultListHolder(QWORD Address)
        : List(reinterpret_cast<FXActorRadiusCheckResultList*>(static_cast<UPTRINT>(Address)))
    {
        if (List != nullptr)
        {
            XJob::FillWithByte(List, sizeof(FXActorRadiusCheckResultList), OutputFillByte);
        }
    }

    FXActorRadiusCheckResultList* List;
};
} // namespace

void RunActorRadiusCheck(XJobArgumentsCPU& JobArguments)
{
    // This object lives until the function returns, so the event's end entry is called only after
    // RadiusCheck has finished.
    XTelemetryScopedEvent _ScopedEvent24(JobSourceFile, JobEventLine, &ActorRadiusCheckEventSite, "XActorRadiusCheck");

    const FXActorRadiusCheckParams* Params = JobArguments.GetUserData<FXActorRadiusCheckParams>();
    const XOctreeManager* Manager = JobArguments.GetIOEntry<XOctreeManager>(ActorRadiusCheckManagerEntry);
    XArrayDescriptor FloatingSectionGameMatricesDesc;
    JobArguments.GetIOArray<XMatrix44>(FloatingSectionGameMatricesDesc, ActorRadiusCheckMatricesEntry);
    // The host's count serves as both size and capacity, so this view covers exactly the matrices
    // given and never reaches past them.
    const TPreallocatedArray<const XMatrix44> FloatingSectionGameMatrices(
        static_cast<const XMatrix44*>(FloatingSectionGameMatricesDesc.Data),
        static_cast<INT>(FloatingSectionGameMatricesDesc.Num), static_cast<INT>(FloatingSectionGameMatricesDesc.Num));

    // The buffer is checked to hold a whole FXActorRadiusCheckResultList before the fill below
    // writes sizeof that type through the list address.
    XJobAssert(JobSourceFile, 34, JobArguments.VerifyOutputBufferSize(sizeof(FXActorRadiusCheckResultList)),
               "JobArguments.VerifyOutputBufferSize(sizeof(FXActorRadiusCheckResultList))");
    // Nothing may be written through a null output address.
    XJobAssert(JobSourceFile, 35, Params->ResultListAddress != 0, "Bad pointer: Params->ResultListAddress");

    XResultListHolder ResultList(Params->ResultListAddress);
    // The count is zeroed after the fill so that RadiusCheck starts from an empty list; every
    // other byte keeps OutputFillByte until the check writes it.
    ResultList.List->ArrayNum = 0;

    Manager->RadiusCheck(*ResultList.List, Params->Location, Params->Radius, Params->FilterInfo, Params->CheckFlags,
                         Params->FloatingSectionCheckIsRelativeTo, FloatingSectionGameMatrices);
}
