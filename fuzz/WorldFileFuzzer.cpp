// World-file fuzz target: any bytes either give a world or an error that says where and what is wrong.
// A world that is accepted must build into octrees the validator passes, survive being written out and
// read back unchanged, and answer a query through the job without a failed check.

#include "FuzzTarget.h"

#include "ActorRadiusCheckJob.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"
#include "WorldBuild.h"
#include "WorldFile.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace
{
struct OutputBuffer
{
    alignas(16) FXActorRadiusCheckResultList List;
};

// One query through the statically linked job, centred on the first component (or the first section's
// origin), relative to the first section, so every section that is not the caller's is transformed.
void QueryThroughTheJob(const xworld::World& Loaded, const xgame::BuiltWorld& Built)
{
    if (Loaded.Sections.empty())
    {
        return;
    }
    const xworld::Section& First = Loaded.Sections.front();
    xhost::RadiusQuery Query;
    Query.FloatingSectionCheckIsRelativeTo = First.Index;
    Query.Radius = 1000.f;
    Query.ChannelMask = 0xFFFFFFFFu;
    if (!First.Components.empty())
    {
        Query.Location = First.Components.front().Min;
    }
    auto Output = std::make_unique<OutputBuffer>();
    const FXActorRadiusCheckParams Params = xhost::MakeParams(Query, &Output->List);
    const XJobDescriptor Descriptor =
        xhost::MakeJobDescriptor(xhost::WorldInputs{&Built.Manager(), Built.Matrices()}, Params).Build();
    XJobModule::JobEntry(&Descriptor, 1, 0);
    if (Output->List.Num() < 0 || Output->List.Num() > 64 || Output->List.NumResultsOffered < Output->List.Num())
    {
        xfuzz::Fail("the job left impossible counts", "Num " + std::to_string(Output->List.Num()) + ", offered " +
                                                          std::to_string(Output->List.NumResultsOffered));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xfuzz::AbortOnTrap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    const xworld::WorldLoad Load = xworld::ParseWorld(Text, "fuzzed.json");
    if (!Load)
    {
        if (Load.Error.What.empty() || Load.Error.Message().rfind("fuzzed.json: ", 0) != 0)
        {
            xfuzz::Fail("an error that does not name the file and what is wrong", Load.Error.Message());
        }
        return 0;
    }
    const xworld::World& Loaded = *Load.Loaded;

    std::unique_ptr<xgame::BuiltWorld> Built;
    try
    {
        Built = std::make_unique<xgame::BuiltWorld>(xworld::BuildWorld(Loaded));
    }
    catch (const std::exception& Error)
    {
        xfuzz::Fail("an accepted world does not build", Error.what());
    }
    const std::vector<std::string> Problems = xworld::CheckBuiltWorld(Loaded, *Built);
    if (!Problems.empty())
    {
        xfuzz::Fail("an accepted world builds into records the validator refuses", Problems.front());
    }

    const std::string Written = xworld::WorldToText(Loaded);
    const xworld::WorldLoad Again = xworld::ParseWorld(Written, "written.json");
    if (!Again)
    {
        xfuzz::Fail("a written world does not read back", Again.Error.Message());
    }
    if (xworld::WorldToText(*Again.Loaded) != Written)
    {
        xfuzz::Fail("a written world reads back as another world", Written);
    }

    QueryThroughTheJob(Loaded, *Built);
    return 0;
}
