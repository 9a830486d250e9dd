#include "OctreeBuilder.h"

#include "OctreeGeometry.h"
#include "OctreePlan.h"
#include "OctreeValidator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace xgame
{
FXCollisionFilterInfo MakeFilterInfo(INT CollisionGroup, QWORD OwnerId, UINT ChannelMask)
{
    FXCollisionFilterInfo Filter{};
    Filter.CollisionGroup = CollisionGroup;
    Filter.SetOwnerId(OwnerId);
    Filter.ChannelMask = ChannelMask;
    return Filter;
}

XCollisionGroupSetup MakeUniformGroupSetup(UINT Row)
{
    XCollisionGroupSetup Setup{};
    std::fill(std::begin(Setup.Rows), std::end(Setup.Rows), Row);
    return Setup;
}

namespace
{
constexpr std::size_t StorageAlignment = 64;

/// Child block indices run from 0 to 0xFFFE; 0xFFFF marks a node without children.
constexpr int MaxChildBlocks = XOctreeNode::NoChildren;

void CheckArguments(std::span<const ComponentDesc> Components, INT FloatingSectionIndex, const BuildOptions& Options)
{
    CheckBuildOptions(Options);
    if (FloatingSectionIndex < 0 || FloatingSectionIndex > 127)
    {
        throw std::invalid_argument("BuildOctree: floating section index " + std::to_string(FloatingSectionIndex) +
                                    " is outside 0 .. 127");
    }
    if (Components.size() > static_cast<std::size_t>(std::numeric_limits<INT>::max()))
    {
        throw std::invalid_argument("BuildOctree: too many components");
    }
    for (std::size_t Index = 0; Index < Components.size(); ++Index)
    {
        CheckComponent(Components[Index], "BuildOctree: component " + std::to_string(Index));
    }
}

/// Decides where every component goes.
///
/// Placement policy, chosen for query speed. A query visits every node whose loose box its query box
/// touches and tests every component the filter lets through in each visited node; a node costs its
/// pop, eight loose-box tests and a read of each touched child. So:
/// - A node that receives at most MaxLeafComponents components keeps them all and stays a leaf: below
///   that, testing a few components is cheaper than visiting and testing more nodes.
/// - Otherwise every component goes one level down into the child whose octant holds its box's centre,
///   if that child's loose box holds the whole box (with the loose box at twice the cube's size, any
///   box no larger than the child's cube fits); the rest stay. Repeating this puts a component in the
///   deepest node whose loose box contains it, so a query meets it only when its query box comes near.
/// - A node splits only when at least one component goes down, so no block of eight is made for
///   nothing; its siblings without components are the only empty leaves, and the query skips them
///   without pushing them.
/// - Components that do not lie inside the fixed root cube stay at the root, and nothing goes below
///   MaxDepth (at most XOctree::MaxWalkableDepth, which every query's stack can walk).
class OctreePlanner
{
public:
    OctreePlanner(std::span<const ComponentDesc> InComponents, const BuildOptions& InOptions)
        : Components(InComponents)
        , Options(InOptions)
    {
        Nodes.emplace_back();
        Nodes[0].Cube = RootCube();
    }

    void Place(int NodeIndex, std::vector<int> Incoming)
    {
        const int Depth = Nodes[static_cast<std::size_t>(NodeIndex)].Depth;
        if (Incoming.size() <= static_cast<std::size_t>(Options.MaxLeafComponents) || Depth >= Options.MaxDepth ||
            NumBlocks >= MaxChildBlocks)
        {
            Nodes[static_cast<std::size_t>(NodeIndex)].Components = std::move(Incoming);
            return;
        }

        const NodeCube Cube = Nodes[static_cast<std::size_t>(NodeIndex)].Cube;
        std::array<NodeCube, XOctree::TC_MaxChildNodes> ChildCubes{};
        for (int i = 0; i < XOctree::TC_MaxChildNodes; ++i)
        {
            ChildCubes[static_cast<std::size_t>(i)] = ChildCube(Cube, i);
        }
        std::array<std::vector<int>, XOctree::TC_MaxChildNodes> ChildLists;
        std::vector<int> Stays;
        bool bAnyGoesDown = false;
        for (const int ComponentIndex : Incoming)
        {
            const Box3 Box = BoxOf(Components[static_cast<std::size_t>(ComponentIndex)]);
            if (Depth == 0 && !LiesWithin(Box, CubeBox(Cube)))
            {
                Stays.push_back(ComponentIndex);
                continue;
            }
            const int Octant = OctantOfCentre(Box, Cube);
            if (LiesWithin(Box, LooseBox(ChildCubes[static_cast<std::size_t>(Octant)])))
            {
                ChildLists[static_cast<std::size_t>(Octant)].push_back(ComponentIndex);
                bAnyGoesDown = true;
            }
            else
            {
                Stays.push_back(ComponentIndex);
            }
        }
        if (!bAnyGoesDown)
        {
            Nodes[static_cast<std::size_t>(NodeIndex)].Components = std::move(Incoming);
            return;
        }

        // Blocks are numbered in the order nodes split, so block b's nodes are 8b + 1 .. 8b + 8.
        const int Block = NumBlocks++;
        const int FirstChild = Block * XOctree::TC_MaxChildNodes + 1;
        Nodes.resize(static_cast<std::size_t>(FirstChild + XOctree::TC_MaxChildNodes));
        for (int i = 0; i < XOctree::TC_MaxChildNodes; ++i)
        {
            PlanNode& Child = Nodes[static_cast<std::size_t>(FirstChild + i)];
            Child.Depth = Depth + 1;
            Child.Cube = ChildCubes[static_cast<std::size_t>(i)];
        }
        Nodes[static_cast<std::size_t>(NodeIndex)].Components = std::move(Stays);
        Nodes[static_cast<std::size_t>(NodeIndex)].ChildBlock = Block;
        // Child 7 first, as the query walks them: its subtree's blocks then follow this one in memory.
        for (int i = XOctree::TC_MaxChildNodes - 1; i >= 0; --i)
        {
            Place(FirstChild + i, std::move(ChildLists[static_cast<std::size_t>(i)]));
        }
    }

    std::vector<PlanNode> Nodes;

private:
    std::span<const ComponentDesc> Components;
    const BuildOptions& Options;
    int NumBlocks = 0;
};

/// Folds subtrees of a placed plan into their top nodes where that makes typical queries cheaper.
///
/// How often a query visits a node is estimated with sample queries of the typical radius centred on
/// components (spread evenly over the input): queries are taken to be spread like the components they
/// look for. Each sample walks the plan as the job walks an octree, and every node
/// whose loose box it touches counts a visit. A subtree's cost is its nodes' visits times the cost of a
/// visit, its children's reads and pushes, and its components' tests; folded, it is the top node's
/// visits times the test of every component below. Bottom up, each subtree keeps the cheaper form.
///
/// A folded node holds the subtree's components in the order a query walks them: its own, then the
/// subtree of child 7, then 6 and so on, each in the same order recursively. A query that reaches any
/// of those components reaches the folded node first (its loose box holds every loose box below), so
/// it meets the same components in the same order, and its output is unchanged.
class OctreeFolder
{
public:
    /// Sample queries per octree: one per eight components, within these bounds (and at most one per
    /// component).
    static constexpr std::size_t MinSampleQueries = 256;
    static constexpr std::size_t MaxSampleQueries = 2048;

    OctreeFolder(std::span<const ComponentDesc> InComponents, std::vector<PlanNode>& InNodes, float InRadius)
        : Components(InComponents)
        , Nodes(InNodes)
        , Radius(InRadius)
        , Visits(InNodes.size(), 0.0)
    {
    }

    void Fold()
    {
        if (Nodes[0].ChildBlock < 0 || Components.empty())
        {
            return;
        }
        // Child i's loose box is, on each axis, that of the negative or the positive half of its parent:
        // two interval tests per axis decide all eight children, as in the job.
        struct Halves
        {
            Box3 Negative;
            Box3 Positive;
        };
        std::vector<Halves> HalvesOf(Nodes.size());
        for (std::size_t Index = 0; Index < Nodes.size(); ++Index)
        {
            if (Nodes[Index].ChildBlock >= 0)
            {
                HalvesOf[Index] = {LooseBox(ChildCube(Nodes[Index].Cube, 0)),
                                   LooseBox(ChildCube(Nodes[Index].Cube, 7))};
            }
        }
        // Bit i of ChildrenTouched[n | p << 3]: child i touched when the negative half touches on the
        // axes of n's bits and the positive half on those of p's (bit 0 X, 1 Y, 2 Z).
        std::array<std::uint8_t, 64> ChildrenTouched{};
        for (int Touch = 0; Touch < 64; ++Touch)
        {
            for (int i = 0; i < XOctree::TC_MaxChildNodes; ++i)
            {
                const int Sides[3] = {(i & 4) != 0 ? Touch >> 3 : Touch, (i & 2) != 0 ? Touch >> 3 : Touch,
                                      (i & 1) != 0 ? Touch >> 3 : Touch};
                if ((Sides[0] & 1) != 0 && (Sides[1] & 2) != 0 && (Sides[2] & 4) != 0)
                {
                    ChildrenTouched[static_cast<std::size_t>(Touch)] |= static_cast<std::uint8_t>(1u << i);
                }
            }
        }

        const std::size_t Samples = std::min(
            std::clamp<std::size_t>(Components.size() / 8, MinSampleQueries, MaxSampleQueries), Components.size());
        const std::size_t Stride = (Components.size() + Samples - 1) / Samples;
        std::vector<int> Pending;
        for (std::size_t Index = 0; Index < Components.size(); Index += Stride)
        {
            const Box3 Box = BoxOf(Components[Index]);
            Box3 Query{};
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                const float Centre = 0.5f * (Box.Min[Axis] + Box.Max[Axis]);
                Query.Min[Axis] = Centre - Radius;
                Query.Max[Axis] = Centre + Radius;
            }
            // The root's box holds every component centre, so the sample passes the root test.
            Visits[0] += 1.0;
            Pending.assign(1, 0);
            while (!Pending.empty())
            {
                const int NodeIndex = Pending.back();
                Pending.pop_back();
                const PlanNode& Node = Nodes[static_cast<std::size_t>(NodeIndex)];
                if (Node.ChildBlock < 0)
                {
                    continue;
                }
                const Halves& H = HalvesOf[static_cast<std::size_t>(NodeIndex)];
                unsigned Touch = 0;
                for (int Axis = 0; Axis < 3; ++Axis)
                {
                    const bool bNegative =
                        !(H.Negative.Max[Axis] < Query.Min[Axis] || Query.Max[Axis] < H.Negative.Min[Axis]);
                    const bool bPositive =
                        !(H.Positive.Max[Axis] < Query.Min[Axis] || Query.Max[Axis] < H.Positive.Min[Axis]);
                    Touch |= (bNegative ? 1u : 0u) << Axis;
                    Touch |= (bPositive ? 8u : 0u) << Axis;
                }
                for (unsigned Touched = ChildrenTouched[Touch]; Touched != 0; Touched &= Touched - 1)
                {
                    const int ChildIndex = Child(Node, std::countr_zero(Touched));
                    Visits[static_cast<std::size_t>(ChildIndex)] += 1.0;
                    if (!IsEmptyLeaf(Nodes[static_cast<std::size_t>(ChildIndex)]))
                    {
                        Pending.push_back(ChildIndex);
                    }
                }
            }
        }
        Cost(0);
    }

private:
    int Child(const PlanNode& Node, int i) const { return Node.ChildBlock * XOctree::TC_MaxChildNodes + 1 + i; }

    static bool IsEmptyLeaf(const PlanNode& Node) { return Node.Components.empty() && Node.ChildBlock < 0; }

    /// The cheaper cost of the subtree at NodeIndex, folding it when that is cheaper (never the root).
    /// Also returns, through Below, the number of components in the subtree.
    double Cost(int NodeIndex, std::size_t* Below = nullptr)
    {
        PlanNode& Node = Nodes[static_cast<std::size_t>(NodeIndex)];
        const double Visited = Visits[static_cast<std::size_t>(NodeIndex)];
        std::size_t Total = Node.Components.size();
        double AsPlaced =
            Visited * (WalkCosts::Node + static_cast<double>(Node.Components.size()) * WalkCosts::Component);
        if (Node.ChildBlock >= 0)
        {
            AsPlaced += Visited * WalkCosts::ChildTests;
            for (int i = 0; i < XOctree::TC_MaxChildNodes; ++i)
            {
                const int ChildIndex = Child(Node, i);
                const double ChildVisits = Visits[static_cast<std::size_t>(ChildIndex)];
                AsPlaced += ChildVisits * WalkCosts::ChildRead;
                if (!IsEmptyLeaf(Nodes[static_cast<std::size_t>(ChildIndex)]))
                {
                    std::size_t ChildBelow = 0;
                    AsPlaced += ChildVisits * WalkCosts::Push + Cost(ChildIndex, &ChildBelow);
                    Total += ChildBelow;
                }
            }
        }
        if (Below != nullptr)
        {
            *Below = Total;
        }
        const double Folded = Visited * (WalkCosts::Node + static_cast<double>(Total) * WalkCosts::Component);
        if (NodeIndex == 0 || Node.ChildBlock < 0 || Folded >= AsPlaced)
        {
            return AsPlaced;
        }
        std::vector<int> InWalkOrder;
        InWalkOrder.reserve(Total);
        Gather(NodeIndex, InWalkOrder);
        Node.Components = std::move(InWalkOrder);
        Node.ChildBlock = -1;
        return Folded;
    }

    /// Appends the subtree's components in the order a query meets them.
    void Gather(int NodeIndex, std::vector<int>& Out) const
    {
        const PlanNode& Node = Nodes[static_cast<std::size_t>(NodeIndex)];
        Out.insert(Out.end(), Node.Components.begin(), Node.Components.end());
        if (Node.ChildBlock >= 0)
        {
            for (int i = XOctree::TC_MaxChildNodes - 1; i >= 0; --i)
            {
                Gather(Child(Node, i), Out);
            }
        }
    }

    std::span<const ComponentDesc> Components;
    std::vector<PlanNode>& Nodes;
    float Radius;
    std::vector<double> Visits;
};

/// The plan's nodes that are still reachable, with blocks renumbered in the order the query walks them
/// (block b's nodes are 8b + 1 .. 8b + 8).
std::vector<PlanNode> Compact(std::vector<PlanNode>& Plan)
{
    std::vector<PlanNode> Kept;
    Kept.reserve(Plan.size());
    Kept.push_back(std::move(Plan[0]));
    // (old index, new index) of nodes whose children are still to be copied, in walk order.
    std::vector<std::pair<int, int>> Pending{{0, 0}};
    while (!Pending.empty())
    {
        const auto [OldIndex, NewIndex] = Pending.back();
        Pending.pop_back();
        const int OldBlock = Kept[static_cast<std::size_t>(NewIndex)].ChildBlock;
        if (OldBlock < 0)
        {
            continue;
        }
        const int NewBlock = static_cast<int>((Kept.size() - 1) / XOctree::TC_MaxChildNodes);
        Kept[static_cast<std::size_t>(NewIndex)].ChildBlock = NewBlock;
        const int OldFirst = OldBlock * XOctree::TC_MaxChildNodes + 1;
        const int NewFirst = static_cast<int>(Kept.size());
        for (int i = 0; i < XOctree::TC_MaxChildNodes; ++i)
        {
            Kept.push_back(std::move(Plan[static_cast<std::size_t>(OldFirst + i)]));
        }
        for (int i = 0; i < XOctree::TC_MaxChildNodes; ++i)
        {
            Pending.emplace_back(OldFirst + i, NewFirst + i);
        }
        (void)OldIndex;
    }
    return Kept;
}

/// Largest magnitude of any corner lane, for the widening step's size.
float LargestMagnitude(const XVector4& Min, const XVector4& Max)
{
    return std::max(
        {std::fabs(Min.X), std::fabs(Min.Y), std::fabs(Min.Z), std::fabs(Max.X), std::fabs(Max.Y), std::fabs(Max.Z)});
}

/// The all-components box, widened where the query's recentred root box (halved and rebuilt in single
/// precision) would otherwise fall short of a component. The first steps widen by one unit in the last
/// place of each corner, which gives the tightest box for nearly every world. The rounding of the
/// recentring is bounded by the largest corner's magnitude, not the short side's, so a box such as
/// -1000 .. 0.1 needs more than single steps at 0.1: after those, each step widens by twice the last,
/// starting at a unit of the largest magnitude, which holds every finite box within a few steps.
std::pair<XVector4, XVector4> AllComponentsBox(std::span<const ComponentDesc> Components)
{
    if (Components.empty())
    {
        return {XVector4{0.f, 0.f, 0.f, 0.f}, XVector4{0.f, 0.f, 0.f, 0.f}};
    }
    Box3 Tight = BoxOf(Components[0]);
    for (const ComponentDesc& Component : Components)
    {
        const Box3 Box = BoxOf(Component);
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            Tight.Min[Axis] = std::min(Tight.Min[Axis], Box.Min[Axis]);
            Tight.Max[Axis] = std::max(Tight.Max[Axis], Box.Max[Axis]);
        }
    }
    return WidenedAllComponentsBox(Tight);
}

