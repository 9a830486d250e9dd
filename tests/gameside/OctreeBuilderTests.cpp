// The game side's octree builder: what it rejects, the empty octree, the layout it writes (addresses
// that survive a move, records in walk order, the all-components box) and its placement policy.

#include "BruteForceReference.h"
#include "CaseTables.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "FreshResultList.h"
#include "OctreeBuilder.h"
#include "OctreeGeometry.h"
#include "OctreeValidator.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
using xgame::BuildOptions;
using xgame::ComponentDesc;

const XCollisionGroupSetup AllGroups = xgame::MakeUniformGroupSetup(~0u);

ComponentDesc Cube(XVector3 Centre, float Half, QWORD Owner, INT Group = 0)
{
    return {{Centre.X - Half, Centre.Y - Half, Centre.Z - Half},
            {Centre.X + Half, Centre.Y + Half, Centre.Z + Half},
            xgame::MakeFilterInfo(Group, 0, 1u),
            Owner};
}

xgame::BuiltOctree Build(const std::vector<ComponentDesc>& Components, const BuildOptions& Options = {})
{
    return xgame::BuildOctree(Components, AllGroups, AllGroups, 3, Options);
}

/// Node indices in the order the query walks them: pre-order, child 7 first.
std::vector<int> WalkOrder(std::span<const XOctreeNode> Nodes)
{
    std::vector<int> Order;
    std::vector<int> Pending{0};
    while (!Pending.empty())
    {
        const int Index = Pending.back();
        Pending.pop_back();
        Order.push_back(Index);
        const XOctreeNode& Node = Nodes[static_cast<std::size_t>(Index)];
        if (Node.ChildBlockIndex != XOctreeNode::NoChildren)
        {
            for (int i = 0; i < 8; ++i)
            {
                Pending.push_back(Node.ChildBlockIndex * 8 + 1 + i);
            }
        }
    }
    return Order;
}

/// Level of each node (root 0).
std::vector<int> NodeDepths(std::span<const XOctreeNode> Nodes)
{
    std::vector<int> Depths(Nodes.size(), 0);
    for (const int Index : WalkOrder(Nodes))
    {
        const XOctreeNode& Node = Nodes[static_cast<std::size_t>(Index)];
        if (Node.ChildBlockIndex != XOctreeNode::NoChildren)
        {
            for (int i = 0; i < 8; ++i)
            {
                Depths[static_cast<std::size_t>(Node.ChildBlockIndex * 8 + 1 + i)] =
                    Depths[static_cast<std::size_t>(Index)] + 1;
            }
        }
    }
    return Depths;
}

/// Which node holds the component with Owner.
int NodeHolding(const xgame::BuiltOctree& Octree, QWORD Owner)
{
    const auto Nodes = Octree.Nodes();
    for (std::size_t Index = 0; Index < Nodes.size(); ++Index)
    {
        for (INT c = 0; c < Nodes[Index].NumComponents; ++c)
        {
            if (Nodes[Index].Components()[c].Owner() == Owner)
            {
                return static_cast<int>(Index);
            }
        }
    }
    return -1;
}

TEST(BuildOctree, NoComponentsGiveAnEmptyOctree)
{
    const xgame::BuiltOctree Octree = Build({});
    const XOctree& Record = Octree.Record();
    EXPECT_TRUE(Record.IsEmpty());
    EXPECT_EQ(Record.TotalNumComponents, 0u);
    ASSERT_EQ(Record.Nodes.Num(), 1);
    EXPECT_EQ(Record.Nodes.GetData()->Components(), nullptr);
    EXPECT_EQ(Record.Nodes.GetData()->NumComponents, 0);
    EXPECT_EQ(Record.Nodes.GetData()->ChildBlockIndex, XOctreeNode::NoChildren);
    EXPECT_EQ(Record.FloatingSectionIndex, 3);
    EXPECT_THAT(xgame::ValidateOctree(Record), testing::IsEmpty());
}

struct RejectCase
{
    const char* Name;
    std::function<void(std::vector<ComponentDesc>&, BuildOptions&, INT&)> Spoil;
    const char* Message;
};

XTEST_PRINT_CASE_BY_NAME(RejectCase)

class BuildOctreeRejects : public testing::TestWithParam<RejectCase>
{
};

