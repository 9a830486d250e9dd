/*
 * Explains, for one actor, what became of each of its components in every octree a query walked,
 * and finds components no descent could reach. ExplainActor copies the walk's recorded verdict for
 * components the walk tested. For the rest it recomputes the filter and sphere tests and finds the
 * first node on the component's root path that the walk skipped. NodeTree rebuilds parent links
 * and depths from child blocks, and BoxesAlong replays the boxes down a path.
 * FindUnreachableComponents uses both to flag components with no root path, or lying outside a box
 * on it.
 */
#include "ActorWhy.h"

#include "ComponentRules.h"
#include "ResultListModel.h"
#include "SectionSpace.h"

#include <cmath>
#include <unordered_map>

namespace xexplain
{
namespace
{
/// Each node's parent (-1 for the root and for nodes no child block leads to) and depth.
struct NodeTree
{
    // Parents come only from child blocks, so a node that no block names keeps -1 and its chain
    // upward breaks there.
    std::vector<INT> Parent;
    std::vector<int> Depth;

    explicit NodeTree(const XOctree& Octree)
        : Parent(static_cast<std::size_t>(Octree.Nodes.Num()), -1)
        , Depth(static_cast<std::size_t>(Octree.Nodes.Num()), 0)
    {
        const INT Count = Octree.Nodes.Num();
        // Blocks come after the node that owns them, so one pass in index order sets every depth.
        for (INT n = 0; n < Count; ++n)
        {
            const XOctreeNode& Node = Octree.Nodes.GetData()[n];
            if (Node.ChildBlockIndex == XOctreeNode::NoChildren)
            {
                continue;
            }
            const auto First = static_cast<INT>(XOctree::GetFirstChildIndex(Node));
            // A child block is TC_MaxChildNodes consecutive nodes starting at the first child
            // index; the Count bound keeps a block near the end of the array from writing past
            // Parent.
            for (INT i = 0; i < XOctree::TC_MaxChildNodes && First + i < Count; ++i)
            {
                Parent[static_cast<std::size_t>(First + i)] = n;
            }
        }
        for (INT n = 1; n < Count; ++n)
        {
            int D = 0;
            // Counts steps up to the root: a child of the root gets 1 and its child 2; a broken
            // chain gives -1, and the D <= Count bound ends a loop of parents.
            for (INT At = n; At > 0 && D <= Count; At = Parent[static_cast<std::size_t>(At)])
            {
                ++D;
                if (Parent[static_cast<std::size_t>(At)] < 0)
                {
                    D = -1;
                    break;
                }
            }
            Depth[static_cast<std::size_t>(n)] = D;
        }
    }

    /// The nodes from the root down to Node, or empty when no chain of child blocks leads to it.
    std::vector<INT> PathTo(INT Node) const
    {
        std::vector<INT> Path;
        // Each step upward is prepended, so the result reads root first.
        for (INT At = Node; At >= 0; At = Parent[static_cast<std::size_t>(At)])
        {
            Path.insert(Path.begin(), At);
            if (At == 0)
            {
                return Path;
            }
            // A path longer than the number of nodes can only come from a cycle of parent links,
            // so the search gives up.
            if (Path.size() > Parent.size())
            {
                break;
            }
        }
        return {};
    }
};

/// The box the walk enters each node by: the root's all-components box as the query recentres it, any
/// other node's loose box; computed down the path with the walk's own float operations.
struct PathBoxes
{
    std::vector<float> Min[3];
    std::vector<float> Max[3];
};

PathBoxes BoxesAlong(const XOctree& Octree, const std::vector<INT>& Path)
{
    PathBoxes Boxes;
    const float AllMin[3] = {Octree.AllComponentsBoxMin.X, Octree.AllComponentsBoxMin.Y, Octree.AllComponentsBoxMin.Z};
    const float AllMax[3] = {Octree.AllComponentsBoxMax.X, Octree.AllComponentsBoxMax.Y, Octree.AllComponentsBoxMax.Z};
    // The descent starts from an origin-centred cube of half-size RootExtent, independent of the
    // root's entry box.
    float Center[3] = {0.f, 0.f, 0.f};
    float Extent = XOctree::RootExtent;
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        // Half the span, then the centre plus and minus that half: for Min 1 and Max 4, E is 1.5
        // and C is 2.5, giving 1 to 4 again, rounded as the walk rounds.
        const float E = (AllMax[Axis] - AllMin[Axis]) * 0.5f;
        const float C = AllMin[Axis] + E;
        Boxes.Min[Axis].push_back(C - E);
        Boxes.Max[Axis].push_back(C + E);
    }
    for (std::size_t Step = 1; Step < Path.size(); ++Step)
    {
        const XOctreeNode& Parent = Octree.Nodes.GetData()[Path[Step - 1]];
        // The child's position within its parent's block; bits 4, 2 and 1 of it choose the high or
        // low half on X, Y and Z.
        const INT i = Path[Step] - static_cast<INT>(XOctree::GetFirstChildIndex(Parent));
        const float ChildExtent = 0.5f * Extent;
        // Twice the child's half-size, so the loose box reaches the parent's half-size from the
        // child's centre: E/2 times 2 is E.
        const float LooseExtent = ChildExtent * 2.0f;
        const int Bits[3] = {4, 2, 1};
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            // Child i = 5 (binary 101) under a node of extent E moves the centre by +E/2 on X,
            // -E/2 on Y and +E/2 on Z.
            Center[Axis] = (i & Bits[Axis]) != 0 ? Center[Axis] + 1.f * ChildExtent : Center[Axis] + -1.f * ChildExtent;
            Boxes.Min[Axis].push_back(Center[Axis] - LooseExtent);
            Boxes.Max[Axis].push_back(Center[Axis] + LooseExtent);
        }
        Extent = ChildExtent;
    }
    return Boxes;
}

