// The component scan's four-lane path (ScanFour, and Scan over nodes of any size, whose last one to
// three records fill four lanes) and its eight-lane AVX2 path (where the processor has it) against its
// scalar path (ScanOne of each record in turn), on seeded random records: filters of every channel,
// owner and group kind under rows that accept all or some groups, boxes that are NaN, inverted,
// infinite or touch the sphere, radius 0. After every block of four both lists hold the same bytes
// and both agree on whether a hit was offered; every record holds the hit placement's fields. A group
// out of range stops both paths at the same check.

#include "CaseTables.h"
#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Core/XJobShared/XBase/XPlatform.h"
#include "Engine/XJobShared/Collision/XComponentScan.h"
#include "HandBuiltOctree.h"
#include "ScanHarness.h"
#include "TestSupport.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
#if XJOB_HAS_SSE2
using Random = std::mt19937;
using xtest::AnyFilter;
using xtest::ScanHarness;
using xtest::ScanQuery;

constexpr UINT GroupsInRange = (1u << CG_MAX) - 1u;
/// The query's owner, and components' owners equal to it in one 32-bit word only.
constexpr QWORD QueryOwner = 0x0000000700000009ull;
constexpr QWORD SameLowWord = 0x0000000800000009ull;
constexpr QWORD SameHighWord = 0x000000070000000Aull;

template <typename T, std::size_t N>
T Pick(Random& Rng, const T (&Values)[N])
{
    return Values[Rng() % N];
}

float RandomW(Random& Rng)
{
    static const float Values[] = {0.f, -0.f, 1.f, std::numeric_limits<float>::quiet_NaN(), -3e38f};
    return Pick(Rng, Values);
}

/// A box near Location: a cube or slab on the half grid, or one that is NaN in a coordinate, inverted
/// on an axis, infinite, or whose face or corner lies exactly Radius away.
void RandomBox(Random& Rng, const XVector3& Location, float Radius, CollisionComponent& Component)
{
    static const float Halves[] = {0.f, 0.5f, 1.f, 2.f};
    float Min[3];
    float Max[3];
    // Centres on the half grid up to Radius + 3 from the location, so that many boxes touch or miss.
    const auto HalfSteps = static_cast<std::uint32_t>(2.f * Radius) + 6u;
    const float Loc[3] = {Location.X, Location.Y, Location.Z};
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        const auto Step = static_cast<int>(Rng() % (2u * HalfSteps + 1u)) - static_cast<int>(HalfSteps);
        const float Centre = Loc[Axis] + 0.5f * static_cast<float>(Step);
        const float Half = Pick(Rng, Halves);
        Min[Axis] = Centre - Half;
        Max[Axis] = Centre + Half;
    }
    const int Axis = static_cast<int>(Rng() % 3u);
    switch (Rng() % 10u)
    {
    case 0: // a NaN coordinate, of either sign
    {
        const float NaN = std::numeric_limits<float>::quiet_NaN();
        (Rng() % 2u == 0 ? Min : Max)[Axis] = Rng() % 2u == 0 ? NaN : -NaN;
        break;
    }
    case 1: // inverted on one axis
        std::swap(Min[Axis], Max[Axis]);
        Max[Axis] -= 1.f;
        break;
    case 2: // a face exactly one radius away on one axis, the other axes around the location
        for (int Other = 0; Other < 3; ++Other)
        {
            Min[Other] = Loc[Other] - 1.f;
            Max[Other] = Loc[Other] + 1.f;
        }
        Min[Axis] = Loc[Axis] + Radius;
        Max[Axis] = Min[Axis] + 1.f;
        break;
    case 3: // a corner at (1, 2, 2) x Radius / 3 from the location: exactly one radius for radius 3
        Min[0] = Loc[0] + Radius / 3.f;
        Min[1] = Loc[1] + 2.f * Radius / 3.f;
        Min[2] = Loc[2] - 2.f * Radius / 3.f - 1.f;
        Max[0] = Min[0] + 1.f;
        Max[1] = Min[1] + 1.f;
        Max[2] = Loc[2] - 2.f * Radius / 3.f;
        break;
    case 4: // reaching to infinity
        (Rng() % 2u == 0 ? Min : Max)[Axis] =
            Rng() % 2u == 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        break;
    default: break;
    }
    Component.ComponentAABBMin = {Min[0], Min[1], Min[2], RandomW(Rng)};
    Component.ComponentAABBMax = {Max[0], Max[1], Max[2], RandomW(Rng)};
}

