#include "GameWorld.h"

#include <stdexcept>
#include <string>

namespace xgame
{
BuiltWorld BuiltWorld::Build(const WorldLayout& Layout, const BuildOptions& Options)
{
    BuiltWorld World;
    World.m_manager = std::make_unique<XOctreeManager>();
    *World.m_manager = XOctreeManager{};
    World.m_matrices = Layout.Matrices;
    World.m_octrees.reserve(Layout.Octrees.size());
    for (const OctreeDesc& Desc : Layout.Octrees)
    {
        if (Desc.Slot < 0 || Desc.Slot >= IG_MAX_FLOATING_SECTIONS)
        {
            throw std::invalid_argument("octree slot " + std::to_string(Desc.Slot) + " is outside 0..127");
        }
        XPointer<XOctree>& Slot = World.m_manager->CollisionOctrees[Desc.Slot];
        if (Slot.MainMemoryPointer() != 0)
        {
            throw std::invalid_argument("octree slot " + std::to_string(Desc.Slot) + " is used twice");
        }
        World.m_octrees.push_back(
            BuildOctree(Desc.Components, Desc.Primary, Desc.Secondary, Desc.FloatingSectionIndex, Options));
        Slot.Set(&World.m_octrees.back().Record());
    }
    return World;
}
} // namespace xgame
