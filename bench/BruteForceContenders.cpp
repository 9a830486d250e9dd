// The brute-force contenders: no index, every box of every section measured for every query. They set
// the floor any index has to beat, and the scalar one is the reference the others are checked against.

#include "Contenders.h"
#include "RadiusCheckRules.h"

#include <emmintrin.h>

#include <bit>
#include <limits>
#include <vector>

namespace xbench
{
namespace
{
class BruteForceScalarIndex final : public RadiusCheckIndex
{
public:
    explicit BruteForceScalarIndex(const BenchWorld& World)
        : m_world(World)
    {
    }

    void Query(const BenchQuery& Query, NearestHits& Out) override
    {
        // The callback hands each of section k's components, in index order, to the shared exact
        // test. Moving the query into the section, filtering and collecting the hits are all left
        // to QueryEverySection.
        QueryEverySection(m_world, Query, Out, [&](std::size_t k, const CandidateTest& Test) {
            const BenchSection& Section = m_world.Sections[k];
            const BenchComponent* Components = m_world.Components.data() + Section.FirstComponent;
            for (std::int32_t i = 0; i < Section.NumComponents; ++i)
            {
                Test(Components[i]);
            }
        });
    }

private:
    // This is a reference, so the world must outlive the index.
    const BenchWorld& m_world;
};

// The boxes of one section as six arrays, padded to a multiple of four with boxes at +infinity: their
// closest point is at infinity, so they never hit.
struct SectionBoxArrays
{
    std::vector<float> MinX, MinY, MinZ, MaxX, MaxY, MaxZ;
    std::int32_t FirstComponent = 0;
    std::int32_t NumComponents = 0;
};

class BruteForceSse2Index final : public RadiusCheckIndex
{
public:
    explicit BruteForceSse2Index(const BenchWorld& World)
        : m_world(World)
    {
        constexpr float Infinity = std::numeric_limits<float>::infinity();
        for (const BenchSection& Section : World.Sections)
        {
            SectionBoxArrays& Boxes = m_sections.emplace_back();
            Boxes.FirstComponent = Section.FirstComponent;
            Boxes.NumComponents = Section.NumComponents;
            // Rounds up to a multiple of four: 1023 components give 1024 slots, and 1024 stay
            // 1024. This keeps every four-wide load below inside the arrays.
            const std::size_t Padded = (static_cast<std::size_t>(Section.NumComponents) + 3) / 4 * 4;
            for (std::vector<float>* Lane :
                 {&Boxes.MinX, &Boxes.MinY, &Boxes.MinZ, &Boxes.MaxX, &Boxes.MaxY, &Boxes.MaxZ})
            {
                // Every slot starts at +infinity. The real boxes then overwrite slots 0 to
                // NumComponents - 1, leaving the tail as padding.
                Lane->assign(Padded, Infinity);
            }
            for (std::int32_t i = 0; i < Section.NumComponents; ++i)
            {
                const BenchComponent& Component =
                    World.Components[static_cast<std::size_t>(Section.FirstComponent + i)];
                const auto Slot = static_cast<std::size_t>(i);
                Boxes.MinX[Slot] = Component.Min[0];
                Boxes.MinY[Slot] = Component.Min[1];
                Boxes.MinZ[Slot] = Component.Min[2];
                Boxes.MaxX[Slot] = Component.Max[0];
                Boxes.MaxY[Slot] = Component.Max[1];
                Boxes.MaxZ[Slot] = Component.Max[2];
            }
        }
    }

