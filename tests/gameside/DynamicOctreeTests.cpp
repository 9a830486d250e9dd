// The dynamic octree: over long random sequences of inserts, removals, moves and filter changes, every
// published octree passes the validator and every query through the loaded module answers as a fresh
// build of the same components does. Then what a change may touch, handles, memory after removals,
// and the two published buffers.

#include "CaseTables.h"
#include "DynamicOctree.h"
#include "OctreeAnswers.h"
#include "OctreeBuilder.h"
#include "OctreeGeometry.h"
#include "OctreeValidator.h"
#include "PublishedOctree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using xgame::ComponentDesc;
using xgame::ComponentHandle;
using xgame::DynamicOctree;
using xgame::DynamicOctreeOptions;

std::unique_ptr<xhost::LoadedModule> Module;

class DynamicOctreeEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
    }
    void TearDown() override { Module.reset(); }
};
const testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new DynamicOctreeEnvironment);

/// Group matrices in which not every group sees every other, so the filter takes part.
XCollisionGroupSetup GroupSetup(std::uint32_t Seed)
{
    XCollisionGroupSetup Setup{};
    std::mt19937 Random(Seed);
    for (UINT& Row : Setup.Rows)
    {
        Row = static_cast<UINT>(Random()) | 0x1u;
    }
    return Setup;
}
const XCollisionGroupSetup Primary = GroupSetup(1);
const XCollisionGroupSetup Secondary = GroupSetup(2);

/// How a random sequence of changes draws its components and moves.
struct ChangeRecipe
{
    const char* Name;
    std::uint64_t Seed;
    DynamicOctreeOptions Options;
    /// Component centres lie in a few clusters of this spread, cluster centres within ClusterRange.
    float ClusterSpread;
    float ClusterRange;
    /// Half sizes from 0 up to this.
    float MaxHalfSize;
    /// A random-walk step moves at most this far per axis; a jump lands anywhere in the clusters.
    float Step;
    /// About this many components live at once.
    int Population;
    int Changes;
    /// Query the published state after every this many changes.
    int CheckEvery;
    /// Query through the front buffer of a PublishedOctree rather than the octree's own arrays.
    bool bThroughBuffers;
    /// Re-plan now and then with a plan made on another thread while 200 more changes go on.
    bool bBackgroundPlans = false;
};

XTEST_PRINT_CASE_BY_NAME(ChangeRecipe)

DynamicOctreeOptions Options(int MaxDepth, int MaxLeaf, float Radius, double RetuneAfter)
{
    return {{MaxDepth, MaxLeaf, Radius}, RetuneAfter};
}

/// A random change sequence over one DynamicOctree, with the components it should hold.
class RandomChanges
{
public:
    explicit RandomChanges(const ChangeRecipe& InRecipe)
        : Recipe(InRecipe)
        , Random(InRecipe.Seed)
        , Octree(Primary, Secondary, 3, InRecipe.Options)
    {
        for (int c = 0; c < 4; ++c)
        {
            Clusters.push_back({Uniform(-Recipe.ClusterRange, Recipe.ClusterRange),
                                Uniform(-Recipe.ClusterRange, Recipe.ClusterRange),
                                Uniform(-Recipe.ClusterRange, Recipe.ClusterRange)});
        }
    }

    /// One random change, applied to the octree and to the expected components.
    void Step()
    {
        const int Kind = static_cast<int>(Random() % 100);
        const int Live = static_cast<int>(Live_.size());
        const bool bGrow = Live < Recipe.Population / 2 || (Live < 2 * Recipe.Population && Kind < 25);
        if (Live == 0 || bGrow)
        {
            Insert();
        }
        else if (Kind < 40)
        {
            Remove(Pick());
        }
        else if (Kind < 75)
        {
            Walk(Pick());
        }
        else if (Kind < 90)
        {
            Jump(Pick());
        }
        else
        {
            Refilter(Pick());
        }
    }

