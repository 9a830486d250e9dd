// Captures replayed: every scene and many random jobs, captured just before they run, written to a
// capture file, read back and run again in memory of the replay's own, must leave the same output
// bytes and messages as the original run; and capturing must not change the job.

#include "CaptureFile.h"
#include "JobReplay.h"
#include "JobRunner.h"
#include "MessageSinks.h"
#include "RandomWorld.h"
#include "SceneCapture.h"
#include "SceneFile.h"
#include "TelemetryRecorder.h"
#include "CaseTables.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace
{
class CaptureReplay : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
    }
    static void TearDownTestSuite() { Module.reset(); }

    /// The capture as a file would give it back.
    static xhost::JobCapture ThroughFile(const xhost::JobCapture& Capture)
    {
        return xcapture::DecodeCapture(xcapture::EncodeCapture(Capture));
    }

    static std::unique_ptr<xhost::LoadedModule> Module;
};
std::unique_ptr<xhost::LoadedModule> CaptureReplay::Module;

struct OutputHolder
{
    xhost::JobOutput Output;
    std::vector<std::uint8_t> Bytes() const
    {
        const auto* Start = reinterpret_cast<const std::uint8_t*>(&Output.List);
        return {Start, Start + sizeof(Output.List)};
    }
};

class SceneCapture : public CaptureReplay, public testing::WithParamInterface<std::filesystem::path>
{
};

TEST_P(SceneCapture, ReplaysToTheOriginalBytesAndMessages)
{
    // The plain run is the baseline: its output bytes and messages are what the capture, the
    // replay and the converted scene must all reproduce.
    xscene::Scene Plain = xscene::LoadScene(GetParam());
    const xscene::SceneResult Original = xscene::RunScene(Plain, XARC_MODULE_PATH);

    // The scene is loaded a second time, so the captured run does not reuse the scene object that
    // the plain run used.
    xscene::Scene Captured = xscene::LoadScene(GetParam());
    const XJobDescriptor Descriptor = xscene::BuildSceneDescriptor(Captured);
    // The capture is taken from the descriptor before the job runs. It records the job's inputs as
    // they stand at entry.
    xhost::JobCapture Capture = xhost::CaptureJob(Descriptor);
    // The capturing sink must be installed before the job runs so that the job's messages are
    // collected. The take that follows discards any messages left over from earlier runs.
    Module->InstallSink(&xhost::CapturingSink);
    xhost::TakeCapturedMessages();
    Module->JobEntry()(&Descriptor, 1, 0);
    // The sink is removed before the messages are taken, so nothing logged afterwards can be added
    // to this job's record.
    Module->InstallSink(nullptr);
    xhost::CompleteCapture(Capture, xhost::TakeCapturedMessages());

    // Capturing did not change the job.
    EXPECT_TRUE(Capture.RecordedOutput == Original.Output)
        << xscene::DescribeDifferences(Original.Output, Capture.RecordedOutput);
    EXPECT_EQ(Capture.RecordedMessages, Original.Messages);

    // Encoding and then decoding makes the replay run from exactly what a capture file would hold,
    // not from the in-memory capture.
    const xhost::JobCapture Read = ThroughFile(Capture);
    EXPECT_TRUE(Read.RecordedOutput == Original.Output);
    const xhost::ReplayOutcome Replayed = xhost::ReplayJob(*Module, Read);
    EXPECT_TRUE(Replayed.Output == Original.Output) << xscene::DescribeDifferences(Original.Output, Replayed.Output);
    EXPECT_EQ(Replayed.Messages, Original.Messages);

    // Its readable form is a scene that runs to the same bytes and expects them.
    xscene::Scene Converted = xscene::ParseScene(xscene::CaptureToScene(Read, "converted"), "converted.scene");
    // Running the converted scene shows that the readable form carries everything the job needs.
    const xscene::SceneResult FromText = xscene::RunScene(Converted, XARC_MODULE_PATH);
    EXPECT_TRUE(FromText.Output == Original.Output) << xscene::DescribeDifferences(Original.Output, FromText.Output);
    EXPECT_EQ(FromText.Messages, Original.Messages);
    // The converted scene also stores the expected output as a block, so it checks itself when run
    // again.
    const xscene::SceneBlock& Expected = Converted.Block(xscene::ExpectedBlockName);
    EXPECT_TRUE(std::vector<std::uint8_t>(Expected.Data(), Expected.Data() + Expected.Size()) == Original.Output);
    EXPECT_EQ(Converted.ExpectedMessages, Original.Messages);
}