/// Plan nodes in the order the query walks them: pre-order, child 7 first.
std::vector<int> WalkOrder(const std::vector<PlanNode>& Nodes)
{
    std::vector<int> Order;
    Order.reserve(Nodes.size());
    std::vector<int> Pending{0};
    while (!Pending.empty())
    {
        const int NodeIndex = Pending.back();
        Pending.pop_back();
        Order.push_back(NodeIndex);
        const PlanNode& Node = Nodes[static_cast<std::size_t>(NodeIndex)];
        if (Node.ChildBlock >= 0)
        {
            for (int i = 0; i < XOctree::TC_MaxChildNodes; ++i)
            {
                Pending.push_back(Node.ChildBlock * XOctree::TC_MaxChildNodes + 1 + i);
            }
        }
    }
    return Order;
}
} // namespace

void BuiltOctree::FreeAligned::operator()(std::byte* Block) const
{
    ::operator delete[](Block, std::align_val_t{StorageAlignment});
}

BuiltOctree::BuiltOctree(std::size_t NodeCount, std::size_t ComponentCount)
    : NodesOffset(sizeof(XOctree))
    , NumComponents(ComponentCount)
{
    static_assert(sizeof(XOctree) % alignof(XOctreeNode) == 0);
    const std::size_t NodesEnd = NodesOffset + NodeCount * sizeof(XOctreeNode);
    ComponentsOffset = (NodesEnd + StorageAlignment - 1) / StorageAlignment * StorageAlignment;
    const std::size_t Size = ComponentsOffset + ComponentCount * sizeof(CollisionComponent);
    Storage.reset(static_cast<std::byte*>(::operator new[](Size, std::align_val_t{StorageAlignment})));
    std::memset(Storage.get(), 0, Size);
    new (Storage.get()) XOctree{};
    std::uninitialized_value_construct_n(NodesPtr(), NodeCount);
    std::uninitialized_value_construct_n(ComponentsPtr(), ComponentCount);
    Stats.NodeCount = static_cast<int>(NodeCount);
}

