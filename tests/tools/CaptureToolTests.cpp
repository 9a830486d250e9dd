// radius-check query --capture and radius-check replay as a user runs them: a captured query replays
// to the answer the query printed, a changed capture is reported field by field, a job that stops at a
// failed check is reported without taking the tool down, and a bad file is one line and exit 2.

#include "CaptureFile.h"
#include "CaseTables.h"
#include "SceneFile.h"
#include "ToolRun.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
namespace fs = std::filesystem;
using testing::HasSubstr;
using xtest::ToolRun;
using xtest::ToolTest;

/// The answer's results without the actor names (a replay has no world to name actors from).
nlohmann::json Unnamed(nlohmann::json Results)
{
    // Results is taken by value, so the caller's JSON keeps its names; erasing a key that a result
    // lacks does nothing.
    for (nlohmann::json& Each : Results)
    {
        Each.erase("ActorName");
    }
    return Results;
}

xhost::JobCapture ReadCapture(const std::string& Path)
{
    // The whole file is read and decoded into a capture the test can change and write back with
    // Rewritten.
    return xcapture::DecodeCapture(xtest::ReadFile(Path));
}

/// The captured parameter block (two IO entries, no RO entry: it starts 32 bytes into UserData).
std::uint8_t* CapturedParams(xhost::JobCapture& Capture)
{
    // The pointer aims into the block's byte vector, so writes through it change the capture that
    // Rewritten encodes next.
    return Capture.Blocks[Capture.DescriptorBlock].Bytes.data() + Capture.DescriptorOffset + 32 + 32;
}

// Tests built on this fixture work in ToolTest's Folder and run the tool through Tool. Captured
// always writes job.capture there, so each call replaces the previous capture.
class CaptureTool : public ToolTest
{
protected:
    /// A random world big enough for the overflow warning.
    std::string World()
    {
        const std::string Path = (Folder / "world.json").string();
        const ToolRun Generated =
            Tool({"generate", "--sections", "3", "--components", "3000", "--seed", "7", "-o", Path});
        EXPECT_EQ(Generated.ExitCode, 0) << Generated.Err;
        return Path;
    }

    /// Captures a query on World with Args and returns the capture's path.
    std::string Captured(const std::vector<std::string>& Args, nlohmann::json* Answer = nullptr)
    {
        const std::string Path = (Folder / "job.capture").string();
        // --json makes the query print its answer as JSON, which Answer receives when asked for.
        // The caller's Args follow the fixed words.
        std::vector<std::string> Words{"query", "--json", "--capture", Path};
        Words.insert(Words.end(), Args.begin(), Args.end());
        const ToolRun Query = Tool(Words);
        EXPECT_EQ(Query.ExitCode, 0) << Query.Err;
        if (Answer != nullptr)
        {
            *Answer = nlohmann::json::parse(Query.Out);
        }
        return Path;
    }

    std::string Rewritten(const xhost::JobCapture& Capture, const std::string& Name)
    {
        // Encodes the changed capture again, writes it under Name in Folder and returns its path.
        return Write(Name, xcapture::EncodeCapture(Capture));
    }
};

// One query case: Name names the test instance, and Args are added to the query after the
// generated world.
struct CapturedQuery
{
    const char* Name;
    std::vector<std::string> Args;
};
XTEST_PRINT_CASE_BY_NAME(CapturedQuery)

class CapturedQueries : public CaptureTool, public testing::WithParamInterface<CapturedQuery>
{
};

