// The section matrices as the manager's check fetches them (XSectionMatrices: the caller's section
// checked and fetched once with the location moved into game space, its inverse made when first
// needed, a translation's inverse written down) against the plain rule, which fetches and inverts both
// matrices anew for every octree: the same matrices, inverses and location, and the same failed checks
// in the same order.

#include "CaseTables.h"
#include "Engine/XJobShared/Collision/XSectionMatrices.h"
#include "PlainModels.h"
#include "RandomWorld.h"
#include "TestSupport.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Random = std::mt19937_64;

// Puts the translation in the fourth row, so a point taken as a row vector moves by (X, Y, Z); the
// first test relies on this when location (1, 2, 3) through Translation(10, 0, 0) becomes (11, 2,
// 3).
XMatrix44 Translation(float X, float Y, float Z)
{
    return XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {X, Y, Z, 1}}};
}

// Compares raw bytes, so zero signs and NaN payloads must match too, and a matrix holding a NaN
// still equals its own copy, which == on floats would deny.
bool SameBits(const XMatrix44& A, const XMatrix44& B)
{
    return std::memcmp(&A, &B, sizeof(XMatrix44)) == 0;
}

/// Equal element by element, bit for bit except that +0 and -0 may stand for each other.
bool EqualUpToZeroSigns(const XMatrix44& A, const XMatrix44& B)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            // == treats +0 and -0 as equal, and a NaN is never equal to 0, so NaNs still fall
            // through to the bit comparison.
            const bool bBothZero = A.M[r][c] == 0.f && B.M[r][c] == 0.f;
            if (!bBothZero && std::bit_cast<std::uint32_t>(A.M[r][c]) != std::bit_cast<std::uint32_t>(B.M[r][c]))
            {
                return false;
            }
        }
    }
    return true;
}

// Used only to print matrices in failure messages.
std::string Describe(const XMatrix44& M)
{
    std::ostringstream Text;
    for (const auto& Row : M.M)
    {
        Text << "[" << Row[0] << " " << Row[1] << " " << Row[2] << " " << Row[3] << "]";
    }
    return Text.str();
}

TEST(XSectionMatrices, FetchesBothSectionsAndInvertsThem)
{
    const std::vector<XMatrix44> Matrices = {Translation(0, 0, 0), Translation(10, 0, 0), Translation(0, 5, -2)};
    const TPreallocatedArray<const XMatrix44> Array(Matrices.data(), 3, 3);
    // The caller's section is 1, so the location (1, 2, 3) is moved by Translation(10, 0, 0) into
    // game space as (11, 2, 3).
    XSectionMatrices Sections(Array, 1, XVector3{1.f, 2.f, 3.f});
    EXPECT_TRUE(SameBits(Sections.Fetch(2), Matrices[2]));
    EXPECT_TRUE(Sections.SectionIsTranslation());
    EXPECT_EQ(Sections.LocationInGameSpace().X, 11.f);
    EXPECT_EQ(Sections.LocationInGameSpace().Y, 2.f);
    EXPECT_EQ(Sections.LocationInGameSpace().Z, 3.f);
    const XVector4 AndOne = Sections.LocationInGameSpaceAndOne();
    // The first three floats of the four-element form must be the same bytes as
    // LocationInGameSpace, with W set to 1.
    EXPECT_EQ(std::memcmp(&AndOne, &Sections.LocationInGameSpace(), sizeof(XVector3)), 0);
    EXPECT_EQ(AndOne.W, 1.f);
    // The inverse of Translation(0, 5, -2) is Translation(0, -5, 2); it is compared up to zero
    // signs because the written-down inverse may hold zeros of the other sign.
    EXPECT_TRUE(EqualUpToZeroSigns(Sections.SectionInverse(), Translation(0, -5, 2)));
    EXPECT_TRUE(SameBits(Sections.Relative(), Matrices[1]));
    EXPECT_TRUE(SameBits(Sections.RelativeInverse(), Translation(-10, 0, 0)));

    // A second fetch must replace the section and its inverse, while the caller's section and its
    // inverse stay as they were.
    EXPECT_TRUE(SameBits(Sections.Fetch(0), Matrices[0]));
    EXPECT_TRUE(EqualUpToZeroSigns(Sections.SectionInverse(), Translation(0, 0, 0)));
    EXPECT_TRUE(SameBits(Sections.RelativeInverse(), Translation(-10, 0, 0)));
}

