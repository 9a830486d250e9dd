// World files: what a valid file becomes, the exact error (place and text) of every kind of bad file,
// the round trip through the writer, and reading damaged bytes without a crash.

#include "CaseTables.h"
#include "JsonDocument.h"
#include "OutputFile.h"
#include "WorldFile.h"
#include "WorldGenerator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace
{
using testing::HasSubstr;
using testing::StartsWith;

// Every text here is parsed under the name "w.json", which is why the error cases expect exactly
// that as Load.Error.File.
xworld::WorldLoad Parse(const std::string& Text)
{
    return xworld::ParseWorld(Text, "w.json");
}

// Covers each kind of field once: named actors; a section 0 component that leaves group, owner and
// channels to their defaults; a section 3 placed by translation plus a rotation whose axis is not
// of unit length, with its channel mask written as a hexadecimal string; and a section 5 placed by
// a raw matrix with no components.
const char* const ValidWorld = R"({
  "version": 1,
  "name": "test yard",
  "actors": [{"id": 7, "name": "crate"}, {"id": 8, "name": "buoy"}],
  "sections": [
    {"index": 0, "name": "ground", "components": [
      {"actor": 7, "min": [0, 0, 0], "max": [1, 2, 3]}
    ]},
    {"index": 3, "translation": [10, 0, -2.5], "rotation": {"axis": [0, 0, 2], "degrees": 90},
     "components": [{"actor": 8, "min": [-1, -1, -1], "max": [1, 1, 1], "group": 2, "owner": 99, "channels": "0x6"}]},
    {"index": 5, "matrix": [[0, 0, 1, 0], [0, 1, 0, 0], [-1, 0, 0, 0], [5, 6, 7, 1]]}
  ]
})";

TEST(WorldFile, ReadsEveryPartOfAValidWorld)
{
    const xworld::WorldLoad Load = Parse(ValidWorld);
    // ASSERT rather than EXPECT, so the test stops before dereferencing Loaded when the load
    // failed.
    ASSERT_TRUE(Load) << Load.Error.Message();
    const xworld::World& W = *Load.Loaded;
    ASSERT_EQ(W.Sections.size(), 3u);
    // at() throws on a missing id instead of inserting one, so an unread actor name shows up as a
    // failure.
    EXPECT_EQ(W.ActorNames.at(7), "crate");
    EXPECT_EQ(W.ActorNames.at(8), "buoy");

    const xworld::Section& Ground = W.Sections[0];
    EXPECT_EQ(Ground.Index, 0);
    EXPECT_EQ(Ground.Name, "ground");
    ASSERT_EQ(Ground.Components.size(), 1u);
    const xworld::Component& Crate = Ground.Components[0];
    EXPECT_EQ(Crate.Actor, 7u);
    EXPECT_EQ(Crate.Max.Y, 2.f);
    EXPECT_EQ(Crate.Max.Z, 3.f);
    // Defaults of the optional fields.
    EXPECT_EQ(Crate.Group, 0);
    EXPECT_EQ(Crate.OwnerId, 0u);
    // A component given no channels gets mask 1, not 0.
    EXPECT_EQ(Crate.Channels, 1u);

    const xworld::Section& Turned = W.Sections[1];
    EXPECT_EQ(Turned.Index, 3);
    // Section 3 gives translation and rotation, so only Rotation is set and Matrix stays empty;
    // the two placement forms never coexist.
    ASSERT_TRUE(Turned.Placement.Rotation.has_value());
    EXPECT_FALSE(Turned.Placement.Matrix.has_value());
    EXPECT_EQ(Turned.Placement.Rotation->Degrees, 90.0);
    EXPECT_EQ(Turned.Placement.Translation.Z, -2.5f);
    const xworld::Component& Buoy = Turned.Components[0];
    EXPECT_EQ(Buoy.Group, 2);
    EXPECT_EQ(Buoy.OwnerId, 99u);
    // The file wrote "0x6", so this checks that the string was read as a hexadecimal mask.
    EXPECT_EQ(Buoy.Channels, 6u);
    // A quarter turn about +Z takes +X to +Y: row 0 of the row-vector matrix is (0, 1, 0, 0). The
    // axis need not have unit length.
    const XMatrix44 M = xworld::SectionMatrix(Turned.Placement);
    // Row 1 is where +Y goes under the quarter turn (-X), row 2 keeps Z, row 3 holds the
    // translation (10, 0, -2.5). memcmp demands identical bits, so any rounding residue left by
    // the cosine of 90 degrees, or a -0 where +0 is expected, makes the comparison fail.
    const XMatrix44 Expected{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, -2.5f, 1}}};
    EXPECT_EQ(std::memcmp(&M, &Expected, sizeof(M)), 0);

    // The third section stored is index 5; sections keep file order, not index order.
    const xworld::Section& Matrixed = W.Sections[2];
    ASSERT_TRUE(Matrixed.Placement.Matrix.has_value());
    EXPECT_EQ(Matrixed.Placement.Matrix->M[2][0], -1.f);
    EXPECT_EQ(Matrixed.Placement.Matrix->M[3][2], 7.f);
    EXPECT_TRUE(Matrixed.Components.empty());
}

