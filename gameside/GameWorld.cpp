/*
 * Builds a world's octrees and registers each one in an XOctreeManager slot named by its
 * OctreeDesc. BuiltWorld builds each octree once; DynamicWorld fills a DynamicOctree by Insert,
 * re-plans it and points the slot at its published record. FreeSlot refuses any slot that is out
 * of range or already used.
 */
#include "GameWorld.h"

#include <stdexcept>
#include <string>

namespace xgame
{
namespace
{
/// Manager slot Slot, which must be in range and not yet used.
XPointer<XOctree>& FreeSlot(XOctreeManager& Manager, int Slot)
{
    if (Slot < 0 || Slot >= IG_MAX_FLOATING_SECTIONS)
    {
        throw std::invalid_argument("octree slot " + std::to_string(Slot) + " is outside 0..127");
    }
    XPointer<XOctree>& Entry = Manager.CollisionOctrees[Slot];
    // A non-zero pointer means an earlier desc of this layout took the slot; both Build functions
    // value-initialise the manager first, so untouched slots read zero.
    if (Entry.MainMemoryPointer() != 0)
    {
        throw std::invalid_argument("octree slot " + std::to_string(Slot) + " is used twice");
    }
    return Entry;
}
} // namespace

BuiltWorld BuiltWorld::Build(const WorldLayout& Layout, const BuildOptions& Options)
{
    BuiltWorld World;
    World.m_manager = std::make_unique<XOctreeManager>();
    *World.m_manager = XOctreeManager{};
    World.m_matrices = Layout.Matrices;
    // Reserving up front keeps push_back from moving earlier octrees, whose records earlier slots
    // already point at.
    World.m_octrees.reserve(Layout.Octrees.size());
    for (const OctreeDesc& Desc : Layout.Octrees)
    {
        XPointer<XOctree>& Slot = FreeSlot(*World.m_manager, Desc.Slot);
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
        XPointer<XOctree>& Slot = FreeSlot(*World.m_manager, Desc.Slot);
        auto& Octree = World.m_octrees.emplace_back(
            std::make_unique<DynamicOctree>(Desc.Primary, Desc.Secondary, Desc.FloatingSectionIndex, Options));
        std::vector<ComponentHandle>& Handles = World.m_handles.emplace_back();
        Handles.reserve(Desc.Components.size());
        for (const ComponentDesc& Component : Desc.Components)
        {
            Handles.push_back(Octree->Insert(Component));
        }
        // Re-planning after all inserts lays the octree out as the builder's plan would, not as
        // the insert order left it.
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
