#pragma once
// Loading and building worlds for the commands, with their errors turned into the tool's.

#include "GameWorld.h"
#include "World.h"

#include <string>

namespace radiuscheck
{
/// The world in Path; throws InputError with the file's error ("FILE: PLACE: WHAT").
xworld::World LoadWorld(const std::string& Path);

/// The world laid out for the job; throws std::runtime_error if the builder refuses it.
xgame::BuiltWorld BuildWorld(const xworld::World& Where, const std::string& Name);

/// The world laid out in dynamic octrees, each as a fresh build; throws as BuildWorld does.
xgame::DynamicWorld BuildDynamicWorld(const xworld::World& Where, const std::string& Name);
} // namespace radiuscheck
