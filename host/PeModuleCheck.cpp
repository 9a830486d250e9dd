// The Windows module file check: the PE headers, section data and export tables the loader reads lie
// inside the file, and DLLStart is exported as code of the DLL's own in an executable section.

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

// Byte positions and values of the PE32+ format; a field's position is from the start of its record.
namespace pe
{
constexpr std::uint8_t DosMagic[] = {'M', 'Z'};
// Used only to name a Linux library in the message when the MZ start is missing.
constexpr std::uint8_t ElfMagic[] = {0x7F, 'E', 'L', 'F'};
// The DOS header is 64 bytes, and the 32-bit field at 0x3C holds the file offset of the PE
// signature.
constexpr std::uint64_t DosHeaderSize = 64, NewHeaderPointerAt = 0x3C;
constexpr std::uint8_t Signature[] = {'P', 'E', 0, 0};
constexpr std::uint64_t FileHeaderSize = 20;
constexpr std::uint64_t MachineAt = 0, SectionCountAt = 2, SymbolTableAt = 8, SymbolCountAt = 12,
                        OptionalHeaderSizeAt = 16, CharacteristicsAt = 18;
constexpr std::uint16_t MachineAmd64 = 0x8664, DllFlag = 0x2000;
// Each COFF symbol record is 18 bytes, and the string table after the records starts with a 4-byte
// size field.
constexpr std::uint64_t CoffSymbolSize = 18, StringTableSizeSize = 4;

// These positions are counted from the optional header: the data directory count, then the export
// directory entry, which holds its address and then its size.
constexpr std::uint64_t MagicAt = 0, DirectoryCountAt = 108, ExportDirectoryAt = 112;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
// This is the export entry's position (112) plus its 8 bytes, the least that lets ExportProblem
// read all three fields.
constexpr std::uint64_t OptionalHeaderWithExports = 120;

constexpr std::uint64_t SectionHeaderSize = 40;
constexpr std::uint64_t VirtualSizeAt = 8, VirtualAddressAt = 12, RawSizeAt = 16, RawOffsetAt = 20, SectionFlagsAt = 36;
constexpr std::uint32_t ExecuteFlag = 0x20000000;

constexpr std::uint64_t ExportDirectorySize = 40;
constexpr std::uint64_t FunctionCountAt = 20, NameCountAt = 24, FunctionsAt = 28, NamesAt = 32, OrdinalsAt = 36;
} // namespace pe

constexpr std::string_view StartName = "DLLStart";

// Returns false for an image shorter than Magic, so it never reads past the end.
bool StartsWith(Bytes Image, std::span<const std::uint8_t> Magic)
{
    return Image.size() >= Magic.size() && std::equal(Magic.begin(), Magic.end(), Image.begin());
}

// One section header row, widened to 64 bits so sums on its fields cannot wrap.
struct Section
{
    std::uint64_t Address;
    std::uint64_t VirtualSize;
    std::uint64_t RawOffset;
    std::uint64_t RawSize;
    std::uint32_t Flags;

    /// How many bytes from Address on come from the file: the raw data, unless the section is smaller.
    std::uint64_t FileBacked() const { return VirtualSize != 0 ? std::min(VirtualSize, RawSize) : RawSize; }
    // Rva is compared to Address before the subtraction, so the subtraction never wraps; for
    // example, with Address 0x1000, VirtualSize 0x200 and RawSize 0x400, FileBacked is 0x200, so
    // 0x11FF holds and 0x1200 does not.
    bool HoldsInFile(std::uint64_t Rva) const { return Rva >= Address && Rva - Address < FileBacked(); }
};

// Runs the checks in a fixed order, and each check relies on fields set by the earlier ones.
// HeaderProblem sets the header offsets and the optional header size, SectionProblem fills
// m_sections, and ExportProblem maps export addresses through those sections.
class PeModuleCheck
{
public:
    explicit PeModuleCheck(Bytes Image)
        : m_image(Image)
    {
    }

