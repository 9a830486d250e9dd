// The manager's pieces called directly: the location test, the transform decision, the proof that a
// transformed query misses an octree, and the checked pointers it reads through. The section matrices
// have tests of their own (XSectionMatricesTests.cpp).

#include "Core/XJobShared/XMM/XPointer.h"
#include "Engine/XJobShared/Collision/XOctreeManager.h"
#include "FreshResultList.h"
#include "GameWorld.h"
#include "OctreeBuilder.h"
#include "RandomWorld.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <vector>

namespace
{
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
    const Case Cases[] = {{{0, 0, 0}, false},  {{Max, -Max, 1e-45f}, false}, {{NaN, 0, 0}, true},  {{0, NaN, 0}, true},
                          {{0, 0, NaN}, true}, {{Inf, 0, 0}, true},          {{0, -Inf, 0}, true}, {{0, 0, Inf}, true}};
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
XOctree OctreeWithBox(XVector3 Min, XVector3 Max)
{
    XOctree Octree{};
    Octree.AllComponentsBoxMin = XVector4{Min.X, Min.Y, Min.Z, 0.f};
    Octree.AllComponentsBoxMax = XVector4{Max.X, Max.Y, Max.Z, 0.f};
    return Octree;
}

/// The radius query's root test, step for step in single precision: the query box around Location
/// against the all-components box halved and rebuilt.
bool RootTestPasses(const XOctree& Octree, const XVector3& Location, float Radius)
{
    const float Mins[4] = {Octree.AllComponentsBoxMin.X, Octree.AllComponentsBoxMin.Y, Octree.AllComponentsBoxMin.Z,
                           0.f};
    const float Maxs[4] = {Octree.AllComponentsBoxMax.X, Octree.AllComponentsBoxMax.Y, Octree.AllComponentsBoxMax.Z,
                           0.f};
    const float Point[4] = {Location.X, Location.Y, Location.Z, 0.f};
    for (int Lane = 0; Lane < 4; ++Lane)
    {
        const float R = Lane < 3 ? Radius : 0.f;
        const float QueryMin = Point[Lane] - R;
        const float QueryMax = Point[Lane] + R;
        const float Extent = (Maxs[Lane] - Mins[Lane]) * 0.5f;
        const float Centre = Mins[Lane] + Extent;
        if (Centre + Extent < QueryMin || QueryMax < Centre - Extent)
        {
            return false;
        }
    }
    return true;
}

/// A rotation (unit quaternion; within about Tilt of a signed axis permutation when Tilt is below 1),
/// scaled by rows or by columns, then translated.
XMatrix44 RandomAffine(std::mt19937_64& Random, float Scale, const float (&Stretch)[3], bool bScaleColumns, float Reach,
                       double Tilt = 2.0)
{
    std::normal_distribution<double> Normal;
    double Q[4] = {Normal(Random), Normal(Random), Normal(Random), Normal(Random)};
    if (Tilt < 1.0)
    {
        // One component dominates: a quarter-turn family rotation, nudged.
        const std::size_t Main = Random() % 4;
        for (std::size_t i = 0; i < 4; ++i)
        {
            Q[i] = i == Main ? 1.0 : Tilt * Q[i];
        }
    }
    double R[3][3];
    xtest::QuaternionRotation(Q, R);
    std::uniform_real_distribution<float> Translation(-Reach, Reach);
    XMatrix44 M{};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            M.M[r][c] = static_cast<float>(R[r][c] * Scale * Stretch[bScaleColumns ? c : r]);
        }
        M.M[3][r] = Translation(Random);
    }
    M.M[3][3] = 1.f;
    return M;
}

