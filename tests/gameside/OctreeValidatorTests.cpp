// The octree validator: a built octree passes; each hand-made fault of the record, a node or a
// component is reported in readable words, cycles and shared blocks included, without crashing.

#include "CaseTables.h"
#include "HandBuiltOctree.h"
#include "OctreeBuilder.h"
#include "OctreeValidator.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using xgame::ComponentDesc;

/// A deep octree: four clusters of small boxes, at most four components per leaf, nothing folded.
xgame::BuiltOctree ClusteredOctree()
{
    // Four hundred components are made, so a count one too high reads 401 against 400, and
    // faulting every component gives 400 problems.
    std::vector<ComponentDesc> Components;
    const float Clusters[4][3] = {
        {-100000.f, 50000.f, 3000.f}, {20000.f, 20000.f, 20000.f}, {150000.f, -90000.f, 0.f}, {0.f, 0.f, -200000.f}};
    for (int i = 0; i < 400; ++i)
    {
        const float* Centre = Clusters[i % 4];
        // The spread runs from -1000 to 1000 and changes with each index: i = 1 gives 37 - 1000 =
        // -963, i = 2 gives 74 - 1000 = -926.
        const float Spread = static_cast<float>((i * 37) % 2001 - 1000);
        ComponentDesc Component{};
        Component.Min = {Centre[0] + Spread, Centre[1] - Spread * 0.5f, Centre[2] + Spread * 0.25f};
        Component.Max = {Component.Min.X + 5.f, Component.Min.Y + 3.f, Component.Min.Z + 8.f};
        Component.Filter = xgame::MakeFilterInfo(i % CG_MAX, 0, 1u);
        // Owners run from 1 to 400, so no component gets owner 0.
        Component.Owner = static_cast<QWORD>(i + 1);
        Components.push_back(Component);
    }
    const XCollisionGroupSetup Setup = xgame::MakeUniformGroupSetup(~0u);
    return xgame::BuildOctree(Components, Setup, Setup, 5, {13, 4, 0.f});
}

/// Index of the first node after the root that has children.
int InnerNode(const xgame::BuiltOctree& Octree)
{
    const auto Nodes = Octree.Nodes();
    // The search starts at 1 to skip the root at index 0. It returns -1 when no other node has
    // children.
    for (std::size_t Index = 1; Index < Nodes.size(); ++Index)
    {
        if (Nodes[Index].ChildBlockIndex != XOctreeNode::NoChildren)
        {
            return static_cast<int>(Index);
        }
    }
    return -1;
}

/// Index of the first node after the root that holds components.
int HoldingNode(const xgame::BuiltOctree& Octree)
{
    const auto Nodes = Octree.Nodes();
    for (std::size_t Index = 1; Index < Nodes.size(); ++Index)
    {
        // The search returns -1 when only the root holds components, or none do.
        if (Nodes[Index].NumComponents > 0)
        {
            return static_cast<int>(Index);
        }
    }
    return -1;
}

/// Index of a child of the root without children of its own.
int LeafChildOfRoot(const xgame::BuiltOctree& Octree)
{
    // The root's children are nodes 1 .. 8, its child block 0. A block B covers nodes 8B+1 ..
    // 8B+8.
    for (int Index = 1; Index <= 8; ++Index)
    {
        if (Octree.Nodes()[static_cast<std::size_t>(Index)].ChildBlockIndex == XOctreeNode::NoChildren)
        {
            return Index;
        }
    }
    return -1;
}

// Gives a writable reference to the first component a node holds. The node's read-only pointer
// becomes an index by subtracting the start of the component array. The node must hold components
// inside that array; HoldingNode supplies such a node.
CollisionComponent& FirstComponentOf(xgame::BuiltOctree& Octree, int Node)
{
    const CollisionComponent* Record = Octree.Nodes()[static_cast<std::size_t>(Node)].Components();
    return Octree.MutableComponents()[static_cast<std::size_t>(Record - Octree.Components().data())];
}

TEST(ValidateOctree, AcceptsBuiltOctrees)
{
    const xgame::BuiltOctree Octree = ClusteredOctree();
    // A depth above 3 makes the check walk several levels of nested child blocks.
    ASSERT_GT(Octree.GetStats().Depth, 3);
    EXPECT_THAT(xgame::ValidateOctree(Octree.Record()), testing::IsEmpty());
}