    // The first problem found is returned, and no later check runs on a file that failed an
    // earlier one.
    ModuleFileProblem Problem()
    {
        if (ModuleFileProblem Found = HeaderProblem())
        {
            return Found;
        }
        if (ModuleFileProblem Found = SectionProblem())
        {
            return Found;
        }
        if (ModuleFileProblem Found = CoffSymbolProblem())
        {
            return Found;
        }
        return ExportProblem();
    }

private:
    ModuleFileProblem HeaderProblem()
    {
        if (m_image.empty())
        {
            return "the file is empty";
        }
        // A one-byte file holding M passes this comparison and is then caught by the DOS header
        // range check, while a one-byte X fails here.
        const std::size_t Known = std::min(m_image.size(), sizeof(pe::DosMagic));
        if (!std::equal(m_image.begin(), m_image.begin() + static_cast<std::ptrdiff_t>(Known), pe::DosMagic))
        {
            if (StartsWith(m_image, pe::ElfMagic))
            {
                return "it is an ELF file, not a Windows DLL";
            }
            return "it is not a Windows DLL (it does not start with MZ)";
        }
        if (ModuleFileProblem Cut = image::RangeProblem(m_image, "the DOS header", 0, pe::DosHeaderSize))
        {
            return Cut;
        }
        // This read is in range because the DOS header range check above passed.
        const auto SignatureAt = Read<std::uint32_t>(m_image, pe::NewHeaderPointerAt);
        // The range covers the 4 signature bytes and the 20-byte file header; a 32-bit offset plus
        // 24 cannot overflow, so only a file cut short fails here.
        if (ModuleFileProblem Cut =
                image::RangeProblem(m_image, "the PE header", SignatureAt, sizeof(pe::Signature) + pe::FileHeaderSize))
        {
            return Cut;
        }
        // The subspan is valid because the range just checked starts at SignatureAt.
        if (!StartsWith(m_image.subspan(SignatureAt), pe::Signature))
        {
            return "its DOS header points to byte " + std::to_string(SignatureAt) + ", where there is no PE signature";
        }
        m_fileHeaderAt = SignatureAt + sizeof(pe::Signature);
        if (const auto Machine = Read<std::uint16_t>(m_image, m_fileHeaderAt + pe::MachineAt);
            Machine != pe::MachineAmd64)
        {
            return "it is built for machine " + image::Hex(Machine) + ", not x86-64 (0x8664)";
        }
        if ((Read<std::uint16_t>(m_image, m_fileHeaderAt + pe::CharacteristicsAt) & pe::DllFlag) == 0)
        {
            return "it is not a DLL (its file header lacks the DLL flag)";
        }
        m_optionalAt = m_fileHeaderAt + pe::FileHeaderSize;
        // The range check on the whole declared size makes every later read inside the optional
        // header stay within the file.
        m_optionalSize = Read<std::uint16_t>(m_image, m_fileHeaderAt + pe::OptionalHeaderSizeAt);
        if (ModuleFileProblem Cut = image::RangeProblem(m_image, "the optional header", m_optionalAt, m_optionalSize))
        {
            return Cut;
        }
        // The magic is read only when the header holds it; a shorter header fails the size test
        // below with its own message.
        if (m_optionalSize >= sizeof(std::uint16_t))
        {
            if (const auto Magic = Read<std::uint16_t>(m_image, m_optionalAt + pe::MagicAt); Magic != pe::Pe32PlusMagic)
            {
                return "its optional header is not PE32+ (magic " + image::Hex(Magic) + ")";
            }
        }
        // Passing this test puts the directory count and the export entry, read later, inside the
        // already checked optional header.
        if (m_optionalSize < pe::OptionalHeaderWithExports)
        {
            return "its optional header holds " + std::to_string(m_optionalSize) +
                   " bytes, too few for PE32+ with an export directory (120)";
        }
        return std::nullopt;
    }

    ModuleFileProblem SectionProblem()
    {
        // Count is 16 bits, so Count times 40 cannot overflow.
        const auto Count = Read<std::uint16_t>(m_image, m_fileHeaderAt + pe::SectionCountAt);
        if (Count == 0)
        {
            return "it has no sections";
        }
        // The section table directly follows the optional header, at its declared size.
        const std::uint64_t TableAt = m_optionalAt + m_optionalSize;
        if (ModuleFileProblem Cut =
                image::RangeProblem(m_image, "the section table", TableAt, Count * pe::SectionHeaderSize))
        {
            return Cut;
        }
        for (std::uint64_t Index = 0; Index < Count; ++Index)
        {
            const std::uint64_t At = TableAt + Index * pe::SectionHeaderSize;
            const Section Found{Read<std::uint32_t>(m_image, At + pe::VirtualAddressAt),
                                Read<std::uint32_t>(m_image, At + pe::VirtualSizeAt),
                                Read<std::uint32_t>(m_image, At + pe::RawOffsetAt),
                                Read<std::uint32_t>(m_image, At + pe::RawSizeAt),
                                Read<std::uint32_t>(m_image, At + pe::SectionFlagsAt)};
            // A section without raw data (zero-filled memory) reads nothing from the file.
            if (Found.RawSize != 0)
            {
                // Checking each section's raw data here keeps every subspan made later by
                // FileBytesAt inside the file, since FileBacked never exceeds RawSize.
                if (ModuleFileProblem Cut = image::RangeProblem(
                        m_image, "the raw data of section " + std::to_string(Index), Found.RawOffset, Found.RawSize))
                {
                    return Cut;
                }
            }
            // A section with RawSize 0 has FileBacked 0, so HoldsInFile never matches it.
            m_sections.push_back(Found);
        }
        return std::nullopt;
    }

