// radius-check against input chosen to break it: worlds at the edges of what the reader accepts,
// bytes and characters meant to garble its messages, and files meant to exhaust its memory. Every bad
// input is one line on standard error and exit code 2; a valid world always builds; running out of
// memory is one line and exit code 1.

#include "CaseTables.h"
#include "ToolRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using namespace xtest;
using testing::HasSubstr;

/// A world of one section holding one component with this box.
std::string OneBoxWorld(const std::string& Min, const std::string& Max)
{
    // Min and Max are spliced in as raw JSON text, so a caller can pass a malformed array, as the
    // long-array memory test does.
    return R"({"sections": [{"index": 0, "components": [{"actor": 1, "min": )" + Min + R"(, "max": )" + Max + "}]}]}";
}

std::size_t Lines(const std::string& Text)
{
    // Counts newline characters, so a single line ending in '\n' gives 1.
    return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

// ---- Valid worlds build, whatever the scale of their boxes ----

struct EdgeWorld
{
    const char* Name;
    std::string Min;
    std::string Max;
    // Min and Max are JSON arrays written as text.
    std::string At; ///< a point on the box's far face, where a query of radius 0.5 must find it
};

XTEST_PRINT_CASE_BY_NAME(EdgeWorld)

class ToolEdgeWorlds : public ToolTest, public testing::WithParamInterface<EdgeWorld>
{
};

TEST_P(ToolEdgeWorlds, CheckPassesAndTheFarFaceIsFound)
{
    // Each case writes its own one-box world and runs check and then query on it.
    const EdgeWorld& Case = GetParam();
    const std::string World = Write("edge.json", OneBoxWorld(Case.Min, Case.Max));
    const ToolRun Check = Tool({"check", "--world", World});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Err;
    EXPECT_THAT(Check.Out, HasSubstr("\nOK: every octree keeps every invariant"));
    const ToolRun Query = Tool({"query", "--world", World, "--at", Case.At, "--radius", "0.5"});
    ASSERT_EQ(Query.ExitCode, 0) << Query.Err;
    // One hit offered and one kept: the box is found on its face at that scale.
    EXPECT_THAT(Query.Out, HasSubstr("\nNum 1, NumResultsOffered 1\n"));
}

// Test names come from each case's Name, so gtest requires names made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Boxes, ToolEdgeWorlds,
                         testing::Values(EdgeWorld{"ShortZ", "[0, 0, 0.1]", "[1, 1, 50.3]", "0.5,0.5,50.3"},
                                         EdgeWorld{"FarMinimum", "[-1000, 0, 0]", "[0.1, 1, 1]", "0.1,0.5,0.5"},
                                         EdgeWorld{"BillionLong", "[-1, 0, 0]", "[1e9, 1, 1]", "-1,0.5,0.5"},
                                         EdgeWorld{"GeneratedLooking", "[3, 0.5, 0.007]", "[4, 1.5, 104]", "3.5,1,104"},
                                         EdgeWorld{"WholeRange", "[-1e9, -1e9, -1e9]", "[1e9, 1e9, 1e9]",
                                                   "1e9,1e9,1e9"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Bad input: one line, exit 2, and nothing raw from the input on the terminal ----

struct HostileInput
{
    const char* Name;
    std::vector<std::string> Args; ///< "WORLD" stands for the two-section test world
    // Compared whole, not as a prefix.
    std::string Err;               ///< the whole of standard error
};

XTEST_PRINT_CASE_BY_NAME(HostileInput)

class ToolHostileInput : public ToolTest, public testing::WithParamInterface<HostileInput>
{
};

TEST_P(ToolHostileInput, OneEscapedLineAndExitCode2)
{
    std::vector<std::string> Args = GetParam().Args;
    // The "WORLD" placeholder is swapped for the real path here, because the case table cannot
    // refer to the fixture's members.
    std::replace(Args.begin(), Args.end(), std::string("WORLD"), TwoSections);
    const ToolRun Result = Tool(Args);
    EXPECT_EQ(Result.ExitCode, 2);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, GetParam().Err);
    EXPECT_EQ(Lines(Result.Err), 1u);
    // An ESC byte on standard error could drive the terminal. Escaped input shows up as the text
    // "\x1b" instead.
    EXPECT_EQ(Result.Err.find('\x1b'), std::string::npos);
}

std::vector<std::string> Query(std::vector<std::string> More)
{
    // "WORLD" is replaced with the two-section world's path by the test.
    std::vector<std::string> Args{"query", "--world", "WORLD"};
    Args.insert(Args.end(), More.begin(), More.end());
    return Args;
}

// Each unprintable or non-UTF-8 byte comes back as \x and two lowercase hex digits, so a newline
// becomes \x0a. The C1 case splits its literal because a C++ hex escape is greedy, and "\x9b31m"
// would otherwise consume the digits. An overlong number is shown as its first 64 bytes, then
// "..." and its length; 18446744073709551615 is the largest 64-bit unsigned value.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ToolHostileInput,
    testing::Values(
        HostileInput{"TwoSignsInACoordinate", Query({"--at", "+-3,0,1", "--radius", "1"}),
                     "radius-check: --at: '+-3,0,1' holds '+-3', which is not a number\n"},
        HostileInput{"TwoSignsInTheRadius", Query({"--at", "0,0,0", "--radius", "+-0"}),
                     "radius-check: --radius: '+-0' is not a number\n"},
        HostileInput{"PlusPlus", Query({"--at", "++1,0,0", "--radius", "1"}),
                     "radius-check: --at: '++1,0,0' holds '++1', which is not a number\n"},
        HostileInput{"NewlineInACoordinate", Query({"--at", "1\n2,0,0", "--radius", "1"}),
                     "radius-check: --at: '1\\x0a2,0,0' holds '1\\x0a2', which is not a number\n"},
        HostileInput{"TerminalEscapeInTheRadius", Query({"--at", "0,0,0", "--radius", "\x1b[2J"}),
                     "radius-check: --radius: '\\x1b[2J' is not a number\n"},
        HostileInput{"C1ControlInAGroup",
                     Query({"--at", "0,0,0", "--radius", "1", "--group",
                            "\xc2\x9b"
                            "31m"}),
                     "radius-check: --group: '\\xc2\\x9b31m' is not a whole number\n"},
        HostileInput{"BytesThatAreNotUtf8", Query({"--at", "0,0,0", "--radius", "1", "--owner", "\xff\xfe"}),
                     "radius-check: --owner: '\\xff\\xfe' is not a whole number (decimal, or hexadecimal with 0x)\n"},
        HostileInput{"ThousandsOfDigits", Query({"--at", "0,0,0", "--radius", "1", "--owner", std::string(5000, '7')}),
                     "radius-check: --owner: '" + std::string(64, '7') +
                         "...' (5000 bytes) is outside 0 .. 18446744073709551615\n"},
        HostileInput{"EscapeInAWorldPath",
                     {"check", "--world", "no\x1b[31mfile\n.json"},
                     "radius-check: no\\x1b[31mfile\\x0a.json: cannot open: No such file or directory\n"},
        HostileInput{"EscapeInAnUnknownOption",
                     {"check", "--world", "WORLD", "--\x1b[31m"},
                     "radius-check: The following argument was not expected: --\\x1b[31m (run radius-check --help)\n"},
        HostileInput{
            "NewlineInACommand",
            {"\x1b[31m\nq"},
            "radius-check: The following argument was not expected: \\x1b[31m\\x0aq (run radius-check --help)\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// "-0" is zero, as a user would expect of an id.
TEST_F(ToolTest, MinusZeroOwnerIsNoOwner)
{
    // "-0" passes the whole-number parse and becomes owner 0, which the output reports.
    const ToolRun Query = Tool({"query", "--world", TwoSections, "--at", "0,5,0", "--radius", "1", "--owner", "-0"});
    ASSERT_EQ(Query.ExitCode, 0) << Query.Err;
    EXPECT_THAT(Query.Out, HasSubstr("owner 0,"));
}

// ---- Bad world files: one line, exit 2 ----

struct HostileWorld
{
    const char* Name;
    std::string Text;
    // The expected message is this text preceded by "radius-check: " and the world's path, and
    // followed by a newline.
    std::string Problem; ///< after "radius-check: FILE: "
};

XTEST_PRINT_CASE_BY_NAME(HostileWorld)

class ToolHostileWorld : public ToolTest, public testing::WithParamInterface<HostileWorld>
{
};

TEST_P(ToolHostileWorld, IsRefusedInOneLine)
{
    const std::string World = Write("hostile.json", GetParam().Text);
    // Both commands read the world the same way, so each must give the identical message.
    for (const char* Command : {"check", "query"})
    {
        std::vector<std::string> Args{Command, "--world", World};
        if (std::string(Command) == "query")
        {
            Args.insert(Args.end(), {"--at", "0,0,0", "--radius", "1"});
        }
        const ToolRun Result = Tool(Args);
        EXPECT_EQ(Result.ExitCode, 2) << Command;
        EXPECT_EQ(Result.Err, "radius-check: " + World + ": " + GetParam().Problem + "\n") << Command;
    }
}

/// Count values under Key, an array of empty objects.
std::string ManyEmptyObjects(std::size_t Count)
{
    // Example: Count 3 gives "[{},{},{}]". Each object costs at most three characters, so the
    // reserve covers the text in one allocation.
    std::string Values;
    Values.reserve(Count * 3);
    for (std::size_t i = 0; i < Count; ++i)
    {
        Values += i == 0 ? "{}" : ",{}";
    }
    return "[" + Values + "]";
}

// The explicit length 32 keeps the embedded NUL and what follows, where a C string would stop at
// the NUL. {"sections": []} is 16 characters, so the NUL is at column 17. HugeKeyCut's key is 1 <<
// 20 = 1048576 bytes and is quoted as its first 48 bytes. The last case puts its unknown key after
// an array of 1048576 objects.
INSTANTIATE_TEST_SUITE_P(
    Files, ToolHostileWorld,
    testing::Values(
        HostileWorld{"NulAfterTheDocument", std::string("{\"sections\": []}\0{\"anything\": 1}", 32),
                     "line 1, column 17: a NUL byte, which JSON text does not allow"},
        HostileWorld{
            "ActorIdAsFloat",
            R"({"sections": [{"index": 0, "components": [{"actor": 1.0, "min": [0, 0, 0], "max": [1, 1, 1]}]}]})",
            "/sections/0/components/0/actor: expected an integer written without a fraction part or "
            "exponent, found the number 1.0"},
        HostileWorld{"HugeKeyCut", "{\"" + std::string(1 << 20, 'k') + "\": 1, \"sections\": []}",
                     "unknown key \"" + std::string(48, 'k') +
                         "...\" (1048576 bytes) (known keys: version, name, description, groups, actors, sections)"},
        HostileWorld{"UnknownKeyAfterMegabytes", "{\"sections\": [], \"later\": " + ManyEmptyObjects(1 << 20) + "}",
                     "unknown key \"later\" (known keys: version, name, description, groups, actors, sections)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Names from a world file reach the tables escaped, each on its own line.
TEST_F(ToolTest, NamesWithControlCharactersAreEscapedInTables)
{
    // The JSON escapes decode to ESC, a newline and U+009B (the UTF-8 bytes c2 9b) in the actor
    // name, and to a carriage return and a tab in the section name. The tables must print every
    // one of them escaped.
    const std::string World = Write("names.json", R"({"actors": [{"id": 1, "name": "a\u001b[2J\nb\u009b"}],
        "sections": [{"index": 0, "name": "deck\r\tx", "components": [{"actor": 1, "min": [0, 0, 0], "max": [1, 1, 1]}]}]})");
    const ToolRun Query = Tool({"query", "--world", World, "--at", "0,0,0", "--radius", "1"});
    ASSERT_EQ(Query.ExitCode, 0) << Query.Err;
    EXPECT_EQ(Query.Out.find('\x1b'), std::string::npos);
    EXPECT_EQ(Query.Out.find('\r'), std::string::npos);
    EXPECT_EQ(Query.Out.find("\xc2\x9b"), std::string::npos);
    EXPECT_THAT(Query.Out, HasSubstr("in section 0 (deck\\x0d\\x09x);"));
    // The actor's line shows its name escaped byte by byte, so the newline cannot split the table
    // row.
    EXPECT_THAT(Query.Out, HasSubstr("1      1  a\\x1b[2J\\x0ab\\xc2\\x9b"));
    const ToolRun Check = Tool({"check", "--world", World});
    ASSERT_EQ(Check.ExitCode, 0) << Check.Err;
    EXPECT_THAT(Check.Out, HasSubstr("deck\\x0d\\x09x"));
    EXPECT_EQ(Check.Out.find('\r'), std::string::npos);
}

// ---- Memory: a file spends only what its world holds; running out is one line and exit 1 ----

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
/// Address space the tool gets: enough for a small world, not for the one generated below.
constexpr long LimitKiB = 50000;

// (8 << 20) >> 1 is 4194304 empty objects under a key the world format does not know. It must be
// refused under the limit with exit code 2, not 1.
TEST_F(ToolTest, WhatTheWorldCannotHoldCostsNoMemory)
{
    // 8 MiB of values the world cannot hold: refused before the parser keeps any of them.
    const std::string Unknown =
        Write("unknown.json", "{\"sections\": [], \"extra\": " + ManyEmptyObjects(std::size_t{8} << 20 >> 1) + "}");
    const ToolRun UnknownKey = ToolWithMemoryLimit(LimitKiB, {"check", "--world", Unknown});
    EXPECT_EQ(UnknownKey.ExitCode, 2);
    EXPECT_EQ(UnknownKey.Err,
              "radius-check: " + Unknown +
                  ": unknown key \"extra\" (known keys: version, name, description, groups, actors, sections)\n");

    // Three zeros followed by 1 << 20 objects make 1048579 items, the count the message must
    // report. That count is read without the tool holding them all.
    std::string Coordinates = "0, 0, 0";
    for (int i = 0; i < (1 << 20); ++i)
    {
        Coordinates += ", {}";
    }
    const std::string Long = Write("long.json", OneBoxWorld("[" + Coordinates + "]", "[1, 1, 1]"));
    const ToolRun LongArray = ToolWithMemoryLimit(LimitKiB, {"check", "--world", Long});
    EXPECT_EQ(LongArray.ExitCode, 2);
    EXPECT_EQ(LongArray.Err, "radius-check: " + Long +
                                 ": /sections/0/components/0/min: expected 3 numbers [x, y, z], found 1048579\n");
}

TEST_F(ToolTest, RunningOutOfMemoryIsOneLineAndExitCode1)
{
    const std::string World = (Folder / "big.json").string();
    ASSERT_EQ(Tool({"generate", "--sections", "4", "--components", "60000", "--seed", "1", "-o", World}).ExitCode, 0);
    // The small world must pass under the same limit first, so the failures below are due to the
    // big world and not to a limit too tight for any run.
    ASSERT_EQ(ToolWithMemoryLimit(LimitKiB, {"check", "--world", TwoSections}).ExitCode, 0) << "the limit is too tight";
    for (const char* Command : {"check", "query"})
    {
        std::vector<std::string> Args{Command, "--world", World};
        if (std::string(Command) == "query")
        {
            Args.insert(Args.end(), {"--at", "0,0,0", "--radius", "1"});
        }
        // Both commands must report running out of memory in the same single line with exit code
        // 1, whichever stage allocates.
        const ToolRun Result = ToolWithMemoryLimit(LimitKiB, Args);
        EXPECT_EQ(Result.ExitCode, 1) << Command;
        EXPECT_EQ(Result.Err, "radius-check: " + World + ": out of memory while reading the world\n") << Command;
    }
}
#endif
} // namespace
