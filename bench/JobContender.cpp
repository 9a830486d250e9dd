// The job as a contender. Its index is the game side's world: one octree per section built by the
// game-side builder, the manager record and the matrices. A query is one job through JobEntry.

#include "JobContender.h"

#include <cstdlib>

namespace xbench
{
const xhost::LoadedModule& BenchModule()
{
    // Never unloaded: profilers such as callgrind read the module's symbols when the program ends.
    static const xhost::LoadedModule* const Module = [] {
        const char* Override = std::getenv("XARC_MODULE");
        return new xhost::LoadedModule(
            xhost::LoadedModule::Load(Override != nullptr && *Override != '\0' ? Override : XARC_MODULE_PATH));
    }();
    return *Module;
}

JobRunnerOverWorld::JobRunnerOverWorld(const xhost::LoadedModule& Module, const xgame::BuiltWorld& World)
    : JobRunnerOverWorld(Module, xhost::WorldInputs{&World.Manager(), World.Matrices()})
{
}

JobRunnerOverWorld::JobRunnerOverWorld(const xhost::LoadedModule& Module, const xhost::WorldInputs& World)
    : m_job(Module, World)
    , m_output(std::make_unique<xhost::JobOutput>())
{
}

namespace
{
class JobIndex final : public RadiusCheckIndex
{
public:
    explicit JobIndex(const BenchWorld& World)
        : m_world(xgame::BuiltWorld::Build(MakeJobLayout(World)))
        , m_runner(BenchModule(), m_world)
    {
    }

    void Run(const BenchQuery& Query, NearestHits&) override { m_runner.Run(MakeJobQuery(Query)); }

    void Query(const BenchQuery& Query, NearestHits& Out) override
    {
        Out.Reset();
        m_runner.Run(MakeJobQuery(Query));
        const FXActorRadiusCheckResultList& List = m_runner.Output();
        NearestHit Kept[NearestHits::Capacity];
        const INT Num = List.Num() < 0 ? 0 : std::min(List.Num(), INT{NearestHits::Capacity});
        for (INT i = 0; i < Num; ++i)
        {
            Kept[i] = NearestHit{List.Results[i].Time, List.Results[i].Actor};
        }
        Out.Assign(std::span<const NearestHit>(Kept, static_cast<std::size_t>(Num)), List.NumResultsOffered);
    }

private:
    xgame::BuiltWorld m_world;
    JobRunnerOverWorld m_runner;
};
} // namespace

std::unique_ptr<RadiusCheckIndex> BuildJob(const BenchWorld& World)
{
    return std::make_unique<JobIndex>(World);
}
} // namespace xbench