// ---------------------------------------------------------------------------------------------------
// Against the plain rule on random matrix arrays

using MatrixFn = XMatrix44 (*)(Random& Rng);

float Small(Random& Rng)
{
    // An integer from -1000 to 1000 divided by 8: a multiple of 0.125 between -125 and 125, exact
    // in a float.
    return static_cast<float>(static_cast<int>(Rng() % 2001u) - 1000) / 8.f;
}

XMatrix44 RandomTranslation(Random& Rng)
{
    // Zeros of either sign in the translation, whose inverse then holds zeros of the other.
    const float Values[] = {0.f, -0.f, Small(Rng), 1e30f};
    // 1e30f puts very large components into the translation beside zeros and small values.
    return Translation(Values[Rng() % 4], Values[Rng() % 4], Values[Rng() % 4]);
}

XMatrix44 RandomRotation(Random& Rng)
{
    std::normal_distribution<double> Normal;
    // Four normally distributed components give a random rotation through QuaternionRotation; its
    // scale does not matter to the rotation.
    const double Q[4] = {Normal(Rng), Normal(Rng), Normal(Rng), Normal(Rng)};
    double R[3][3];
    xtest::QuaternionRotation(Q, R);
    XMatrix44 M{};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            M.M[r][c] = static_cast<float>(R[r][c]);
        }
        // Fills the fourth row, the translation, with small exact values.
        M.M[3][r] = Small(Rng);
    }
    M.M[3][3] = 1.f;
    return M;
}

XMatrix44 ScaledAndSheared(Random& Rng)
{
    XMatrix44 M = RandomRotation(Rng);
    // Scaling one axis and shearing two elements keep the matrix invertible but not a rotation or
    // a translation.
    M.M[0][0] *= 3.f;
    M.M[1][2] += 0.5f;
    M.M[2][1] *= 1e-3f;
    return M;
}

XMatrix44 Projective(Random& Rng)
{
    XMatrix44 M = RandomRotation(Rng);
    // A nonzero fourth column in one of the first three rows makes the matrix projective.
    M.M[Rng() % 3][3] = 0.25f;
    return M;
}

/// A translation matrix in all but one element: an identity row with a tiny entry, or W not 1.
XMatrix44 NearlyATranslation(Random& Rng)
{
    XMatrix44 M = RandomTranslation(Rng);
    if (Rng() % 2 == 0)
    {
        // On the diagonal, 1 + 1e-7 still rounds to a float above 1, since 1e-7 exceeds half the
        // spacing of floats near 1, so the matrix stops being an exact translation.
        M.M[Rng() % 3][Rng() % 3] += 1e-7f;
    }
    else
    {
        M.M[3][3] = 2.f;
    }
    return M;
}

XMatrix44 Singular(Random& Rng)
{
    XMatrix44 M = RandomRotation(Rng);
    const std::size_t Row = Rng() % 3;
    // A zero row in the upper 3x3 makes the matrix singular.
    M.M[Row][0] = M.M[Row][1] = M.M[Row][2] = 0.f;
    return M;
}

