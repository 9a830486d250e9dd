#pragma once
// Full validation of a laid-out collision octree against every invariant the job's radius query relies
// on. The query itself only makes cheap checks on its path; this walk is for the builder's tests,
// tools and the game side's debug builds.

#include "Engine/XJobShared/Collision/XOctree.h"

#include <string>
#include <vector>

namespace xgame
{
/// Deepest node level the job's traversal stack can walk whatever the query.
inline constexpr int MaxOctreeDepth = XOctree::MaxWalkableDepth;

/// Checks Octree and returns one readable text per problem found; empty means valid. It reads the node
/// array and each node's component records through their addresses, trusting only that an address
/// holds the number of elements stored beside it; every other value may be corrupt: each walk is
/// bounded, and a node reached twice (a cycle or a shared child block) is reported, not followed.
std::vector<std::string> ValidateOctree(const XOctree& Octree);
} // namespace xgame