    /// A burst of tiny boxes around one point: deep splits down to the depth limit.
    void Crowd(int Count)
    {
        const XVector3 Centre = RandomCentre();
        for (int i = 0; i < Count; ++i)
        {
            ComponentDesc Desc = RandomComponent();
            Desc.Min = {Centre.X + 0.25f * static_cast<float>(i % 3), Centre.Y, Centre.Z};
            Desc.Max = {Desc.Min.X + 0.5f, Desc.Min.Y + 0.5f, Desc.Min.Z + 0.5f};
            Add(Desc);
        }
    }

    std::vector<ComponentDesc> Expected() const
    {
        std::vector<ComponentDesc> Out;
        for (const auto& [Handle, Desc] : Live_)
        {
            Out.push_back(Desc);
        }
        return Out;
    }

    xhost::RadiusQuery Query()
    {
        xhost::RadiusQuery Q;
        const XVector3 Near = Live_.empty() || Random() % 4 == 0 ? RandomCentre() : Centre(Live_.begin()->second);
        if (!Live_.empty() && Random() % 4 != 0)
        {
            auto It = Live_.begin();
            std::advance(It, static_cast<long>(Random() % Live_.size()));
            Q.Location = Centre(It->second);
        }
        else
        {
            Q.Location = Near;
        }
        Q.Location.X += Uniform(-Recipe.Step, Recipe.Step);
        const float Radii[] = {0.f, Recipe.MaxHalfSize, 4.f * Recipe.MaxHalfSize, Recipe.ClusterSpread,
                               4.f * Recipe.ClusterSpread};
        Q.Radius = Radii[Random() % 5];
        Q.CollisionGroup = static_cast<INT>(Random() % CG_MAX);
        Q.OwnerId = Random() % 8 == 0 ? 1 + Random() % 4 : 0;
        Q.ChannelMask = Random() % 8 == 0 ? 0x4u : 0x7u;
        Q.CheckFlags = Random() % 2 == 0 ? 0u : CF_UseSecondaryGroupSetup;
        return Q;
    }

    const ChangeRecipe& Recipe;
    std::mt19937_64 Random;
    DynamicOctree Octree;

private:
    struct HandleOrder
    {
        bool operator()(const ComponentHandle& A, const ComponentHandle& B) const
        {
            return A.Index != B.Index ? A.Index < B.Index : A.Serial < B.Serial;
        }
    };

    float Uniform(float Low, float High) { return std::uniform_real_distribution<float>(Low, High)(Random); }

    XVector3 RandomCentre()
    {
        const XVector3& Cluster = Clusters[Random() % Clusters.size()];
        return {Cluster.X + Uniform(-Recipe.ClusterSpread, Recipe.ClusterSpread),
                Cluster.Y + Uniform(-Recipe.ClusterSpread, Recipe.ClusterSpread),
                Cluster.Z + Uniform(-Recipe.ClusterSpread, Recipe.ClusterSpread)};
    }

    static XVector3 Centre(const ComponentDesc& Desc)
    {
        return {0.5f * (Desc.Min.X + Desc.Max.X), 0.5f * (Desc.Min.Y + Desc.Max.Y), 0.5f * (Desc.Min.Z + Desc.Max.Z)};
    }

    FXCollisionFilterInfo RandomFilter()
    {
        return xgame::MakeFilterInfo(static_cast<INT>(Random() % CG_MAX), Random() % 4 == 0 ? 1 + Random() % 4 : 0,
                                     static_cast<UINT>(1u + Random() % 7));
    }

    ComponentDesc RandomComponent()
    {
        const XVector3 C = RandomCentre();
        const XVector3 H{Uniform(0.f, Recipe.MaxHalfSize), Uniform(0.f, Recipe.MaxHalfSize),
                         Uniform(0.f, Recipe.MaxHalfSize)};
        return {{C.X - H.X, C.Y - H.Y, C.Z - H.Z}, {C.X + H.X, C.Y + H.Y, C.Z + H.Z}, RandomFilter(), ++NextOwner};
    }

