// The radius query over one octree written by hand: the order in which hits reach the list, the
// pruning by the recentred root box and the loose child boxes, the exact Time of a hit, the status it
// returns, and the message of every check on its path.

#include "CaseTables.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "FreshResultList.h"
#include "HandBuiltOctree.h"
#include "TestSupport.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
using xtest::AnyFilter;
using xtest::HandBuiltOctree;

constexpr float FloatMax = 3.4028235e38f;

const std::string OctreeFile = "Src/Engine/XJobShared/Collision/XOctree.cpp";

std::vector<QWORD> ActorsInArrivalOrder(const FXActorRadiusCheckResultList& List)
{
    std::vector<QWORD> Actors;
    for (INT i = 0; i < List.Num(); ++i)
    {
        Actors.push_back(List.Results[i].Actor);
    }
    return Actors;
}

void ExpectNothingFound(const XOctreeCheckStatus& Status)
{
    EXPECT_EQ(Status.bNothingFound, 1u);
    EXPECT_EQ(Status.bStopChecking, 0u);
    EXPECT_EQ(std::bit_cast<UINT>(Status.Time), std::bit_cast<UINT>(FloatMax));
}

/// A cube of half-size Half around Centre.
void AddCubeAt(HandBuiltOctree& Octree, int Node, XVector3 Centre, float Half, QWORD Owner)
{
    Octree.AddComponent(Node, {Centre.X - Half, Centre.Y - Half, Centre.Z - Half},
                        {Centre.X + Half, Centre.Y + Half, Centre.Z + Half}, Owner);
}

// Root (2 components), block 0 under the root, block 1 under child 6 (node 7). Child 5 (node 6) and
// the rest are empty leaves. Every box holds the origin.
TEST(XOctreeWalk, ParentsFirstThenChildrenFromSevenDownToZero)
{
    HandBuiltOctree Octree(17);
    Octree.SetChildBlock(0, 0).SetChildBlock(7, 1);
    const std::pair<int, QWORD> Placements[] = {{0, 1},   {0, 2},  {8, 70}, {7, 60}, {11, 62},
                                                {16, 67}, {4, 30}, {4, 31}, {1, 5}};
    for (const auto& [Node, Actor] : Placements)
    {
        AddCubeAt(Octree, Node, {0.f, 0.f, 0.f}, 1.f, Actor);
    }
    const XOctree& Record = Octree.Finish();
    auto List = xtest::FreshResultList();
    const XOctreeCheckStatus Status = Record.ActorRadiusCheck(*List, {0.f, 0.f, 0.f}, 1.0e6f, AnyFilter(), 0);
    EXPECT_THAT(ActorsInArrivalOrder(*List), testing::ElementsAre(1, 2, 70, 60, 67, 62, 30, 31, 5));
    EXPECT_EQ(List->NumResultsOffered, 9);
    EXPECT_EQ(Status.bNothingFound, 0u);
    EXPECT_EQ(Status.bStopChecking, 0u);
    EXPECT_EQ(std::bit_cast<UINT>(Status.Time), std::bit_cast<UINT>(FloatMax));
}

// The all-components box's W lanes pass the query's precondition only as +0 or -0: the smallest
// denormal, 1, a NaN or an infinity in either lane fails it.
TEST(XOctreePreconditions, WLanesPassOnlyAsSignedZeros)
{
    struct Lane
    {
        float W;
        bool bPasses;
    };
    const float Denormal = std::numeric_limits<float>::denorm_min();
    const Lane Lanes[] = {{0.f, true},
                          {-0.f, true},
                          {Denormal, false},
                          {-Denormal, false},
                          {1.f, false},
                          {std::nanf(""), false},
                          {-std::numeric_limits<float>::infinity(), false}};
    for (const Lane& Case : Lanes)
    {
        for (const bool bMaxLane : {false, true})
        {
            HandBuiltOctree Octree(1);
            Octree.AddComponent(0, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, 1);
            XOctree& Record = Octree.Finish();
            (bMaxLane ? Record.AllComponentsBoxMax : Record.AllComponentsBoxMin).W = Case.W;
            EXPECT_EQ(Record.MeetsQueryPreconditions(), Case.bPasses)
                << "W " << Case.W << (bMaxLane ? " in the maximum" : " in the minimum");
        }
    }
}