// Soundness: whenever the proof says the query misses, the root test as the query makes it (through
// the single-precision inverse) fails too. Queries sit one radius beyond a face of the box, a hair
// inside or outside, where rounding decides. Arbitrary rotations, near quarter turns (where the box's
// place in game space is tight and the proof comes closest to the boundary), exact quarter turns;
// uniform and uneven scales; small and large translations.
TEST(RootTestCannotPass, NeverWhenTheRootTestPasses)
{
    std::mt19937_64 Random(0x5EC7);
    std::uniform_real_distribution<float> Unit(-1.f, 1.f);
    const float Scales[] = {1e-3f, 0.1f, 1.f, 3.7f, 1000.f};
    const float Radii[] = {0.f, 0.5f, 10.f, 1000.f, 20000.f};
    const double Nudges[] = {-1e-3, -1e-6, 0.0, 1e-7, 1e-6, 1e-5, 1e-3, 0.5};
    int Proven = 0;
    int Passing = 0;
    constexpr int Trials = 20000;
    for (int Trial = 0; Trial < Trials; ++Trial)
    {
        const float Stretch[3] = {1.f + 4.f * std::fabs(Unit(Random)), 1.f, 1.f + 4.f * std::fabs(Unit(Random))};
        const float Reaches[] = {1e2f, 1e5f, 1e7f};
        const double Tilts[] = {2.0, 1e-4, 0.0};
        const XMatrix44 M = RandomAffine(Random, Scales[Trial % 5], Stretch, Trial % 2 == 0, Reaches[Trial / 5 % 3],
                                         Tilts[Trial / 15 % 3]);
        XMatrix44 Inverse;
        InvertMatrix(Inverse, M);
        const XVector3 Centre{1e4f * Unit(Random), 1e4f * Unit(Random), 1e4f * Unit(Random)};
        const XVector3 Half{5000.f * std::fabs(Unit(Random)), Trial % 7 == 0 ? 0.f : 5000.f * std::fabs(Unit(Random)),
                            5000.f * std::fabs(Unit(Random))};
        const XOctree Octree = OctreeWithBox({Centre.X - Half.X, Centre.Y - Half.Y, Centre.Z - Half.Z},
                                             {Centre.X + Half.X, Centre.Y + Half.Y, Centre.Z + Half.Z});
        const float Radius = Radii[Trial % 5];
        for (const double Nudge : Nudges)
        {
            // On axis a, one radius (nudged) beyond a face; anywhere within the box on the others.
            const int Axis = static_cast<int>(Random() % 3);
            const double Side = Random() % 2 == 0 ? 1.0 : -1.0;
            float Local[3] = {Centre.X + Half.X * Unit(Random), Centre.Y + Half.Y * Unit(Random),
                              Centre.Z + Half.Z * Unit(Random)};
            const float Faces[3] = {Half.X, Half.Y, Half.Z};
            const float Middle[3] = {Centre.X, Centre.Y, Centre.Z};
            Local[Axis] = static_cast<float>(
                Middle[Axis] + Side * (Faces[Axis] + Radius * (1.0 + Nudge) + (Radius == 0.f ? Nudge * 100.0 : 0.0)));
            const XVector3 Game = TransformPosition(XVector3{Local[0], Local[1], Local[2]}, M);
            const XVector3 Floating = TransformPosition(Game, Inverse);
            const bool bPasses = RootTestPasses(Octree, Floating, Radius);
            const bool bProven = RootTestCannotPass(M, Game, Radius, Octree);
            EXPECT_FALSE(bProven && bPasses) << "trial " << Trial << " nudge " << Nudge;
            Proven += bProven;
            Passing += bPasses;
        }
    }
    // The cases must cover both outcomes in numbers.
    EXPECT_GT(Proven, Trials / 2);
    EXPECT_GT(Passing, Trials);
    std::printf("%d of %d queries proven to miss, %d passing the root test\n", Proven, Trials * 8, Passing);
}

// The manager decides a translated section's root test on the location moved by one subtraction per
// axis, in four lanes. It must decide exactly as the query does on the location moved through the
// translation's inverse, for every translation and location the job accepts: signed zeros (where the
// two moved locations may differ in the sign of a zero), values near overflow, radius 0 and infinite,
// queries one radius from a face give or take a rounding.
TEST(TranslatedQueryMissesRootBox, DecidesTheRootTestAsTheInverseDoes)
{
    std::mt19937_64 Random(0x7A5);
    std::uniform_real_distribution<float> Unit(-1.f, 1.f);
    const float Special[] = {0.f, -0.f, 1.f, -1.f, 3e38f, -3e38f, 1e-40f, 16777216.f, 0.1f};
    const float Radii[] = {0.f, 0.5f, 2000.f, std::numeric_limits<float>::infinity()};
    const auto Value = [&](float Scale) {
        return Random() % 4 == 0 ? Special[Random() % std::size(Special)] : Scale * Unit(Random);
    };
    int Missed = 0;
    int Reached = 0;
    for (int Trial = 0; Trial < 200000; ++Trial)
    {
        const float Scale = Trial % 3 == 0 ? 1e6f : (Trial % 3 == 1 ? 100.f : 1e-3f);
        XMatrix44 M{};
        for (int i = 0; i < 4; ++i)
        {
            M.M[i][i] = 1.f;
        }
        M.M[3][0] = Value(Scale);
        M.M[3][1] = Value(Scale);
        M.M[3][2] = Value(Scale);
        const XVector3 Centre{Value(Scale), Value(Scale), Value(Scale)};
        const float Half = std::fabs(Value(Scale));
        const XOctree Octree = OctreeWithBox({Centre.X - Half, Centre.Y - Half, Centre.Z - Half},
                                             {Centre.X + Half, Centre.Y + Half, Centre.Z + Half});
        const float Radius = Radii[Random() % std::size(Radii)];
        // Near a face of the box, moved into game space, or anywhere.
        XVector3 Local{Value(Scale), Value(Scale), Value(Scale)};
        if (Random() % 2 == 0)
        {
            Local.X = Centre.X + Half + Radius * (1.f + 1e-7f * Unit(Random));
        }
        const XVector3 Game{Local.X + M.M[3][0], Local.Y + M.M[3][1], Local.Z + M.M[3][2]};
        if (ContainsNaN(Game) || !IsFiniteTranslation(M))
        {
            continue; // the job refuses such a location, and such a matrix is no translation
        }
        const XVector3 ThroughInverse = TransformPosition(Game, TranslationInverse(M));
        const bool bMissed = Octree.QueryMissesRootBox(ThroughInverse, Radius);
        ASSERT_EQ(TranslatedQueryMissesRootBox(Octree, VLoad(XVector4{Game.X, Game.Y, Game.Z, 1.f}), M,
                                               VSet(Radius, Radius, Radius, 0.f)),
                  bMissed)
            << "trial " << Trial << ": translation (" << M.M[3][0] << ", " << M.M[3][1] << ", " << M.M[3][2]
            << "), location (" << Game.X << ", " << Game.Y << ", " << Game.Z << "), radius " << Radius;
        ASSERT_EQ(bMissed, !RootTestPasses(Octree, ThroughInverse, Radius)) << "trial " << Trial;
        (bMissed ? Missed : Reached) += 1;
    }
    EXPECT_GT(Missed, 10000);
    EXPECT_GT(Reached, 10000);
}

