// The host's explanation walk against the job module itself: on random worlds the list it predicts is
// the module's output buffer byte for byte, its offered and dropped counts are the module's, its node
// count is that of an independent recursive walk, and its hits and filter verdicts are the brute-force
// reference's.

#include "ActorRadiusCheckJob.h"
#include "ActorWhy.h"
#include "CaseTables.h"
#include "GameWorld.h"
#include "OctreeGeometry.h"
#include "QueryExplanation.h"
#include "RandomWorld.h"
#include "WorldReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>

namespace
{
struct alignas(16) OutputBuffer
{
    FXActorRadiusCheckResultList List;
};

xgame::ComponentDesc Box(XVector3 Min, XVector3 Max, QWORD Actor, INT Group = 0, QWORD OwnerId = 0, UINT Channels = 1)
{
    xgame::ComponentDesc Component{};
    Component.Min = Min;
    Component.Max = Max;
    Component.Filter.CollisionGroup = Group;
    Component.Filter.SetOwnerId(OwnerId);
    Component.Filter.ChannelMask = Channels;
    Component.Owner = Actor;
    return Component;
}

XMatrix44 Translation(float X, float Y, float Z)
{
    return XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {X, Y, Z, 1}}};
}

xgame::OctreeDesc Octree(int Slot, INT Section, std::vector<xgame::ComponentDesc> Components)
{
    xgame::OctreeDesc Desc;
    Desc.Slot = Slot;
    Desc.FloatingSectionIndex = Section;
    Desc.Components = std::move(Components);
    Desc.Primary = xgame::MakeUniformGroupSetup(0x1FFFFFFFu);
    Desc.Secondary = xgame::MakeUniformGroupSetup(0x1FFFFFFFu);
    return Desc;
}

/// Nodes a walk takes off its stack, counted by recursion over the built octree with the game side's
/// node geometry: the root when the query box meets its box, then every child whose loose box the query
/// box meets and that is not an empty leaf.
int ReferenceNodesVisited(const xgame::BuiltOctree& Built, const XVector3& Location, float Radius)
{
    const float Q[3] = {Location.X, Location.Y, Location.Z};
    xgame::Box3 Query{};
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        Query.Min[Axis] = Q[Axis] - Radius;
        Query.Max[Axis] = Q[Axis] + Radius;
    }
    const auto Meets = [&Query](const xgame::Box3& Box) {
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            if (Box.Max[Axis] < Query.Min[Axis] || Query.Max[Axis] < Box.Min[Axis])
            {
                return false;
            }
        }
        return true;
    };
    const XOctree& Record = Built.Record();
    if (!Meets(xgame::RootTestBox(Record.AllComponentsBoxMin, Record.AllComponentsBoxMax)))
    {
        return 0;
    }
    const std::span<const XOctreeNode> Nodes = Built.Nodes();
    const auto Count = [&](const auto& Self, std::size_t Index, const xgame::NodeCube& Cube) -> int {
        int Visited = 1;
        const XOctreeNode& Node = Nodes[Index];
        if (Node.ChildBlockIndex == XOctreeNode::NoChildren)
        {
            return Visited;
        }
        for (int i = 0; i < 8; ++i)
        {
            const std::size_t Child = std::size_t{Node.ChildBlockIndex} * 8 + 1 + static_cast<std::size_t>(i);
            const xgame::NodeCube ChildCube = xgame::ChildCube(Cube, i);
            const bool bEmptyLeaf =
                Nodes[Child].NumComponents <= 0 && Nodes[Child].ChildBlockIndex == XOctreeNode::NoChildren;
            if (!bEmptyLeaf && Meets(xgame::LooseBox(ChildCube)))
            {
                Visited += Self(Self, Child, ChildCube);
            }
        }
        return Visited;
    };
    return Count(Count, 0, xgame::RootCube());
}