// There is one test per scene file in the scene directory, each named after the file's stem.
INSTANTIATE_TEST_SUITE_P(Scenes, SceneCapture, testing::ValuesIn(xscene::ListScenes(XARC_SCENE_DIR)),
                         [](const testing::TestParamInfo<std::filesystem::path>& Info) {
                             std::string Name = Info.param.stem().string();
                             for (char& Character : Name)
                             {
                                 // Test names may hold only letters, digits and underscores, so
                                 // every other character becomes '_'; for example, the stem
                                 // "two-hits" becomes "two_hits". The cast to unsigned char avoids
                                 // passing a negative char to std::isalnum.
                                 Character = std::isalnum(static_cast<unsigned char>(Character)) ? Character : '_';
                             }
                             return Name;
                         });

// Captures written by the Linux tool and kept in the repository (the capture_file fuzz seeds): every
// build, the Windows DLL's under wine included, reads them, finds compressed chunks, and replays them to
// the bytes and messages they recorded. A capture travels between the two builds.
TEST_F(CaptureReplay, StoredCapturesFromTheLinuxToolReplayToWhatTheyRecorded)
{
    const std::vector<const char*> Names = {"two-sections-four-hits.capture", "relative-to-section-1.capture",
                                            "no-hits-no-transform.capture"};
    for (const char* Name : Names)
    {
        SCOPED_TRACE(Name);
        // The file is opened in binary mode so that the encoded bytes reach DecodeCapture
        // unchanged.
        std::ifstream In(std::filesystem::path(XARC_CAPTURE_CORPUS_DIR) / Name, std::ios::binary);
        ASSERT_TRUE(In) << "missing stored capture";
        const std::string File{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        const xhost::JobCapture Read = xcapture::DecodeCapture(File);
        // An incomplete capture lacks its recorded output and messages, so nothing after this line
        // could be compared.
        ASSERT_TRUE(Read.bCompleted);
        // Raw is the uncompressed size of all blocks. If the whole file is smaller, for example
        // 3,000 bytes holding 10,000 bytes of blocks, then at least one chunk must be compressed.
        std::size_t Raw = 0;
        for (const xhost::CapturedBlock& Block : Read.Blocks)
        {
            Raw += Block.Bytes.size();
        }
        EXPECT_LT(File.size(), Raw) << "the stored capture should hold compressed chunks";
        const xhost::ReplayOutcome Replayed = xhost::ReplayJob(*Module, Read);
        EXPECT_TRUE(Replayed.Output == Read.RecordedOutput)
            << xscene::DescribeDifferences(Read.RecordedOutput, Replayed.Output);
        EXPECT_EQ(Replayed.Messages, Read.RecordedMessages);
    }
}

// Random worlds and queries, with a telemetry interface installed as a game would have one. The world
// is destroyed before the replay, so the replay can only have read the capture.
TEST_F(CaptureReplay, RandomJobsReplayToTheOriginalBytesAfterTheWorldIsGone)
{
    // The fixed seed makes every world and query the same on each run, so a failure can be
    // reproduced.
    std::mt19937_64 Random(14);
    xhost::TelemetryRecorder Recorder;
    // Twelve worlds of eight queries each give 96 captured jobs.
    for (int WorldNumber = 0; WorldNumber < 12; ++WorldNumber)
    {
        std::vector<xhost::JobCapture> Captures;
        std::vector<std::vector<std::uint8_t>> Originals;
        {
            const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random);
            const auto World = xgame::BuiltWorld::Build(Reference.Layout);
            const xhost::WorldInputs Inputs{&World.Manager(), World.Matrices()};
            for (int QueryNumber = 0; QueryNumber < 8; ++QueryNumber)
            {
                const xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
                // Each run writes into its own output holder, so the two runs' bytes can be
                // compared.
                auto Plain = std::make_unique<OutputHolder>();
                auto Captured = std::make_unique<OutputHolder>();
                Module->InstallSink(&xhost::CapturingSink);
                xhost::TakeCapturedMessages();
                // The plain run's messages are taken right after it, before the captured run adds
                // its own.
                xhost::RunRadiusCheckJob(*Module, Inputs, Query, Plain->Output.List, Recorder.Interface());
                const std::vector<std::string> PlainMessages = xhost::TakeCapturedMessages();
                xhost::JobCapture Capture;
                // Passing &Capture makes this run record its inputs; it is otherwise the same job
                // as the plain run.
                xhost::RunRadiusCheckJob(*Module, Inputs, Query, Captured->Output.List, Recorder.Interface(), &Capture);
                xhost::CompleteCapture(Capture, xhost::TakeCapturedMessages());
                Module->InstallSink(nullptr);

                // If capturing changed the output, every later check on this job would be
                // meaningless, so the test stops here.
                ASSERT_TRUE(Plain->Bytes() == Captured->Bytes()) << "capturing changed job " << QueryNumber;
                EXPECT_EQ(Capture.RecordedMessages, PlainMessages);
                // Recorder.Interface() was passed to both runs, so the capture must note that
                // telemetry was present.
                EXPECT_TRUE(Capture.bHadTelemetry);
                // Notes report data left out of a capture; none is expected in an ordinary world.
                EXPECT_TRUE(Capture.Notes.empty());
                // Originals and Captures are pushed together, so the same index refers to the same
                // job in the replay loop.
                Originals.push_back(Plain->Bytes());
                Captures.push_back(ThroughFile(Capture));
            }
        }
        for (std::size_t Index = 0; Index < Captures.size(); ++Index)
        {
            const xhost::ReplayOutcome Replayed = xhost::ReplayJob(*Module, Captures[Index]);
            EXPECT_TRUE(Replayed.Output == Originals[Index])
                << "world " << WorldNumber << " job " << Index << ": "
                << xscene::DescribeDifferences(Originals[Index], Replayed.Output);
            EXPECT_EQ(Replayed.Messages, Captures[Index].RecordedMessages);

            xscene::Scene Converted =
                xscene::ParseScene(xscene::CaptureToScene(Captures[Index], "converted"), "converted.scene");
            const xscene::SceneResult FromText = xscene::RunScene(Converted, XARC_MODULE_PATH);
            EXPECT_TRUE(FromText.Output == Originals[Index])
                << "scene of world " << WorldNumber << " job " << Index << ": "
                << xscene::DescribeDifferences(Originals[Index], FromText.Output);
            EXPECT_EQ(FromText.Messages, Captures[Index].RecordedMessages);
        }
    }
}