// The replay prints the query's own answer (compared with the query's JSON, an independent run) and
// finds the same bytes as recorded.
TEST_P(CapturedQueries, ReplayGivesTheQuerysAnswer)
{
    std::vector<std::string> Args{"--world", World()};
    Args.insert(Args.end(), GetParam().Args.begin(), GetParam().Args.end());
    nlohmann::json Query;
    const std::string Capture = Captured(Args, &Query);

    // The replay's JSON report carries the outcome, the list of differences and the answer the
    // replay computed.
    const ToolRun Replay = Tool({"replay", Capture, "--json"});
    ASSERT_EQ(Replay.ExitCode, 0) << Replay.Out << Replay.Err;
    const nlohmann::json Report = nlohmann::json::parse(Replay.Out);
    EXPECT_EQ(Report.at("outcome"), "same");
    EXPECT_EQ(Report.at("differences"), nlohmann::json::array());
    const nlohmann::json& Answer = Report.at("answer");
    EXPECT_EQ(Answer.at("query"), Query.at("query"));
    EXPECT_EQ(Answer.at("Num"), Query.at("Num"));
    EXPECT_EQ(Answer.at("NumResultsOffered"), Query.at("NumResultsOffered"));
    // Names are dropped from the query's results, since the replay has none to give.
    EXPECT_EQ(Answer.at("results"), Unnamed(Query.at("results")));
    EXPECT_EQ(Answer.at("messages"), Query.at("messages"));

    // Without --json the same replay reports in text, with the verdict on a line of its own.
    const ToolRun Text = Tool({"replay", Capture});
    EXPECT_EQ(Text.ExitCode, 0);
    EXPECT_THAT(Text.Out, HasSubstr("\nsame bytes as recorded\n"));
}

// The cases are a small radius, a radius large enough to overflow (see
// OverflowingQueryRecordsItsWarning), a query relative to section 2, the no-transform flag with
// secondary groups and a channel mask, and a query far from everything with radius 1.
INSTANTIATE_TEST_SUITE_P(Tool, CapturedQueries,
                         testing::Values(CapturedQuery{"Near", {"--at", "0,0,0", "--radius", "2000"}},
                                         CapturedQuery{"Overflowing", {"--at", "0,0,0", "--radius", "200000"}},
                                         CapturedQuery{
                                             "RelativeToSection2",
                                             {"--at", "100,-50,3", "--radius", "90000", "--relative-to", "2"}},
                                         CapturedQuery{"NoSectionTransformSecondaryGroups",
                                                       {"--at", "5,5,5", "--radius", "50000", "--no-section-transform",
                                                        "--secondary-groups", "--group", "3", "--channels", "0x5"}},
                                         CapturedQuery{"NothingFound", {"--at", "900000,0,0", "--radius", "1"}}),
                         xtest::CaseName());

TEST_F(CaptureTool, OverflowingQueryRecordsItsWarning)
{
    // The overflowing query prints exactly one message, and the capture must record that same text
    // as its only message.
    nlohmann::json Query;
    Captured({"--world", World(), "--at", "0,0,0", "--radius", "200000"}, &Query);
    ASSERT_EQ(Query.at("messages").size(), 1u);
    const xhost::JobCapture Capture = ReadCapture((Folder / "job.capture").string());
    EXPECT_EQ(Capture.RecordedMessages, std::vector<std::string>{Query.at("messages")[0].get<std::string>()});
}

// A recorded result changed by hand is named: result number, field, recorded value, value now.
TEST_F(CaptureTool, ChangedRecordIsNamedFieldByField)
{
    xhost::JobCapture Capture =
        ReadCapture(Captured({"--world", xtest::TwoSections, "--at", "0,0,0", "--radius", "50"}));
    // Result 1's Time is overwritten with 0.5 and a message the job never printed is added, which
    // gives two differences.
    const float Half = 0.5f;
    std::memcpy(Capture.RecordedOutput.data() + 112 + 40, &Half, 4); // result 1's Time
    Capture.RecordedMessages.push_back("a warning that did not come");
    const ToolRun Replay = Tool({"replay", Rewritten(Capture, "changed.capture")});
    EXPECT_EQ(Replay.ExitCode, 1) << Replay.Err;
    // The report shows each float both as a decimal and as its bit pattern.
    EXPECT_THAT(Replay.Out, HasSubstr("2 differences:\n"
                                      "  result 1 Time: recorded 0.5 (0x3f000000), now 0.000899999985 (0x3a6bedfa)\n"
                                      "  message 0: recorded \"a warning that did not come\", now (none)\n"));
}

// A job that stops at a failed check leaves the tool standing: it reports the check's lines, then the
// captured record behind it (a parameter block field, or what the host-side walk of the job's rules
// refuses in the captured records).
struct FailingCapture
{
    const char* Name;
    // Damage changes one field of the decoded capture before it is written back.
    void (*Damage)(xhost::JobCapture&);
    const char* CheckLines; ///< the job's own lines, as replay prints them
    const char* Cause;      ///< after "in the capture: "
};
XTEST_PRINT_CASE_BY_NAME(FailingCapture)

