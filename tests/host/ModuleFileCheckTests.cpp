// The checks of module files: the built module passes its platform's check, every cut of it is
// refused, and small hand-written ELF and PE images with one field changed get their exact verdict.

#include "ModuleError.h"
#include "ModuleFileCheck.h"
#include "SmallModuleImages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace
{
using xtest::SmallElf;
using xtest::SmallPe;

constexpr const char* Passes = "(passes)";
// Largest 64-bit value; an offset of Top - 100 plus a 168-byte table cannot be summed in 64 bits,
// so the tables use it to make offsets that wrap.
constexpr std::uint64_t Top = UINT64_MAX;

/// The verdict as one text: the problem, or "(passes)".
std::string Said(const xhost::ModuleFileProblem& Problem)
{
    // A problem that holds a text gives that text; one with no value gives Passes, so a passing
    // verdict and a refusal compare as plain strings.
    return Problem ? *Problem : Passes;
}

// Reads the whole file in binary mode; if the file cannot be opened the expectation fails but the
// test goes on with an empty vector, which the size assertion of the built-module test then stops.
std::vector<std::uint8_t> FileBytes(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    EXPECT_TRUE(File) << "cannot read " << Path;
    // istreambuf_iterator takes every byte as it stands, skipping no whitespace; the second step
    // converts each char to uint8_t, so bytes read as negative chars become 128 to 255.
    const std::vector<char> Text{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    return {Text.begin(), Text.end()};
}

/// What every cut of a module must be refused with: the file is empty, or cut short of its real length.
bool IsRefusedAsCut(const std::string& Said, std::size_t Length)
{
    // A zero-length cut has no header to name, so only the empty-file text is accepted for it.
    if (Length == 0)
    {
        return Said == "the file is empty";
    }
    // Only the opening and the closing " of N" are fixed, because which part is named and where it
    // ends depend on the layout; a cut at 40 reads "...the ELF header ends at byte 64 of 40".
    return Said.starts_with("the file is cut short: ") && Said.ends_with(" of " + std::to_string(Length));
}

/// The first cut of Image its check does not refuse as cut, as a description; empty when there is none.
std::string FirstCutNotRefused(std::span<const std::uint8_t> Image,
                               const std::function<xhost::ModuleFileProblem(std::span<const std::uint8_t>)>& Check)
{
    // Runs from 0 to one byte short of the image and never the whole image, whose own verdict the
    // other tests check; each length runs a full check on a fresh prefix.
    for (std::size_t Length = 0; Length < Image.size(); ++Length)
    {
        // first(Length) is a view of the leading bytes, so the check sees a shorter span over the
        // same memory and nothing is copied.
        const std::string Verdict = Said(Check(Image.first(Length)));
        if (!IsRefusedAsCut(Verdict, Length))
        {
            // Stops at the first failure and names its length, so comparing with "" prints exactly
            // which cut went wrong and what was said.
            return "cut at " + std::to_string(Length) + ": " + Verdict;
        }
    }
    return "";
}

/// A verdict a host can print: one line of plain text, no byte of the file in it.
bool IsOnePlainLine(const std::string& Text)
{
    // Accepts only printable ASCII from space to tilde; a newline, a tab or any byte of 0x80 and
    // above is refused whether char is signed or not.
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= ' ' && C <= '~'; });
}

// ---- the built module ----

TEST(ModuleFileCheck, TheBuiltModulePassesItsPlatformsCheckAndIsNamedByTheOther)
{
    const std::vector<std::uint8_t> Module = FileBytes(XARC_MODULE_PATH);
    // Stops the test if the read failed or the file is small, so the later cut at 4096 bytes in
    // the loader tests is a real cut.
    ASSERT_GT(Module.size(), 4096u);
    // The native check must agree with the check of the platform the tests were built for.
    EXPECT_EQ(Said(xhost::FindNativeModuleProblem(Module)), Passes);
#if defined(_WIN32)
    EXPECT_EQ(Said(xhost::FindPeModuleProblem(Module)), Passes);
    // A PE module given to the ELF check must be named for what it is, not only refused.
    EXPECT_EQ(Said(xhost::FindElfModuleProblem(Module)), "it is a Windows DLL or program, not an ELF shared library");
#else
    EXPECT_EQ(Said(xhost::FindElfModuleProblem(Module)), Passes);
    EXPECT_EQ(Said(xhost::FindPeModuleProblem(Module)), "it is an ELF file, not a Windows DLL");
#endif
}