class ExplainWalk : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
    }
    static void TearDownTestSuite() { Module.reset(); }

    static std::unique_ptr<OutputBuffer> RunModule(const xgame::BuiltWorld& World, const xhost::RadiusQuery& Query)
    {
        auto Output = std::make_unique<OutputBuffer>();
        std::memset(static_cast<void*>(&Output->List), 0x5A, sizeof(Output->List));
        xhost::RunRadiusCheckJob(*Module, Inputs(World), Query, Output->List);
        return Output;
    }

    static xhost::WorldInputs Inputs(const xgame::BuiltWorld& World) { return {&World.Manager(), World.Matrices()}; }

    /// The predicted buffer must be the module's, byte for byte; on failure, the first records that differ.
    static void ExpectSameBytes(const xexplain::QueryExplanation& Explanation, const OutputBuffer& Module,
                                const std::string& Context)
    {
        if (std::memcmp(Explanation.Predicted.get(), &Module.List, sizeof(FXActorRadiusCheckResultList)) == 0)
        {
            return;
        }
        std::string Why = Context + ": Num " + std::to_string(Explanation.Predicted->Num()) + " vs module " +
                          std::to_string(Module.List.Num()) + ", offered " +
                          std::to_string(Explanation.Predicted->NumResultsOffered) + " vs " +
                          std::to_string(Module.List.NumResultsOffered);
        for (INT i = 0; i < 64; ++i)
        {
            if (std::memcmp(&Explanation.Predicted->Results[i], &Module.List.Results[i], sizeof(XActorCheckResult)) !=
                0)
            {
                Why += "; first differing record " + std::to_string(i) + " (actor " +
                       std::to_string(Explanation.Predicted->Results[i].Actor) + " Time " +
                       std::to_string(Explanation.Predicted->Results[i].Time) + " vs actor " +
                       std::to_string(Module.List.Results[i].Actor) + " Time " +
                       std::to_string(Module.List.Results[i].Time) + ")";
                break;
            }
        }
        ADD_FAILURE() << Why;
    }

    static std::unique_ptr<xhost::LoadedModule> Module;
};
std::unique_ptr<xhost::LoadedModule> ExplainWalk::Module;

/// Counts that must hold whatever the world: per octree the rules' counts add up, the list's share.
void ExpectConsistentCounts(const xexplain::QueryExplanation& Explanation, const std::string& Context)
{
    int Tested = 0, Offered = 0, Kept = 0, Dropped = 0;
    for (const xexplain::OctreeWalk& Walk : Explanation.Octrees)
    {
        EXPECT_EQ(Walk.Tested, Walk.TurnedAwayByChannels + Walk.TurnedAwayByOwner + Walk.TurnedAwayByGroups +
                                   Walk.Outside + Walk.Offered)
            << Context;
        EXPECT_EQ(Walk.Offered, Walk.Kept + Walk.Dropped) << Context;
        EXPECT_EQ(Walk.NodesVisited, static_cast<int>(Walk.Nodes.size())) << Context;
        EXPECT_EQ(Walk.bRootReached, Walk.NodesVisited > 0) << Context;
        Tested += Walk.Tested;
        Offered += Walk.Offered;
        Kept += Walk.Kept;
        Dropped += Walk.Dropped;
    }
    EXPECT_EQ(Tested, Explanation.ComponentsTested()) << Context;
    EXPECT_EQ(Offered, Explanation.Offered()) << Context;
    EXPECT_EQ(Kept, Explanation.Kept()) << Context;
    EXPECT_EQ(Dropped, Explanation.Dropped()) << Context;
    std::set<int> Ranks;
    for (const xexplain::TestedComponent& Each : Explanation.Tested)
    {
        if (Each.Verdict == xexplain::EVerdict::Kept)
        {
            Ranks.insert(Each.Rank);
            EXPECT_EQ(Explanation.Predicted->Results[Each.Rank - 1].Actor, Each.Record->Owner()) << Context;
        }
        else
        {
            EXPECT_EQ(Each.Rank, 0) << Context;
        }
    }
    EXPECT_EQ(static_cast<int>(Ranks.size()), Kept) << Context;
    EXPECT_TRUE(Ranks.empty() || (*Ranks.begin() == 1 && *Ranks.rbegin() == Kept)) << Context;
}

struct RandomCase
{
    const char* Name;
    xtest::ESectionTransforms Transforms;
    std::uint64_t Seed;
};

XTEST_PRINT_CASE_BY_NAME(RandomCase)

class ExplainWalkRandom : public ExplainWalk, public testing::WithParamInterface<RandomCase>
{
};

