// Matrix inverse and the fixed-order transforms the manager moves queries and hits with.

#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Core/XJobShared/XBase/XMatrix.h"
#include "TestSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

namespace
{
XMatrix44 Identity()
{
    return XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

XMatrix44 Translation(float X, float Y, float Z)
{
    XMatrix44 M = Identity();
    M.M[3][0] = X;
    M.M[3][1] = Y;
    M.M[3][2] = Z;
    return M;
}

XMatrix44 Multiply(const XMatrix44& A, const XMatrix44& B)
{
    XMatrix44 Out{};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            double Sum = 0;
            for (int k = 0; k < 4; ++k)
            {
                Sum += static_cast<double>(A.M[r][k]) * static_cast<double>(B.M[k][c]);
            }
            Out.M[r][c] = static_cast<float>(Sum);
        }
    }
    return Out;
}

void ExpectBitsEqual(const XMatrix44& Actual, const XMatrix44& Expected)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            // Compare values: +0 and -0 are the same element of an inverse.
            EXPECT_EQ(Actual.M[r][c], Expected.M[r][c]) << "row " << r << " column " << c;
        }
    }
}

TEST(InvertMatrix, IdentityAndTranslationsAreExact)
{
    XMatrix44 Out;
    InvertMatrix(Out, Identity());
    ExpectBitsEqual(Out, Identity());
    for (const auto& [X, Y, Z] :
         {std::array<float, 3>{10, 0, 0}, {0, 5, 0}, {-40000, 123456, 0.25f}, {262144, -262144, 3}})
    {
        InvertMatrix(Out, Translation(X, Y, Z));
        ExpectBitsEqual(Out, Translation(-X, -Y, -Z));
    }
}

// Every signed axis permutation (quarter turns and mirrors) with a translation inverts exactly.
TEST(InvertMatrix, SignedPermutationsWithTranslationAreExact)
{
    const int Permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& P : Permutations)
    {
        for (int Signs = 0; Signs < 8; ++Signs)
        {
            XMatrix44 M{};
            for (int r = 0; r < 3; ++r)
            {
                M.M[r][P[r]] = (Signs >> r) & 1 ? -1.f : 1.f;
            }
            M.M[3][0] = 1000.f;
            M.M[3][1] = -7.5f;
            M.M[3][2] = 32768.f;
            M.M[3][3] = 1.f;
            XMatrix44 Inverse;
            InvertMatrix(Inverse, M);
            ExpectBitsEqual(Multiply(M, Inverse), Identity());
            ExpectBitsEqual(Multiply(Inverse, M), Identity());
        }
    }
}

TEST(InvertMatrix, GeneralMatricesInvertToWithinRounding)
{
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Element(-2.f, 2.f);
    for (int Trial = 0; Trial < 500; ++Trial)
    {
        XMatrix44 M;
        for (auto& Row : M.M)
        {
            for (float& Value : Row)
            {
                Value = Element(Random);
            }
        }
        XMatrix44 Inverse;
        InvertMatrix(Inverse, M);
        const XMatrix44 Product = Multiply(M, Inverse);
        double Worst = 0;
        double Largest = 0;
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                Worst = std::max(Worst, std::abs(Product.M[r][c] - (r == c ? 1.0 : 0.0)));
                Largest = std::max(Largest, std::abs(static_cast<double>(Inverse.M[r][c])));
            }
        }
        // Error scales with the size of the inverse (the matrix's condition).
        EXPECT_LT(Worst, 1e-5 * std::max(1.0, Largest)) << "trial " << Trial;
    }
}