/// Index on the path of the first box the component's box does not lie within, or -1.
int FirstBoxMissed(const PathBoxes& Boxes, const CollisionComponent& Component)
{
    const float Min[3] = {Component.ComponentAABBMin.X, Component.ComponentAABBMin.Y, Component.ComponentAABBMin.Z};
    const float Max[3] = {Component.ComponentAABBMax.X, Component.ComponentAABBMax.Y, Component.ComponentAABBMax.Z};
    for (std::size_t Step = 0; Step < Boxes.Min[0].size(); ++Step)
    {
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            // A component counts as within a box only on all three axes; touching a face still
            // counts as inside.
            if (Boxes.Max[Axis][Step] < Max[Axis] || Min[Axis] < Boxes.Min[Axis][Step])
            {
                return static_cast<int>(Step);
            }
        }
    }
    // -1 means every box on the path contains it; a result of 0 would mean it already lies outside
    // the root's box.
    return -1;
}

double CallerSpaceDistance(const QueryExplanation& Explanation, const OctreeWalk& Walk, const XVector3& Closest)
{
    XVector3 Point = Closest;
    // The walk ran in the octree's section space, so the closest point goes back through the
    // section matrix and then the caller's inverse.
    if (Walk.bMoved)
    {
        Point = MovePoint(MovePoint(Closest, Walk.SectionMatrix), Walk.CallerInverse);
    }
    const XVector3& C = Explanation.Query.Location;
    const double DX = static_cast<double>(Point.X) - C.X;
    const double DY = static_cast<double>(Point.Y) - C.Y;
    const double DZ = static_cast<double>(Point.Z) - C.Z;
    return std::sqrt(DX * DX + DY * DY + DZ * DZ);
}
} // namespace

