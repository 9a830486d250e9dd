// Update benchmarks on a benchmark world (W1 in the program): the game side's dynamic octrees against
// Bullet's btDbvt, one octree or tree per section.
//
//   Update/<world>/Octree/Move1000            1,000 components (the same every iteration, spread over
//                                             all sections) each take one step of the typical speed,
//                                             then every octree is published
//   Update/<world>/Octree/Move1000TwoBuffers  the same, published through two buffers per octree
//   Update/<world>/BulletDbvt/Move1000        btDbvt::update of the same 1,000 leaves to the same boxes
//   Update/<world>/{Octree,BulletDbvt}/Move1000Far
//                                             the same with steps of up to a query radius per axis,
//                                             which take most components out of their node's loose box
//   Update/<world>/Octree/RetuneOneSection     section 0's octree re-planned and laid out afresh, what
//                                             Publish does once drift asks for it
//   Update/<world>/Octree/FinishRetuneOneSection
//                                             only the layout of a plan made beforehand (as on another
//                                             thread): what is left to the publishing thread
//   Update/<world>/{Octree,BulletDbvt}/Insert1000, Remove1000
//                                             1,000 new components drawn like the world's, inserted
//                                             (then removed, not timed), or removed (inserted first,
//                                             not timed); the octrees published after the change
//   Query/<world>/Job/After100kSteps, After100kJumps
//                                             the job's queries over the dynamic octrees after 100,000
//                                             random moves (steps of the typical speed, or jumps to a
//                                             new place drawn like the world's components)
//   Query/<world>/Job/After100kJumpsNeverReplanned
//                                             the same jumps with re-planning off (RetuneAfter 0): what
//                                             the incremental placement alone keeps
//   Query/<world>/Job/Fresh...                the same queries over a fresh build of the same components
//
// The typical speed S is the median of the components' largest half-sizes: a step moves a component by
// up to S on each axis. Steps alternate in sign from one iteration to the next, so the world stays put.

#include "DynamicOctreeBench.h"

