#include "Engine/XJobShared/Collision/XOctreeManager.h"

#include "Core/XJobShared/XBase/XFloatClassify.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"

#include <cstring>

namespace
{
constexpr const char* ManagerFile = "Src/Engine/XJobShared/Collision/XOctreeManager.cpp";
} // namespace

bool ContainsNaN(const XVector3& Vector)
{
    for (const float Component : {Vector.X, Vector.Y, Vector.Z})
    {
        const double Widened = static_cast<double>(Component);
        if (XJob::XIsNaN(Widened) || !XJob::XIsFinite(Widened))
        {
            return true;
        }
    }
    return false;
}

void GetSectionMatrices(INT SectionIndex, INT FloatingSectionCheckIsRelativeTo,
                        const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices,
                        XMatrix44& SectionMatrix, XMatrix44& SectionInverseMatrix, XMatrix44& RelativeMatrix,
                        XMatrix44& RelativeInverseMatrix)
{
    // Element addresses are not bounds-checked by the array view: check both indices against the
    // host's matrix count before any matrix is read, so a bad section index cannot read past the buffer.
    XJobAssertOp(ManagerFile, 1211, SectionIndex, GreaterEqual, 0, "SectionIndex", "0");
    XJobAssertOp(ManagerFile, 1212, SectionIndex, Less, FloatingSectionGameMatrices.Num(), "SectionIndex",
                 "FloatingSectionGameMatrices.Num()");
    XJobAssertOp(ManagerFile, 1213, FloatingSectionCheckIsRelativeTo, GreaterEqual, 0,
                 "FloatingSectionCheckIsRelativeTo", "0");
    XJobAssertOp(ManagerFile, 1214, FloatingSectionCheckIsRelativeTo, Less, FloatingSectionGameMatrices.Num(),
                 "FloatingSectionCheckIsRelativeTo", "FloatingSectionGameMatrices.Num()");

    const XMatrix44* SectionAddress = FloatingSectionGameMatrices.GetElementPtr(SectionIndex);
    XJobAssertPointer(ManagerFile, 1215, SectionAddress, "Bad pointer: FloatingSectionGameMatrices.GetElementPtr(SectionIndex)");
    std::memcpy(&SectionMatrix, SectionAddress, sizeof(XMatrix44));

    const XMatrix44* RelativeAddress = FloatingSectionGameMatrices.GetElementPtr(FloatingSectionCheckIsRelativeTo);
    XJobAssertPointer(ManagerFile, 1216, RelativeAddress,
                      "Bad pointer: FloatingSectionGameMatrices.GetElementPtr(FloatingSectionCheckIsRelativeTo)");
    std::memcpy(&RelativeMatrix, RelativeAddress, sizeof(XMatrix44));

    XMatrix44 Temporary;
    InvertMatrix(Temporary, SectionMatrix);
    SectionInverseMatrix = Temporary;
    XMatrix44 RelativeTemporary;
    InvertMatrix(RelativeTemporary, RelativeMatrix);
    RelativeInverseMatrix = RelativeTemporary;
}

void XOctreeManager::RadiusCheck(FXActorRadiusCheckResultList& ResultList, const XVector3& Location, float Radius,
                                 const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                                 INT FloatingSectionCheckIsRelativeTo,
                                 const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices) const
{
    XJobAssert(ManagerFile, 945, !ContainsNaN(Location), "!Location.ContainsNaN()");
    // A NaN radius would make every component a hit with a NaN Time; a negative one turns the query
    // box inside out. Zero is a valid radius.
    XJobAssert(ManagerFile, 946, Radius >= 0.f, "Radius >= 0.f");

    ResultList.NumResultsOffered = 0;

    for (INT Slot = 0; Slot < IG_MAX_FLOATING_SECTIONS; ++Slot)
    {
        const XPointer<XOctree>& CollisionOctree = CollisionOctrees[Slot];
        if (CollisionOctree.MainMemoryPointer() == 0)
        {
            continue;
        }
        const XOctree& Octree = *CollisionOctree.Get();
        if (Octree.IsEmpty())
        {
            continue;
        }

        const INT SectionIndex = Octree.FloatingSectionIndex;
        const bool bTransform = NeedsSectionTransform(SectionIndex, FloatingSectionCheckIsRelativeTo, CheckFlags);

        XMatrix44 SectionMatrix, SectionInverseMatrix, RelativeMatrix, RelativeInverseMatrix;
        XVector3 FloatingLocation = Location;
        if (bTransform)
        {
            GetSectionMatrices(SectionIndex, FloatingSectionCheckIsRelativeTo, FloatingSectionGameMatrices,
                               SectionMatrix, SectionInverseMatrix, RelativeMatrix, RelativeInverseMatrix);
            FloatingLocation = TransformPosition(TransformPosition(Location, RelativeMatrix), SectionInverseMatrix);
        }

        std::uint64_t StoredSlots = 0;
        const XOctreeCheckStatus Result =
            Octree.ActorRadiusCheck(ResultList, FloatingLocation, Radius, FilterInfo, CheckFlags, &StoredSlots);

        if (bTransform && StoredSlots != 0)
        {
            // Convert exactly the records this query stored, each once: picking records by their
            // section byte would convert an earlier octree's records again when two octrees share a
            // section. Every stored record still holds the default zero Location and Normal, so the
            // converted values are the same for all of them.
            const XVector3 Zero{0.f, 0.f, 0.f};
            const XVector3 ConvertedLocation =
                TransformPosition(TransformPosition(Zero, SectionMatrix), RelativeInverseMatrix);
            const XVector3 ConvertedNormal =
                TransformDirection(TransformDirection(Zero, SectionMatrix), RelativeInverseMatrix);
            for (INT r = 0; r < ResultList.Num(); ++r)
            {
                if ((StoredSlots >> r) & 1u)
                {
                    ResultList.Results[r].Location = ConvertedLocation;
                    ResultList.Results[r].Normal = ConvertedNormal;
                }
            }
        }

        if (Result.bStopChecking != 0)
        {
            break;
        }
    }

    for (INT r = 0; r < ResultList.Num(); ++r)
    {
        XJobAssertOp(ManagerFile, 1020, FloatingSectionCheckIsRelativeTo, Less, IG_MAX_FLOATING_SECTIONS,
                     "FloatingSectionCheckIsRelativeTo", "IG_MAX_FLOATING_SECTIONS");
        ResultList.Results[r].RelativeSectionIndex = static_cast<std::uint8_t>(FloatingSectionCheckIsRelativeTo);
    }

    SortResults(ResultList.Results, ResultList.Num());
    ResultList.ReportOverflow();
}
