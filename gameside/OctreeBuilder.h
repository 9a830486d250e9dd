#pragma once
// The game side's octree builder: lays out a collision octree (record, nodes, component records) in
// the form the radius-check job reads in place.

#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XBase/XVector.h"
#include "Engine/XJobShared/Collision/FXCollisionFilterInfo.h"
#include "Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h"
#include "Engine/XJobShared/Collision/XOctree.h"

#include <cstddef>
#include <memory>
#include <span>

namespace xgame
{
/// A filter record from its three values.
FXCollisionFilterInfo MakeFilterInfo(INT CollisionGroup, QWORD OwnerId, UINT ChannelMask);

/// A group matrix with the same row in every group.
XCollisionGroupSetup MakeUniformGroupSetup(UINT Row);

/// One component to place: its box in the octree's space, its filter and its owner reference.
struct ComponentDesc
{
    XVector3 Min;
    XVector3 Max;
    FXCollisionFilterInfo Filter;
    QWORD Owner;
};

/// How the builder places components.
struct BuildOptions
{
    /// Deepest node level (root 0), at most MaxWalkableDepth: the job's stack holds every walk of such a tree.
    int MaxDepth = XOctree::MaxWalkableDepth;
    /// A node that receives at most this many components keeps them all and gets no children.
    int MaxLeafComponents = 8;
    /// The radius queries are expected to have (the benchmark worlds' 2000 by default). After placing,
    /// the builder folds a subtree into its top node wherever, for queries of this radius centred where
    /// the components are, testing all the subtree's components costs the job less than walking its
    /// nodes. Folding keeps the order in which a query meets components, so a query's output is the
    /// same with or without it. 0 folds nothing.
    float TypicalQueryRadius = 2000.f;
};

/// Figures of a built octree.
struct OctreeStats
{
    int NodeCount = 0;           ///< nodes in the array, the root and every block of eight
    int Depth = 0;               ///< level of the deepest node (root 0)
    int NodesWithComponents = 0; ///< nodes that hold at least one component
    int EmptyLeaves = 0;         ///< nodes with neither components nor children (siblings in a block)
    int ComponentsAtRoot = 0;    ///< components that stay in the root
    int MaxComponentsInNode = 0; ///< most components held by one node
};

/// A laid-out octree. Owns one heap block (64-byte aligned) holding the record, the node array and the
/// component records; the record's addresses point into that block, so they stay valid when the
/// octree is moved. A moved-from octree holds nothing.
class BuiltOctree
{
public:
    BuiltOctree(BuiltOctree&&) noexcept = default;
    BuiltOctree& operator=(BuiltOctree&&) noexcept = default;
    BuiltOctree(const BuiltOctree&) = delete;
    BuiltOctree& operator=(const BuiltOctree&) = delete;
    ~BuiltOctree() = default;

    const XOctree& Record() const { return *RecordPtr(); }
    /// For tests and tools that change the record in place.
    XOctree& MutableRecord() { return *RecordPtr(); }

    std::span<const XOctreeNode> Nodes() const { return {NodesPtr(), static_cast<std::size_t>(Stats.NodeCount)}; }
    std::span<XOctreeNode> MutableNodes() { return {NodesPtr(), static_cast<std::size_t>(Stats.NodeCount)}; }
    /// The component records, laid out node after node in the order the query visits the nodes.
    std::span<const CollisionComponent> Components() const { return {ComponentsPtr(), NumComponents}; }
    std::span<CollisionComponent> MutableComponents() { return {ComponentsPtr(), NumComponents}; }

    const OctreeStats& GetStats() const { return Stats; }

private:
    friend class OctreeLayoutWriter;

    struct FreeAligned
    {
        void operator()(std::byte* Block) const;
    };

    BuiltOctree(std::size_t NodeCount, std::size_t ComponentCount);

    XOctree* RecordPtr() const { return reinterpret_cast<XOctree*>(Storage.get()); }
    XOctreeNode* NodesPtr() const { return reinterpret_cast<XOctreeNode*>(Storage.get() + NodesOffset); }
    CollisionComponent* ComponentsPtr() const
    {
        return reinterpret_cast<CollisionComponent*>(Storage.get() + ComponentsOffset);
    }

    std::unique_ptr<std::byte[], FreeAligned> Storage;
    std::size_t NodesOffset = 0;
    std::size_t ComponentsOffset = 0;
    std::size_t NumComponents = 0;
    OctreeStats Stats;
};

/// Lays out an octree of Components in floating section FloatingSectionIndex (0 to 127) with the two
/// group matrices. Zero components give an empty octree: TotalNumComponents 0 and a root without
/// components or children. Throws std::invalid_argument for a box that is not finite or has a
/// minimum above its maximum, a collision group outside 0 .. 28, a section outside 0 .. 127, or
/// options outside their ranges.
BuiltOctree BuildOctree(std::span<const ComponentDesc> Components, const XCollisionGroupSetup& Primary,
                        const XCollisionGroupSetup& Secondary, INT FloatingSectionIndex,
                        const BuildOptions& Options = {});
} // namespace xgame