// Every length from 0 to one byte short: every header, table and segment boundary is among them.
TEST(ModuleFileCheck, EveryCutOfTheBuiltModuleIsRefusedAsCutShort)
{
    const std::vector<std::uint8_t> Module = FileBytes(XARC_MODULE_PATH);
    // The plain function converts to the std::function the helper takes.
    EXPECT_EQ(FirstCutNotRefused(Module, xhost::FindNativeModuleProblem), "");
}

TEST(ModuleFileCheck, EveryCutOfTheSmallImagesIsRefusedAsCutShort)
{
    // Each hand-written image is cut at every length too, so each of its headers and tables has a
    // boundary among the cuts.
    EXPECT_EQ(FirstCutNotRefused(SmallElf().Bytes, xhost::FindElfModuleProblem), "");
    EXPECT_EQ(FirstCutNotRefused(SmallPe().Bytes, xhost::FindPeModuleProblem), "");
}

// Any value in any byte: the checks read only inside the image (a read outside throws) and answer
// with one plain line.
TEST(ModuleFileCheck, NoSingleByteChangeMakesACheckReadOutsideTheImage)
{
    // The braced list holds copies of both images' bytes, and it lives for the whole loop.
    for (const std::vector<std::uint8_t>& Original : {SmallElf().Bytes, SmallPe().Bytes})
    {
        for (std::size_t At = 0; At < Original.size(); ++At)
        {
            // Zero, one, both sides of the sign bit and all ones; Changed is copied afresh each
            // time, so exactly one byte differs from the original.
            for (const std::uint8_t Value : std::initializer_list<std::uint8_t>{0x00, 0x01, 0x7F, 0x80, 0xFF})
            {
                std::vector<std::uint8_t> Changed = Original;
                Changed[At] = Value;
                // Both checks see every changed image, so the ELF check also meets changed PE
                // bytes and the PE check changed ELF bytes.
                for (const auto Check : {&xhost::FindElfModuleProblem, &xhost::FindPeModuleProblem})
                {
                    xhost::ModuleFileProblem Problem;
                    // int{Value} makes the message print the byte as a number rather than as a
                    // character.
                    ASSERT_NO_THROW(Problem = Check(Changed)) << "byte " << At << " set to " << int{Value};
                    // The streamed message is built only when the assertion fails, which needs
                    // Problem to hold a text, so *Problem is never read from an empty problem.
                    ASSERT_TRUE(!Problem || IsOnePlainLine(*Problem)) << "byte " << At << ": " << *Problem;
                }
            }
        }
    }
}

// ---- one field changed: the exact verdict ----

template <typename Image>
struct ImageChange
{
    // Becomes the last part of the test name, so it must be unique in its table and use only
    // letters and digits.
    const char* Name;
    // Changes a freshly built image in place; an empty lambda leaves it as written.
    std::function<void(Image&)> Apply;
    // The exact text expected from the check, or Passes.
    std::string Verdict;
};

// Lets a failure message show the case by its name instead of dumping the struct's bytes.
template <typename Image>
void PrintTo(const ImageChange<Image>& Change, std::ostream* Out)
{
    *Out << Change.Name;
}

// Names each instance by its case, as in OneChange/ElfImage.GetsItsVerdict/Class32.
template <typename Image>
std::string ChangeName(const testing::TestParamInfo<ImageChange<Image>>& Info)
{
    return Info.param.Name;
}

using ElfChange = ImageChange<SmallElf>;
using E = SmallElf;

// Writes the start symbol's info byte, which holds the binding in its high nibble and the type in
// its low one: 0x22 is weak function, 0x02 local function, 0x11 global variable, 0xA2 binding 10.
void SetStartInfo(E& Image, std::uint8_t Info)
{
    Image.Put8(E::SymbolAt(E::StartSymbol) + E::SymbolInfo, Info);
}
// Writes the start symbol's value, the virtual address the check must find inside an executable
// segment.
void SetStartAddress(E& Image, std::uint64_t Address)
{
    Image.Put64(E::SymbolAt(E::StartSymbol) + E::SymbolValue, Address);
}