std::vector<ComponentWhy> ExplainActor(const QueryExplanation& Explanation, QWORD Actor)
{
    // Maps each of this actor's tested records to its entry in Tested, so each component below is
    // looked up by its address.
    std::unordered_map<const CollisionComponent*, std::size_t> TestedAt;
    for (std::size_t i = 0; i < Explanation.Tested.size(); ++i)
    {
        if (Explanation.Tested[i].Record->Owner() == Actor)
        {
            TestedAt.emplace(Explanation.Tested[i].Record, i);
        }
    }
    const FXActorRadiusCheckResultList& List = *Explanation.Predicted;

    std::vector<ComponentWhy> Out;
    for (std::size_t o = 0; o < Explanation.Octrees.size(); ++o)
    {
        const OctreeWalk& Walk = Explanation.Octrees[o];
        const XOctree& Octree = *Walk.Octree;
        const XCollisionGroupSetup& Setup = Octree.GetCollisionGroupSetup(Explanation.Query.CheckFlags);
        // The nodes the walk entered, used below to find where it turned away from an unreached
        // component.
        std::vector<bool> Visited(static_cast<std::size_t>(Octree.Nodes.Num()), false);
        for (const VisitedNode& Node : Walk.Nodes)
        {
            Visited[static_cast<std::size_t>(Node.Index)] = true;
        }
        // Built only when an unreached component needs a path, and at most once per octree.
        std::unique_ptr<NodeTree> Tree;
        for (INT n = 0; n < Octree.Nodes.Num(); ++n)
        {
            const XOctreeNode& Node = Octree.Nodes.GetData()[n];
            for (INT k = 0; k < Node.NumComponents; ++k)
            {
                const CollisionComponent& Component = Node.Components()[k];
                if (Component.Owner() != Actor)
                {
                    continue;
                }
                ComponentWhy Why;
                Why.Record = &Component;
                Why.Octree = static_cast<int>(o);
                Why.Node = n;
                Why.bSecondaryMatrix = (Explanation.Query.CheckFlags & CF_UseSecondaryGroupSetup) != 0;
                XVector3 Closest;
                const auto Found = TestedAt.find(&Component);
                Why.bReached = Found != TestedAt.end();
                if (Why.bReached)
                {
                    // A reached component keeps the verdict, distance, time and rank that the walk
                    // recorded.
                    const TestedComponent& Tested = Explanation.Tested[Found->second];
                    Why.Verdict = Tested.Verdict;
                    Why.DistanceSquared = Tested.DistanceSquared;
                    Why.Time = Tested.Time;
                    Why.Rank = Tested.Rank;
                }
                else
                {
                    // Not reached: the filter comes first, since a component it rejects needs no
                    // distance.
                    Why.Verdict = FilterVerdict(Explanation.Query, Setup, Component.FilterInfo);
                    if (Why.Verdict == EVerdict::Kept)
                    {
                        Why.DistanceSquared = BoxDistanceSquared(Walk.Location, Component, Closest);
                        const float RadiusSquared = Explanation.Query.Radius * Explanation.Query.Radius;
                        // A component that passes the filter, lies inside the sphere and was still
                        // never tested was missed only by the descent.
                        Why.Verdict =
                            Why.DistanceSquared > RadiusSquared ? EVerdict::OutsideSphere : EVerdict::NotReached;
                    }
                    // Where the walk passed it by.
                    if (!Tree)
                    {
                        Tree = std::make_unique<NodeTree>(Octree);
                    }
                    const std::vector<INT> Path = Tree->PathTo(n);
                    // Stays -1 when every node on the path was visited or no path exists.
                    Why.PassedBy = -1;
                    for (const INT Step : Path)
                    {
                        if (!Visited[static_cast<std::size_t>(Step)])
                        {
                            Why.PassedBy = Step;
                            Why.PassedByDepth = Tree->Depth[static_cast<std::size_t>(Step)];
                            break;
                        }
                    }
                }
                if (Why.Verdict == EVerdict::OutsideSphere || Why.Verdict == EVerdict::Kept ||
                    Why.Verdict == EVerdict::Dropped || Why.Verdict == EVerdict::NotReached)
                {
                    // Called again only for its Closest point, which the reached branch never
                    // computes.
                    BoxDistanceSquared(Walk.Location, Component, Closest);
                    Why.CallerDistance = CallerSpaceDistance(Explanation, Walk, Closest);
                }
                if (Why.Verdict == EVerdict::Dropped)
                {
                    // For a dropped component: counts the kept results that OrderOf does not place
                    // after its time, and finds the largest kept time, seeded by the first result.
                    for (INT r = 0; r < List.Num(); ++r)
                    {
                        const float KeptTime = List.Results[r].Time;
                        Why.NearerKept += OrderOf(KeptTime, 0, Why.Time, 0) <= 0 ? 1 : 0;
                        Why.FarthestKept = r == 0 ? KeptTime : std::fmax(Why.FarthestKept, KeptTime);
                    }
                }
                Out.push_back(Why);
            }
        }
    }
    return Out;
}

std::vector<UnreachableComponent> FindUnreachableComponents(const XOctree& Octree)
{
    std::vector<UnreachableComponent> Out;
    // An octree with no nodes has nothing to report.
    if (Octree.Nodes.GetData() == nullptr || Octree.Nodes.Num() < 1)
    {
        return Out;
    }
    const NodeTree Tree(Octree);
    for (INT n = 0; n < Octree.Nodes.Num(); ++n)
    {
        const XOctreeNode& Node = Octree.Nodes.GetData()[n];
        if (Node.NumComponents <= 0 || Node.Components() == nullptr)
        {
            continue;
        }
        const std::vector<INT> Path = Tree.PathTo(n);
        // Every component of a node that no path leads to is reported; otherwise each is checked
        // against every box on its path.
        const PathBoxes Boxes = Path.empty() ? PathBoxes{} : BoxesAlong(Octree, Path);
        for (INT k = 0; k < Node.NumComponents; ++k)
        {
            const CollisionComponent& Component = Node.Components()[k];
            if (Path.empty() || FirstBoxMissed(Boxes, Component) >= 0)
            {
                Out.push_back({n, k, &Component});
            }
        }
    }
    return Out;
}
} // namespace xexplain
