// Writes the module_file target's seed corpus, or checks it: the small hand-written ELF and PE images
// that pass their check, and near misses of each, refused for one named reason. The check mode, a
// CTest test, makes sure every stored seed still gets its verdict when the checks change.
//
//   MakeModuleFileSeeds fuzz/corpus/module_file           write the seeds
//   MakeModuleFileSeeds --check fuzz/corpus/module_file   check the stored seeds

#include "ModuleFileCheck.h"
#include "SmallModuleImages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using xtest::SmallElf;
using xtest::SmallPe;

constexpr const char* Passes = "(passes)";

struct Seed
{
    const char* Name;
    std::function<std::vector<std::uint8_t>()> Make;
    xhost::ModuleFileProblem (*Check)(std::span<const std::uint8_t>);
    const char* Verdict;
};

std::vector<std::uint8_t> Elf(const std::function<void(SmallElf&)>& Change)
{
    SmallElf Image;
    Change(Image);
    return Image.Bytes;
}

std::vector<std::uint8_t> Pe(const std::function<void(SmallPe&)>& Change)
{
    SmallPe Image;
    Change(Image);
    return Image.Bytes;
}

const std::vector<Seed>& Seeds()
{
    using E = SmallElf;
    using P = SmallPe;
    static const std::vector<Seed> List{
        {"elf-module", [] { return Elf([](E&) {}); }, &xhost::FindElfModuleProblem, Passes},
        {"elf-dllstart-variable",
         [] { return Elf([](E& I) { I.Put8(E::SymbolAt(E::StartSymbol) + E::SymbolInfo, 0x11); }); },
         &xhost::FindElfModuleProblem, "its DLLStart is a variable, not a function"},
        {"elf-dllstart-in-data",
         [] { return Elf([](E& I) { I.Put64(E::SymbolAt(E::StartSymbol) + E::SymbolValue, E::DataAddress); }); },
         &xhost::FindElfModuleProblem, "its DLLStart lies outside every executable segment"},
        {"elf-cut-in-section-headers", [] { return Elf([](E& I) { I.Bytes.resize(600); }); },
         &xhost::FindElfModuleProblem, "the file is cut short: the section header table ends at byte 656 of 600"},
        {"pe-module", [] { return Pe([](P&) {}); }, &xhost::FindPeModuleProblem, Passes},
        {"pe-forwarded-dllstart",
         [] { return Pe([](P& I) { I.Put32(P::ExportsAt + P::FunctionTable, P::ExportsRva + P::ForwardText); }); },
         &xhost::FindPeModuleProblem, "its DLLStart is forwarded to another DLL, not code of its own"},
        {"pe-dllstart-in-data", [] { return Pe([](P& I) { I.Put32(P::ExportsAt + P::FunctionTable, P::DataRva); }); },
         &xhost::FindPeModuleProblem, "its DLLStart lies outside every executable section"},
        {"pe-cut-in-export-data", [] { return Pe([](P& I) { I.Bytes.resize(560); }); }, &xhost::FindPeModuleProblem,
         "the file is cut short: the raw data of section 1 ends at byte 624 of 560"},
    };
    return List;
}

std::string VerdictOf(const Seed& Wanted, std::span<const std::uint8_t> Bytes)
{
    const xhost::ModuleFileProblem Problem = Wanted.Check(Bytes);
    return Problem ? *Problem : Passes;
}

int Write(const fs::path& Folder)
{
    fs::create_directories(Folder);
    for (const Seed& Wanted : Seeds())
    {
        const std::vector<std::uint8_t> Bytes = Wanted.Make();
        std::ofstream(Folder / Wanted.Name, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        std::printf("%s: %zu bytes, %s\n", Wanted.Name, Bytes.size(), VerdictOf(Wanted, Bytes).c_str());
    }
    return 0;
}

int Check(const fs::path& Folder)
{
    int Failures = 0;
    for (const Seed& Wanted : Seeds())
    {
        std::ifstream In(Folder / Wanted.Name, std::ios::binary);
        const std::vector<char> Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        const std::vector<std::uint8_t> Bytes(Text.begin(), Text.end());
        const std::string Verdict = VerdictOf(Wanted, Bytes);
        if (!In.is_open() || Verdict != Wanted.Verdict)
        {
            std::fprintf(stderr, "seed %s is missing or gets \"%s\", not \"%s\": write the seeds again\n", Wanted.Name,
                         Verdict.c_str(), Wanted.Verdict);
            ++Failures;
        }
    }
    std::printf("%zu seeds checked, %d failed\n", Seeds().size(), Failures);
    return Failures == 0 ? 0 : 1;
}
} // namespace

int main(int Argc, char** Argv)
{
    const std::vector<std::string> Args(Argv + 1, Argv + Argc);
    constexpr const char* Usage = "usage: MakeModuleFileSeeds [--check] <corpus folder>\n";
    if (Args.size() == 1 && (Args[0] == "--help" || Args[0] == "-h"))
    {
        std::printf("%s", Usage);
        return 0;
    }
    // A folder is never taken from something that looks like an option.
    if (Args.size() == 1 && !Args[0].starts_with('-'))
    {
        return Write(Args[0]);
    }
    if (Args.size() == 2 && Args[0] == "--check" && !Args[1].starts_with('-'))
    {
        return Check(Args[1]);
    }
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