// The first four cases must pass and every other case changes one thing. Worked numbers against
// the 656-byte image: three 56-byte program headers make 168 bytes, so an offset of 600 ends at
// 768; four 64-byte section headers make 256; three 24-byte symbols make 72, so a symbol table at
// 600 ends at 672; a string table grown to 1000 bytes ends at 1304, so it starts at 304. Each
// wrapping case prints its offset and size in full.
const std::vector<ElfChange> ElfChanges{
    {"AsWritten", [](E&) {}, Passes},
    {"WeakDLLStart", [](E& I) { SetStartInfo(I, 0x22); }, Passes},
    {"DLLStartAtTheLastCodeByte", [](E& I) { SetStartAddress(I, E::CodeAddress + E::DataAt - 1); }, Passes},
    {"BytesAfterTheEnd", [](E& I) { I.Bytes.resize(E::FileSize + 100, 0xAB); }, Passes},

    {"Empty", [](E& I) { I.Bytes.clear(); }, "the file is empty"},
    {"NoElfMagic", [](E& I) { I.Put8(1, 'X'); }, "it is not an ELF file (it does not start with the ELF magic number)"},
    {"WindowsDll", [](E& I) { I.Bytes = SmallPe().Bytes; },
     "it is a Windows DLL or program, not an ELF shared library"},
    {"CutInTheElfHeader", [](E& I) { I.Bytes.resize(40); },
     "the file is cut short: the ELF header ends at byte 64 of 40"},
    {"Class32", [](E& I) { I.Put8(E::Class, 1); }, "it is not a 64-bit ELF file (ELF class 1)"},
    {"BigEndian", [](E& I) { I.Put8(E::Data, 2); }, "it is not a little-endian ELF file (data encoding 2)"},
    {"IdentificationVersion0", [](E& I) { I.Put8(E::IdentVersion, 0); }, "its ELF identification version is 0, not 1"},
    {"Executable", [](E& I) { I.Put16(E::Type, 2); }, "it is not a shared library (ELF type 2, not 3)"},
    {"Machine386", [](E& I) { I.Put16(E::Machine, 3); }, "it is built for machine 3, not x86-64 (62)"},
    {"Version2", [](E& I) { I.Put32(E::Version, 2); }, "its ELF version is 2, not 1"},

    {"NoProgramHeaders", [](E& I) { I.Put16(E::ProgramHeaderCount, 0); }, "it has no program headers"},
    {"ProgramHeaders32Bytes", [](E& I) { I.Put16(E::ProgramHeaderSize, 32); },
     "its program headers are 32 bytes each, not 56"},
    {"ProgramHeadersPastTheEnd", [](E& I) { I.Put64(E::ProgramHeaderOffset, 600); },
     "the file is cut short: the program header table ends at byte 768 of 656"},
    {"ProgramHeaderOffsetWraps", [](E& I) { I.Put64(E::ProgramHeaderOffset, Top - 100); },
     "the program header table lies past the end of any file: offset 18446744073709551515 + size 168 overflows 64 "
     "bits"},
    {"CodeSegmentPastTheEnd", [](E& I) { I.Put64(E::SegmentAt(E::CodeSegment) + E::SegmentFileSize, 1000); },
     "the file is cut short: segment 0 (PT_LOAD) ends at byte 1000 of 656"},
    {"DynamicSegmentPastTheEnd", [](E& I) { I.Put64(E::SegmentAt(E::DynamicSegmentIndex) + E::SegmentOffset, 650); },
     "the file is cut short: segment 2 (PT_DYNAMIC) ends at byte 666 of 656"},
    {"DataSegmentOffsetWraps", [](E& I) { I.Put64(E::SegmentAt(E::DataSegment) + E::SegmentOffset, Top); },
     "segment 1 (PT_LOAD) lies past the end of any file: offset 18446744073709551615 + size 32 overflows 64 bits"},
    {"NoteSegmentPastTheEnd",
     [](E& I) {
         // Type 4 is PT_NOTE; the verdict then names the segment by its hex type, showing that a
         // segment of any type is checked against the file's end.
         I.Put32(E::SegmentAt(E::DynamicSegmentIndex) + E::SegmentType, 4);
         // Offset 650 plus the segment's 16 file bytes ends at 666, ten bytes past the 656-byte
         // image.
         I.Put64(E::SegmentAt(E::DynamicSegmentIndex) + E::SegmentOffset, 650);
     },
     "the file is cut short: segment 2 (type 0x4) ends at byte 666 of 656"},
    {"NoLoadableSegment",
     [](E& I) {
         // Both loadable segments become notes, leaving only the dynamic segment, so the search
         // for a loadable one finds none.
         I.Put32(E::SegmentAt(E::CodeSegment) + E::SegmentType, 4);
         I.Put32(E::SegmentAt(E::DataSegment) + E::SegmentType, 4);
     },
     "it has no loadable segment"},
    {"NoDynamicSegment", [](E& I) { I.Put32(E::SegmentAt(E::DynamicSegmentIndex) + E::SegmentType, 4); },
     "it has no dynamic segment"},

    {"NoSectionHeaders", [](E& I) { I.Put16(E::SectionHeaderCount, 0); }, "it has no section headers"},
    {"SectionHeaders40Bytes", [](E& I) { I.Put16(E::SectionHeaderSize, 40); },
     "its section headers are 40 bytes each, not 64"},
    {"SectionHeadersOneBytePastTheEnd", [](E& I) { I.Put64(E::SectionHeaderOffset, E::SectionHeadersAt + 1); },
     "the file is cut short: the section header table ends at byte 657 of 656"},
    {"SectionHeaderOffsetWraps", [](E& I) { I.Put64(E::SectionHeaderOffset, Top - 255); },
     "the section header table lies past the end of any file: offset 18446744073709551360 + size 256 overflows 64 "
     "bits"},
    {"NoDynamicSymbolTable", [](E& I) { I.Put32(E::SectionAt(E::SymbolSectionIndex) + E::SectionType, 2); },
     "it has no dynamic symbol table"},
    {"SymbolEntries16Bytes", [](E& I) { I.Put64(E::SectionAt(E::SymbolSectionIndex) + E::SectionEntrySize, 16); },
     "its dynamic symbol table (section 2) has entries of 16 bytes, not 24"},
    {"SymbolTableOfPartEntries", [](E& I) { I.Put64(E::SectionAt(E::SymbolSectionIndex) + E::SectionSize, 70); },
     "its dynamic symbol table (section 2) holds 70 bytes, not a whole number of 24-byte entries"},
    {"SymbolTablePastTheEnd", [](E& I) { I.Put64(E::SectionAt(E::SymbolSectionIndex) + E::SectionOffset, 600); },
     "the file is cut short: the dynamic symbol table (section 2) ends at byte 672 of 656"},
    {"SymbolTableOffsetWraps", [](E& I) { I.Put64(E::SectionAt(E::SymbolSectionIndex) + E::SectionOffset, Top - 8); },
     "the dynamic symbol table (section 2) lies past the end of any file: offset 18446744073709551607 + size 72 "
     "overflows 64 bits"},
    {"SymbolTableSizeWraps",
     [](E& I) { I.Put64(E::SectionAt(E::SymbolSectionIndex) + E::SectionSize, 18446744073709551600u); },
     "the dynamic symbol table (section 2) lies past the end of any file: offset 328 + size 18446744073709551600 "
     "overflows 64 bits"},
    {"StringTableLinkPastTheSections", [](E& I) { I.Put32(E::SectionAt(E::SymbolSectionIndex) + E::SectionLink, 4); },
     "its dynamic symbol table (section 2) links to section 4, but the file has only 4 sections"},
    {"StringTableLinkToCode",
     [](E& I) { I.Put32(E::SectionAt(E::SymbolSectionIndex) + E::SectionLink, E::TextSection); },
     "its dynamic symbol table (section 2) links to section 1, which is not a string table (section type 1)"},
    {"StringTablePastTheEnd", [](E& I) { I.Put64(E::SectionAt(E::StringSectionIndex) + E::SectionSize, 1000); },
     "the file is cut short: the dynamic string table (section 3) ends at byte 1304 of 656"},
    {"StringTableWithoutClosingZero",
     [](E& I) { I.Put64(E::SectionAt(E::StringSectionIndex) + E::SectionSize, E::StringsSize - 1); },
     "its dynamic string table (section 3) does not end with a zero byte"},
    {"EmptyStringTable", [](E& I) { I.Put64(E::SectionAt(E::StringSectionIndex) + E::SectionSize, 0); },
     "its dynamic string table (section 3) does not end with a zero byte"},
    {"SymbolNameJustPastTheStrings",
     [](E& I) { I.Put32(E::SymbolAt(E::VariableSymbol) + E::SymbolName, E::StringsSize); },
     "the name of dynamic symbol 2 lies outside its string table (offset 19 of 19 bytes)"},

    {"OtherName", [](E& I) { I.Put8(E::StringsAt + E::StartName + 7, 'T'); }, "it exports no DLLStart"},
    {"LongerName", [](E& I) { I.Put8(E::StringsAt + E::StartName + 8, 'X'); }, "it exports no DLLStart"},
    {"DLLStartUndefined", [](E& I) { I.Put16(E::SymbolAt(E::StartSymbol) + E::SymbolSection, 0); },
     "its DLLStart is undefined: the file imports it instead of defining it"},
    {"DLLStartLocal", [](E& I) { SetStartInfo(I, 0x02); }, "its DLLStart is a local symbol, not exported"},
    {"DLLStartUniqueBinding", [](E& I) { SetStartInfo(I, 0xA2); },
     "its DLLStart has symbol binding 10, neither global nor weak"},
    {"DLLStartVariable", [](E& I) { SetStartInfo(I, 0x11); }, "its DLLStart is a variable, not a function"},
    {"DLLStartWithoutType", [](E& I) { SetStartInfo(I, 0x10); }, "its DLLStart is not a function (symbol type 0)"},
    {"DLLStartIndirectFunction", [](E& I) { SetStartInfo(I, 0x1A); },
     "its DLLStart is not a function (symbol type 10)"},
    {"DLLStartAbsolute", [](E& I) { I.Put16(E::SymbolAt(E::StartSymbol) + E::SymbolSection, 0xFFF1); },
     "its DLLStart is an absolute symbol, not code in the library"},
    {"DLLStartInData", [](E& I) { SetStartAddress(I, E::DataAddress); },
     "its DLLStart lies outside every executable segment"},
    {"DLLStartAtItsFileOffset", [](E& I) { SetStartAddress(I, E::CodeAt); },
     "its DLLStart lies outside every executable segment"},
    {"DLLStartJustPastTheCode", [](E& I) { SetStartAddress(I, E::CodeAddress + E::DataAt); },
     "its DLLStart lies outside every executable segment"},
    {"DLLStartInZeroFilledCode",
     [](E& I) {
         // The memory size now runs well past the segment's file bytes, so address 1000 lies in
         // memory the loader fills with zeros; the refusal shows that the executable range counts
         // only bytes held in the file.
         I.Put64(E::SegmentAt(E::CodeSegment) + E::SegmentMemorySize, 4096);
         SetStartAddress(I, E::CodeAddress + 1000);
     },
     "its DLLStart lies outside every executable segment"},
    {"CodeSegmentNotExecutable", [](E& I) { I.Put32(E::SegmentAt(E::CodeSegment) + E::SegmentFlags, 4); },
     "its DLLStart lies outside every executable segment"},
    {"SecondDLLStartIsAVariable", [](E& I) { I.Put32(E::SymbolAt(E::VariableSymbol) + E::SymbolName, E::StartName); },
     "its DLLStart is a variable, not a function"},
};

