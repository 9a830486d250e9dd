/*
 * Walks a laid-out octree from its root, as the job's query would, and collects one readable text
 * per problem. It checks the record's own fields, each reached node's component count and address,
 * each component's boxes and each node's child block bounds. Each node's cube is recomputed with
 * the shared geometry functions, so the loose boxes checked here are the ones the query computes.
 * ProblemList gathers the texts while counting every problem, and CheckComponent examines one
 * component record. The walk keeps an explicit stack and a reached flag per node index, so each
 * node is visited at most once and a corrupt child link ends the walk instead of looping.
 */
#include "OctreeValidator.h"

#include "OctreeGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace xgame
{
namespace
{
/// Texts kept in full; further problems are only counted.
constexpr std::size_t MaxListedProblems = 100;

/// Highest node index a ChildBlockIndex can name (block 0xFFFE, child 7), plus one.
constexpr std::size_t MaxReachableNodes = 0xFFFEu * XOctree::TC_MaxChildNodes + XOctree::TC_MaxChildNodes + 1;

// Counts every problem but keeps texts only for the first MaxListedProblems. With 130 problems,
// Take returns 100 texts plus "... and 30 further problems".
class ProblemList
{
public:
    template <typename... Parts>
    void Add(const Parts&... TextParts)
    {
        ++Count;
        if (Texts.size() < MaxListedProblems)
        {
            // The parts are streamed left to right by a fold over operator<<, so numbers and
            // strings mix without conversion and numbers keep their stream formatting.
            std::ostringstream Text;
            (Text << ... << TextParts);
            Texts.push_back(Text.str());
        }
    }

    // The summary line is appended only when texts were dropped, and the list is then handed over
    // by move.
    std::vector<std::string> Take()
    {
        if (Count > Texts.size())
        {
            Texts.push_back("... and " + std::to_string(Count - Texts.size()) + " further problems");
        }
        return std::move(Texts);
    }

private:
    std::vector<std::string> Texts;
    std::size_t Count = 0;
};

std::string BoxText(const Box3& Box)
{
    std::ostringstream Text;
    // Nine significant digits print every float distinctly, so two bounds that differ only in
    // their last bit give different texts.
    Text.precision(9);
    Text << "(" << Box.Min[0] << ", " << Box.Min[1] << ", " << Box.Min[2] << ")..(" << Box.Max[0] << ", " << Box.Max[1]
         << ", " << Box.Max[2] << ")";
    return Text.str();
}

/// A node waiting to be checked: its index, cube and level.
struct PendingNode
{
    INT Index;
    NodeCube Cube;
    int Depth;
};

// The group and W lanes are checked independently of each other. Box soundness then gates all the
// containment tests.
void CheckComponent(ProblemList& Problems, const CollisionComponent& Component, INT NodeIndex, INT ComponentIndex,
                    const PendingNode& Node, const Box3& AllBox, const Box3& RootBox)
{
    const Box3 Box{{Component.ComponentAABBMin.X, Component.ComponentAABBMin.Y, Component.ComponentAABBMin.Z},
                   {Component.ComponentAABBMax.X, Component.ComponentAABBMax.Y, Component.ComponentAABBMax.Z}};
    const auto Where = [&] {
        return "node " + std::to_string(NodeIndex) + ", component " + std::to_string(ComponentIndex) + ": ";
    };

    const INT Group = Component.FilterInfo.CollisionGroup;
    if (Group < 0 || Group >= CG_MAX)
    {
        Problems.Add(Where(), "collision group ", Group, " is outside 0 .. 28");
    }
    if (Component.ComponentAABBMin.W != 0.f || Component.ComponentAABBMax.W != 0.f)
    {
        Problems.Add(Where(), "box W lanes are ", Component.ComponentAABBMin.W, " and ", Component.ComponentAABBMax.W,
                     ", expected 0");
    }
    bool bBoxSound = true;
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        bBoxSound =
            bBoxSound && std::isfinite(Box.Min[Axis]) && std::isfinite(Box.Max[Axis]) && Box.Min[Axis] <= Box.Max[Axis];
    }
    if (!bBoxSound)
    {
        Problems.Add(Where(), "box ", BoxText(Box), " is not finite or has a minimum above its maximum");
        // Containment comparisons give no meaningful answer for NaN or inverted bounds, so the
        // remaining checks are skipped for this component.
        return;
    }
    // A box outside the stored box is reported once. The query's root box is tested only when the
    // stored box holds the component, because the halving and recentring in RootTestBox can end
    // slightly inside the stored corners.
    if (!LiesWithin(Box, AllBox))
    {
        Problems.Add(Where(), "box ", BoxText(Box), " is outside the all-components box ", BoxText(AllBox));
    }
    else if (!LiesWithin(Box, RootBox))
    {
        Problems.Add(Where(), "box ", BoxText(Box), " is outside the root box the query tests, ", BoxText(RootBox),
                     " (the all-components box after halving and recentring)");
    }
    // The root is covered by RootBox and has no loose box. Every deeper node must hold its
    // components inside the loose box of the cube the walk derived for it.
    if (Node.Depth > 0 && !LiesWithin(Box, LooseBox(Node.Cube)))
    {
        Problems.Add(Where(), "box ", BoxText(Box), " is outside the node's loose box ", BoxText(LooseBox(Node.Cube)));
    }
}
} // namespace