// A child without components and without children is not pushed: a pushed frame would wrap its null
// address and negative count in a component view, whose check would stop the job.
TEST(XOctreeWalk, EmptyLeavesAreSkippedWithoutBeingPushed)
{
    HandBuiltOctree Octree(9);
    Octree.SetChildBlock(0, 0);
    AddCubeAt(Octree, 3, {0.f, 0.f, 0.f}, 1.f, 33);
    const XOctree& Record = Octree.Finish();
    Octree.Node(5).NumComponents = -1;
    auto List = xtest::FreshResultList();
    Record.ActorRadiusCheck(*List, {0.f, 0.f, 0.f}, 10.f, AnyFilter(), 0);
    EXPECT_THAT(ActorsInArrivalOrder(*List), testing::ElementsAre(33));
}

TEST(XOctreeWalkDeathTest, ChildWithChildrenIsPushedEvenWithoutComponents)
{
    HandBuiltOctree Octree(17);
    Octree.SetChildBlock(0, 0).SetChildBlock(5, 1);
    AddCubeAt(Octree, 3, {0.f, 0.f, 0.f}, 1.f, 33);
    const XOctree& Record = Octree.Finish();
    Octree.Node(5).NumComponents = -1;
    auto List = xtest::FreshResultList();
    EXPECT_CHECK_FAILS(Record.ActorRadiusCheck(*List, {0.f, 0.f, 0.f}, 10.f, AnyFilter(), 0),
                       xtest::FailedCheckLine("Src/Core/XJobShared/XRawArray.h", 71, "InData || !InArrayNum"),
                       "(cannot print value)");
}

// Child 5 of the root (+X, -Y, +Z) is node 6, centre (131072, -131072, 131072): its loose box runs
// from (-131072, -393216, -131072) to (393216, 131072, 393216). Its component sits wherever the query
// is, so the query reports it exactly when it visits node 6.
struct LooseBoxCase
{
    const char* Name;
    XVector3 Location;
    bool bVisited;
};

XTEST_PRINT_CASE_BY_NAME(LooseBoxCase)

class ChildFiveLooseBox : public testing::TestWithParam<LooseBoxCase>
{
};

TEST_P(ChildFiveLooseBox, VisitedWhenTheQueryBoxTouchesOrOverlaps)
{
    const LooseBoxCase& Case = GetParam();
    HandBuiltOctree Octree(9);
    Octree.SetChildBlock(0, 0);
    Octree.AddComponent(6, Case.Location, Case.Location, 6);
    Octree.SetAllComponentsBox({-1.0e6f, -1.0e6f, -1.0e6f, 0.f}, {1.0e6f, 1.0e6f, 1.0e6f, 0.f});
    const XOctree& Record = Octree.Finish();
    auto List = xtest::FreshResultList();
    const XOctreeCheckStatus Status = Record.ActorRadiusCheck(*List, Case.Location, 16.f, AnyFilter(), 0);
    if (Case.bVisited)
    {
        EXPECT_THAT(ActorsInArrivalOrder(*List), testing::ElementsAre(6));
        EXPECT_EQ(std::bit_cast<UINT>(List->Results[0].Time), 0u);
    }
    else
    {
        EXPECT_EQ(List->Num(), 0);
        ExpectNothingFound(Status);
    }
}

