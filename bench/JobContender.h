#pragma once
// The job itself as a contender: the loaded module's JobEntry, called once per query exactly as a host
// calls it, over the world laid out as the game side hands it over.

#include "BenchJobWorld.h"
#include "Contenders.h"
#include "JobRunner.h"
#include "ModuleLoader.h"

#include <memory>

namespace xbench
{
/// The module every job contender calls: the file named by XARC_MODULE (environment) if set, else the
/// module built with this program. Loaded on first use, with no message sink installed.
const xhost::LoadedModule& BenchModule();

/// Runs single jobs over one laid-out world: the host's prepared job (IO entry 0 the manager record,
/// IO entry 1 the section matrices, the parameter block rewritten for every job) and one output buffer.
class JobRunnerOverWorld
{
public:
    JobRunnerOverWorld(const xhost::LoadedModule& Module, const xgame::BuiltWorld& World);
    /// Over any laid-out world (a dynamic one, say), which must outlive the runner.
    JobRunnerOverWorld(const xhost::LoadedModule& Module, const xhost::WorldInputs& World);

    /// Runs one job; its answer is left in Output().
    void Run(const xhost::RadiusQuery& Query) { m_job.Run(Query, m_output->List); }

    const FXActorRadiusCheckResultList& Output() const { return m_output->List; }

private:
    xhost::PreparedRadiusCheckJob m_job;
    std::unique_ptr<xhost::JobOutput> m_output;
};
} // namespace xbench
