// The collision filter: channels, then owner, then groups, each test only reached when the previous
// ones pass; the group matrix read row by query, bit by component; the four group checks. Each case
// holds the plain rule and the component scan's scalar and four-lane paths to the same answer.

#include "CaseTables.h"
#include "Core/XJobShared/XBase/XPlatform.h"
#include "Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h"
#include "HandBuiltOctree.h"
#include "PlainModels.h"
#include "ScanHarness.h"
#include "TestSupport.h"

#include <cstdint>
#include <string>

namespace
{
using xtest::AnyFilter;

const std::string SetupFile = "Src/Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h";

std::string Failed(int Line, const std::string& Left, const std::string& Op, const std::string& Right)
{
    return xtest::FailedCheckLine(SetupFile, Line, Left + " " + Op + " " + Right);
}

/// Every group meets every group, except: group 3 may report group 5 but not the other way round, and
/// row 7 holds only bits 29 to 31, which no group reaches.
XCollisionGroupSetup TestMatrix()
{
    XCollisionGroupSetup Setup{};
    for (UINT& Row : Setup.Rows)
    {
        Row = (1u << CG_MAX) - 1u;
    }
    Setup.Rows[5] &= ~(1u << 3);
    Setup.Rows[7] = 0xE0000000u;
    return Setup;
}

struct FilterCase
{
    const char* Name;
    FXCollisionFilterInfo Query;
    FXCollisionFilterInfo Component;
    bool bAccepted;
};

XTEST_PRINT_CASE_BY_NAME(FilterCase)

/// A component whose box holds the query's location: the scan offers it exactly when the filter
/// accepts it.
CollisionComponent ComponentAtTheQuery(const FXCollisionFilterInfo& Filter)
{
    CollisionComponent Component{};
    Component.ComponentAABBMin = {-1.f, -1.f, -1.f, 0.f};
    Component.ComponentAABBMax = {1.f, 1.f, 1.f, 0.f};
    Component.FilterInfo = Filter;
    Component.SetOwner(77);
    return Component;
}

xtest::ScanQuery QueryAtTheOrigin(const FXCollisionFilterInfo& Filter)
{
    return {{0.f, 0.f, 0.f}, 2.f, Filter, 0};
}

class FilterTable : public testing::TestWithParam<FilterCase>
{
};

TEST_P(FilterTable, AcceptsExactlyWhenChannelsOwnerAndGroupsAllow)
{
    const FilterCase& Case = GetParam();
    EXPECT_EQ(xtest::PlainAcceptsComponent(TestMatrix(), Case.Query, Case.Component), Case.bAccepted);

    const CollisionComponent Component = ComponentAtTheQuery(Case.Component);
    xtest::ScanHarness Scalar(TestMatrix(), TestMatrix(), 0, QueryAtTheOrigin(Case.Query));
    Scalar.Scan.ScanOne(Component);
    Scalar.Scan.WriteCountsBack();
    EXPECT_EQ(Scalar.List->NumResultsOffered, Case.bAccepted ? 1 : 0) << "scalar path";
#if XJOB_HAS_SSE2
    const CollisionComponent Four[4] = {Component, Component, Component, Component};
    xtest::ScanHarness FourLanes(TestMatrix(), TestMatrix(), 0, QueryAtTheOrigin(Case.Query));
    FourLanes.Scan.ScanFour(Four);
    FourLanes.Scan.WriteCountsBack();
    EXPECT_EQ(FourLanes.List->NumResultsOffered, Case.bAccepted ? 4 : 0) << "four-lane path";
#endif
}

constexpr QWORD HighOwner = 0x100000007ull;

// Cases whose groups are out of range must be rejected before the group checks, or they would stop.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTable,
    testing::Values(
        FilterCase{"SharedChannelBit", AnyFilter(0, 0, 0x6), AnyFilter(0, 0, 0x4), true},
        FilterCase{"DisjointChannels", AnyFilter(0, 0, 0x3), AnyFilter(0, 0, 0xC), false},
        FilterCase{"QueryChannelMaskZero", AnyFilter(0, 0, 0), AnyFilter(0, 0, ~0u), false},
        FilterCase{"ChannelMaskZeroNeverReachesBadQueryGroup", AnyFilter(-4, 0, 0), AnyFilter(0, 0, ~0u), false},
        FilterCase{"ChannelMaskZeroNeverReachesBadComponentGroup", AnyFilter(0, 0, 1), AnyFilter(40, 0, 2), false},
        FilterCase{"SameNonZeroOwnerRejected", AnyFilter(0, 7), AnyFilter(0, 7), false},
        FilterCase{"SameOwnerNeverReachesBadGroup", AnyFilter(0, 7), AnyFilter(-1, 7), false},
        FilterCase{"OtherOwnerAccepted", AnyFilter(0, 7), AnyFilter(0, 8), true},
        FilterCase{"BothOwnersZeroAccepted", AnyFilter(0, 0), AnyFilter(0, 0), true},
        FilterCase{"QueryOwnerZeroAccepted", AnyFilter(0, 0), AnyFilter(0, 7), true},
        FilterCase{"ComponentOwnerZeroAccepted", AnyFilter(0, 7), AnyFilter(0, 0), true},
        FilterCase{"OwnersDifferOnlyInHighWord", AnyFilter(0, HighOwner), AnyFilter(0, 7), true},
        FilterCase{"OwnersEqualInAll64Bits", AnyFilter(0, HighOwner), AnyFilter(0, HighOwner), false},
        FilterCase{"RowOfQueryBitOfComponent", AnyFilter(3), AnyFilter(5), true},
        FilterCase{"SwappedGroupsOfAsymmetricMatrix", AnyFilter(5), AnyFilter(3), false},
        FilterCase{"HighestGroup", AnyFilter(28), AnyFilter(28), true},
        FilterCase{"BitsAboveGroupsNeverConsulted", AnyFilter(7), AnyFilter(28), false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct GroupCheckCase
{
    const char* Name;
    INT GroupA;
    INT GroupB;
    int Line;
    const char* Left;
    const char* Op;
    const char* Right;
};

XTEST_PRINT_CASE_BY_NAME(GroupCheckCase)

class GroupsCollideDeathTest : public testing::TestWithParam<GroupCheckCase>
{
};

// The checks run A >= 0, A < CG_MAX, B >= 0, B < CG_MAX; enumeration operands print no values.
TEST_P(GroupsCollideDeathTest, FirstFailingCheckStops)
{
    const GroupCheckCase& Case = GetParam();
    const XCollisionGroupSetup Setup = TestMatrix();
    EXPECT_CHECK_FAILS(
        Setup.GroupsCollide(static_cast<ECollisionGroup>(Case.GroupA), static_cast<ECollisionGroup>(Case.GroupB)),
        Failed(Case.Line, Case.Left, Case.Op, Case.Right), "(cannot print values)");
}

INSTANTIATE_TEST_SUITE_P(Cases, GroupsCollideDeathTest,
                         testing::Values(GroupCheckCase{"QueryNegative", -1, 0, 35, "InGroupA", ">=", "0"},
                                         GroupCheckCase{"QueryAtMax", 29, 0, 36, "InGroupA", "<", "CG_MAX"},
                                         GroupCheckCase{"ComponentNegative", 0, -1, 37, "InGroupB", ">=", "0"},
                                         GroupCheckCase{"ComponentAtMax", 0, 29, 38, "InGroupB", "<", "CG_MAX"},
                                         GroupCheckCase{"BothBadQueryFirst", -3, 40, 35, "InGroupA", ">=", "0"},
                                         GroupCheckCase{"QueryTooHighBeforeComponent", 31, -2, 36, "InGroupA", "<",
                                                        "CG_MAX"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A component with a bad group that passes the channel and owner tests stops the job, in the plain
// rule and in both paths of the scan.
TEST(XCollisionFilterDeathTest, BadGroupPastChannelsAndOwnerStops)
{
    const XCollisionGroupSetup Setup = TestMatrix();
    const std::string Expected = Failed(38, "InGroupB", "<", "CG_MAX");
    EXPECT_CHECK_FAILS(xtest::PlainAcceptsComponent(Setup, AnyFilter(0, 7), AnyFilter(29, 8)), Expected,
                       "(cannot print values)");
    const CollisionComponent Component = ComponentAtTheQuery(AnyFilter(29, 8));
    xtest::ScanHarness Scalar(Setup, Setup, 0, QueryAtTheOrigin(AnyFilter(0, 7)));
    EXPECT_CHECK_FAILS(Scalar.Scan.ScanOne(Component), Expected, "(cannot print values)");
#if XJOB_HAS_SSE2
    const CollisionComponent Four[4] = {Component, Component, Component, Component};
    xtest::ScanHarness FourLanes(Setup, Setup, 0, QueryAtTheOrigin(AnyFilter(0, 7)));
    EXPECT_CHECK_FAILS(FourLanes.Scan.ScanFour(Four), Expected, "(cannot print values)");
#endif
}

TEST(XOctreeGroupSetup, CheckFlagsBit24AloneSelectsTheSecondaryMatrix)
{
    alignas(16) XOctree Octree{};
    EXPECT_EQ(&Octree.GetCollisionGroupSetup(0), &Octree.CollisionGroupSetup);
    EXPECT_EQ(&Octree.GetCollisionGroupSetup(~CF_UseSecondaryGroupSetup), &Octree.CollisionGroupSetup);
    EXPECT_EQ(&Octree.GetCollisionGroupSetup(CF_UseSecondaryGroupSetup), &Octree.SecondaryCollisionGroupSetup);
    EXPECT_EQ(&Octree.GetCollisionGroupSetup(0x1200000u), &Octree.SecondaryCollisionGroupSetup);
}
} // namespace