TEST_P(ExplainWalkRandom, PredictsTheModulesOutputAndCountsOnRandomWorlds)
{
    const RandomCase& Case = GetParam();
    std::mt19937_64 Random(Case.Seed);
    xtest::RandomWorldOptions Options;
    Options.Transforms = Case.Transforms;
    const bool bExact = Case.Transforms == xtest::ESectionTransforms::ExactInverse;
    int Overflowing = 0;
    for (int w = 0; w < 30; ++w)
    {
        const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random, Options);
        const auto World = xgame::BuiltWorld::Build(Reference.Layout);
        for (int q = 0; q < 12; ++q)
        {
            const xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
            const std::string Context =
                std::string(Case.Name) + " world " + std::to_string(w) + " query " + std::to_string(q);
            const xexplain::QueryExplanation Explanation = xexplain::ExplainQuery(Inputs(World), Query);
            const auto Output = RunModule(World, Query);
            ExpectSameBytes(Explanation, *Output, Context);
            EXPECT_EQ(Explanation.Offered(), Output->List.NumResultsOffered) << Context;
            EXPECT_EQ(Explanation.Dropped(), Output->List.NumResultsOffered - Output->List.Num()) << Context;
            Overflowing += Output->List.NumResultsOffered > 64 ? 1 : 0;
            ExpectConsistentCounts(Explanation, Context);

            // Nodes: each octree's count is that of the recursive walk at the same location.
            for (const xexplain::OctreeWalk& Walk : Explanation.Octrees)
            {
                const auto Built =
                    std::find_if(World.Octrees().begin(), World.Octrees().end(),
                                 [&](const xgame::BuiltOctree& O) { return &O.Record() == Walk.Octree; });
                ASSERT_NE(Built, World.Octrees().end()) << Context;
                EXPECT_EQ(Walk.NodesVisited, ReferenceNodesVisited(*Built, Walk.Location, Query.Radius))
                    << Context << " slot " << Walk.Slot;
            }

            // Filter verdicts: exactly the reference's acceptance for every tested component.
            FXCollisionFilterInfo Filter{};
            Filter.CollisionGroup = Query.CollisionGroup;
            Filter.SetOwnerId(Query.OwnerId);
            Filter.ChannelMask = Query.ChannelMask;
            for (const xexplain::TestedComponent& Each : Explanation.Tested)
            {
                const XOctree& Octree = *Explanation.Octrees[static_cast<std::size_t>(Each.Octree)].Octree;
                const bool bTurnedAway = Each.Verdict == xexplain::EVerdict::Channels ||
                                         Each.Verdict == xexplain::EVerdict::Owner ||
                                         Each.Verdict == xexplain::EVerdict::Groups;
                EXPECT_EQ(!bTurnedAway, xtest::ReferenceAccepts(Filter, Each.Record->FilterInfo,
                                                                Octree.GetCollisionGroupSetup(Query.CheckFlags)))
                    << Context;
            }

            if (bExact)
            {
                // The hits are the brute-force reference's: same actors with the same Times.
                std::multiset<std::pair<QWORD, float>> Expected, Found;
                for (const xtest::ReferenceHit& Hit : xtest::ReferenceRadiusCheck(Reference, Query))
                {
                    Expected.emplace(Hit.Actor, Hit.Time);
                }
                for (const xexplain::TestedComponent& Each : Explanation.Tested)
                {
                    if (Each.Verdict == xexplain::EVerdict::Kept || Each.Verdict == xexplain::EVerdict::Dropped)
                    {
                        Found.emplace(Each.Record->Owner(), Each.Time);
                    }
                }
                EXPECT_TRUE(Expected == Found)
                    << Context << ": " << Found.size() << " hits, reference " << Expected.size();
            }
        }
    }
    EXPECT_GT(Overflowing, 5) << "too few queries filled the list to test the drop rule";
}

INSTANTIATE_TEST_SUITE_P(Worlds, ExplainWalkRandom,
                         testing::Values(RandomCase{"ExactInverse", xtest::ESectionTransforms::ExactInverse, 41},
                                         RandomCase{"ArbitraryRotation", xtest::ESectionTransforms::ArbitraryRotation,
                                                    42}),
                         xtest::CaseName());