    // The linker's symbol table follows the sections in an unstripped DLL: a file cut there is damaged too.
    ModuleFileProblem CoffSymbolProblem() const
    {
        // A zero pointer means the file has no symbol table, and there is nothing to check.
        const auto TableAt = Read<std::uint32_t>(m_image, m_fileHeaderAt + pe::SymbolTableAt);
        if (TableAt == 0)
        {
            return std::nullopt;
        }
        // A 32-bit count times 18 fits easily in 64 bits.
        const std::uint64_t TableSize =
            Read<std::uint32_t>(m_image, m_fileHeaderAt + pe::SymbolCountAt) * pe::CoffSymbolSize;
        if (ModuleFileProblem Cut = image::RangeProblem(m_image, "the COFF symbol table", TableAt, TableSize))
        {
            return Cut;
        }
        const std::uint64_t StringsAt = TableAt + TableSize;
        if (ModuleFileProblem Cut =
                image::RangeProblem(m_image, "the COFF string table", StringsAt, pe::StringTableSizeSize))
        {
            return Cut;
        }
        const auto StringsSize = Read<std::uint32_t>(m_image, StringsAt);
        // The stored size counts its own 4 bytes, so a value below 4, such as 0, still requires
        // the 4-byte field itself.
        return image::RangeProblem(m_image, "the COFF string table", StringsAt,
                                   std::max<std::uint64_t>(StringsSize, pe::StringTableSizeSize));
    }

    /// The file bytes from image address Rva to the end of its section's file data; empty when no section's
    /// file data holds Rva.
    Bytes FileBytesAt(std::uint64_t Rva) const
    {
        // Sections are tried in table order, and the first one whose file data holds Rva is used.
        for (const Section& Candidate : m_sections)
        {
            if (Candidate.HoldsInFile(Rva))
            {
                const std::uint64_t Into = Rva - Candidate.Address;
                // This stays inside the file because that section's raw data range was checked in
                // SectionProblem.
                return m_image.subspan(Candidate.RawOffset + Into, Candidate.FileBacked() - Into);
            }
        }
        return {};
    }

    /// The file offset of Size bytes at image address Rva, all in one section's file data.
    std::optional<std::uint64_t> FileOffsetOf(std::uint64_t Rva, std::uint64_t Size) const
    {
        const Bytes Mapped = FileBytesAt(Rva);
        // Requiring Size bytes of the same section keeps a whole table inside one section's file
        // data.
        if (Mapped.empty() || Mapped.size() < Size)
        {
            return std::nullopt;
        }
        // The file offset is recovered as the distance from the image's start.
        return static_cast<std::uint64_t>(Mapped.data() - m_image.data());
    }