/// A filter of every kind: channels sharing a bit with the query's or not; owners of none, the
/// query's, or the query's in one word only; every group 0 .. 28, and groups out of range where the
/// channels or the owner reject the record before its group is looked at.
FXCollisionFilterInfo RandomFilter(Random& Rng, const FXCollisionFilterInfo& Query)
{
    static const UINT Channels[] = {0u, 1u, 2u, 4u, 0x80000000u, ~0u, 0x5u};
    static const QWORD Owners[] = {0, QueryOwner, SameLowWord, SameHighWord, 0xFFFFFFFF00000000ull, 12345};
    static const INT OutOfRange[] = {-1, CG_MAX, 31, INT_MIN, INT_MAX, -29};
    FXCollisionFilterInfo Filter{};
    Filter.ChannelMask = Rng() % 8u == 7 ? static_cast<UINT>(Rng()) : Pick(Rng, Channels);
    Filter.SetOwnerId(Pick(Rng, Owners));
    Filter.CollisionGroup = static_cast<INT>(Rng() % static_cast<UINT>(CG_MAX));
    const bool bRejectedBeforeGroups =
        (Query.ChannelMask & Filter.ChannelMask) == 0 || (Query.OwnerId() != 0 && Query.OwnerId() == Filter.OwnerId());
    if (bRejectedBeforeGroups && Rng() % 3u == 0)
    {
        Filter.CollisionGroup = Pick(Rng, OutOfRange);
    }
    return Filter;
}

/// The query group's row.
using RowFn = UINT (*)(Random& Rng);

UINT AcceptsAllGroups(Random&)
{
    return GroupsInRange;
}
UINT AllBitsSet(Random&)
{
    return ~0u;
}
UINT SomeGroups(Random& Rng)
{
    return static_cast<UINT>(Rng());
}
UINT OneGroup(Random& Rng)
{
    return 1u << (Rng() % static_cast<UINT>(CG_MAX));
}
UINT AllButOneGroup(Random& Rng)
{
    return ~(1u << (Rng() % static_cast<UINT>(CG_MAX)));
}
UINT OnlyBitsAboveTheGroups(Random&)
{
    return ~GroupsInRange;
}

struct ScanCase
{
    const char* Name;
    RowFn Row;
    UINT QueryChannels;
    QWORD QueryOwnerId;
    float Radius;
    UINT CheckFlags;
    bool bFindsHits; ///< whether the case must offer hits (and reject records) somewhere
};

XTEST_PRINT_CASE_BY_NAME(ScanCase)

/// Group matrices whose rows are random, with the query group's row from the case in the matrix the
/// query uses; the other matrix holds its complement there, so reading the wrong matrix shows.
void MakeMatrices(Random& Rng, const ScanCase& Case, INT QueryGroup, XCollisionGroupSetup& Primary,
                  XCollisionGroupSetup& Secondary)
{
    for (int Row = 0; Row < CG_MAX; ++Row)
    {
        Primary.Rows[Row] = static_cast<UINT>(Rng());
        Secondary.Rows[Row] = static_cast<UINT>(Rng());
    }
    const bool bSecondary = (Case.CheckFlags & CF_UseSecondaryGroupSetup) != 0;
    const UINT Row = Case.Row(Rng);
    (bSecondary ? Secondary : Primary).Rows[QueryGroup] = Row;
    (bSecondary ? Primary : Secondary).Rows[QueryGroup] = ~Row;
}

std::optional<std::size_t> FirstDifference(const FXActorRadiusCheckResultList& A, const FXActorRadiusCheckResultList& B)
{
    if (std::memcmp(&A, &B, sizeof(FXActorRadiusCheckResultList)) == 0)
    {
        return std::nullopt;
    }
    const auto* BytesA = reinterpret_cast<const std::uint8_t*>(&A);
    const auto* BytesB = reinterpret_cast<const std::uint8_t*>(&B);
    for (std::size_t i = 0; i < sizeof(FXActorRadiusCheckResultList); ++i)
    {
        if (BytesA[i] != BytesB[i])
        {
            return i;
        }
    }
    return std::nullopt;
}

class ScanFourTable : public testing::TestWithParam<ScanCase>
{
};