/// The first captured octree record (two-sections.json: the one in manager slot 1).
std::uint8_t* FirstOctree(xhost::JobCapture& Capture)
{
    // Blocks are searched in their stored order, and the first one whose Role is "octree" is
    // returned.
    for (xhost::CapturedBlock& Block : Capture.Blocks)
    {
        if (Block.Role == "octree")
        {
            return Block.Bytes.data();
        }
    }
    ADD_FAILURE() << "no octree block in the capture";
    // When none is found, the failure is recorded and a static 512-byte buffer is returned, so the
    // Damage write at offset 272 still lands in bounds.
    static std::uint8_t Spare[512];
    return Spare;
}

class FailingCaptureTool : public CaptureTool, public testing::WithParamInterface<FailingCapture>
{
};

TEST_P(FailingCaptureTool, ReportsTheCheckAndTheRecordBehindIt)
{
    xhost::JobCapture Capture =
        ReadCapture(Captured({"--world", xtest::TwoSections, "--at", "0,0,0", "--radius", "5"}));
    GetParam().Damage(Capture);
    const std::string Path = Rewritten(Capture, "failing.capture");
    const ToolRun Replay = Tool({"replay", Path});
    EXPECT_EQ(Replay.ExitCode, 1) << Replay.Err;
    // The text report holds the job's check lines, followed by the cause found in the capture.
    EXPECT_THAT(Replay.Out, HasSubstr(std::string("the job stopped at a failed check:\n") + GetParam().CheckLines +
                                      "in the capture: " + GetParam().Cause + "\n"));
    // Standard error stays empty: the failed check is reported, not passed on as a tool error.
    EXPECT_EQ(Replay.Err, "");

    const ToolRun Json = Tool({"replay", Path, "--json"});
    EXPECT_EQ(Json.ExitCode, 1);
    const nlohmann::json Report = nlohmann::json::parse(Json.Out);
    EXPECT_EQ(Report.at("outcome"), "stopped");
    // Two messages are expected, matching the two lines that each case's CheckLines holds.
    EXPECT_EQ(Report.at("messages").size(), 2u);
    EXPECT_EQ(Report.at("cause"), std::string(GetParam().Cause));
}

INSTANTIATE_TEST_SUITE_P(
    Tool, FailingCaptureTool,
    testing::Values(FailingCapture{"NaNLocation",
                                   [](xhost::JobCapture& Capture) {
                                       const float NaN = std::nanf("");
                                       std::memcpy(CapturedParams(Capture) + 8, &NaN, 4); // Location.X
                                   },
                                   "  Src/Engine/XJobShared/Collision/XOctreeManager.cpp(945): XJob Assertion Failed: "
                                   "!Location.ContainsNaN() \n"
                                   "  (cannot print value)\n",
                                   "the parameter block's Location is (nan, 0, 0)"},
                    FailingCapture{"NegativeRadius",
                                   [](xhost::JobCapture& Capture) {
                                       const float Negative = -2.5f;
                                       std::memcpy(CapturedParams(Capture) + 20, &Negative, 4); // Radius
                                   },
                                   "  Src/Engine/XJobShared/Collision/XOctreeManager.cpp(946): XJob Assertion Failed: "
                                   "Radius >= 0.f \n"
                                   "  (cannot print value)\n",
                                   "the parameter block's Radius is -2.5"},
                    FailingCapture{
                        "OctreeWithoutNodes",
                        [](xhost::JobCapture& Capture) {
                            // With no nodes, reading the root node fails the array's index check,
                            // as CheckLines expects.
                            const std::int32_t None = 0;
                            std::memcpy(FirstOctree(Capture) + 272, &None, 4); // Nodes.Num
                        },
                        "  src/xjobcore/source/TArray.h(51): XJob Assertion Failed: Index >= 0 && Index < ArrayNum \n"
                        "  (cannot print value)\n",
                        "octree in slot 1 has no root node"}),
    xtest::CaseName());

