// radius-check as a user runs it: the built executable with arguments, its standard output, standard
// error and exit code.

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CaseTables.h"
#include "ToolRun.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace xtest;
using testing::HasSubstr;
using testing::StartsWith;
namespace fs = std::filesystem;

// ---- demo ----

TEST_F(ToolTest, DemoIsWhatABareCallRuns)
{
    // The demo runs first and must succeed, so that its standard output is a valid reference for
    // the bare call below; ASSERT stops the test here if it fails.
    const ToolRun Demo = Tool({"demo"});
    ASSERT_EQ(Demo.ExitCode, 0) << Demo.Err;
    EXPECT_EQ(Demo.Err, "");
    // An empty argument list must exit 0 with output identical to demo's, byte for byte, so a bare
    // call runs the demo; the bare call's standard error is not compared.
    const ToolRun Bare = Tool({});
    EXPECT_EQ(Bare.ExitCode, 0);
    EXPECT_EQ(Bare.Out, Demo.Out);
}

TEST_F(ToolTest, DemoShowsTheHarbourItsQueriesAndTheOverflowWarning)
{
    // The checks below look for pieces of the demo's output rather than the whole, so text between
    // the pieces can change without breaking this test, but each piece must match exactly, spacing
    // included.
    const ToolRun Demo = Tool({"demo"});
    ASSERT_EQ(Demo.ExitCode, 0) << Demo.Err;
    const std::string& Out = Demo.Out;
    // The three section lines must appear together and in this order; their counts, 19 + 50 + 6,
    // give the 75 components that the DemoSaveWorld case expects in the saved world.
    EXPECT_THAT(
        Out,
        HasSubstr("  section 0 (quay): 19 components, the game space itself\n"
                  "  section 1 (ship): 50 components, turned 8 degrees about (0, 0, 1), moved by (10, 16, 0)\n"
                  "  section 2 (platform): 6 components, turned 45 degrees about (0, 0, 1), moved by (-60, 55, 0)\n"));
    // The first query, whole.
    EXPECT_THAT(Out, HasSubstr("1. What is next to bollard B?\n"
                               "   A query in the quay's own space: only quay parts are near, the nearest first.\n"
                               "   query: at (0, -1, 1.5) radius 5 in section 0 (quay); group 0, owner 0, channels "
                               "0xffffffff, flags: none\n"
                               "   Num 2, NumResultsOffered 2\n"
                               "   #  actor  name       distance    Time  section   location (caller's space)\n"
                               "   1    102  bollard B     0.500  0.0100  0 (quay)  (0, 0, 0)\n"
                               "   2    100  quay deck     1.500  0.0900  0 (quay)  (0, 0, 0)\n"));
    // Hits of the crane (quay) and of the ship's containers, sorted together in the quay's space.
    EXPECT_THAT(Out, HasSubstr("   1    110  harbour crane      9.000  0.5625  0 (quay)  (0, 0, 0)\n"
                               "   2    430  ship container    10.830  0.8146  1 (ship)  (10, 16, 0)\n"));
    // The ship's own sensor does not see the ship.
    EXPECT_THAT(Out, HasSubstr("flags: none\n   Num 1, NumResultsOffered 1\n"));
    // The query that overflows: 64 kept, all counted, the module's warning, a shortened table.
    EXPECT_THAT(Out, HasSubstr("   Num 64, NumResultsOffered 69\n"));
    // The warning is matched word for word, including the double space after "64).", and it must
    // follow the "more results not shown" line directly.
    EXPECT_THAT(Out,
                HasSubstr("   ... 52 more results not shown\n"
                          "   module warning: The XCheckResultList has reached its maximum number of results (69 > "
                          "64).  Either a result was replaced or the new result was discarded. Consider using a more "
                          "restrictive FXCollisionFilterInfo to limit the results.\n"));
    // Each title is looked for after a newline, so a "1. " in the middle of a line does not count;
    // this checks only that seven numbered queries are present, not their order or that there are
    // no more.
    for (const char* Title : {"\n1. ", "\n2. ", "\n3. ", "\n4. ", "\n5. ", "\n6. ", "\n7. "})
    {
        EXPECT_THAT(Out, HasSubstr(Title));
    }
}

TEST_F(ToolTest, DemoWorldCanBeSavedAndQueried)
{
    // The world is saved in the test's folder, then queried at the demo's first query point and
    // radius, (0, -1, 1.5) and 5, so the same two quay rows must come back from the saved file.
    const std::string Path = (Folder / "harbour.json").string();
    ASSERT_EQ(Tool({"demo", "--save-world", Path}).ExitCode, 0);
    const ToolRun Query = Tool({"query", "--world", Path, "--at", "0,-1,1.5", "--radius", "5"});
    ASSERT_EQ(Query.ExitCode, 0) << Query.Err;
    // The leading newline pins row "1" to the start of a line; unlike the demo's table, query's
    // rows carry no three-space indent.
    EXPECT_THAT(Query.Out, HasSubstr("\n1    102  bollard B     0.500  0.0100  0 (quay)  (0, 0, 0)\n"
                                     "2    100  quay deck     1.500  0.0900  0 (quay)  (0, 0, 0)\n"));
}

// ---- query ----