// Has no members; it only fixes the parameter type for the table-driven test.
class ElfImage : public testing::TestWithParam<ElfChange>
{
};

TEST_P(ElfImage, GetsItsVerdict)
{
    // Each case starts from a fresh image, so no change carries over into the next case.
    SmallElf Image;
    GetParam().Apply(Image);
    EXPECT_EQ(Said(xhost::FindElfModuleProblem(Image.Bytes)), GetParam().Verdict);
}

// ValuesIn runs one test per table entry, and ChangeName gives each its case name.
INSTANTIATE_TEST_SUITE_P(OneChange, ElfImage, testing::ValuesIn(ElfChanges), ChangeName<SmallElf>);

using PeChange = ImageChange<SmallPe>;
using P = SmallPe;

// Writes the first entry of the export address table, which ordinal 0 selects; setting the ordinal
// to 1 instead gives "entry 1 of 1".
void SetStartRva(P& Image, std::uint32_t Rva)
{
    Image.Put32(P::ExportsAt + P::FunctionTable, Rva);
}

// Worked numbers against the 640-byte image: the PE header is a 4-byte signature plus a 20-byte
// file header, so a pointer of 620 ends at 644 and one of 0xFFFFFFFF at 4294967319, a sum kept
// wider than 32 bits. Twenty 40-byte sections make 800 bytes and end at 1128, so the table starts
// at 328. A COFF symbol is 18 bytes. An optional header of 600 bytes ends at 688, so it starts at
// 88.
const std::vector<PeChange> PeChanges{
    {"AsWritten", [](P&) {}, Passes},
    {"DLLStartAtTheLastCodeByte", [](P& I) { SetStartRva(I, P::TextRva + P::TextSize - 1); }, Passes},
    {"SectionWithoutVirtualSize", [](P& I) { I.Put32(P::SectionAt(P::TextSection) + P::VirtualSize, 0); }, Passes},
    {"BytesAfterTheEnd", [](P& I) { I.Bytes.resize(P::FileSize + 100, 0xAB); }, Passes},
    {"ZeroFilledSectionWithAnyRawOffset",
     [](P& I) {
         // With no raw bytes the section takes nothing from the file, so even the highest raw
         // offset is not held against it.
         I.Put32(P::SectionAt(P::DataSection) + P::RawSize, 0);
         I.Put32(P::SectionAt(P::DataSection) + P::RawOffset, 0xFFFFFFFF);
     },
     Passes},
    {"SymbolTableInTheFile",
     [](P& I) {
         // Two 18-byte symbols from 600 end at 636, where the string table's 4-byte size field
         // begins.
         I.Put32(P::FileHeaderAt + P::SymbolTable, 600);
         I.Put32(P::FileHeaderAt + P::SymbolCount, 2);
         // A string table size of 4 covers only its own size field and ends at 640, the file's
         // last byte, so the image still passes.
         I.Put32(636, 4);
     },
     Passes},

    {"Empty", [](P& I) { I.Bytes.clear(); }, "the file is empty"},
    {"NoMZ", [](P& I) { I.Put8(1, 'X'); }, "it is not a Windows DLL (it does not start with MZ)"},
    {"ElfFile", [](P& I) { I.Bytes = SmallElf().Bytes; }, "it is an ELF file, not a Windows DLL"},
    {"CutInTheDosHeader", [](P& I) { I.Bytes.resize(60); },
     "the file is cut short: the DOS header ends at byte 64 of 60"},
    {"PeHeaderPastTheEnd", [](P& I) { I.Put32(P::NewHeaderPointer, 620); },
     "the file is cut short: the PE header ends at byte 644 of 640"},
    {"PeHeaderPointerAtTheTop", [](P& I) { I.Put32(P::NewHeaderPointer, 0xFFFFFFFF); },
     "the file is cut short: the PE header ends at byte 4294967319 of 640"},
    {"NoPeSignature", [](P& I) { I.Put8(P::SignatureAt + 1, 'F'); },
     "its DOS header points to byte 64, where there is no PE signature"},
    {"Machine386", [](P& I) { I.Put16(P::FileHeaderAt + P::Machine, 0x14C); },
     "it is built for machine 0x14c, not x86-64 (0x8664)"},
    {"NotADll", [](P& I) { I.Put16(P::FileHeaderAt + P::Characteristics, 0x0022); },
     "it is not a DLL (its file header lacks the DLL flag)"},
    {"OptionalHeaderPastTheEnd", [](P& I) { I.Put16(P::FileHeaderAt + P::OptionalHeaderSize, 600); },
     "the file is cut short: the optional header ends at byte 688 of 640"},
    {"Pe32", [](P& I) { I.Put16(P::OptionalHeaderAt + P::Magic, 0x10B); },
     "its optional header is not PE32+ (magic 0x10b)"},
    {"OptionalHeaderWithoutExportEntry", [](P& I) { I.Put16(P::FileHeaderAt + P::OptionalHeaderSize, 119); },
     "its optional header holds 119 bytes, too few for PE32+ with an export directory (120)"},
    {"NoOptionalHeader", [](P& I) { I.Put16(P::FileHeaderAt + P::OptionalHeaderSize, 0); },
     "its optional header holds 0 bytes, too few for PE32+ with an export directory (120)"},

    {"NoSections", [](P& I) { I.Put16(P::FileHeaderAt + P::SectionCount, 0); }, "it has no sections"},
    {"SectionTablePastTheEnd", [](P& I) { I.Put16(P::FileHeaderAt + P::SectionCount, 20); },
     "the file is cut short: the section table ends at byte 1128 of 640"},
    {"SectionDataOneBytePastTheEnd", [](P& I) { I.Put32(P::SectionAt(P::DataSection) + P::RawSize, P::DataSize + 1); },
     "the file is cut short: the raw data of section 2 ends at byte 641 of 640"},
    {"SectionDataAtTheTop", [](P& I) { I.Put32(P::SectionAt(P::TextSection) + P::RawOffset, 0xFFFFFFF0); },
     "the file is cut short: the raw data of section 0 ends at byte 4294967296 of 640"},
    {"SymbolTablePastTheEnd",
     [](P& I) {
         // Three 18-byte symbols from 600 end at 654, past the 640-byte file.
         I.Put32(P::FileHeaderAt + P::SymbolTable, 600);
         I.Put32(P::FileHeaderAt + P::SymbolCount, 3);
     },
     "the file is cut short: the COFF symbol table ends at byte 654 of 640"},
    {"StringTableSizeFieldPastTheEnd",
     [](P& I) {
         // One symbol from 620 ends at 638, and the string table's 4-byte size field after it
         // would end at 642.
         I.Put32(P::FileHeaderAt + P::SymbolTable, 620);
         I.Put32(P::FileHeaderAt + P::SymbolCount, 1);
     },
     "the file is cut short: the COFF string table ends at byte 642 of 640"},
    {"StringTablePastTheEnd",
     [](P& I) {
         I.Put32(P::FileHeaderAt + P::SymbolTable, 600);
         I.Put32(P::FileHeaderAt + P::SymbolCount, 2);
         // A string table of 100 bytes from 636 would end at 736.
         I.Put32(636, 100);
     },
     "the file is cut short: the COFF string table ends at byte 736 of 640"},

    {"NoDataDirectories", [](P& I) { I.Put32(P::OptionalHeaderAt + P::DirectoryCount, 0); },
     "it exports nothing (it has no export directory)"},
    {"NoExportDirectory", [](P& I) { I.Put32(P::OptionalHeaderAt + P::ExportDirectoryRva, 0); },
     "it exports nothing (it has no export directory)"},
    {"EmptyExportDirectory", [](P& I) { I.Put32(P::OptionalHeaderAt + P::ExportDirectorySize, 0); },
     "it exports nothing (it has no export directory)"},
    {"ExportDirectoryOutsideSections", [](P& I) { I.Put32(P::OptionalHeaderAt + P::ExportDirectoryRva, 0x5000); },
     "its export directory lies outside the file data of every section"},
    {"ExportDirectoryRunsPastItsSection",
     [](P& I) { I.Put32(P::OptionalHeaderAt + P::ExportDirectoryRva, P::ExportsRva + 50); },
     "its export directory lies outside the file data of every section"},
    {"ExportDirectoryInZeroFilledMemory", [](P& I) { I.Put32(P::SectionAt(P::ExportSection) + P::RawSize, 30); },
     "its export directory lies outside the file data of every section"},
    {"NameTableOutsideSections", [](P& I) { I.Put32(P::ExportsAt + P::Names, 0x5000); },
     "its export name table lies outside the file data of every section"},
    {"NameTableLongerThanItsSection", [](P& I) { I.Put32(P::ExportsAt + P::NameCount, 0x10000000); },
     "its export name table lies outside the file data of every section"},
    {"OrdinalTableOutsideSections", [](P& I) { I.Put32(P::ExportsAt + P::Ordinals, 0x5000); },
     "its export ordinal table lies outside the file data of every section"},
    {"AddressTableOutsideSections", [](P& I) { I.Put32(P::ExportsAt + P::Functions, 0x5000); },
     "its export address table lies outside the file data of every section"},
    {"AddressTableLongerThanItsSection", [](P& I) { I.Put32(P::ExportsAt + P::FunctionCount, 100); },
     "its export address table lies outside the file data of every section"},
    {"NoNames", [](P& I) { I.Put32(P::ExportsAt + P::NameCount, 0); }, "it exports no DLLStart"},
    {"NameOutsideSections", [](P& I) { I.Put32(P::ExportsAt + P::NameTable, 0x5000); },
     "export name 0 lies outside the file data of every section"},
    {"NameWithoutClosingZero",
     [](P& I) {
         // Replaces the export directory's last byte, the zero that closed the forward text, so a
         // name pointed there finds no zero before its section's file data ends.
         I.Put8(P::ExportsAt + P::ExportsSize - 1, 'X');
         I.Put32(P::ExportsAt + P::NameTable, P::ExportsRva + P::ForwardText);
     },
     "export name 0 runs past the file data of its section"},
    {"OtherName", [](P& I) { I.Put8(P::ExportsAt + P::StartNameText + 7, 'T'); }, "it exports no DLLStart"},
    {"LongerName", [](P& I) { I.Put8(P::ExportsAt + P::StartNameText + 8, 'X'); }, "it exports no DLLStart"},
    {"OrdinalPastTheAddressTable", [](P& I) { I.Put16(P::ExportsAt + P::OrdinalTable, 1); },
     "its DLLStart export points past its export address table (entry 1 of 1)"},
    {"Forwarder", [](P& I) { SetStartRva(I, P::ExportsRva + P::ForwardText); },
     "its DLLStart is forwarded to another DLL, not code of its own"},
    {"ForwarderAtTheDirectorysLastByte", [](P& I) { SetStartRva(I, P::ExportsRva + P::ExportsSize - 1); },
     "its DLLStart is forwarded to another DLL, not code of its own"},
    {"JustPastTheExportDirectory", [](P& I) { SetStartRva(I, P::ExportsRva + P::ExportsSize); },
     "its DLLStart lies outside every executable section"},
    {"DLLStartIsData", [](P& I) { SetStartRva(I, P::DataRva); }, "its DLLStart lies outside every executable section"},
    {"DLLStartJustPastTheCode", [](P& I) { SetStartRva(I, P::TextRva + P::TextSize); },
     "its DLLStart lies outside every executable section"},
    {"DLLStartAtItsFileOffset", [](P& I) { SetStartRva(I, P::TextAt); },
     "its DLLStart lies outside every executable section"},
    {"DLLStartInZeroFilledCode",
     [](P& I) {
         // A virtual size of 0x100 reaches past the text section's raw bytes; RVA 0x20 lands in
         // that zero-filled tail and is refused, while the last raw byte passes even with a
         // virtual size of 0.
         I.Put32(P::SectionAt(P::TextSection) + P::VirtualSize, 0x100);
         SetStartRva(I, P::TextRva + 0x20);
     },
     "its DLLStart lies outside every executable section"},
    {"CodeNotExecutable", [](P& I) { I.Put32(P::SectionAt(P::TextSection) + P::SectionFlags, 0x40000020); },
     "its DLLStart lies outside every executable section"},
};

