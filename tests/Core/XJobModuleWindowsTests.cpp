// What the Windows loader sees of the module: DllMain turns off thread notifications for it, and it
// needs no DLL beside the system's own.

#include "ModuleLoader.h"
#include "TestSupport.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The loader's record of a module keeps its flags at byte 0x68 on x64; DisableThreadLibraryCalls
// sets the "don't call for threads" bit there.
constexpr std::size_t LoaderEntryFlagsOffset = 0x68;
constexpr ULONG DontCallForThreads = 0x00040000;

const PEB* ProcessEnvironmentBlock()
{
    using QueryFunction = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    const auto Query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION Information{};
    if (Query == nullptr ||
        Query(GetCurrentProcess(), ProcessBasicInformation, &Information, sizeof(Information), nullptr) != 0)
    {
        return nullptr;
    }
    return Information.PebBaseAddress;
}

const LDR_DATA_TABLE_ENTRY* FindLoaderEntry(HMODULE Module)
{
    const PEB* Peb = ProcessEnvironmentBlock();
    if (Peb == nullptr)
    {
        return nullptr;
    }
    const LIST_ENTRY* Head = &Peb->Ldr->InMemoryOrderModuleList;
    for (const LIST_ENTRY* Link = Head->Flink; Link != Head; Link = Link->Flink)
    {
        const auto* Entry = CONTAINING_RECORD(Link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
        if (Entry->DllBase == Module)
        {
            return Entry;
        }
    }
    return nullptr;
}

ULONG LoaderFlags(HMODULE Module)
{
    const LDR_DATA_TABLE_ENTRY* Entry = FindLoaderEntry(Module);
    if (Entry == nullptr)
    {
        ADD_FAILURE() << "module not in the loader's list";
        return 0;
    }
    ULONG Flags;
    std::memcpy(&Flags, reinterpret_cast<const unsigned char*>(Entry) + LoaderEntryFlagsOffset, sizeof(Flags));
    return Flags;
}

HMODULE ModuleOf(const void* Address)
{
    HMODULE Module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(Address), &Module);
    return Module;
}

TEST(DllMain, TurnsOffThreadNotifications)
{
    const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
    const HMODULE Handle = ModuleOf(reinterpret_cast<const void*>(Module.Start()));
    ASSERT_NE(Handle, nullptr);
    EXPECT_NE(LoaderFlags(Handle) & DontCallForThreads, 0u);
    // The test program itself never asked for that: the bit is the module's own doing.
    EXPECT_EQ(LoaderFlags(GetModuleHandleA(nullptr)) & DontCallForThreads, 0u);
}
// The names of the DLLs the image at Path imports, read from its import directory.
std::vector<std::string> ImportedDlls(const std::string& Path)
{
    const HMODULE Module = LoadLibraryExA(Path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (Module == nullptr)
    {
        ADD_FAILURE() << "cannot map " << Path;
        return {};
    }
    const auto* Base = reinterpret_cast<const unsigned char*>(Module);
    const auto* Nt =
        reinterpret_cast<const IMAGE_NT_HEADERS64*>(Base + reinterpret_cast<const IMAGE_DOS_HEADER*>(Base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& Directory = Nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> Names;
    if (Directory.VirtualAddress != 0)
    {
        for (const auto* Import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(Base + Directory.VirtualAddress);
             Import->Name != 0; ++Import)
        {
            Names.emplace_back(reinterpret_cast<const char*>(Base + Import->Name));
        }
    }
    FreeLibrary(Module);
    return Names;
}

TEST(DllImports, OnlyDllsOfTheSystemDirectory)
{
    char SystemDirectory[MAX_PATH] = {};
    ASSERT_NE(GetSystemDirectoryA(SystemDirectory, MAX_PATH), 0u);
    const std::vector<std::string> Names = ImportedDlls(XARC_MODULE_PATH);
    EXPECT_FALSE(Names.empty());
    for (const std::string& Name : Names)
    {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(SystemDirectory) / Name))
            << Name << " is not a system DLL: link its library statically";
    }
}
} // namespace