// Completeness where it matters: a query clearly beyond the box's reach in game space (twice the
// bound the proof uses) is always proven to miss for a well-conditioned affine matrix.
TEST(RootTestCannotPass, ProvesQueriesClearlyOutOfReach)
{
    std::mt19937_64 Random(0xFA2);
    std::uniform_real_distribution<float> Unit(-1.f, 1.f);
    for (int Trial = 0; Trial < 2000; ++Trial)
    {
        const float Stretch[3] = {1.f, 2.f, 0.5f};
        const XMatrix44 M = RandomAffine(Random, Trial % 2 == 0 ? 1.f : 40.f, Stretch, Trial % 4 < 2, 1e5f);
        const XOctree Octree = OctreeWithBox({-3000.f, -200.f, -50.f}, {2500.f, 400.f, 60.f});
        const float Radius = 100.f * std::fabs(Unit(Random));
        // The game-space box of the octree's box grown by the radius, per game axis.
        double Reach[3] = {0, 0, 0};
        double CentreInGame[3] = {M.M[3][0], M.M[3][1], M.M[3][2]};
        const double Centre[3] = {-250.0, 100.0, 5.0};
        const double Half[3] = {2750.0, 300.0, 55.0};
        for (int w = 0; w < 3; ++w)
        {
            for (int a = 0; a < 3; ++a)
            {
                CentreInGame[w] += Centre[a] * M.M[a][w];
                Reach[w] += (Half[a] + Radius) * std::fabs(M.M[a][w]);
            }
        }
        const int Axis = Trial % 3;
        double Game[3] = {CentreInGame[0], CentreInGame[1], CentreInGame[2]};
        Game[Axis] += (Trial % 2 == 0 ? 2.0 : -2.0) * Reach[Axis];
        const XVector3 G{static_cast<float>(Game[0]), static_cast<float>(Game[1]), static_cast<float>(Game[2])};
        EXPECT_TRUE(RootTestCannotPass(M, G, Radius, Octree)) << "trial " << Trial;
    }
}