// Has no members; it only fixes the parameter type for the table-driven PE test.
class PeImage : public testing::TestWithParam<PeChange>
{
};

TEST_P(PeImage, GetsItsVerdict)
{
    // A fresh image for each case, as in the ELF test.
    SmallPe Image;
    GetParam().Apply(Image);
    EXPECT_EQ(Said(xhost::FindPeModuleProblem(Image.Bytes)), GetParam().Verdict);
}

INSTANTIATE_TEST_SUITE_P(OneChange, PeImage, testing::ValuesIn(PeChanges), ChangeName<SmallPe>);

// ---- reading the file ----

class ModuleFileReading : public testing::Test
{
protected:
    // Builds a temporary path from the test's name and a random number, so tests running side by
    // side or files left behind do not collide.
    void SetUp() override
    {
        const std::string TestName = testing::UnitTest::GetInstance()->current_test_info()->name();
        Path = std::filesystem::temp_directory_path() /
               ("xarc_module_read_" + TestName + "_" + std::to_string(std::random_device()()) + ".bin");
    }
    // Removes the file after every test, failed ones included; a path that was never written is
    // simply not found.
    void TearDown() override { std::filesystem::remove(Path); }

    void Write(const std::string& Bytes) const
    {
        // Writes the stated byte count in binary mode, so the embedded zero is kept; the stream is
        // a temporary and closes at the end of the statement, before anything reads the file.
        std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    }