    ModuleFileProblem ExportProblem() const
    {
        // These reads fall inside the optional header, which HeaderProblem required to hold at
        // least 120 bytes.
        const auto DirectoryCount = Read<std::uint32_t>(m_image, m_optionalAt + pe::DirectoryCountAt);
        const auto DirectoryRva = Read<std::uint32_t>(m_image, m_optionalAt + pe::ExportDirectoryAt);
        const auto DirectorySize = Read<std::uint32_t>(m_image, m_optionalAt + pe::ExportDirectoryAt + 4);
        if (DirectoryCount == 0 || DirectoryRva == 0 || DirectorySize == 0)
        {
            return "it exports nothing (it has no export directory)";
        }
        // The whole 40-byte directory must lie in one section before any of its fields is read.
        const std::optional<std::uint64_t> DirectoryAt = FileOffsetOf(DirectoryRva, pe::ExportDirectorySize);
        if (!DirectoryAt)
        {
            return "its export directory lies outside the file data of every section";
        }
        const auto FunctionCount = Read<std::uint32_t>(m_image, *DirectoryAt + pe::FunctionCountAt);
        const auto NameCount = Read<std::uint32_t>(m_image, *DirectoryAt + pe::NameCountAt);
        if (NameCount == 0)
        {
            return "it exports no DLLStart";
        }
        // NameCount is 32 bits, so the table sizes computed here cannot overflow 64 bits.
        const std::optional<std::uint64_t> NamesAt =
            FileOffsetOf(Read<std::uint32_t>(m_image, *DirectoryAt + pe::NamesAt), NameCount * std::uint64_t{4});
        if (!NamesAt)
        {
            return "its export name table lies outside the file data of every section";
        }
        const std::optional<std::uint64_t> OrdinalsAt =
            FileOffsetOf(Read<std::uint32_t>(m_image, *DirectoryAt + pe::OrdinalsAt), NameCount * std::uint64_t{2});
        if (!OrdinalsAt)
        {
            return "its export ordinal table lies outside the file data of every section";
        }
        // With no functions there is no address table; the placeholder offset 0 is never read,
        // because every ordinal is then at least FunctionCount and is rejected first.
        const std::optional<std::uint64_t> FunctionsAt =
            FunctionCount == 0 ? std::optional<std::uint64_t>(0)
                               : FileOffsetOf(Read<std::uint32_t>(m_image, *DirectoryAt + pe::FunctionsAt),
                                              FunctionCount * std::uint64_t{4});
        if (!FunctionsAt)
        {
            return "its export address table lies outside the file data of every section";
        }

        bool bFound = false;
        for (std::uint64_t Index = 0; Index < NameCount; ++Index)
        {
            // The name's bytes run to the end of its section's file data, so the search for the
            // terminator cannot leave that section.
            const Bytes Name = FileBytesAt(Read<std::uint32_t>(m_image, *NamesAt + Index * 4));
            if (Name.empty())
            {
                return "export name " + std::to_string(Index) + " lies outside the file data of every section";
            }
            const auto End = std::find(Name.begin(), Name.end(), std::uint8_t{0});
            if (End == Name.end())
            {
                return "export name " + std::to_string(Index) + " runs past the file data of its section";
            }
            // Comparing up to the terminator makes a match exact: a longer name such as DLLStartX
            // differs in length.
            if (!std::equal(Name.begin(), End, StartName.begin(), StartName.end()))
            {
                continue;
            }
            // The loader may find any of several entries of one name: each must be code.
            const auto Entry = Read<std::uint16_t>(m_image, *OrdinalsAt + Index * 2);
            // An ordinal is an index into the export address table and must lie below its count.
            if (Entry >= FunctionCount)
            {
                return "its DLLStart export points past its export address table (entry " + std::to_string(Entry) +
                       " of " + std::to_string(FunctionCount) + ")";
            }
            // This read is in range because Entry is less than FunctionCount and the table was
            // mapped for FunctionCount entries.
            const auto Rva = Read<std::uint32_t>(m_image, *FunctionsAt + std::uint64_t{Entry} * 4);
            // An address inside the export directory is the text "OTHER.Name" of a forwarder, not code.
            if (Rva >= DirectoryRva && Rva - DirectoryRva < DirectorySize)
            {
                return "its DLLStart is forwarded to another DLL, not code of its own";
            }
            // The address must be both in an executable section and inside that section's
            // file-backed bytes.
            if (std::none_of(m_sections.begin(), m_sections.end(), [Rva](const Section& Candidate) {
                    return (Candidate.Flags & pe::ExecuteFlag) != 0 && Candidate.HoldsInFile(Rva);
                }))
            {
                return "its DLLStart lies outside every executable section";
            }
            // The loop does not stop at a match, so any later entry with the same name is checked
            // too.
            bFound = true;
        }
        if (!bFound)
        {
            return "it exports no DLLStart";
        }
        return std::nullopt;
    }

    // These are the bytes under check, held for the object's lifetime.
    Bytes m_image;
    // The sections in table order, all with raw data inside the file, as used to map export
    // addresses.
    std::vector<Section> m_sections;
    // The file offset of the COFF file header, just past the PE signature.
    std::uint64_t m_fileHeaderAt = 0;
    std::uint64_t m_optionalAt = 0;
    // The optional header's size as the file header declares it; the section table starts right
    // after it.
    std::uint64_t m_optionalSize = 0;
};
} // namespace

ModuleFileProblem FindPeModuleProblem(std::span<const std::uint8_t> Image)
{
    // A fresh object is used for each image, so no section list carries over from another call.
    return PeModuleCheck(Image).Problem();
}
} // namespace xhost