#include "BenchJobWorld.h"
#include "Contenders.h"
#include "JobContender.h"
#include "OctreeGeometry.h"
#include "PublishedOctree.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace xbench
{
[[gnu::noinline]] void MeasuredQueryLoop(RadiusCheckIndex& Index, const BenchWorld& World, NearestHits& Hits);

namespace
{
constexpr std::size_t MovedComponents = 1000;
constexpr std::uint64_t UpdateSeed = 0xD7A3;

float TypicalSpeed(const BenchWorld& World)
{
    std::vector<float> Largest;
    for (const BenchComponent& Each : World.Components)
    {
        Largest.push_back(0.5f *
                          std::max({Each.Max[0] - Each.Min[0], Each.Max[1] - Each.Min[1], Each.Max[2] - Each.Min[2]}));
    }
    std::nth_element(Largest.begin(), Largest.begin() + static_cast<std::ptrdiff_t>(Largest.size() / 2), Largest.end());
    return Largest[Largest.size() / 2];
}

float Uniform(SplitMix64& Random, float Low, float High)
{
    return Low + (High - Low) * static_cast<float>(static_cast<double>(Random.Next() >> 11) * 0x1.0p-53);
}

/// One planned change of one component: its section, its index in the section, and an offset.
struct PlannedMove
{
    std::size_t Section;
    std::size_t Index;
    float Offset[3];
};

/// MovedComponents distinct components of World, each with a step of up to Speed per axis.
std::vector<PlannedMove> PlanMoves(const BenchWorld& World, float Speed)
{
    SplitMix64 Random(UpdateSeed);
    std::vector<std::size_t> Order(World.Components.size());
    for (std::size_t i = 0; i < Order.size(); ++i)
    {
        Order[i] = i;
    }
    std::vector<PlannedMove> Moves;
    for (std::size_t m = 0; m < MovedComponents && m < Order.size(); ++m)
    {
        const auto Pick =
            m + static_cast<std::size_t>(Random.RandInt(0, static_cast<std::int64_t>(Order.size() - m - 1)));
        std::swap(Order[m], Order[Pick]);
        const auto Section = static_cast<std::size_t>(World.Components[Order[m]].Section);
        Moves.push_back(
            {Section,
             Order[m] - static_cast<std::size_t>(World.Sections[Section].FirstComponent),
             {Uniform(Random, -Speed, Speed), Uniform(Random, -Speed, Speed), Uniform(Random, -Speed, Speed)}});
    }
    return Moves;
}

/// MovedComponents new components drawn like the world's (centres and sizes in its ranges).
std::vector<std::pair<std::size_t, xgame::ComponentDesc>> PlanInserts(const BenchWorld& World)
{
    xgame::Box3 Range{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (const BenchComponent& Each : World.Components)
    {
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            Range.Min[Axis] = std::min(Range.Min[Axis], 0.5f * (Each.Min[Axis] + Each.Max[Axis]));
            Range.Max[Axis] = std::max(Range.Max[Axis], 0.5f * (Each.Min[Axis] + Each.Max[Axis]));
        }
    }
    SplitMix64 Random(UpdateSeed + 1);
    std::vector<std::pair<std::size_t, xgame::ComponentDesc>> Inserts;
    for (std::size_t m = 0; m < MovedComponents; ++m)
    {
        const auto Section =
            static_cast<std::size_t>(Random.RandInt(0, static_cast<std::int64_t>(World.Sections.size() - 1)));
        const BenchComponent& Model = World.Components[static_cast<std::size_t>(
            Random.RandInt(0, static_cast<std::int64_t>(World.Components.size() - 1)))];
        xgame::ComponentDesc Desc{};
        float* Corners[2] = {&Desc.Min.X, &Desc.Max.X};
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            const float Centre = Uniform(Random, Range.Min[Axis], Range.Max[Axis]);
            const float Half = 0.5f * (Model.Max[Axis] - Model.Min[Axis]);
            Corners[0][Axis] = Centre - Half;
            Corners[1][Axis] = Centre + Half;
        }
        Desc.Filter = Model.Filter;
        Desc.Owner = 0xFFFF0000u + m;
        Inserts.emplace_back(Section, Desc);
    }
    return Inserts;
}

xgame::ComponentDesc Shifted(const xgame::ComponentDesc& Desc, const float (&Offset)[3], float Sign)
{
    xgame::ComponentDesc Out = Desc;
    Out.Min = {Desc.Min.X + Sign * Offset[0], Desc.Min.Y + Sign * Offset[1], Desc.Min.Z + Sign * Offset[2]};
    Out.Max = {Desc.Max.X + Sign * Offset[0], Desc.Max.Y + Sign * Offset[1], Desc.Max.Z + Sign * Offset[2]};
    return Out;
}

/// The dynamic world after ManyMoves random moves, and a fresh build of the same components.
struct MovedWorld
{
    std::unique_ptr<xgame::DynamicWorld> Dynamic;
    std::unique_ptr<xgame::BuiltWorld> Fresh;
};

MovedWorld MoveMany(const BenchWorld& World, bool bJumps, bool bReplans = true)
{
    const float Speed = TypicalSpeed(World);
    MovedWorld Out;
    const xgame::WorldLayout Layout = MakeJobLayout(World);
    xgame::DynamicOctreeOptions Options;
    Options.RetuneAfter = bReplans ? Options.RetuneAfter : 0.0;
    Out.Dynamic = std::make_unique<xgame::DynamicWorld>(xgame::DynamicWorld::Build(Layout, Options));
    SplitMix64 Random(UpdateSeed + (bJumps ? 3 : 2));
    for (int m = 0; m < ManyMoves; ++m)
    {
        const auto Which =
            static_cast<std::size_t>(Random.RandInt(0, static_cast<std::int64_t>(World.Components.size() - 1)));
        const auto Section = static_cast<std::size_t>(World.Components[Which].Section);
        const xgame::ComponentHandle Handle =
            Out.Dynamic->Handles(Section)[Which - static_cast<std::size_t>(World.Sections[Section].FirstComponent)];
        xgame::DynamicOctree& Octree = Out.Dynamic->Octree(Section);
        const xgame::ComponentDesc Now = Octree.Describe(Handle);
        float Offset[3];
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            const float Lane[2] = {(&Now.Min.X)[Axis], (&Now.Max.X)[Axis]};
            const float Centre = 0.5f * (Lane[0] + Lane[1]);
            // A jump lands where the world's recipe puts centres: within its original section's spread.
            const float Spread = Axis == 2 ? 2000.f : 30000.f;
            Offset[Axis] = bJumps ? Uniform(Random, -Spread, Spread) - Centre : Uniform(Random, -Speed, Speed);
        }
        const xgame::ComponentDesc Next = Shifted(Now, Offset, 1.f);
        Octree.Move(Handle, Next.Min, Next.Max);
        // Changes between frames: publish every 1,000 moves, as a game would.
        if (m % 1000 == 999)
        {
            Out.Dynamic->Publish();
        }
    }
    Out.Dynamic->Publish();
    xgame::WorldLayout Moved = Layout;
    for (std::size_t k = 0; k < Moved.Octrees.size(); ++k)
    {
        for (std::size_t i = 0; i < Moved.Octrees[k].Components.size(); ++i)
        {
            Moved.Octrees[k].Components[i] = Out.Dynamic->Octree(k).Describe(Out.Dynamic->Handles(k)[i]);
        }
    }
    Out.Fresh = std::make_unique<xgame::BuiltWorld>(xgame::BuiltWorld::Build(Moved));
    return Out;
}