XMatrix44 NaNOrInfinity(Random& Rng)
{
    XMatrix44 M = Rng() % 2 == 0 ? RandomTranslation(Rng) : RandomRotation(Rng);
    const float Spoilers[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    // The spoiler may land in any element, the translation row and W included.
    M.M[Rng() % 4][Rng() % 4] = Spoilers[Rng() % 3];
    return M;
}

XMatrix44 AnyKind(Random& Rng)
{
    static constexpr MatrixFn Kinds[] = {RandomTranslation,  RandomRotation, ScaledAndSheared, Projective,
                                         NearlyATranslation, Singular,       NaNOrInfinity};
    // Picks one of the seven kinds afresh for each matrix, so one array mixes translations with
    // the other kinds.
    return Kinds[Rng() % std::size(Kinds)](Rng);
}

/// Which sections take the written-down inverse of a translation.
enum class ETranslations
{
    All,
    None,
    Some,
};

// Make builds every matrix of the array; Translations states how many fetches must report a
// translation.
struct SectionCase
{
    const char* Name;
    MatrixFn Make;
    ETranslations Translations;
};

XTEST_PRINT_CASE_BY_NAME(SectionCase)

class SectionMatricesTable : public testing::TestWithParam<SectionCase>
{
};

// One helper per check, as the manager keeps it: several octrees' sections in turn (the caller's own
// among them), the caller's inverse asked for at any point, each time what the plain rule gives.
TEST_P(SectionMatricesTable, EveryFetchGivesThePlainRulesMatricesAndInverses)
{
    const SectionCase& Case = GetParam();
    // Counted over all seeds and octrees for the final check against Case.Translations.
    int Translations = 0;
    int Fetches = 0;
    for (std::uint64_t Seed = 1; Seed <= 200; ++Seed)
    {
        Random Rng(Seed);
        // From 1 to 8 matrices, so the caller's section and the fetched one often coincide.
        const INT Count = 1 + static_cast<INT>(Rng() % 8);
        std::vector<XMatrix44> Matrices;
        for (INT i = 0; i < Count; ++i)
        {
            Matrices.push_back(Case.Make(Rng));
        }
        const TPreallocatedArray<const XMatrix44> Array(Matrices.data(), Count, Count);
        const INT RelativeIndex = static_cast<INT>(Rng() % static_cast<std::uint64_t>(Count));
        const XVector3 Location{Small(Rng), Small(Rng), Small(Rng)};
        // One helper per seed, kept across all 12 octrees, so what it keeps from earlier fetches
        // is tested against fresh results.
        XSectionMatrices Sections(Array, RelativeIndex, Location);
        for (int Octree = 0; Octree < 12; ++Octree)
        {
            const INT SectionIndex = static_cast<INT>(Rng() % static_cast<std::uint64_t>(Count));
            const std::string Where = std::string(Case.Name) + ", seed " + std::to_string(Seed) + ", octree " +
                                      std::to_string(Octree) + ", section " + std::to_string(SectionIndex) +
                                      ", caller's section " + std::to_string(RelativeIndex);
            XMatrix44 Section, SectionInverse, Relative, RelativeInverse;
            // The plain rule fetches and inverts both matrices anew on every call.
            xtest::PlainGetSectionMatrices(SectionIndex, RelativeIndex, Array, Section, SectionInverse, Relative,
                                           RelativeInverse);

            ASSERT_TRUE(SameBits(Sections.Fetch(SectionIndex), Section)) << Where;
            ASSERT_TRUE(SameBits(Sections.Relative(), Relative)) << Where;
            // The expected location is computed from the plain rule's relative matrix and compared
            // byte for byte.
            const XVector3 GameLocation = TransformPosition(Location, Relative);
            ASSERT_EQ(std::memcmp(&Sections.LocationInGameSpace(), &GameLocation, sizeof(XVector3)), 0) << Where;
            const XMatrix44 Inverse = Sections.SectionInverse();
            // Only a finite translation takes the written-down inverse, which may differ from the
            // plain one in zero signs; every other matrix must give the plain inverse bit for bit.
            if (Sections.SectionIsTranslation())
            {
                ASSERT_TRUE(IsFiniteTranslation(Section)) << Where << ": " << Describe(Section);
                ASSERT_TRUE(EqualUpToZeroSigns(Inverse, SectionInverse))
                    << Where << ": " << Describe(Inverse) << " against " << Describe(SectionInverse);
                ++Translations;
            }
            else
            {
                ASSERT_FALSE(IsFiniteTranslation(Section)) << Where << ": " << Describe(Section);
                ASSERT_TRUE(SameBits(Inverse, SectionInverse))
                    << Where << ": " << Describe(Inverse) << " against " << Describe(SectionInverse);
            }
            // The caller's inverse is asked for on about one octree in three, so it is first made
            // at varying points in the sequence.
            if (Rng() % 3 == 0)
            {
                ASSERT_TRUE(SameBits(Sections.RelativeInverse(), RelativeInverse))
                    << Where << ": " << Describe(Sections.RelativeInverse()) << " against "
                    << Describe(RelativeInverse);
            }
            ++Fetches;
        }
    }
    // With 200 seeds of 12 fetches, AnyKind is expected to take both the translation and the
    // general path.
    switch (Case.Translations)
    {
    case ETranslations::All: EXPECT_EQ(Translations, Fetches); break;
    case ETranslations::None: EXPECT_EQ(Translations, 0); break;
    case ETranslations::Some:
        EXPECT_GT(Translations, 0);
        EXPECT_LT(Translations, Fetches);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SectionMatricesTable,
                         testing::Values(SectionCase{"Translations", RandomTranslation, ETranslations::All},
                                         SectionCase{"Rotations", RandomRotation, ETranslations::None},
                                         SectionCase{"ScaledAndSheared", ScaledAndSheared, ETranslations::None},
                                         SectionCase{"Projective", Projective, ETranslations::None},
                                         SectionCase{"NearlyATranslation", NearlyATranslation, ETranslations::None},
                                         SectionCase{"Singular", Singular, ETranslations::None},
                                         SectionCase{"NaNOrInfinity", NaNOrInfinity, ETranslations::None},
                                         SectionCase{"AnyKind", AnyKind, ETranslations::Some}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------------------------------
// Failed checks: the same message in the same order, through a check's sequence of octrees

const std::string ManagerFile = "Src/Engine/XJobShared/Collision/XOctreeManager.cpp";

// Line and Text give the failed check expected from the manager's file; Values gives the operands
// as it prints them.
struct StopCase
{
    const char* Name;
    INT Count;                 ///< matrices in the array
    INT RelativeIndex;         ///< the caller's section
    std::vector<INT> Sections; ///< the sections of the octrees in turn; the last one stops
    int Line;
    const char* Text;
    const char* Values;
};

XTEST_PRINT_CASE_BY_NAME(StopCase)

class SectionMatricesDeathTest : public testing::TestWithParam<StopCase>
{
};

TEST_P(SectionMatricesDeathTest, StopsWhereThePlainRuleStops)
{
    const StopCase& Case = GetParam();
    // Every matrix is the same translation, so only the indices decide where the checks fail.
    const std::vector<XMatrix44> Matrices(static_cast<std::size_t>(Case.Count), Translation(1, 2, 3));
    const TPreallocatedArray<const XMatrix44> Array(Matrices.data(), Case.Count, Case.Count);
    const std::string Expected = xtest::FailedCheckLine(ManagerFile, Case.Line, Case.Text);

    // The constructor runs outside the expected failure, so a bad caller's section must not stop
    // it; the check is expected only once Fetch runs.
    XSectionMatrices Sections(Array, Case.RelativeIndex, XVector3{0.f, 0.f, 0.f});
    // Fetches run in turn and the last one must fail; the plain rule below must stop on the same
    // check with the same values.
    EXPECT_CHECK_FAILS(for (const INT Section : Case.Sections) Sections.Fetch(Section), Expected, Case.Values);

    XMatrix44 Section, SectionInverse, Relative, RelativeInverse;
    EXPECT_CHECK_FAILS(for (const INT Index
                            : Case.Sections) xtest::PlainGetSectionMatrices(Index, Case.RelativeIndex, Array, Section,
                                                                            SectionInverse, Relative, RelativeInverse),
                       Expected, Case.Values);
}

// SectionBeforeCallersSection shows the section index checked before the caller's section when
// both are out of range; the two later-octree cases fetch valid sections before the failing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionMatricesDeathTest,
    testing::Values(
        StopCase{"SectionNegative", 3, 0, {-1}, 1211, "SectionIndex >= 0", "(-1 >= 0)"},
        StopCase{"SectionAtTheCount", 3, 0, {3}, 1212, "SectionIndex < FloatingSectionGameMatrices.Num()", "(3 < 3)"},
        StopCase{"CallersSectionNegative", 3, -2, {1}, 1213, "FloatingSectionCheckIsRelativeTo >= 0", "(-2 >= 0)"},
        StopCase{"CallersSectionAtTheCount",
                 3,
                 3,
                 {0},
                 1214,
                 "FloatingSectionCheckIsRelativeTo < FloatingSectionGameMatrices.Num()",
                 "(3 < 3)"},
        StopCase{"SectionBeforeCallersSection", 3, 9, {-4}, 1211, "SectionIndex >= 0", "(-4 >= 0)"},
        StopCase{"LaterOctreesSection",
                 4,
                 1,
                 {0, 1, 3, 4},
                 1212,
                 "SectionIndex < FloatingSectionGameMatrices.Num()",
                 "(4 < 4)"},
        StopCase{"LaterOctreesNegativeSection", 4, 3, {3, 2, -128}, 1211, "SectionIndex >= 0", "(-128 >= 0)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });
} // namespace