class OctreeLayoutWriter
{
public:
    static BuiltOctree Write(std::span<const ComponentDesc> Components, const std::vector<PlanNode>& Plan,
                             const XCollisionGroupSetup& Primary, const XCollisionGroupSetup& Secondary,
                             INT FloatingSectionIndex)
    {
        BuiltOctree Octree(Plan.size(), Components.size());
        XOctreeNode* Nodes = Octree.NodesPtr();
        CollisionComponent* Records = Octree.ComponentsPtr();
        OctreeStats& Stats = Octree.Stats;

        // Component records node after node, in the order the query meets the nodes.
        std::size_t NextRecord = 0;
        for (const int NodeIndex : WalkOrder(Plan))
        {
            const PlanNode& Planned = Plan[static_cast<std::size_t>(NodeIndex)];
            XOctreeNode& Node = Nodes[NodeIndex];
            Node.NumComponents = static_cast<INT>(Planned.Components.size());
            Node.SetComponents(Planned.Components.empty() ? nullptr : Records + NextRecord);
            Node.ChildBlockIndex =
                Planned.ChildBlock < 0 ? XOctreeNode::NoChildren : static_cast<std::uint16_t>(Planned.ChildBlock);
            for (const int ComponentIndex : Planned.Components)
            {
                const ComponentDesc& Desc = Components[static_cast<std::size_t>(ComponentIndex)];
                CollisionComponent& Record = Records[NextRecord++];
                Record.ComponentAABBMin = {Desc.Min.X, Desc.Min.Y, Desc.Min.Z, 0.f};
                Record.ComponentAABBMax = {Desc.Max.X, Desc.Max.Y, Desc.Max.Z, 0.f};
                Record.FilterInfo = Desc.Filter;
                Record.SetOwner(Desc.Owner);
            }

            Stats.Depth = std::max(Stats.Depth, Planned.Depth);
            Stats.NodesWithComponents += Planned.Components.empty() ? 0 : 1;
            Stats.EmptyLeaves += Planned.Components.empty() && Planned.ChildBlock < 0 ? 1 : 0;
            Stats.MaxComponentsInNode = std::max(Stats.MaxComponentsInNode, Node.NumComponents);
        }
        Stats.ComponentsAtRoot = Nodes[0].NumComponents;

        XOctree& Record = *Octree.RecordPtr();
        std::tie(Record.AllComponentsBoxMin, Record.AllComponentsBoxMax) = AllComponentsBox(Components);
        Record.CollisionGroupSetup = Primary;
        Record.SecondaryCollisionGroupSetup = Secondary;
        Record.Nodes.Data = Nodes;
        Record.Nodes.ArrayNum = static_cast<INT>(Plan.size());
        Record.TotalNumComponents = static_cast<UINT>(Components.size());
        Record.FloatingSectionIndex = FloatingSectionIndex;
        return Octree;
    }
};