TEST_P(BuildOctreeRejects, WithAMessageNamingTheFault)
{
    std::vector<ComponentDesc> Components{Cube({0.f, 0.f, 0.f}, 1.f, 1), Cube({5.f, 5.f, 5.f}, 1.f, 2)};
    BuildOptions Options;
    INT Section = 0;
    GetParam().Spoil(Components, Options, Section);
    try
    {
        xgame::BuildOctree(Components, AllGroups, AllGroups, Section, Options);
        FAIL() << "no exception";
    }
    catch (const std::invalid_argument& Error)
    {
        EXPECT_THAT(Error.what(), testing::HasSubstr(GetParam().Message));
    }
}

constexpr float Inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildOctreeRejects,
    testing::Values(RejectCase{"NaNCorner", [](auto& C, auto&, auto&) { C[1].Min.Y = std::nanf(""); },
                               "component 1 has a box corner that is not finite"},
                    RejectCase{"InfiniteCorner", [](auto& C, auto&, auto&) { C[1].Max.Z = Inf; },
                               "component 1 has a box corner that is not finite"},
                    RejectCase{"MinAboveMax", [](auto& C, auto&, auto&) { C[0].Min.Z = 2.f; },
                               "component 0 has a box minimum above its maximum on axis Z"},
                    RejectCase{"GroupAtMax", [](auto& C, auto&, auto&) { C[1].Filter.CollisionGroup = 29; },
                               "component 1 has collision group 29"},
                    RejectCase{"NegativeGroup", [](auto& C, auto&, auto&) { C[0].Filter.CollisionGroup = -1; },
                               "component 0 has collision group -1"},
                    RejectCase{"SectionAt128", [](auto&, auto&, auto& S) { S = 128; }, "floating section index 128"},
                    RejectCase{"NegativeSection", [](auto&, auto&, auto& S) { S = -1; }, "floating section index -1"},
                    RejectCase{"DepthBeyondTheStack", [](auto&, auto& O, auto&) { O.MaxDepth = 14; }, "MaxDepth 14"},
                    RejectCase{"NoLeafRoom", [](auto&, auto& O, auto&) { O.MaxLeafComponents = 0; },
                               "MaxLeafComponents"},
                    RejectCase{"NegativeQueryRadius", [](auto&, auto& O, auto&) { O.TypicalQueryRadius = -1.f; },
                               "TypicalQueryRadius"},
                    RejectCase{"InfiniteQueryRadius", [](auto&, auto& O, auto&) { O.TypicalQueryRadius = Inf; },
                               "TypicalQueryRadius"},
                    RejectCase{"NaNQueryRadius", [](auto&, auto& O, auto&) { O.TypicalQueryRadius = std::nanf(""); },
                               "TypicalQueryRadius"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The record, nodes and components live in one heap block: moving the octree moves ownership only.
TEST(BuiltOctree, AddressesSurviveAMove)
{
    std::vector<ComponentDesc> Components;
    for (int i = 0; i < 40; ++i)
    {
        Components.push_back(Cube({static_cast<float>(i * 100), 0.f, 0.f}, 1.f, static_cast<QWORD>(i + 1)));
    }
    xgame::BuiltOctree First = Build(Components);
    const XOctree* Record = &First.Record();
    const XOctreeNode* Nodes = First.Record().Nodes.GetData();
    ASSERT_GT(First.GetStats().NodeCount, 1);

    xgame::BuiltOctree Second = std::move(First);
    xgame::BuiltOctree Third = Build({Cube({0.f, 0.f, 0.f}, 1.f, 99)});
    Third = std::move(Second);
    EXPECT_EQ(&Third.Record(), Record);
    EXPECT_EQ(Third.Record().Nodes.GetData(), Nodes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Record) % 16, 0u);
    EXPECT_THAT(xgame::ValidateOctree(Third.Record()), testing::IsEmpty());

    auto List = std::make_unique<FXActorRadiusCheckResultList>();
    List->ArrayNum = 0;
    List->NumResultsOffered = 0;
    Third.Record().ActorRadiusCheck(*List, {2000.f, 0.f, 0.f}, 150.f, xgame::MakeFilterInfo(0, 0, 1u), 0);
    ASSERT_EQ(List->Num(), 3);
    EXPECT_EQ(List->NumResultsOffered, 3);
}

// Every component is written once, with its box (W 0), filter and owner; each node's records are
// contiguous, nodes follow each other in walk order, and a node keeps its components in input order.
TEST(BuildOctree, WritesEveryComponentOnceInWalkOrder)
{
    std::vector<ComponentDesc> Components;
    for (int i = 0; i < 300; ++i)
    {
        const float Offset = static_cast<float>((i * 7919) % 4001 - 2000);
        ComponentDesc Component = Cube({Offset, -Offset * 0.5f, 1000.f + Offset * 0.25f},
                                       static_cast<float>(1 + i % 50), static_cast<QWORD>(i + 1), i % CG_MAX);
        Component.Filter.SetOwnerId(static_cast<QWORD>(i % 5));
        Components.push_back(Component);
    }
    const xgame::BuiltOctree Octree = Build(Components, {13, 4, 0.f});
    ASSERT_GT(Octree.GetStats().Depth, 2);
    const auto Records = Octree.Components();
    ASSERT_EQ(Records.size(), Components.size());

    std::size_t Next = 0;
    for (const int Index : WalkOrder(Octree.Nodes()))
    {
        const XOctreeNode& Node = Octree.Nodes()[static_cast<std::size_t>(Index)];
        if (Node.NumComponents == 0)
        {
            EXPECT_EQ(Node.Components(), nullptr);
            continue;
        }
        ASSERT_EQ(Node.Components(), Records.data() + Next) << "node " << Index;
        std::size_t Previous = 0;
        for (INT c = 0; c < Node.NumComponents; ++c, ++Next)
        {
            const CollisionComponent& Record = Records[Next];
            const std::size_t Input = static_cast<std::size_t>(Record.Owner() - 1);
            EXPECT_TRUE(c == 0 || Input > Previous) << "node " << Index << " keeps input order";
            Previous = Input;
            const ComponentDesc& Desc = Components[Input];
            EXPECT_EQ(std::memcmp(&Record.ComponentAABBMin, &Desc.Min, sizeof(XVector3)), 0);
            EXPECT_EQ(std::memcmp(&Record.ComponentAABBMax, &Desc.Max, sizeof(XVector3)), 0);
            EXPECT_EQ(Record.ComponentAABBMin.W, 0.f);
            EXPECT_EQ(Record.ComponentAABBMax.W, 0.f);
            EXPECT_EQ(std::memcmp(&Record.FilterInfo, &Desc.Filter, sizeof(Desc.Filter)), 0);
        }
    }
    EXPECT_EQ(Next, Components.size());
    EXPECT_EQ(Octree.Record().TotalNumComponents, 300u);
    EXPECT_THAT(xgame::ValidateOctree(Octree.Record()), testing::IsEmpty());
}

TEST(BuildOctreePlacement, FewComponentsStayInOneNode)
{
    std::vector<ComponentDesc> Components;
    for (int i = 0; i < 8; ++i)
    {
        Components.push_back(Cube({1000.f * static_cast<float>(i), 500.f, 500.f}, 1.f, static_cast<QWORD>(i + 1)));
    }
    EXPECT_EQ(Build(Components).GetStats().NodeCount, 1);
    Components.push_back(Cube({-1000.f, 500.f, 500.f}, 1.f, 9));
    const xgame::BuiltOctree Split = Build(Components);
    EXPECT_EQ(Split.GetStats().ComponentsAtRoot, 0);
    EXPECT_GT(Split.GetStats().NodeCount, 1);
}

// A box sinks to the deepest node whose loose box holds it (while nodes hold more than one component
// here); a box too large for the loose boxes of the root's children, or one reaching past the root
// cube, stays at the root.
TEST(BuildOctreePlacement, ComponentsSinkToTheDeepestLooseBoxThatHoldsThem)
{
    std::vector<ComponentDesc> Components;
    for (int i = 0; i < 64; ++i)
    {
        Components.push_back(
            Cube({100000.f + static_cast<float>(i % 4) * 30000.f, 100000.f + static_cast<float>(i / 4 % 4) * 30000.f,
                  100000.f + static_cast<float>(i / 16) * 30000.f},
                 10.f, static_cast<QWORD>(i + 1)));
    }
    // Larger than any loose box of a child of the root.
    Components.push_back(Cube({0.f, 0.f, 0.f}, 140000.f, 1001));
    // Small, but reaching past the root cube.
    Components.push_back({{250000.f, 1.f, 1.f}, {270000.f, 2.f, 2.f}, xgame::MakeFilterInfo(0, 0, 1u), 1002});
    // Inside child 7's loose box, (-131072..393216) on every axis, but not inside the loose box of its
    // child 7, (65536..327680).
    Components.push_back(Cube({140000.f, 140000.f, 140000.f}, 120000.f, 1003));
    // Across the root's centre but small: the loose boxes reach past the centre, so it sinks until it
    // is alone.
    Components.push_back(Cube({0.f, 0.f, 0.f}, 10.f, 1004));
    const xgame::BuiltOctree Octree = Build(Components, {13, 1, 0.f});
    const std::vector<int> Depths = NodeDepths(Octree.Nodes());
    EXPECT_EQ(NodeHolding(Octree, 1001), 0);
    EXPECT_EQ(NodeHolding(Octree, 1002), 0);
    EXPECT_EQ(Depths[static_cast<std::size_t>(NodeHolding(Octree, 1003))], 1);
    EXPECT_GE(Depths[static_cast<std::size_t>(NodeHolding(Octree, 1004))], 2);
    EXPECT_EQ(Octree.Nodes()[static_cast<std::size_t>(NodeHolding(Octree, 1004))].NumComponents, 1);
    EXPECT_EQ(Octree.GetStats().ComponentsAtRoot, 2);
    // The 10-unit boxes 30000 apart each end in their own leaf, at the level of a ~16384 cube or below.
    for (QWORD Owner = 1; Owner <= 64; ++Owner)
    {
        const int Node = NodeHolding(Octree, Owner);
        EXPECT_EQ(Octree.Nodes()[static_cast<std::size_t>(Node)].NumComponents, 1);
        EXPECT_GE(Depths[static_cast<std::size_t>(Node)], 4) << "owner " << Owner;
    }
    EXPECT_THAT(xgame::ValidateOctree(Octree.Record()), testing::IsEmpty());
}

// Boxes that cannot be told apart go down to MaxDepth and no further.
TEST(BuildOctreePlacement, MaxDepthBoundsTheTree)
{
    const std::vector<ComponentDesc> Components(50, Cube({7.f, 7.f, 7.f}, 0.5f, 1));
    for (const int MaxDepth : {13, 5, 0})
    {
        const xgame::BuiltOctree Octree = Build(Components, {MaxDepth, 1, 0.f});
        EXPECT_EQ(Octree.GetStats().Depth, MaxDepth);
        EXPECT_EQ(Octree.GetStats().MaxComponentsInNode, 50);
        EXPECT_THAT(xgame::ValidateOctree(Octree.Record()), testing::IsEmpty());
    }
}

// A block of eight is made only when something goes into it: every block holds a component somewhere.
TEST(BuildOctreePlacement, NoBlockWithoutComponentsBelowIt)
{
    std::vector<ComponentDesc> Components;
    for (int i = 0; i < 2000; ++i)
    {
        const float X = static_cast<float>((i * 7919) % 200003) - 100000.f;
        const float Y = static_cast<float>((i * 104729) % 150001) - 75000.f;
        Components.push_back(
            Cube({X, Y, static_cast<float>(i % 97) * 10.f}, static_cast<float>(1 + i % 300), static_cast<QWORD>(i)));
    }
    const xgame::BuiltOctree Octree = Build(Components);
    const auto Nodes = Octree.Nodes();
    // Components held in each node's subtree, children before parents (reverse walk order).
    std::vector<int> Below(Nodes.size(), 0);
    const std::vector<int> Order = WalkOrder(Nodes);
    for (auto It = Order.rbegin(); It != Order.rend(); ++It)
    {
        const XOctreeNode& Node = Nodes[static_cast<std::size_t>(*It)];
        Below[static_cast<std::size_t>(*It)] += Node.NumComponents;
        if (Node.ChildBlockIndex != XOctreeNode::NoChildren)
        {
            int InChildren = 0;
            for (int i = 0; i < 8; ++i)
            {
                InChildren += Below[static_cast<std::size_t>(Node.ChildBlockIndex * 8 + 1 + i)];
            }
            EXPECT_GT(InChildren, 0) << "node " << *It << " has an empty block";
            Below[static_cast<std::size_t>(*It)] += InChildren;
        }
    }
    EXPECT_EQ(Below[0], 2000);
    int EmptyLeaves = 0;
    for (const XOctreeNode& Node : Nodes)
    {
        EmptyLeaves += Node.NumComponents == 0 && Node.ChildBlockIndex == XOctreeNode::NoChildren ? 1 : 0;
    }
    EXPECT_EQ(Octree.GetStats().EmptyLeaves, EmptyLeaves);
    EXPECT_EQ(static_cast<std::size_t>(Octree.GetStats().NodeCount), Nodes.size());
    EXPECT_LE(Octree.GetStats().Depth, xgame::MaxOctreeDepth);
}

// Halving and rebuilding the box x in -1 .. 2^24 in single precision ends at 2^24 - 1; the builder
// widens the stored box until the rebuilt one holds every component, so a hit at the far face is found.
TEST(BuildOctree, AllComponentsBoxHoldsEveryComponentAfterTheRootTestsRounding)
{
    const std::vector<ComponentDesc> Components{
        {{-1.f, 0.f, 0.f}, {16777216.f, 1.f, 1.f}, xgame::MakeFilterInfo(0, 0, 1u), 9}};
    const xgame::BuiltOctree Octree = Build(Components);
    const XOctree& Record = Octree.Record();
    EXPECT_LE(Record.AllComponentsBoxMin.X, -1.f);
    EXPECT_GT(Record.AllComponentsBoxMax.X, 16777216.f);
    EXPECT_EQ(Record.AllComponentsBoxMin.W, 0.f);
    EXPECT_EQ(Record.AllComponentsBoxMax.W, 0.f);
    EXPECT_THAT(xgame::ValidateOctree(Record), testing::IsEmpty());

    auto List = std::make_unique<FXActorRadiusCheckResultList>();
    List->ArrayNum = 0;
    List->NumResultsOffered = 0;
    Record.ActorRadiusCheck(*List, {16777218.f, 0.5f, 0.5f}, 2.f, xgame::MakeFilterInfo(0, 0, 1u), 0);
    ASSERT_EQ(List->Num(), 1);
    EXPECT_EQ(List->Results[0].Time, 1.f);
}

// Boxes whose short side lies far below the rounding of their long side: the recentred root box misses
// the short side by many of its units, so single-unit steps cannot widen the stored box enough.
struct WideningCase
{
    const char* Name;
    XVector3 Min;
    XVector3 Max;
};

XTEST_PRINT_CASE_BY_NAME(WideningCase)

class AllComponentsBoxWidening : public testing::TestWithParam<WideningCase>
{
};

/// A query of radius 1 at each corner of Component's box reports it.
void ExpectFoundAtEveryCorner(const XOctree& Record, const ComponentDesc& Component)
{
    const float Mins[3] = {Component.Min.X, Component.Min.Y, Component.Min.Z};
    const float Maxs[3] = {Component.Max.X, Component.Max.Y, Component.Max.Z};
    for (int Corner = 0; Corner < 8; ++Corner)
    {
        float At[3];
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            At[Axis] = (Corner >> Axis & 1) != 0 ? Maxs[Axis] : Mins[Axis];
        }
        auto List = std::make_unique<FXActorRadiusCheckResultList>();
        List->ArrayNum = 0;
        List->NumResultsOffered = 0;
        Record.ActorRadiusCheck(*List, {At[0], At[1], At[2]}, 1.f, xgame::MakeFilterInfo(0, 0, 1u), 0);
        bool bFound = false;
        for (INT i = 0; i < List->Num(); ++i)
        {
            bFound = bFound || List->Results[i].Actor == Component.Owner;
        }
        EXPECT_TRUE(bFound) << "corner " << Corner;
    }
}