    ComponentHandle Pick()
    {
        auto It = Live_.begin();
        std::advance(It, static_cast<long>(Random() % Live_.size()));
        return It->first;
    }

    void Add(const ComponentDesc& Desc) { Live_[Octree.Insert(Desc)] = Desc; }
    void Insert() { Add(RandomComponent()); }

    void Remove(ComponentHandle Handle)
    {
        Octree.Remove(Handle);
        Live_.erase(Handle);
    }

    void MoveTo(ComponentHandle Handle, const XVector3& Min, const XVector3& Max)
    {
        Octree.Move(Handle, Min, Max);
        Live_[Handle].Min = Min;
        Live_[Handle].Max = Max;
    }

    void Walk(ComponentHandle Handle)
    {
        const ComponentDesc& Desc = Live_[Handle];
        const XVector3 D{Uniform(-Recipe.Step, Recipe.Step), Uniform(-Recipe.Step, Recipe.Step),
                         Uniform(-Recipe.Step, Recipe.Step)};
        MoveTo(Handle, {Desc.Min.X + D.X, Desc.Min.Y + D.Y, Desc.Min.Z + D.Z},
               {Desc.Max.X + D.X, Desc.Max.Y + D.Y, Desc.Max.Z + D.Z});
    }

    void Jump(ComponentHandle Handle)
    {
        const ComponentDesc Fresh = RandomComponent();
        MoveTo(Handle, Fresh.Min, Fresh.Max);
    }

    void Refilter(ComponentHandle Handle)
    {
        const FXCollisionFilterInfo Filter = RandomFilter();
        Octree.SetFilter(Handle, Filter);
        Live_[Handle].Filter = Filter;
    }

    std::vector<XVector3> Clusters;
    std::map<ComponentHandle, ComponentDesc, HandleOrder> Live_;
    QWORD NextOwner = 0;
};

/// Runs Query over Octree through the loaded module.
FXActorRadiusCheckResultList Answer(const XOctree& Octree, const xhost::RadiusQuery& Query)
{
    xtest::LoneOctreeWorld World(&Octree);
    auto Output = std::make_unique<xhost::JobOutput>();
    xhost::RunRadiusCheckJob(*Module, World.Inputs(), Query, Output->List);
    return Output->List;
}

/// The published octree holds exactly Expected (as a multiset of whole components).
std::string SameComponents(const XOctree& Octree, std::vector<ComponentDesc> Expected)
{
    std::vector<std::string> Held;
    std::vector<std::string> Wanted;
    const auto Key = [](const CollisionComponent& Record) {
        return std::string(reinterpret_cast<const char*>(&Record), 48) +
               std::string(reinterpret_cast<const char*>(Record.OwnerBytes), 8);
    };
    std::vector<int> Pending{0};
    while (!Pending.empty())
    {
        const XOctreeNode& Node = Octree.Nodes.GetData()[Pending.back()];
        Pending.pop_back();
        for (int c = 0; c < Node.NumComponents; ++c)
        {
            Held.push_back(Key(Node.Components()[c]));
        }
        if (Node.ChildBlockIndex != XOctreeNode::NoChildren)
        {
            for (int i = 0; i < 8; ++i)
            {
                Pending.push_back(Node.ChildBlockIndex * 8 + 1 + i);
            }
        }
    }
    for (const ComponentDesc& Desc : Expected)
    {
        CollisionComponent Record{};
        Record.ComponentAABBMin = {Desc.Min.X, Desc.Min.Y, Desc.Min.Z, 0.f};
        Record.ComponentAABBMax = {Desc.Max.X, Desc.Max.Y, Desc.Max.Z, 0.f};
        Record.FilterInfo = Desc.Filter;
        Record.SetOwner(Desc.Owner);
        Wanted.push_back(Key(Record));
    }
    std::sort(Held.begin(), Held.end());
    std::sort(Wanted.begin(), Wanted.end());
    return Held == Wanted ? ""
                          : "holds " + std::to_string(Held.size()) + " components, not the expected " +
                                std::to_string(Wanted.size()) + " (or other values)";
}