BuiltOctree BuildOctree(std::span<const ComponentDesc> Components, const XCollisionGroupSetup& Primary,
                        const XCollisionGroupSetup& Secondary, INT FloatingSectionIndex, const BuildOptions& Options)
{
    CheckArguments(Components, FloatingSectionIndex, Options);
    const std::vector<PlanNode> Plan = PlanOctree(Components, Options);
    return OctreeLayoutWriter::Write(Components, Plan, Primary, Secondary, FloatingSectionIndex);
}

Box3 BoxOf(const ComponentDesc& Component)
{
    return {{Component.Min.X, Component.Min.Y, Component.Min.Z}, {Component.Max.X, Component.Max.Y, Component.Max.Z}};
}

Box3 CubeBox(const NodeCube& Cube)
{
    Box3 Box{};
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        Box.Min[Axis] = Cube.Center[Axis] - Cube.Extent;
        Box.Max[Axis] = Cube.Center[Axis] + Cube.Extent;
    }
    return Box;
}

int OctantOfCentre(const Box3& Box, const NodeCube& Cube)
{
    const int AxisBits[3] = {4, 2, 1};
    int Octant = 0;
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        const double Centre = 0.5 * (static_cast<double>(Box.Min[Axis]) + static_cast<double>(Box.Max[Axis]));
        if (Centre >= static_cast<double>(Cube.Center[Axis]))
        {
            Octant |= AxisBits[Axis];
        }
    }
    return Octant;
}

