// Loading module files: clear errors that name the file, never a crash, whatever the file holds.

#include "CaseTables.h"
#include "ModuleFileCheck.h"
#include "ModuleLoader.h"
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string LoadError(const std::string& Path)
{
    try
    {
        xhost::LoadedModule::Load(Path);
    }
    catch (const xhost::ModuleError& Error)
    {
        return Error.what();
    }
    return "";
}

TEST(ModuleLoader, LoadsTheBuiltModule)
{
    const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
    EXPECT_NE(Module.JobEntry(), nullptr);
    EXPECT_NE(Module.SetMessageSink(), nullptr);
    EXPECT_EQ(Module.Path(), XARC_MODULE_PATH);
}

// ---- files that are no module: one error naming the file, before the system loader sees them ----

std::string BuiltModuleBytes()
{
    std::ifstream File(XARC_MODULE_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

/// A bad module file and the error loading it gives.
struct BadModule
{
    const char* Name;
    /// Makes the file in Folder; returns the path to load.
    std::function<std::string(const fs::path& Folder)> Make;
    /// The error, for the path Make returned.
    std::function<std::string(const std::string& Path)> Error;
};

XTEST_PRINT_CASE_BY_NAME(BadModule)

std::string Write(const fs::path& Folder, const std::string& Name, const std::string& Bytes)
{
    const fs::path Path = Folder / Name;
    std::ofstream(Path, std::ios::binary) << Bytes;
    return Path.string();
}

auto CannotLoad(const std::string& Why)
{
    return [Why](const std::string& Path) { return "cannot load job module '" + Path + "': " + Why; };
}

auto NotAModule(const std::string& Why)
{
    return [Why](const std::string& Path) { return "'" + Path + "' is not a job module: " + Why; };
}

#if defined(_WIN32)
constexpr const char* NotAModuleFile = "it is not a Windows DLL (it does not start with MZ)";
constexpr const char* DLLStartVariable = "its DLLStart lies outside every executable section";
constexpr const char* CutInFirstHeader = "the file is cut short: the DOS header ends at byte 64 of 40";
#else
constexpr const char* NotAModuleFile = "it is not an ELF file (it does not start with the ELF magic number)";
constexpr const char* DLLStartVariable = "its DLLStart is a variable, not a function";
constexpr const char* CutInFirstHeader = "the file is cut short: the ELF header ends at byte 64 of 40";
#endif

/// Cuts the built module to the length CutLength gives for its size; expects it refused as cut short of that.
BadModule CutModule(const char* Name, std::function<std::size_t(std::size_t Size)> CutLength)
{
    return {Name,
            [CutLength](const fs::path& Folder) {
                const std::string Module = BuiltModuleBytes();
                return Write(Folder, "cut.module", Module.substr(0, CutLength(Module.size())));
            },
            [](const std::string& Path) {
                // The part named depends on the build's layout; that every cut is named is tested with the check.
                const std::vector<std::uint8_t> Cut = xhost::ReadModuleFile(Path);
                const std::string Verdict = xhost::FindNativeModuleProblem(Cut).value_or("(passes)");
                EXPECT_THAT(Verdict, testing::StartsWith("the file is cut short: "));
                EXPECT_THAT(Verdict, testing::EndsWith(" of " + std::to_string(Cut.size())));
                return "'" + Path + "' is not a job module: " + Verdict;
            }};
}

const std::vector<BadModule> BadModules{
    {"Missing", [](const fs::path& Folder) { return (Folder / "no-such-module").string(); },
     CannotLoad("there is no such file")},
    {"Folder", [](const fs::path& Folder) { return Folder.string(); }, CannotLoad("it is a folder, not a file")},
    {"OverTheSizeLimit",
     [](const fs::path& Folder) {
         const std::string Path = Write(Folder, "huge.module", "");
         fs::resize_file(Path, xhost::MaxModuleFileSize + 1); // sparse: no disk space taken
         return Path;
     },
     CannotLoad("the file holds more than the 536870912 bytes a module may have")},
    {"Empty", [](const fs::path& Folder) { return Write(Folder, "empty.module", ""); },
     NotAModule("the file is empty")},
    {"Text", [](const fs::path& Folder) { return Write(Folder, "text.module", "not a module at all\n"); },
     NotAModule(NotAModuleFile)},
    {"DLLStartIsAVariable", [](const fs::path&) { return std::string(XARC_DLLSTART_VARIABLE_MODULE); },
     NotAModule(DLLStartVariable)},
    {"NoDLLStart", [](const fs::path&) { return std::string(XARC_NO_DLLSTART_MODULE); },
     NotAModule("it exports no DLLStart")},
    {"CutInTheFirstHeader",
     [](const fs::path& Folder) { return Write(Folder, "cut.module", BuiltModuleBytes().substr(0, 40)); },
     NotAModule(CutInFirstHeader)},
    CutModule("CutAt4096", [](std::size_t) { return 4096; }),
    CutModule("CutByOneByte", [](std::size_t Size) { return Size - 1; }),
};

class BadModuleFile : public testing::TestWithParam<BadModule>
{
protected:
    void SetUp() override
    {
        Folder = fs::temp_directory_path() /
                 ("xarc_bad_module_" + std::string(GetParam().Name) + "_" + std::to_string(std::random_device()()));
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    fs::path Folder;
};

TEST_P(BadModuleFile, IsOneErrorNamingTheFile)
{
    const std::string Path = GetParam().Make(Folder);
    EXPECT_EQ(LoadError(Path), GetParam().Error(Path));
}

INSTANTIATE_TEST_SUITE_P(Load, BadModuleFile, testing::ValuesIn(BadModules), xtest::CaseName());

#if !defined(_WIN32)
// A device or a pipe could be endless or block the reader.
TEST(ModuleLoader, FilesThatAreNotRegularAreRefused)
{
    EXPECT_EQ(LoadError("/dev/zero"), "cannot load job module '/dev/zero': it is not a regular file");
}
#endif

// A bare name is a file in the current folder, never a library the system loader finds elsewhere.
TEST(ModuleLoader, ABareNameIsAFileInTheCurrentFolder)
{
#if defined(_WIN32)
    const std::string SystemLibrary = "kernel32.dll";
#else
    const std::string SystemLibrary = "libm.so.6";
#endif
    ASSERT_FALSE(fs::exists(SystemLibrary));
    EXPECT_EQ(LoadError(SystemLibrary), "cannot load job module '" + SystemLibrary + "': there is no such file");
}
} // namespace
