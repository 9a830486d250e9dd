#include "JobReplay.h"

#include "MessageSinks.h"

namespace xhost
{
ReplayOutcome ReplayJob(const LoadedModule& Module, const JobCapture& Capture)
{
    ReplayMemory Memory(Capture);
    Module.InstallSink(&CapturingSink);
    TakeCapturedMessages();
    // The same scratch handle and value as the host runtime passes; the job reads neither.
    Module.JobEntry()(&Memory.Descriptor(), 1, 0);
    Module.InstallSink(nullptr);
    ReplayOutcome Outcome;
    const auto Output = Memory.Output();
    Outcome.Output.assign(Output.begin(), Output.end());
    Outcome.Messages = TakeCapturedMessages();
    return Outcome;
}
} // namespace xhost
