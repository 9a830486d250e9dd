/*
 * Routes the in-process module's messages to standard error, or turns them off, by handing
 * XJobModule::SetMessageSink a record. It also lists the names a shared library exports. On
 * Windows the list is read straight from the mapped library's export directory. Elsewhere it is
 * parsed from the output of nm. Both return a sorted set, so a test can compare it whole with an
 * expected set.
 */
#include "TestSupport.h"

#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"
#include "MessageSinks.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#    define WIN32_LEAN_AND_MEAN
#    include <windows.h>
#endif

namespace xtest
{
void InstallStderrSinkInProcess()
{
    // EXPECT_CHECK_FAILS calls this inside the death-test child, so the child's standard error
    // carries the check's lines for the matcher to compare.
    const MessageSinkRecord Record{&xhost::StderrSink};
    XJobModule::SetMessageSink(&Record);
}

void RemoveSinkInProcess()
{
    // A record whose sink is null is what switches the messages off.
    const MessageSinkRecord Record{nullptr};
    XJobModule::SetMessageSink(&Record);
}

#if defined(_WIN32)
// Reads the export directory of the mapped image: every exported name, whatever the loader resolves.
std::set<std::string> ExportedNames(const std::string& LibraryPath)
{
    // DONT_RESOLVE_DLL_REFERENCES maps the image without running its entry point or loading its
    // dependencies, so only its headers and tables are read here. A path that cannot be mapped
    // throws.
    const HMODULE Module = LoadLibraryExA(LibraryPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (Module == nullptr)
    {
        throw std::runtime_error("cannot map '" + LibraryPath + "'");
    }
    const auto* Base = reinterpret_cast<const unsigned char*>(Module);
    const auto* Dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Base);
    const auto* Nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(Base + Dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& Directory = Nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> Names;
    // A library with no export directory gives an empty set.
    if (Directory.VirtualAddress != 0 && Directory.Size != 0)
    {
        const auto* Exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(Base + Directory.VirtualAddress);
        const auto* Functions = reinterpret_cast<const DWORD*>(Base + Exports->AddressOfFunctions);
        const auto* NameAddresses = reinterpret_cast<const DWORD*>(Base + Exports->AddressOfNames);
        const auto* NameOrdinals = reinterpret_cast<const WORD*>(Base + Exports->AddressOfNameOrdinals);
        std::set<DWORD> Named;
        for (DWORD Index = 0; Index < Exports->NumberOfNames; ++Index)
        {
            Names.insert(reinterpret_cast<const char*>(Base + NameAddresses[Index]));
            // NameOrdinals holds, for each name, an index into Functions; collecting these marks
            // which function slots already have a name.
            Named.insert(NameOrdinals[Index]);
        }
        // An export without a name (by ordinal only) leaves the module too.
        for (DWORD Index = 0; Index < Exports->NumberOfFunctions; ++Index)
        {
            if (Functions[Index] != 0 && !Named.contains(Index))
            {
                std::string Ordinal = "#";
                // The ordinal is the slot index plus the directory's Base: for example, Base 1 and
                // slot 4 give "#5". Empty slots (address 0) were skipped above.
                Ordinal += std::to_string(Exports->Base + Index);
                Names.insert(std::move(Ordinal));
            }
        }
    }
    FreeLibrary(Module);
    return Names;
}
#else
std::set<std::string> ExportedNames(const std::string& LibraryPath)
{
    // nm -D --defined-only prints one line per defined dynamic symbol: its address, a type letter
    // and its name.
    const std::string Command = "nm -D --defined-only '" + LibraryPath + "'";
    // With pclose as the deleter, the pipe is closed on every return. If nm itself fails, it
    // prints no lines and the set comes back empty instead of throwing.
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(Command.c_str(), "r"), pclose);
    if (Pipe == nullptr)
    {
        throw std::runtime_error("cannot run " + Command);
    }
    std::set<std::string> Names;
    char Line[512];
    while (std::fgets(Line, sizeof(Line), Pipe.get()) != nullptr)
    {
        char Address[64], Kind[8], Name[400];
        // Only lines with all three fields count, and a name longer than 399 characters is cut to
        // its first 399.
        if (std::sscanf(Line, "%63s %7s %399s", Address, Kind, Name) == 3)
        {
            Names.insert(Name);
        }
    }
    return Names;
}
#endif
} // namespace xtest