void CheckBuildOptions(const BuildOptions& Options)
{
    if (Options.MaxDepth < 0 || Options.MaxDepth > MaxOctreeDepth)
    {
        throw std::invalid_argument("BuildOctree: MaxDepth " + std::to_string(Options.MaxDepth) + " is outside 0 .. " +
                                    std::to_string(MaxOctreeDepth));
    }
    if (Options.MaxLeafComponents < 1)
    {
        throw std::invalid_argument("BuildOctree: MaxLeafComponents must be at least 1");
    }
    if (!(Options.TypicalQueryRadius >= 0.f) || !std::isfinite(Options.TypicalQueryRadius))
    {
        throw std::invalid_argument("BuildOctree: TypicalQueryRadius must be finite and not negative");
    }
}

void CheckComponent(const ComponentDesc& Component, std::string_view Which)
{
    const Box3 Box = BoxOf(Component);
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        if (!std::isfinite(Box.Min[Axis]) || !std::isfinite(Box.Max[Axis]))
        {
            throw std::invalid_argument(std::string(Which) + " has a box corner that is not finite");
        }
        if (Box.Min[Axis] > Box.Max[Axis])
        {
            throw std::invalid_argument(std::string(Which) + " has a box minimum above its maximum on axis " +
                                        std::string(1, "XYZ"[Axis]));
        }
    }
    if (Component.Filter.CollisionGroup < 0 || Component.Filter.CollisionGroup >= CG_MAX)
    {
        throw std::invalid_argument(std::string(Which) + " has collision group " +
                                    std::to_string(Component.Filter.CollisionGroup) + ", outside 0 .. 28");
    }
}