class DynamicOctreeDifferential : public testing::TestWithParam<ChangeRecipe>
{
};

// After every few changes: the published octree is valid, holds exactly the expected components and
// answers every query as a fresh build of those components does.
TEST_P(DynamicOctreeDifferential, AnswersAsAFreshBuild)
{
    const ChangeRecipe& Recipe = GetParam();
    RandomChanges Changes(Recipe);
    std::unique_ptr<xgame::PublishedOctree> Buffers;
    if (Recipe.bThroughBuffers)
    {
        Buffers = std::make_unique<xgame::PublishedOctree>(Changes.Octree);
    }
    int Failures = 0;
    std::optional<xgame::RetunePlan> Plan;
    std::thread Planner;
    for (int Change = 1; Change <= Recipe.Changes && Failures < 5; ++Change)
    {
        if (Recipe.bBackgroundPlans && Change % 500 == 100)
        {
            Plan.emplace(Changes.Octree.BeginRetune());
            Planner = std::thread([&Plan] { Plan->Make(); });
        }
        if (Recipe.bBackgroundPlans && Change % 500 == 300)
        {
            Planner.join();
            Changes.Octree.FinishRetune(std::move(*Plan));
        }
        Changes.Step();
        if (Change % 997 == 0)
        {
            Changes.Crowd(60);
        }
        if (Change % Recipe.CheckEvery != 0)
        {
            continue;
        }
        const XOctree* Published = &Changes.Octree.Publish();
        if (Buffers)
        {
            Buffers->Publish();
            Published = &Buffers->Front();
        }
        const std::vector<ComponentDesc> Expected = Changes.Expected();
        const std::vector<std::string> Problems = xgame::ValidateOctree(*Published);
        ASSERT_THAT(Problems, testing::IsEmpty()) << "after change " << Change;
        ASSERT_EQ(SameComponents(*Published, Expected), "") << "after change " << Change;
        if (Expected.empty())
        {
            continue;
        }
        const xgame::BuiltOctree Fresh = xgame::BuildOctree(Expected, Primary, Secondary, 3, Recipe.Options.Build);
        for (int q = 0; q < 8; ++q)
        {
            const xhost::RadiusQuery Query = Changes.Query();
            const std::string Why = xtest::CompareAnswers(Answer(*Published, Query), Answer(Fresh.Record(), Query));
            if (!Why.empty())
            {
                ADD_FAILURE() << "after change " << Change << ", query at (" << Query.Location.X << ", "
                              << Query.Location.Y << ", " << Query.Location.Z << ") radius " << Query.Radius << ": "
                              << Why;
                ++Failures;
            }
        }
    }
    if (Planner.joinable())
    {
        Planner.join();
    }
    const xgame::DynamicOctreeStats Stats = Changes.Octree.Stats();
    if (Recipe.bBackgroundPlans)
    {
        EXPECT_GE(Stats.Retunes, static_cast<std::size_t>(Recipe.Changes / 500));
    }
    RecordProperty("splits", static_cast<int>(Stats.Splits));
    RecordProperty("retunes", static_cast<int>(Stats.Retunes));
}

