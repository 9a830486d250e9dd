// Checks on worlds made in code, and section matrices from placements.

#include "CaseTables.h"
#include "NumberText.h"
#include "WorldValidation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
// Builds the world that every parameterized case starts from: one section with index 0 holding one
// unit box owned by actor 1. The test checks that it passes before damaging it, so each case's
// expected problem comes from that case's single change alone.
xworld::World OneBoxWorld()
{
    xworld::World W;
    xworld::Section S;
    S.Index = 0;
    xworld::Component C;
    C.Min = {0, 0, 0};
    C.Max = {1, 1, 1};
    C.Actor = 1;
    S.Components.push_back(C);
    W.Sections.push_back(S);
    return W;
}

// One parameterized case. Damage edits the valid world in place. Place and What are the exact path
// and message that FindWorldProblem must report for that edit.
struct ModelProblem
{
    const char* Name;
    std::function<void(xworld::World&)> Damage;
    std::string Place;
    std::string What;
};

XTEST_PRINT_CASE_BY_NAME(ModelProblem)

class WorldValidation : public testing::TestWithParam<ModelProblem>
{
};

TEST_P(WorldValidation, FindsTheProblemAndItsPlace)
{
    xworld::World W = OneBoxWorld();
    ASSERT_FALSE(xworld::FindWorldProblem(W).has_value());
    GetParam().Damage(W);
    const auto Problem = xworld::FindWorldProblem(W);
    ASSERT_TRUE(Problem.has_value()) << "accepted";
    // Both strings are compared exactly, so any change to a message's wording or a path's form
    // fails here.
    EXPECT_EQ(Problem->Place, GetParam().Place);
    EXPECT_EQ(Problem->What, GetParam().What);
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinity = std::numeric_limits<float>::infinity();

// Paths index vector parts by position, so X, Y and Z of min, max and translation are 0, 1 and 2,
// and matrix elements are row then column. Name becomes the test name, so each one must be unique.
INSTANTIATE_TEST_SUITE_P(
    MadeInCode, WorldValidation,
    testing::Values(
        ModelProblem{"NaNCorner", [](xworld::World& W) { W.Sections[0].Components[0].Max.Z = NaN; },
                     "/sections/0/components/0/max/2", "the number is not finite"},
        ModelProblem{"InfiniteCorner", [](xworld::World& W) { W.Sections[0].Components[0].Min.X = -Infinity; },
                     "/sections/0/components/0/min/0", "the number is not finite"},
        ModelProblem{"GroupAboveMaximum", [](xworld::World& W) { W.Sections[0].Components[0].Group = 29; },
                     "/sections/0/components/0/group", "collision group 29 is outside 0 .. 28"},
        ModelProblem{"MinAboveMaxOnZ", [](xworld::World& W) { W.Sections[0].Components[0].Min.Z = 1.5f; },
                     "/sections/0/components/0", "min.z 1.5 is above max.z 1"},
        ModelProblem{"SectionIndex128", [](xworld::World& W) { W.Sections[0].Index = 128; }, "/sections/0/index",
                     "section index 128 is outside 0 .. 127"},
        ModelProblem{"SameIndexTwice", [](xworld::World& W) { W.Sections.push_back(W.Sections[0]); },
                     "/sections/1/index", "section 0 is defined twice (first at /sections/0)"},
        ModelProblem{"TooManySections",
                     [](xworld::World& W) {
                         // Adds sections 1 to 127 and then, at i = 128, a second section 0. The
                         // case expects the count of 129 to be reported, not the repeated index.
                         for (INT i = 1; i <= 128; ++i)
                         {
                             W.Sections.push_back(xworld::Section{i % 128, "", {}, {}});
                         }
                     },
                     "/sections", "129 sections, at most 128 allowed"},
        ModelProblem{"NaNTranslation", [](xworld::World& W) { W.Sections[0].Placement.Translation.Y = NaN; },
                     "/sections/0/translation/1", "the number is not finite"},
        ModelProblem{"NaNDegrees",
                     [](xworld::World& W) {
                         // Degrees is a double, so its NaN comes from std::nan and not from the
                         // float constant above.
                         W.Sections[0].Placement.Rotation = xworld::Rotation{{0, 0, 1}, std::nan("")};
                     },
                     "/sections/0/rotation/degrees", "the number is not finite"},
        ModelProblem{"MatrixElementNaN",
                     [](xworld::World& W) {
                         XMatrix44 M = xworld::IdentityMatrix();
                         M.M[1][2] = NaN;
                         W.Sections[0].Placement.Matrix = M;
                     },
                     "/sections/0/matrix/1/2", "the number is not finite"},
        ModelProblem{"MatrixAxisScaleTooLarge",
                     [](xworld::World& W) {
                         XMatrix44 M = xworld::IdentityMatrix();
                         // Row 2 becomes (0, 0, 2000), so its length is 2000, twice the upper
                         // limit.
                         M.M[2][2] = 2000.f;
                         W.Sections[0].Placement.Matrix = M;
                     },
                     "/sections/0/matrix",
                     "row 2 has length 2000: each axis of a section matrix must have a scale within 0.001 .. 1000"},
        ModelProblem{"MatrixZeroRow",
                     [](xworld::World& W) {
                         XMatrix44 M = xworld::IdentityMatrix();
                         // Row 1 becomes all zeros, so its length of 0 is below the lower limit of
                         // 0.001.
                         M.M[1][1] = 0.f;
                         W.Sections[0].Placement.Matrix = M;
                     },
                     "/sections/0/matrix",
                     "row 1 has length 0: each axis of a section matrix must have a scale within 0.001 .. 1000"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// What the job can invert safely: rotations, mirrors and moderate scales pass; the limits are the
// documented ones.
TEST(SectionMatrixCheck, AcceptsRotationsMirrorsAndScalesWithinTheLimits)
{
    XMatrix44 Mirror = xworld::IdentityMatrix();
    Mirror.M[0][0] = -1.f;
    EXPECT_EQ(xworld::MatrixProblem(Mirror), "");
    XMatrix44 Scaled = xworld::IdentityMatrix();
    // This is just above the lower limit of 0.001. Row 1's 1000 sits exactly on the upper limit
    // and is accepted. The large translation in row 3 is not judged as an axis.
    Scaled.M[0][0] = 0.001f * 1.0001f;
    Scaled.M[1][1] = 1000.f;
    Scaled.M[2][2] = 3.f;
    Scaled.M[3][0] = 1e9f;
    EXPECT_EQ(xworld::MatrixProblem(Scaled), "");
    xworld::Placement Turned;
    Turned.Rotation = xworld::Rotation{{1, 2, 3}, 71.0};
    // A turn about an axis that is not unit length must still give rows that pass.
    EXPECT_EQ(xworld::MatrixProblem(xworld::SectionMatrix(Turned)), "");
    // Skewed but not flat: conditioning just above the limit.
    XMatrix44 Skewed = xworld::IdentityMatrix();
    Skewed.M[1][0] = 1.f;
    // Row 1 becomes (1, 0.0011, 0), nearly parallel to row 0, yet its length is about 1, so its
    // scale is well inside the limits.
    Skewed.M[1][1] = 0.0011f;
    EXPECT_EQ(xworld::MatrixProblem(Skewed), "");
}

// ---- Section matrices from placements ----

XMatrix44 Turn(XVector3 Axis, double Degrees, XVector3 Translation = {0, 0, 0})
{
    // Only Rotation and Translation are set, so SectionMatrix builds the matrix from them.
    xworld::Placement Where;
    Where.Rotation = xworld::Rotation{Axis, Degrees};
    Where.Translation = Translation;
    return xworld::SectionMatrix(Where);
}

XVector3 Apply(const XVector3& Point, const XMatrix44& M)
{
    return TransformPosition(Point, M);
}

TEST(SectionMatrix, QuarterTurnsAreExact)
{
    struct Case
    {
        XVector3 Axis;
        double Degrees;
        XVector3 From;
        XVector3 To;
    };
    // The cases cover negative angles, a full extra turn (450 = 90 + 360), -270 landing like 90,
    // each coordinate axis, and the axis (0, 0, -3), which is not unit length and points the other
    // way. Outputs are compared with EXPECT_EQ, so for these angles the matrix entries must come
    // out exactly 0 and ±1.
    const Case Cases[] = {
        {{0, 0, 1}, 90, {1, 0, 0}, {0, 1, 0}},   {{0, 0, 1}, -90, {1, 0, 0}, {0, -1, 0}},
        {{0, 0, 1}, 450, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, 180, {1, 2, 3}, {-1, -2, 3}},
        {{1, 0, 0}, 90, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, 90, {0, 0, 1}, {1, 0, 0}},
        {{0, 0, -3}, 90, {1, 0, 0}, {0, -1, 0}}, {{0, 0, 1}, -270, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& C : Cases)
    {
        const XVector3 Out = Apply(C.From, Turn(C.Axis, C.Degrees));
        EXPECT_EQ(Out.X, C.To.X) << C.Degrees;
        EXPECT_EQ(Out.Y, C.To.Y) << C.Degrees;
        EXPECT_EQ(Out.Z, C.To.Z) << C.Degrees;
    }
}

TEST(SectionMatrix, RotatesAboutTheAxisThenTranslates)
{
    const XVector3 Axis{1, 2, 2}; // length 3
    const XMatrix44 M = Turn(Axis, 37.0, {10, 20, 30});
    // Points on the axis stay on it; then the translation moves them.
    const XVector3 OnAxis = Apply({2, 4, 4}, M);
    EXPECT_NEAR(OnAxis.X, 12.f, 1e-5f);
    EXPECT_NEAR(OnAxis.Y, 24.f, 1e-5f);
    EXPECT_NEAR(OnAxis.Z, 34.f, 1e-5f);
    // Rows 0 to 2 are orthonormal and the turn is right-handed (determinant +1).
    for (int a = 0; a < 3; ++a)
    {
        for (int b = 0; b < 3; ++b)
        {
            // This is the dot product of rows a and b, summed in double. A result of 1 on the
            // diagonal and 0 elsewhere means the three rows are unit length and mutually
            // perpendicular.
            const double Dot =
                double{M.M[a][0]} * M.M[b][0] + double{M.M[a][1]} * M.M[b][1] + double{M.M[a][2]} * M.M[b][2];
            EXPECT_NEAR(Dot, a == b ? 1.0 : 0.0, 1e-6);
        }
    }
    // A point one unit off the axis turns by the angle: the cosine between before and after.
    const XVector3 Off{2, -1, 0}; // orthogonal to the axis
    const XVector3 Turned = Apply(Off, Turn(Axis, 37.0));
    // (2, -1, 0) has squared length 5 and the turn keeps lengths, so dividing the dot product by 5
    // gives the cosine of the turned angle.
    const double Cos = (double{Off.X} * Turned.X + double{Off.Y} * Turned.Y + double{Off.Z} * Turned.Z) / 5.0;
    EXPECT_NEAR(Cos, std::cos(37.0 * 3.14159265358979323846 / 180.0), 1e-6);
    // Right-handed: (axis x off) points the way the turn goes.
    const double Cross[3] = {2.0 * 0 - 2.0 * -1, 2.0 * 2 - 1.0 * 0, 1.0 * -1 - 2.0 * 2};
    const double Along = Cross[0] * Turned.X + Cross[1] * Turned.Y + Cross[2] * Turned.Z;
    EXPECT_GT(Along, 0.0);
    // Column 3 of row 0 stays 0 and element [3][3] is 1, as in an affine matrix that keeps its
    // translation in row 3.
    EXPECT_EQ(M.M[0][3], 0.f);
    EXPECT_EQ(M.M[3][3], 1.f);
}

TEST(SectionMatrix, GivenMatrixIsTakenAsItIs)
{
    xworld::Placement Where;
    // Row 3 carries the translation (5, 6, 7). The check below compares bytes, so even the sign of
    // each zero must come through unchanged.
    const XMatrix44 Given{{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {5, 6, 7, 1}}};
    Where.Matrix = Given;
    Where.Translation = {100, 100, 100}; // ignored beside a matrix
    const XMatrix44 M = xworld::SectionMatrix(Where);
    EXPECT_EQ(std::memcmp(&M, &Given, sizeof(M)), 0);
}

// ---- Number texts ----

TEST(NumberText, ShortestTextsReadBackExactly)
{
    EXPECT_EQ(xworld::FloatText(0.1f), "0.1");
    // FloatText keeps the sign of negative zero. FixedText below rounds -0.0001 to a plain "0" and
    // drops trailing zeros, as "1.5" and "20" show.
    EXPECT_EQ(xworld::FloatText(-0.0f), "-0");
    EXPECT_EQ(xworld::FloatText(1e9f), "1e+09");
    EXPECT_EQ(xworld::FloatAsShortDouble(0.1f), 0.1);
    EXPECT_EQ(xworld::FixedText(1.5, 3), "1.5");
    EXPECT_EQ(xworld::FixedText(-0.0001, 3), "0");
    EXPECT_EQ(xworld::FixedText(-12.1294, 3), "-12.129");
    EXPECT_EQ(xworld::FixedText(20.0, 3), "20");
    // Every float of a wide sample reads back through double as itself.
    std::uint32_t Bits = 0x00000001u;
    for (int i = 0; i < 200000; ++i, Bits += 0x4F1Bu)
    {
        float Value;
        std::memcpy(&Value, &Bits, sizeof(Value));
        if (!std::isfinite(Value))
        {
            continue;
        }
        // The short double must be precise enough that converting it back to float gives the very
        // same value.
        EXPECT_EQ(static_cast<float>(xworld::FloatAsShortDouble(Value)), Value) << xworld::FloatText(Value);
    }
}
} // namespace
