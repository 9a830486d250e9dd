// Publishing while jobs run: two threads run jobs through the loaded module over the front buffer of a
// PublishedOctree while a third changes the octree and publishes, generation after generation. Every
// job must see one whole published state: its answer is the answer of a fresh build of the generation
// it leased. These tests also run under ThreadSanitizer.

#include "DynamicOctree.h"
#include "OctreeAnswers.h"
#include "PublishedOctree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using xgame::ComponentDesc;
using xgame::ComponentHandle;

const XCollisionGroupSetup AllGroups = xgame::MakeUniformGroupSetup(~0u);
const xgame::DynamicOctreeOptions Options{{13, 4, 800.f}, 0.25};

/// The same changes from the same seed: a batch moves, adds and removes components of two clusters.
class ChangeBatches
{
public:
    // Seed 77 is fixed, so two ChangeBatches on two octrees make the same changes in the same
    // order. The rehearsal and the live run depend on this.
    explicit ChangeBatches(xgame::DynamicOctree& InOctree)
        : Octree(InOctree)
        , Random(77)
    {
        for (int i = 0; i < 300; ++i)
        {
            Insert();
        }
    }

    void Batch()
    {
        for (int Change = 0; Change < 40; ++Change)
        {
            // Pick is drawn before the kind is handled, even for an insert, so each change uses
            // the same number of random draws. Removals stop at 100 handles, so Handles never
            // empties and the modulo never divides by zero.
            const auto Kind = Random() % 10;
            const std::size_t Pick = Random() % Handles.size();
            if (Kind == 0)
            {
                Insert();
            }
            else if (Kind == 1 && Handles.size() > 100)
            {
                Octree.Remove(Handles[Pick]);
                // The last handle fills the gap, which keeps removal order the same in both runs.
                Handles[Pick] = Handles.back();
                Handles.pop_back();
            }
            else
            {
                // A walk of up to 300 per axis; now and then a jump to the other cluster.
                const ComponentDesc Now = Octree.Describe(Handles[Pick]);
                // Kind 2 jumps 20000 along X, toward positive X if the box starts below 0 and
                // toward negative X otherwise. With clusters at -10000 and 10000, this mirrors the
                // box into the other cluster.
                const float Jump = Kind == 2 ? (Now.Min.X < 0.f ? 20000.f : -20000.f) : 0.f;
                // A braced list evaluates its items left to right, so the three Step draws always
                // land on the same axes.
                const float D[3] = {Jump + Step(), Step(), Step()};
                Octree.Move(Handles[Pick], {Now.Min.X + D[0], Now.Min.Y + D[1], Now.Min.Z + D[2]},
                            {Now.Max.X + D[0], Now.Max.Y + D[1], Now.Max.Z + D[2]});
            }
        }
    }

    std::vector<ComponentDesc> Components() const
    {
        std::vector<ComponentDesc> Out;
        // The fresh rehearsal build takes its components in ForEach order.
        Octree.ForEach([&Out](ComponentHandle, const ComponentDesc& Each) { Out.push_back(Each); });
        return Out;
    }

private:
    float Step() { return std::uniform_real_distribution<float>(-300.f, 300.f)(Random); }

    void Insert()
    {
        const float Cluster = Random() % 2 == 0 ? -10000.f : 10000.f;
        std::uniform_real_distribution<float> Spread(-3000.f, 3000.f);
        // Each coordinate is drawn in its own statement. Draws made inside one call's arguments
        // would have no fixed order.
        const float X = Cluster + Spread(Random);
        const float Y = Spread(Random);
        const float Z = Spread(Random) * 0.2f;
        const float Half = std::uniform_real_distribution<float>(5.f, 150.f)(Random);
        Handles.push_back(Octree.Insert({{X - Half, Y - Half, Z - Half},
                                         {X + Half, Y + Half, Z + Half},
                                         xgame::MakeFilterInfo(0, 0, 1u),
                                         ++Owner}));
    }

    xgame::DynamicOctree& Octree;
    std::mt19937_64 Random;
    std::vector<ComponentHandle> Handles;
    QWORD Owner = 0;
};