// Many hits at equal distances in several sections: which records a full list keeps and where the sort
// leaves equal records depend on the walk's order and the list's exact rules.
TEST_F(ExplainWalk, TiesInAFullListLandWhereTheModulePutsThem)
{
    std::mt19937_64 Random(7);
    for (int w = 0; w < 40; ++w)
    {
        xgame::WorldLayout Layout;
        Layout.Matrices = {Translation(0, 0, 0), Translation(8, 0, 0), Translation(0, -4, 0)};
        QWORD Actor = 1;
        for (int o = 0; o < 3; ++o)
        {
            std::vector<xgame::ComponentDesc> Boxes;
            const int Count = std::uniform_int_distribution<int>(20, 200)(Random);
            for (int c = 0; c < Count; ++c)
            {
                // Unit boxes on a grid of whole numbers: many share a distance to a whole-number location.
                std::uniform_int_distribution<int> Coordinate(-6, 6);
                const auto X = static_cast<float>(Coordinate(Random));
                const auto Y = static_cast<float>(Coordinate(Random));
                const auto Z = static_cast<float>(Coordinate(Random));
                Boxes.push_back(Box({X, Y, Z}, {X + 1, Y + 1, Z + 1}, Actor++));
            }
            Layout.Octrees.push_back(Octree(o * 5, o, Boxes));
        }
        xgame::BuildOptions Options;
        Options.MaxLeafComponents = 1 + w % 8;
        Options.TypicalQueryRadius = 0.f;
        const auto World = xgame::BuiltWorld::Build(Layout, Options);
        for (int q = 0; q < 6; ++q)
        {
            std::uniform_int_distribution<int> Coordinate(-3, 3);
            xhost::RadiusQuery Query;
            Query.Location = {static_cast<float>(Coordinate(Random)), static_cast<float>(Coordinate(Random)), 0.f};
            Query.Radius = static_cast<float>(std::uniform_int_distribution<int>(2, 9)(Random));
            Query.FloatingSectionCheckIsRelativeTo = q % 3;
            const auto Output = RunModule(World, Query);
            const xexplain::QueryExplanation Explanation = xexplain::ExplainQuery(Inputs(World), Query);
            const std::string Context = "world " + std::to_string(w) + " query " + std::to_string(q);
            ExpectSameBytes(Explanation, *Output, Context);
            ExpectConsistentCounts(Explanation, Context);
        }
    }
}

// A component moved out of its node's loose box after building: the walk never reaches it, so the job
// does not report it though it lies in the sphere. The explanation says so, names where the walk passed
// it by, and still predicts the module's bytes.
TEST_F(ExplainWalk, AComponentOutsideItsNodesLooseBoxIsNeverReached)
{
    std::vector<xgame::ComponentDesc> Boxes;
    for (int i = 0; i < 40; ++i)
    {
        const auto X = static_cast<float>(1000 + 10 * i);
        Boxes.push_back(Box({X, 1000, 1000}, {X + 1, 1001, 1001}, QWORD(100 + i)));
    }
    Boxes.push_back(Box({-5000, -5000, -5000}, {-4999, -4999, -4999}, 7)); // keeps the root's box wide
    xgame::WorldLayout Layout;
    Layout.Matrices = {Translation(0, 0, 0)};
    Layout.Octrees = {Octree(0, 0, Boxes)};
    xgame::BuildOptions Options;
    Options.TypicalQueryRadius = 0.f;
    auto World = xgame::BuiltWorld::Build(Layout, Options);
    xgame::BuiltOctree& Built = World.MutableOctrees()[0];
    ASSERT_TRUE(xexplain::FindUnreachableComponents(Built.Record()).empty());

    // Actor 100 sits deep in the tree; move its box far from its node, still inside the root's box.
    CollisionComponent* Moved = nullptr;
    for (CollisionComponent& Component : Built.MutableComponents())
    {
        if (Component.Owner() == 100)
        {
            Moved = &Component;
        }
    }
    ASSERT_NE(Moved, nullptr);
    Moved->ComponentAABBMin = XVector4{-3000.f, -3000.f, -3000.f, 0.f};
    Moved->ComponentAABBMax = XVector4{-2999.f, -2999.f, -2999.f, 0.f};

    const std::vector<xexplain::UnreachableComponent> Unreachable = xexplain::FindUnreachableComponents(Built.Record());
    ASSERT_EQ(Unreachable.size(), 1u);
    EXPECT_EQ(Unreachable[0].Record, Moved);

    const xhost::RadiusQuery Query{{-2999.5f, -2999.5f, -2999.5f}, 5.f, 0, 0, 1, 0, 0};
    const auto Output = RunModule(World, Query);
    const xexplain::QueryExplanation Explanation = xexplain::ExplainQuery(Inputs(World), Query);
    ExpectSameBytes(Explanation, *Output, "damaged octree");
    EXPECT_EQ(Output->List.Num(), 0);
    const std::vector<xexplain::ComponentWhy> Why = xexplain::ExplainActor(Explanation, 100);
    ASSERT_EQ(Why.size(), 1u);
    EXPECT_FALSE(Why[0].bReached);
    EXPECT_EQ(Why[0].Verdict, xexplain::EVerdict::NotReached);
    EXPECT_GT(Why[0].PassedBy, 0) << "the root was visited; a node below it was passed by";
    EXPECT_GT(Why[0].PassedByDepth, 0);
}

