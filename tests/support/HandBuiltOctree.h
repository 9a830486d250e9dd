#pragma once
// A tiny layout helper for octrees written node by node in tests: the nodes, their child blocks and
// components exactly as given, whatever the builder would do, so that tests can pin the walk and
// the checks on shapes (and faults) of their choice.

#include "Engine/XJobShared/Collision/XOctree.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <vector>

namespace xtest
{
/// A filter that every accepting query matches: group 0, no owner, all channels.
inline FXCollisionFilterInfo AnyFilter(INT Group = 0, QWORD OwnerId = 0, UINT ChannelMask = ~0u)
{
    FXCollisionFilterInfo Filter{};
    Filter.CollisionGroup = Group;
    Filter.SetOwnerId(OwnerId);
    Filter.ChannelMask = ChannelMask;
    return Filter;
}

/// An octree laid out by hand. Not movable: the record points into its own node and component storage.
class HandBuiltOctree
{
public:
    /// NumNodes nodes, each without components or children; both group matrices let every group meet
    /// every group.
    explicit HandBuiltOctree(int NumNodes)
        : NodeArray(static_cast<std::size_t>(NumNodes))
        , ComponentsOf(static_cast<std::size_t>(NumNodes))
    {
        for (XOctreeNode& Node : NodeArray)
        {
            Node = XOctreeNode{};
            Node.ChildBlockIndex = XOctreeNode::NoChildren;
        }
        std::fill(std::begin(Record.CollisionGroupSetup.Rows), std::end(Record.CollisionGroupSetup.Rows), ~0u);
        std::fill(std::begin(Record.SecondaryCollisionGroupSetup.Rows),
                  std::end(Record.SecondaryCollisionGroupSetup.Rows), ~0u);
    }
    HandBuiltOctree(const HandBuiltOctree&) = delete;
    HandBuiltOctree& operator=(const HandBuiltOctree&) = delete;

    /// Gives Node the children 8 x Block + 1 .. 8 x Block + 8.
    HandBuiltOctree& SetChildBlock(int Node, int Block)
    {
        NodeArray[static_cast<std::size_t>(Node)].ChildBlockIndex = static_cast<std::uint16_t>(Block);
        return *this;
    }

    /// Appends a component with box Min..Max (W 0) to Node.
    HandBuiltOctree& AddComponent(int Node, XVector3 Min, XVector3 Max, QWORD Owner,
                                  const FXCollisionFilterInfo& Filter = AnyFilter())
    {
        CollisionComponent Component{};
        Component.ComponentAABBMin = {Min.X, Min.Y, Min.Z, 0.f};
        Component.ComponentAABBMax = {Max.X, Max.Y, Max.Z, 0.f};
        Component.FilterInfo = Filter;
        Component.SetOwner(Owner);
        ComponentsOf[static_cast<std::size_t>(Node)].push_back(Component);
        return *this;
    }

    /// Lays the nodes and components out and fills the record: the node array, TotalNumComponents, and
    /// (unless SetAllComponentsBox was called) the tightest box around all components. Call again after
    /// adding more.
    XOctree& Finish()
    {
        Components.clear();
        std::size_t Total = 0;
        bool bFirst = true;
        Box Tight{};
        for (std::size_t Index = 0; Index < NodeArray.size(); ++Index)
        {
            std::vector<CollisionComponent>& Stored = Components.emplace_back(ComponentsOf[Index]);
            NodeArray[Index].NumComponents = static_cast<INT>(Stored.size());
            NodeArray[Index].SetComponents(Stored.empty() ? nullptr : Stored.data());
            Total += Stored.size();
            for (const CollisionComponent& Component : Stored)
            {
                Tight = bFirst ? Box{Component.ComponentAABBMin, Component.ComponentAABBMax}
                               : Box{{std::min(Tight.Min.X, Component.ComponentAABBMin.X),
                                      std::min(Tight.Min.Y, Component.ComponentAABBMin.Y),
                                      std::min(Tight.Min.Z, Component.ComponentAABBMin.Z), 0.f},
                                     {std::max(Tight.Max.X, Component.ComponentAABBMax.X),
                                      std::max(Tight.Max.Y, Component.ComponentAABBMax.Y),
                                      std::max(Tight.Max.Z, Component.ComponentAABBMax.Z), 0.f}};
                bFirst = false;
            }
        }
        if (!bExplicitBox)
        {
            Record.AllComponentsBoxMin = Tight.Min;
            Record.AllComponentsBoxMax = Tight.Max;
        }
        Record.Nodes.Data = NodeArray.data();
        Record.Nodes.ArrayNum = static_cast<INT>(NodeArray.size());
        Record.TotalNumComponents = static_cast<UINT>(Total);
        return Record;
    }

    HandBuiltOctree& SetAllComponentsBox(XVector4 Min, XVector4 Max)
    {
        Record.AllComponentsBoxMin = Min;
        Record.AllComponentsBoxMax = Max;
        bExplicitBox = true;
        return *this;
    }

    XOctreeNode& Node(int Index) { return NodeArray[static_cast<std::size_t>(Index)]; }

    alignas(16) XOctree Record{};

private:
    struct Box
    {
        XVector4 Min;
        XVector4 Max;
    };

    std::vector<XOctreeNode> NodeArray;
    std::vector<std::vector<CollisionComponent>> ComponentsOf;
    std::deque<std::vector<CollisionComponent>> Components; // laid-out copies; a deque keeps them in place
    bool bExplicitBox = false;
};

/// The traversal stack's worst case: one path of full child blocks. Path nodes at depths 0 .. Levels - 1
/// each have a block, and the path goes on through child 7, which is popped first, so its seven
/// siblings wait on the stack. Every other child holds a cube of half-size 1 (owners counting up from
/// FirstActor), except that in the last block only the first LastBlockChildren children do; the rest
/// are empty leaves. The octree needs 8 x Levels + 1 nodes and is finished here. Returns the centre of
/// the deepest path node.
inline XVector3 BuildChain(HandBuiltOctree& Octree, int Levels, int LastBlockChildren, QWORD FirstActor)
{
    XVector3 Centre{0.f, 0.f, 0.f};
    float Extent = XOctree::RootExtent;
    int PathNode = 0;
    QWORD Actor = FirstActor;
    for (int Depth = 0; Depth < Levels; ++Depth)
    {
        Octree.SetChildBlock(PathNode, Depth);
        const float ChildExtent = 0.5f * Extent;
        const bool bLast = Depth == Levels - 1;
        for (int i = 0; i < 8; ++i)
        {
            if ((i == 7 && !bLast) || (bLast && i >= LastBlockChildren))
            {
                continue;
            }
            const XVector3 ChildCentre{Centre.X + ((i & 4) != 0 ? ChildExtent : -ChildExtent),
                                       Centre.Y + ((i & 2) != 0 ? ChildExtent : -ChildExtent),
                                       Centre.Z + ((i & 1) != 0 ? ChildExtent : -ChildExtent)};
            Octree.AddComponent(Depth * 8 + 1 + i, {ChildCentre.X - 1.f, ChildCentre.Y - 1.f, ChildCentre.Z - 1.f},
                                {ChildCentre.X + 1.f, ChildCentre.Y + 1.f, ChildCentre.Z + 1.f}, Actor++);
        }
        if (!bLast)
        {
            PathNode = Depth * 8 + 8;
            Centre = {Centre.X + ChildExtent, Centre.Y + ChildExtent, Centre.Z + ChildExtent};
            Extent = ChildExtent;
        }
    }
    Octree.Finish();
    return Centre;
}
} // namespace xtest
