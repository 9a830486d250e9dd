#pragma once
// The picture `check --svg` draws: each section's octree seen from above in the section's own space,
// the cubes of its nodes coloured by depth and its components where the builder put them, so that a
// builder's choices can be seen. Bounded in size: per section at most a fixed number of nodes (the
// shallowest) and components are drawn, and the rest counted.

#include "GameWorld.h"
#include "World.h"

#include <cstddef>
#include <string>

namespace radiuscheck
{
struct CheckPictureOptions
{
    std::size_t MaxNodesPerSection = 3000;
    std::size_t MaxComponentsPerSection = 3000;
};

/// The SVG text: one panel per octree, in the world's section order.
std::string DrawCheckPicture(const xworld::World& Where, const xgame::BuiltWorld& Built,
                             const CheckPictureOptions& Options = {});
} // namespace radiuscheck