// Each rule in its turn, on a world small enough to know every answer: the verdict and the figures
// --why shows.
TEST_F(ExplainWalk, EachComponentOfAnActorCarriesTheRuleThatDecidedIt)
{
    XCollisionGroupSetup Primary = xgame::MakeUniformGroupSetup(0x1FFFFFFFu);
    Primary.Rows[2] &= ~(1u << 5); // a query in group 2 does not see group 5
    XCollisionGroupSetup Secondary = xgame::MakeUniformGroupSetup(0x1FFFFFFFu);
    Secondary.Rows[2] &= ~(1u << 6);
    std::vector<xgame::ComponentDesc> Boxes = {
        Box({1, 0, 0}, {2, 1, 1}, 1, 0, 0, 0x4),   // channels: none shared with the query's 0x3
        Box({1, 0, 0}, {2, 1, 1}, 2, 0, 99, 0x1),  // owner: the query's own
        Box({1, 0, 0}, {2, 1, 1}, 3, 5, 0, 0x1),   // groups: row 2 lacks 5 in the primary matrix
        Box({13, 0, 0}, {14, 1, 1}, 4, 0, 0, 0x1), // outside: 13 from the centre, 3 beyond the radius
        Box({3, 0, 0}, {4, 1, 1}, 5, 6, 0, 0x1),   // kept: 3 from the centre (group 6 passes the primary)
    };
    // 64 hits nearer than actor 6's, so a full list drops it.
    for (int i = 0; i < 64; ++i)
    {
        Boxes.push_back(Box({0, 0, 0}, {1, 1, 1}, QWORD(1000 + i)));
    }
    Boxes.push_back(Box({5, 0, 0}, {6, 1, 1}, 6));
    xgame::OctreeDesc Desc = Octree(0, 0, Boxes);
    Desc.Primary = Primary;
    Desc.Secondary = Secondary;
    xgame::WorldLayout Layout;
    Layout.Matrices = {Translation(0, 0, 0)};
    Layout.Octrees = {Desc};
    const auto World = xgame::BuiltWorld::Build(Layout);
    const xhost::RadiusQuery Query{{0, 0.5f, 0.5f}, 10.f, 2, 99, 0x3, 0, 0};
    const xexplain::QueryExplanation Explanation = xexplain::ExplainQuery(Inputs(World), Query);
    ExpectSameBytes(Explanation, *RunModule(World, Query), "small world");

    struct Expected
    {
        const char* Name;
        QWORD Actor;
        xexplain::EVerdict Verdict;
        double CallerDistance; // -1: not measured
    };
    const Expected Cases[] = {
        {"channels", 1, xexplain::EVerdict::Channels, -1},     {"owner", 2, xexplain::EVerdict::Owner, -1},
        {"groups", 3, xexplain::EVerdict::Groups, -1},         {"outside", 4, xexplain::EVerdict::OutsideSphere, 13.0},
        {"dropped at 3", 5, xexplain::EVerdict::Dropped, 3.0}, {"dropped at 5", 6, xexplain::EVerdict::Dropped, 5.0},
    };
    for (const Expected& Case : Cases)
    {
        const std::vector<xexplain::ComponentWhy> Why = xexplain::ExplainActor(Explanation, Case.Actor);
        ASSERT_EQ(Why.size(), 1u) << Case.Name;
        EXPECT_TRUE(Why[0].bReached) << Case.Name;
        EXPECT_EQ(Why[0].Verdict, Case.Verdict) << Case.Name;
        if (Case.CallerDistance >= 0)
        {
            EXPECT_NEAR(Why[0].CallerDistance, Case.CallerDistance, 1e-6) << Case.Name;
        }
    }
    // The 64 hits at distance 0 fill the list: actors 5 and 6 are dropped behind all 64 of them.
    const std::vector<xexplain::ComponentWhy> Dropped = xexplain::ExplainActor(Explanation, 6);
    EXPECT_EQ(Dropped[0].NearerKept, 64);
    EXPECT_EQ(Dropped[0].FarthestKept, 0.f);
    const std::vector<xexplain::ComponentWhy> Kept = xexplain::ExplainActor(Explanation, 1000);
    ASSERT_EQ(Kept.size(), 1u);
    EXPECT_EQ(Kept[0].Verdict, xexplain::EVerdict::Kept);
    EXPECT_GE(Kept[0].Rank, 1);
    EXPECT_TRUE(xexplain::ExplainActor(Explanation, 424242).empty());

    // The secondary matrix turns away group 6 instead of 5.
    xhost::RadiusQuery Secondary2 = Query;
    Secondary2.CheckFlags = CF_UseSecondaryGroupSetup;
    const xexplain::QueryExplanation WithSecondary = xexplain::ExplainQuery(Inputs(World), Secondary2);
    EXPECT_EQ(xexplain::ExplainActor(WithSecondary, 5)[0].Verdict, xexplain::EVerdict::Groups);
    EXPECT_TRUE(xexplain::ExplainActor(WithSecondary, 5)[0].bSecondaryMatrix);
    EXPECT_EQ(xexplain::ExplainActor(WithSecondary, 3)[0].Verdict, xexplain::EVerdict::Dropped);
}

