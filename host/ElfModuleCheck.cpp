// The Linux module file check: the ELF headers and tables the dynamic loader reads lie inside the
// file (a cut file makes it fault on a page past the end), and DLLStart is a function in code.

#include "ModuleFileCheck.h"
#include "ModuleImageBytes.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace xhost
{
namespace
{
using image::Bytes;
using image::Read;

// Byte positions and values of the 64-bit little-endian ELF format.
namespace elf
{
// The four identification bytes every ELF file starts with.
constexpr std::uint8_t Magic[] = {0x7F, 'E', 'L', 'F'};
// Size of the 64-bit ELF header; the offsets below lie within it.
constexpr std::uint64_t HeaderSize = 64;
constexpr std::uint64_t ClassAt = 4, DataAt = 5, IdentVersionAt = 6, TypeAt = 16, MachineAt = 18, VersionAt = 20;
constexpr std::uint64_t ProgramHeadersAt = 32, SectionHeadersAt = 40;
constexpr std::uint64_t ProgramHeaderSizeAt = 54, ProgramHeaderCountAt = 56;
constexpr std::uint64_t SectionHeaderSizeAt = 58, SectionHeaderCountAt = 60;
// The values the identification and header fields must hold.
constexpr std::uint8_t Class64 = 2, LittleEndian = 1, CurrentVersion = 1;
constexpr std::uint16_t SharedObject = 3, MachineX86_64 = 62;

// Each program header entry is 56 bytes, and the offsets below are within one entry.
constexpr std::uint64_t ProgramHeaderSize = 56;
constexpr std::uint64_t SegmentTypeAt = 0, SegmentFlagsAt = 4, SegmentOffsetAt = 8, SegmentAddressAt = 16,
                        SegmentFileSizeAt = 32;
constexpr std::uint32_t LoadSegment = 1, DynamicSegment = 2;
// The bit in a segment's flags word that marks it executable.
constexpr std::uint32_t ExecutableFlag = 1;

// Each section header entry is 64 bytes; the type values are those of string tables and dynamic
// symbol tables.
constexpr std::uint64_t SectionHeaderSize = 64;
constexpr std::uint64_t SectionTypeAt = 4, SectionOffsetAt = 24, SectionSizeAt = 32, SectionLinkAt = 40,
                        SectionEntrySizeAt = 56;
constexpr std::uint32_t StringTableSection = 3, DynamicSymbolSection = 11;

// Each 64-bit symbol entry is 24 bytes. Its info byte holds the binding in the high nibble and the
// type in the low nibble.
constexpr std::uint64_t SymbolSize = 24;
constexpr std::uint64_t SymbolNameAt = 0, SymbolInfoAt = 4, SymbolSectionAt = 6, SymbolValueAt = 8;
constexpr std::uint8_t LocalBinding = 0, GlobalBinding = 1, WeakBinding = 2;
constexpr std::uint8_t ObjectType = 1, FunctionType = 2;
// Section index values meaning "not defined here" and "absolute value, not in any section".
constexpr std::uint16_t UndefinedSection = 0, AbsoluteSection = 0xFFF1;
} // namespace elf

constexpr std::string_view StartName = "DLLStart";

// Labels a segment for messages. For example, index 2 with type 1 gives "segment 2 (PT_LOAD)", and
// types other than load and dynamic are shown through image::Hex.
std::string SegmentName(std::uint64_t Index, std::uint32_t Type)
{
    const std::string Kind = Type == elf::LoadSegment      ? "PT_LOAD"
                             : Type == elf::DynamicSegment ? "PT_DYNAMIC"
                                                           : "type " + image::Hex(Type);
    return "segment " + std::to_string(Index) + " (" + Kind + ")";
}

/// Where in memory the file's bytes of an executable segment go.
struct CodeRange
{
    std::uint64_t Address;
    std::uint64_t Size;

    // Comparing Value - Address with Size avoids the overflow that Address + Size could hit. For
    // Address 0x1000 and Size 0x200, 0x11FF is inside and 0x1200 is not, and a zero Size contains
    // nothing.
    bool Contains(std::uint64_t Value) const { return Value >= Address && Value - Address < Size; }
};

// The stages store table positions and counts in the members that later stages read. They
// therefore depend on running in the order Problem calls them.
class ElfModuleCheck
{
public:
    explicit ElfModuleCheck(Bytes Image)
        : m_image(Image)
    {
    }

    // The first problem found is returned. A stage runs only when every earlier one found none, so
    // it reads only offsets already checked; for example, SegmentProblem reads header fields only
    // after HeaderProblem has checked the 64 header bytes.
    ModuleFileProblem Problem()
    {
        if (ModuleFileProblem Found = HeaderProblem())
        {
            return Found;
        }
        if (ModuleFileProblem Found = SegmentProblem())
        {
            return Found;
        }
        if (ModuleFileProblem Found = SectionTableProblem())
        {
            return Found;
        }
        if (ModuleFileProblem Found = SymbolTablesProblem())
        {
            return Found;
        }
        return StartSymbolProblem();
    }

private:
    ModuleFileProblem HeaderProblem() const
    {
        if (m_image.empty())
        {
            return "the file is empty";
        }
        // A file shorter than four bytes is compared over only its own bytes. A two-byte file
        // holding 0x7F 'E' therefore passes this test, and the header range check below reports it
        // instead.
        const std::size_t Known = std::min(m_image.size(), sizeof(elf::Magic));
        if (!std::equal(m_image.begin(), m_image.begin() + static_cast<std::ptrdiff_t>(Known), elf::Magic))
        {
            // "MZ" begins the DOS header of Windows executables and DLLs, which allows a more
            // useful message.
            if (m_image.size() >= 2 && m_image[0] == 'M' && m_image[1] == 'Z')
            {
                return "it is a Windows DLL or program, not an ELF shared library";
            }
            return "it is not an ELF file (it does not start with the ELF magic number)";
        }
        // The whole 64-byte header must pass the range check before any field past the magic is
        // read.
        if (ModuleFileProblem Cut = image::RangeProblem(m_image, "the ELF header", 0, elf::HeaderSize))
        {
            return Cut;
        }
        if (const auto Class = Read<std::uint8_t>(m_image, elf::ClassAt); Class != elf::Class64)
        {
            return "it is not a 64-bit ELF file (ELF class " + std::to_string(Class) + ")";
        }
        if (const auto Data = Read<std::uint8_t>(m_image, elf::DataAt); Data != elf::LittleEndian)
        {
            return "it is not a little-endian ELF file (data encoding " + std::to_string(Data) + ")";
        }
        if (const auto Version = Read<std::uint8_t>(m_image, elf::IdentVersionAt); Version != elf::CurrentVersion)
        {
            return "its ELF identification version is " + std::to_string(Version) + ", not 1";
        }
        if (const auto Type = Read<std::uint16_t>(m_image, elf::TypeAt); Type != elf::SharedObject)
        {
            return "it is not a shared library (ELF type " + std::to_string(Type) + ", not 3)";
        }
        if (const auto Machine = Read<std::uint16_t>(m_image, elf::MachineAt); Machine != elf::MachineX86_64)
        {
            return "it is built for machine " + std::to_string(Machine) + ", not x86-64 (62)";
        }
        if (const auto Version = Read<std::uint32_t>(m_image, elf::VersionAt); Version != elf::CurrentVersion)
        {
            return "its ELF version is " + std::to_string(Version) + ", not 1";
        }
        return std::nullopt;
    }

    ModuleFileProblem SegmentProblem()
    {
        // The count is a 16-bit field, so Count * 56 is at most 65535 * 56 = 3,669,960 and cannot
        // overflow.
        const auto Count = Read<std::uint16_t>(m_image, elf::ProgramHeaderCountAt);
        if (Count == 0)
        {
            return "it has no program headers";
        }
        if (const auto Size = Read<std::uint16_t>(m_image, elf::ProgramHeaderSizeAt); Size != elf::ProgramHeaderSize)
        {
            return "its program headers are " + std::to_string(Size) + " bytes each, not 56";
        }
        const auto TableAt = Read<std::uint64_t>(m_image, elf::ProgramHeadersAt);
        if (ModuleFileProblem Cut =
                image::RangeProblem(m_image, "the program header table", TableAt, Count * elf::ProgramHeaderSize))
        {
            return Cut;
        }
        bool bAnyLoad = false;
        bool bAnyDynamic = false;
        for (std::uint64_t Index = 0; Index < Count; ++Index)
        {
            // At is the entry's position in the file: the table's start plus Index entries of 56
            // bytes.
            const std::uint64_t At = TableAt + Index * elf::ProgramHeaderSize;
            const auto Type = Read<std::uint32_t>(m_image, At + elf::SegmentTypeAt);
            const auto FileSize = Read<std::uint64_t>(m_image, At + elf::SegmentFileSizeAt);
            // The file bytes of every segment, whatever its type, must pass the range check, named
            // for example "segment 3 (PT_DYNAMIC)".
            if (ModuleFileProblem Cut =
                    image::RangeProblem(m_image, SegmentName(Index, Type),
                                        Read<std::uint64_t>(m_image, At + elf::SegmentOffsetAt), FileSize))
            {
                return Cut;
            }
            bAnyLoad = bAnyLoad || Type == elf::LoadSegment;
            bAnyDynamic = bAnyDynamic || Type == elf::DynamicSegment;
            // Only the file's bytes count as code: a zero-filled tail is no function.
            if (Type == elf::LoadSegment &&
                (Read<std::uint32_t>(m_image, At + elf::SegmentFlagsAt) & elf::ExecutableFlag) != 0)
            {
                // These ranges are what StartSymbolVerdict later accepts as code.
                m_code.push_back({Read<std::uint64_t>(m_image, At + elf::SegmentAddressAt), FileSize});
            }
        }
        // Both a load segment and a dynamic segment must appear among the headers.
        if (!bAnyLoad)
        {
            return "it has no loadable segment";
        }
        if (!bAnyDynamic)
        {
            return "it has no dynamic segment";
        }
        return std::nullopt;
    }

    ModuleFileProblem SectionTableProblem()
    {
        // Kept for SectionAt, which SymbolTablesProblem uses. The 16-bit count again bounds Count
        // * 64.
        m_sectionCount = Read<std::uint16_t>(m_image, elf::SectionHeaderCountAt);
        if (m_sectionCount == 0)
        {
            return "it has no section headers";
        }
        if (const auto Size = Read<std::uint16_t>(m_image, elf::SectionHeaderSizeAt); Size != elf::SectionHeaderSize)
        {
            return "its section headers are " + std::to_string(Size) + " bytes each, not 64";
        }
        m_sectionsAt = Read<std::uint64_t>(m_image, elf::SectionHeadersAt);
        // The range check's result is returned as is: nothing when the section header table
        // passes.
        return image::RangeProblem(m_image, "the section header table", m_sectionsAt,
                                   m_sectionCount * elf::SectionHeaderSize);
    }

    // The header of section Index. For example, with the table at 0x3000, section 2 is at 0x3080.
    std::uint64_t SectionAt(std::uint64_t Index) const { return m_sectionsAt + Index * elf::SectionHeaderSize; }

    ModuleFileProblem SymbolTablesProblem()
    {
        std::uint64_t SymbolsIndex = 0;
        // A linear search for the first dynamic symbol table; any later one is not examined.
        while (SymbolsIndex < m_sectionCount &&
               Read<std::uint32_t>(m_image, SectionAt(SymbolsIndex) + elf::SectionTypeAt) != elf::DynamicSymbolSection)
        {
            ++SymbolsIndex;
        }
        // The search runs to the count only when no section had the dynamic symbol type.
        if (SymbolsIndex == m_sectionCount)
        {
            return "it has no dynamic symbol table";
        }
        const std::string Symbols = "dynamic symbol table (section " + std::to_string(SymbolsIndex) + ")";
        const std::uint64_t SymbolsHeader = SectionAt(SymbolsIndex);
        if (const auto EntrySize = Read<std::uint64_t>(m_image, SymbolsHeader + elf::SectionEntrySizeAt);
            EntrySize != elf::SymbolSize)
        {
            return "its " + Symbols + " has entries of " + std::to_string(EntrySize) + " bytes, not 24";
        }
        m_symbolsAt = Read<std::uint64_t>(m_image, SymbolsHeader + elf::SectionOffsetAt);
        const auto SymbolsSize = Read<std::uint64_t>(m_image, SymbolsHeader + elf::SectionSizeAt);
        // A size that is not a multiple of 24 would leave a partial entry at the end; 48 bytes
        // pass, and 50 do not.
        if (SymbolsSize % elf::SymbolSize != 0)
        {
            return "its " + Symbols + " holds " + std::to_string(SymbolsSize) +
                   " bytes, not a whole number of 24-byte entries";
        }
        if (ModuleFileProblem Cut = image::RangeProblem(m_image, "the " + Symbols, m_symbolsAt, SymbolsSize))
        {
            return Cut;
        }
        // From here on StartSymbolProblem walks m_symbolCount entries from m_symbolsAt.
        m_symbolCount = SymbolsSize / elf::SymbolSize;

        // The symbol table's link field gives the section index of the string table its names
        // point into.
        const auto NamesIndex = Read<std::uint32_t>(m_image, SymbolsHeader + elf::SectionLinkAt);
        // The index is bounded before SectionAt uses it, so the header read below lies inside the
        // checked section header table.
        if (NamesIndex >= m_sectionCount)
        {
            return "its " + Symbols + " links to section " + std::to_string(NamesIndex) + ", but the file has only " +
                   std::to_string(m_sectionCount) + " sections";
        }
        const std::uint64_t NamesHeader = SectionAt(NamesIndex);
        if (const auto Type = Read<std::uint32_t>(m_image, NamesHeader + elf::SectionTypeAt);
            Type != elf::StringTableSection)
        {
            return "its " + Symbols + " links to section " + std::to_string(NamesIndex) +
                   ", which is not a string table (section type " + std::to_string(Type) + ")";
        }
        const std::string Names = "dynamic string table (section " + std::to_string(NamesIndex) + ")";
        m_namesAt = Read<std::uint64_t>(m_image, NamesHeader + elf::SectionOffsetAt);
        m_namesSize = Read<std::uint64_t>(m_image, NamesHeader + elf::SectionSizeAt);
        if (ModuleFileProblem Cut = image::RangeProblem(m_image, "the " + Names, m_namesAt, m_namesSize))
        {
            return Cut;
        }
        // A closing zero byte ends every name inside the table, so no name is read past it.
        if (m_namesSize == 0 || Read<std::uint8_t>(m_image, m_namesAt + m_namesSize - 1) != 0)
        {
            return "its " + Names + " does not end with a zero byte";
        }
        return std::nullopt;
    }

    // The entry for symbol Index, 24 bytes per entry from the table's start.
    std::uint64_t SymbolAt(std::uint64_t Index) const { return m_symbolsAt + Index * elf::SymbolSize; }

    // The caller has checked that NameOffset < m_namesSize, so Room cannot wrap. The name needs 9
    // bytes, "DLLStart" and its zero. With a 20-byte table, offset 15 leaves 5 and does not match,
    // and "DLLStartX" fails because its ninth byte is not zero.
    bool IsStartName(std::uint32_t NameOffset) const
    {
        const std::uint64_t Room = m_namesSize - NameOffset;
        if (Room < StartName.size() + 1)
        {
            return false;
        }
        const Bytes Name = m_image.subspan(m_namesAt + NameOffset, StartName.size() + 1);
        return std::equal(StartName.begin(), StartName.end(), Name.begin()) && Name.back() == 0;
    }

    /// Why the symbol at Index, named DLLStart, is no function a host can call; nothing when it is one.
    ModuleFileProblem StartSymbolVerdict(std::uint64_t Index) const
    {
        const std::uint64_t At = SymbolAt(Index);
        const auto Info = Read<std::uint8_t>(m_image, At + elf::SymbolInfoAt);
        // Example: an info byte of 0x12 gives binding 1 (global) and type 2 (function).
        const auto Binding = static_cast<std::uint8_t>(Info >> 4);
        const auto Type = static_cast<std::uint8_t>(Info & 0xF);
        const auto Section = Read<std::uint16_t>(m_image, At + elf::SymbolSectionAt);
        // Undefined comes first, since an imported symbol's binding and type say nothing about
        // code in this file.
        if (Section == elf::UndefinedSection)
        {
            return "its DLLStart is undefined: the file imports it instead of defining it";
        }
        if (Binding == elf::LocalBinding)
        {
            return "its DLLStart is a local symbol, not exported";
        }
        if (Binding != elf::GlobalBinding && Binding != elf::WeakBinding)
        {
            return "its DLLStart has symbol binding " + std::to_string(Binding) + ", neither global nor weak";
        }
        if (Type == elf::ObjectType)
        {
            return "its DLLStart is a variable, not a function";
        }
        if (Type != elf::FunctionType)
        {
            return "its DLLStart is not a function (symbol type " + std::to_string(Type) + ")";
        }
        // An absolute symbol's value is not moved with the library, so it points nowhere useful.
        if (Section == elf::AbsoluteSection)
        {
            return "its DLLStart is an absolute symbol, not code in the library";
        }
        // The symbol value is compared against the segment addresses gathered in SegmentProblem,
        // so it must fall in the file-backed bytes of an executable load segment.
        const auto Address = Read<std::uint64_t>(m_image, At + elf::SymbolValueAt);
        if (std::none_of(m_code.begin(), m_code.end(),
                         [Address](const CodeRange& Code) { return Code.Contains(Address); }))
        {
            return "its DLLStart lies outside every executable segment";
        }
        return std::nullopt;
    }

    /// Every dynamic symbol named DLLStart must be a function in code: the system loader may find any of them.
    ModuleFileProblem StartSymbolProblem() const
    {
        bool bFound = false;
        // The walk does not stop at the first match: every symbol with the name is checked.
        for (std::uint64_t Index = 0; Index < m_symbolCount; ++Index)
        {
            const auto NameOffset = Read<std::uint32_t>(m_image, SymbolAt(Index) + elf::SymbolNameAt);
            // The offset must lie inside the string table. That also gives IsStartName the bound
            // it relies on.
            if (NameOffset >= m_namesSize)
            {
                return "the name of dynamic symbol " + std::to_string(Index) +
                       " lies outside its string table (offset " + std::to_string(NameOffset) + " of " +
                       std::to_string(m_namesSize) + " bytes)";
            }
            if (IsStartName(NameOffset))
            {
                // The first refused DLLStart ends the check, even if another one would pass.
                if (ModuleFileProblem Refusal = StartSymbolVerdict(Index))
                {
                    return Refusal;
                }
                bFound = true;
            }
        }
        if (!bFound)
        {
            return "it exports no DLLStart";
        }
        return std::nullopt;
    }

    Bytes m_image;
    std::vector<CodeRange> m_code;
    std::uint64_t m_sectionsAt = 0;
    std::uint64_t m_sectionCount = 0;
    std::uint64_t m_symbolsAt = 0;
    std::uint64_t m_symbolCount = 0;
    std::uint64_t m_namesAt = 0;
    std::uint64_t m_namesSize = 0;
};
} // namespace

// An empty result means the file passed every stage; otherwise the result is the first problem's
// message.
ModuleFileProblem FindElfModuleProblem(std::span<const std::uint8_t> Image)
{
    return ElfModuleCheck(Image).Problem();
}
} // namespace xhost