// Each recipe stresses another path: deep clustered trees with tiny leaves, wide worlds that re-tune,
// no folding, a shallow depth limit that leaves crowded leaves, jumps outside the root cube, the two
// published buffers, and plans made on another thread while changes go on (the components inserted,
// moved or removed meanwhile must come out right).
const ChangeRecipe Recipes[] = {
    {"ClusteredSmallLeaves", 11, Options(13, 2, 500.f, 0.25), 3000.f, 150000.f, 200.f, 150.f, 300, 6000, 40, false},
    {"WideRetuned", 12, Options(13, 8, 2000.f, 0.1), 60000.f, 100000.f, 400.f, 2000.f, 400, 6000, 50, false},
    {"NeverRetuned", 13, Options(13, 4, 2000.f, 0.0), 20000.f, 100000.f, 300.f, 800.f, 400, 6000, 50, false},
    {"NoFolding", 14, Options(13, 3, 0.f, 0.25), 5000.f, 50000.f, 100.f, 300.f, 300, 5000, 40, false},
    {"ShallowDepthLimit", 15, Options(3, 2, 1000.f, 0.25), 2000.f, 200000.f, 50.f, 100.f, 300, 4000, 40, false},
    {"BeyondTheRootCube", 16, Options(13, 4, 2000.f, 0.25), 60000.f, 300000.f, 2000.f, 20000.f, 200, 4000, 40, false},
    {"ThroughTwoBuffers", 17, Options(13, 4, 1000.f, 0.25), 5000.f, 100000.f, 200.f, 400.f, 300, 6000, 30, true},
    {"PlannedOnAnotherThread", 18, Options(13, 4, 1000.f, 0.0), 8000.f, 100000.f, 300.f, 3000.f, 400, 6000, 25, true,
     true},
};
INSTANTIATE_TEST_SUITE_P(Recipes, DynamicOctreeDifferential, testing::ValuesIn(Recipes), xtest::CaseName());

// ---------------------------------------------------------------------------------------------------

ComponentDesc Box(float X, float Y, float Z, float Half, QWORD Owner)
{
    return {{X - Half, Y - Half, Z - Half}, {X + Half, Y + Half, Z + Half}, xgame::MakeFilterInfo(0, 0, 1u), Owner};
}

/// Bytes of every component record the published octree reaches, keyed by the record's address.
std::map<const CollisionComponent*, std::string> RecordBytes(const XOctree& Octree)
{
    std::map<const CollisionComponent*, std::string> Out;
    for (int n = 0; n < Octree.Nodes.Num(); ++n)
    {
        const XOctreeNode& Node = Octree.Nodes.GetData()[n];
        for (int c = 0; c < Node.NumComponents; ++c)
        {
            Out[Node.Components() + c] = std::string(reinterpret_cast<const char*>(Node.Components() + c), 64);
        }
    }
    return Out;
}

// A move that stays inside its node's loose box (here: the box shrinks) rewrites that component's record and nothing else: no
// other record, no node, and the record stays where it was.
TEST(DynamicOctree, MoveInsideTheLooseBoxTouchesOneRecord)
{
    DynamicOctree Octree(Primary, Secondary, 0, Options(13, 2, 0.f, 0.0));
    std::vector<ComponentHandle> Handles;
    for (int i = 0; i < 200; ++i)
    {
        Handles.push_back(Octree.Insert(Box(static_cast<float>(i % 10) * 900.f, static_cast<float>(i / 10) * 700.f,
                                            50.f, 20.f, static_cast<QWORD>(i + 1))));
    }
    const XOctree& Published = Octree.Publish();
    const std::vector<XOctreeNode> NodesBefore(Published.Nodes.GetData(),
                                               Published.Nodes.GetData() + Published.Nodes.Num());
    const auto Before = RecordBytes(Published);
    Octree.Move(Handles[57], {6300.f - 19.f, 3500.f - 18.f, 31.f}, {6300.f + 19.f, 3500.f + 17.f, 69.f});
    Octree.Publish();
    const auto After = RecordBytes(Published);
    ASSERT_EQ(Before.size(), After.size());
    int Changed = 0;
    for (const auto& [Address, Bytes] : Before)
    {
        ASSERT_EQ(After.count(Address), 1u);
        Changed += After.at(Address) != Bytes ? 1 : 0;
    }
    EXPECT_EQ(Changed, 1);
    EXPECT_EQ(std::memcmp(NodesBefore.data(), Published.Nodes.GetData(), NodesBefore.size() * sizeof(XOctreeNode)), 0);
    EXPECT_EQ(Octree.Describe(Handles[57]).Min.X, 6300.f - 19.f);
}