TEST_P(ScanFourTable, GivesTheListOfFourSingleScans)
{
    const ScanCase& Case = GetParam();
    constexpr std::uint32_t Seeds = 4;
    constexpr int Blocks = 40;
    std::int64_t Offered = 0;
    std::int64_t Records = 0;
    for (std::uint32_t Seed = 1; Seed <= Seeds; ++Seed)
    {
        Random Rng(Seed);
        for (INT QueryGroup = 0; QueryGroup < CG_MAX; ++QueryGroup)
        {
            const std::string Where = std::string(Case.Name) + ", seed " + std::to_string(Seed) + ", query group " +
                                      std::to_string(QueryGroup);
            XCollisionGroupSetup Primary{};
            XCollisionGroupSetup Secondary{};
            MakeMatrices(Rng, Case, QueryGroup, Primary, Secondary);
            const XVector3 Location{static_cast<float>(static_cast<int>(Rng() % 9u) - 4),
                                    static_cast<float>(static_cast<int>(Rng() % 9u) - 4),
                                    0.5f * static_cast<float>(Rng() % 5u)};
            const ScanQuery Query{Location, Case.Radius, AnyFilter(QueryGroup, Case.QueryOwnerId, Case.QueryChannels),
                                  Case.CheckFlags};
            const INT Section = static_cast<INT>(Rng() % 1000u) - 300;

            std::vector<CollisionComponent> Components(4 * Blocks);
            for (CollisionComponent& Component : Components)
            {
                Component = CollisionComponent{};
                RandomBox(Rng, Location, Case.Radius, Component);
                Component.FilterInfo = RandomFilter(Rng, Query.Filter);
                Component.SetOwner((static_cast<QWORD>(Rng()) << 32) | Rng());
            }

            // Every path writes the placement's fields into each hit record.
            const auto Coordinate = [&Rng] { return static_cast<float>(static_cast<int>(Rng() % 2001u) - 1000) / 8.f; };
            XHitPlacement Placement;
            Placement.Location = XVector3{Coordinate(), Coordinate(), Coordinate()};
            Placement.Normal = XVector3{Coordinate(), -0.f, Coordinate()};
            Placement.RelativeSectionIndex = static_cast<std::uint8_t>(Rng());

            ScanHarness FourLanes(Primary, Secondary, Section, Query, Placement);
            ScanHarness Scalar(Primary, Secondary, Section, Query, Placement);
            for (int Block = 0; Block < Blocks; ++Block)
            {
                const CollisionComponent* Four = &Components[static_cast<std::size_t>(4 * Block)];
                FourLanes.Scan.ScanFour(Four);
                for (int k = 0; k < 4; ++k)
                {
                    Scalar.Scan.ScanOne(Four[k]);
                }
                FourLanes.Scan.WriteCountsBack();
                Scalar.Scan.WriteCountsBack();
                const std::optional<std::size_t> Difference = FirstDifference(*FourLanes.List, *Scalar.List);
                ASSERT_FALSE(Difference.has_value())
                    << Where << ", block " << Block << ": the lists differ first at byte " << *Difference;
                ASSERT_EQ(FourLanes.Scan.bFoundAny, Scalar.Scan.bFoundAny) << Where << ", block " << Block;
            }

            // The same records as nodes of one to thirteen records, through the four-lane path (a node's
            // last one to three records fill four lanes, the lanes past its end masked off) and, where
            // the processor has it, the eight-lane AVX2 path (five to seven left fill eight lanes).
            for (const bool bAvx2 : {false, true})
            {
                if (bAvx2 && !XJob::ProcessorHasAvx2())
                {
                    continue;
                }
                const std::string Nodes = std::string(", nodes of one to thirteen records") + (bAvx2 ? ", AVX2" : "");
                ScanHarness ByNodes(Primary, Secondary, Section, Query, Placement);
#    if XJOB_AVX2_DISPATCH
                if (bAvx2)
                {
                    ByNodes.Scan.PrepareAvx2();
                }
#    endif
                std::size_t Next = 0;
                for (std::size_t Size = 1; Next < Components.size(); Size = Size % 13 + 1)
                {
                    const std::size_t Count = std::min(Size, Components.size() - Next);
                    const auto First = reinterpret_cast<UPTRINT>(&Components[Next]);
                    const UPTRINT End = First + Count * sizeof(CollisionComponent);
                    bAvx2 ? ByNodes.Scan.Scan<true>(First, End) : ByNodes.Scan.Scan<false>(First, End);
                    Next += Count;
                }
                bAvx2 ? ByNodes.Scan.Finish<true>() : ByNodes.Scan.Finish<false>();
                const std::optional<std::size_t> NodeDifference = FirstDifference(*ByNodes.List, *Scalar.List);
                ASSERT_FALSE(NodeDifference.has_value())
                    << Where << Nodes << ": the lists differ first at byte " << *NodeDifference;
                ASSERT_EQ(ByNodes.Scan.bFoundAny, Scalar.Scan.bFoundAny) << Where << Nodes;
            }
            const auto Bits = [](float Value) { return std::bit_cast<std::uint32_t>(Value); };
            for (INT r = 0; r < Scalar.List->Num(); ++r)
            {
                const XActorCheckResult& Record = Scalar.List->Results[r];
                ASSERT_EQ(Bits(Record.Location.X), Bits(Placement.Location.X)) << Where << ", record " << r;
                ASSERT_EQ(Bits(Record.Location.Y), Bits(Placement.Location.Y)) << Where << ", record " << r;
                ASSERT_EQ(Bits(Record.Location.Z), Bits(Placement.Location.Z)) << Where << ", record " << r;
                ASSERT_EQ(Bits(Record.Normal.X), Bits(Placement.Normal.X)) << Where << ", record " << r;
                ASSERT_EQ(Bits(Record.Normal.Y), Bits(Placement.Normal.Y)) << Where << ", record " << r;
                ASSERT_EQ(Bits(Record.Normal.Z), Bits(Placement.Normal.Z)) << Where << ", record " << r;
                ASSERT_EQ(Record.RelativeSectionIndex, Placement.RelativeSectionIndex) << Where << ", record " << r;
                ASSERT_EQ(Record.FloatingSectionIndex, static_cast<std::uint8_t>(Section)) << Where << ", record " << r;
            }
            Offered += Scalar.List->NumResultsOffered;
            Records += 4 * Blocks;
        }
    }
    if (Case.bFindsHits)
    {
        EXPECT_GT(Offered, 0) << "no record was a hit";
        EXPECT_LT(Offered, Records) << "every record was a hit";
    }
    else
    {
        EXPECT_EQ(Offered, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanFourTable,
    testing::Values(ScanCase{"RowAcceptsAllGroups", AcceptsAllGroups, ~0u, 0, 2.5f, 0, true},
                    ScanCase{"RowWithEveryBitSet", AllBitsSet, 0x5u, QueryOwner, 3.f, 0, true},
                    ScanCase{"RowOfSomeGroups", SomeGroups, ~0u, QueryOwner, 2.5f, 0, true},
                    ScanCase{"RowOfOneGroup", OneGroup, ~0u, QueryOwner, 3.f, 0, true},
                    ScanCase{"RowOfAllButOneGroup", AllButOneGroup, 0x80000001u, 0, 1.f, 0, true},
                    ScanCase{"RadiusZero", SomeGroups, ~0u, QueryOwner, 0.f, 0, true},
                    ScanCase{"RowOfBitsAboveTheGroupsOnly", OnlyBitsAboveTheGroups, ~0u, 0, 3.f, 0, false},
                    ScanCase{"SecondaryMatrix", SomeGroups, ~0u, QueryOwner, 2.5f, CF_UseSecondaryGroupSetup, true},
                    ScanCase{"QueryChannelsZero", AcceptsAllGroups, 0u, QueryOwner, 3.f, 0, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A query group out of range is never looked at while the channels or the owner reject every record.
TEST(ScanFour, QueryGroupOutOfRangeStopsNothingWhenEveryRecordIsRejectedFirst)
{
    XCollisionGroupSetup Setup{};
    std::fill(std::begin(Setup.Rows), std::end(Setup.Rows), ~0u);
    CollisionComponent Component{};
    Component.ComponentAABBMax = {1.f, 1.f, 1.f, 0.f};
    const CollisionComponent Four[4] = {Component, Component, Component, Component};
    for (const INT QueryGroup : {-1, static_cast<INT>(CG_MAX), INT_MIN, INT_MAX})
    {
        const ScanQuery Query{{0.f, 0.f, 0.f}, 2.f, AnyFilter(QueryGroup, 0, 0u), 0};
        ScanHarness FourLanes(Setup, Setup, 0, Query);
        ScanHarness Scalar(Setup, Setup, 0, Query);
        FourLanes.Scan.ScanFour(Four);
        for (const CollisionComponent& One : Four)
        {
            Scalar.Scan.ScanOne(One);
        }
        FourLanes.Scan.WriteCountsBack();
        Scalar.Scan.WriteCountsBack();
        EXPECT_EQ(FourLanes.List->NumResultsOffered, 0) << QueryGroup;
        EXPECT_EQ(Scalar.List->NumResultsOffered, 0) << QueryGroup;
    }
}

// Groups out of range: both paths stop at the same check with the same message.
const std::string GroupFile = "Src/Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h";

std::string Failed(int Line, const std::string& Text)
{
    return xtest::FailedCheckLine(GroupFile, Line, Text);
}

enum class ERejectedBy
{
    Nothing,
    Channels,
    Owner,
};

struct Lane
{
    INT Group;
    ERejectedBy RejectedBy = ERejectedBy::Nothing;
};

struct GroupStopCase
{
    const char* Name;
    INT QueryGroup;
    Lane Lanes[4];
    int Line;
    const char* Text;
};

XTEST_PRINT_CASE_BY_NAME(GroupStopCase)

class GroupOutOfRangeDeathTest : public testing::TestWithParam<GroupStopCase>
{
};

// Every record's box holds the query's location, so the records before the stop are hits.
TEST_P(GroupOutOfRangeDeathTest, BothPathsStopAtTheSameCheck)
{
    const GroupStopCase& Case = GetParam();
    constexpr QWORD Owner = 5;
    XCollisionGroupSetup Setup{};
    std::fill(std::begin(Setup.Rows), std::end(Setup.Rows), ~0u);
    CollisionComponent Four[4];
    for (int k = 0; k < 4; ++k)
    {
        const Lane& L = Case.Lanes[k];
        Four[k] = CollisionComponent{};
        Four[k].ComponentAABBMin = {-1.f, -1.f, -1.f, 0.f};
        Four[k].ComponentAABBMax = {1.f, 1.f, 1.f, 0.f};
        Four[k].FilterInfo = AnyFilter(L.Group, L.RejectedBy == ERejectedBy::Owner ? Owner : 0,
                                       L.RejectedBy == ERejectedBy::Channels ? 0u : ~0u);
        Four[k].SetOwner(100u + static_cast<QWORD>(k));
    }
    const ScanQuery Query{{0.f, 0.f, 0.f}, 2.f, AnyFilter(Case.QueryGroup, Owner), 0};
    const std::string Expected = Failed(Case.Line, Case.Text);
    ScanHarness FourLanes(Setup, Setup, 0, Query);
    EXPECT_CHECK_FAILS(FourLanes.Scan.ScanFour(Four), Expected, "(cannot print values)");
    ScanHarness Scalar(Setup, Setup, 0, Query);
    EXPECT_CHECK_FAILS(for (const CollisionComponent& One
                            : Four) Scalar.Scan.ScanOne(One),
                       Expected, "(cannot print values)");
}

constexpr ERejectedBy ByChannels = ERejectedBy::Channels;
constexpr ERejectedBy ByOwner = ERejectedBy::Owner;

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupOutOfRangeDeathTest,
    testing::Values(GroupStopCase{"QueryGroupNegative", -1, {{0}, {0}, {0}, {0}}, 35, "InGroupA >= 0"},
                    GroupStopCase{"QueryGroupAtMax", CG_MAX, {{0}, {0}, {0}, {0}}, 36, "InGroupA < CG_MAX"},
                    GroupStopCase{"QueryGroupLowest", INT_MIN, {{0}, {0}, {0}, {0}}, 35, "InGroupA >= 0"},
                    GroupStopCase{"QueryGroupReachedOnlyInLane3",
                                  40,
                                  {{0, ByChannels}, {0, ByOwner}, {0, ByChannels}, {0}},
                                  36,
                                  "InGroupA < CG_MAX"},
                    GroupStopCase{"QueryGroupBeforeComponentGroup", -2, {{CG_MAX}, {0}, {0}, {0}}, 35, "InGroupA >= 0"},
                    GroupStopCase{"ComponentGroupAtMaxInLane0", 0, {{CG_MAX}, {0}, {0}, {0}}, 38, "InGroupB < CG_MAX"},
                    GroupStopCase{"ComponentGroupNegativeInLane3", 28, {{0}, {1}, {2}, {-1}}, 37, "InGroupB >= 0"},
                    GroupStopCase{
                        "ComponentGroupHighestInLane1", 3, {{28}, {INT_MAX}, {0}, {0}}, 38, "InGroupB < CG_MAX"},
                    GroupStopCase{"FirstBadLaneDecides", 0, {{0}, {-7}, {CG_MAX}, {0}}, 37, "InGroupB >= 0"},
                    GroupStopCase{"RejectedBadLanesAreSkipped",
                                  0,
                                  {{CG_MAX, ByChannels}, {INT_MIN, ByOwner}, {0}, {1000}},
                                  38,
                                  "InGroupB < CG_MAX"}),
    [](const auto& Info) { return std::string(Info.param.Name); });
#else
TEST(ScanFour, NeedsSSE2)
{
    GTEST_SKIP() << "this build has no four-lane path";
}
#endif
} // namespace
