// The manager's pieces called directly: the location test, the transform decision, the section
// matrices and the checked pointers it reads through.

#include "Core/XJobShared/XMM/XPointer.h"
#include "Engine/XJobShared/Collision/XOctreeManager.h"
#include "TestSupport.h"

#include <limits>
#include <vector>

namespace
{
XMatrix44 Translation(float X, float Y, float Z)
{
    return XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {X, Y, Z, 1}}};
}

void ExpectEqual(const XMatrix44& A, const XMatrix44& B)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(A.M[r][c], B.M[r][c]) << r << "," << c;
        }
    }
}

TEST(ContainsNaN, AnyNaNOrInfinityInXYZ)
{
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Inf = std::numeric_limits<float>::infinity();
    const float Max = std::numeric_limits<float>::max();
    struct Case
    {
        XVector3 V;
        bool bExpected;
    };
    const Case Cases[] = {{{0, 0, 0}, false},     {{Max, -Max, 1e-45f}, false}, {{NaN, 0, 0}, true},
                          {{0, NaN, 0}, true},    {{0, 0, NaN}, true},          {{Inf, 0, 0}, true},
                          {{0, -Inf, 0}, true},   {{0, 0, Inf}, true}};
    for (const Case& C : Cases)
    {
        EXPECT_EQ(ContainsNaN(C.V), C.bExpected) << C.V.X << " " << C.V.Y << " " << C.V.Z;
    }
}

TEST(NeedsSectionTransform, OnlyForOtherSectionsWithoutTheFlag)
{
    EXPECT_FALSE(NeedsSectionTransform(3, 3, 0));
    EXPECT_TRUE(NeedsSectionTransform(3, 4, 0));
    EXPECT_TRUE(NeedsSectionTransform(3, 4, CF_UseSecondaryGroupSetup | 0x80000000u));
    EXPECT_FALSE(NeedsSectionTransform(3, 4, CF_NoSectionTransform));
    EXPECT_FALSE(NeedsSectionTransform(0, 127, 0xFFFFFFFFu));
}

TEST(GetSectionMatrices, CopiesAndInvertsBothSections)
{
    const std::vector<XMatrix44> Matrices = {Translation(0, 0, 0), Translation(10, 0, 0), Translation(0, 5, -2)};
    const TPreallocatedArray<const XMatrix44> Array(Matrices.data(), 3, 3);
    XMatrix44 Section, SectionInverse, Relative, RelativeInverse;
    GetSectionMatrices(2, 1, Array, Section, SectionInverse, Relative, RelativeInverse);
    ExpectEqual(Section, Matrices[2]);
    ExpectEqual(SectionInverse, Translation(0, -5, 2));
    ExpectEqual(Relative, Matrices[1]);
    ExpectEqual(RelativeInverse, Translation(-10, 0, 0));

    GetSectionMatrices(0, 0, Array, Section, SectionInverse, Relative, RelativeInverse);
    ExpectEqual(SectionInverse, Translation(0, 0, 0));
    ExpectEqual(RelativeInverse, SectionInverse);
}

TEST(CheckedPointersDeathTest, NullReferencesStopTheJob)
{
    const XPointer<XOctree> Null{};
    EXPECT_CHECK_FAILS(Null.Get(), "Src/Core/XJobShared/XMM/XPointer.h(279): XJob Assertion Failed: MainMemoryPointer ",
                       "(cannot print value)");
    EXPECT_CHECK_FAILS((TPreallocatedArray<const XMatrix44>(nullptr, 0, 0)),
                       "Intermediate/PreprocessedSource/XJobCore/Source/TPreallocatedArray.h(244): XJob Assertion "
                       "Failed: Elements ",
                       "(cannot print value)");
}
} // namespace