TEST_F(ToolTest, QueryTable)
{
    // Only success and an empty standard error are checked for this run; its single raft row is
    // checked at the end of the test.
    const ToolRun Query =
        Tool({"query", "--world", TwoSections, "--at", "0,0,1", "--radius", "4", "--relative-to", "1"});
    ASSERT_EQ(Query.ExitCode, 0) << Query.Err;
    EXPECT_EQ(Query.Err, "");
    // (0, 0, 1) in the raft's space is (10, 0, 1) in the game: the raft under it, and 8 away the
    // ground's crates, which come back located at the ground's origin as the raft sees it.
    const ToolRun Far =
        Tool({"query", "--world", TwoSections, "--at", "0,10,1", "--radius", "4", "--relative-to", "1"});
    // ASSERT so that a failed run does not also produce a confusing full-text mismatch below.
    ASSERT_EQ(Far.ExitCode, 0) << Far.Err;
    // The whole output is compared. Distances follow the footnote's rule: sqrt(0.0625) x 4 = 0.25
    // x 4 = 1.000 and sqrt(0.140625) x 4 = 0.375 x 4 = 1.500. The name column is as wide as "right
    // crate" plus padding, so a longer actor name would change the header too.
    EXPECT_EQ(Far.Out,
              TwoSections +
                  ": at (0, 10, 1) radius 4 in section 1 (raft); group 0, owner 0, channels 0xffffffff, flags: none\n"
                  "Num 2, NumResultsOffered 2\n"
                  "#  actor  name         distance    Time  section     location (caller's space)\n"
                  "1     11  left crate      1.000  0.0625  0 (ground)  (0, 10, 0)\n"
                  "2     12  right crate     1.500  0.1406  0 (ground)  (0, 10, 0)\n"
                  "(distance = sqrt(Time) x radius, to the nearest point of the component's box; location: the\n"
                  " hit's Location as the job returns it, the origin of its section in the caller's space)\n");
    // (0, 0, 1) in the raft's space lies in the raft itself: distance and Time are 0, and the
    // location is the raft section's origin, (0, 0, 0), because the caller's section is the
    // raft's.
    EXPECT_THAT(Query.Out, HasSubstr("1     21  raft     0.000  0.0000  1 (raft)  (0, 0, 0)\n"));
}

// EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions returning void.
// A failed run still reaches the parse, whose exception on non-JSON output gtest reports as a test
// failure.
nlohmann::json Results(const ToolRun& Query)
{
    EXPECT_EQ(Query.ExitCode, 0) << Query.Err;
    return nlohmann::json::parse(Query.Out);
}

TEST_F(ToolTest, QueryJson)
{
    const ToolRun Query = Tool({"query", "--world", TwoSections, "--at", "7,0,0.5", "--radius", "2", "--json"});
    // Vectors stay on one line.
    EXPECT_THAT(Query.Out, HasSubstr("\n      \"Location\": [10.0, 0.0, 0.0],\n"));
    // The remaining checks compare parsed JSON, so key order and whitespace do not matter there.
    const nlohmann::json Answer = Results(Query);
    EXPECT_EQ(Answer.at("Num"), 1);
    EXPECT_EQ(Answer.at("NumResultsOffered"), 1);
    // An empty messages array means the module gave no warning for this query.
    EXPECT_EQ(Answer.at("messages"), nlohmann::json::array());
    // The query is echoed with its defaults filled in: relative to section 0, group 0, owner 0,
    // ChannelMask 4294967295 (0xffffffff, all 32 bits) and CheckFlags 0.
    EXPECT_EQ(Answer.at("query"), nlohmann::json::parse(R"({"Location": [7.0, 0.0, 0.5], "Radius": 2.0,
        "FloatingSectionCheckIsRelativeTo": 0, "CollisionGroup": 0, "OwnerId": 0, "ChannelMask": 4294967295, "CheckFlags": 0})"));
    // From (7, 0, 0.5) with radius 2 the raft is 1 away, so Time is (1 / 2)^2 = 0.25. Its
    // Location, [10, 0, 0], is the raft section's origin in the caller's section 0.
    EXPECT_EQ(Answer.at("results").at(0), nlohmann::json::parse(R"({"Actor": 21, "ActorName": "raft", "Distance": 1.0,
        "Time": 0.25, "FloatingSectionIndex": 1, "RelativeSectionIndex": 0, "Location": [10.0, 0.0, 0.0],
        "Normal": [0.0, 0.0, 0.0]})"));
}

/// Actors of a JSON answer, in order.
std::vector<int> Actors(const nlohmann::json& Answer)
{
    // The actors are kept in the order the answer lists them, so comparisons with these vectors
    // also check the order.
    std::vector<int> Out;
    for (const nlohmann::json& Result : Answer.at("results"))
    {
        // get<int> throws if Actor is not a number, and the test fails on that exception.
        Out.push_back(Result.at("Actor").get<int>());
    }
    return Out;
}