TEST(WorldFile, DefaultGroupMatricesLetEveryGroupSeeEveryGroup)
{
    // A world with no "groups" key at all, so both group tables come from the defaults.
    const xworld::WorldLoad Load = Parse(R"({"sections": []})");
    ASSERT_TRUE(Load) << Load.Error.Message();
    for (const UINT Row : Load.Loaded->PrimaryGroups.Rows)
    {
        // 0x1FFFFFFF is 2^29 - 1: the 29 low bits are set, one per collision group 0 .. 28, so
        // each group sees every group.
        EXPECT_EQ(Row, 0x1FFFFFFFu);
    }
    for (const UINT Row : Load.Loaded->SecondaryGroups.Rows)
    {
        EXPECT_EQ(Row, 0x1FFFFFFFu);
    }
}

TEST(WorldFile, GroupRowsTakeNumbersAndHexadecimalStrings)
{
    std::string Rows;
    for (int Row = 0; Row < 29; ++Row)
    {
        // Even rows are written as decimal numbers; odd rows as strings "0x" followed by the row's
        // decimal digits. Row 5 becomes "0x5", which is 5 in either base, while row 11 becomes
        // "0x11", which must read as 17, not 11.
        Rows += (Row == 0 ? "" : ", ") + (Row % 2 == 0 ? std::to_string(Row) : "\"0x" + std::to_string(Row) + "\"");
    }
    // Only the secondary table is given, which lets the last check confirm that the primary table
    // keeps its defaults.
    const xworld::WorldLoad Load = Parse(R"({"groups": {"secondary": [)" + Rows + R"(]}, "sections": []})");
    ASSERT_TRUE(Load) << Load.Error.Message();
    EXPECT_EQ(Load.Loaded->SecondaryGroups.Rows[4], 4u);
    EXPECT_EQ(Load.Loaded->SecondaryGroups.Rows[5], 0x5u);
    // 0x11 is 17, so this passes only if the string was read in base 16.
    EXPECT_EQ(Load.Loaded->SecondaryGroups.Rows[11], 0x11u);
    EXPECT_EQ(Load.Loaded->PrimaryGroups.Rows[11], 0x1FFFFFFFu);
}

// ---- Bad files: the place and the text of each error ----

struct BadFile
{
    // Also the suffix of each generated test name, through the name generator lambda of each
    // instantiation.
    const char* Name;
    std::string Text;
    // Either "line L, column C" for errors found while tokenising, or a JSON pointer to the
    // offending value for errors found afterwards; an empty string stands for the top-level
    // document.
    std::string Place;
    // Compared exactly, so a change to any message wording must be mirrored here.
    std::string What;
};

XTEST_PRINT_CASE_BY_NAME(BadFile)

/// A world of one section whose one component has Fields.
std::string OneComponent(const std::string& Fields)
{
    // The component lands at /sections/0/components/0, the place most component cases expect.
    return R"({"sections": [{"index": 0, "components": [{)" + Fields + R"(}]}]})";
}

/// A world of one section with these placement fields.
std::string OneSection(const std::string& Fields)
{
    // The fields join "index": 0 in the one section, so placement errors are placed under
    // /sections/0.
    return R"({"sections": [{"index": 0, )" + Fields + R"(}]})";
}

std::string ManySections(int Count)
{
    std::string Sections;
    for (int i = 0; i < Count; ++i)
    {
        // Indices wrap with i % 128, so with 129 sections the last one repeats index 0. The
        // TooManySections case expects the count error at /sections instead of a duplicate at
        // /sections/128/index, so the count must be checked before the indices.
        Sections += (i == 0 ? "" : ", ") + std::string(R"({"index": )") + std::to_string(i % 128) + "}";
    }
    return R"({"sections": [)" + Sections + "]}";
}

// The three required component fields with valid values; cases that append to it fail only because
// of the field they add.
const std::string Box = R"("actor": 1, "min": [0, 0, 0], "max": [1, 1, 1])";

class WorldFileErrors : public testing::TestWithParam<BadFile>
{
};