std::vector<PlanNode> PlanOctree(std::span<const ComponentDesc> Components, const BuildOptions& Options)
{
    OctreePlanner Planner(Components, Options);
    std::vector<int> All(Components.size());
    for (std::size_t Index = 0; Index < All.size(); ++Index)
    {
        All[Index] = static_cast<int>(Index);
    }
    Planner.Place(0, std::move(All));
    if (Options.TypicalQueryRadius > 0.f)
    {
        OctreeFolder(Components, Planner.Nodes, Options.TypicalQueryRadius).Fold();
        Planner.Nodes = Compact(Planner.Nodes);
    }
    return std::move(Planner.Nodes);
}

std::pair<XVector4, XVector4> WidenedAllComponentsBox(const Box3& Tight)
{
    constexpr int SingleSteps = 64;
    constexpr int MaxSteps = SingleSteps + 128;
    XVector4 Min{Tight.Min[0], Tight.Min[1], Tight.Min[2], 0.f};
    XVector4 Max{Tight.Max[0], Tight.Max[1], Tight.Max[2], 0.f};
    float Widening = 0.f;
    for (int Step = 0; !LiesWithin(Tight, RootTestBox(Min, Max)); ++Step)
    {
        if (Step == MaxSteps)
        {
            // Only a box whose size overflows single precision gets here; builder inputs never do.
            throw std::logic_error("BuildOctree: cannot widen the all-components box to hold every component");
        }
        if (Step >= SingleSteps)
        {
            const float Unit = std::nextafter(LargestMagnitude(Min, Max), std::numeric_limits<float>::infinity()) -
                               LargestMagnitude(Min, Max);
            Widening = Step == SingleSteps ? Unit : 2.f * Widening;
        }
        const Box3 Tested = RootTestBox(Min, Max);
        float* MinLanes[3] = {&Min.X, &Min.Y, &Min.Z};
        float* MaxLanes[3] = {&Max.X, &Max.Y, &Max.Z};
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            if (Tight.Min[Axis] < Tested.Min[Axis] || Tested.Max[Axis] < Tight.Max[Axis])
            {
                if (Step < SingleSteps)
                {
                    *MinLanes[Axis] = std::nextafter(*MinLanes[Axis], -std::numeric_limits<float>::infinity());
                    *MaxLanes[Axis] = std::nextafter(*MaxLanes[Axis], std::numeric_limits<float>::infinity());
                }
                else
                {
                    *MinLanes[Axis] -= Widening;
                    *MaxLanes[Axis] += Widening;
                }
            }
        }
    }
    return {Min, Max};
}

} // namespace xgame