TEST_F(CaptureTool, TwoModulesCompareByteForByte)
{
    // Replay runs the capture on --module and on --against and compares the two outputs. With the
    // same module on both sides, the bytes must agree.
    const std::string Capture = Captured({"--world", xtest::TwoSections, "--at", "0,0,0", "--radius", "50"});
    const ToolRun Replay = Tool({"replay", Capture, "--module", XARC_MODULE_PATH, "--against", XARC_MODULE_PATH});
    EXPECT_EQ(Replay.ExitCode, 0) << Replay.Err;
    EXPECT_THAT(Replay.Out, HasSubstr("\nsame bytes from both modules\n"));
}

// A folder: one line per capture and a summary; the worst outcome sets the exit code.
TEST_F(CaptureTool, FolderOfCapturesGetsASummary)
{
    xhost::JobCapture Capture =
        ReadCapture(Captured({"--world", xtest::TwoSections, "--at", "0,0,0", "--radius", "50"}));
    // The folder gets one untouched capture, one with a changed result count and one text file.
    fs::create_directory(Folder / "set");
    Rewritten(Capture, "set/a-same.capture");
    // Flipping the low bit of the recorded Num turns 5 into 4, as the expected line shows.
    Capture.RecordedOutput[7168] ^= 1; // Num
    Rewritten(Capture, "set/b-different.capture");
    // Only the .capture files are replayed here, so this file appears nowhere in the report.
    Write("set/c-notes.txt", "not a capture, not listed");
    const ToolRun Replay = Tool({"replay", (Folder / "set").string()});
    // A different capture gives exit 1, and the lines come here in file name order, followed by
    // the summary.
    EXPECT_EQ(Replay.ExitCode, 1) << Replay.Err;
    EXPECT_EQ(Replay.Out, "a-same.capture: same bytes as recorded\n"
                          "b-different.capture: 1 differences, first: Num: recorded 5, now 4\n"
                          "2 captures: 1 same, 1 different, 0 stopped or crashed, 0 unreadable\n");

    // A file holding only these few bytes is unreadable, and unreadable outranks different, so the
    // exit code becomes 2.
    Write("set/d-bad.capture", "XARCCAP");
    EXPECT_EQ(Tool({"replay", (Folder / "set").string()}).ExitCode, 2);
}

// capture-text prints a scene that runs to the recorded bytes and expects them.
TEST_F(CaptureTool, CaptureTextIsASceneThatRunsToTheRecordedBytes)
{
    const std::string Capture =
        Captured({"--world", World(), "--at", "0,0,0", "--radius", "200000", "--relative-to", "1"});
    const ToolRun Text = Tool({"capture-text", Capture});
    ASSERT_EQ(Text.ExitCode, 0) << Text.Err;
    xscene::Scene Scene = xscene::ParseScene(Text.Out, "job.scene");
    // The printed scene is parsed and run against the module. Its output and messages must equal
    // the recorded ones, and so must the scene's own expected messages.
    const xscene::SceneResult Result = xscene::RunScene(Scene, XARC_MODULE_PATH);
    const xhost::JobCapture Recorded = ReadCapture(Capture);
    EXPECT_TRUE(Result.Output == Recorded.RecordedOutput)
        << xscene::DescribeDifferences(Recorded.RecordedOutput, Result.Output);
    EXPECT_EQ(Result.Messages, Recorded.RecordedMessages);
    EXPECT_EQ(Scene.ExpectedMessages, Recorded.RecordedMessages);

    // A world file is not a capture: the result is exit 2 with one line naming the file.
    const ToolRun Bad = Tool({"capture-text", xtest::TwoSections});
    EXPECT_EQ(Bad.ExitCode, 2);
    EXPECT_EQ(Bad.Err, "radius-check: " + xtest::TwoSections +
                           ": not a capture file (it does not start with the capture magic)\n");
}

