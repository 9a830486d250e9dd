#pragma once
// Small module files written byte by byte, for the checks of module files: an x86-64 ELF shared
// library and an x86-64 PE32+ DLL, each with DLLStart as a function in code. Every part sits at a
// fixed, named position so that a test can change one field. The layouts are written here on their
// own, not taken from the checks, so a wrong position in either shows as a failed test.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace xtest
{
/// File bytes with little-endian writes.
struct ImageBytes
{
    std::vector<std::uint8_t> Bytes;

    void Put8(std::size_t At, std::uint8_t Value) { Bytes.at(At) = Value; }
    void Put16(std::size_t At, std::uint16_t Value) { PutLittleEndian(At, Value, 2); }
    void Put32(std::size_t At, std::uint32_t Value) { PutLittleEndian(At, Value, 4); }
    void Put64(std::size_t At, std::uint64_t Value) { PutLittleEndian(At, Value, 8); }
    void PutText(std::size_t At, std::string_view Text)
    {
        for (std::size_t Index = 0; Index < Text.size(); ++Index)
        {
            Put8(At + Index, static_cast<std::uint8_t>(Text[Index]));
        }
    }

private:
    void PutLittleEndian(std::size_t At, std::uint64_t Value, std::size_t Size)
    {
        for (std::size_t Byte = 0; Byte < Size; ++Byte)
        {
            Put8(At + Byte, static_cast<std::uint8_t>(Value >> (8 * Byte)));
        }
    }
};

/// A 656-byte ELF shared library: three program headers (code R+X at address 0x10000, data R+W at
/// 0x20000 with a zero-filled tail, dynamic), four sections (null, .text, .dynsym, .dynstr) and
/// three dynamic symbols (null, DLLStart a global function at the start of the code, Variable a
/// global object). Addresses differ from file offsets, so mixing the two shows.
struct SmallElf : ImageBytes
{
    // ELF header fields.
    static constexpr std::size_t Class = 4, Data = 5, IdentVersion = 6, Type = 16, Machine = 18, Version = 20;
    static constexpr std::size_t ProgramHeaderOffset = 32, SectionHeaderOffset = 40, ProgramHeaderSize = 54,
                                 ProgramHeaderCount = 56, SectionHeaderSize = 58, SectionHeaderCount = 60;
    // Program header fields, from SegmentAt(i).
    static constexpr std::size_t SegmentType = 0, SegmentFlags = 4, SegmentOffset = 8, SegmentAddress = 16,
                                 SegmentFileSize = 32, SegmentMemorySize = 40;
    // Section header fields, from SectionAt(i).
    static constexpr std::size_t SectionType = 4, SectionOffset = 24, SectionSize = 32, SectionLink = 40,
                                 SectionEntrySize = 56;
    // Symbol fields, from SymbolAt(i).
    static constexpr std::size_t SymbolName = 0, SymbolInfo = 4, SymbolSection = 6, SymbolValue = 8;

    static constexpr std::size_t ProgramHeadersAt = 64, CodeAt = 256, DataAt = 272, DynamicAt = 288, StringsAt = 304,
                                 SymbolsAt = 328, SectionHeadersAt = 400, FileSize = 656;
    static constexpr std::size_t StringsSize = 19, CodeSize = 16;
    static constexpr std::uint64_t CodeAddress = 0x10000, DataAddress = 0x20000;
    static constexpr std::uint64_t StartAddress = CodeAddress + CodeAt;
    static constexpr std::size_t CodeSegment = 0, DataSegment = 1, DynamicSegmentIndex = 2;
    static constexpr std::size_t TextSection = 1, SymbolSectionIndex = 2, StringSectionIndex = 3;
    static constexpr std::size_t StartSymbol = 1, VariableSymbol = 2;
    // The name offsets in the string table "\0DLLStart\0Variable\0".
    static constexpr std::uint32_t StartName = 1, VariableName = 10;

    static constexpr std::size_t SegmentAt(std::size_t Index) { return ProgramHeadersAt + Index * 56; }
    static constexpr std::size_t SectionAt(std::size_t Index) { return SectionHeadersAt + Index * 64; }
    static constexpr std::size_t SymbolAt(std::size_t Index) { return SymbolsAt + Index * 24; }

    SmallElf()
    {
        Bytes.assign(FileSize, 0);
        PutText(0, "\x7F"
                   "ELF");
        Put8(Class, 2);
        Put8(Data, 1);
        Put8(IdentVersion, 1);
        Put16(Type, 3);
        Put16(Machine, 62);
        Put32(Version, 1);
        Put64(ProgramHeaderOffset, ProgramHeadersAt);
        Put64(SectionHeaderOffset, SectionHeadersAt);
        Put16(52, 64); // header size
        Put16(ProgramHeaderSize, 56);
        Put16(ProgramHeaderCount, 3);
        Put16(SectionHeaderSize, 64);
        Put16(SectionHeaderCount, 4);

        PutSegment(CodeSegment, 1, 5, 0, CodeAddress, DataAt, DataAt);
        PutSegment(DataSegment, 1, 6, DataAt, DataAddress, 32, 64);
        PutSegment(DynamicSegmentIndex, 2, 6, DynamicAt, DataAddress + (DynamicAt - DataAt), 16, 16);

        Bytes[CodeAt] = 0xC3; // ret
        PutText(StringsAt + StartName, "DLLStart");
        PutText(StringsAt + VariableName, "Variable");
        PutSymbol(StartSymbol, StartName, 0x12, TextSection, StartAddress);      // global function
        PutSymbol(VariableSymbol, VariableName, 0x11, TextSection, DataAddress); // global object

        PutSection(TextSection, 1, CodeAt, CodeSize, 0, 0);
        PutSection(SymbolSectionIndex, 11, SymbolsAt, 3 * 24, StringSectionIndex, 24);
        PutSection(StringSectionIndex, 3, StringsAt, StringsSize, 0, 0);
    }

private:
    void PutSegment(std::size_t Index, std::uint32_t SegmentKind, std::uint32_t Flags, std::uint64_t Offset,
                    std::uint64_t Address, std::uint64_t FileBytes, std::uint64_t MemoryBytes)
    {
        const std::size_t At = SegmentAt(Index);
        Put32(At + SegmentType, SegmentKind);
        Put32(At + SegmentFlags, Flags);
        Put64(At + SegmentOffset, Offset);
        Put64(At + SegmentAddress, Address);
        Put64(At + 24, Address); // physical address
        Put64(At + SegmentFileSize, FileBytes);
        Put64(At + SegmentMemorySize, MemoryBytes);
        Put64(At + 48, 8); // alignment
    }
    void PutSection(std::size_t Index, std::uint32_t SectionKind, std::uint64_t Offset, std::uint64_t Size,
                    std::uint32_t Link, std::uint64_t EntrySize)
    {
        const std::size_t At = SectionAt(Index);
        Put32(At + SectionType, SectionKind);
        Put64(At + SectionOffset, Offset);
        Put64(At + SectionSize, Size);
        Put32(At + SectionLink, Link);
        Put64(At + SectionEntrySize, EntrySize);
    }
    void PutSymbol(std::size_t Index, std::uint32_t Name, std::uint8_t Info, std::uint16_t Section, std::uint64_t Value)
    {
        const std::size_t At = SymbolAt(Index);
        Put32(At + SymbolName, Name);
        Put8(At + SymbolInfo, Info);
        Put16(At + SymbolSection, Section);
        Put64(At + SymbolValue, Value);
        Put64(At + 16, 4); // size
    }
};

/// A 640-byte PE32+ DLL: DOS header, PE header, an optional header with 16 data directories, three
/// sections (.text R+X at 0x1000, .edata at 0x2000 holding the export directory, .data at 0x3000)
/// and one export, DLLStart, at the start of .text.
struct SmallPe : ImageBytes
{
    static constexpr std::size_t NewHeaderPointer = 0x3C, SignatureAt = 64, FileHeaderAt = 68, OptionalHeaderAt = 88,
                                 SectionTableAt = 328, TextAt = 512, ExportsAt = 528, DataAt = 624, FileSize = 640;
    // File header fields, from FileHeaderAt.
    static constexpr std::size_t Machine = 0, SectionCount = 2, SymbolTable = 8, SymbolCount = 12,
                                 OptionalHeaderSize = 16, Characteristics = 18;
    // Optional header fields, from OptionalHeaderAt.
    static constexpr std::size_t Magic = 0, DirectoryCount = 108, ExportDirectoryRva = 112, ExportDirectorySize = 116;
    // Section header fields, from SectionAt(i).
    static constexpr std::size_t VirtualSize = 8, VirtualAddress = 12, RawSize = 16, RawOffset = 20, SectionFlags = 36;
    // Export directory fields, from ExportsAt.
    static constexpr std::size_t FunctionCount = 20, NameCount = 24, Functions = 28, Names = 32, Ordinals = 36;
    // What follows the export directory in .edata, from ExportsAt.
    static constexpr std::size_t FunctionTable = 40, NameTable = 44, OrdinalTable = 48, StartNameText = 52,
                                 DllNameText = 61, ForwardText = 71, ExportsSize = 86, ExportsRawSize = 96;
    static constexpr std::uint32_t TextRva = 0x1000, ExportsRva = 0x2000, DataRva = 0x3000;
    static constexpr std::uint32_t TextSize = 16, DataSize = 16;
    static constexpr std::size_t TextSection = 0, ExportSection = 1, DataSection = 2;
    static constexpr std::uint32_t ExecuteCodeRead = 0x60000020, ReadData = 0x40000040, ReadWriteData = 0xC0000040;

    static constexpr std::size_t SectionAt(std::size_t Index) { return SectionTableAt + Index * 40; }

    SmallPe()
    {
        Bytes.assign(FileSize, 0);
        PutText(0, "MZ");
        Put32(NewHeaderPointer, SignatureAt);
        PutText(SignatureAt, std::string_view("PE\0\0", 4));
        Put16(FileHeaderAt + Machine, 0x8664);
        Put16(FileHeaderAt + SectionCount, 3);
        Put16(FileHeaderAt + OptionalHeaderSize, 240);
        Put16(FileHeaderAt + Characteristics, 0x2022); // DLL, executable image, large addresses

        Put16(OptionalHeaderAt + Magic, 0x20B);
        Put64(OptionalHeaderAt + 24, 0x180000000); // image base
        Put32(OptionalHeaderAt + 32, 0x1000);      // section alignment
        Put32(OptionalHeaderAt + 36, 0x10);        // file alignment
        Put32(OptionalHeaderAt + 56, 0x4000);      // image size
        Put32(OptionalHeaderAt + 60, TextAt);      // headers size
        Put16(OptionalHeaderAt + 68, 3);           // console subsystem
        Put32(OptionalHeaderAt + DirectoryCount, 16);
        Put32(OptionalHeaderAt + ExportDirectoryRva, ExportsRva);
        Put32(OptionalHeaderAt + ExportDirectorySize, ExportsSize);

        PutSection(TextSection, ".text", TextSize, TextRva, TextSize, TextAt, ExecuteCodeRead);
        PutSection(ExportSection, ".edata", ExportsSize, ExportsRva, ExportsRawSize, ExportsAt, ReadData);
        PutSection(DataSection, ".data", DataSize, DataRva, DataSize, DataAt, ReadWriteData);

        Bytes[TextAt] = 0xC3; // ret
        Put32(ExportsAt + 12, ExportsRva + DllNameText);
        Put32(ExportsAt + 16, 1); // ordinal base
        Put32(ExportsAt + FunctionCount, 1);
        Put32(ExportsAt + NameCount, 1);
        Put32(ExportsAt + Functions, ExportsRva + FunctionTable);
        Put32(ExportsAt + Names, ExportsRva + NameTable);
        Put32(ExportsAt + Ordinals, ExportsRva + OrdinalTable);
        Put32(ExportsAt + FunctionTable, TextRva);
        Put32(ExportsAt + NameTable, ExportsRva + StartNameText);
        Put16(ExportsAt + OrdinalTable, 0);
        PutText(ExportsAt + StartNameText, "DLLStart");
        PutText(ExportsAt + DllNameText, "small.dll");
        PutText(ExportsAt + ForwardText, "OTHER.DLLStart");
    }

private:
    void PutSection(std::size_t Index, std::string_view Name, std::uint32_t Size, std::uint32_t Rva,
                    std::uint32_t RawBytes, std::uint32_t RawAt, std::uint32_t Flags)
    {
        const std::size_t At = SectionAt(Index);
        PutText(At, Name);
        Put32(At + VirtualSize, Size);
        Put32(At + VirtualAddress, Rva);
        Put32(At + RawSize, RawBytes);
        Put32(At + RawOffset, RawAt);
        Put32(At + SectionFlags, Flags);
    }
};
} // namespace xtest