// The query box is the location +/- 16; 1/16 beyond touching is the nearest miss on this grid.
INSTANTIATE_TEST_SUITE_P(Cases, ChildFiveLooseBox,
                         testing::Values(LooseBoxCase{"Centre", {131072.f, -131072.f, 131072.f}, true},
                                         LooseBoxCase{"TouchesMinX", {-131088.f, 0.f, 0.f}, true},
                                         LooseBoxCase{"BeyondMinX", {-131088.0625f, 0.f, 0.f}, false},
                                         LooseBoxCase{"TouchesMaxX", {393232.f, 0.f, 0.f}, true},
                                         LooseBoxCase{"BeyondMaxX", {393232.0625f, 0.f, 0.f}, false},
                                         LooseBoxCase{"TouchesMinY", {0.f, -393232.f, 0.f}, true},
                                         LooseBoxCase{"BeyondMinY", {0.f, -393232.0625f, 0.f}, false},
                                         LooseBoxCase{"TouchesMaxY", {0.f, 131088.f, 0.f}, true},
                                         LooseBoxCase{"BeyondMaxY", {0.f, 131088.0625f, 0.f}, false},
                                         LooseBoxCase{"TouchesMinZ", {0.f, 0.f, -131088.f}, true},
                                         LooseBoxCase{"BeyondMinZ", {0.f, 0.f, -131088.0625f}, false},
                                         LooseBoxCase{"TouchesMaxZ", {0.f, 0.f, 393232.f}, true},
                                         LooseBoxCase{"BeyondMaxZ", {0.f, 0.f, 393232.0625f}, false},
                                         LooseBoxCase{"TouchesCorner", {-131088.f, 131088.f, 393232.f}, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// One component box (0,0,0)..(10,10,10) in a single-node octree; the all-components box is that box.
struct HitCase
{
    const char* Name;
    XVector3 Location;
    float Radius;
    std::optional<float> Time;
};

XTEST_PRINT_CASE_BY_NAME(HitCase)

class HitTime : public testing::TestWithParam<HitCase>
{
};

TEST_P(HitTime, SquaredDistanceToTheNearestPointOverSquaredRadius)
{
    const HitCase& Case = GetParam();
    HandBuiltOctree Octree(1);
    Octree.AddComponent(0, {0.f, 0.f, 0.f}, {10.f, 10.f, 10.f}, 42);
    const XOctree& Record = Octree.Finish();
    auto List = xtest::FreshResultList();
    const XOctreeCheckStatus Status = Record.ActorRadiusCheck(*List, Case.Location, Case.Radius, AnyFilter(), 0);
    if (Case.Time)
    {
        ASSERT_EQ(List->Num(), 1);
        EXPECT_EQ(std::bit_cast<UINT>(List->Results[0].Time), std::bit_cast<UINT>(*Case.Time));
        EXPECT_EQ(Status.bNothingFound, 0u);
    }
    else
    {
        EXPECT_EQ(List->Num(), 0);
        EXPECT_EQ(List->NumResultsOffered, 0);
        ExpectNothingFound(Status);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HitTime,
                         testing::Values(HitCase{"Inside", {5.f, 5.f, 5.f}, 2.f, 0.f},
                                         HitCase{"OnAFace", {10.f, 5.f, 5.f}, 2.f, 0.f},
                                         HitCase{"OneRadiusAway", {14.f, 5.f, 5.f}, 4.f, 1.f},
                                         HitCase{"ThreeQuartersOfTheRadius", {-3.f, 5.f, 5.f}, 4.f, 0.5625f},
                                         HitCase{"OneDivision", {12.f, 5.f, 5.f}, 3.f, 4.f / 9.f},
                                         HitCase{"NearEdgeOnTheSphere", {13.f, 14.f, 5.f}, 5.f, 1.f},
                                         HitCase{"NearCornerOnTheSphere", {-2.f, 12.f, 14.f}, 5.f, 24.f / 25.f},
                                         HitCase{"InQueryCubeOutsideSphere", {13.0625f, 14.f, 5.f}, 5.f, std::nullopt},
                                         HitCase{"JustBeyondTheRadius", {14.0625f, 5.f, 5.f}, 4.f, std::nullopt},
                                         HitCase{"RadiusZeroInside", {5.f, 5.f, 5.f}, 0.f, 0.f},
                                         HitCase{"RadiusZeroOnTheSurface", {0.f, 10.f, 3.f}, 0.f, 0.f},
                                         HitCase{"RadiusZeroOutside", {10.0625f, 5.f, 5.f}, 0.f, std::nullopt},
                                         HitCase{"RootBoxApart", {100.f, 5.f, 5.f}, 4.f, std::nullopt}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The nearest point is taken axis by axis: the minimum if it lies above the location, else the
// location if the maximum lies above it, else the maximum. For an inverted box (minimum above maximum
// in X) beyond both ends that is the maximum, 20 away, not the minimum.
TEST(XOctreeQuery, InvertedBoxIsMeasuredAxisByAxis)
{
    HandBuiltOctree Octree(1);
    Octree.AddComponent(0, {10.f, 0.f, 0.f}, {0.f, 10.f, 10.f}, 3);
    Octree.SetAllComponentsBox({-100.f, -100.f, -100.f, 0.f}, {100.f, 100.f, 100.f, 0.f});
    const XOctree& Record = Octree.Finish();
    auto List = xtest::FreshResultList();
    Record.ActorRadiusCheck(*List, {20.f, 5.f, 5.f}, 25.f, AnyFilter(), 0);
    Record.ActorRadiusCheck(*List, {5.f, 5.f, 5.f}, 25.f, AnyFilter(), 0);
    ASSERT_EQ(List->Num(), 2);
    EXPECT_EQ(List->Results[0].Time, 400.f / 625.f);
    EXPECT_EQ(List->Results[1].Time, 25.f / 625.f);
}

// The root box is the all-components box halved and rebuilt in single precision. For x from -1 to
// 2^24 that rebuilt box ends at 2^24 - 1, so a query box starting at 2^24 misses the root even though
// the component's face is exactly one radius away.
TEST(XOctreeRootTest, UsesTheRecentredAllComponentsBox)
{
    HandBuiltOctree Octree(1);
    Octree.AddComponent(0, {-1.f, 0.f, 0.f}, {16777216.f, 1.f, 1.f}, 9);
    const XOctree& Record = Octree.Finish();
    auto List = xtest::FreshResultList();
    ExpectNothingFound(Record.ActorRadiusCheck(*List, {16777218.f, 0.5f, 0.5f}, 2.f, AnyFilter(), 0));
    EXPECT_EQ(List->NumResultsOffered, 0);
    // At the face itself the query box reaches into the rebuilt box and the hit is found.
    Record.ActorRadiusCheck(*List, {16777216.f, 0.5f, 0.5f}, 2.f, AnyFilter(), 0);
    EXPECT_THAT(ActorsInArrivalOrder(*List), testing::ElementsAre(9));
}

// The query adds to what is in the list, stamps the section's low byte and leaves every other field
// at the record's defaults; two components of one owner give two records.
TEST(XOctreeQuery, OfferedRecordsCarryDefaultsActorTimeAndSectionByte)
{
    HandBuiltOctree Octree(1);
    Octree.AddComponent(0, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, 0x1122334455667788ull);
    Octree.AddComponent(0, {3.f, 0.f, 0.f}, {4.f, 1.f, 1.f}, 0x1122334455667788ull);
    XOctree& Record = Octree.Finish();
    Record.FloatingSectionIndex = 0x1A5;
    auto List = xtest::FreshResultList();
    List->ArrayNum = 2;
    List->NumResultsOffered = 2;
    const XActorCheckResult Before0 = List->Results[0];

    Record.ActorRadiusCheck(*List, {0.5f, 0.5f, 0.5f}, 5.f, AnyFilter(), 0);
    ASSERT_EQ(List->Num(), 4);
    EXPECT_EQ(List->NumResultsOffered, 4);
    EXPECT_EQ(std::memcmp(&List->Results[0], &Before0, sizeof(Before0)), 0);
    XActorCheckResult Expected{};
    Expected.Actor = 0x1122334455667788ull;
    Expected.FloatingSectionIndex = 0xA5;
    Expected.Time = 0.f;
    EXPECT_EQ(std::memcmp(&List->Results[2], &Expected, sizeof(Expected)), 0);
    Expected.Time = 6.25f / 25.f;
    EXPECT_EQ(std::memcmp(&List->Results[3], &Expected, sizeof(Expected)), 0);
    // Slots past Num keep the buffer's fill.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&List->Results[4])[0], 0xCC);
}

// A hit counts as found once offered, even when the full list drops it.
TEST(XOctreeQuery, HitDroppedByAFullListStillCountsAsFound)
{
    HandBuiltOctree Octree(1);
    Octree.AddComponent(0, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, 5);
    const XOctree& Record = Octree.Finish();
    auto List = xtest::FreshResultList();
    for (INT i = 0; i < XActorCheckResult::NUM_RESULTS_MAX; ++i)
    {
        List->Results[i] = XActorCheckResult{};
        List->Results[i].Actor = 1000 + static_cast<QWORD>(i);
    }
    List->ArrayNum = XActorCheckResult::NUM_RESULTS_MAX;
    List->NumResultsOffered = XActorCheckResult::NUM_RESULTS_MAX;
    const XOctreeCheckStatus Status = Record.ActorRadiusCheck(*List, {3.f, 0.5f, 0.5f}, 4.f, AnyFilter(), 0);
    EXPECT_EQ(Status.bNothingFound, 0u);
    EXPECT_EQ(List->NumResultsOffered, 65);
    EXPECT_EQ(List->Results[0].Actor, 1000u);
}

TEST(XOctreeQuery, ChannelMaskZeroFindsNothingWhateverItsGroup)
{
    HandBuiltOctree Octree(1);
    Octree.AddComponent(0, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, 5);
    const XOctree& Record = Octree.Finish();
    auto List = xtest::FreshResultList();
    ExpectNothingFound(Record.ActorRadiusCheck(*List, {0.5f, 0.5f, 0.5f}, 4.f, AnyFilter(-7, 0, 0), 0));
    EXPECT_EQ(List->NumResultsOffered, 0);
}

// The primary matrix lets nothing through, the secondary everything; only bit 24 chooses.
TEST(XOctreeQuery, CheckFlagsBit24SwitchesToTheSecondaryMatrix)
{
    HandBuiltOctree Octree(1);
    Octree.AddComponent(0, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, 5, AnyFilter(4));
    XOctree& Record = Octree.Finish();
    std::fill(std::begin(Record.CollisionGroupSetup.Rows), std::end(Record.CollisionGroupSetup.Rows), 0u);
    Record.SecondaryCollisionGroupSetup.Rows[2] = 1u << 4;
    const std::pair<UINT, bool> Cases[] = {
        {0u, false}, {~CF_UseSecondaryGroupSetup, false}, {CF_UseSecondaryGroupSetup, true}, {~0u, true}};
    for (const auto& [Flags, bHit] : Cases)
    {
        auto List = xtest::FreshResultList();
        const XOctreeCheckStatus Status = Record.ActorRadiusCheck(*List, {0.5f, 0.5f, 0.5f}, 4.f, AnyFilter(2), Flags);
        EXPECT_EQ(List->Num(), bHit ? 1 : 0) << "flags " << std::hex << Flags;
        EXPECT_EQ(Status.bNothingFound, bHit ? 0u : 1u);
    }
}

// A NaN box is a hit when it is measured (NaN is not greater than the squared radius); a component
// that the filter rejects is never measured.
TEST(XOctreeQuery, RejectedComponentsBoxIsNeverRead)
{
    const float NaN = std::nanf("");
    HandBuiltOctree Octree(1);
    Octree.AddComponent(0, {NaN, NaN, NaN}, {NaN, NaN, NaN}, 1, AnyFilter(0, 0, 0x1));
    Octree.AddComponent(0, {NaN, NaN, NaN}, {NaN, NaN, NaN}, 2, AnyFilter(0, 0, 0x2));
    Octree.SetAllComponentsBox({-10.f, -10.f, -10.f, 0.f}, {10.f, 10.f, 10.f, 0.f});
    const XOctree& Record = Octree.Finish();
    auto List = xtest::FreshResultList();
    Record.ActorRadiusCheck(*List, {0.f, 0.f, 0.f}, 2.f, AnyFilter(0, 0, 0x2), 0);
    ASSERT_THAT(ActorsInArrivalOrder(*List), testing::ElementsAre(2));
    EXPECT_TRUE(std::isnan(List->Results[0].Time));
}

const std::string StackOverflow[2] = {
    xtest::FailedCheckLine("Src/Engine/XJobShared/Collision/XCollisionUtility.h", 168, "TopFrameIndex < NumFrames"),
    "(96 < 96)"};

// Thirteen levels of full blocks need 7 x 12 + 8 = 92 frames; the fourteenth block's first five
// children bring the stack to exactly 96.
TEST(XOctreeStack, DeepestWalksUpToNinetySixFramesFinish)
{
    const std::pair<int, int> Shapes[] = {{13, 8}, {14, 5}};
    for (const auto& [Levels, LastChildren] : Shapes)
    {
        HandBuiltOctree Octree(1 + 8 * Levels);
        const XVector3 Deepest = xtest::BuildChain(Octree, Levels, LastChildren, 1);
        auto List = xtest::FreshResultList();
        Octree.Record.ActorRadiusCheck(*List, Deepest, 1.0e6f, AnyFilter(), 0);
        EXPECT_EQ(List->NumResultsOffered, 7 * (Levels - 1) + LastChildren) << Levels << " levels";
    }
}

TEST(XOctreeStackDeathTest, NinetySeventhFrameStops)
{
    for (const int LastChildren : {6, 8})
    {
        HandBuiltOctree Octree(1 + 8 * 14);
        const XVector3 Deepest = xtest::BuildChain(Octree, 14, LastChildren, 1);
        auto List = xtest::FreshResultList();
        EXPECT_CHECK_FAILS(Octree.Record.ActorRadiusCheck(*List, Deepest, 1.0e6f, AnyFilter(), 0), StackOverflow[0],
                           StackOverflow[1]);
    }
}

// Faults of the record, nodes and components, each with the first message it produces. The base
// octree: a root with one component and block 0, whose child 7 (node 8) holds one component; the
// query reaches both.
struct FaultCase
{
    const char* Name;
    std::function<void(HandBuiltOctree&)> Make;
    FXCollisionFilterInfo Query;
    std::string First;
    std::string Second;
};

XTEST_PRINT_CASE_BY_NAME(FaultCase)

class XOctreeFaultDeathTest : public testing::TestWithParam<FaultCase>
{
};

TEST_P(XOctreeFaultDeathTest, StopsWithTheFirstFailingCheck)
{
    const FaultCase& Case = GetParam();
    HandBuiltOctree Octree(9);
    Octree.SetChildBlock(0, 0);
    AddCubeAt(Octree, 0, {0.f, 0.f, 0.f}, 1.f, 1);
    Case.Make(Octree);
    auto List = xtest::FreshResultList();
    EXPECT_CHECK_FAILS(Octree.Record.ActorRadiusCheck(*List, {0.f, 0.f, 0.f}, 10.f, Case.Query, 0), Case.First,
                       Case.Second);
}

const std::string TArrayFailure =
    xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum");
const std::string RawArrayFailure =
    xtest::FailedCheckLine("Src/Core/XJobShared/XRawArray.h", 71, "InData || !InArrayNum");
const std::string GroupFile = "Src/Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h";

void WithChildComponent(HandBuiltOctree& Octree, const FXCollisionFilterInfo& Filter = AnyFilter())
{
    Octree.AddComponent(8, {1.f, 1.f, 1.f}, {2.f, 2.f, 2.f}, 2, Filter);
    Octree.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XOctreeFaultDeathTest,
    testing::Values(
        // Node 0's element access passes for a null array with a count, then its address is null.
        FaultCase{"NullNodeArray",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Record.Nodes.Data = nullptr;
                  },
                  AnyFilter(), xtest::FailedCheckLine(OctreeFile, 1765, "Bad pointer: NodeItr.Get()"),
                  "(cannot print value)"},
        FaultCase{"NullNodeArrayOfEmptyOctree",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Record.Nodes.Data = nullptr;
                      O.Record.TotalNumComponents = 0;
                  },
                  AnyFilter(), xtest::FailedCheckLine(OctreeFile, 1765, "Bad pointer: NodeItr.Get()"),
                  "(cannot print value)"},
        FaultCase{"NoNodes",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Record.Nodes.ArrayNum = 0;
                  },
                  AnyFilter(), TArrayFailure, "(cannot print value)"},
        FaultCase{"NoNodesOfEmptyOctree",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Record.Nodes.ArrayNum = 0;
                      O.Record.TotalNumComponents = 0;
                  },
                  AnyFilter(), TArrayFailure, "(cannot print value)"},
        FaultCase{"EmptyOctree",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Record.TotalNumComponents = 0;
                  },
                  AnyFilter(), xtest::FailedCheckLine(OctreeFile, 1771, "!IsEmpty()"), "(cannot print value)"},
        FaultCase{"EmptyOctreeWithBadW",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Record.TotalNumComponents = 0;
                      O.Record.AllComponentsBoxMin.W = 1.f;
                  },
                  AnyFilter(), xtest::FailedCheckLine(OctreeFile, 1771, "!IsEmpty()"), "(cannot print value)"},
        FaultCase{
            "MinW",
            [](HandBuiltOctree& O) {
                WithChildComponent(O);
                O.Record.AllComponentsBoxMin.W = 1.f;
            },
            AnyFilter(),
            xtest::FailedCheckLine(OctreeFile, 1773, "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f"),
            "(cannot print value)"},
        FaultCase{
            "MaxWNaN",
            [](HandBuiltOctree& O) {
                WithChildComponent(O);
                O.Record.AllComponentsBoxMax.W = std::nanf("");
            },
            AnyFilter(),
            xtest::FailedCheckLine(OctreeFile, 1773, "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f"),
            "(cannot print value)"},
        // Children 0 to 6 are empty leaves; child 7 would be node 8, one past the array.
        FaultCase{"ChildIndexAtNodeCount",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Record.Nodes.ArrayNum = 8;
                  },
                  AnyFilter(), TArrayFailure, "(cannot print value)"},
        FaultCase{"RootComponentsNull",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Node(0).SetComponents(nullptr);
                  },
                  AnyFilter(), RawArrayFailure, "(cannot print value)"},
        FaultCase{"ChildComponentsNull",
                  [](HandBuiltOctree& O) {
                      WithChildComponent(O);
                      O.Node(8).SetComponents(nullptr);
                  },
                  AnyFilter(), RawArrayFailure, "(cannot print value)"},
        // The root's records are scanned before any child is fetched, so their checks come first even
        // when a record waits for more to fill its lanes.
        FaultCase{"RootGroupAtMaxBeforeChildComponentsNull",
                  [](HandBuiltOctree& O) {
                      O.AddComponent(0, {-1.f, -1.f, -1.f}, {1.f, 1.f, 1.f}, 3, AnyFilter(29));
                      WithChildComponent(O);
                      O.Node(8).SetComponents(nullptr);
                  },
                  AnyFilter(), xtest::FailedCheckLine(GroupFile, 38, "InGroupB < CG_MAX"), "(cannot print values)"},
        FaultCase{"RootGroupNegativeBeforeChildIndexAtNodeCount",
                  [](HandBuiltOctree& O) {
                      O.AddComponent(0, {-1.f, -1.f, -1.f}, {1.f, 1.f, 1.f}, 3, AnyFilter(-1));
                      WithChildComponent(O);
                      O.Record.Nodes.ArrayNum = 8;
                  },
                  AnyFilter(), xtest::FailedCheckLine(GroupFile, 37, "InGroupB >= 0"), "(cannot print values)"},
        FaultCase{"ComponentGroupAtMax", [](HandBuiltOctree& O) { WithChildComponent(O, AnyFilter(29)); }, AnyFilter(),
                  xtest::FailedCheckLine(GroupFile, 38, "InGroupB < CG_MAX"), "(cannot print values)"},
        FaultCase{"ComponentGroupNegative", [](HandBuiltOctree& O) { WithChildComponent(O, AnyFilter(-1)); },
                  AnyFilter(), xtest::FailedCheckLine(GroupFile, 37, "InGroupB >= 0"), "(cannot print values)"},
        FaultCase{"QueryGroupAtMax", [](HandBuiltOctree& O) { WithChildComponent(O); }, AnyFilter(29),
                  xtest::FailedCheckLine(GroupFile, 36, "InGroupA < CG_MAX"), "(cannot print values)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });
} // namespace