// bench --capture-slowest keeps the slowest jobs as captures, which replay to what was recorded.
TEST_F(CaptureTool, BenchKeepsTheSlowestJobsAsCaptures)
{
    fs::create_directory(Folder / "slow");
    // The run makes 200 queries on one thread. The 3 slowest are run again and saved as slowest-01
    // to slowest-03, and no fourth file appears.
    const ToolRun Bench = Tool({"bench", "--world", World(), "--queries", "200", "--threads", "1", "--radius", "20000",
                                "--capture-slowest", "3", (Folder / "slow").string()});
    ASSERT_EQ(Bench.ExitCode, 0) << Bench.Err;
    EXPECT_THAT(Bench.Out, HasSubstr("captures: the 3 slowest jobs, run again and captured in "));
    EXPECT_TRUE(fs::exists(Folder / "slow" / "slowest-01.capture"));
    EXPECT_TRUE(fs::exists(Folder / "slow" / "slowest-03.capture"));
    EXPECT_FALSE(fs::exists(Folder / "slow" / "slowest-04.capture"));
    // Replaying the whole folder must find every saved capture matching its recording.
    const ToolRun Replay = Tool({"replay", (Folder / "slow").string()});
    EXPECT_EQ(Replay.ExitCode, 0) << Replay.Out << Replay.Err;
    EXPECT_THAT(Replay.Out, HasSubstr("3 captures: 3 same, 0 different, 0 stopped or crashed, 0 unreadable\n"));

    // The target folder must already exist; a missing one is refused with exit 2 and one line.
    const ToolRun NoFolder = Tool({"bench", "--world", xtest::TwoSections, "--queries", "10", "--capture-slowest", "3",
                                   (Folder / "missing").string()});
    EXPECT_EQ(NoFolder.ExitCode, 2);
    EXPECT_EQ(NoFolder.Err, "radius-check: --capture-slowest: " + (Folder / "missing").string() + " is not a folder\n");
}

struct BadCapture
{
    const char* Name;
    // Make builds the bad input from the good capture's bytes and the test folder, and returns the
    // path to replay.
    std::function<std::string(const std::string& Good, const fs::path& Folder)> Make;
    const char* Error;
};
XTEST_PRINT_CASE_BY_NAME(BadCapture)

class BadCaptures : public CaptureTool, public testing::WithParamInterface<BadCapture>
{
};

TEST_P(BadCaptures, OneLineAndExit2)
{
    const std::string Good =
        xtest::ReadFile(Captured({"--world", xtest::TwoSections, "--at", "0,0,0", "--radius", "50"}));
    // A bad file gives exit 2, nothing on standard output and exactly one error line naming the
    // path.
    const std::string Path = GetParam().Make(Good, Folder);
    const ToolRun Replay = Tool({"replay", Path});
    EXPECT_EQ(Replay.ExitCode, 2);
    EXPECT_EQ(Replay.Out, "");
    EXPECT_EQ(Replay.Err, "radius-check: " + Path + ": " + GetParam().Error + "\n");
}

std::string Saved(const fs::path& Folder, const std::string& Bytes)
{
    const fs::path Path = Folder / "bad.capture";
    // The ofstream is a temporary that is closed at the end of this statement, so the bytes are on
    // disk before the path is returned. Binary mode writes them unchanged.
    std::ofstream(Path, std::ios::binary) << Bytes;
    return Path.string();
}

// Missing paths, a world file, a capture cut to its first 40 bytes and a capture with bit 2
// flipped in its third-last byte each have their own error text.
INSTANTIATE_TEST_SUITE_P(
    Tool, BadCaptures,
    testing::Values(
        BadCapture{"Missing", [](auto&, const fs::path& F) { return (F / "none.capture").string(); }, "no such file"},
        BadCapture{"Folderless", [](auto&, const fs::path& F) { return (F / "x" / "none.capture").string(); },
                   "no such file"},
        BadCapture{"WorldFile", [](auto&, const fs::path&) { return xtest::TwoSections; },
                   "not a capture file (it does not start with the capture magic)"},
        BadCapture{"CutShort", [](const std::string& G, const fs::path& F) { return Saved(F, G.substr(0, 40)); },
                   "truncated: the file ends in the header of chunk 0 (info)"},
        BadCapture{"FlippedBit",
                   [](const std::string& G, const fs::path& F) {
                       std::string Bytes = G;
                       Bytes[Bytes.size() - 3] ^= 4;
                       return Saved(F, Bytes);
                   },
                   "damaged: chunk 10 (result) does not decompress"}),
    xtest::CaseName());
} // namespace