TEST_F(ToolTest, QueryOptionsReachTheJob)
{
    using V = std::vector<int>;
    // Every run adds its options to this base, so each row below differs from the others only in
    // the options it lists.
    const std::vector<std::string> Base{"query", "--world", TwoSections, "--json"};
    // Runs the tool, checks its exit code through Results, parses the JSON and returns the actors
    // in order.
    const auto Query = [&](std::vector<std::string> More) {
        std::vector<std::string> Args = Base;
        Args.insert(Args.end(), More.begin(), More.end());
        return Actors(Results(Tool(Args)));
    };
    // The baseline: the three ground components 11, 12 and 13 lie within 6 of (0, 0, 1); each of
    // the next three lines changes one filter against it.
    EXPECT_EQ(Query({"--at", "0,0,1", "--radius", "6"}), (V{11, 12, 13}));
    // A mask with only bit 1 set keeps actor 12 alone out of the three.
    EXPECT_EQ(Query({"--at", "0,0,1", "--radius", "6", "--channels", "0x2"}), (V{12}));
    // With owner 500, actor 13 drops out and both crates remain.
    EXPECT_EQ(Query({"--at", "0,0,1", "--radius", "6", "--owner", "500"}), (V{11, 12}));
    // The secondary matrix lets every group see group 1 only: the marker.
    EXPECT_EQ(Query({"--at", "0,0,1", "--radius", "6", "--secondary-groups"}), (V{13}));
    // The raft is at (10, 0, 0); without the section transform it is asked at (0, 0, 1) in its own space.
    EXPECT_EQ(Query({"--at", "7,0,0.5", "--radius", "2"}), (V{21}));
    // The same owner also removes the raft hit, leaving an empty result list.
    EXPECT_EQ(Query({"--at", "7,0,0.5", "--radius", "2", "--owner", "500"}), (V{}));
    // Without the section transform the point is taken in each section's own space, so the raft is
    // found at (0, 0, 1) in its own space and is listed before the two crates.
    EXPECT_EQ(Query({"--at", "0,0,1", "--radius", "4", "--no-section-transform"}), (V{21, 11, 12}));
}

TEST_F(ToolTest, ModuleCanBeNamedAndAMissingOneIsAClearError)
{
    // Only the prefix and the advice are pinned here; the reason between them is pinned case by
    // case in the module file tests.
    const ToolRun Missing =
        Tool({"query", "--world", TwoSections, "--at", "0,0,0", "--radius", "1", "--module", "/no/such/lib.so"});
    EXPECT_EQ(Missing.ExitCode, 2);
    EXPECT_EQ(Missing.Out, "");
    EXPECT_THAT(Missing.Err, StartsWith("radius-check: cannot load job module '/no/such/lib.so': "));
    EXPECT_THAT(Missing.Err, HasSubstr("(give the module file with --module PATH)\n"));
    // Naming the built module explicitly must work like the default one: exit 0 on a query that
    // has a hit.
    const ToolRun Named =
        Tool({"query", "--world", TwoSections, "--at", "7,0,0.5", "--radius", "2", "--module", XARC_MODULE_PATH});
    EXPECT_EQ(Named.ExitCode, 0) << Named.Err;
}

// ---- bad input: a clear message and exit code 2, never a trap ----

struct BadInput
{
    // The case's name, used to name the test instance.
    const char* Name;
    // The arguments; any argument equal to "WORLD" is replaced whole by the two-section world's
    // path.
    std::vector<std::string> Args;
    // The whole expected standard error, where "WORLD" stands for the same path.
    std::string Err;
};

XTEST_PRINT_CASE_BY_NAME(BadInput)

class ToolBadInput : public ToolTest, public testing::WithParamInterface<BadInput>
{
};

TEST_P(ToolBadInput, MessageAndExitCode2)
{
    // The parameter is copied, so replacing the placeholder leaves the case table untouched for
    // other runs.
    std::vector<std::string> Args = GetParam().Args;
    for (std::string& Arg : Args)
    {
        if (Arg == "WORLD")
        {
            Arg = TwoSections;
        }
    }
    // Every case must exit 2, print nothing on standard output and print exactly one expected
    // error.
    const ToolRun Result = Tool(Args);
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Out, "");
    // Only the first "WORLD" in the message is replaced, 5 being its length; this holds because
    // each message names the world at most once.
    std::string Expected = GetParam().Err;
    const std::size_t World = Expected.find("WORLD");
    if (World != std::string::npos)
    {
        Expected.replace(World, 5, TwoSections);
    }
    EXPECT_EQ(Result.Err, Expected);
}

// Prefixes "query --world WORLD" so a case lists only the options that differ.
std::vector<std::string> QueryWith(std::vector<std::string> More)
{
    std::vector<std::string> Args{"query", "--world", "WORLD"};
    Args.insert(Args.end(), More.begin(), More.end());
    return Args;
}

