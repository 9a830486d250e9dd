// Differential fuzz target: bytes decode into a valid world and query; the whole job runs in process
// through the statically linked module, exactly as a host calls it, and its output must agree with the
// brute-force reference: NumResultsOffered, the kept records with their values, their order (by Time;
// records of equal Time may come in any order), the bytes the job leaves alone, the overflow warning
// and the telemetry calls. Any disagreement aborts.

#include "FuzzTarget.h"
#include "FuzzedCheck.h"

#include "ActorRadiusCheckJob.h"
#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"
#include "TelemetryRecorder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace
{
// The sink is a plain function: what it receives during one job is kept here.
std::vector<std::string> Messages;

void CollectMessage(const char* Text)
{
    Messages.emplace_back(Text);
}

struct OutputBuffer
{
    alignas(16) FXActorRadiusCheckResultList List;
};

std::string OverflowWarning(std::size_t Offered)
{
    char Text[256];
    std::snprintf(Text, sizeof(Text),
                  "The XCheckResultList has reached its maximum number of results (%zu > 64).  Either a result was "
                  "replaced or the new result was discarded. Consider using a more restrictive FXCollisionFilterInfo "
                  "to limit the results.",
                  Offered);
    return Text;
}

/// Runs the job for Check and returns what disagrees with the reference, or an empty string; OutputBytes
/// receives the whole output buffer.
std::string RunAndCompare(const xfuzz::FuzzedCheck& Check, std::vector<std::uint8_t>& OutputBytes)
{
    const xgame::BuiltWorld World = xgame::BuiltWorld::Build(Check.World.Layout, Check.Options);
    const std::vector<xtest::ReferenceHit> Hits = xtest::ReferenceRadiusCheck(Check.World, Check.Query);

    const auto Output = std::make_unique<OutputBuffer>();
    std::memset(static_cast<void*>(&Output->List), 0x5A, sizeof(Output->List)); // stale bytes of an earlier job
    const MessageSinkRecord Sink{Check.bMessageSink ? &CollectMessage : nullptr};
    XJobModule::SetMessageSink(&Sink);
    Messages.clear();
    std::optional<xhost::TelemetryRecorder> Recorder;
    if (Check.bTelemetry)
    {
        Recorder.emplace();
    }
    const FXActorRadiusCheckParams Params = xhost::MakeParams(Check.Query, &Output->List);
    const XJobDescriptor Descriptor = xhost::MakeJobDescriptor(xhost::WorldInputs{&World.Manager(), World.Matrices()},
                                                               Params, Recorder ? Recorder->Interface() : nullptr)
                                          .Build();
    XJobModule::JobEntry(&Descriptor, 1, 0);

    std::ostringstream Why;
    Why << xtest::CompareWithReference(Output->List, Hits, Check.Query.FloatingSectionCheckIsRelativeTo);
    const FXActorRadiusCheckResultList& List = Output->List;
    if (List.Num() >= 0 && List.Num() <= 64)
    {
        const auto* Bytes = reinterpret_cast<const std::uint8_t*>(&List);
        for (std::size_t Byte = static_cast<std::size_t>(List.Num()) * sizeof(XActorCheckResult);
             Byte < 64 * sizeof(XActorCheckResult); ++Byte)
        {
            if (Bytes[Byte] != 0xCC)
            {
                Why << "byte " << Byte << " past the kept records is " << int(Bytes[Byte]) << ", not 0xCC; ";
                break;
            }
        }
    }
    std::vector<std::string> Expected;
    if (Check.bMessageSink && Hits.size() > 64)
    {
        Expected.push_back(OverflowWarning(Hits.size()));
    }
    if (Messages != Expected)
    {
        Why << Messages.size() << " messages, expected " << Expected.size()
            << (Messages.empty() ? "" : ": first \"" + Messages.front() + "\"") << "; ";
    }
    if (Recorder && Recorder->Calls().size() != 2)
    {
        Why << Recorder->Calls().size() << " telemetry calls, expected begin and end; ";
    }
    const MessageSinkRecord NoSink{nullptr};
    XJobModule::SetMessageSink(&NoSink);
    const auto* Whole = reinterpret_cast<const std::uint8_t*>(&Output->List);
    OutputBytes.assign(Whole, Whole + sizeof(Output->List));
    return Why.str();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xfuzz::AbortOnTrap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const xfuzz::FuzzedCheck Check = xfuzz::DecodeCheck({Data, Size});
    // The module's SSE2 loops, then its AVX2 loops where the processor has them: each must agree with
    // the reference, and both must leave the same bytes.
    XJob::SelectAvx2Loops(false);
    std::vector<std::uint8_t> Sse2Bytes;
    const std::string Why = RunAndCompare(Check, Sse2Bytes);
    if (!Why.empty())
    {
        xfuzz::Fail("the job (SSE2 loops) disagrees with the reference: " + Why, xfuzz::Describe(Check));
    }
    if (XJob::SelectAvx2Loops(true))
    {
        std::vector<std::uint8_t> Avx2Bytes;
        const std::string Avx2Why = RunAndCompare(Check, Avx2Bytes);
        if (!Avx2Why.empty())
        {
            xfuzz::Fail("the job (AVX2 loops) disagrees with the reference: " + Avx2Why, xfuzz::Describe(Check));
        }
        if (Avx2Bytes != Sse2Bytes)
        {
            xfuzz::Fail("the AVX2 and the SSE2 loops leave different bytes", xfuzz::Describe(Check));
        }
    }
    return 0;
}
