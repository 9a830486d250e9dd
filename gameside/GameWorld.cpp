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

DynamicWorld DynamicWorld::Build(const WorldLayout& Layout, const DynamicOctreeOptions& Options)
{
    DynamicWorld World;
    World.m_manager = std::make_unique<XOctreeManager>();
    *World.m_manager = XOctreeManager{};
    World.m_matrices = Layout.Matrices;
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
        auto& Octree = World.m_octrees.emplace_back(
            std::make_unique<DynamicOctree>(Desc.Primary, Desc.Secondary, Desc.FloatingSectionIndex, Options));
        std::vector<ComponentHandle>& Handles = World.m_handles.emplace_back();
        Handles.reserve(Desc.Components.size());
        for (const ComponentDesc& Component : Desc.Components)
        {
            Handles.push_back(Octree->Insert(Component));
        }
        Octree->Retune();
        Slot.Set(&Octree->Publish());
    }
    return World;
}

void DynamicWorld::Publish()
{
    for (const std::unique_ptr<DynamicOctree>& Octree : m_octrees)
    {
        Octree->Publish();
    }
}
} // namespace xgame