TEST_P(WorldFileErrors, NamePlaceAndProblem)
{
    const BadFile& Case = GetParam();
    const xworld::WorldLoad Load = Parse(Case.Text);
    // ASSERT so the error fields are read only when the load really failed; an accepted file
    // reports "accepted".
    ASSERT_FALSE(Load) << "accepted";
    EXPECT_EQ(Load.Error.File, "w.json");
    EXPECT_EQ(Load.Error.Place, Case.Place);
    EXPECT_EQ(Load.Error.What, Case.What);
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, WorldFileErrors,
    testing::Values(
        BadFile{"TrailingComma", "{\n  \"sections\": [\n    {\"index\": 0,}\n  ]\n}", "line 3, column 17",
                "syntax error while parsing object key - unexpected '}'; expected string literal"},
        BadFile{"Empty", "", "line 1, column 1",
                "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        BadFile{"Unterminated", "{\"sections\": [", "line 1, column 15",
                "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        BadFile{"NaNLiteral", OneComponent(R"("actor": 1, "min": [NaN, 0, 0], "max": [1, 1, 1])"), "line 1, column 64",
                "syntax error while parsing value - invalid literal; last read: '\"min\": [N'"},
        BadFile{"DuplicateKey", R"({"sections": [{"index": 0, "index": 1}]})", "/sections/0",
                "key \"index\" appears twice"},
        BadFile{"NumberBeyondDouble", OneComponent(R"("actor": 1, "min": [0, 1e999, 0], "max": [1, 1, 1])"),
                "/sections/0/components/0/min/1", "the number 1e999 is not finite (beyond the double range)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Shape errors name a JSON pointer. An unknown key lists the known keys of that object in a fixed
// order, and a wrong matrix shape says "found an array" instead of giving a count.
INSTANTIATE_TEST_SUITE_P(
    Shape, WorldFileErrors,
    testing::Values(
        BadFile{"TopLevelArray", "[]", "", "expected an object, found an array"},
        BadFile{"NoSections", "{}", "", "missing key \"sections\""},
        BadFile{"SectionsNull", R"({"sections": null})", "/sections", "expected an array, found null"},
        BadFile{"UnknownKey", OneComponent(Box + R"(, "chanels": 1)"), "/sections/0/components/0",
                "unknown key \"chanels\" (known keys: actor, min, max, group, owner, channels)"},
        BadFile{"MissingActor", OneComponent(R"("min": [0, 0, 0], "max": [1, 1, 1])"), "/sections/0/components/0",
                "missing key \"actor\""},
        BadFile{"CoordinateAsString", OneComponent(R"("actor": 1, "min": [0, "1", 0], "max": [1, 1, 1])"),
                "/sections/0/components/0/min/1", "expected a number, found the string \"1\""},
        BadFile{"TwoCoordinates", OneComponent(R"("actor": 1, "min": [0, 0, 0], "max": [1, 1])"),
                "/sections/0/components/0/max", "expected 3 numbers [x, y, z], found 2"},
        BadFile{"GroupAsFraction", OneComponent(Box + R"(, "group": 1.5)"), "/sections/0/components/0/group",
                "expected an integer, found the number 1.5"},
        BadFile{"ComponentsNotArray", OneSection(R"("components": {})"), "/sections/0/components",
                "expected an array, found an object"},
        BadFile{"MatrixThreeRows", OneSection(R"("matrix": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]])"),
                "/sections/0/matrix", "expected 4 rows of 4 numbers, found an array"},
        BadFile{"MatrixShortRow", OneSection(R"("matrix": [[1, 0, 0, 0], [0, 1, 0], [0, 0, 1, 0], [0, 0, 0, 1]])"),
                "/sections/0/matrix/1", "expected a row of 4 numbers, found an array"},
        BadFile{"MatrixAndTranslation",
                OneSection(
                    R"("matrix": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], "translation": [1, 2, 3])"),
                "/sections/0", "a section takes either \"matrix\" or \"translation\" and \"rotation\", not both"},
        BadFile{"RotationWithoutDegrees", OneSection(R"("rotation": {"axis": [0, 0, 1]})"), "/sections/0/rotation",
                "missing key \"degrees\""},
        BadFile{"VersionTwo", R"({"version": 2, "sections": []})", "/version",
                "this reader knows version 1 only, found the number 2"},
        BadFile{"GroupRowsShort", R"({"groups": {"primary": [1, 2]}, "sections": []})", "/groups/primary",
                "expected 29 rows (one bit mask per collision group 0 .. 28), found 2"},
        BadFile{"ActorNamedTwice", R"({"actors": [{"id": 4, "name": "a"}, {"id": 4, "name": "b"}], "sections": []})",
                "/actors/1/id", "actor 4 is named twice (first at /actors/0)"},
        BadFile{"NameNotString", OneSection(R"("name": 12)"), "/sections/0/name",
                "expected a string, found the number 12"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Integer fields accept only digits without a fraction part or exponent, and 2e1 is echoed as
// 20.0. Yet 128.0 gets the range message while 1.0 gets the format message, so the range is
// checked first. 2^64 does not fit 64 bits and is echoed as a double; 2^32 is just past the 32-bit
// channel mask.
INSTANTIATE_TEST_SUITE_P(
    Ranges, WorldFileErrors,
    testing::Values(
        BadFile{"GroupAboveMaximum", OneComponent(Box + R"(, "group": 29)"), "/sections/0/components/0/group",
                "collision group 29 is outside 0 .. 28"},
        BadFile{"GroupNegative", OneComponent(Box + R"(, "group": -1)"), "/sections/0/components/0/group",
                "collision group -1 is outside 0 .. 28"},
        BadFile{"SectionIndex128", R"({"sections": [{"index": 128}]})", "/sections/0/index",
                "section index 128 is outside 0 .. 127"},
        BadFile{"SectionIndexNegative", R"({"sections": [{"index": -1}]})", "/sections/0/index",
                "section index -1 is outside 0 .. 127"},
        BadFile{"SectionTwice", R"({"sections": [{"index": 4}, {"index": 2}, {"index": 4}]})", "/sections/2/index",
                "section 4 is defined twice (first at /sections/0)"},
        BadFile{"TooManySections", ManySections(129), "/sections", "129 sections, at most 128 allowed"},
        BadFile{"OwnerNegative", OneComponent(Box + R"(, "owner": -5)"), "/sections/0/components/0/owner",
                "owner id -5 is outside 0 .. 18446744073709551615"},
        BadFile{"ActorIdWithAFractionPart", OneComponent(R"("actor": 1.0, "min": [0, 0, 0], "max": [1, 1, 1])"),
                "/sections/0/components/0/actor",
                "expected an integer written without a fraction part or exponent, found the number 1.0"},
        BadFile{"GroupWithAnExponent", OneComponent(Box + R"(, "group": 2e1)"), "/sections/0/components/0/group",
                "expected an integer written without a fraction part or exponent, found the number 20.0"},
        BadFile{"SectionIndexWholeButBeyond", R"({"sections": [{"index": 128.0}]})", "/sections/0/index",
                "section index 128.0 is outside 0 .. 127"},
        BadFile{"OwnerBeyond64Bits", OneComponent(Box + R"(, "owner": 18446744073709551616)"),
                "/sections/0/components/0/owner",
                "owner id 1.8446744073709552e+19 is outside 0 .. 18446744073709551615"},
        BadFile{"ChannelsBeyond32Bits", OneComponent(Box + R"(, "channels": 4294967296)"),
                "/sections/0/components/0/channels", "channel mask 4294967296 is outside 0 .. 4294967295"},
        BadFile{"ChannelsBadHex", OneComponent(Box + R"(, "channels": "0xZZ")"), "/sections/0/components/0/channels",
                "expected an integer or a hexadecimal string such as \"0xff\", found the string \"0xZZ\""},
        BadFile{"CoordinateBeyondLimit", OneComponent(R"("actor": 1, "min": [0, 0, -2e9], "max": [1, 1, 1])"),
                "/sections/0/components/0/min/2", "-2e+09 is out of range: numbers in a world lie within +-1e9"},
        BadFile{"MinAboveMax", OneComponent(R"("actor": 1, "min": [0, 5, 0], "max": [1, 4.5, 1])"),
                "/sections/0/components/0", "min.y 5 is above max.y 4.5"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Matrices are row-vector: "column 3" is the fourth entry of every row and must read (0, 0, 0, 1).
// In NearlyFlat the determinant is 1 x 0.0005 and the row lengths are about 1, so the ratio is
// about 0.0005, below 0.001. It prints slightly under 0.0005 because entries are held as float,
// just as 0.0001 prints as 9.999999747378752e-05.
INSTANTIATE_TEST_SUITE_P(
    Placements, WorldFileErrors,
    testing::Values(
        BadFile{"NotAffine", OneSection(R"("matrix": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 1], [0, 0, 0, 1]])"),
                "/sections/0/matrix", "column 3 is (0, 0, 1, 1), not (0, 0, 0, 1): a section matrix must be affine"},
        BadFile{"Singular", OneSection(R"("matrix": [[1, 0, 0, 0], [1, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])"),
                "/sections/0/matrix",
                "it is singular or nearly so (|det| / product of the row lengths = 0, at least 0.001 needed)"},
        BadFile{"NearlyFlat", OneSection(R"("matrix": [[1, 0, 0, 0], [1, 0.0005, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])"),
                "/sections/0/matrix",
                "it is singular or nearly so (|det| / product of the row lengths = 0.0004999999612487284, at least "
                "0.001 needed)"},
        BadFile{"AxisScaleTooSmall",
                OneSection(R"("matrix": [[0.0001, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])"),
                "/sections/0/matrix",
                "row 0 has length 9.999999747378752e-05: each axis of a section matrix must have a scale within 0.001 "
                ".. 1000"},
        BadFile{"TranslationBeyondLimit",
                OneSection(R"("matrix": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 3e9, 0, 1]])"),
                "/sections/0/matrix/3/1", "3e+09 is out of range: numbers in a world lie within +-1e9"},
        BadFile{"ZeroRotationAxis", OneSection(R"("rotation": {"axis": [0, 0, 0], "degrees": 30})"),
                "/sections/0/rotation/axis", "the rotation axis is zero"},
        BadFile{"DegreesAsString", OneSection(R"("rotation": {"axis": [0, 0, 1], "degrees": "30"})"),
                "/sections/0/rotation/degrees", "expected a number, found the string \"30\""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

/// "1, 1, ..., 1": Count numbers.
std::string Ones(int Count)
{
    std::string Out;
    for (int i = 0; i < Count; ++i)
    {
        // No leading separator before the first number, so the result drops straight into a JSON
        // array.
        Out += i == 0 ? "1" : ", 1";
    }
    return Out;
}

/// A text with the NUL bytes of its literal.
template <std::size_t Size>
std::string WithNul(const char (&Literal)[Size])
{
    // Size - 1 drops only the terminating NUL the literal adds, so the NUL bytes inside the
    // literal are kept; a const char* constructor would stop at the first one.
    return std::string(Literal, Size - 1);
}

// Values the world cannot hold are refused as they start, before the parser reads (and the document
// keeps) what they contain: each text below goes on into a syntax error or a deep nest that the walk
// after parsing would otherwise have met first.
INSTANTIATE_TEST_SUITE_P(
    RefusedAsTheyStart, WorldFileErrors,
    testing::Values(
        BadFile{"UnknownKeyBeforeBrokenText", R"({"sections": [], "extra": [1, 2,)", "",
                "unknown key \"extra\" (known keys: version, name, description, groups, actors, sections)"},
        BadFile{"UnknownKeyBeforeTheSections", R"({"extra": {}, "sections": [)", "",
                "unknown key \"extra\" (known keys: version, name, description, groups, actors, sections)"},
        BadFile{"ArrayWhereANumberGoes", OneComponent(R"("actor": 1, "min": [[0, [)"), "/sections/0/components/0/min/0",
                "expected a number, found an array"},
        BadFile{"ObjectWhereAnIntegerGoes", OneComponent(R"("actor": {"id": [)"), "/sections/0/components/0/actor",
                "expected an integer, found an object"},
        BadFile{"ArrayAsName", R"({"name": [[[[)", "/name", "expected a string, found an array"},
        BadFile{"VersionAsArray", R"({"version": [1, )", "/version",
                "this reader knows version 1 only, found an array"},
        BadFile{"ObjectAsGroupRows", R"({"groups": {"primary": {"a": )", "/groups/primary",
                "expected an array, found an object"},
        BadFile{"ArrayAsComponent", R"({"sections": [{"index": 0, "components": [[)", "/sections/0/components/0",
                "expected an object, found an array"},
        BadFile{"ObjectAsVector", OneSection(R"("translation": {"x": )"), "/sections/0/translation",
                "expected an array of 3 numbers [x, y, z], found an object"},
        BadFile{"MatrixFifthRow", OneSection(R"("matrix": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1], [)"),
                "/sections/0/matrix", "expected 4 rows of 4 numbers, found an array"},
        BadFile{"MatrixRowFifthNumber", OneSection(R"("matrix": [[1, 0, 0, 0, 5, )"), "/sections/0/matrix/0",
                "expected a row of 4 numbers, found an array"},
        // Past its length an array's elements are counted, whatever they hold, and never kept.
        BadFile{"FourthCoordinateCounted", OneComponent(R"("actor": 1, "min": [0, 0, 0, {"a": [1, 2]}, [[3]], "x"])"),
                "/sections/0/components/0/min", "expected 3 numbers [x, y, z], found 6"},
        BadFile{"ThirtiethGroupRowCounted", R"({"groups": {"primary": [)" + Ones(31) + "]}}", "/groups/primary",
                "expected 29 rows (one bit mask per collision group 0 .. 28), found 31"},
        BadFile{"NestingPastTheLengthStillBounded",
                OneComponent(R"("actor": 1, "min": [0, 0, 0, )" + std::string(40, '[') + std::string(40, ']') + "]"),
                "/sections/0/components/0/min", "arrays and objects nest deeper than 32 levels"},
        BadFile{"NulByteEndsNothing", WithNul("{\"sections\": []}\0 anything"), "line 1, column 17",
                "a NUL byte, which JSON text does not allow"},
        BadFile{"NulByteInAString", WithNul("{\"name\": \"a\0b\", \"sections\": []}"), "line 1, column 12",
                "a NUL byte, which JSON text does not allow"},
        BadFile{"LongUnknownKeyCut", "{\"" + std::string(100000, 'k') + "\": 1, \"sections\": []}", "",
                "unknown key \"" + std::string(48, 'k') +
                    "...\" (100000 bytes) (known keys: version, name, description, groups, actors, sections)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Without a schema the document builder still bounds nesting, naming the place of the level too deep.
TEST(JsonDocument, NestingDeeperThanTheLimitIsRefusedWhileParsing)
{
    // The 100 nested arrays are the value of "name", far past the 32-level limit; the closing
    // brackets make the text otherwise well formed.
    const std::string Deep = R"({"name": )" + std::string(100, '[') + std::string(100, ']') + R"(, "sections": []})";
    nlohmann::json Root;
    // Root is filled by the call; a set optional means the document was refused.
    const std::optional<xworld::TextProblem> Problem = xworld::ParseJsonDocument(Deep, Root);
    ASSERT_TRUE(Problem.has_value());
    EXPECT_EQ(Problem->What, "arrays and objects nest deeper than 32 levels");
    // The place is that of the 33rd level (the top object is the first): "/name" then 31 times "/0".
    std::string Place = "/name";
    // 31 "/0" steps plus "/name" and the top object make the 33rd level: the first level past the
    // limit.
    for (int Level = 0; Level < 31; ++Level)
    {
        Place += "/0";
    }
    EXPECT_EQ(Problem->Place, Place);
}

// "-0" is zero wherever an integer goes, the unsigned fields included.
TEST(WorldFile, MinusZeroIsZero)
{
    // -0 is written for the signed group and for the unsigned actor and owner, so no field may
    // refuse it as negative.
    const xworld::WorldLoad Load =
        Parse(OneComponent(R"("actor": -0, "min": [0, 0, 0], "max": [1, 1, 1], "owner": -0, "group": -0)"));
    ASSERT_TRUE(Load) << Load.Error.Message();
    const xworld::Component& Only = Load.Loaded->Sections[0].Components[0];
    EXPECT_EQ(Only.Actor, 0u);
    EXPECT_EQ(Only.OwnerId, 0u);
    EXPECT_EQ(Only.Group, 0);
}

TEST(WorldFile, IllFormedUtf8IsASyntaxError)
{
    // 0xC3 opens a two-byte UTF-8 sequence, but '(' is not a continuation byte. Counting from the
    // '{', "caf" ends at column 13, 0xC3 is column 14, and the '(' at column 15 is where the
    // sequence breaks.
    const xworld::WorldLoad Load = Parse("{\"name\": \"caf\xC3\x28\", \"sections\": []}");
    ASSERT_FALSE(Load);
    EXPECT_EQ(Load.Error.Place, "line 1, column 15");
    // The raw bytes of the message are shown escaped.
    EXPECT_THAT(Load.Error.What,
                StartsWith("syntax error while parsing value - invalid string: ill-formed UTF-8 byte"));
    // The 0xC3 byte appears escaped in lowercase, followed by the '(' as it is.
    EXPECT_THAT(Load.Error.What, HasSubstr("\\xc3("));
}

TEST(WorldFile, MessageNamesFilePlaceAndProblem)
{
    const xworld::WorldLoad Load = Parse(OneComponent(Box + R"(, "group": 40)"));
    ASSERT_FALSE(Load);
    // Message() joins file, place and problem with ": ".
    EXPECT_EQ(Load.Error.Message(), "w.json: /sections/0/components/0/group: collision group 40 is outside 0 .. 28");
    const xworld::WorldFileError NoPlace{"x.json", "", "cannot open: No such file or directory"};
    // With an empty place, the place and its separator are left out.
    EXPECT_EQ(NoPlace.Message(), "x.json: cannot open: No such file or directory");
}

// ---- Files on disk ----

class WorldFileOnDisk : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a folder named after itself, so the tests' files never meet.
        Folder = std::filesystem::temp_directory_path() /
                 ("xarc_world_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(Folder);
    }
    // Removes the folder and anything a test left in it, even after a failed assertion.
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::filesystem::path Folder;
};

TEST_F(WorldFileOnDisk, MissingFileAndFolderAreNamed)
{
    const std::string Missing = (Folder / "none.json").string();
    const xworld::WorldLoad NoFile = xworld::LoadWorldFile(Missing);
    ASSERT_FALSE(NoFile);
    // The text after "cannot open: " is the system's message for the missing file.
    EXPECT_EQ(NoFile.Error.Message(), Missing + ": cannot open: No such file or directory");

    // A directory path opens but cannot be read as a world, and gets its own message.
    const xworld::WorldLoad NoWorld = xworld::LoadWorldFile(Folder.string());
    ASSERT_FALSE(NoWorld);
    EXPECT_EQ(NoWorld.Error.Message(), Folder.string() + ": cannot read: it is a directory");
}

TEST_F(WorldFileOnDisk, FileOverTheSizeLimitIsRefusedUnread)
{
    // A sparse file one byte over the limit: refused with the limit named, never parsed.
    const std::string Path = (Folder / "huge.json").string();
    {
        std::ofstream Out(Path, std::ios::binary);
        Out << "{";
    }
    // resize_file extends the file with zeros without writing them, so the test stays cheap. The
    // load must check the size before reading, and the message names the limit as 256 MiB.
    std::filesystem::resize_file(Path, xworld::MaxWorldFileBytes + 1);
    const xworld::WorldLoad Load = xworld::LoadWorldFile(Path);
    ASSERT_FALSE(Load);
    EXPECT_EQ(Load.Error.Message(), Path + ": the file is larger than 256 MiB");
}

TEST_F(WorldFileOnDisk, SavedWorldLoadsBack)
{
    const xworld::World Generated = xworld::GenerateWorld({5, 300, 11});
    const std::string Path = (Folder / "generated.json").string();
    xworld::SaveWorldFile(Generated, Path);
    const xworld::WorldLoad Load = xworld::LoadWorldFile(Path);
    ASSERT_TRUE(Load) << Load.Error.Message();
    // Comparing the writer's text of both worlds checks every field the writer emits, after an
    // actual trip through the file.
    EXPECT_EQ(xworld::WorldToText(*Load.Loaded), xworld::WorldToText(Generated));
}

TEST_F(WorldFileOnDisk, PathInAMissingFolderIsNamed)
{
    const std::string Missing = (Folder / "no-such-folder").string();
    const std::string Path = Missing + "/w.json";
    try
    {
        // SaveWorldFile signals the problem by throwing; reaching the next line means it wrote or
        // silently did nothing.
        xworld::SaveWorldFile(xworld::World{}, Path);
        ADD_FAILURE() << "saved into a missing folder";
    }
    catch (const xfiles::OutputPathError& Error)
    {
        EXPECT_EQ(std::string(Error.what()), Path + ": cannot write: the folder " + Missing + " does not exist");
    }
    // A failed save must not create the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(Missing));
}

// ---- Round trip ----

void ExpectSameBits(float A, float B, const std::string& What)
{
    // Bit comparison tells -0.0 from 0.0 and keeps subnormals exact, which == would not.
    EXPECT_EQ(std::memcmp(&A, &B, sizeof(float)), 0) << What << ": " << A << " vs " << B;
}

void ExpectSameWorld(const xworld::World& A, const xworld::World& B)
{
    ASSERT_EQ(A.Sections.size(), B.Sections.size());
    // The whole group table is compared as raw bytes, every row at once.
    EXPECT_EQ(std::memcmp(&A.PrimaryGroups, &B.PrimaryGroups, sizeof(XCollisionGroupSetup)), 0);
    EXPECT_EQ(std::memcmp(&A.SecondaryGroups, &B.SecondaryGroups, sizeof(XCollisionGroupSetup)), 0);
    EXPECT_EQ(A.ActorNames, B.ActorNames);
    for (std::size_t s = 0; s < A.Sections.size(); ++s)
    {
        const xworld::Section& SA = A.Sections[s];
        const xworld::Section& SB = B.Sections[s];
        EXPECT_EQ(SA.Index, SB.Index);
        EXPECT_EQ(SA.Name, SB.Name);
        // Placements are compared through the matrices they produce, so a rotation is judged by
        // its result; its degrees are checked separately where that matters.
        const XMatrix44 MA = xworld::SectionMatrix(SA.Placement);
        const XMatrix44 MB = xworld::SectionMatrix(SB.Placement);
        EXPECT_EQ(std::memcmp(&MA, &MB, sizeof(XMatrix44)), 0) << "section " << SA.Index;
        ASSERT_EQ(SA.Components.size(), SB.Components.size());
        for (std::size_t c = 0; c < SA.Components.size(); ++c)
        {
            const xworld::Component& CA = SA.Components[c];
            const xworld::Component& CB = SB.Components[c];
            const std::string Where = "section " + std::to_string(SA.Index) + " component " + std::to_string(c);
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                // Steps through X, Y and Z as consecutive floats starting at X.
                ExpectSameBits((&CA.Min.X)[Axis], (&CB.Min.X)[Axis], Where);
                ExpectSameBits((&CA.Max.X)[Axis], (&CB.Max.X)[Axis], Where);
            }
            EXPECT_EQ(CA.Group, CB.Group) << Where;
            EXPECT_EQ(CA.OwnerId, CB.OwnerId) << Where;
            EXPECT_EQ(CA.Channels, CB.Channels) << Where;
            EXPECT_EQ(CA.Actor, CB.Actor) << Where;
        }
    }
}

TEST(WorldFileRoundTrip, GeneratedWorldsComeBackBitForBit)
{
    for (std::uint64_t Seed = 1; Seed <= 4; ++Seed)
    {
        // Seeds 1 .. 4 give 3, 6, 9 and 12 sections, each world with 500 components.
        const xworld::World Original = xworld::GenerateWorld({static_cast<int>(Seed * 3), 500, Seed});
        const std::string Text = xworld::WorldToText(Original);
        const xworld::WorldLoad Load = Parse(Text);
        ASSERT_TRUE(Load) << Load.Error.Message();
        ExpectSameWorld(Original, *Load.Loaded);
        // Writing the reparsed world must reproduce the same text, so the writer's output is
        // stable across a round trip.
        EXPECT_EQ(xworld::WorldToText(*Load.Loaded), Text);
    }
}

TEST(WorldFileRoundTrip, AwkwardFloatsMatricesNamesAndGroupsSurvive)
{
    xworld::World Original;
    // Row 3 gets bit 31 set, above the 29 group bits the defaults use, to check that every bit
    // survives.
    Original.PrimaryGroups.Rows[3] = 0xFFFFFFFFu;
    Original.SecondaryGroups.Rows[0] = 0;
    // The largest 64-bit id, with a name holding a quote, a backslash, a tab and a two-byte UTF-8
    // character, all of which the writer must escape or pass through.
    Original.ActorNames[~std::uint64_t{0}] = "quote \" backslash \\ tab \t caf\xC3\xA9";
    xworld::Section Odd;
    Odd.Index = 127;
    Odd.Name = "odd \"one\"";
    // Smallest and largest magnitudes, a subnormal, negative zero and values with long decimals.
    const float Values[] = {0.1f, -0.0f, 1e-40f, 1e9f, -1e9f, 3.4028e-38f, 16777217.f, 0.3333333f, 123456.789f};
    // Also mixes scales 2, 0.1 and -1 with a translation at the limit and a subnormal.
    XMatrix44 Matrix{{{2, 0, 0, 0}, {0, 0.1f, 0, 0}, {0, 0, -1, 0}, {0.1f, -1e9f, 1e-40f, 1}}};
    Odd.Placement.Matrix = Matrix;
    for (const float Value : Values)
    {
        xworld::Component Part;
        Part.Min = {Value, Value, Value};
        Part.Max = {1e9f, 1e9f, 1e9f};
        Part.Actor = ~std::uint64_t{0};
        // The top bit is set, so the owner id is beyond the signed 64-bit range.
        Part.OwnerId = 0x8000000000000001u;
        Part.Channels = 0xFFFFFFFFu;
        // Group 28 is the highest allowed.
        Part.Group = 28;
        Odd.Components.push_back(Part);
    }
    Original.Sections.push_back(Odd);
    xworld::Section Turned;
    Turned.Index = 0;
    // An axis not of unit length and negative degrees with a long decimal. Section order 127 then
    // 0 checks that the writer keeps the given order.
    Turned.Placement.Rotation = xworld::Rotation{{0.3f, -0.2f, 0.9f}, -123.456};
    Turned.Placement.Translation = {1.5f, -2.25f, 1e-3f};
    Original.Sections.push_back(Turned);

    const xworld::WorldLoad Load = Parse(xworld::WorldToText(Original));
    ASSERT_TRUE(Load) << Load.Error.Message();
    ExpectSameWorld(Original, *Load.Loaded);
    // ExpectSameWorld compares only the resulting matrix, so the degrees must also come back as
    // the same double.
    EXPECT_EQ(Load.Loaded->Sections[1].Placement.Rotation->Degrees, -123.456);
}

// ---- Damaged bytes ----

// Flipped bytes, cut-off ends and inserted junk in a valid file: every result is a world or an error
// with a text, never a crash (AddressSanitizer watches the reads) and never an exception.
TEST(WorldFileRobustness, DamagedFilesLoadOrFailCleanly)
{
    // A world of 3 sections and 40 components, small enough for thousands of trials.
    const std::string Valid = xworld::WorldToText(xworld::GenerateWorld({3, 40, 5}));
    // A fixed seed makes every run apply the same damage, so a failure can be reproduced.
    std::mt19937_64 Random(0xDA3A6E);
    // JSON structure characters, number characters, a backslash, a NUL and a 0xFF byte: each
    // reaches a different branch of the tokeniser.
    const char Junk[] = {'{', '}', '[', ']', '"', ',', ':', '-', '0', '9', 'e', '.', '\\', '\0', '\xff', ' ', 'n'};
    int Loaded = 0, Refused = 0;
    for (int Trial = 0; Trial < 3000; ++Trial)
    {
        std::string Text = Valid;
        const int Edits = 1 + static_cast<int>(Random() % 3);
        // Stops once a cut has emptied the text, since Random() % Text.size() would then divide by
        // zero.
        for (int Edit = 0; Edit < Edits && !Text.empty(); ++Edit)
        {
            const std::size_t At = static_cast<std::size_t>(Random() % Text.size());
            switch (Random() % 4)
            {
            case 0: Text[At] = Junk[Random() % sizeof(Junk)]; break;
            // Cuts the text at the chosen position, dropping the rest of the file.
            case 1: Text.resize(At); break;
            case 2: Text.insert(At, 1, Junk[Random() % sizeof(Junk)]); break;
            // Deletes 1 to 8 characters starting at the chosen position.
            default: Text.erase(At, 1 + Random() % 8); break;
            }
        }
        const xworld::WorldLoad Load = Parse(Text);
        if (Load)
        {
            ++Loaded;
        }
        else
        {
            ++Refused;
            // Every refusal must carry a message; printing Text on failure shows the damaged
            // input.
            EXPECT_FALSE(Load.Error.What.empty()) << Text;
        }
    }
    // A loose bound: most of the 3000 damaged texts should be refused, but the exact count depends
    // on the seed and the edits.
    EXPECT_GT(Refused, 1000);
    EXPECT_GT(Loaded, 0); // some edits land in harmless places (a digit of a coordinate)
}
} // namespace