// Corrupt makes one fault in a freshly built octree. Problem is a piece of text that at least one
// reported problem must contain.
struct CorruptionCase
{
    const char* Name;
    std::function<void(xgame::BuiltOctree&)> Corrupt;
    const char* Problem;
};

XTEST_PRINT_CASE_BY_NAME(CorruptionCase)

class ValidateOctreeReports : public testing::TestWithParam<CorruptionCase>
{
};

TEST_P(ValidateOctreeReports, TheFault)
{
    xgame::BuiltOctree Octree = ClusteredOctree();
    // The corruptions need an inner node that is itself a child of the root, and a child of the
    // root that is a leaf. The shared-block and cycle cases build their faults from these two
    // nodes.
    ASSERT_GT(InnerNode(Octree), 0);
    ASSERT_LE(InnerNode(Octree), 8);
    ASSERT_GT(LeafChildOfRoot(Octree), 0);
    GetParam().Corrupt(Octree);
    // Other problems may be reported alongside; the test only needs one text that names this
    // fault.
    EXPECT_THAT(xgame::ValidateOctree(Octree.Record()), testing::Contains(testing::HasSubstr(GetParam().Problem)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateOctreeReports,
    testing::Values(
        CorruptionCase{"NullNodeArray", [](auto& O) { O.MutableRecord().Nodes.Data = nullptr; },
                       "node array address is null"},
        CorruptionCase{"NoNodes", [](auto& O) { O.MutableRecord().Nodes.ArrayNum = 0; }, "node array holds 0 nodes"},
        CorruptionCase{"AllBoxW", [](auto& O) { O.MutableRecord().AllComponentsBoxMax.W = 1.f; },
                       "all-components box W lanes are 0 and 1"},
        CorruptionCase{"SectionOutOfRange", [](auto& O) { O.MutableRecord().FloatingSectionIndex = 128; },
                       "floating section index 128"},
        CorruptionCase{"TotalTooHigh", [](auto& O) { ++O.MutableRecord().TotalNumComponents; },
                       "TotalNumComponents is 401 but the nodes reachable from the root hold 400 components"},
        CorruptionCase{"ComponentLeftItsLooseBox",
                       [](auto& O) {
                           CollisionComponent& C = FirstComponentOf(O, HoldingNode(O));
                           // Min and max move by the same amount, so the box keeps its size and
                           // stays upright. Only its place changes, far beyond every cluster and
                           // so outside the node's loose box.
                           C.ComponentAABBMin.X += 600000.f;
                           C.ComponentAABBMax.X += 600000.f;
                       },
                       "is outside the node's loose box"},
        CorruptionCase{"ComponentOutsideAllBox", [](auto& O) { O.MutableRecord().AllComponentsBoxMax.Y -= 100.f; },
                       "is outside the all-components box"},
        CorruptionCase{"ComponentW", [](auto& O) { FirstComponentOf(O, HoldingNode(O)).ComponentAABBMin.W = 2.f; },
                       "box W lanes are 2 and 0, expected 0"},
        CorruptionCase{"ComponentInverted",
                       [](auto& O) {
                           CollisionComponent& C = FirstComponentOf(O, HoldingNode(O));
                           // The minimum ends exactly 1 above the maximum on Z, so only the
                           // inverted-box rule is broken.
                           C.ComponentAABBMin.Z = C.ComponentAABBMax.Z + 1.f;
                       },
                       "has a minimum above its maximum"},
        CorruptionCase{"ComponentNaN",
                       [](auto& O) { FirstComponentOf(O, HoldingNode(O)).ComponentAABBMax.Y = std::nanf(""); },
                       "is not finite"},
        CorruptionCase{"GroupAtMax",
                       [](auto& O) { FirstComponentOf(O, HoldingNode(O)).FilterInfo.CollisionGroup = 29; },
                       "collision group 29 is outside 0 .. 28"},
        CorruptionCase{"NegativeCount",
                       [](auto& O) { O.MutableNodes()[static_cast<std::size_t>(HoldingNode(O))].NumComponents = -2; },
                       "component count -2 is negative"},
        CorruptionCase{
            "NullComponents",
            [](auto& O) { O.MutableNodes()[static_cast<std::size_t>(HoldingNode(O))].SetComponents(nullptr); },
            "components at a null address"},
        CorruptionCase{
            "ChildBlockPastTheArray",
            [](auto& O) { O.MutableNodes()[static_cast<std::size_t>(InnerNode(O))].ChildBlockIndex = 0xFFFE; },
            "child block 65534 needs nodes 524273 .. 524280"},
        CorruptionCase{"SharedChildBlock",
                       [](auto& O) {
                           // Two children of the root with one block between them.
                           const int Inner = InnerNode(O);
                           // The leaf child now points at the inner node's child block. The walk
                           // from the root therefore reaches those eight nodes a second time.
                           O.MutableNodes()[static_cast<std::size_t>(LeafChildOfRoot(O))].ChildBlockIndex =
                               O.Nodes()[static_cast<std::size_t>(Inner)].ChildBlockIndex;
                       },
                       "already reached another way"},
        CorruptionCase{"CycleThroughOwnBlock",
                       [](auto& O) {
                           // A child of the root whose children are the root's children again, itself included.
                           O.MutableNodes()[static_cast<std::size_t>(InnerNode(O))].ChildBlockIndex = 0;
                       },
                       "already reached another way"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A chain of single children reaching depth 14 could overflow a query's stack.
TEST(ValidateOctree, ReportsNodesBelowDepthThirteen)
{
    // The octree holds the root plus fourteen blocks of eight: 1 + 112 = 113 nodes.
    xtest::HandBuiltOctree Octree(1 + 8 * 14);
    XVector3 Centre{0.f, 0.f, 0.f};
    float Extent = XOctree::RootExtent;
    for (int Depth = 0; Depth < 14; ++Depth)
    {
        // Node 8 * Depth gets block Depth; at depth 0 this is the root. That node is the last one
        // of the block above, so the chain always goes through the eighth child: nodes 0, 8, 16 ..
        // 104, ending at node 112 on depth 14.
        Octree.SetChildBlock(Depth == 0 ? 0 : Depth * 8, Depth);
        Extent *= 0.5f;
        // Each step halves the extent and moves the centre by the new extent on all three axes.
        // The point follows the eighth child down, and the component is placed in the node the
        // chain reaches.
        Centre = {Centre.X + Extent, Centre.Y + Extent, Centre.Z + Extent};
    }
    Octree.AddComponent(14 * 8, Centre, Centre, 1);
    Octree.Finish();
    EXPECT_THAT(xgame::ValidateOctree(Octree.Record),
                testing::ElementsAre("node 112: depth 14 is beyond 13 (a query could overflow its 96-frame stack)"));
}

// With many faults the list keeps the first hundred texts and counts the rest.
TEST(ValidateOctree, ListsAHundredProblemsAndCountsTheRest)
{
    xgame::BuiltOctree Octree = ClusteredOctree();
    for (CollisionComponent& Component : Octree.MutableComponents())
    {
        // Group -1 breaks every one of the 400 components: 100 texts are kept and 300 are only
        // counted, plus one summary line, 101 entries in all.
        Component.FilterInfo.CollisionGroup = -1;
    }
    const std::vector<std::string> Problems = xgame::ValidateOctree(Octree.Record());
    ASSERT_EQ(Problems.size(), 101u);
    EXPECT_EQ(Problems.back(), "... and 300 further problems");
}

TEST(ValidateOctree, EmptyOctreeIsValidButComponentsMustBeCounted)
{
    xtest::HandBuiltOctree Octree(1);
    Octree.Finish();
    EXPECT_THAT(xgame::ValidateOctree(Octree.Record), testing::IsEmpty());
    Octree.AddComponent(0, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, 1);
    Octree.Finish();
    // The total is overwritten after Finish, so the miscount is the only fault left.
    Octree.Record.TotalNumComponents = 0;
    EXPECT_THAT(
        xgame::ValidateOctree(Octree.Record),
        testing::ElementsAre("TotalNumComponents is 0 but the nodes reachable from the root hold 1 components"));
}
} // namespace
