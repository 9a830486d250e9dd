// The radius query against a plain scan of every component, on random worlds from fixed seeds laid out
// by the game side's builder: the same hits, with the same Time bit for bit, and a valid octree.

#include "BruteForceReference.h"
#include "CaseTables.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "OctreeBuilder.h"
#include "OctreeValidator.h"
#include "TestSupport.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
/// splitmix64: a small generator whose sequence is the same everywhere.
class Random
{
public:
    // Seed fixes the whole sequence, so each WorldCase replays the same world and the same
    // queries. bInOnGrid changes only how Grid turns a draw into a float, not how many draws it
    // takes, since both branches call Next() once.
    Random(std::uint64_t Seed, bool bInOnGrid)
        : State(Seed)
        , bOnGrid(bInOnGrid)
    {
    }

    std::uint64_t Next()
    {
        // Each call advances State by a fixed increment and then mixes a copy. State is never
        // mixed itself, so the output depends only on Seed and the number of calls so far.
        State += 0x9E3779B97F4A7C15ull;
        std::uint64_t Z = State;
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }

    /// Uniform in Lo .. Hi, both included.
    std::int64_t Int(std::int64_t Lo, std::int64_t Hi)
    {
        // The range holds Hi - Lo + 1 values, so Lo == Hi gives a modulus of 1 and always returns
        // Lo. Example: Int(0, 5) returns Next() % 6.
        return Lo + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(Hi - Lo + 1));
    }

    // Int(0, 99) yields 100 values, so Percent 10 is true for 10 of them. Percent 0 is never true
    // and Percent 100 always is.
    bool Chance(int Percent) { return Int(0, 99) < Percent; }

    /// A value in Lo .. Hi: on the grid, a multiple of 1/16; otherwise any float. Grid values below 2^19
    /// in magnitude add and subtract exactly in single precision, so query boxes and distances never
    /// round differently; off the grid every sum and square rounds, which shows the order of the
    /// operations in Time.
    float Grid(double Lo, double Hi)
    {
        if (!bOnGrid)
        {
            // Shifting right by 11 keeps the top 53 bits, which convert to double exactly. The
            // divisor scales them to a fraction of the span above Lo before the sum rounds to
            // float.
            return static_cast<float>(Lo + (Hi - Lo) * (static_cast<double>(Next() >> 11) / 9007199254740992.0));
        }
        // Lo and Hi are scaled by 16 and truncated toward zero, and the integer drawn between them
        // is divided back by 16. Example: Grid(0, 60) picks one of 961 values: 0, 0.0625, and so
        // on up to 60.
        return static_cast<float>(
            static_cast<double>(Int(static_cast<std::int64_t>(Lo * 16.0), static_cast<std::int64_t>(Hi * 16.0))) /
            16.0);
    }

private:
    std::uint64_t State;
    bool bOnGrid;
};

enum class ELayout
{
    Clustered, ///< tight clusters of small boxes: deep trees
    Spread,    ///< small and some very large boxes all over the root cube
    Beyond,    ///< boxes reaching past the root cube, which stay at the root
};

// One random world. The layout and count feed RandomComponents, the leaf and depth limits feed the
// builder, and bOnGrid and Seed set up Random.
struct WorldCase
{
    const char* Name;
    ELayout Layout;
    int NumComponents;
    int MaxLeafComponents;
    int MaxDepth;
    bool bOnGrid;
    std::uint64_t Seed;
};

XTEST_PRINT_CASE_BY_NAME(WorldCase)

UINT RandomChannels(Random& Rng)
{
    // Single channels, a union of two, a full byte and all bits make up 80 in 100 masks. The rest
    // are any 32 bits, zero included.
    const UINT Masks[] = {1u, 2u, 4u, 3u, 0xFFu, ~0u};
    return Rng.Chance(80) ? Masks[Rng.Int(0, 5)] : static_cast<UINT>(Rng.Next());
}

FXCollisionFilterInfo RandomFilter(Random& Rng)
{
    // The group is drawn over every index below CG_MAX. The second argument ranges over 0 to 5.
    return xgame::MakeFilterInfo(static_cast<INT>(Rng.Int(0, CG_MAX - 1)), static_cast<QWORD>(Rng.Int(0, 5)),
                                 RandomChannels(Rng));
}

