// Every command that writes a file, as a user runs it, on every kind of output path: a regular file,
// a symbolic link to one, a FIFO with a reader, a full device (/dev/full), a folder and a missing
// folder. What the
// tool says (exit code, the one error line), and what is at the path afterwards.

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CaseTables.h"
#include "DeviceNodes.h"
#include "ToolRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using namespace xtest;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

struct WritingCommand
{
    const char* Name;
    std::vector<std::string> Args; ///< PATH stands for the output path
    std::string Wrote;             ///< what standard output says once PATH is written
    bool bProgressOnStandardError;
    std::function<void(const std::string& Contents)> CheckContents;
};

void PrintTo(const WritingCommand& Command, std::ostream* Out)
{
    *Out << Command.Name;
}

void ExpectWorld(const std::string& Contents, std::size_t Sections, std::size_t Components)
{
    const nlohmann::json World = nlohmann::json::parse(Contents);
    EXPECT_EQ(World.at("version"), 1);
    ASSERT_EQ(World.at("sections").size(), Sections);
    std::size_t Found = 0;
    for (const nlohmann::json& Section : World.at("sections"))
    {
        Found += Section.at("components").size();
    }
    EXPECT_EQ(Found, Components);
}

constexpr std::size_t BenchQueries = 20;

void ExpectTrace(const std::string& Contents)
{
    const nlohmann::json Trace = nlohmann::json::parse(Contents);
    std::size_t Begins = 0, Ends = 0, Names = 0;
    for (const nlohmann::json& Event : Trace.at("traceEvents"))
    {
        Begins += Event.at("ph") == "B" ? 1u : 0u;
        Ends += Event.at("ph") == "E" ? 1u : 0u;
        Names += Event.at("ph") == "M" ? 1u : 0u;
    }
    EXPECT_EQ(Begins, BenchQueries);
    EXPECT_EQ(Ends, BenchQueries);
    EXPECT_GE(Names, 1u);
    EXPECT_LE(Names, 2u); // one track per job thread
}

std::vector<WritingCommand> WritingCommands()
{
    return {
        {"Generate",
         {"generate", "--sections", "3", "--components", "40", "--seed", "4", "-o", "PATH"},
         "wrote PATH: 3 sections, 40 components (seed 4)\n",
         false,
         [](const std::string& Contents) { ExpectWorld(Contents, 3, 40); }},
        {"DemoSaveWorld",
         {"demo", "--save-world", "PATH"},
         "The world is written to PATH: ",
         false,
         [](const std::string& Contents) { ExpectWorld(Contents, 3, 75); }},
        {"BenchTrace",
         {"bench", "--world", TwoSections, "--queries", std::to_string(BenchQueries), "--threads", "2", "--trace",
          "PATH"},
         "\ntrace: wrote PATH (" + std::to_string(BenchQueries) + " jobs)",
         true,
         ExpectTrace},
    };
}

enum class EOutput
{
    RegularFile,
    SymlinkToFile,
    Fifo,
    FullDevice, ///< /dev/full's kind of node, made safe by MakeDeviceNode
    Folder,
    MissingFolder
};

struct OutputCase
{
    const char* Name;
    EOutput Kind;
    int ExitCode;
    std::string Err; ///< the one line on standard error, PATH and FOLDER standing for the paths; empty: none
};

XTEST_PRINT_CASE_BY_NAME(OutputCase)

std::vector<OutputCase> OutputCases()
{
    return {
        {"RegularFile", EOutput::RegularFile, 0, ""},
        {"SymlinkToFile", EOutput::SymlinkToFile, 0, ""},
        {"FifoWithReader", EOutput::Fifo, 0, ""},
        {"FullDevice", EOutput::FullDevice, 1,
         std::string("radius-check: PATH: cannot write: ") + std::strerror(ENOSPC) + "\n"},
        {"Folder", EOutput::Folder, 2, "radius-check: PATH: cannot write: it is a folder\n"},
        {"MissingFolder", EOutput::MissingFolder, 2,
         "radius-check: PATH: cannot write: the folder FOLDER/missing does not exist\n"},
    };
}

std::string Substituted(std::string Text, const std::string& Path, const std::string& Folder)
{
    for (const auto& [Word, Value] : {std::pair{std::string("PATH"), Path}, std::pair{std::string("FOLDER"), Folder}})
    {
        for (std::size_t At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + Value.size()))
        {
            Text.replace(At, Word.size(), Value);
        }
    }
    return Text;
}

/// Standard error without bench's progress lines ("bench: 20 / 20 queries").
std::string WithoutProgress(const std::string& Err)
{
    std::istringstream Lines(Err);
    std::string Kept;
    for (std::string Line; std::getline(Lines, Line);)
    {
        if (!(Line.starts_with("bench: ") && Line.ends_with(" queries")))
        {
            Kept += Line + "\n";
        }
    }
    return Kept;
}

class ToolOutput : public ToolTest, public testing::WithParamInterface<std::tuple<WritingCommand, OutputCase>>
{
protected:
    /// Every name in the test's folder but the tool's standard output and error, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> Out;
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        {
            const std::string Name = Entry.path().filename().string();
            if (Name != "stdout" && Name != "stderr")
            {
                Out.push_back(Name);
            }
        }
        std::sort(Out.begin(), Out.end());
        return Out;
    }
};

