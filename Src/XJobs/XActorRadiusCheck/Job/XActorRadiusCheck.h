#pragma once
// The actor radius check job: which actors' collision components reach into a sphere. IO entry 0 holds
// the octree manager record, IO entry 1 the floating section matrices; the parameter block follows the
// descriptor's entries; the output buffer is an FXActorRadiusCheckResultList.

#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XBase/XVector.h"
#include "Engine/XJobShared/Collision/FXCollisionFilterInfo.h"

#include <cstddef>
#include <cstdint>

class XJobArgumentsCPU;

/// The job's parameter block. Fixed 48 bytes, little-endian; read in place, never written.
struct FXActorRadiusCheckParams
{
    QWORD ResultListAddress;              // 0: the 7176-byte output buffer
    XVector3 Location;                    // 8: sphere centre, in section FloatingSectionCheckIsRelativeTo
    float Radius;                         // 20
    FXCollisionFilterInfo FilterInfo;     // 24
    UINT CheckFlags;                      // 40
    INT FloatingSectionCheckIsRelativeTo; // 44: 0 to 127
};
static_assert(sizeof(FXActorRadiusCheckParams) == 48);
static_assert(offsetof(FXActorRadiusCheckParams, Location) == 8);
static_assert(offsetof(FXActorRadiusCheckParams, Radius) == 20);
static_assert(offsetof(FXActorRadiusCheckParams, FilterInfo) == 24);
static_assert(offsetof(FXActorRadiusCheckParams, CheckFlags) == 40);
static_assert(offsetof(FXActorRadiusCheckParams, FloatingSectionCheckIsRelativeTo) == 44);

/// IO entry indices of the job's inputs.
inline constexpr INT ActorRadiusCheckManagerEntry = 0;
inline constexpr INT ActorRadiusCheckMatricesEntry = 1;

/// The job body JobEntry runs once per job.
void RunActorRadiusCheck(XJobArgumentsCPU& JobArguments);