/// Rows with about three bits in four set, so that most pairs collide but not all.
XCollisionGroupSetup RandomGroupSetup(Random& Rng)
{
    XCollisionGroupSetup Setup{};
    for (UINT& Row : Setup.Rows)
    {
        // A bit ends up clear only when it is clear in both draws.
        Row = static_cast<UINT>(Rng.Next() | Rng.Next());
    }
    return Setup;
}

std::vector<xgame::ComponentDesc> RandomComponents(Random& Rng, const WorldCase& Case)
{
    // Six cluster centres are drawn for every layout, so Spread and Beyond consume the same first
    // draws even though only Clustered reads the centres.
    std::vector<XVector3> Clusters;
    for (int i = 0; i < 6; ++i)
    {
        Clusters.push_back({Rng.Grid(-200000, 200000), Rng.Grid(-200000, 200000), Rng.Grid(-200000, 200000)});
    }
    std::vector<xgame::ComponentDesc> Components;
    for (int i = 0; i < Case.NumComponents; ++i)
    {
        XVector3 Centre{};
        float Half[3] = {};
        switch (Case.Layout)
        {
        case ELayout::Clustered:
        {
            const XVector3& Cluster = Clusters[static_cast<std::size_t>(Rng.Int(0, 5))];
            Centre = {Cluster.X + Rng.Grid(-3000, 3000), Cluster.Y + Rng.Grid(-3000, 3000),
                      Cluster.Z + Rng.Grid(-3000, 3000)};
            for (float& H : Half)
            {
                // Each axis has one chance in ten of a zero half-extent, giving flat, line or
                // point boxes.
                H = Rng.Chance(10) ? 0.f : Rng.Grid(0, 60);
            }
            break;
        }
        case ELayout::Spread:
            Centre = {Rng.Grid(-262144, 262144), Rng.Grid(-262144, 262144), Rng.Grid(-262144, 262144)};
            for (float& H : Half)
            {
                // One axis in twenty gets a half-extent up to 60000, far larger than the usual
                // 400.
                H = Rng.Chance(5) ? Rng.Grid(1000, 60000) : Rng.Grid(0, 400);
            }
            break;
        case ELayout::Beyond:
            Centre = {Rng.Grid(-420000, 420000), Rng.Grid(-420000, 420000), Rng.Grid(-420000, 420000)};
            for (float& H : Half)
            {
                H = Rng.Grid(0, 2000);
            }
            break;
        }
        xgame::ComponentDesc Component{};
        Component.Min = {Centre.X - Half[0], Centre.Y - Half[1], Centre.Z - Half[2]};
        Component.Max = {Centre.X + Half[0], Centre.Y + Half[1], Centre.Z + Half[2]};
        // For the owner, Chance is drawn before i > 0 is tested, so the first component uses a
        // draw too. A reused owner comes only from an earlier component. A fresh owner adds i to a
        // value above 32 bits, so fresh owners never repeat.
        Component.Filter = RandomFilter(Rng);
        // Mostly one actor per component; some actors own several components.
        Component.Owner = Rng.Chance(10) && i > 0 ? Components[static_cast<std::size_t>(Rng.Int(0, i - 1))].Owner
                                                  : QWORD{0x100000000} + static_cast<QWORD>(static_cast<unsigned>(i));
        Components.push_back(Component);
    }
    return Components;
}

// One radius query; RandomQuery fills every field.
struct Query
{
    XVector3 Location;
    float Radius;
    FXCollisionFilterInfo Filter;
    UINT CheckFlags;
};