/// The same NumResultsOffered and the same kept Times (and actors, when all are kept) for every query.
std::string CompareWorlds(const BenchWorld& World, const xhost::WorldInputs& Got, const xhost::WorldInputs& Expected)
{
    JobRunnerOverWorld A(BenchModule(), Got);
    JobRunnerOverWorld B(BenchModule(), Expected);
    for (std::size_t j = 0; j < World.Queries.size(); ++j)
    {
        const xhost::RadiusQuery Query = MakeJobQuery(World.Queries[j]);
        A.Run(Query);
        B.Run(Query);
        const auto Keys = [](const FXActorRadiusCheckResultList& List) {
            std::vector<std::pair<float, std::uint64_t>> Out;
            for (int i = 0; i < List.Num(); ++i)
            {
                Out.emplace_back(List.Results[i].Time, List.NumResultsOffered > 64 ? 0 : List.Results[i].Actor);
            }
            std::sort(Out.begin(), Out.end());
            return Out;
        };
        if (A.Output().NumResultsOffered != B.Output().NumResultsOffered || Keys(A.Output()) != Keys(B.Output()))
        {
            return "query " + std::to_string(j) + ": offered " + std::to_string(A.Output().NumResultsOffered) +
                   ", a fresh build offered " + std::to_string(B.Output().NumResultsOffered) +
                   " (or other kept records)";
        }
    }
    return {};
}

/// A runner over a world as a benchmark index (the callgrind loop takes one).
class WorldJobIndex final : public RadiusCheckIndex
{
public:
    explicit WorldJobIndex(const xhost::WorldInputs& World)
        : m_runner(BenchModule(), World)
    {
    }
    void Query(const BenchQuery& Query, NearestHits&) override { m_runner.Run(MakeJobQuery(Query)); }

private:
    JobRunnerOverWorld m_runner;
};