// Handles of removed components are refused, also once their slot serves a new component; so are
// boxes and groups the builder refuses, and the octree is unchanged after a refusal.
TEST(DynamicOctree, RefusesWhatItCannotHold)
{
    DynamicOctree Octree(Primary, Secondary, 0);
    const ComponentHandle Gone = Octree.Insert(Box(0.f, 0.f, 0.f, 1.f, 1));
    Octree.Remove(Gone);
    const ComponentHandle Kept = Octree.Insert(Box(5.f, 0.f, 0.f, 1.f, 2));
    EXPECT_EQ(Kept.Index, Gone.Index);
    EXPECT_THROW(Octree.Remove(Gone), std::invalid_argument);
    EXPECT_THROW(Octree.Move(Gone, {0, 0, 0}, {1, 1, 1}), std::invalid_argument);
    EXPECT_THROW(Octree.SetFilter(ComponentHandle{}, xgame::MakeFilterInfo(0, 0, 1)), std::invalid_argument);

    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Inf = std::numeric_limits<float>::infinity();
    struct BadBox
    {
        XVector3 Min;
        XVector3 Max;
    };
    for (const BadBox& Bad :
         {BadBox{{0, 0, 0}, {NaN, 1, 1}}, BadBox{{-Inf, 0, 0}, {1, 1, 1}}, BadBox{{0, 2, 0}, {1, 1, 1}}})
    {
        EXPECT_THROW(Octree.Insert({Bad.Min, Bad.Max, xgame::MakeFilterInfo(0, 0, 1), 9}), std::invalid_argument);
        EXPECT_THROW(Octree.Move(Kept, Bad.Min, Bad.Max), std::invalid_argument);
    }
    EXPECT_THROW(Octree.SetFilter(Kept, xgame::MakeFilterInfo(CG_MAX, 0, 1)), std::invalid_argument);
    EXPECT_THROW(Octree.Insert({{0, 0, 0}, {1, 1, 1}, xgame::MakeFilterInfo(-1, 0, 1), 9}), std::invalid_argument);
    EXPECT_EQ(Octree.Size(), 1u);
    EXPECT_EQ(Octree.Describe(Kept).Min.X, 4.f);
    EXPECT_EQ(Octree.Publish().TotalNumComponents, 1u);
    EXPECT_THROW(DynamicOctree(Primary, Secondary, 128), std::invalid_argument);
    EXPECT_THROW(DynamicOctree(Primary, Secondary, 0, Options(14, 8, 0.f, 0.0)), std::invalid_argument);
    EXPECT_THROW(DynamicOctree(Primary, Secondary, 0, Options(13, 8, 0.f, -1.0)), std::invalid_argument);
}

// Removing components gives their space back: after a large octree shrinks to a few components, its
// records and nodes are in proportion to those few, and it answers as a fresh build; emptied, it is
// the empty octree.
TEST(DynamicOctree, RemovalsGiveMemoryBack)
{
    DynamicOctree Octree(Primary, Secondary, 0, Options(13, 4, 0.f, 0.0));
    std::vector<ComponentHandle> Handles;
    std::mt19937 Random(5);
    std::uniform_real_distribution<float> Where(-100000.f, 100000.f);
    for (int i = 0; i < 20000; ++i)
    {
        Handles.push_back(Octree.Insert(Box(Where(Random), Where(Random), Where(Random), 10.f, 1)));
    }
    Octree.Publish();
    const xgame::DynamicOctreeStats Full = Octree.Stats();
    for (std::size_t i = 0; i + 10 < Handles.size(); ++i)
    {
        Octree.Remove(Handles[i]);
    }
    ASSERT_THAT(xgame::ValidateOctree(Octree.Publish()), testing::IsEmpty());
    const xgame::DynamicOctreeStats Few = Octree.Stats();
    EXPECT_GE(Few.Compactions, 1u);
    EXPECT_LE(Few.RecordSlots, 64u) << "of " << Full.RecordSlots << " when full";
    EXPECT_LE(Few.Nodes, 1u + 8u * 13u * 10u) << "of " << Full.Nodes << " when full";
    for (std::size_t i = Handles.size() - 10; i < Handles.size(); ++i)
    {
        Octree.Remove(Handles[i]);
    }
    const XOctree& Empty = Octree.Publish();
    EXPECT_TRUE(xgame::ValidateOctree(Empty).empty());
    EXPECT_EQ(Empty.TotalNumComponents, 0u);
    EXPECT_EQ(Empty.Nodes.Num(), 1);
    EXPECT_EQ(Empty.Nodes.GetData()[0].ChildBlockIndex, XOctreeNode::NoChildren);
}