TEST_P(AllComponentsBoxWidening, HoldsTheComponentAfterTheRootTestsRounding)
{
    const WideningCase& Case = GetParam();
    const std::vector<ComponentDesc> Components{{Case.Min, Case.Max, xgame::MakeFilterInfo(0, 0, 1u), 5}};
    const xgame::BuiltOctree Octree = Build(Components);
    const XOctree& Record = Octree.Record();
    EXPECT_THAT(xgame::ValidateOctree(Record), testing::IsEmpty());
    EXPECT_LE(Record.AllComponentsBoxMin.X, Case.Min.X);
    EXPECT_GE(Record.AllComponentsBoxMax.Z, Case.Max.Z);
    ExpectFoundAtEveryCorner(Record, Components[0]);
}

INSTANTIATE_TEST_SUITE_P(BuildOctree, AllComponentsBoxWidening,
                         testing::Values(WideningCase{"ShortZ", {0.f, 0.f, 0.1f}, {1.f, 1.f, 50.3f}},
                                         WideningCase{"FarMinNearMax", {-1000.f, 0.f, 0.f}, {0.1f, 1.f, 1.f}},
                                         WideningCase{"BillionLong", {-1.f, 0.f, 0.f}, {1e9f, 1.f, 1.f}},
                                         WideningCase{"TinyToHundred", {0.007f, 0.f, 0.007f}, {104.f, 1.f, 104.f}},
                                         WideningCase{"WholeRange", {-1e9f, -1e9f, -1e9f}, {1e9f, 1e9f, 1e9f}},
                                         WideningCase{
                                             "NegativeTinyMax", {-1e9f, -3.f, -1e-6f}, {-1e-7f, 2e-7f, 1e-30f}}),
                         xtest::CaseName());