// The captured bytes hold no address of the capturing process: every address field is zero in the
// blocks and rebuilt by the replay to point into its own blocks.
TEST_F(CaptureReplay, AddressesBecomeReferencesIntoTheReplaysOwnBlocks)
{
    std::mt19937_64 Random(3);
    const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random);
    const auto World = xgame::BuiltWorld::Build(Reference.Layout);
    const xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
    auto Output = std::make_unique<OutputHolder>();
    const FXActorRadiusCheckParams Params = xhost::MakeParams(Query, &Output->Output.List);
    const XJobDescriptor Descriptor =
        xhost::MakeJobDescriptor(xhost::WorldInputs{&World.Manager(), World.Matrices()}, Params).Build();
    // The capture is taken only from the descriptor; this job is never run.
    const xhost::JobCapture Capture = xhost::CaptureJob(Descriptor);

    const std::uint64_t ManagerAddress = reinterpret_cast<std::uint64_t>(&World.Manager());
    // Every recorded address position must read zero in the block's stored bytes, so no pointer
    // from this process is kept.
    for (const xhost::CapturedAddress& Each : Capture.Addresses)
    {
        std::uint64_t Stored;
        std::memcpy(&Stored, Capture.Blocks[Each.Block].Bytes.data() + Each.Offset, 8);
        EXPECT_EQ(Stored, 0u);
    }
    // The manager's slots: one reference per octree; each octree: its nodes, and every node its
    // components field when it is not null.
    std::size_t Expected = 3; // the two entries and the output list's address
    // For example, two octrees whose nodes hold three non-null components fields give 3 + 2×2 + 3
    // = 10 addresses.
    for (const xgame::BuiltOctree& Octree : World.Octrees())
    {
        Expected += 2; // its manager slot and its node array
        for (const XOctreeNode& Node : Octree.Nodes())
        {
            // The node's first 8 bytes are read as its components field; zero means no address is
            // recorded for it.
            std::uint64_t Components;
            std::memcpy(&Components, &Node, 8);
            Expected += Components != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(Capture.Addresses.size(), Expected);

    // ReplayMemory rebuilds the blocks in memory of its own and sets each address to point into
    // those blocks.
    const xhost::ReplayMemory Memory(Capture);
    std::uint64_t Entry0;
    // The descriptor's UserData starts with entry 0, which is read here as an address.
    std::memcpy(&Entry0, Memory.Descriptor().UserData, 8);
    EXPECT_NE(Entry0, ManagerAddress);
    // Entry 0 points to a different address from the manager's, yet it holds the same first 32
    // bytes, which makes it a copy of the manager.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(Entry0), &World.Manager(), 32), 0);
}

// A record that states more than the bounds allow is not followed: the capture stays small, says what
// it left out, and still holds together.
TEST_F(CaptureReplay, ReadsOnlyWithinTheBounds)
{
    xgame::WorldLayout Layout;
    Layout.Matrices = {XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
    std::mt19937_64 Random(5);
    const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random);
    auto World = xgame::BuiltWorld::Build(Reference.Layout);
    // The first octree claims a billion nodes.
    const std::int32_t Lying = 1 << 30;
    // Byte offset 272 of the first octree's record is where this test writes the node count.
    std::memcpy(reinterpret_cast<std::uint8_t*>(&World.MutableOctrees().front().MutableRecord()) + 272, &Lying, 4);
    auto Output = std::make_unique<OutputHolder>();
    const FXActorRadiusCheckParams Params = xhost::MakeParams(xhost::RadiusQuery{}, &Output->Output.List);
    const XJobDescriptor Descriptor =
        xhost::MakeJobDescriptor(xhost::WorldInputs{&World.Manager(), World.Matrices()}, Params).Build();
    xhost::CaptureLimits Limits;
    // Blocks are limited to 1 MiB (1,048,576 bytes), far below what the claimed node count would
    // need.
    Limits.MaxBlockBytes = 1 << 20;
    const xhost::JobCapture Capture = xhost::CaptureJob(Descriptor, Limits);
    ASSERT_EQ(Capture.Notes.size(), 1u);
    // The figure in the note is 2^30 nodes × 28 bytes each = 30,064,771,072 bytes.
    EXPECT_NE(Capture.Notes[0].find("nodes of 30064771072 bytes not captured"), std::string::npos) << Capture.Notes[0];
    std::size_t Total = 0;
    for (const xhost::CapturedBlock& Block : Capture.Blocks)
    {
        Total += Block.Bytes.size();
    }
    // The total must stay under 16 MiB (1 << 24), so the lying count was not followed.
    EXPECT_LT(Total, std::size_t{1} << 24);
    EXPECT_NO_THROW(xhost::ValidateCapture(Capture));
}

// One case of a job that must fail a check. Arrange changes the query or the world before the
// capture is taken; First and Second are the two lines the sink must print.
struct FailingJob
{
    const char* Name;
    void (*Arrange)(xhost::RadiusQuery& Query, xgame::BuiltWorld& World);
    std::string First;
    std::string Second;
};
XTEST_PRINT_CASE_BY_NAME(FailingJob)

class FailingCaptureDeathTest : public testing::TestWithParam<FailingJob>
{
};

// A job that would fail a check is captured like any other, and its replay fails the same check with
// the same lines.
TEST_P(FailingCaptureDeathTest, ReplayFailsTheSameCheck)
{
    xgame::WorldLayout Layout;
    std::mt19937_64 Random(8);
    const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random);
    auto World = xgame::BuiltWorld::Build(Reference.Layout);
    xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
    GetParam().Arrange(Query, World);
    auto Output = std::make_unique<OutputHolder>();
    const FXActorRadiusCheckParams Params = xhost::MakeParams(Query, &Output->Output.List);
    const XJobDescriptor Descriptor =
        xhost::MakeJobDescriptor(xhost::WorldInputs{&World.Manager(), World.Matrices()}, Params).Build();
    // The capture passes through encode and decode before the child process is started, so the
    // child replays only what a file would hold.
    const xhost::JobCapture Capture = xcapture::DecodeCapture(xcapture::EncodeCapture(xhost::CaptureJob(Descriptor)));
    // Inside EXPECT_EXIT, the child process loads its own module and replays from ReplayMemory
    // alone. It must be killed by a trap, and its stderr must equal exactly the two expected sink
    // lines.
    EXPECT_EXIT(
        {
            const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
            Module.InstallSink(&xhost::StderrSink);
            const xhost::ReplayMemory Memory(Capture);
            Module.JobEntry()(&Memory.Descriptor(), 1, 0);
        },
        xtest::KilledByTrap(), testing::Eq(xtest::SinkLines({GetParam().First, GetParam().Second})));
}