    void Query(const BenchQuery& Query, NearestHits& Out) override
    {
        // This contender does not go through QueryEverySection. It resets Out, moves the query
        // into each section, filters and sorts by itself.
        Out.Reset();
        const float RadiusSquared = Query.Radius * Query.Radius;
        const __m128 RadiusSquared4 = _mm_set1_ps(RadiusSquared);
        // The group setup depends only on the world and the query, so it is chosen once per query
        // rather than once per section.
        const XCollisionGroupSetup& Setup = ChosenGroupSetup(m_world, Query);
        for (std::size_t k = 0; k < m_sections.size(); ++k)
        {
            const SectionBoxArrays& Boxes = m_sections[k];
            const BenchPoint P = QueryLocationInSection(m_world, Query, static_cast<std::int32_t>(k));
            const __m128 PX = _mm_set1_ps(P.X);
            const __m128 PY = _mm_set1_ps(P.Y);
            const __m128 PZ = _mm_set1_ps(P.Z);
            // Count includes the padding, so it is always a multiple of four.
            const std::size_t Count = Boxes.MinX.size();
            for (std::size_t i = 0; i < Count; i += 4)
            {
                // ClosestOnAxis four lanes at once: max(Min, min(P, Max)) takes Min where Min > P, else
                // P where Max > P, else Max, since Min <= Max. Same products and sums as the scalar
                // form, so the distances are bit-identical.
                const __m128 DX = _mm_sub_ps(
                    PX, _mm_max_ps(_mm_loadu_ps(&Boxes.MinX[i]), _mm_min_ps(PX, _mm_loadu_ps(&Boxes.MaxX[i]))));
                const __m128 DY = _mm_sub_ps(
                    PY, _mm_max_ps(_mm_loadu_ps(&Boxes.MinY[i]), _mm_min_ps(PY, _mm_loadu_ps(&Boxes.MaxY[i]))));
                const __m128 DZ = _mm_sub_ps(
                    PZ, _mm_max_ps(_mm_loadu_ps(&Boxes.MinZ[i]), _mm_min_ps(PZ, _mm_loadu_ps(&Boxes.MaxZ[i]))));
                const __m128 DistanceSquared =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(DX, DX), _mm_mul_ps(DY, DY)), _mm_mul_ps(DZ, DZ));
                // cmple is inclusive, so a box exactly one radius away counts as a hit, and
                // movemask packs the four lane results into bits 0 to 3. Padded lanes have
                // infinite distance and never set a bit, so the component lookup below only ever
                // sees real slots.
                auto HitMask = static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(DistanceSquared, RadiusSquared4)));
                if (HitMask == 0)
                {
                    continue;
                }
                alignas(16) float Lanes[4];
                // The distances are stored to memory only for groups that have at least one hit,
                // so they can be read lane by lane.
                _mm_store_ps(Lanes, DistanceSquared);
                while (HitMask != 0)
                {
                    // Takes the lowest set bit and then clears it, so the hits within a group are
                    // offered in ascending component order.
                    const auto Lane = static_cast<std::size_t>(std::countr_zero(HitMask));
                    HitMask &= HitMask - 1;
                    const BenchComponent& Component =
                        m_world.Components[static_cast<std::size_t>(Boxes.FirstComponent) + i + Lane];
                    // The filter is checked only for lanes that have already passed the distance
                    // test.
                    if (FilterAccepts(Query.Filter, Component.Filter, Setup))
                    {
                        // Each hit is offered as distance squared over radius squared, from 0 for
                        // a point inside the box to 1 at the radius. For example, a box 1000 away
                        // with radius 2000 gives 1000000 / 4000000 = 0.25.
                        Out.Offer(Lanes[Lane] / RadiusSquared, Component.Actor);
                    }
                }
            }
        }
        // The hits are sorted once, after every section has offered its hits.
        Out.Sort();
    }

private:
    const BenchWorld& m_world;
    std::vector<SectionBoxArrays> m_sections;
};
} // namespace

std::unique_ptr<RadiusCheckIndex> BuildBruteForceScalar(const BenchWorld& World)
{
    return std::make_unique<BruteForceScalarIndex>(World);
}

std::unique_ptr<RadiusCheckIndex> BuildBruteForceSse2(const BenchWorld& World)
{
    return std::make_unique<BruteForceSse2Index>(World);
}
} // namespace xbench
