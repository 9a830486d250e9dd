// The dynamic octree's heap budget: a move that keeps a component inside its node's loose box, and a
// Publish once the arrays have their capacity, allocate nothing (journalling for the two buffers
// included).

#include "AllocationCounter.h"
#include "DynamicOctree.h"
#include "PublishedOctree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
TEST(DynamicOctreeAllocations, InBoxMovesAndPublishAllocateNothing)
{
    const XCollisionGroupSetup AllGroups = xgame::MakeUniformGroupSetup(~0u);
    xgame::DynamicOctree Octree(AllGroups, AllGroups, 0, {{13, 8, 2000.f}, 0.0});
    std::mt19937 Random(3);
    std::uniform_real_distribution<float> Where(-50000.f, 50000.f);
    std::vector<xgame::ComponentHandle> Handles;
    for (int i = 0; i < 5000; ++i)
    {
        const float X = Where(Random);
        const float Y = Where(Random);
        // Z is scaled to a twentieth, so the 80-unit cubes lie in a flat slab about 5000 units
        // thick across a 100000-unit square.
        const float Z = Where(Random) * 0.05f;
        Handles.push_back(Octree.Insert({{X - 40.f, Y - 40.f, Z - 40.f},
                                         {X + 40.f, Y + 40.f, Z + 40.f},
                                         xgame::MakeFilterInfo(0, 0, 1u),
                                         static_cast<QWORD>(i + 1)}));
    }
    // Retune and the first Publish run before any counting, so the measured calls start with
    // arrays that already have their capacity.
    Octree.Retune();
    xgame::PublishedOctree Buffers(Octree);
    Buffers.Publish();

    std::uniform_real_distribution<float> Jitter(-2.f, 2.f);
    int InBoxMoves = 0;
    for (int Round = 0; Round < 3; ++Round)
    {
        for (int m = 0; m < 1000; ++m)
        {
            // Handles are picked with replacement, so a component may move several times in one
            // round.
            const xgame::ComponentHandle Handle = Handles[Random() % Handles.size()];
            const xgame::ComponentDesc Now = Octree.Describe(Handle);
            // Shifts of at most 2 units per axis are small next to the 80-unit boxes, so most
            // moves should stay in their node's loose box.
            const float D[3] = {Jitter(Random), Jitter(Random), Jitter(Random)};
            const std::size_t RelocationsBefore = Octree.Stats().Relocations;
            xbudget::StartCountingAllocations();
            Octree.Move(Handle, {Now.Min.X + D[0], Now.Min.Y + D[1], Now.Min.Z + D[2]},
                        {Now.Max.X + D[0], Now.Max.Y + D[1], Now.Max.Z + D[2]});
            const std::uint64_t Allocations = xbudget::StopCountingAllocations();
            // A move counts as in-box only if the relocation count did not change; moves that
            // relocated may allocate and are not checked.
            if (Octree.Stats().Relocations == RelocationsBefore)
            {
                ++InBoxMoves;
                ASSERT_EQ(Allocations, 0u) << "in-box move " << m << " of round " << Round;
            }
        }
        xbudget::StartCountingAllocations();
        Buffers.Publish();
        EXPECT_EQ(xbudget::StopCountingAllocations(), 0u) << "Publish after round " << Round;
    }
    // Of the 3000 moves, more than 2500 must have stayed in their box for the zero-allocation
    // check to cover enough cases.
    EXPECT_GT(InBoxMoves, 2500) << "too few moves stayed in their node's loose box to test anything";
}
} // namespace