// A thousand components at one point split down to the depth limit and no further; with no block left
// to split they stay in a crowded leaf. Either way the octree stays valid.
TEST(DynamicOctree, CrowdsKeepTheLimits)
{
    DynamicOctree Octree(Primary, Secondary, 0, Options(13, 1, 0.f, 0.0));
    for (int i = 0; i < 1000; ++i)
    {
        Octree.Insert(Box(1234.5f, -77.f, 9.f, 0.001f, static_cast<QWORD>(i)));
    }
    const XOctree& Published = Octree.Publish();
    EXPECT_THAT(xgame::ValidateOctree(Published), testing::IsEmpty());
    int Deepest = 0;
    std::vector<std::pair<int, int>> Pending{{0, 0}};
    while (!Pending.empty())
    {
        const auto [Index, Depth] = Pending.back();
        Pending.pop_back();
        Deepest = std::max(Deepest, Depth);
        const XOctreeNode& Node = Published.Nodes.GetData()[Index];
        if (Node.ChildBlockIndex != XOctreeNode::NoChildren)
        {
            for (int i = 0; i < 8; ++i)
            {
                Pending.emplace_back(Node.ChildBlockIndex * 8 + 1 + i, Depth + 1);
            }
        }
    }
    EXPECT_EQ(Deepest, 13);
}

// Re-tuning lays out what a fresh build lays out: the same nodes and the same records in the same order.
TEST(DynamicOctree, RetuneLaysOutTheFreshBuild)
{
    DynamicOctree Octree(Primary, Secondary, 7, Options(13, 8, 2000.f, 0.0));
    std::mt19937 Random(9);
    std::uniform_real_distribution<float> Where(-20000.f, 20000.f);
    std::vector<ComponentDesc> Components;
    for (int i = 0; i < 3000; ++i)
    {
        Components.push_back(Box(Where(Random), Where(Random), Where(Random) * 0.1f, 50.f, static_cast<QWORD>(i)));
        Octree.Insert(Components.back());
    }
    Octree.Retune();
    const XOctree& Published = Octree.Publish();
    const xgame::BuiltOctree Fresh = xgame::BuildOctree(Components, Primary, Secondary, 7, {13, 8, 2000.f});
    ASSERT_EQ(Published.Nodes.Num(), Fresh.Record().Nodes.Num());
    EXPECT_EQ(std::memcmp(&Published.AllComponentsBoxMin, &Fresh.Record().AllComponentsBoxMin, 32), 0);
    for (int n = 0; n < Published.Nodes.Num(); ++n)
    {
        const XOctreeNode& Got = Published.Nodes.GetData()[n];
        const XOctreeNode& Want = Fresh.Nodes()[static_cast<std::size_t>(n)];
        ASSERT_EQ(Got.NumComponents, Want.NumComponents) << "node " << n;
        ASSERT_EQ(Got.ChildBlockIndex, Want.ChildBlockIndex) << "node " << n;
        if (Got.NumComponents > 0) // a node without records may have no record address at all
        {
            EXPECT_EQ(std::memcmp(Got.Components(), Want.Components(),
                                  static_cast<std::size_t>(Got.NumComponents) * sizeof(CollisionComponent)),
                      0)
                << "node " << n;
        }
    }
}