/// Everything the registered benchmarks use; lives until the program ends.
struct UpdateFixtures
{
    std::vector<PlannedMove> Moves;
    std::vector<PlannedMove> FarMoves;
    std::vector<std::pair<std::size_t, xgame::ComponentDesc>> Inserts;
    std::unique_ptr<xgame::DynamicWorld> Moving;
    std::unique_ptr<xgame::DynamicWorld> MovingTwoBuffers;
    std::vector<std::unique_ptr<xgame::PublishedOctree>> Buffers;
    std::unique_ptr<xgame::DynamicWorld> Changing;
    std::vector<std::unique_ptr<btDbvt>> Trees;
    std::vector<std::vector<btDbvtNode*>> Leaves;
    MovedWorld Steps;
    MovedWorld Jumps;
    MovedWorld JumpsNeverReplanned;
};
std::unique_ptr<UpdateFixtures> Fixtures;

/// Times Insert (then Remove, not timed) or Remove (after Insert, not timed) once per iteration.
template <typename InsertFunction, typename RemoveFunction>
void TimeChange(benchmark::State& State, bool bInsert, const InsertFunction& Insert, const RemoveFunction& Remove)
{
    for (auto _ : State)
    {
        if (bInsert)
        {
            Insert();
            State.PauseTiming();
            Remove();
            State.ResumeTiming();
        }
        else
        {
            State.PauseTiming();
            Insert();
            State.ResumeTiming();
            Remove();
        }
    }
}

void MoveOnce(xgame::DynamicWorld& World, const std::vector<PlannedMove>& Moves, float Sign)
{
    for (const PlannedMove& Move : Moves)
    {
        xgame::DynamicOctree& Octree = World.Octree(Move.Section);
        const xgame::ComponentHandle Handle = World.Handles(Move.Section)[Move.Index];
        const xgame::ComponentDesc Next = Shifted(Octree.Describe(Handle), Move.Offset, Sign);
        Octree.Move(Handle, Next.Min, Next.Max);
    }
}

btDbvtVolume Volume(const xgame::ComponentDesc& Desc)
{
    return btDbvtVolume::FromMM(btVector3(Desc.Min.X, Desc.Min.Y, Desc.Min.Z),
                                btVector3(Desc.Max.X, Desc.Max.Y, Desc.Max.Z));
}

xhost::WorldInputs InputsOf(const xgame::DynamicWorld& World)
{
    return {&World.Manager(), World.Matrices()};
}

xhost::WorldInputs InputsOf(const xgame::BuiltWorld& World)
{
    return {&World.Manager(), World.Matrices()};
}
} // namespace

void RegisterJobQueryBenchmark(const std::string& Name, const BenchWorld& World, const xhost::WorldInputs& Inputs)
{
    benchmark::RegisterBenchmark(Name.c_str(),
                                 [&World, Inputs](benchmark::State& State) {
                                     JobRunnerOverWorld Runner(BenchModule(), Inputs);
                                     const std::vector<xhost::RadiusQuery> Queries = MakeJobQueries(World);
                                     std::size_t j = 0;
                                     for (auto _ : State)
                                     {
                                         Runner.Run(Queries[j]);
                                         benchmark::DoNotOptimize(Runner.Output());
                                         j = j + 1 == Queries.size() ? 0 : j + 1;
                                     }
                                     State.SetItemsProcessed(State.iterations());
                                 })
        ->Unit(benchmark::kNanosecond)
        ->MinWarmUpTime(0.1);
}