// The inversion runs in the AVX2 encoding where the module uses its AVX2 loops: every bit the same as
// the SSE2 one, on matrices mixing signed zeros, exact small values, random ones, extremes, infinities
// and NaNs (a NaN's payload may come from either operand of a product: any NaN stands for any).
TEST(InvertMatrix, BothLoopCopiesGiveTheSameBits)
{
    if (!XJob::SelectAvx2Loops(true))
    {
        GTEST_SKIP() << "this processor or build has no AVX2 loops";
    }
    const float Specials[] = {0.f,
                              -0.f,
                              1.f,
                              -1.f,
                              2.f,
                              0.5f,
                              -3.f,
                              1e-30f,
                              -1e30f,
                              3e38f,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    std::mt19937 Random(11);
    std::uniform_int_distribution<int> Pick(0, 2 * static_cast<int>(std::size(Specials)));
    std::uniform_real_distribution<float> Element(-100.f, 100.f);
    const auto Bits = [](float Value) { return Value != Value ? 0x7FC00000u : std::bit_cast<std::uint32_t>(Value); };
    for (int Trial = 0; Trial < 20000; ++Trial)
    {
        XMatrix44 M;
        for (auto& Row : M.M)
        {
            for (float& Value : Row)
            {
                const int Choice = Pick(Random);
                Value = Choice < static_cast<int>(std::size(Specials)) ? Specials[Choice] : Element(Random);
            }
        }
        XMatrix44 ByAvx2;
        XMatrix44 BySse2;
        XJob::SelectAvx2Loops(true);
        InvertMatrix(ByAvx2, M);
        XJob::SelectAvx2Loops(false);
        InvertMatrix(BySse2, M);
        XJob::SelectAvx2Loops(true);
        for (int i = 0; i < 16; ++i)
        {
            ASSERT_EQ(Bits(ByAvx2.M[i / 4][i % 4]), Bits(BySse2.M[i / 4][i % 4]))
                << "trial " << Trial << " element " << i;
        }
    }
}

TEST(Transform, PositionAddsTheTranslationAndDropsW)
{
    XMatrix44 M = Translation(10, 0, 0);
    M.M[3][3] = 5.f; // W is never divided by
    const XVector3 P = TransformPosition(XVector3{1, 2, 3}, M);
    EXPECT_EQ(P.X, 11.f);
    EXPECT_EQ(P.Y, 2.f);
    EXPECT_EQ(P.Z, 3.f);
    const XVector3 D = TransformDirection(XVector3{1, 2, 3}, M);
    EXPECT_EQ(D.X, 1.f);
    EXPECT_EQ(D.Y, 2.f);
    EXPECT_EQ(D.Z, 3.f);
}

// The sums run ((X m0 + Y m1) + Z m2) + W m3 in f32: a different association gives other bits here.
TEST(Transform, SumsInTheFixedOrder)
{
    XMatrix44 M{};
    M.M[0][0] = 1.f;
    M.M[1][0] = 1.f;
    M.M[2][0] = 1.f;
    M.M[3][0] = 0.f;
    const XVector3 P = TransformPosition(XVector3{1e8f, -1e8f, 1.f}, M);
    EXPECT_EQ(P.X, 1.f); // (1e8 + -1e8) + 1; 1e8 + (-1e8 + 1) would give 0
    // The fourth row is still multiplied for a direction: 0 * -1 is -0, and -0 + -0 stays -0.
    XMatrix44 Negative{};
    Negative.M[0][1] = -1.f;
    Negative.M[1][1] = -1.f;
    Negative.M[2][1] = -1.f;
    Negative.M[3][1] = -1.f;
    const XVector3 D = TransformDirection(XVector3{0, 0, 0}, Negative);
    EXPECT_TRUE(std::signbit(D.Y));
}

TEST(Transform, TheTranslationExampleRoundTrips)
{
    // The caller's section is moved by (10, 0, 0), the visited one by (0, 5, 0).
    const XMatrix44 Relative = Translation(10, 0, 0);
    const XMatrix44 Section = Translation(0, 5, 0);
    XMatrix44 SectionInverse, RelativeInverse;
    InvertMatrix(SectionInverse, Section);
    InvertMatrix(RelativeInverse, Relative);
    const XVector3 Floating = TransformPosition(TransformPosition(XVector3{1, 2, 3}, Relative), SectionInverse);
    EXPECT_EQ(Floating.X, 11.f);
    EXPECT_EQ(Floating.Y, -3.f);
    EXPECT_EQ(Floating.Z, 3.f);
    const XVector3 Back = TransformPosition(TransformPosition(XVector3{0, 0, 0}, Section), RelativeInverse);
    EXPECT_EQ(Back.X, -10.f);
    EXPECT_EQ(Back.Y, 5.f);
    EXPECT_EQ(Back.Z, 0.f);
}
// The written-down inverse of a translation and InvertMatrix agree element by element in value, and
// so does every position transformed with either, for translations of every sign, zero and size.
TEST(TranslationInverse, EqualsTheInversionInValue)
{
    const float Smallest = std::numeric_limits<float>::denorm_min();
    const float Values[] = {0.f,        -0.f,     1.f,   -1.f,   0.5f,     -40000.f,
                            123456.75f, 262144.f, 1e30f, -3e38f, Smallest, -1e-30f};
    std::mt19937 Random(11);
    std::uniform_real_distribution<float> Point(-1e5f, 1e5f);
    for (const float X : Values)
    {
        for (const float Y : {0.f, -7.f, 1e20f})
        {
            for (const float Z : {-0.f, 3.f})
            {
                const XMatrix44 M = Translation(X, Y, Z);
                ASSERT_TRUE(IsFiniteTranslation(M));
                XMatrix44 Inverted;
                InvertMatrix(Inverted, M);
                const XMatrix44 Written = TranslationInverse(M);
                ExpectBitsEqual(Written, Inverted);
                for (int Trial = 0; Trial < 20; ++Trial)
                {
                    const XVector3 G{Point(Random), Trial % 5 == 0 ? 0.f : Point(Random), -Point(Random)};
                    const XVector3 A = TransformPosition(G, Written);
                    const XVector3 B = TransformPosition(G, Inverted);
                    EXPECT_EQ(A.X, B.X);
                    EXPECT_EQ(A.Y, B.Y);
                    EXPECT_EQ(A.Z, B.Z);
                }
            }
        }
    }
}

TEST(IsFiniteTranslation, OnlyIdentityRowsAndAFiniteTranslation)
{
    const float Inf = std::numeric_limits<float>::infinity();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* Name;
        int Row;
        int Column;
        float Value;
        bool bExpected;
    };
    const Case Cases[] = {
        {"translation", 3, 0, 5.f, true},
        {"negative zero off the diagonal", 0, 1, -0.f, true},
        {"scaled axis", 1, 1, 2.f, false},
        {"rotation term", 0, 1, 0.5f, false},
        {"projective column", 2, 3, 1e-6f, false},
        {"w of 2", 3, 3, 2.f, false},
        {"infinite translation", 3, 1, Inf, false},
        {"NaN translation", 3, 2, NaN, false},
        {"NaN on the diagonal", 2, 2, NaN, false},
        {"negative zero in row 2", 2, 0, -0.f, true},
        {"row 2's W", 2, 3, 1.f, false},
        {"row 0's W", 0, 3, -1.f, false},
        {"row 3's W NaN", 3, 3, NaN, false},
        {"row 1 off the diagonal", 1, 2, 1e-30f, false},
        {"diagonal of 1 less a little", 0, 0, 0.99999994f, false},
        {"NaN in row 1", 1, 0, NaN, false},
        {"largest finite translation", 3, 0, 3.4028235e38f, true},
    };
    for (const Case& C : Cases)
    {
        XMatrix44 M = Translation(1.f, 2.f, 3.f);
        M.M[C.Row][C.Column] = C.Value;
        EXPECT_EQ(IsFiniteTranslation(M), C.bExpected) << C.Name;
#if XJOB_AVX2_DISPATCH
        // The AVX2 loops' copy, two rows per comparison, decides the same.
        if (XJob::ProcessorHasAvx2())
        {
            EXPECT_EQ(IsFiniteTranslationAvx2(M), C.bExpected) << C.Name << " (AVX2)";
        }
#endif
    }
}
} // namespace