// Anything the proof cannot bound answers false, however far the query: the query then runs.
TEST(RootTestCannotPass, NotForMatricesOrValuesItCannotBound)
{
    const float Inf = std::numeric_limits<float>::infinity();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const XOctree Box = OctreeWithBox({-1.f, -1.f, -1.f}, {1.f, 1.f, 1.f});
    const XVector3 Far{1e6f, 0.f, 0.f};
    XMatrix44 Rotation{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    ASSERT_TRUE(RootTestCannotPass(Rotation, Far, 1.f, Box));
    struct Case
    {
        const char* Name;
        std::function<void(XMatrix44&, XVector3&, float&, XOctree&)> Spoil;
    };
    const Case Cases[] = {
        {"projective column", [](auto& M, auto&, auto&, auto&) { M.M[0][3] = 1e-6f; }},
        {"w of 2", [](auto& M, auto&, auto&, auto&) { M.M[3][3] = 2.f; }},
        {"singular", [](auto& M, auto&, auto&, auto&) { M.M[1][0] = M.M[1][1] = M.M[1][2] = 0.f; }},
        {"nearly singular",
         [](auto& M, auto&, auto&, auto&) {
             M.M[2][0] = M.M[0][0];
             M.M[2][1] = M.M[0][1] * 1.0000001f;
             M.M[2][2] = 1e-7f;
         }},
        {"condition above 100", [](auto& M, auto&, auto&, auto&) { M.M[2][2] = 1e-3f; }},
        {"NaN element", [NaN](auto& M, auto&, auto&, auto&) { M.M[1][1] = NaN; }},
        {"infinite translation", [Inf](auto& M, auto&, auto&, auto&) { M.M[3][2] = Inf; }},
        {"huge translation", [](auto& M, auto&, auto&, auto&) { M.M[3][0] = 1e31f; }},
        {"NaN location", [NaN](auto&, auto& G, auto&, auto&) { G.Y = NaN; }},
        {"infinite location", [Inf](auto&, auto& G, auto&, auto&) { G.X = Inf; }},
        {"infinite radius", [Inf](auto&, auto&, auto& R, auto&) { R = Inf; }},
        {"huge radius", [](auto&, auto&, auto& R, auto&) { R = 2e30f; }},
        {"NaN box", [NaN](auto&, auto&, auto&, auto& O) { O.AllComponentsBoxMax.Z = NaN; }},
        {"huge box", [](auto&, auto&, auto&, auto& O) { O.AllComponentsBoxMin.X = -3e30f; }},
        {"tiny scale",
         [](auto& M, auto&, auto&, auto&) {
             for (auto& Row : M.M)
                 for (int c = 0; c < 3; ++c)
                     Row[c] *= 1e-28f;
         }},
    };
    for (const Case& C : Cases)
    {
        XMatrix44 M = Rotation;
        XVector3 G = Far;
        float Radius = 1.f;
        XOctree Octree = Box;
        C.Spoil(M, G, Radius, Octree);
        EXPECT_FALSE(RootTestCannotPass(M, G, Radius, Octree)) << C.Name;
    }
}
} // namespace

namespace
{
// A list that holds records when the check begins (never in a job, whose list starts empty): the
// check stamps every record with the caller's section, the old ones as well as its own, and changes
// nothing else of the old ones; its own carry the section's origin in the caller's space.
TEST(XOctreeManagerRadiusCheck, StampsTheRecordsTheListHeldBefore)
{
    xgame::WorldLayout Layout;
    Layout.Matrices = {XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
                       XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}}};
    xgame::OctreeDesc Desc;
    Desc.Slot = 3;
    Desc.FloatingSectionIndex = 1;
    xgame::ComponentDesc Box{};
    Box.Min = {-10, 0, 0};
    Box.Max = {-9, 1, 1};
    Box.Filter.ChannelMask = 1;
    Box.Owner = 77;
    Desc.Components = {Box};
    for (UINT& Row : Desc.Primary.Rows)
    {
        Row = 0x1FFFFFFFu;
    }
    Layout.Octrees = {Desc};
    const auto World = xgame::BuiltWorld::Build(Layout);

    auto List = xtest::FreshResultList();
    List->ArrayNum = 2;
    for (INT r = 0; r < 2; ++r)
    {
        XActorCheckResult Old{};
        Old.Time = r == 0 ? 0.5f : 0.75f;
        Old.Location = XVector3{5.f, 6.f, 7.f};
        Old.RelativeSectionIndex = 9;
        Old.FloatingSectionIndex = 4;
        Old.Actor = QWORD(100 + r);
        List->Results[r] = Old;
    }
    const std::span<const XMatrix44> Matrices = World.Matrices();
    World.Manager().RadiusCheck(*List, XVector3{0.f, 0.f, 0.f}, 2.f, xgame::MakeFilterInfo(0, 0, 1u), 0, 0,
                                TPreallocatedArray<const XMatrix44>(Matrices.data(), 2, 2));

    ASSERT_EQ(List->Num(), 3);
    EXPECT_EQ(List->NumResultsOffered, 1);
    // Sorted by Time: the new hit touches the query's location (Time 0), then the old two.
    const QWORD Actors[] = {77, 100, 101};
    for (INT r = 0; r < 3; ++r)
    {
        const XActorCheckResult& Record = List->Results[r];
        EXPECT_EQ(Record.Actor, Actors[r]) << "record " << r;
        EXPECT_EQ(Record.RelativeSectionIndex, 0) << "record " << r;
        EXPECT_EQ(Record.FloatingSectionIndex, r == 0 ? 1 : 4) << "record " << r;
        EXPECT_EQ(Record.Location.X, r == 0 ? 10.f : 5.f) << "record " << r;
        EXPECT_EQ(Record.Location.Y, r == 0 ? 0.f : 6.f) << "record " << r;
    }
}
} // namespace
