#pragma once
// The plain rules the tests hold the job's own paths to. The job runs faster forms of each (the
// worst-slot cache, the four-lane component scan, the section matrices fetched once per check); these
// are the straightforward forms, with the same checks, messages and bytes, and nothing in the module
// calls them.

#include "Core/XJobShared/XBase/XMatrix.h"
#include "Core/XJobShared/XBase/XUtils.h"
#include "Engine/XJobShared/Collision/FXCollisionFilterInfo.h"
#include "Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "XJobCore/Source/TPreallocatedArray.h"

namespace xtest
{
/// The replacement rule of the result list, for any record: appends while there is room, else
/// replaces the slot FindSlotToReplace gives (the stored record that orders last, only if it orders
/// strictly after Result), else drops. Returns the slot written, or -1; counts every offer. Checks the
/// count on entry as AddHitResult does.
INT PlainAddResult(FXActorRadiusCheckResultList& List, const XActorCheckResult& Result);

/// Whether a query with filter Query may report a component with filter Component under Setup. The
/// tests run in this order and the first failure rejects: a shared channel bit; not the query's own
/// (non-zero) owner; GroupsCollide of the two groups, whose checks stop the job for a group out of
/// range. A component rejected by the channels or the owner never reaches the group checks.
bool PlainAcceptsComponent(const XCollisionGroupSetup& Setup, const FXCollisionFilterInfo& Query,
                           const FXCollisionFilterInfo& Component);

/// The visited section's matrix and the caller's, each with its inverse (InvertMatrix), fetched anew
/// for one octree. Checks both indices against the array, then both addresses; both matrices are
/// fetched before either is inverted.
void PlainGetSectionMatrices(INT SectionIndex, INT FloatingSectionCheckIsRelativeTo,
                             const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices,
                             XMatrix44& SectionMatrix, XMatrix44& SectionInverseMatrix, XMatrix44& RelativeMatrix,
                             XMatrix44& RelativeInverseMatrix);
} // namespace xtest
