// Boost.Geometry's R-tree: one tree per section, bulk-loaded (packed) from the section's boxes, queried
// with the query cube; every box the cube touches then gets the exact distance test.

#include "Contenders.h"
#include "RadiusCheckRules.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <utility>
#include <vector>

namespace xbench
{
namespace
{
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

using TreePoint = bg::model::point<float, 3, bg::cs::cartesian>;
using TreeBox = bg::model::box<TreePoint>;
using TreeValue = std::pair<TreeBox, std::uint32_t>; // a component's box and its index in the world
using SectionTree = bgi::rtree<TreeValue, bgi::rstar<16>>;

class BoostRTreeIndex final : public RadiusCheckIndex
{
public:
    explicit BoostRTreeIndex(const BenchWorld& World)
        : m_world(World)
    {
        std::vector<TreeValue> Values;
        for (const BenchSection& Section : World.Sections)
        {
            Values.clear();
            for (std::int32_t i = 0; i < Section.NumComponents; ++i)
            {
                const auto Index = static_cast<std::uint32_t>(Section.FirstComponent + i);
                const BenchComponent& Component = World.Components[Index];
                Values.emplace_back(TreeBox(TreePoint(Component.Min[0], Component.Min[1], Component.Min[2]),
                                            TreePoint(Component.Max[0], Component.Max[1], Component.Max[2])),
                                    Index);
            }
            // The range constructor packs the tree in one pass (bulk loading).
            m_trees.emplace_back(Values.begin(), Values.end());
        }
    }

    void Query(const BenchQuery& Query, NearestHits& Out) override
    {
        QueryEverySection(m_world, Query, Out, [&](std::size_t k, const CandidateTest& Test) {
            const BenchPoint& P = Test.P;
            const TreeBox Cube(TreePoint(P.X - Query.Radius, P.Y - Query.Radius, P.Z - Query.Radius),
                               TreePoint(P.X + Query.Radius, P.Y + Query.Radius, P.Z + Query.Radius));
            // The test is copied into the callback, so that each candidate reads it without a further
            // indirection (the tree's visitor holds the callback in memory).
            auto TestCandidate = [Test, &Components = m_world.Components](const TreeValue& Value) {
                Test(Components[Value.second]);
            };
            // intersects() counts touching boxes, as the exact test needs: a box exactly one radius
            // away along an axis is a hit.
            m_trees[k].query(bgi::intersects(Cube), boost::make_function_output_iterator(TestCandidate));
        });
    }

private:
    const BenchWorld& m_world;
    std::vector<SectionTree> m_trees;
};
} // namespace

std::unique_ptr<RadiusCheckIndex> BuildBoostRTree(const BenchWorld& World)
{
    return std::make_unique<BoostRTreeIndex>(World);
}
} // namespace xbench
