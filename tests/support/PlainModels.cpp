/*
 * Straightforward forms of three rules the tests hold the job to: adding a hit to a capped result
 * list, filtering one component against a query, and fetching a section's matrix and the caller's
 * with their inverses. The three functions share no state and none calls another. Each repeats the
 * module's checks with the module's own file names and message texts, so a failing check reads as
 * it would inside the job.
 */
#include "PlainModels.h"

#include "Core/XJobShared/XBase/XJobAssert.h"

#include <cstring>

namespace xtest
{
namespace
{
/// The module's texts for the section checks name the manager's file.
constexpr const char* ManagerFile = "Src/Engine/XJobShared/Collision/XOctreeManager.cpp";
} // namespace

INT PlainAddResult(FXActorRadiusCheckResultList& List, const XActorCheckResult& Result)
{
    // Checked before any write or count change, so a list already past the cap fails here with
    // nothing touched.
    XJobAssert(FXActorRadiusCheckResultList::SourceFile, 190,
               FXActorRadiusCheckResultList::CanGrow() || List.Num() <= (INT)XActorCheckResult::NUM_RESULTS_MAX,
               "CanGrow() || Num() <= (INT)XActorCheckResult::NUM_RESULTS_MAX");
    INT Slot;
    // This compares with != rather than <. A list that CanGrow keeps appending once it is above
    // the cap, and only a list holding exactly NUM_RESULTS_MAX goes to replacement.
    if (List.Num() != XActorCheckResult::NUM_RESULTS_MAX)
    {
        Slot = List.AddSlots(1);
        List.Results[Slot] = Result;
    }
    else
    {
        // -1 means Result does not order after the worst stored record; it is dropped but still
        // counted below.
        Slot = List.FindSlotToReplace(Result.Time, Result.SortKey);
        if (Slot != -1)
        {
            List.Results[Slot] = Result;
        }
    }
    // Every offer is counted, whether kept, replaced or dropped, so NumResultsOffered above
    // NUM_RESULTS_MAX shows an overflow.
    ++List.NumResultsOffered;
    return Slot;
}

bool PlainAcceptsComponent(const XCollisionGroupSetup& Setup, const FXCollisionFilterInfo& Query,
                           const FXCollisionFilterInfo& Component)
{
    // Masks such as 0b010 and 0b101 share no bit and reject at once.
    if ((Query.ChannelMask & Component.ChannelMask) == 0)
    {
        return false;
    }
    const QWORD QueryOwnerId = Query.OwnerId();
    // Owner 0 never matches here: a query and a component that both have owner 0 pass to the group
    // test.
    if (QueryOwnerId == Component.OwnerId() && QueryOwnerId != 0)
    {
        return false;
    }
    return Setup.GroupsCollide(static_cast<ECollisionGroup>(Query.CollisionGroup),
                               static_cast<ECollisionGroup>(Component.CollisionGroup));
}

void PlainGetSectionMatrices(INT SectionIndex, INT FloatingSectionCheckIsRelativeTo,
                             const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices,
                             XMatrix44& SectionMatrix, XMatrix44& SectionInverseMatrix, XMatrix44& RelativeMatrix,
                             XMatrix44& RelativeInverseMatrix)
{
    // Both indices are checked before either address is read.
    XJobAssertOp(ManagerFile, 1211, SectionIndex, GreaterEqual, 0, "SectionIndex", "0");
    XJobAssertOp(ManagerFile, 1212, SectionIndex, Less, FloatingSectionGameMatrices.Num(), "SectionIndex",
                 "FloatingSectionGameMatrices.Num()");
    XJobAssertOp(ManagerFile, 1213, FloatingSectionCheckIsRelativeTo, GreaterEqual, 0,
                 "FloatingSectionCheckIsRelativeTo", "0");
    XJobAssertOp(ManagerFile, 1214, FloatingSectionCheckIsRelativeTo, Less, FloatingSectionGameMatrices.Num(),
                 "FloatingSectionCheckIsRelativeTo", "FloatingSectionGameMatrices.Num()");

    const XMatrix44* SectionAddress = FloatingSectionGameMatrices.GetElementPtr(SectionIndex);
    XJobAssertPointer(ManagerFile, 1215, SectionAddress,
                      "Bad pointer: FloatingSectionGameMatrices.GetElementPtr(SectionIndex)");
    // A byte copy, so SectionMatrix holds the array's exact bits.
    std::memcpy(&SectionMatrix, SectionAddress, sizeof(XMatrix44));

    const XMatrix44* RelativeAddress = FloatingSectionGameMatrices.GetElementPtr(FloatingSectionCheckIsRelativeTo);
    XJobAssertPointer(ManagerFile, 1216, RelativeAddress,
                      "Bad pointer: FloatingSectionGameMatrices.GetElementPtr(FloatingSectionCheckIsRelativeTo)");
    std::memcpy(&RelativeMatrix, RelativeAddress, sizeof(XMatrix44));

    // Inverted into a local, then assigned, so InvertMatrix never writes to the matrix it is
    // reading, even if the caller passes one object for both outputs.
    XMatrix44 Temporary;
    InvertMatrix(Temporary, SectionMatrix);
    SectionInverseMatrix = Temporary;
    XMatrix44 RelativeTemporary;
    InvertMatrix(RelativeTemporary, RelativeMatrix);
    RelativeInverseMatrix = RelativeTemporary;
}
} // namespace xtest