Query RandomQuery(Random& Rng, const std::vector<xgame::ComponentDesc>& Components)
{
    Query Q{};
    // Of ten kinds, one gives radius 0 and one gives radius 1/16. Then three, three and two in ten
    // fall in the three ranges, the last reaching 50000.
    const int RadiusKind = static_cast<int>(Rng.Int(0, 9));
    Q.Radius = RadiusKind == 0   ? 0.f
               : RadiusKind == 1 ? 0.0625f
               : RadiusKind <= 4 ? Rng.Grid(1, 100)
               : RadiusKind <= 7 ? Rng.Grid(100, 4000)
                                 : Rng.Grid(4000, 50000);
    const xgame::ComponentDesc& Near =
        Components[static_cast<std::size_t>(Rng.Int(0, static_cast<std::int64_t>(Components.size()) - 1))];
    // Three in ten queries sit on a component's corner shifted by the radius. Five in ten lie near
    // its Min corner within the radius plus 200. Two in ten lie anywhere in a range wider than the
    // components'.
    const int Where = static_cast<int>(Rng.Int(0, 9));
    if (Where < 3)
    {
        // On a corner, edge or face of a component: distance 0 or exactly the radius away.
        const float Pick[3][2] = {{Near.Min.X, Near.Max.X}, {Near.Min.Y, Near.Max.Y}, {Near.Min.Z, Near.Max.Z}};
        float P[3];
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            P[Axis] = Pick[Axis][Rng.Int(0, 1)];
        }
        // On the grid this addition is exact, so the distance to the corner is exactly Radius. Off
        // the grid it may round to either side of the boundary.
        P[Rng.Int(0, 2)] += Rng.Chance(50) ? Q.Radius : -Q.Radius;
        Q.Location = {P[0], P[1], P[2]};
    }
    else if (Where < 8)
    {
        const float Reach = Q.Radius + 200.f;
        Q.Location = {Near.Min.X + Rng.Grid(-Reach, Reach), Near.Min.Y + Rng.Grid(-Reach, Reach),
                      Near.Min.Z + Rng.Grid(-Reach, Reach)};
    }
    else
    {
        Q.Location = {Rng.Grid(-300000, 300000), Rng.Grid(-300000, 300000), Rng.Grid(-300000, 300000)};
    }
    Q.Filter = RandomFilter(Rng);
    // All flag bits are random, so the flags the check reads vary from query to query.
    Q.CheckFlags = static_cast<UINT>(Rng.Next());
    return Q;
}

using HitKey = std::pair<QWORD, UINT>; // actor, Time bits

// The check and the reference need not return hits in the same order, and std::includes below
// needs sorted ranges.
std::vector<HitKey> Sorted(std::vector<HitKey> Keys)
{
    std::sort(Keys.begin(), Keys.end());
    return Keys;
}

// The fixture holds nothing. Each WorldCase in the instantiation below becomes one run of
// HitsEqualAPlainScan.
class RandomWorlds : public testing::TestWithParam<WorldCase>
{
};