// Every box a world file may hold builds: random corners across every scale of the world files'
// range, one to three components per octree, found at every corner.
TEST(BuildOctree, EveryBoxWithinTheWorldFileRangeBuilds)
{
    std::mt19937_64 Random(0xB0C5);
    std::uniform_real_distribution<double> Exponent(-8.0, 9.0);
    std::bernoulli_distribution Negative(0.5);
    const auto Coordinate = [&] {
        const double Magnitude = std::pow(10.0, Exponent(Random));
        return static_cast<float>(Negative(Random) ? -Magnitude : Magnitude);
    };
    for (int Trial = 0; Trial < 3000; ++Trial)
    {
        std::vector<ComponentDesc> Components(static_cast<std::size_t>(1 + Trial % 3));
        for (ComponentDesc& Component : Components)
        {
            float Corners[2][3];
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                const float A = Coordinate();
                const float B = Coordinate();
                Corners[0][Axis] = std::min(A, B);
                Corners[1][Axis] = std::max(A, B);
            }
            Component = {{Corners[0][0], Corners[0][1], Corners[0][2]},
                         {Corners[1][0], Corners[1][1], Corners[1][2]},
                         xgame::MakeFilterInfo(0, 0, 1u),
                         static_cast<QWORD>(&Component - Components.data())};
        }
        SCOPED_TRACE("trial " + std::to_string(Trial));
        const xgame::BuiltOctree Octree = Build(Components);
        ASSERT_THAT(xgame::ValidateOctree(Octree.Record()), testing::IsEmpty());
        ExpectFoundAtEveryCorner(Octree.Record(), Components.back());
    }
}

