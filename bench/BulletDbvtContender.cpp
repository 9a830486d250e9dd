// Bullet's dynamic AABB tree (btDbvt): one tree per section, its leaves inserted one by one (btDbvt
// has no bulk load), queried with the query cube through collideTV; every leaf the cube touches then
// gets the exact distance test.

#include "Contenders.h"
#include "RadiusCheckRules.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace xbench
{
namespace
{
// Leaf payloads are component indices in the world, stored in the leaf's data pointer.
void* IndexToLeafData(std::uint32_t Index)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(Index));
}

std::uint32_t LeafDataToIndex(const void* Data)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(Data));
}

// Receives every leaf whose box touches the query cube and applies the exact test.
struct ExactTestCollector final : btDbvt::ICollide
{
    using btDbvt::ICollide::Process;

    ExactTestCollector(const BenchWorld& InWorld, const CandidateTest& InTest)
        : World(InWorld)
        , Test(InTest)
    {
    }

    void Process(const btDbvtNode* Leaf) override { Test(World.Components[LeafDataToIndex(Leaf->data)]); }

    const BenchWorld& World;
    CandidateTest Test;
};

class BulletDbvtIndex final : public RadiusCheckIndex
{
public:
    explicit BulletDbvtIndex(const BenchWorld& World)
        : m_world(World)
    {
        for (const BenchSection& Section : World.Sections)
        {
            btDbvt& Tree = *m_trees.emplace_back(std::make_unique<btDbvt>());
            for (std::int32_t i = 0; i < Section.NumComponents; ++i)
            {
                const auto Index = static_cast<std::uint32_t>(Section.FirstComponent + i);
                const BenchComponent& Component = World.Components[Index];
                Tree.insert(btDbvtVolume::FromMM(btVector3(Component.Min[0], Component.Min[1], Component.Min[2]),
                                                 btVector3(Component.Max[0], Component.Max[1], Component.Max[2])),
                            IndexToLeafData(Index));
            }
            // Left as inserted, the way Bullet's broadphase keeps it. Rebuilding with optimizeTopDown()
            // made no query faster on W1 (with small thresholds slower) and cost 15 times the build.
        }
    }

    void Query(const BenchQuery& Query, NearestHits& Out) override
    {
        QueryEverySection(m_world, Query, Out, [&](std::size_t k, const CandidateTest& Test) {
            const BenchPoint& P = Test.P;
            // Bullet's box overlap test is inclusive, as the exact test needs.
            const btDbvtVolume Cube =
                btDbvtVolume::FromMM(btVector3(P.X - Query.Radius, P.Y - Query.Radius, P.Z - Query.Radius),
                                     btVector3(P.X + Query.Radius, P.Y + Query.Radius, P.Z + Query.Radius));
            ExactTestCollector Collector(m_world, Test);
            m_trees[k]->collideTV(m_trees[k]->m_root, Cube, Collector);
        });
    }

private:
    const BenchWorld& m_world;
    std::vector<std::unique_ptr<btDbvt>> m_trees;
};
} // namespace

std::unique_ptr<RadiusCheckIndex> BuildBulletDbvt(const BenchWorld& World)
{
    return std::make_unique<BulletDbvtIndex>(World);
}
} // namespace xbench
