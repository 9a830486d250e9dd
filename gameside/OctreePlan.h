#pragma once
// The builder's placement plan, shared with the dynamic octree: where each component goes, which nodes
// split, and the all-components box. A plan from the same components and options is what BuildOctree
// lays out, so an octree laid out from it is the fresh build's twin.

#include "OctreeBuilder.h"
#include "OctreeGeometry.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace xgame
{
/// One node of a plan: the components it keeps (indices into the planned span, in the order the node
/// stores them) and its cube; its children are the 8 consecutive plan nodes of block ChildBlock.
struct PlanNode
{
    std::vector<int> Components;
    int ChildBlock = -1;
    int Depth = 0;
    NodeCube Cube{};
};

/// What the job spends, in instructions of its radius query, on each step of a walk (counted with
/// callgrind on the benchmark worlds): a node taken off the stack, the eight loose-box tests of a node
/// with children, a child whose loose box the query touches (read, and skipped when it is an empty
/// leaf), a child pushed, and a component tested.
struct WalkCosts
{
    static constexpr double Node = 35.0;
    static constexpr double ChildTests = 65.0;
    static constexpr double ChildRead = 14.0;
    static constexpr double Push = 35.0;
    static constexpr double Component = 31.0;
};

/// The box of a component.
Box3 BoxOf(const ComponentDesc& Component);

/// The cube of a node as a box.
Box3 CubeBox(const NodeCube& Cube);

/// Child number of the octant of Cube that holds Box's centre (+X bit 2, +Y bit 1, +Z bit 0).
int OctantOfCentre(const Box3& Box, const NodeCube& Cube);

/// Throws std::invalid_argument for a component BuildOctree refuses; the text starts with Which.
void CheckComponent(const ComponentDesc& Component, std::string_view Which);

/// Throws std::invalid_argument for options BuildOctree refuses.
void CheckBuildOptions(const BuildOptions& Options);

/// The plan BuildOctree lays out for Components (arguments already checked): node 0 is the root, block
/// b holds nodes 8b + 1 .. 8b + 8.
std::vector<PlanNode> PlanOctree(std::span<const ComponentDesc> Components, const BuildOptions& Options);

/// The all-components box the builder stores for components whose tight bounds are Tight: widened
/// where the query's recentred root box would otherwise fall short of a component.
std::pair<XVector4, XVector4> WidenedAllComponentsBox(const Box3& Tight);
} // namespace xgame