// An ordinary box is stored as it is.
TEST(BuildOctree, AllComponentsBoxIsTightWhenRoundingAllows)
{
    const xgame::BuiltOctree Octree = Build({Cube({10.f, 20.f, 30.f}, 5.f, 1), Cube({-40.f, 0.f, 0.f}, 1.f, 2)});
    const XOctree& Record = Octree.Record();
    EXPECT_EQ(Record.AllComponentsBoxMin.X, -41.f);
    EXPECT_EQ(Record.AllComponentsBoxMin.Y, -1.f);
    EXPECT_EQ(Record.AllComponentsBoxMin.Z, -1.f);
    EXPECT_EQ(Record.AllComponentsBoxMax.X, 15.f);
    EXPECT_EQ(Record.AllComponentsBoxMax.Y, 25.f);
    EXPECT_EQ(Record.AllComponentsBoxMax.Z, 35.f);
}
// Folding only moves components up into a node every query meets first, in the order a query would
// have met them below: for any query, a folded and an unfolded octree of the same components fill the
// result list with the same bytes, overflowing lists included, and both octrees are valid.
TEST(BuildOctreeFolding, QueriesMeetTheSameComponentsInTheSameOrder)
{
    std::mt19937_64 Random(0xF01D);
    std::uniform_real_distribution<float> Unit(-1.f, 1.f);
    int Folded = 0;
    for (int World = 0; World < 40; ++World)
    {
        std::vector<ComponentDesc> Components;
        const int Count = 50 + static_cast<int>(Random() % 1500);
        const float Spread = World % 3 == 0 ? 3000.f : (World % 3 == 1 ? 30000.f : 200000.f);
        for (int i = 0; i < Count; ++i)
        {
            ComponentDesc Component = Cube({Spread * Unit(Random), Spread * Unit(Random), Spread * 0.1f * Unit(Random)},
                                           1.f + 400.f * std::fabs(Unit(Random)), static_cast<QWORD>(i + 1));
            Component.Max.X += 300.f * std::fabs(Unit(Random));
            Components.push_back(Component);
        }
        const float Radius = World % 4 == 0 ? 500.f : 2000.f;
        const xgame::BuiltOctree Plain = Build(Components, {13, 4, 0.f});
        const xgame::BuiltOctree Fold = Build(Components, {13, 4, Radius});
        ASSERT_THAT(xgame::ValidateOctree(Fold.Record()), testing::IsEmpty()) << "world " << World;
        Folded += Fold.GetStats().NodeCount < Plain.GetStats().NodeCount;
        for (int q = 0; q < 60; ++q)
        {
            const ComponentDesc& Near = Components[Random() % Components.size()];
            const XVector3 Location{Near.Min.X + 2000.f * Unit(Random), Near.Min.Y + 2000.f * Unit(Random),
                                    Near.Min.Z + 500.f * Unit(Random)};
            const float QueryRadius = q % 6 == 0 ? 20000.f : 3000.f * std::fabs(Unit(Random));
            auto A = xtest::FreshResultList();
            auto B = xtest::FreshResultList();
            const XOctreeCheckStatus StatusA =
                Plain.Record().ActorRadiusCheck(*A, Location, QueryRadius, xgame::MakeFilterInfo(0, 0, 1u), 0);
            const XOctreeCheckStatus StatusB =
                Fold.Record().ActorRadiusCheck(*B, Location, QueryRadius, xgame::MakeFilterInfo(0, 0, 1u), 0);
            ASSERT_EQ(std::memcmp(A.get(), B.get(), sizeof(FXActorRadiusCheckResultList)), 0)
                << "world " << World << " query " << q;
            EXPECT_EQ(StatusA.bNothingFound, StatusB.bNothingFound);
        }
    }
    EXPECT_GT(Folded, 20); // most worlds had something to fold
}