/// Update/<world>/Octree/Move1000<Suffix> and BulletDbvt/Move1000<Suffix>: Moves applied, then undone
/// at the next iteration, so the world stays put.
void RegisterMoveBenchmarks(const std::string& Prefix, const std::string& Suffix, const std::vector<PlannedMove>& Moves,
                            const BenchWorld& World)
{
    benchmark::RegisterBenchmark((Prefix + "Octree/Move1000" + Suffix).c_str(), [&Moves](benchmark::State& State) {
        const auto Relocations = [] {
            std::size_t Sum = 0;
            for (std::size_t k = 0; k < Fixtures->Moving->OctreeCount(); ++k)
            {
                Sum += Fixtures->Moving->Octree(k).Stats().Relocations;
            }
            return static_cast<double>(Sum);
        };
        const double Before = Relocations();
        float Sign = 1.f;
        for (auto _ : State)
        {
            MoveOnce(*Fixtures->Moving, Moves, Sign);
            Fixtures->Moving->Publish();
            Sign = -Sign;
        }
        // Moves per iteration that left their node's loose box (the others rewrote one record).
        State.counters["relocated"] = (Relocations() - Before) / static_cast<double>(State.iterations());
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((Prefix + "BulletDbvt/Move1000" + Suffix).c_str(), [&World,
                                                                                     &Moves](benchmark::State& State) {
        // Each leaf's box is kept beside the tree, as a broadphase keeps its proxies' boxes.
        std::vector<xgame::ComponentDesc> Boxes;
        for (const PlannedMove& Move : Moves)
        {
            const BenchComponent& C = World.Components[static_cast<std::size_t>(
                World.Sections[Move.Section].FirstComponent + static_cast<std::int32_t>(Move.Index))];
            Boxes.push_back({{C.Min[0], C.Min[1], C.Min[2]}, {C.Max[0], C.Max[1], C.Max[2]}, C.Filter, C.Actor});
        }
        float Sign = 1.f;
        for (auto _ : State)
        {
            for (std::size_t m = 0; m < Moves.size(); ++m)
            {
                const PlannedMove& Move = Moves[m];
                Boxes[m] = Shifted(Boxes[m], Move.Offset, Sign);
                btDbvtVolume Next = Volume(Boxes[m]);
                Fixtures->Trees[Move.Section]->update(Fixtures->Leaves[Move.Section][Move.Index], Next);
            }
            Sign = -Sign;
        }
    })->Unit(benchmark::kMicrosecond);
}

bool RegisterDynamicOctreeBenchmarks(const BenchWorld& World)
{
    Fixtures = std::make_unique<UpdateFixtures>();
    UpdateFixtures& F = *Fixtures;
    const float Speed = TypicalSpeed(World);
    F.Moves = PlanMoves(World, Speed);
    F.FarMoves = PlanMoves(World, World.Queries.front().Radius);
    F.Inserts = PlanInserts(World);
    const xgame::WorldLayout Layout = MakeJobLayout(World);
    F.Moving = std::make_unique<xgame::DynamicWorld>(xgame::DynamicWorld::Build(Layout));
    F.MovingTwoBuffers = std::make_unique<xgame::DynamicWorld>(xgame::DynamicWorld::Build(Layout));
    for (std::size_t k = 0; k < F.MovingTwoBuffers->OctreeCount(); ++k)
    {
        F.Buffers.push_back(std::make_unique<xgame::PublishedOctree>(F.MovingTwoBuffers->Octree(k)));
    }
    F.Changing = std::make_unique<xgame::DynamicWorld>(xgame::DynamicWorld::Build(Layout));
    for (const xgame::OctreeDesc& Octree : Layout.Octrees)
    {
        btDbvt& Tree = *F.Trees.emplace_back(std::make_unique<btDbvt>());
        std::vector<btDbvtNode*>& Leaves = F.Leaves.emplace_back();
        for (const xgame::ComponentDesc& Desc : Octree.Components)
        {
            Leaves.push_back(Tree.insert(Volume(Desc), nullptr));
        }
    }

    // The dynamic octrees, laid out as a fresh build, answer as the built world does; and after many
    // moves as a fresh build of the moved components.
    const xgame::BuiltWorld Built = xgame::BuiltWorld::Build(Layout);
    std::string Why = CompareWorlds(World, InputsOf(*F.Moving), InputsOf(Built));
    F.Steps = MoveMany(World, false);
    F.Jumps = MoveMany(World, true);
    F.JumpsNeverReplanned = MoveMany(World, true, false);
    for (const auto& [Name, Moved] : {std::pair<const char*, const MovedWorld*>{"steps", &F.Steps},
                                      {"jumps", &F.Jumps},
                                      {"jumps never re-planned", &F.JumpsNeverReplanned}})
    {
        if (Why.empty())
        {
            Why = CompareWorlds(World, InputsOf(*Moved->Dynamic), InputsOf(*Moved->Fresh));
            Why = Why.empty() ? Why : "after " + std::to_string(ManyMoves) + " " + Name + ", " + Why;
        }
    }
    if (!Why.empty())
    {
        std::cout << "The dynamic octrees answer otherwise than built ones on " << World.Name << ": " << Why << '\n';
        return false;
    }
    std::size_t Replans[2] = {0, 0};
    for (std::size_t k = 0; k < F.Steps.Dynamic->OctreeCount(); ++k)
    {
        Replans[0] += F.Steps.Dynamic->Octree(k).Stats().Retunes - 1;
        Replans[1] += F.Jumps.Dynamic->Octree(k).Stats().Retunes - 1;
    }
    std::ostringstream Context;
    Context << MovedComponents << " components per update, steps of up to " << Speed << " per axis; after " << ManyMoves
            << " steps " << Replans[0] << " octrees re-planned, after " << ManyMoves << " jumps " << Replans[1];
    benchmark::AddCustomContext(World.Name + " updates", Context.str());

    const std::string Prefix = "Update/" + World.Name + "/";
    benchmark::RegisterBenchmark((Prefix + "Octree/Move1000TwoBuffers").c_str(), [](benchmark::State& State) {
        float Sign = 1.f;
        for (auto _ : State)
        {
            MoveOnce(*Fixtures->MovingTwoBuffers, Fixtures->Moves, Sign);
            for (const std::unique_ptr<xgame::PublishedOctree>& Buffers : Fixtures->Buffers)
            {
                Buffers->Publish();
            }
            Sign = -Sign;
        }
    })->Unit(benchmark::kMicrosecond);
    // The same 1,000 components, a step of the typical speed or of up to a query radius (the far steps
    // take most of them out of their node's loose box).
    for (const auto& [Suffix, Moves] :
         {std::pair<std::string, const std::vector<PlannedMove>*>{"", &F.Moves}, {"Far", &F.FarMoves}})
    {
        RegisterMoveBenchmarks(Prefix, Suffix, *Moves, World);
    }
    // What re-planning costs when drift asks for it: one octree (a section's components) laid out afresh.
    benchmark::RegisterBenchmark((Prefix + "Octree/RetuneOneSection").c_str(), [](benchmark::State& State) {
        for (auto _ : State)
        {
            Fixtures->Moving->Octree(0).Retune();
            Fixtures->Moving->Octree(0).Publish();
        }
    })->Unit(benchmark::kMillisecond);
    // The part of a re-plan left to the publishing thread when the plan is made on another one.
    benchmark::RegisterBenchmark((Prefix + "Octree/FinishRetuneOneSection").c_str(), [](benchmark::State& State) {
        for (auto _ : State)
        {
            State.PauseTiming();
            xgame::RetunePlan Plan = Fixtures->Moving->Octree(0).BeginRetune();
            Plan.Make();
            State.ResumeTiming();
            Fixtures->Moving->Octree(0).FinishRetune(std::move(Plan));
            Fixtures->Moving->Octree(0).Publish();
        }
    })->Unit(benchmark::kMillisecond);

    for (const bool bInsert : {true, false})
    {
        const std::string Change = bInsert ? "Insert1000" : "Remove1000";
        benchmark::RegisterBenchmark((Prefix + "Octree/" + Change).c_str(), [bInsert](benchmark::State& State) {
            xgame::DynamicWorld& Changing = *Fixtures->Changing;
            std::vector<xgame::ComponentHandle> Added(Fixtures->Inserts.size());
            const auto Insert = [&] {
                for (std::size_t m = 0; m < Fixtures->Inserts.size(); ++m)
                {
                    const auto& [Section, Desc] = Fixtures->Inserts[m];
                    Added[m] = Changing.Octree(Section).Insert(Desc);
                }
                Changing.Publish();
            };
            const auto Remove = [&] {
                for (std::size_t m = 0; m < Fixtures->Inserts.size(); ++m)
                {
                    Changing.Octree(Fixtures->Inserts[m].first).Remove(Added[m]);
                }
                Changing.Publish();
            };
            TimeChange(State, bInsert, Insert, Remove);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((Prefix + "BulletDbvt/" + Change).c_str(), [bInsert](benchmark::State& State) {
            std::vector<btDbvtNode*> Added(Fixtures->Inserts.size());
            const auto Insert = [&] {
                for (std::size_t m = 0; m < Fixtures->Inserts.size(); ++m)
                {
                    const auto& [Section, Desc] = Fixtures->Inserts[m];
                    Added[m] = Fixtures->Trees[Section]->insert(Volume(Desc), nullptr);
                }
            };
            const auto Remove = [&] {
                for (std::size_t m = 0; m < Fixtures->Inserts.size(); ++m)
                {
                    Fixtures->Trees[Fixtures->Inserts[m].first]->remove(Added[m]);
                }
            };
            TimeChange(State, bInsert, Insert, Remove);
        })->Unit(benchmark::kMicrosecond);
    }

    RegisterJobQueryBenchmark("Query/" + World.Name + "/Job/After100kSteps", World, InputsOf(*F.Steps.Dynamic));
    RegisterJobQueryBenchmark("Query/" + World.Name + "/Job/FreshAfter100kSteps", World, InputsOf(*F.Steps.Fresh));
    RegisterJobQueryBenchmark("Query/" + World.Name + "/Job/After100kJumps", World, InputsOf(*F.Jumps.Dynamic));
    RegisterJobQueryBenchmark("Query/" + World.Name + "/Job/FreshAfter100kJumps", World, InputsOf(*F.Jumps.Fresh));
    RegisterJobQueryBenchmark("Query/" + World.Name + "/Job/After100kJumpsNeverReplanned", World,
                              InputsOf(*F.JumpsNeverReplanned.Dynamic));
    RegisterJobQueryBenchmark("Query/" + World.Name + "/Job/FreshAfter100kJumpsNeverReplanned", World,
                              InputsOf(*F.JumpsNeverReplanned.Fresh));
    return true;
}

bool IsMovedWorldContender(std::string_view Name)
{
    for (const std::string_view Moved : {"After100kSteps", "After100kJumps", "After100kJumpsNeverReplanned"})
    {
        if (Name == Moved || (Name.starts_with("Fresh") && Name.substr(5) == Moved))
        {
            return true;
        }
    }
    return false;
}

int RunMovedWorldCallgrind(std::string_view Name, const BenchWorld& World)
{
    const bool bJumps = Name.find("Jumps") != std::string_view::npos;
    const MovedWorld Moved = MoveMany(World, bJumps, Name.find("NeverReplanned") == std::string_view::npos);
    const std::string Why = CompareWorlds(World, InputsOf(*Moved.Dynamic), InputsOf(*Moved.Fresh));
    if (!Why.empty())
    {
        std::cout << Name << " on " << World.Name << ": the dynamic octrees disagree with a fresh build: " << Why
                  << ": nothing is measured.\n";
        return 1;
    }
    WorldJobIndex Index(Name.starts_with("Fresh") ? InputsOf(*Moved.Fresh) : InputsOf(*Moved.Dynamic));
    NearestHits Hits;
    MeasuredQueryLoop(Index, World, Hits);
    std::cout << Name << " on " << World.Name << ": answers agree with a fresh build; measured loop ran "
              << World.Queries.size() << " queries\n";
    return 0;
}
} // namespace xbench