std::vector<std::string> ValidateOctree(const XOctree& Octree)
{
    ProblemList Problems;

    if (reinterpret_cast<std::uintptr_t>(&Octree) % 16 != 0)
    {
        Problems.Add("octree record is not 16-byte aligned");
    }
    if (Octree.AllComponentsBoxMin.W != 0.f || Octree.AllComponentsBoxMax.W != 0.f)
    {
        Problems.Add("all-components box W lanes are ", Octree.AllComponentsBoxMin.W, " and ",
                     Octree.AllComponentsBoxMax.W, ", must be 0");
    }
    if (Octree.FloatingSectionIndex < 0 || Octree.FloatingSectionIndex > 127)
    {
        Problems.Add("floating section index ", Octree.FloatingSectionIndex, " is outside 0 .. 127");
    }
    const XOctreeNode* const Nodes = Octree.Nodes.GetData();
    const INT NodeCount = Octree.Nodes.Num();
    // Without a node array, or without a root in it, there is nothing to walk, so the problems
    // found so far are returned at once.
    if (Nodes == nullptr)
    {
        Problems.Add("node array address is null");
        return Problems.Take();
    }
    if (NodeCount < 1)
    {
        Problems.Add("node array holds ", NodeCount, " nodes, needs at least the root");
        return Problems.Take();
    }

    const Box3 AllBox{{Octree.AllComponentsBoxMin.X, Octree.AllComponentsBoxMin.Y, Octree.AllComponentsBoxMin.Z},
                      {Octree.AllComponentsBoxMax.X, Octree.AllComponentsBoxMax.Y, Octree.AllComponentsBoxMax.Z}};
    const Box3 RootBox = RootTestBox(Octree.AllComponentsBoxMin, Octree.AllComponentsBoxMax);

    // Every node is pushed at most once, so the walk ends after at most min(NodeCount, reachable) nodes.
    std::vector<bool> Reached(std::min(static_cast<std::size_t>(NodeCount), MaxReachableNodes), false);
    // Depth-first over an explicit stack. The root is marked reached up front, so a child block
    // that names node 0 is reported as already reached.
    std::vector<PendingNode> Pending{{0, RootCube(), 0}};
    Reached[0] = true;
    std::uint64_t ReachableComponents = 0;
    while (!Pending.empty())
    {
        const PendingNode Current = Pending.back();
        Pending.pop_back();
        const XOctreeNode& Node = Nodes[Current.Index];
        const std::string Where = "node " + std::to_string(Current.Index) + ": ";

        // An empty leaf is never pushed, so only the nodes a query pushes count against the stack.
        const bool bEmptyLeaf = Node.NumComponents <= 0 && Node.ChildBlockIndex == XOctreeNode::NoChildren;
        if (Current.Depth > MaxOctreeDepth && !bEmptyLeaf)
        {
            Problems.Add(Where, "depth ", Current.Depth, " is beyond ", MaxOctreeDepth, " (a query could overflow its ",
                         XOctree::NumTraversalFrames, "-frame stack)");
        }
        const CollisionComponent* const Components = Node.Components();
        // A negative count is reported and adds nothing to the total. A positive count at a null
        // address is still added, so the total check at the end does not report that node a second
        // time.
        if (Node.NumComponents < 0)
        {
            Problems.Add(Where, "component count ", Node.NumComponents, " is negative");
        }
        else if (Components == nullptr && Node.NumComponents > 0)
        {
            Problems.Add(Where, Node.NumComponents, " components at a null address");
            ReachableComponents += static_cast<std::uint64_t>(Node.NumComponents);
        }
        else
        {
            ReachableComponents += static_cast<std::uint64_t>(Node.NumComponents);
            for (INT c = 0; c < Node.NumComponents; ++c)
            {
                CheckComponent(Problems, Components[c], Current.Index, c, Current, AllBox, RootBox);
            }
        }

        if (Node.ChildBlockIndex == XOctreeNode::NoChildren)
        {
            continue;
        }
        // The children take TC_MaxChildNodes consecutive indices starting at FirstChild. When
        // LastChild lies past the array, the whole block is skipped rather than walking the part
        // of it that exists.
        const INT FirstChild = static_cast<INT>(XOctree::GetFirstChildIndex(Node));
        const INT LastChild = FirstChild + XOctree::TC_MaxChildNodes - 1;
        if (LastChild >= NodeCount)
        {
            Problems.Add(Where, "child block ", Node.ChildBlockIndex, " needs nodes ", FirstChild, " .. ", LastChild,
                         " but the node array holds ", NodeCount);
            continue;
        }
        for (INT i = 0; i < XOctree::TC_MaxChildNodes; ++i)
        {
            const INT ChildIndex = FirstChild + i;
            // A second link to a node already reached is reported and not followed. This bounds
            // the walk and keeps a cycle from looping forever.
            if (Reached[static_cast<std::size_t>(ChildIndex)])
            {
                Problems.Add(Where, "child ", i, " is node ", ChildIndex,
                             ", which is already reached another way (a cycle or a shared child block)");
                continue;
            }
            Reached[static_cast<std::size_t>(ChildIndex)] = true;
            // Each child's cube comes from its parent's through ChildCube, the same arithmetic the
            // query uses, so the loose-box checks match what the query prunes by.
            Pending.push_back({ChildIndex, ChildCube(Current.Cube, i), Current.Depth + 1});
        }
    }

    // The sum is 64-bit and covers reached nodes only. Components held by nodes that no child
    // block reaches therefore show up here as a mismatch.
    if (ReachableComponents != Octree.TotalNumComponents)
    {
        Problems.Add("TotalNumComponents is ", Octree.TotalNumComponents,
                     " but the nodes reachable from the root hold ", ReachableComponents, " components");
    }
    return Problems.Take();
}
} // namespace xgame