// A tight cluster that every typical query near it covers whole is folded into one node; clusters
// farther apart than any typical query reaches keep nodes of their own.
TEST(BuildOctreeFolding, FoldsWhatQueriesCoverWhole)
{
    std::vector<ComponentDesc> Components;
    // Away from the root's planes, which no fold crosses (the root's children are never merged).
    const float Clusters[3][3] = {
        {-100000.f, 50000.f, 50000.f}, {50000.f, 100000.f, 50000.f}, {100000.f, -50000.f, 51000.f}};
    for (int i = 0; i < 300; ++i)
    {
        const float* Centre = Clusters[i % 3];
        const float Offset = static_cast<float>(i % 100) * 3.f;
        Components.push_back(
            Cube({Centre[0] + Offset, Centre[1] - Offset, Centre[2] + Offset * 0.5f}, 2.f, static_cast<QWORD>(i + 1)));
    }
    const xgame::BuiltOctree Plain = Build(Components, {13, 4, 0.f});
    const xgame::BuiltOctree Fold = Build(Components, {13, 4, 2000.f});
    ASSERT_GT(Plain.GetStats().Depth, 8);
    EXPECT_EQ(Fold.GetStats().MaxComponentsInNode, 100);
    EXPECT_EQ(Fold.GetStats().NodesWithComponents, 3);
    EXPECT_EQ(Fold.GetStats().ComponentsAtRoot, 0);
    for (const QWORD Owner : {QWORD{1}, QWORD{2}, QWORD{3}})
    {
        const int Node = NodeHolding(Fold, Owner);
        EXPECT_EQ(Fold.Nodes()[static_cast<std::size_t>(Node)].NumComponents, 100) << "owner " << Owner;
    }
    EXPECT_THAT(xgame::ValidateOctree(Fold.Record()), testing::IsEmpty());
}
} // namespace
