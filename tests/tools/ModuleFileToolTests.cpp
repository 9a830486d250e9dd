// radius-check given a bad --module file, as a user runs it: exit code 2 and one line that names the
// file and what is wrong, whatever the file holds; the tool never dies inside the system loader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CaseTables.h"
#include "ModuleFileCheck.h"
#include "SmallModuleImages.h"
#include "ToolRun.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace xtest;

const std::string Advice = " (give the module file with --module PATH)\n";

std::string BuiltModuleBytes()
{
    return ReadFile(XARC_MODULE_PATH);
}

/// A bad --module file and the line the tool prints for it.
struct BadModuleRun
{
    const char* Name;
    /// Makes the file in the test's folder; returns the path to give.
    std::function<std::string(const fs::path& Folder)> Make;
    /// The error after "radius-check: ", for the path Make returned.
    std::function<std::string(const std::string& Path)> Error;
};

void PrintTo(const BadModuleRun& Run, std::ostream* Out)
{
    *Out << Run.Name;
}

auto CannotLoad(const std::string& Why)
{
    return [Why](const std::string& Path) { return "cannot load job module '" + Path + "': " + Why; };
}

auto NotAModule(const std::string& Why)
{
    return [Why](const std::string& Path) { return "'" + Path + "' is not a job module: " + Why; };
}

std::string WriteIn(const fs::path& Folder, const std::string& Name, const std::string& Bytes)
{
    const fs::path Path = Folder / Name;
    std::ofstream(Path, std::ios::binary) << Bytes;
    return Path.string();
}

class BadModuleFile : public ToolTest, public testing::WithParamInterface<BadModuleRun>
{
};

const std::vector<BadModuleRun> BadModuleRuns{
    {"Missing", [](const fs::path&) { return std::string("/no/such/libXActorRadiusCheck.so"); },
     CannotLoad("there is no such file")},
    {"Folder", [](const fs::path&) { return std::string(XARC_TOOL_TEST_DATA); },
     CannotLoad("it is a folder, not a file")},
    {"Device", [](const fs::path&) { return std::string("/dev/zero"); }, CannotLoad("it is not a regular file")},
    {"Empty", [](const fs::path& Folder) { return WriteIn(Folder, "empty.so", ""); }, NotAModule("the file is empty")},
    {"Text", [](const fs::path& Folder) { return WriteIn(Folder, "notes.so", "a module, honestly\n"); },
     NotAModule("it is not an ELF file (it does not start with the ELF magic number)")},
    {"WindowsDll",
     [](const fs::path& Folder) {
         const std::vector<std::uint8_t> Dll = SmallPe().Bytes;
         return WriteIn(Folder, "module.dll", std::string(Dll.begin(), Dll.end()));
     },
     NotAModule("it is a Windows DLL or program, not an ELF shared library")},
    {"DLLStartIsAVariable", [](const fs::path&) { return std::string(XARC_DLLSTART_VARIABLE_MODULE); },
     NotAModule("its DLLStart is a variable, not a function")},
    {"NoDLLStart", [](const fs::path&) { return std::string(XARC_NO_DLLSTART_MODULE); },
     NotAModule("it exports no DLLStart")},
    {"CopyCutInTheElfHeader",
     [](const fs::path& Folder) { return WriteIn(Folder, "cut.so", BuiltModuleBytes().substr(0, 40)); },
     NotAModule("the file is cut short: the ELF header ends at byte 64 of 40")},
    // The linker writes the section header table last: a copy one byte short cuts into it.
    {"CopyOneByteShort",
     [](const fs::path& Folder) {
         const std::string Module = BuiltModuleBytes();
         return WriteIn(Folder, "cut.so", Module.substr(0, Module.size() - 1));
     },
     [](const std::string& Path) {
         const std::size_t Size = BuiltModuleBytes().size();
         return NotAModule("the file is cut short: the section header table ends at byte " + std::to_string(Size) +
                           " of " + std::to_string(Size - 1))(Path);
     }},
    // What `head -c 4096` makes: the segment named depends on the build's layout, so the check names it here.
    {"CopyCutAt4096",
     [](const fs::path& Folder) { return WriteIn(Folder, "cut.so", BuiltModuleBytes().substr(0, 4096)); },
     [](const std::string& Path) {
         const std::string Module = BuiltModuleBytes().substr(0, 4096);
         const std::string Verdict =
             xhost::FindElfModuleProblem(std::vector<std::uint8_t>(Module.begin(), Module.end())).value_or("(passes)");
         EXPECT_THAT(Verdict, testing::StartsWith("the file is cut short: segment "));
         EXPECT_THAT(Verdict, testing::EndsWith(" of 4096"));
         return NotAModule(Verdict)(Path);
     }},
};

TEST_P(BadModuleFile, IsExitCode2AndOneLine)
{
    const std::string Path = GetParam().Make(Folder);
    const ToolRun Run = Tool({"query", "--world", TwoSections, "--at", "0,0,0", "--radius", "1", "--module", Path});
    EXPECT_EQ(Run.ExitCode, 2);
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(Run.Err, "radius-check: " + GetParam().Error(Path) + Advice);
}

INSTANTIATE_TEST_SUITE_P(Module, BadModuleFile, testing::ValuesIn(BadModuleRuns), xtest::CaseName());

// Every command that loads the module checks the file first.
TEST_F(ToolTest, EveryCommandRefusesABadModuleTheSameWay)
{
    const std::string Path = XARC_DLLSTART_VARIABLE_MODULE;
    const std::string Expected =
        "radius-check: '" + Path + "' is not a job module: its DLLStart is a variable, not a function" + Advice;
    for (const std::vector<std::string>& Command :
         {std::vector<std::string>{"demo"},
          {"query", "--world", TwoSections, "--at", "0,0,0", "--radius", "1"},
          {"bench", "--world", TwoSections, "--queries", "10", "--threads", "1"}})
    {
        std::vector<std::string> Args = Command;
        Args.insert(Args.end(), {"--module", Path});
        const ToolRun Run = Tool(Args);
        EXPECT_EQ(Run.ExitCode, 2) << Command.front();
        EXPECT_EQ(Run.Err, Expected) << Command.front();
    }
}
} // namespace