    std::string ReadBack(std::uint64_t Limit) const
    {
        // Passes the limit straight to the reader, so each test chooses how many bytes are
        // allowed.
        const std::vector<std::uint8_t> Read = xhost::ReadModuleFile(Path.string(), Limit);
        return {Read.begin(), Read.end()};
    }

    // Line ends and a zero byte: a text-mode read would change them or stop at them.
    const std::string Written{"MZ\r\n\0\x1A\xFF\n\r", 9};
    std::filesystem::path Path;
};

TEST_F(ModuleFileReading, ReadsEveryByteUpToTheLimit)
{
    Write(Written);
    // A limit equal to the file's size is accepted, so the limit counts the largest size allowed,
    // not the first size refused.
    EXPECT_EQ(ReadBack(Written.size()), Written);
}

TEST_F(ModuleFileReading, ReadsAFileLargerThanOneReadAtATime)
{
    // 200003 bytes is a size chosen not to fall on a round chunk boundary.
    std::string Large(200003, '\0');
    for (std::size_t At = 0; At < Large.size(); ++At)
    {
        // The values run 0 to 250 with period 251, which lines up with no power-of-two chunk, so a
        // chunk dropped, repeated or shifted changes the result.
        Large[At] = static_cast<char>(At * 7 % 251);
    }
    Write(Large);
    EXPECT_EQ(ReadBack(Large.size()), Large);
}

TEST_F(ModuleFileReading, RefusesAFileOneByteOverTheLimit)
{
    Write(Written);
    try
    {
        // A limit of 8 against 9 bytes must throw; returning normally reaches the failure below.
        ReadBack(Written.size() - 1);
        ADD_FAILURE() << "a file over the limit was read";
    }
    catch (const xhost::ModuleError& Error)
    {
        // The message quotes the limit that was passed in, 8 here, not a fixed maximum.
        EXPECT_EQ(std::string(Error.what()), "cannot load job module '" + Path.string() +
                                                 "': the file holds more than the 8 bytes a module may have");
    }
}
} // namespace