// Every hit is offered (NumResultsOffered counts them all). Up to 64 hits the list holds exactly the
// reference's hits; beyond, it holds 64 of them whose Times are the 64 smallest.
TEST_P(RandomWorlds, HitsEqualAPlainScan)
{
    const WorldCase& Case = GetParam();
    Random Rng(Case.Seed, Case.bOnGrid);
    const std::vector<xgame::ComponentDesc> Components = RandomComponents(Rng, Case);
    const XCollisionGroupSetup Primary = RandomGroupSetup(Rng);
    const XCollisionGroupSetup Secondary = RandomGroupSetup(Rng);
    // Section lies in 0..127, so the uint8 cast in the record check below keeps its value.
    const INT Section = static_cast<INT>(Rng.Int(0, 127));
    xgame::BuildOptions Options;
    Options.MaxLeafComponents = Case.MaxLeafComponents;
    Options.MaxDepth = Case.MaxDepth;
    // The reference scan below gets the same components and both group setups, so any difference
    // in hits comes from the octree query.
    const xgame::BuiltOctree Built = xgame::BuildOctree(Components, Primary, Secondary, Section, Options);
    ASSERT_THAT(xgame::ValidateOctree(Built.Record()), testing::IsEmpty());

    auto List = std::make_unique<FXActorRadiusCheckResultList>();
    int QueriesWithHits = 0;
    int QueriesOverflowing = 0;
    for (int QueryIndex = 0; QueryIndex < 400; ++QueryIndex)
    {
        const Query Q = RandomQuery(Rng, Components);
        SCOPED_TRACE(testing::Message() << "query " << QueryIndex << " at (" << Q.Location.X << ", " << Q.Location.Y
                                        << ", " << Q.Location.Z << ") radius " << Q.Radius);
        // The whole list is filled with a byte pattern and only the two counts are reset. Any
        // result field the check returns without writing then shows garbage rather than zero.
        std::memset(static_cast<void*>(List.get()), 0xCC, sizeof(*List));
        List->ArrayNum = 0;
        List->NumResultsOffered = 0;
        const XOctreeCheckStatus Status =
            Built.Record().ActorRadiusCheck(*List, Q.Location, Q.Radius, Q.Filter, Q.CheckFlags);
        const std::vector<xtest::ReferenceHit> Expected =
            xtest::BruteForceRadiusCheck(Components, Primary, Secondary, Q.Location, Q.Radius, Q.Filter, Q.CheckFlags);

        // A hit counts in NumResultsOffered even when the list is full, so this count must equal
        // the reference's hit count.
        ASSERT_EQ(List->NumResultsOffered, static_cast<INT>(Expected.size()));
        EXPECT_EQ(Status.bNothingFound, Expected.empty() ? 1u : 0u);
        std::vector<HitKey> ExpectedKeys;
        for (const xtest::ReferenceHit& Hit : Expected)
        {
            // Time is compared by its bits, so a difference in the last bit or in the sign of a
            // zero fails the test.
            ExpectedKeys.emplace_back(Hit.Actor, std::bit_cast<UINT>(Hit.Time));
        }
        std::vector<HitKey> StoredKeys;
        for (INT i = 0; i < List->Num(); ++i)
        {
            StoredKeys.emplace_back(List->Results[i].Actor, std::bit_cast<UINT>(List->Results[i].Time));
            EXPECT_EQ(List->Results[i].FloatingSectionIndex, static_cast<std::uint8_t>(Section));
        }
        ExpectedKeys = Sorted(ExpectedKeys);
        StoredKeys = Sorted(StoredKeys);
        if (Expected.size() <= static_cast<std::size_t>(XActorCheckResult::NUM_RESULTS_MAX))
        {
            ASSERT_EQ(StoredKeys, ExpectedKeys);
        }
        else
        {
            ++QueriesOverflowing;
            ASSERT_EQ(List->Num(), XActorCheckResult::NUM_RESULTS_MAX);
            // With more hits than fit, the stored keys must be a subset of the reference's. Their
            // Times, compared as a sorted list, must equal the smallest reference Times, so a tie
            // at the cut may keep either actor.
            ASSERT_TRUE(std::includes(ExpectedKeys.begin(), ExpectedKeys.end(), StoredKeys.begin(), StoredKeys.end()));
            std::vector<float> ExpectedTimes;
            for (const xtest::ReferenceHit& Hit : Expected)
            {
                ExpectedTimes.push_back(Hit.Time);
            }
            std::sort(ExpectedTimes.begin(), ExpectedTimes.end());
            ExpectedTimes.resize(static_cast<std::size_t>(XActorCheckResult::NUM_RESULTS_MAX));
            std::vector<float> StoredTimes;
            for (INT i = 0; i < List->Num(); ++i)
            {
                StoredTimes.push_back(List->Results[i].Time);
            }
            std::sort(StoredTimes.begin(), StoredTimes.end());
            ASSERT_EQ(StoredTimes, ExpectedTimes);
        }
        QueriesWithHits += Expected.empty() ? 0 : 1;
    }
    // The worlds are made so that the comparison is not vacuous.
    EXPECT_GT(QueriesWithHits, 80);
    // The counts go into the test report, showing how many queries had hits and how many
    // overflowed the list.
    RecordProperty("QueriesWithHits", QueriesWithHits);
    RecordProperty("QueriesOverflowing", QueriesOverflowing);
}

// Each case gives name, layout, component count, leaf limit, depth limit, grid mode and seed. The
// name generator uses Name, so names must stay unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomWorlds,
                         testing::Values(WorldCase{"OneComponent", ELayout::Spread, 1, 8, 13, true, 11},
                                         WorldCase{"NineSpread", ELayout::Spread, 9, 8, 13, true, 12},
                                         WorldCase{"ClusteredSmall", ELayout::Clustered, 60, 4, 13, true, 13},
                                         WorldCase{"Clustered", ELayout::Clustered, 800, 8, 13, true, 14},
                                         WorldCase{"ClusteredOnePerLeaf", ELayout::Clustered, 800, 1, 13, true, 15},
                                         WorldCase{"ClusteredDense", ELayout::Clustered, 4000, 8, 13, true, 16},
                                         WorldCase{"ClusteredShallow", ELayout::Clustered, 800, 2, 4, true, 17},
                                         WorldCase{"ClusteredRootOnly", ELayout::Clustered, 300, 1, 0, true, 18},
                                         WorldCase{"Spread", ELayout::Spread, 2000, 8, 13, true, 19},
                                         WorldCase{"SpreadLargeLeaves", ELayout::Spread, 2000, 32, 13, true, 20},
                                         WorldCase{"Beyond", ELayout::Beyond, 1500, 4, 13, true, 21},
                                         WorldCase{"ClusteredOffGrid", ELayout::Clustered, 2000, 8, 13, false, 22},
                                         WorldCase{"SpreadOffGrid", ELayout::Spread, 2000, 4, 13, false, 23}),
                         [](const auto& Info) { return std::string(Info.param.Name); });
} // namespace
