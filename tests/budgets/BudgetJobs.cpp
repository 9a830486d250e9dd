/*
 * Builds the job sets for the budget tests and the test doubles the jobs call. Each JobSet holds a
 * world behind a shared pointer in Storage, WorldInputs that point into that world, and the
 * queries to run on it. RandomJobSets draws random worlds, DeepestChainsInEverySlot hand-builds
 * one chain per slot, and EmptyJobSets builds worlds with nothing to find. PrepareJobs then turns
 * a set into descriptors that all write one shared output list. The sink and telemetry doubles
 * only bump atomic counters, so tests compare the counts before and after a run.
 */
#include "BudgetJobs.h"

#include "GameWorld.h"
#include "HandBuiltOctree.h"
#include "XJobCore/Source/XBase/XTelemetry.h"

#include <cmath>
#include <cstring>
#include <deque>

namespace xbudget
{
namespace
{
// Counters are atomic because a job may call the sink or telemetry from a thread other than the
// one that reads the totals.
std::atomic<int> SinkTextCount{0};
std::atomic<int> BeginCount{0};
std::atomic<int> EndCount{0};

// Stores the begin count after the increment as the event handle, so the first event gets 1, the
// second 2, and no handle is 0.
void CountBegin(void*, std::uint64_t* EventHandle, std::uint64_t, std::uint64_t, std::uint32_t, const char*,
                std::uint32_t, std::atomic<std::uint64_t>*, const char*)
{
    *EventHandle = static_cast<std::uint64_t>(BeginCount.fetch_add(1) + 1);
}

void CountEnd(void*, std::uint64_t, std::uint64_t, const char*, std::uint32_t)
{
    EndCount.fetch_add(1);
}

/// The interface record: function addresses at bytes 160 and 168.
struct TelemetryRecord
{
    // The function addresses are copied bytewise into 64-bit slots, so no function pointer is ever
    // cast to an integer; every other slot stays zero.
    TelemetryRecord()
    {
        const auto Begin = static_cast<XTelemetryBeginScopedEventFunction>(&CountBegin);
        const auto End = static_cast<XTelemetryEndScopedEventFunction>(&CountEnd);
        std::memcpy(&Entries[XTelemetry::BeginScopedEventOffset / 8], &Begin, 8);
        std::memcpy(&Entries[XTelemetry::EndScopedEventOffset / 8], &End, 8);
    }
    // Sized so the slot at EndScopedEventOffset / 8 is the last element; the begin slot must lie
    // below it.
    std::uint64_t Entries[XTelemetry::EndScopedEventOffset / 8 + 1] = {};
};

/// Every octree of the deepest-chain world, the manager record listing them and the matrices.
struct ChainWorld
{
    // The manager keeps pointers to each octree's Record, so the octrees must never move once
    // their slot is set.
    std::deque<xtest::HandBuiltOctree> Octrees; // not movable: a deque keeps them in place
    XOctreeManager Manager{};
    std::vector<XMatrix44> Matrices;
};

// Fourteen levels whose last block has five children: 7 x 13 + 5 = 96 frames are pushed at most.
constexpr int ChainLevels = 14;
constexpr int LastBlockChildren = 5;

/// A rotation about Z by A then about X by B, with a small translation: the job inverts it in full.
XMatrix44 Rotation(double A, double B, float Shift)
{
    const auto C = [](double Angle) { return static_cast<float>(std::cos(Angle)); };
    const auto S = [](double Angle) { return static_cast<float>(std::sin(Angle)); };
    // With A = B = 0 and Shift = 0 the rows reduce to the identity, so section 0 is left
    // untransformed.
    return XMatrix44{{{C(A), S(A) * C(B), S(A) * S(B), 0.f},
                      {-S(A), C(A) * C(B), C(A) * S(B), 0.f},
                      {0.f, -S(B), C(B), 0.f},
                      {Shift, -Shift, 0.5f * Shift, 1.f}}};
}
} // namespace

// A single generator feeds every world and query in turn, so the sets depend on Seed and on the
// order of the draws; any draws Adjust makes shift every later world and query.
std::vector<JobSet> RandomJobSets(std::uint64_t Seed, int NumWorlds, int QueriesPerWorld,
                                  const xtest::RandomWorldOptions& Options,
                                  void (*Adjust)(xhost::RadiusQuery&, std::mt19937_64&))
{
    std::mt19937_64 Random(Seed);
    std::vector<JobSet> Sets;
    for (int w = 0; w < NumWorlds; ++w)
    {
        const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random, Options);
        // The world lives on the heap and Inputs point into it; moving the JobSet into Sets leaves
        // those pointers valid, and Storage keeps the world alive.
        auto World = std::make_shared<xgame::BuiltWorld>(xgame::BuiltWorld::Build(Reference.Layout));
        JobSet Set{xhost::WorldInputs{&World->Manager(), World->Matrices()}, {}, World};
        for (int q = 0; q < QueriesPerWorld; ++q)
        {
            xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
            if (Adjust != nullptr)
            {
                Adjust(Query, Random);
            }
            Set.Queries.push_back(Query);
        }
        Sets.push_back(std::move(Set));
    }
    return Sets;
}