TEST_P(ToolOutput, WritesWholeInPlaceOrNotAtAll)
{
    const auto& [Command, Case] = GetParam();
    std::string Path;
    std::vector<std::string> NamesAfter;
    switch (Case.Kind)
    {
    case EOutput::RegularFile:
        Path = Write("out.json", "old contents");
        NamesAfter = {"out.json"};
        break;
    case EOutput::SymlinkToFile:
        Write("real.json", "old contents");
        fs::create_symlink("real.json", Folder / "link.json");
        Path = (Folder / "link.json").string();
        NamesAfter = {"link.json", "real.json"};
        break;
    case EOutput::Fifo:
        Path = (Folder / "pipe").string();
        ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0);
        NamesAfter = {"pipe"};
        break;
    case EOutput::FullDevice:
        Path = MakeDeviceNode(Folder, FullDevice);
        ASSERT_FALSE(Path.empty());
        NamesAfter = {"full"};
        break;
    case EOutput::Folder:
        fs::create_directories(Folder / "sub");
        Path = (Folder / "sub").string();
        NamesAfter = {"sub"};
        break;
    case EOutput::MissingFolder: Path = (Folder / "missing" / "out.json").string(); break;
    }

    const fs::file_type NodeBefore = fs::symlink_status(Path).type();
    std::string Received;
    std::thread Reader;
    // Held open for reading and writing until the tool is done, the FIFO never leaves the reader
    // waiting, even when the tool never opens it or puts a file in its place. The reader's end is
    // opened here, before the tool runs: a reader thread that opened it only once the tool and the
    // keeper had closed theirs would wait for a writer for ever, and the data would be gone.
    int Keeper = -1;
    if (Case.Kind == EOutput::Fifo)
    {
        Keeper = open(Path.c_str(), O_RDWR);
        ASSERT_GE(Keeper, 0);
        const int ReadEnd = open(Path.c_str(), O_RDONLY);
        ASSERT_GE(ReadEnd, 0);
        Reader = std::thread([&Received, ReadEnd] {
            char Buffer[4096];
            for (ssize_t Got; (Got = read(ReadEnd, Buffer, sizeof(Buffer))) != 0;)
            {
                if (Got < 0 && errno == EINTR)
                {
                    continue;
                }
                if (Got < 0)
                {
                    break;
                }
                Received.append(Buffer, static_cast<std::size_t>(Got));
            }
            close(ReadEnd);
        });
    }
    std::vector<std::string> Args;
    for (const std::string& Arg : Command.Args)
    {
        Args.push_back(Arg == "PATH" ? Path : Arg);
    }
    const ToolRun Run = Tool(Args);
    if (Reader.joinable())
    {
        close(Keeper);
        Reader.join();
    }

    EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Run.Err;
    const std::string Err = Command.bProgressOnStandardError ? WithoutProgress(Run.Err) : Run.Err;
    EXPECT_EQ(Err, Substituted(Case.Err, Path, Folder.string()));
    const std::string Wrote = Substituted(Command.Wrote, Path, Folder.string());
    if (Case.ExitCode == 0)
    {
        EXPECT_THAT(Run.Out, HasSubstr(Wrote));
    }
    else
    {
        EXPECT_THAT(Run.Out, Not(HasSubstr(Wrote)));
    }

    EXPECT_EQ(fs::symlink_status(Path).type(), NodeBefore) << "the node at the path changed its kind";
    switch (Case.Kind)
    {
    case EOutput::RegularFile:
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path)));
        Command.CheckContents(ReadFile(Path));
        break;
    case EOutput::SymlinkToFile:
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path)));
        EXPECT_EQ(fs::read_symlink(Path), "real.json");
        Command.CheckContents(ReadFile(Folder / "real.json"));
        break;
    case EOutput::Fifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Path)));
        Command.CheckContents(Received);
        break;
    case EOutput::FullDevice: EXPECT_TRUE(fs::is_character_file(fs::status(Path))); break;
    case EOutput::Folder: EXPECT_TRUE(fs::is_empty(Path)); break;
    case EOutput::MissingFolder: EXPECT_FALSE(fs::exists(Folder / "missing")); break;
    }
    // No temporary file left beside the output.
    EXPECT_EQ(Names(), NamesAfter);
}

INSTANTIATE_TEST_SUITE_P(Commands, ToolOutput,
                         testing::Combine(testing::ValuesIn(WritingCommands()), testing::ValuesIn(OutputCases())),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
                         });

// A write that fails midway leaves the regular file it was to replace as it was: the tool runs under
// a file size limit far below the world's size, with SIGXFSZ ignored so that the write reports EFBIG.
TEST_F(ToolTest, WriteFailingMidwayLeavesTheOldFile)
{
    const std::string Path = Write("world.json", "old contents");
    rlimit Saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    rlimit Lowered = Saved;
    Lowered.rlim_cur = 64 << 10;
    const auto SavedSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Lowered), 0);
    const ToolRun Run = Tool({"generate", "--sections", "4", "--components", "3000", "-o", Path});
    setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, SavedSignal);

    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Err, "radius-check: " + Path + ": cannot write: " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(Run.Out, "");
    EXPECT_EQ(ReadFile(Path), "old contents");
    std::vector<std::string> Names;
    for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
    {
        Names.push_back(Entry.path().filename().string());
    }
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"stderr", "stdout", "world.json"}));
}
} // namespace
