#pragma once
// A whole game-side world as the job reads it: the octrees of the floating sections, the manager record
// that lists them by slot, and the array of section matrices. Owns every byte the job will read.

#include "Core/XJobShared/XBase/XMatrix.h"
#include "Engine/XJobShared/Collision/XOctreeManager.h"
#include "DynamicOctree.h"
#include "OctreeBuilder.h"

#include <memory>
#include <span>
#include <vector>

namespace xgame
{
/// One octree to lay out and the manager slot that lists it.
struct OctreeDesc
{
    int Slot = 0;
    INT FloatingSectionIndex = 0;
    std::vector<ComponentDesc> Components;
    XCollisionGroupSetup Primary{};
    XCollisionGroupSetup Secondary{};
};

/// What a world is made of: one matrix per floating section (indexed by section) and the octrees.
struct WorldLayout
{
    std::vector<XMatrix44> Matrices;
    std::vector<OctreeDesc> Octrees;
};

/// The laid-out world. Addresses inside it stay valid when it is moved.
class BuiltWorld
{
public:
    /// Throws std::invalid_argument for a slot outside 0..127, a slot used twice, or a bad component.
    static BuiltWorld Build(const WorldLayout& Layout, const BuildOptions& Options = {});

    const XOctreeManager& Manager() const { return *m_manager; }
    std::span<const XMatrix44> Matrices() const { return m_matrices; }
    /// The built octrees, in the order the layout listed them.
    const std::vector<BuiltOctree>& Octrees() const { return m_octrees; }
    /// For tests and tools that damage a laid-out world on purpose.
    std::vector<BuiltOctree>& MutableOctrees() { return m_octrees; }

private:
    std::unique_ptr<XOctreeManager> m_manager;
    std::vector<XMatrix44> m_matrices;
    std::vector<BuiltOctree> m_octrees;
};

/// A world whose octrees follow moving components: one DynamicOctree per octree of the layout, each
/// listed in the manager record by its slot. Jobs read it between Publish and the next change.
class DynamicWorld
{
public:
    /// Inserts every octree's components and lays each octree out as a fresh build would. Throws
    /// std::invalid_argument as BuiltWorld::Build does.
    static DynamicWorld Build(const WorldLayout& Layout, const DynamicOctreeOptions& Options = {});

    const XOctreeManager& Manager() const { return *m_manager; }
    std::span<const XMatrix44> Matrices() const { return m_matrices; }
    std::size_t OctreeCount() const { return m_octrees.size(); }
    /// The octrees, in the order the layout listed them.
    DynamicOctree& Octree(std::size_t Index) { return *m_octrees[Index]; }
    const DynamicOctree& Octree(std::size_t Index) const { return *m_octrees[Index]; }
    /// Octree Index's handles, in the order the layout listed its components.
    const std::vector<ComponentHandle>& Handles(std::size_t Index) const { return m_handles[Index]; }
    /// Publishes every octree (DynamicOctree::Publish).
    void Publish();

private:
    std::unique_ptr<XOctreeManager> m_manager;
    std::vector<XMatrix44> m_matrices;
    std::vector<std::unique_ptr<DynamicOctree>> m_octrees;
    std::vector<std::vector<ComponentHandle>> m_handles;
};
} // namespace xgame
