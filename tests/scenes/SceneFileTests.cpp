// The scene format itself: values land where the file says, addresses point into the named blocks,
// the generated expectation reads back as the same bytes, and mistakes are reported by line.

#include "CaseTables.h"
#include "SceneFile.h"
#include "TestSupport.h"

#include <cstring>

namespace
{
// Little-endian layout of every kind of value. "#" starts a comment, "*2" writes the value twice,
// "bytes" takes hex pairs, and "address" stores the 8-byte address of out plus 4.
const std::string Inputs = "block out 16 fill 0xaa\n"
                           "block p 48\n"
                           "address p 0 out 4   # the output's fifth byte\n"
                           "f32 p 8 1.5 -0x1p-2\n"
                           "i32 p 16 -2\n"
                           "u16 p 20 0xBEEF*2\n"
                           "u64 p 24 0x0102030405060708\n"
                           "bytes p 32 dead beef\n"
                           "params p\n"
                           "output out\n";

TEST(SceneFile, ValuesAndAddressesLandWhereWritten)
{
    xscene::Scene Scene = xscene::ParseScene(Inputs, "t.scene");
    const xscene::SceneBlock& P = Scene.Block("p");
    const xscene::SceneBlock& Out = Scene.Block("out");
    // Block p must start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(P.Data()) % 16, 0u);
    std::uint64_t Address;
    std::memcpy(&Address, P.Data(), 8);
    EXPECT_EQ(Address, reinterpret_cast<std::uint64_t>(Out.Data() + 4));
    float Floats[2];
    std::memcpy(Floats, P.Data() + 8, 8);
    EXPECT_EQ(Floats[0], 1.5f);
    EXPECT_EQ(Floats[1], -0.25f);
    // Offset 16 holds -2 as FE FF FF FF, then 0xBEEF twice at 20, then the u64 reversed at 24,
    // then de ad be ef at 32. The final 0x00 at offset 36 shows that bytes no statement wrote stay
    // zero.
    const std::uint8_t Rest[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0xEF, 0xBE, 0x08, 0x07, 0x06,
                                 0x05, 0x04, 0x03, 0x02, 0x01, 0xDE, 0xAD, 0xBE, 0xEF, 0x00};
    EXPECT_EQ(std::memcmp(P.Data() + 16, Rest, sizeof(Rest)), 0);
    // The fill covers the block from its first byte to its last.
    EXPECT_EQ(Out.Data()[0], 0xAA);
    EXPECT_EQ(Out.Data()[15], 0xAA);
}

TEST(SceneFile, GeneratedExpectationReadsBackExactly)
{
    xscene::SceneResult Result;
    // Long runs of 0xCC, with a lone 2 near the end, a counting run at 100 .. 139 and a single
    // 0xCD. The messages have a trailing blank, a quote, a backslash and a tab, all of which must
    // survive formatting and parsing.
    Result.Output.assign(7176, 0xCC);
    Result.Output[7168] = 2;
    for (std::size_t i = 0; i < 40; ++i)
    {
        Result.Output[100 + i] = static_cast<std::uint8_t>(i * 7);
    }
    Result.Output[200] = 0xCD;
    Result.Messages = {"plain", "ends in a blank ", "quote \" and backslash \\", "tab\there"};
    const std::string ListInputs = "block out 7176 fill 0x5a\nblock p 48\nparams p\noutput out\n";
    xscene::Scene Scene = xscene::ParseScene(ListInputs + xscene::FormatExpectation(Result), "t.scene");
    // Block out was filled with 0x5a, so this shows the expectation went into its own block.
    EXPECT_EQ(Scene.Block("out").Data()[0], 0x5A); // the expectation leaves the inputs alone
    const xscene::SceneBlock& Expected = Scene.Block("expected");
    EXPECT_TRUE(std::vector<std::uint8_t>(Expected.Data(), Expected.Data() + Expected.Size()) == Result.Output);
    EXPECT_EQ(Scene.ExpectedMessages, Result.Messages);
    // Inputs keeps only the text before the expectation, byte for byte.
    EXPECT_EQ(Scene.Inputs, ListInputs);
}

struct BadScene
{
    // Becomes the test's name and what a failing case prints.
    const char* Name;
    std::string Text;
    // The exact what() text: "file:line: " followed by the mistake.
    std::string Error;
};

XTEST_PRINT_CASE_BY_NAME(BadScene)

class SceneFileErrorTest : public testing::TestWithParam<BadScene>
{
};

TEST_P(SceneFileErrorTest, NamesTheLineAndTheMistake)
{
    try
    {
        xscene::ParseScene(GetParam().Text, "bad.scene");
        // Reached only if ParseScene returned without throwing SceneError.
        FAIL() << "parsed";
    }
    catch (const xscene::SceneError& Error)
    {
        EXPECT_EQ(std::string(Error.what()), GetParam().Error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, SceneFileErrorTest,
    testing::Values(
        BadScene{"WriteBeyondTheBlock", "block b 8\nu32 b 4 1 2\n",
                 "bad.scene:2: 8 bytes at 4 do not fit in block 'b' of 8 bytes"},
        BadScene{"UnknownBlock", "block b 8\naddress b 0 c\n",
                 "bad.scene:2: no block named 'c' (declare blocks before using them)"},
        BadScene{"ValueTooWide", "block b 8\nu8 b 0 256\n", "bad.scene:2: '256' is not a number from 0 to 255"},
        BadScene{"NegativeUnsigned", "block b 8\nu32 b 0 -1\n",
                 "bad.scene:2: '-1' is not a number from 0 to 4294967295"},
        BadScene{"UnknownStatement", "block b 8\nfloat b 0 1\n", "bad.scene:2: unknown statement 'float'"},
        BadScene{"OddHex", "block b 8\nbytes b 0 abc\n", "bad.scene:2: odd number of hex digits"},
        BadScene{"NoOutput", "block b 48\nparams b\n", "bad.scene:2: a scene needs an output and a params block"},
        BadScene{"ExpectedOfAnotherSize", "block o 8\nblock p 8\nparams p\noutput o\nblock expected 4\n",
                 "bad.scene:5: block 'expected' must have the output block's size"}),
    xtest::CaseName());
} // namespace
