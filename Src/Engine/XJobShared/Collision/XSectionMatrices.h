#pragma once
// The section matrices of one radius check: each visited section's matrix and the caller's, fetched
// with their index and address checks, and their inverses; with the caller's matrix, the query's
// location in game space. Module-internal: the manager's check and the tests that hold it to fetching
// and inverting both matrices for every octree.

#include "Core/XJobShared/XBase/XJobAssert.h"
#include "Core/XJobShared/XBase/XMatrix.h"
#include "Core/XJobShared/XBase/XUtils.h"
#include "XJobCore/Source/TPreallocatedArray.h"

namespace XJob
{
/// The checks' messages name the manager's source file and lines, as hosts have always seen them.
inline constexpr const char* XSectionMatricesCheckFile = "Src/Engine/XJobShared/Collision/XOctreeManager.cpp";
} // namespace XJob

/// One per radius check, for the octrees whose sections move the query.
class XSectionMatrices
{
public:
    /// Location: the query's, in the caller's section's space.
    XSectionMatrices(const TPreallocatedArray<const XMatrix44>& InMatrices, INT InRelativeSectionIndex,
                     const XVector3& InLocation)
        : Matrices(InMatrices)
        , RelativeSectionIndex(InRelativeSectionIndex)
        , Location(InLocation)
        , FetchableCount(InMatrices.Num() > 0 ? static_cast<UINT>(InMatrices.Num()) : 0u)
    {
    }

    /// Section SectionIndex's matrix, becoming the current section. The checks in their order: both
    /// indices within the array, then both matrices' addresses. The caller's section's checks come out
    /// the same every time, so only the first call makes them; it fetches the caller's matrix and moves
    /// the location into game space.
    const XMatrix44& Fetch(INT SectionIndex)
    {
        if (RelativeMatrix == nullptr) [[unlikely]]
        {
            return FetchWithCallersSection(SectionIndex);
        }
        CheckSectionIndex(SectionIndex);
        return FetchSection(SectionIndex);
    }

    /// Whether the caller's matrix is fetched: Fetch has made its checks and found its address.
    bool CallersSectionFetched() const { return RelativeMatrix != nullptr; }

    /// Once the caller's matrix is fetched: section SectionIndex's matrix when Fetch would make every
    /// check for it without a message; else null. Changes nothing, the current section stays.
    const XMatrix44* MatrixIfFetchPasses(INT SectionIndex) const
    {
        // Both index checks in one: a negative index is beyond every count as an unsigned value.
        if (static_cast<UINT>(SectionIndex) >= FetchableCount)
        {
            return nullptr;
        }
        return Matrices.GetElementPtr(SectionIndex);
    }

    /// Whether the current section's matrix is a finite translation, whose inverse costs no inversion.
    bool SectionIsTranslation() const { return bSectionIsTranslation; }

    /// The current section's inverse: a translation's written down (every element equal to the
    /// inversion's; only the signs of some zeros may differ), any other matrix inverted.
    XMatrix44 SectionInverse() const
    {
        // One expression, so that either inverse is made in the caller's matrix with no copy.
        return bSectionIsTranslation ? TranslationInverse(*SectionMatrix) : Inverted(*SectionMatrix);
    }

    /// The caller's section's matrix, once fetched.
    const XMatrix44& Relative() const { return *RelativeMatrix; }

    /// The query's location in game space, once the caller's matrix is fetched.
    const XVector3& LocationInGameSpace() const { return GameLocation; }

    /// The same with W = 1, so that subtracting a translation's row 3 leaves W = 0.
    const XVector4& LocationInGameSpaceAndOne() const { return GameLocationAndOne; }

    /// The caller's section's inverse, once fetched; inverted at the first call, when a hit first needs
    /// converting.
    const XMatrix44& RelativeInverse()
    {
        if (!bRelativeInverted)
        {
            InvertMatrix(RelativeInverseMatrix, *RelativeMatrix);
            bRelativeInverted = true;
        }
        return RelativeInverseMatrix;
    }

private:
    void CheckSectionIndex(INT SectionIndex) const
    {
        using XJob::XSectionMatricesCheckFile;
        // Element addresses are not bounds-checked by the array view: both indices are checked against
        // the host's matrix count before any matrix is read.
        XJobAssertOp(XSectionMatricesCheckFile, 1211, SectionIndex, GreaterEqual, 0, "SectionIndex", "0");
        XJobAssertOp(XSectionMatricesCheckFile, 1212, SectionIndex, Less, Matrices.Num(), "SectionIndex",
                     "FloatingSectionGameMatrices.Num()");
    }

    const XMatrix44& FetchSection(INT SectionIndex)
    {
        SectionMatrix = Matrices.GetElementPtr(SectionIndex);
        XJobAssertPointer(XJob::XSectionMatricesCheckFile, 1215, SectionMatrix,
                          "Bad pointer: FloatingSectionGameMatrices.GetElementPtr(SectionIndex)");
        bSectionIsTranslation = IsFiniteTranslation(*SectionMatrix);
        return *SectionMatrix;
    }

    /// Fetch while the caller's matrix is not fetched yet (the first call, or every call after its
    /// address check failed): the caller's section's checks between the section's own.
    const XMatrix44& FetchWithCallersSection(INT SectionIndex)
    {
        using XJob::XSectionMatricesCheckFile;
        CheckSectionIndex(SectionIndex);
        XJobAssertOp(XSectionMatricesCheckFile, 1213, RelativeSectionIndex, GreaterEqual, 0,
                     "FloatingSectionCheckIsRelativeTo", "0");
        XJobAssertOp(XSectionMatricesCheckFile, 1214, RelativeSectionIndex, Less, Matrices.Num(),
                     "FloatingSectionCheckIsRelativeTo", "FloatingSectionGameMatrices.Num()");
        const XMatrix44& Section = FetchSection(SectionIndex);
        RelativeMatrix = Matrices.GetElementPtr(RelativeSectionIndex);
        XJobAssertPointer(XSectionMatricesCheckFile, 1216, RelativeMatrix,
                          "Bad pointer: FloatingSectionGameMatrices.GetElementPtr(FloatingSectionCheckIsRelativeTo)");
        GameLocation = TransformPosition(Location, *RelativeMatrix);
        GameLocationAndOne = XVector4{GameLocation.X, GameLocation.Y, GameLocation.Z, 1.f};
        return Section;
    }

    static XMatrix44 Inverted(const XMatrix44& Matrix)
    {
        XMatrix44 Inverse;
        InvertMatrix(Inverse, Matrix);
        return Inverse;
    }

    const TPreallocatedArray<const XMatrix44> Matrices;
    INT RelativeSectionIndex;
    XVector3 Location;
    /// The matrix count, or 0 when the host's count is negative (no index passes then).
    UINT FetchableCount;
    XVector3 GameLocation{0.f, 0.f, 0.f};
    XVector4 GameLocationAndOne{0.f, 0.f, 0.f, 1.f};
    const XMatrix44* SectionMatrix = nullptr;
    bool bSectionIsTranslation = false;
    const XMatrix44* RelativeMatrix = nullptr;
    bool bRelativeInverted = false;
    XMatrix44 RelativeInverseMatrix;
};
