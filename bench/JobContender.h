#pragma once
// The job itself as a contender: the loaded module's JobEntry, called once per query exactly as a host
// calls it, over the world laid out as the game side hands it over.

#include "BenchJobWorld.h"
#include "Contenders.h"
#include "JobRunner.h"
#include "ModuleLoader.h"

#include <cstring>
#include <memory>

namespace xbench
{
/// The module every job contender calls: the file named by XARC_MODULE (environment) if set, else the
/// module built with this program. Loaded on first use, with no message sink installed.
const xhost::LoadedModule& BenchModule();

/// Runs single jobs over one laid-out world: a descriptor prepared once (IO entry 0 the manager
/// record, IO entry 1 the section matrices), whose parameter block is rewritten for every job, and one
/// output buffer.
class JobRunnerOverWorld
{
public:
    JobRunnerOverWorld(const xhost::LoadedModule& Module, const xgame::BuiltWorld& World);
    /// Over any laid-out world (a dynamic one, say), which must outlive the runner.
    JobRunnerOverWorld(const xhost::LoadedModule& Module, const xhost::WorldInputs& World);

    /// Runs one job; its answer is left in Output().
    void Run(const xhost::RadiusQuery& Query)
    {
        const FXActorRadiusCheckParams Params = xhost::MakeParams(Query, &m_output->List);
        std::memcpy(m_descriptor.UserData + m_parameterBlockOffset, &Params, sizeof(Params));
        m_jobEntry(&m_descriptor, 1, 0);
    }

    const FXActorRadiusCheckResultList& Output() const { return m_output->List; }

private:
    XJobEntryFunction m_jobEntry;
    std::unique_ptr<xhost::JobOutput> m_output;
    XJobDescriptor m_descriptor;
    std::size_t m_parameterBlockOffset;
};
} // namespace xbench