// "Outside the sphere" is measured in the caller's space: a section moved by a translation gives the
// same figure as the same box placed directly in the caller's section.
TEST_F(ExplainWalk, DistancesAreInTheCallersSpace)
{
    xgame::WorldLayout Layout;
    Layout.Matrices = {Translation(0, 0, 0), Translation(100, 0, 0)};
    Layout.Octrees = {Octree(0, 1, {Box({-80, 0, 0}, {-79, 1, 1}, 1)})}; // x = 20 .. 21 in section 0
    const auto World = xgame::BuiltWorld::Build(Layout);
    const xhost::RadiusQuery Query{{0, 0.5f, 0.5f}, 5.f, 0, 0, 1, 0, 0};
    const xexplain::QueryExplanation Explanation = xexplain::ExplainQuery(Inputs(World), Query);
    ASSERT_EQ(Explanation.Octrees.size(), 1u);
    EXPECT_TRUE(Explanation.Octrees[0].bMoved);
    EXPECT_EQ(Explanation.Octrees[0].Location.X, -100.f);
    const std::vector<xexplain::ComponentWhy> Why = xexplain::ExplainActor(Explanation, 1);
    ASSERT_EQ(Why.size(), 1u);
    EXPECT_EQ(Why[0].Verdict, xexplain::EVerdict::OutsideSphere);
    EXPECT_NEAR(Why[0].CallerDistance, 20.0, 1e-6);
}

TEST_F(ExplainWalk, RefusesWhatTheJobWouldStopAt)
{
    xgame::WorldLayout Layout;
    Layout.Matrices = {Translation(0, 0, 0)};
    Layout.Octrees = {Octree(0, 0, {Box({0, 0, 0}, {1, 1, 1}, 1)}), Octree(1, 3, {Box({0, 0, 0}, {1, 1, 1}, 2)})};
    const auto World = xgame::BuiltWorld::Build(Layout);
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Refused
    {
        const char* Name;
        xhost::RadiusQuery Query;
    };
    const Refused Cases[] = {
        {"NaN location", {{NaN, 0, 0}, 1.f, 0, 0, 1, 0, 0}},
        {"infinite location", {{0, std::numeric_limits<float>::infinity(), 0}, 1.f, 0, 0, 1, 0, 0}},
        {"negative radius", {{0, 0, 0}, -1.f, 0, 0, 1, 0, 0}},
        {"NaN radius", {{0, 0, 0}, NaN, 0, 0, 1, 0, 0}},
        {"section without a matrix", {{0, 0, 0}, 1.f, 0, 0, 1, 0, 0}}, // section 3
    };
    for (const Refused& Case : Cases)
    {
        EXPECT_THROW(xexplain::ExplainQuery(Inputs(World), Case.Query), std::invalid_argument) << Case.Name;
    }
    // Without a section transform no matrix is needed.
    xhost::RadiusQuery Unmoved = Cases[4].Query;
    Unmoved.CheckFlags = CF_NoSectionTransform;
    EXPECT_EQ(xexplain::ExplainQuery(Inputs(World), Unmoved).Kept(), 2);
}
} // namespace
