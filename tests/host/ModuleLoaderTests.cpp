// Loading module files: clear errors that name the file, never a crash.

#include "ModuleLoader.h"
#include "TestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{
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

TEST(ModuleLoader, MissingFileIsNamed)
{
    const std::string Path = "/nonexistent/libNoSuchModule.so";
    EXPECT_THAT(LoadError(Path), testing::StartsWith("cannot load job module '" + Path + "'"));
}

TEST(ModuleLoader, FileThatIsNotALibraryIsNamed)
{
    const auto Path = std::filesystem::temp_directory_path() / "xarc_not_a_module.so";
    std::ofstream(Path) << "not an ELF file";
    EXPECT_THAT(LoadError(Path.string()), testing::StartsWith("cannot load job module '" + Path.string() + "'"));
    std::filesystem::remove(Path);
}

TEST(ModuleLoader, LibraryWithoutDLLStartIsNotAModule)
{
    const std::string Path = xtest::SystemLibraryWithoutDLLStart;
    EXPECT_EQ(LoadError(Path), "'" + Path + "' is not a job module: it exports no DLLStart");
}
} // namespace