TEST(PublishedOctreeConcurrency, EveryJobSeesOneWholePublishedState)
{
    const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
    constexpr int Generations = 30;
    const std::vector<xhost::RadiusQuery> Queries = {{{-10000.f, 0.f, 0.f}, 1500.f},
                                                     {{10000.f, 500.f, 0.f}, 2500.f},
                                                     {{-12000.f, 2000.f, 100.f}, 800.f},
                                                     {{9000.f, -2500.f, 0.f}, 4000.f},
                                                     {{0.f, 0.f, 0.f}, 9000.f}};

    // The answers of a fresh build of every generation, worked out beforehand from the same changes.
    std::vector<std::vector<FXActorRadiusCheckResultList>> Expected(Generations + 1);
    {
        xgame::DynamicOctree Rehearsal(AllGroups, AllGroups, 0, Options);
        ChangeBatches Changes(Rehearsal);
        for (int Generation = 1; Generation <= Generations; ++Generation)
        {
            // Generation 1 is the state right after the first 300 inserts, with no batch applied.
            // Readers can lease it before the first Publish.
            if (Generation > 1)
            {
                Changes.Batch();
            }
            const xgame::BuiltOctree Fresh =
                xgame::BuildOctree(Changes.Components(), AllGroups, AllGroups, 0, Options.Build);
            xtest::LoneOctreeWorld World(&Fresh.Record());
            for (const xhost::RadiusQuery& Query : Queries)
            {
                auto Output = std::make_unique<xhost::JobOutput>();
                xhost::RunRadiusCheckJob(Module, World.Inputs(), Query, Output->List);
                Expected[static_cast<std::size_t>(Generation)].push_back(Output->List);
            }
        }
    }

    xgame::DynamicOctree Octree(AllGroups, AllGroups, 0, Options);
    ChangeBatches Changes(Octree);
    xgame::PublishedOctree Buffers(Octree);
    // One manager record per buffer, each listing that buffer's octree.
    const xtest::LoneOctreeWorld Worlds[2] = {xtest::LoneOctreeWorld(&Buffers.Buffer(0)),
                                              xtest::LoneOctreeWorld(&Buffers.Buffer(1))};

    std::atomic<bool> bDone{false};
    std::atomic<int> Jobs{0};
    std::mutex FailureLock;
    std::vector<std::string> Failures;
    // Both readers count into these atomics, one per generation; index 0 stays 0.
    std::vector<std::atomic<int>> JobsPerGeneration(Generations + 1);
    const auto RunJobs = [&](int Thread) {
        auto Output = std::make_unique<xhost::JobOutput>();
        // Thread 0 starts at j = 0 and thread 1 at j = 1. Each keeps running until publishing is
        // done, and also until j reaches 64, so each thread runs a floor of jobs.
        for (std::size_t j = static_cast<std::size_t>(Thread); !bDone.load() || j < 64; ++j)
        {
            // The lease lasts for the job and its check. Index picks the buffer's manager record,
            // and Generation picks the expected answers for that buffer.
            const xgame::PublishedOctree::ReadLease Lease = Buffers.Acquire();
            const std::size_t q = j % Queries.size();
            xhost::RunRadiusCheckJob(Module, Worlds[Lease.Index()].Inputs(), Queries[q], Output->List);
            const auto Generation = static_cast<std::size_t>(Lease.Generation());
            const std::string Why = xtest::CompareAnswers(Output->List, Expected[Generation][q]);
            ++JobsPerGeneration[Generation];
            ++Jobs;
            if (!Why.empty())
            {
                // Both readers can fail at once, so appends go through the lock.
                const std::lock_guard<std::mutex> Hold(FailureLock);
                Failures.push_back("generation " + std::to_string(Generation) + ", query " + std::to_string(q) + ": " +
                                   Why);
            }
        }
    };
    std::thread First(RunJobs, 0);
    std::thread Second(RunJobs, 1);
    std::thread Publisher([&] {
        for (int Generation = 2; Generation <= Generations; ++Generation)
        {
            Changes.Batch();
            // Let the readers run a few jobs on the previous generation.
            const int Before = Jobs.load();
            // Waiting for four more jobs, counted over both readers, makes the previous generation
            // likely to be leased before it is replaced.
            while (Jobs.load() < Before + 4)
            {
                std::this_thread::yield();
            }
            // Batch changed only the dynamic octree while readers worked on published buffers.
            // Publish must return the next generation number, counting on from 1.
            EXPECT_EQ(Buffers.Publish(), static_cast<std::uint64_t>(Generation));
        }
        bDone.store(true);
    });
    Publisher.join();
    First.join();
    Second.join();

    // The streamed message is built only when the expectation fails, so front() is only reached
    // when Failures is not empty.
    EXPECT_TRUE(Failures.empty()) << Failures.size() << " jobs disagree; first: " << Failures.front();
    int GenerationsSeen = 0;
    for (const std::atomic<int>& Count : JobsPerGeneration)
    {
        GenerationsSeen += Count.load() > 0 ? 1 : 0;
    }
    // Readers must have leased at least 15 of the 30 generations.
    EXPECT_GE(GenerationsSeen, Generations / 2) << "the jobs saw too few generations to test anything";
}
} // namespace
