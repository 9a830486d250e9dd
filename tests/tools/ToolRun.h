#pragma once
// radius-check as a user runs it: the built executable with arguments, its standard output, standard
// error and exit code, each test in a temporary folder of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace xtest
{
namespace fs = std::filesystem;

inline const std::string ToolPath = XARC_RADIUS_CHECK_PATH;
inline const std::string Data = XARC_TOOL_TEST_DATA;
inline const std::string TwoSections = Data + "/two-sections.json";

struct ToolRun
{
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

inline std::string ReadFile(const fs::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

/// A folder of its own for each test, removed afterwards.
class ToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A parameterised test's name holds a '/': one folder, not two, so that TearDown removes it all.
        std::string Name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(Name.begin(), Name.end(), '/', '_');
        Folder = fs::temp_directory_path() / ("xarc_tool_" + std::to_string(getpid()) + "_" + Name);
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }

    /// Runs the tool with Args; standard output and error go to files in the test's folder.
    ToolRun Tool(const std::vector<std::string>& Args) const
    {
        std::vector<std::string> Words{ToolPath};
        Words.insert(Words.end(), Args.begin(), Args.end());
        return Spawn(ToolPath, std::move(Words));
    }

    /// The same with the tool's address space limited to AddressSpaceKiB, as `ulimit -v` does.
    ToolRun ToolWithMemoryLimit(long AddressSpaceKiB, const std::vector<std::string>& Args) const
    {
        std::vector<std::string> Words{
            "/bin/sh", "-c", "ulimit -v " + std::to_string(AddressSpaceKiB) + " && exec \"$0\" \"$@\"", ToolPath};
        Words.insert(Words.end(), Args.begin(), Args.end());
        return Spawn("/bin/sh", std::move(Words));
    }

    std::string Write(const std::string& Name, const std::string& Text) const
    {
        const fs::path Path = Folder / Name;
        std::ofstream(Path, std::ios::binary) << Text;
        return Path.string();
    }

    fs::path Folder;

private:
    ToolRun Spawn(const std::string& Program, std::vector<std::string> Words) const
    {
        const std::string OutPath = (Folder / "stdout").string();
        const std::string ErrPath = (Folder / "stderr").string();
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> Argv;
        for (std::string& Word : Words)
        {
            Argv.push_back(Word.data());
        }
        Argv.push_back(nullptr);
        pid_t Child = 0;
        const int Spawned = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
        posix_spawn_file_actions_destroy(&Actions);
        ToolRun Result;
        if (Spawned != 0)
        {
            ADD_FAILURE() << "cannot start " << Program;
            return Result;
        }
        int Status = 0;
        waitpid(Child, &Status, 0);
        Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        Result.Out = ReadFile(OutPath);
        Result.Err = ReadFile(ErrPath);
        return Result;
    }
};
} // namespace xtest