// Each message names the option, quotes the text given and states the rule. 1e999 overflows a
// double yet is reported as written, and the limits are 2^64 - 1 for --owner and 2^32 - 1 for
// --channels, so 0x100000000 is one above.
INSTANTIATE_TEST_SUITE_P(
    Query, ToolBadInput,
    testing::Values(
        BadInput{"NaNCoordinate", QueryWith({"--at", "nan,0,0", "--radius", "1"}),
                 "radius-check: --at: 'nan,0,0' holds 'nan': coordinates must be finite numbers\n"},
        BadInput{"InfiniteCoordinate", QueryWith({"--at", "0,inf,0", "--radius", "1"}),
                 "radius-check: --at: '0,inf,0' holds 'inf': coordinates must be finite numbers\n"},
        BadInput{"HugeCoordinate", QueryWith({"--at", "0,0,1e999", "--radius", "1"}),
                 "radius-check: --at: '0,0,1e999' holds 1e999, outside -1e9 .. 1e9\n"},
        BadInput{"TwoCoordinates", QueryWith({"--at", "1,2", "--radius", "1"}),
                 "radius-check: --at: '1,2' is not three numbers X,Y,Z\n"},
        BadInput{"MalformedCoordinate", QueryWith({"--at", "1,2x,3", "--radius", "1"}),
                 "radius-check: --at: '1,2x,3' holds '2x', which is not a number\n"},
        BadInput{"EmptyCoordinate", QueryWith({"--at", "1,,3", "--radius", "1"}),
                 "radius-check: --at: '1,,3' holds '', which is not a number\n"},
        BadInput{"NegativeRadius", QueryWith({"--at", "0,0,0", "--radius", "-0.5"}),
                 "radius-check: --radius: '-0.5' is negative: a radius is 0 or more\n"},
        BadInput{"NaNRadius", QueryWith({"--at", "0,0,0", "--radius", "nan"}),
                 "radius-check: --radius: 'nan' is not a number\n"},
        BadInput{"HugeRadius", QueryWith({"--at", "0,0,0", "--radius", "2e9"}),
                 "radius-check: --radius: '2e9' is too large: a radius is at most 1e9\n"},
        BadInput{"UnknownRelativeSection", QueryWith({"--at", "0,0,0", "--radius", "1", "--relative-to", "5"}),
                 "radius-check: --relative-to: section 5 is not in WORLD (its sections: 0, 1)\n"},
        BadInput{"RelativeSection128", QueryWith({"--at", "0,0,0", "--radius", "1", "--relative-to", "128"}),
                 "radius-check: --relative-to: '128' is outside 0 .. 127\n"},
        BadInput{"RelativeSectionNotANumber", QueryWith({"--at", "0,0,0", "--radius", "1", "--relative-to", "one"}),
                 "radius-check: --relative-to: 'one' is not a whole number\n"},
        BadInput{"Group29", QueryWith({"--at", "0,0,0", "--radius", "1", "--group", "29"}),
                 "radius-check: --group: '29' is outside 0 .. 28\n"},
        BadInput{"GroupFraction", QueryWith({"--at", "0,0,0", "--radius", "1", "--group", "1.5"}),
                 "radius-check: --group: '1.5' is not a whole number\n"},
        BadInput{"NegativeOwner", QueryWith({"--at", "0,0,0", "--radius", "1", "--owner", "-1"}),
                 "radius-check: --owner: '-1' is outside 0 .. 18446744073709551615\n"},
        BadInput{"OwnerBeyond64Bits", QueryWith({"--at", "0,0,0", "--radius", "1", "--owner", "18446744073709551616"}),
                 "radius-check: --owner: '18446744073709551616' is outside 0 .. 18446744073709551615\n"},
        BadInput{"ChannelsBeyond32Bits", QueryWith({"--at", "0,0,0", "--radius", "1", "--channels", "0x100000000"}),
                 "radius-check: --channels: '0x100000000' is outside 0 .. 4294967295\n"},
        BadInput{"ChannelsMalformed", QueryWith({"--at", "0,0,0", "--radius", "1", "--channels", "0xfg"}),
                 "radius-check: --channels: '0xfg' is not a whole number (decimal, or hexadecimal with 0x)\n"},
        BadInput{"MissingRadius", QueryWith({"--at", "0,0,0"}),
                 "radius-check: --radius is required (run radius-check --help)\n"},
        BadInput{"UnknownOption", QueryWith({"--at", "0,0,0", "--radius", "1", "--colour"}),
                 "radius-check: The following argument was not expected: --colour (run radius-check --help)\n"},
        BadInput{"MissingWorldFile",
                 {"query", "--world", "/no/such/world.json", "--at", "0,0,0", "--radius", "1"},
                 "radius-check: /no/such/world.json: cannot open: No such file or directory\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The same check for other commands: range limits on generate and bench, four ways to give --churn
// a bad value, --churn with no value, a forbidden option pair and a missing required --world.
INSTANTIATE_TEST_SUITE_P(
    OtherCommands, ToolBadInput,
    testing::Values(
        BadInput{"UnknownCommand",
                 {"launch"},
                 "radius-check: The following argument was not expected: launch (run radius-check --help)\n"},
        BadInput{"GenerateNoSections",
                 {"generate", "--sections", "0", "-o", "x.json"},
                 "radius-check: --sections: '0' is outside 1 .. 128\n"},
        BadInput{"GenerateTooManyComponents",
                 {"generate", "--components", "1000001", "-o", "x.json"},
                 "radius-check: --components: '1000001' is outside 0 .. 1000000\n"},
        BadInput{"BenchNoQueries",
                 {"bench", "--world", "WORLD", "--queries", "0"},
                 "radius-check: --queries: '0' is outside 1 .. 100000000\n"},
        BadInput{"BenchNegativeThreads",
                 {"bench", "--world", "WORLD", "--threads", "-2"},
                 "radius-check: --threads: '-2' is outside 0 .. 256\n"},
        BadInput{"BenchChurnNotANumber",
                 {"bench", "--world", "WORLD", "--churn", "5%"},
                 "radius-check: --churn: '5%' is not a number\n"},
        BadInput{"BenchChurnEmpty",
                 {"bench", "--world", "WORLD", "--churn", ""},
                 "radius-check: --churn: '' is not a number\n"},
        BadInput{"BenchChurnNaN",
                 {"bench", "--world", "WORLD", "--churn", "nan"},
                 "radius-check: --churn: 'nan' is not a number\n"},
        BadInput{"BenchChurnNegative",
                 {"bench", "--world", "WORLD", "--churn", "-1"},
                 "radius-check: --churn: '-1' is outside 0 .. 100 (a percentage)\n"},
        BadInput{"BenchChurnAboveAll",
                 {"bench", "--world", "WORLD", "--churn", "100.5"},
                 "radius-check: --churn: '100.5' is outside 0 .. 100 (a percentage)\n"},
        BadInput{"BenchChurnWithoutValue",
                 {"bench", "--world", "WORLD", "--churn"},
                 "radius-check: --churn: 1 required TEXT missing (run radius-check --help)\n"},
        BadInput{"BenchChurnWithCaptures",
                 {"bench", "--world", "WORLD", "--churn", "5", "--capture-slowest", "2", "."},
                 "radius-check: --capture-slowest cannot be used with --churn: the slowest jobs ran on octrees "
                 "that have changed since\n"},
        BadInput{"CheckWithoutWorld", {"check"}, "radius-check: --world is required (run radius-check --help)\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- check ----

TEST_F(ToolTest, CheckOnAValidWorld)
{
    // The two-section world has two sections and four components: the ground's three (actors 11,
    // 12 and 13) and the raft.
    const ToolRun Check = Tool({"check", "--world", TwoSections});
    ASSERT_EQ(Check.ExitCode, 0) << Check.Err;
    EXPECT_THAT(Check.Out,
                StartsWith(TwoSections + ": 2 sections, 4 components\n"
                                         "  section  name    components  nodes  depth  most in a node  in the root\n"));
    // The raft's single component sits in a tree of one node with depth 0, counted both as the
    // most in a node and as in the root.
    EXPECT_THAT(Check.Out, HasSubstr("\n        1  raft             1      1      0               1            1\n"));
    // The OK line that closes a passing check.
    EXPECT_THAT(Check.Out, HasSubstr("\nOK: every octree keeps every invariant the query relies on; slots, section "
                                     "indices and matrices match\n"));
}

struct BrokenWorld
{
    // The case's name.
    const char* Name;
    // The world file's contents, written to broken.json.
    std::string Text;
    std::string Problem; ///< after "radius-check: FILE: "
};

XTEST_PRINT_CASE_BY_NAME(BrokenWorld)

class ToolCheckBroken : public ToolTest, public testing::WithParamInterface<BrokenWorld>
{
};

// The same broken file must be refused identically by check, query and bench, with exit 2, no
// standard output and one line naming the file.
TEST_P(ToolCheckBroken, NamesFilePlaceAndProblem)
{
    const std::string Path = Write("broken.json", GetParam().Text);
    for (const char* Command : {"check", "query", "bench"})
    {
        std::vector<std::string> Args{Command, "--world", Path};
        // Only query needs a point and a radius; without them it would report the missing --radius
        // instead, and the world file would not be the only fault.
        if (std::string(Command) == "query")
        {
            Args.insert(Args.end(), {"--at", "0,0,0", "--radius", "1"});
        }
        const ToolRun Result = Tool(Args);
        EXPECT_EQ(Result.ExitCode, 2) << Command;
        EXPECT_EQ(Result.Out, "") << Command;
        EXPECT_EQ(Result.Err, "radius-check: " + Path + ": " + GetParam().Problem + "\n") << Command;
    }
}

// Parse errors give the line and column; errors in values give a JSON Pointer to the offending
// value. Numbers are echoed as parsed, so a group of 1e30 prints as 1e+30, and -1e400, beyond the
// double range, is named as not finite.
INSTANTIATE_TEST_SUITE_P(
    Worlds, ToolCheckBroken,
    testing::Values(
        BrokenWorld{"Syntax", "{\"sections\": [}",
                    "line 1, column 15: syntax error while parsing value - unexpected '}'; "
                    "expected '[', '{', or a literal"},
        BrokenWorld{"WrongType", R"({"sections": [{"index": "zero"}]})",
                    "/sections/0/index: expected an integer, found the string \"zero\""},
        BrokenWorld{
            "GroupOutOfRange",
            R"({"sections": [{"index": 0, "components": [{"actor": 1, "min": [0, 0, 0], "max": [1, 1, 1], "group": 31}]}]})",
            "/sections/0/components/0/group: collision group 31 is outside 0 .. 28"},
        BrokenWorld{"SectionOutOfRange", R"({"sections": [{"index": 200}]})",
                    "/sections/0/index: section index 200 is outside 0 .. 127"},
        BrokenWorld{"NonFinite", R"({"sections": [{"index": 0, "translation": [0, -1e400, 0]}]})",
                    "/sections/0/translation/1: the number -1e400 is not finite (beyond the double range)"},
        BrokenWorld{"MinAboveMax",
                    R"({"sections": [{"index": 0, "components": [{"actor": 1, "min": [0, 0, 2], "max": [1, 1, 1]}]}]})",
                    "/sections/0/components/0: min.z 2 is above max.z 1"},
        BrokenWorld{"Truncated", R"({"sections": [{"index": 0, "components": [{"actor": 1, "min": [0, 0)",
                    "line 1, column 68: syntax error while parsing array - unexpected end of input; expected ']'"},
        BrokenWorld{
            "NaNLiteral", R"({"sections": [{"index": 0, "translation": [NaN, 0, 0]}]})",
            "line 1, column 44: syntax error while parsing value - invalid literal; last read: '\"translation\": [N'"},
        BrokenWorld{
            "HugeGroup",
            R"({"sections": [{"index": 0, "components": [{"actor": 1, "min": [0, 0, 0], "max": [1, 1, 1], "group": 1e30}]}]})",
            "/sections/0/components/0/group: collision group 1e+30 is outside 0 .. 28"},
        BrokenWorld{"SectionsNotAnArray", R"({"sections": {"index": 0}})",
                    "/sections: expected an array, found an object"},
        BrokenWorld{"Section128", R"({"sections": [{"index": 128}]})",
                    "/sections/0/index: section index 128 is outside 0 .. 127"},
        BrokenWorld{
            "SingularMatrix",
            R"({"sections": [{"index": 0, "matrix": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 0], [0, 0, 0, 1]]}]})",
            "/sections/0/matrix: row 2 has length 0: each axis of a section matrix must have a scale within 0.001 .. "
            "1000"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ToolTest, TooManySectionsAndAnEmptyFile)
{
    // Builds 129 sections, one over the limit of 128, all with index 0; the expected error is the
    // count, so the count is reported rather than the repeated indices.
    std::string Sections;
    for (int i = 0; i < 129; ++i)
    {
        Sections += (i == 0 ? "" : ", ") + std::string("{\"index\": 0}");
    }
    const std::string Many = Write("many.json", "{\"sections\": [" + Sections + "]}");
    const ToolRun TooMany = Tool({"check", "--world", Many});
    EXPECT_EQ(TooMany.ExitCode, 2);
    EXPECT_EQ(TooMany.Err, "radius-check: " + Many + ": /sections: 129 sections, at most 128 allowed\n");
    const std::string Empty = Write("empty.json", "");
    const ToolRun None = Tool({"check", "--world", Empty});
    EXPECT_EQ(None.ExitCode, 2);
    EXPECT_THAT(None.Err, StartsWith("radius-check: " + Empty + ": line 1, column 1: syntax error"));
}

// Components beyond the octree's fixed cube are legal: they stay in the root and are still found.
TEST_F(ToolTest, ComponentsOutsideTheCubeAreKeptAndNoted)
{
    // x = 300000 lies beyond the cube's 262144 on each axis, yet the file is valid.
    const std::string Path = Write(
        "outside.json",
        R"({"sections": [{"index": 0, "components": [{"actor": 7, "min": [300000, 0, 0], "max": [300001, 1, 1]}]}]})");
    const ToolRun Check = Tool({"check", "--world", Path});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Err;
    // The note comes with exit 0, and the count is printed as "1 components".
    EXPECT_THAT(Check.Out, HasSubstr("\nnote: 1 components reach outside the octree's cube (+-262144 on each axis in "
                                     "their section): they stay in the root node"));
    // A query at the component's own position must still return actor 7 first.
    const ToolRun Query = Tool({"query", "--world", Path, "--at", "300000,0,0", "--radius", "1", "--json"});
    ASSERT_EQ(Query.ExitCode, 0) << Query.Err;
    EXPECT_EQ(nlohmann::json::parse(Query.Out).at("results").at(0).at("Actor"), 7);
}

// ---- generate, bench, help, version ----

TEST_F(ToolTest, GeneratedWorldsAreReproducibleAndPassTheCheck)
{
    const std::string A = (Folder / "a.json").string();
    const std::string B = (Folder / "b.json").string();
    // Generation is driven by the given seed: two runs with the same options and seed 9 must write
    // byte-identical files.
    const ToolRun Made = Tool({"generate", "--sections", "5", "--components", "3000", "--seed", "9", "-o", A});
    ASSERT_EQ(Made.ExitCode, 0) << Made.Err;
    EXPECT_EQ(Made.Out, "wrote " + A + ": 5 sections, 3000 components (seed 9)\n");
    ASSERT_EQ(Tool({"generate", "--sections", "5", "--components", "3000", "--seed", "9", "-o", B}).ExitCode, 0);
    EXPECT_EQ(ReadFile(A), ReadFile(B));
    // The generated world must pass every check.
    const ToolRun Check = Tool({"check", "--world", A});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Err;
    EXPECT_THAT(Check.Out, HasSubstr("\nOK: "));
}

TEST_F(ToolTest, BenchReportsThroughputLatencyAndWritesATrace)
{
    const std::string WorldPath = (Folder / "w.json").string();
    // No seed is given here, so the generator's default is used.
    ASSERT_EQ(Tool({"generate", "--sections", "4", "--components", "2000", "-o", WorldPath}).ExitCode, 0);
    const std::string TracePath = (Folder / "trace.json").string();
    const ToolRun Bench =
        Tool({"bench", "--world", WorldPath, "--queries", "5000", "--threads", "2", "--trace", TracePath});
    ASSERT_EQ(Bench.ExitCode, 0) << Bench.Err;
    // No --radius was given, so the header reports the default, 10, and telemetry is recorded
    // because --trace was given.
    EXPECT_THAT(Bench.Out, StartsWith("bench: " + WorldPath +
                                      ": 4 sections, 2000 components; 5000 queries, radius 10, "
                                      "2 threads, telemetry recorded\nthroughput: "));
    EXPECT_THAT(Bench.Out, HasSubstr(" queries/s ("));
    EXPECT_THAT(Bench.Out, HasSubstr("\nlatency per query, microseconds: min "));
    EXPECT_THAT(Bench.Out, HasSubstr(", p50 "));
    EXPECT_THAT(Bench.Out, HasSubstr(", p99.9 "));
    EXPECT_THAT(Bench.Out, HasSubstr("\nhits: "));
    EXPECT_THAT(Bench.Out, HasSubstr("\ntrace: wrote " + TracePath + " (5000 jobs)"));
    // Progress while it ran (standard error is a file here: a line per tenth, the last at the end).
    EXPECT_THAT(Bench.Err, HasSubstr("bench: 4096 / 5000 queries\n"));
    // The last progress line reports all queries and ends standard error.
    EXPECT_THAT(Bench.Err, testing::EndsWith("bench: 5000 / 5000 queries\n"));

    // Exactly one begin (B) and one end (E) event per query in the written trace.
    const nlohmann::json Trace = nlohmann::json::parse(ReadFile(TracePath));
    std::size_t Begins = 0, Ends = 0;
    for (const nlohmann::json& Event : Trace.at("traceEvents"))
    {
        Begins += Event.at("ph") == "B" ? 1u : 0u;
        Ends += Event.at("ph") == "E" ? 1u : 0u;
    }
    EXPECT_EQ(Begins, 5000u);
    EXPECT_EQ(Ends, 5000u);
}

// --churn: the octrees are dynamic, a share of the components moves before each batch and the update
// time per batch is reported. With 0 percent nothing moves, and the dynamic octrees (laid out as a fresh
// build) find exactly the hits the built ones find.
TEST_F(ToolTest, BenchChurnMovesComponentsBetweenBatches)
{
    const std::string WorldPath = (Folder / "w.json").string();
    ASSERT_EQ(Tool({"generate", "--sections", "3", "--components", "3000", "-o", WorldPath}).ExitCode, 0);
    // The base bench run; With appends options to a copy of it.
    const std::vector<std::string> Run{"bench", "--world", WorldPath, "--queries", "9000", "--threads", "2"};
    const auto With = [&Run](std::vector<std::string> More) {
        std::vector<std::string> Args = Run;
        Args.insert(Args.end(), More.begin(), More.end());
        return Args;
    };
    // Cuts out the hits line, including its leading newline; it returns an empty string when there
    // is none, which is why the next checks also require the line to be non-empty, not merely
    // equal.
    const auto HitsLine = [](const std::string& Out) {
        const std::size_t Start = Out.find("\nhits: ");
        return Start == std::string::npos ? std::string() : Out.substr(Start, Out.find('\n', Start + 1) - Start);
    };
    const ToolRun Static = Tool(Run);
    ASSERT_EQ(Static.ExitCode, 0) << Static.Err;
    // Without --churn no churn line is printed.
    EXPECT_THAT(Static.Out, testing::Not(HasSubstr("churn")));

    const ToolRun Still = Tool(With({"--churn", "0"}));
    ASSERT_EQ(Still.ExitCode, 0) << Still.Err;
    EXPECT_THAT(Still.Out, HasSubstr("\nchurn: 0 components (0%) moved before each batch, steps of up to "));
    // With 0 percent the dynamic octrees must find exactly the built ones' hits; the AllOf stops
    // two missing lines from comparing equal.
    EXPECT_THAT(HitsLine(Still.Out), testing::AllOf(testing::Not(testing::IsEmpty()), HitsLine(Static.Out)));

    const ToolRun Moving = Tool(With({"--churn", "12.5"}));
    ASSERT_EQ(Moving.ExitCode, 0) << Moving.Err;
    // 12.5 percent of 3000 components is 375.
    EXPECT_THAT(Moving.Out, HasSubstr("\nchurn: 375 components (12.5%) moved before each batch, steps of up to "));
    EXPECT_THAT(Moving.Out, HasSubstr("\nupdate per batch (moves and publish), microseconds: min "));
    // 9000 queries run in three batches, 4096 + 4096 + 808, so three update times are measured.
    EXPECT_THAT(Moving.Out, HasSubstr(" over 3 batches; "));
    // Moved components must change the hits; equal lines would mean nothing moved.
    EXPECT_NE(HitsLine(Moving.Out), HitsLine(Static.Out)) << "the components did not move";
}

// A trace streamed over three batches (4096, 4096, 1808 jobs): one B and one E per job on the tracks
// of the job threads, each track named before its first event, time zero at the earliest event.
TEST_F(ToolTest, BenchStreamsAValidTraceAcrossBatches)
{
    const std::string TracePath = (Folder / "trace.json").string();
    const ToolRun Bench =
        Tool({"bench", "--world", TwoSections, "--queries", "10000", "--threads", "2", "--trace", TracePath});
    ASSERT_EQ(Bench.ExitCode, 0) << Bench.Err;
    EXPECT_THAT(Bench.Out, HasSubstr("\ntrace: wrote " + TracePath + " (10000 jobs)"));

    const nlohmann::json Trace = nlohmann::json::parse(ReadFile(TracePath));
    EXPECT_EQ(Trace.at("displayTimeUnit"), "ns");
    std::map<int, std::vector<std::string>> PhasesOnTrack;
    std::set<int> NamedTracks;
    std::size_t Begins = 0, Ends = 0;
    // Start values that any real timestamp replaces.
    double Earliest = 1e300, Latest = -1.0;
    for (const nlohmann::json& Event : Trace.at("traceEvents"))
    {
        // The track is the event's tid; the phases seen on each track are kept in order.
        const int Track = Event.at("tid");
        const std::string Phase = Event.at("ph");
        if (Phase == "M")
        {
            EXPECT_EQ(Event.at("name"), "thread_name");
            // A name (M) event must come before any begin or end event on its track.
            EXPECT_EQ(PhasesOnTrack.count(Track), 0u) << "track " << Track << " named after its first event";
            NamedTracks.insert(Track);
            continue;
        }
        // Only M, B and E events are allowed; ASSERT stops at the first other phase.
        ASSERT_TRUE(Phase == "B" || Phase == "E") << Phase;
        // Every begin and end must be on a track already named.
        EXPECT_EQ(NamedTracks.count(Track), 1u);
        (Phase == "B" ? Begins : Ends) += 1;
        PhasesOnTrack[Track].push_back(Phase);
        const double Time = Event.at("ts");
        Earliest = std::min(Earliest, Time);
        Latest = std::max(Latest, Time);
    }
    EXPECT_EQ(Begins, 10000u);
    EXPECT_EQ(Ends, 10000u);
    // The total is two events per job plus one name event per named track, so no track is named
    // twice and there are no other events.
    EXPECT_EQ(Trace.at("traceEvents").size(), 20000u + NamedTracks.size());
    EXPECT_GE(NamedTracks.size(), 1u);
    EXPECT_LE(NamedTracks.size(), 2u);
    // Times are shifted so that the earliest event is at exactly 0.
    EXPECT_EQ(Earliest, 0.0);
    EXPECT_GT(Latest, 0.0);
    // On each track, jobs one after another: B, E, B, E, ...
    for (const auto& [Track, Phases] : PhasesOnTrack)
    {
        for (std::size_t i = 0; i < Phases.size(); ++i)
        {
            // Strict alternation means jobs on the same track never overlap, not even across the
            // batch boundaries (4096 + 4096 + 1808 = 10000).
            ASSERT_EQ(Phases[i], i % 2 == 0 ? "B" : "E") << "track " << Track << ", event " << i;
        }
    }
}

// Progress from the start: a first line before the first batch; a big world (1 MiB or more) says
// that it is being read and built.
TEST_F(ToolTest, BenchShowsProgressFromTheStart)
{
    // A small world prints exactly two progress lines: before the first batch and at the end.
    const ToolRun Small = Tool({"bench", "--world", TwoSections, "--queries", "10", "--threads", "1"});
    ASSERT_EQ(Small.ExitCode, 0) << Small.Err;
    EXPECT_EQ(Small.Err, "bench: 0 / 10 queries\nbench: 10 / 10 queries\n");

    const std::string Big = (Folder / "big.json").string();
    ASSERT_EQ(Tool({"generate", "--sections", "4", "--components", "10000", "-o", Big}).ExitCode, 0);
    // ASSERT that the generated world really reaches 1 MiB (1 << 20 bytes), the size at which the
    // reading and building lines appear.
    ASSERT_GE(fs::file_size(Big), std::uintmax_t{1} << 20);
    const ToolRun Large = Tool({"bench", "--world", Big, "--queries", "10", "--threads", "1"});
    ASSERT_EQ(Large.ExitCode, 0) << Large.Err;
    // For the big world, the reading line and the building line come before the first progress
    // line, in this order.
    EXPECT_EQ(Large.Err, "bench: reading " + Big +
                             " (1 MiB)\nbench: building the octrees of 4 sections, 10000 components\n"
                             "bench: 0 / 10 queries\nbench: 10 / 10 queries\n");
}

TEST_F(ToolTest, HelpAndVersion)
{
    const ToolRun Help = Tool({"--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    // The general help must name each of the five commands.
    for (const char* Command : {"demo", "query", "check", "generate", "bench"})
    {
        EXPECT_THAT(Help.Out, HasSubstr(Command));
    }
    // Each command has its own help; bench's must mention these points, including --churn.
    const ToolRun BenchHelp = Tool({"bench", "--help"});
    EXPECT_EQ(BenchHelp.ExitCode, 0);
    EXPECT_THAT(BenchHelp.Out, HasSubstr("whatever --queries is"));
    EXPECT_THAT(BenchHelp.Out, HasSubstr("bytes per query"));
    EXPECT_THAT(BenchHelp.Out, HasSubstr("--churn"));
    EXPECT_THAT(BenchHelp.Out, HasSubstr("publish of every octree are timed per batch"));
    const ToolRun QueryHelp = Tool({"query", "--help"});
    EXPECT_EQ(QueryHelp.ExitCode, 0);
    EXPECT_THAT(QueryHelp.Out, HasSubstr("--no-section-transform"));
    const ToolRun Version = Tool({"--version"});
    EXPECT_EQ(Version.ExitCode, 0);
    // XARC_VERSION is a string literal joined to the expected text at compile time, so the version
    // line must be exactly the tool's name, a space and that version.
    EXPECT_EQ(Version.Out, "radius-check " XARC_VERSION "\n");
}
} // namespace