JobSet DeepestChainsInEverySlot(int NumQueries)
{
    // Every slot's octree, the manager and the matrices live in one shared object, which the
    // returned set keeps alive through Storage.
    auto World = std::make_shared<ChainWorld>();
    XVector3 Deepest{};
    for (int Slot = 0; Slot < IG_MAX_FLOATING_SECTIONS; ++Slot)
    {
        xtest::HandBuiltOctree& Octree = World->Octrees.emplace_back(1 + 8 * ChainLevels);
        // Each slot gets its own third argument: 0, 1000, 2000 and so on. Deepest ends up as the
        // value returned for the last slot.
        Deepest = xtest::BuildChain(Octree, ChainLevels, LastBlockChildren, static_cast<QWORD>(Slot) * 1000);
        // Slot % 127 + 1 runs over 1..127: slot 0 gives 1, slot 126 gives 127, and slot 127 wraps
        // back to 1.
        Octree.Record.FloatingSectionIndex = 1 + Slot % (IG_MAX_FLOATING_SECTIONS - 1); // never the caller's 0
        World->Manager.CollisionOctrees[Slot].Set(&Octree.Record);
    }
    for (int Section = 0; Section < IG_MAX_FLOATING_SECTIONS; ++Section)
    {
        // One matrix per section, with angles and shift growing with the index; section 0 gets the
        // identity.
        World->Matrices.push_back(Rotation(0.05 * Section, 0.02 * Section, static_cast<float>(Section)));
    }
    JobSet Set{xhost::WorldInputs{&World->Manager, World->Matrices}, {}, World};
    for (int q = 0; q < NumQueries; ++q)
    {
        // The sphere holds every loose box in every section's space, whatever the rotation.
        xhost::RadiusQuery Query;
        // Each query's centre is moved q units along X, so no two queries are the same; odd
        // queries also set the secondary group flag.
        Query.Location = {Deepest.X + static_cast<float>(q), Deepest.Y, Deepest.Z};
        Query.Radius = 1.0e6f;
        Query.ChannelMask = ~0u;
        Query.CheckFlags = q % 2 == 0 ? 0u : CF_UseSecondaryGroupSetup;
        Set.Queries.push_back(Query);
    }
    return Set;
}

std::vector<JobSet> EmptyJobSets(int QueriesPerWorld)
{
    // NoOctrees stays default-built; EmptyOctrees names four slots spread over the whole range,
    // each with no components in it.
    xgame::WorldLayout NoOctrees;
    xgame::WorldLayout EmptyOctrees;
    for (int Slot : {0, 5, 64, 127})
    {
        xgame::OctreeDesc Octree;
        Octree.Slot = Slot;
        Octree.FloatingSectionIndex = Slot;
        EmptyOctrees.Octrees.push_back(Octree);
    }
    std::vector<JobSet> Sets;
    // A fixed seed makes the queries the same on every run.
    std::mt19937_64 Random(77);
    for (const xgame::WorldLayout* Layout : {&NoOctrees, &EmptyOctrees})
    {
        auto World = std::make_shared<xgame::BuiltWorld>(xgame::BuiltWorld::Build(*Layout));
        JobSet Set{xhost::WorldInputs{&World->Manager(), World->Matrices()}, {}, World};
        for (int q = 0; q < QueriesPerWorld; ++q)
        {
            xhost::RadiusQuery Query;
            Query.Location = {static_cast<float>(Random() % 1000), 0.f, -5.f};
            // The radius is 0, 1000 or 2000, so zero-radius queries are tested too.
            Query.Radius = static_cast<float>(Random() % 3) * 1000.f;
            Query.FloatingSectionCheckIsRelativeTo = static_cast<INT>(Random() % 128);
            // Keeps a random subset of the two flags, so all four combinations occur.
            Query.CheckFlags = static_cast<UINT>(Random()) & (CF_NoSectionTransform | CF_UseSecondaryGroupSetup);
            Set.Queries.push_back(Query);
        }
        Sets.push_back(std::move(Set));
    }
    return Sets;
}

void CountingSink(const char*)
{
    SinkTextCount.fetch_add(1);
}

int SinkTexts()
{
    return SinkTextCount.load();
}

const void* CountingTelemetryInterface()
{
    static const TelemetryRecord Record;
    return &Record;
}

int TelemetryBegins()
{
    return BeginCount.load();
}

int TelemetryEnds()
{
    return EndCount.load();
}

PreparedJobs PrepareJobs(const JobSet& Set, const void* TelemetryInterface)
{
    PreparedJobs Jobs;
    // The list is on the heap, so its address stays fixed when PreparedJobs is moved; every
    // descriptor points at this one list.
    Jobs.Output = std::make_unique<FXActorRadiusCheckResultList>();
    for (const xhost::RadiusQuery& Query : Set.Queries)
    {
        const FXActorRadiusCheckParams Params = xhost::MakeParams(Query, Jobs.Output.get());
        // All descriptors are built before any job runs, so whatever building them allocates or
        // uses falls outside any measurement.
        Jobs.Descriptors.push_back(xhost::MakeJobDescriptor(Set.Inputs, Params, TelemetryInterface).Build());
    }
    return Jobs;
}
} // namespace xbudget