// A plan is laid out only when it was made, and only on the octree that took the snapshot.
TEST(DynamicOctree, FinishRetuneTakesOnlyItsOwnMadePlan)
{
    DynamicOctree Octree(Primary, Secondary, 0);
    DynamicOctree Other(Primary, Secondary, 0);
    Octree.Insert(Box(1.f, 2.f, 3.f, 1.f, 1));
    EXPECT_THROW(Octree.FinishRetune(Octree.BeginRetune()), std::logic_error);
    xgame::RetunePlan Foreign = Other.BeginRetune();
    Foreign.Make();
    EXPECT_THROW(Octree.FinishRetune(std::move(Foreign)), std::logic_error);
    xgame::RetunePlan Own = Octree.BeginRetune();
    Own.Make();
    Octree.FinishRetune(std::move(Own));
    EXPECT_EQ(Octree.Stats().Retunes, 1u);
    EXPECT_THAT(xgame::ValidateOctree(Octree.Publish()), testing::IsEmpty());
}

// The two buffers: their records keep their addresses; a job reading the front buffer is not disturbed
// by the next changes and one Publish; a lease holds its state until it ends.
TEST(PublishedOctree, FrontBufferStaysUntilTheNextPublishButOne)
{
    DynamicOctree Octree(Primary, Secondary, 0, Options(13, 4, 0.f, 0.0));
    std::vector<ComponentHandle> Handles;
    for (int i = 0; i < 100; ++i)
    {
        Handles.push_back(Octree.Insert(Box(static_cast<float>(i) * 300.f, 0.f, 0.f, 10.f, static_cast<QWORD>(i))));
    }
    xgame::PublishedOctree Buffers(Octree);
    EXPECT_EQ(Buffers.Generation(), 1u);
    const XOctree* const Records[2] = {&Buffers.Buffer(0), &Buffers.Buffer(1)};
    const XOctree& Front = Buffers.Front();
    const auto Before = RecordBytes(Front);
    const xhost::RadiusQuery Query{{3000.f, 0.f, 0.f}, 650.f};
    const FXActorRadiusCheckResultList Answer1 = Answer(Front, Query);
    EXPECT_EQ(Answer1.NumResultsOffered, 5);

    for (int i = 0; i < 50; ++i)
    {
        Octree.Move(Handles[static_cast<std::size_t>(i)], {5000.f, 5000.f, 5000.f}, {5001.f, 5001.f, 5001.f});
    }
    Octree.Remove(Handles[99]);
    EXPECT_EQ(RecordBytes(Front), Before) << "changes reach the front buffer before any Publish";
    EXPECT_EQ(Buffers.Publish(), 2u);
    EXPECT_NE(&Buffers.Front(), &Front);
    EXPECT_EQ(RecordBytes(Front), Before) << "one Publish wrote the buffer jobs still read";
    EXPECT_EQ(Answer(Buffers.Front(), Query).NumResultsOffered, 0);
    EXPECT_THAT(xgame::ValidateOctree(Buffers.Front()), testing::IsEmpty());
    EXPECT_EQ(Buffers.Front().TotalNumComponents, 99u);
    EXPECT_EQ(&Buffers.Buffer(0), Records[0]);
    EXPECT_EQ(&Buffers.Buffer(1), Records[1]);

    {
        const xgame::PublishedOctree::ReadLease Lease = Buffers.Acquire();
        EXPECT_EQ(Lease.Generation(), 2u);
        EXPECT_EQ(&Lease.Record(), &Buffers.Front());
        Octree.Move(Handles[60], {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f});
        EXPECT_EQ(Buffers.Publish(), 3u); // writes the other buffer: no wait
        EXPECT_EQ(Lease.Record().TotalNumComponents, 99u);
    }
    EXPECT_THAT(xgame::ValidateOctree(Buffers.Front()), testing::IsEmpty());
    EXPECT_EQ(Answer(Buffers.Front(), Query).NumResultsOffered, 0);
    EXPECT_EQ(Answer(Buffers.Front(), {{0.f, 0.f, 0.f}, 2.f}).NumResultsOffered, 1);
}
} // namespace
