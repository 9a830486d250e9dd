// What a capture costs on the W1 world (eight octrees, 131,072 components): the file's size against
// the raw bytes the job can read, and the time to capture, to write, to read and to replay one job.
// A one-off measurement for the README, not a test.

#include "BenchJobWorld.h"
#include "BenchWorlds.h"
#include "CaptureFile.h"
#include "JobReplay.h"
#include "JobRunner.h"
#include "MessageSinks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
/// The median wall time of Runs calls of Work, in microseconds.
double MedianMicroseconds(int Runs, const std::function<void()>& Work)
{
    // Each run's wall time goes into Times. After sorting, index size/2 is the middle sample for
    // an odd Runs (with 15 runs it is Times[7], the eighth), and the upper of the two middle
    // samples for an even Runs.
    std::vector<double> Times;
    for (int Run = 0; Run < Runs; ++Run)
    {
        const auto Start = std::chrono::steady_clock::now();
        Work();
        Times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count());
    }
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
}
} // namespace

int main()
{
    const xbench::BenchWorld World = xbench::MakeWorldW1();
    const auto Built = xgame::BuiltWorld::Build(xbench::MakeJobLayout(World));
    const xhost::WorldInputs Inputs{&Built.Manager(), Built.Matrices()};
    const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
    // Params points at Output->List, so the job writes its results into this heap object, which
    // must outlive every job run below.
    auto Output = std::make_unique<xhost::JobOutput>();
    const FXActorRadiusCheckParams Params = xhost::MakeParams(xbench::MakeJobQuery(World.Queries[0]), &Output->List);
    const XJobDescriptor Descriptor = xhost::MakeJobDescriptor(Inputs, Params).Build();

    // The capture is taken from the descriptor before the job runs; CompleteCapture then adds the
    // messages the capturing sink gathered during that single run.
    xhost::JobCapture Capture = xhost::CaptureJob(Descriptor);
    Module.InstallSink(&xhost::CapturingSink);
    Module.JobEntry()(&Descriptor, 1, 0);
    xhost::CompleteCapture(Capture, xhost::TakeCapturedMessages());
    const std::string File = xcapture::EncodeCapture(Capture);
    // Raw is the sum of every captured block's bytes, the denominator of the file-size percentage.
    std::size_t Raw = 0;
    for (const xhost::CapturedBlock& Block : Capture.Blocks)
    {
        Raw += Block.Bytes.size();
    }

    const int Runs = 15;
    // Only CaptureJob is timed here, not the job run or CompleteCapture.
    const double CaptureTime = MedianMicroseconds(Runs, [&] { xhost::CaptureJob(Descriptor); });
    const double WriteTime = MedianMicroseconds(Runs, [&] { xcapture::EncodeCapture(Capture); });
    const double ReadTime = MedianMicroseconds(Runs, [&] { xcapture::DecodeCapture(File); });
    xhost::ReplayOutcome Replayed;
    // Replayed keeps the last replay's outcome, which decides the final line and the exit code.
    const double ReplayTime = MedianMicroseconds(Runs, [&] { Replayed = xhost::ReplayJob(Module, Capture); });
    // Timing the bare job gives a baseline for how much replay adds around it.
    const double JobTime = MedianMicroseconds(Runs, [&] { Module.JobEntry()(&Descriptor, 1, 0); });

    std::printf("W1 capture: %zu blocks, %zu address references\n", Capture.Blocks.size(), Capture.Addresses.size());
    std::printf("raw bytes the job can read: %zu\n", Raw);
    // For example, a 50,000-byte file over 200,000 raw bytes prints 25.0%.
    std::printf("capture file: %zu bytes (%.1f%% of raw)\n", File.size(),
                100.0 * static_cast<double>(File.size()) / static_cast<double>(Raw));
    std::printf(
        "capture %.0f us, write (encode) %.0f us, read (decode) %.0f us, replay %.0f us (the job alone %.1f us)\n",
        CaptureTime, WriteTime, ReadTime, ReplayTime, JobTime);
    std::printf("replay output %s the recorded output\n",
                Replayed.Output == Capture.RecordedOutput ? "equals" : "DIFFERS FROM");
    // The exit code is 0 only when the replay reproduced the recorded output, so a script can
    // detect a mismatch.
    return Replayed.Output == Capture.RecordedOutput ? 0 : 1;
}