// These are the source paths of the module that appear in the expected failed-check lines.
const std::string ManagerFile = "Src/Engine/XJobShared/Collision/XOctreeManager.cpp";
const std::string OctreeFile = "Src/Engine/XJobShared/Collision/XOctree.cpp";

// Applies Change to the record of every octree in the world, so each one is damaged the same way.
void EveryOctree(xgame::BuiltWorld& World, void (*Change)(XOctree&))
{
    for (xgame::BuiltOctree& Octree : World.MutableOctrees())
    {
        Change(Octree.MutableRecord());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, FailingCaptureDeathTest,
    testing::Values(
        FailingJob{"NaNLocation", [](xhost::RadiusQuery& Q, xgame::BuiltWorld&) { Q.Location.X = std::nanf(""); },
                   xtest::FailedCheckLine(ManagerFile, 945, "!Location.ContainsNaN()"), "(cannot print value)"},
        FailingJob{"NegativeRelativeSection",
                   [](xhost::RadiusQuery& Q, xgame::BuiltWorld&) {
                       // A negative relative section only reaches the section check when
                       // CF_NoSectionTransform is clear, so the flag is removed here as well.
                       Q.FloatingSectionCheckIsRelativeTo = -1;
                       Q.CheckFlags &= ~CF_NoSectionTransform;
                   },
                   xtest::FailedCheckLine(ManagerFile, 1213, "FloatingSectionCheckIsRelativeTo >= 0"), "(-1 >= 0)"},
        FailingJob{"NoNodes",
                   [](xhost::RadiusQuery&, xgame::BuiltWorld& World) {
                       // With no nodes in any octree, the job's first node access fails the TArray
                       // index check.
                       EveryOctree(World, [](XOctree& Octree) { Octree.Nodes.ArrayNum = 0; });
                   },
                   xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum"),
                   "(cannot print value)"},
        FailingJob{"NullNodeArray",
                   [](xhost::RadiusQuery&, xgame::BuiltWorld& World) {
                       // A null node array fails the octree's pointer check on the node iterator.
                       EveryOctree(World, [](XOctree& Octree) { Octree.Nodes.Data = nullptr; });
                   },
                   xtest::FailedCheckLine(OctreeFile, 1765, "Bad pointer: NodeItr.Get()"), "(cannot print value)"}),
    xtest::CaseName());
} // namespace
