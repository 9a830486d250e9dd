// The one output writer: regular files replaced whole or left alone, symbolic links followed and
// kept, FIFOs and devices written in place with their errors, and the two kinds of failure.

#include "CaseTables.h"
#include "OutputFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#    include "DeviceNodes.h"

#    include <csignal>
#    include <fcntl.h>
#    include <grp.h>
#    include <sys/resource.h>
#    include <sys/stat.h>
#    include <sys/wait.h>
#    include <thread>
#    include <unistd.h>
#endif

namespace
{
namespace fs = std::filesystem;

// Reads the whole file as bytes. On a FIFO the open blocks until a writer opens it and reading
// ends at end of file, which is what the FIFO test's reader thread relies on.
std::string ReadFile(const fs::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

void WriteFile(const fs::path& Path, const std::string& Text)
{
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the caller's next step; an existing file is truncated first.
    std::ofstream(Path, std::ios::binary) << Text;
}

/// Big enough to pass the writer's 64 KiB buffer in one piece.
std::string Big(char Fill)
{
    // 200 << 10 is 204800 bytes, a little over three times the 64 KiB buffer, so such a piece
    // cannot sit in the buffer alone.
    return std::string(std::size_t{200} << 10, Fill);
}

class OutputFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a folder named after itself, so tests do not see each other's files; a
        // parameterised test's name holds a slash, and create_directories then builds the nested
        // folder.
        Folder = fs::temp_directory_path() /
                 ("xarc_files_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears anything left by an earlier run, so Names() starts from an empty folder.
        fs::remove_all(Folder);
        fs::create_directories(Folder);
    }
    void TearDown() override
    {
        std::error_code Ignored;
        // Gives the owner back full rights on the read-only folder so remove_all can empty it; the
        // error_code form keeps this from throwing in the many tests that never make that folder.
        fs::permissions(Folder / "read-only", fs::perms::owner_all, Ignored);
        fs::remove_all(Folder);
    }

    /// Every name in the folder, sorted: a temporary file left behind shows here.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> Out;
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        {
            Out.push_back(Entry.path().filename().string());
        }
        std::sort(Out.begin(), Out.end());
        return Out;
    }

    /// Every file and link below the folder, by relative path, sorted.
    std::vector<std::string> FilesBelow() const
    {
        std::vector<std::string> Out;
        for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Folder))
        {
            // Keeps everything but real folders; a link to a folder reports is_directory through
            // the link, so it is kept by the is_symlink test, and the iterator does not descend
            // into it.
            if (!Entry.is_directory() || Entry.is_symlink())
            {
                // generic_string uses forward slashes, so the result compares against names such
                // as "real/file.json" on every platform.
                Out.push_back(Entry.path().lexically_relative(Folder).generic_string());
            }
        }
        std::sort(Out.begin(), Out.end());
        return Out;
    }

    std::string PathOf(const std::string& Name) const { return (Folder / Name).string(); }

    fs::path Folder;
};

// ---- Regular files: whole or not at all ----

struct ReplaceCase
{
    const char* Name;
    const char* Before; ///< nullptr: no file yet
    // Written in order; the file must end up holding exactly their concatenation.
    std::vector<std::string> Pieces;
};

XTEST_PRINT_CASE_BY_NAME(ReplaceCase)

class RegularFile : public OutputFileTest, public testing::WithParamInterface<ReplaceCase>
{
};

TEST_P(RegularFile, IsReplacedWholeOnlyOnCommit)
{
    const ReplaceCase& Case = GetParam();
    const std::string Path = PathOf("out.json");
    // With no Before text the target does not exist when the writer opens it.
    if (Case.Before != nullptr)
    {
        WriteFile(Path, Case.Before);
    }
    std::string Expected;
    {
        xfiles::OutputFile File(Path);
        // A regular file target is replaced through a temporary file, not written in place.
        EXPECT_FALSE(File.WritesInPlace());
        for (const std::string& Piece : Case.Pieces)
        {
            File.Write(Piece);
            Expected += Piece;
        }
        // Until the commit the target is what it was.
        EXPECT_EQ(fs::exists(Path), Case.Before != nullptr);
        if (Case.Before != nullptr)
        {
            EXPECT_EQ(ReadFile(Path), Case.Before);
        }
        // Only the commit makes the new bytes the target's contents.
        File.Commit();
    }
    EXPECT_EQ(ReadFile(Path), Expected);
    // Exactly one name proves the temporary file used for the replacement is gone after the
    // commit.
    EXPECT_EQ(Names(), std::vector<std::string>{"out.json"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegularFile,
    testing::Values(ReplaceCase{"NewFile", nullptr, {"{", "\"a\": 1", "}\n"}},
                    ReplaceCase{"LongerFileBecomesShorter", "a much longer text than what replaces it", {"short"}},
                    ReplaceCase{"ShorterFileBecomesLonger", "x", {"a", "longer", " text"}},
                    ReplaceCase{"NothingWritten", "old", {}},
                    ReplaceCase{"PiecesAroundTheBuffer", "old", {"head ", Big('b'), " middle ", Big('c'), " tail"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(OutputFileTest, DestroyedWithoutCommitLeavesTheTargetAsItWas)
{
    const std::string Existing = PathOf("kept.json");
    WriteFile(Existing, "old contents");
    // One target exists and one does not; after destruction without a commit, the first keeps its
    // text and the second is never created.
    for (const std::string& Path : {Existing, PathOf("never.json")})
    {
        xfiles::OutputFile File(Path);
        File.Write("new ");
        File.Write(Big('n')); // some of it reaches the temporary file
    }
    EXPECT_EQ(ReadFile(Existing), "old contents");
    // Only kept.json remains, so neither writer left its temporary file behind.
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.json"});
}

TEST_F(OutputFileTest, WholeFileHelperWritesAndCommits)
{
    const std::string Path = PathOf("whole.txt");
    WriteFile(Path, "before");
    // Opens, writes and commits in one call, replacing the existing text.
    xfiles::WriteWholeFile(Path, "after");
    EXPECT_EQ(ReadFile(Path), "after");
    EXPECT_EQ(Names(), std::vector<std::string>{"whole.txt"});
}

// ---- The user's mistakes: a folder, a missing folder ----

struct PathCase
{
    const char* Name;
    std::string Target;  ///< under the test's folder
    std::string Problem; ///< after "<path>: cannot write: "; FOLDER stands for the test's folder
};

XTEST_PRINT_CASE_BY_NAME(PathCase)

class BadOutputPath : public OutputFileTest, public testing::WithParamInterface<PathCase>
{
};

TEST_P(BadOutputPath, IsAnOutputPathErrorNamingPathAndReason)
{
    fs::create_directories(Folder / "sub");
    WriteFile(Folder / "a-file", "x");
#ifndef _WIN32
    // A link to a folder and a two-link loop, used by the POSIX-only cases below.
    fs::create_symlink("sub", Folder / "link-to-folder");
    fs::create_symlink("loop-b", Folder / "loop-a");
    fs::create_symlink("loop-a", Folder / "loop-b");
#endif
    // Taken before the open so the test can show a failed open creates nothing.
    const std::vector<std::string> Before = Names();
    const std::string Path = PathOf(GetParam().Target);
    std::string Problem = GetParam().Problem;
    // Replaces the first FOLDER only, its 6 letters; "FOLDER/missing/deeper" becomes the test's
    // folder followed by "/missing/deeper".
    if (const std::size_t At = Problem.find("FOLDER"); At != std::string::npos)
    {
        Problem.replace(At, 6, Folder.string());
    }
    try
    {
        xfiles::OutputFile File(Path);
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "opened " << Path;
    }
    catch (const xfiles::OutputPathError& Error)
    {
        // The message names the full path and then the reason.
        EXPECT_EQ(std::string(Error.what()), Path + ": cannot write: " + Problem);
    }
    EXPECT_EQ(Names(), Before);
}

std::vector<PathCase> BadOutputPaths()
{
    // Joining with fs::path gives the native separator, so this case holds on Windows too; the
    // POSIX-only cases below spell "/" directly.
    std::vector<PathCase> Cases{{"Folder", "sub", "it is a folder"},
                                {"MissingFolder", "missing/out.json",
                                 "the folder " + (fs::path("FOLDER") / "missing").string() + " does not exist"}};
#ifndef _WIN32
    Cases.insert(Cases.end(),
                 {{"MissingFolders", "missing/deeper/out.json", "the folder FOLDER/missing/deeper does not exist"},
                  {"FileAsAFolder", "a-file/out.json", "FOLDER/a-file is not a folder"},
                  {"SymlinkToAFolder", "link-to-folder", "it is a folder"},
                  {"SymlinkLoop", "loop-a", std::strerror(ELOOP)}});
#endif
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadOutputPath, testing::ValuesIn(BadOutputPaths()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(OutputFileTest, NoPathIsAnOutputPathError)
{
    // An empty path is rejected at construction, with the same error type as a bad path.
    EXPECT_THROW(xfiles::OutputFile(""), xfiles::OutputPathError);
}

#ifndef _WIN32
// ---- POSIX: permission bits, symbolic links, FIFOs, devices, failures midway ----

TEST_F(OutputFileTest, ReplacedFileKeepsItsPermissionBitsAndANewOneFollowsTheUmask)
{
    const std::string Existing = PathOf("private.json");
    WriteFile(Existing, "old");
    // 0640 differs from the usual default, so keeping it proves the bits were copied to the
    // replacement.
    ASSERT_EQ(chmod(Existing.c_str(), 0640), 0);
    xfiles::WriteWholeFile(Existing, "new");
    struct stat Status
    {
    };
    ASSERT_EQ(stat(Existing.c_str(), &Status), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    EXPECT_EQ(Status.st_mode & 07777, 0640u);

    // umask returns the old mask, restored below so later tests create files as before.
    const mode_t Mask = umask(027);
    const std::string Fresh = PathOf("fresh.json");
    xfiles::WriteWholeFile(Fresh, "new");
    umask(Mask);
    ASSERT_EQ(stat(Fresh.c_str(), &Status), 0);
    // 0666 with the 027 bits cleared gives 0640.
    EXPECT_EQ(Status.st_mode & 07777, 0640u); // 0666 less 027
}

struct LinkCase
{
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links; ///< link name, what it points to (relative to the folder)
    std::string Named;                                      ///< the path given to the writer
    std::string Final;                                      ///< the regular file written
    // When false the final file is created by the write.
    bool bFinalExists;
};

XTEST_PRINT_CASE_BY_NAME(LinkCase)

class SymbolicLink : public OutputFileTest, public testing::WithParamInterface<LinkCase>
{
};

TEST_P(SymbolicLink, IsFollowedAndItsFinalTargetReplaced)
{
    const LinkCase& Case = GetParam();
    // Every case's links point into this subfolder, or live in it.
    fs::create_directories(Folder / "real");
    if (Case.bFinalExists)
    {
        WriteFile(Folder / Case.Final, "old");
    }
    for (const auto& [Link, To] : Case.Links)
    {
        // The link text is stored exactly as given, so a relative target resolves from the link's
        // own folder.
        fs::create_symlink(To, Folder / Link);
    }
    xfiles::WriteWholeFile(PathOf(Case.Named), "new contents");
    EXPECT_EQ(ReadFile(Folder / Case.Final), "new contents");
    // symlink_status does not follow links: the final target must still be a plain regular file,
    // not a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Folder / Case.Final)));
    for (const auto& [Link, To] : Case.Links)
    {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Folder / Link))) << Link;
        // The links themselves, and what they point to, are unchanged.
        EXPECT_EQ(fs::read_symlink(Folder / Link), To) << Link;
    }
    // No temporary file left in the link's folder or the target's.
    std::vector<std::string> Expected{Case.Final};
    for (const auto& Each : Case.Links)
    {
        Expected.push_back(Each.first);
    }
    std::sort(Expected.begin(), Expected.end());
    // For ChainOfLinks this is {"first", "real/file.json", "second"}; any extra name would be a
    // leftover temporary file.
    EXPECT_EQ(FilesBelow(), Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SymbolicLink,
    testing::Values(
        LinkCase{"RelativeLink", {{"link.json", "real/file.json"}}, "link.json", "real/file.json", true},
        LinkCase{"ChainOfLinks", {{"first", "second"}, {"second", "real/file.json"}}, "first", "real/file.json", true},
        LinkCase{"LinkToAMissingFile", {{"link.json", "real/new.json"}}, "link.json", "real/new.json", false},
        LinkCase{"LinkInsideAFolder", {{"real/link.json", "file.json"}}, "real/link.json", "real/file.json", true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(OutputFileTest, AbsoluteSymbolicLinkIsFollowed)
{
    const std::string Real = PathOf("real.json");
    WriteFile(Real, "old");
    // An absolute target, which does not depend on the link's folder.
    fs::create_symlink(Real, Folder / "link.json");
    xfiles::WriteWholeFile(PathOf("link.json"), "new");
    EXPECT_EQ(ReadFile(Real), "new");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Folder / "link.json")));
}

TEST_F(OutputFileTest, FifoIsWrittenInPlace)
{
    const std::string Fifo = PathOf("pipe");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    std::string Received;
    // The reader runs at the same time so the writer's open can complete and the 200 KiB piece is
    // drained as it is written.
    std::thread Reader([&] { Received = ReadFile(Fifo); });
    std::string Sent;
    {
        xfiles::OutputFile File(Fifo); // waits for the reader
        EXPECT_TRUE(File.WritesInPlace());
        for (const std::string& Piece : {std::string("first "), Big('f'), std::string(" last")})
        {
            File.Write(Piece);
            Sent += Piece;
        }
        File.Commit();
    }
    // Joined only after the writer's scope ends, when the writer is done and the reader has seen
    // end of file.
    Reader.join();
    EXPECT_EQ(Received, Sent);
    // Writing in place leaves the FIFO a FIFO.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Fifo)));
    EXPECT_EQ(Names(), std::vector<std::string>{"pipe"});
}

// /dev/stdout and the like: a link in /proc to a pipe, which has no name to follow.
TEST_F(OutputFileTest, PipeBehindAProcLinkIsWrittenInPlace)
{
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    // The /proc link names the pipe's write end.
    const std::string Link = "/proc/self/fd/" + std::to_string(Pipe[1]);
    {
        xfiles::OutputFile File(Link);
        EXPECT_TRUE(File.WritesInPlace());
        File.Write("through the pipe");
        File.Commit();
    }
    // The reader loop below ends when read returns 0 or fails; the 16 bytes fit in the pipe, so no
    // second thread is needed.
    close(Pipe[1]);
    std::string Received;
    char Chunk[64];
    for (ssize_t Got; (Got = read(Pipe[0], Chunk, sizeof(Chunk))) > 0;)
    {
        Received.append(Chunk, static_cast<std::size_t>(Got));
    }
    close(Pipe[0]);
    EXPECT_EQ(Received, "through the pipe");
}

TEST_F(OutputFileTest, NullDeviceTakesEverythingAndStaysADevice)
{
    // An empty path fails the test here instead of writing to an unknown place.
    const std::string Null = xtest::MakeDeviceNode(Folder, xtest::NullDevice);
    ASSERT_FALSE(Null.empty());
    // Recorded without following links, to compare after the write.
    const fs::file_type Before = fs::symlink_status(Null).type();
    {
        xfiles::OutputFile File(Null);
        EXPECT_TRUE(File.WritesInPlace());
        File.Write(Big('z'));
        File.Write("tail");
        File.Commit();
    }
    EXPECT_EQ(fs::symlink_status(Null).type(), Before);
    EXPECT_TRUE(fs::is_character_file(fs::status(Null)));
    // The device node is the only entry; no temporary file was made next to it.
    EXPECT_EQ(Names(), std::vector<std::string>{"null"});
}

struct FullDeviceCase
{
    const char* Name;
    std::string Piece; ///< small pieces fail at the commit, big ones at once
};

XTEST_PRINT_CASE_BY_NAME(FullDeviceCase)

/// Expects the write or the commit to fail with Expected, and a later commit to fail the same way.
void WriteAndCommitFailing(xfiles::OutputFile& File, const std::string& Piece, const std::string& Expected);

class FullDevice : public OutputFileTest, public testing::WithParamInterface<FullDeviceCase>
{
};

TEST_P(FullDevice, FailsWithTheSystemsReasonAndKeepsFailing)
{
    const std::string Full = xtest::MakeDeviceNode(Folder, xtest::FullDevice);
    ASSERT_FALSE(Full.empty());
    const fs::file_type Before = fs::symlink_status(Full).type();
    // ENOSPC is the reason the full device gives for every write.
    const std::string Expected = Full + ": cannot write: " + std::strerror(ENOSPC);
    {
        xfiles::OutputFile File(Full);
        // The big piece fails at Write, the small one at Commit; the helper accepts either.
        WriteAndCommitFailing(File, GetParam().Piece, Expected);
    }
    EXPECT_EQ(fs::symlink_status(Full).type(), Before);
    EXPECT_TRUE(fs::is_character_file(fs::status(Full)));
    EXPECT_EQ(Names(), std::vector<std::string>{"full"});
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDevice,
                         testing::Values(FullDeviceCase{"SmallPiece", "a few bytes"},
                                         FullDeviceCase{"BigPiece", Big('f')}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

void WriteAndCommitFailing(xfiles::OutputFile& File, const std::string& Piece, const std::string& Expected)
{
    std::string First;
    try
    {
        // If neither call throws, First stays empty and the comparison below fails as well.
        File.Write(Piece);
        File.Commit();
        ADD_FAILURE() << "the full device took the bytes";
    }
    catch (const xfiles::WriteError& Error)
    {
        First = Error.what();
    }
    EXPECT_EQ(First, Expected);
    // The writer stays failed: nothing after a failure can look like success.
    try
    {
        // A second commit must report the same first error rather than succeed.
        File.Commit();
        ADD_FAILURE() << "a commit after the failure succeeded";
    }
    catch (const xfiles::WriteError& Error)
    {
        EXPECT_EQ(std::string(Error.what()), Expected);
    }
}

TEST_F(OutputFileTest, SymbolicLinkToADeviceWritesTheDevice)
{
    const std::string Full = xtest::MakeDeviceNode(Folder, xtest::FullDevice);
    ASSERT_FALSE(Full.empty());
    fs::create_symlink(Full, Folder / "link");
    // The WriteError shows the bytes went through the link to the device.
    EXPECT_THROW(xfiles::WriteWholeFile(PathOf("link"), "bytes"), xfiles::WriteError);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Folder / "link")));
    EXPECT_TRUE(fs::is_character_file(fs::status(Full)));
    // The extra parentheses stop the macro from splitting its arguments at the comma.
    EXPECT_EQ(Names(), (std::vector<std::string>{"full", "link"}));
}

/// Runs Body in a child process, for what the test process itself must not do (lower its file size
/// limit, give up root), and returns what Body returned.
std::string InChild(const std::function<std::string()>& Body)
{
    int Pipe[2];
    // A failed pipe comes back as a result string, which the caller's comparison then rejects.
    if (pipe(Pipe) != 0)
    {
        return "no pipe";
    }
    const pid_t Child = fork();
    if (Child == 0)
    {
        // The child only writes, so it closes the read end.
        close(Pipe[0]);
        std::string Result;
        try
        {
            Result = Body();
        }
        catch (const std::exception& Error)
        {
            // An exception becomes text, so it is reported through the pipe instead of ending the
            // child.
            Result = std::string("exception: ") + Error.what();
        }
        [[maybe_unused]] const ssize_t Written = write(Pipe[1], Result.data(), Result.size());
        // _exit skips the copied process's exit handlers and static destructors.
        _exit(0);
    }
    // The parent closes its write end so read returns 0 once the child has exited.
    close(Pipe[1]);
    std::string Result;
    char Chunk[256];
    for (ssize_t Got; (Got = read(Pipe[0], Chunk, sizeof(Chunk))) > 0;)
    {
        Result.append(Chunk, static_cast<std::size_t>(Got));
    }
    close(Pipe[0]);
    int Status = 0;
    // Reaps the child; its status is not checked, only what it sent.
    waitpid(Child, &Status, 0);
    return Result;
}

/// What opening, writing and committing Path gave: "committed", or the error's kind and message.
std::string TryWriting(const std::string& Path, const std::string& Bytes)
{
    // Both error kinds are caught, so the result tells which kind was thrown as well as its
    // message.
    try
    {
        xfiles::WriteWholeFile(Path, Bytes);
        return "committed";
    }
    catch (const xfiles::WriteError& Error)
    {
        return std::string("WriteError: ") + Error.what();
    }
    catch (const xfiles::OutputPathError& Error)
    {
        return std::string("OutputPathError: ") + Error.what();
    }
}

TEST_F(OutputFileTest, WriteFailingMidwayLeavesTheTargetAsItWas)
{
    const std::string Path = PathOf("target.json");
    WriteFile(Path, "old contents");
    // A file size limit of 1000 bytes makes the write fail after its first 1000 bytes.
    const std::string Outcome = InChild([&] {
        // Ignoring SIGXFSZ turns a write past the limit into an EFBIG error instead of killing the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit Limit{};
        getrlimit(RLIMIT_FSIZE, &Limit);
        // Only the soft limit is lowered, which needs no privilege.
        Limit.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &Limit);
        // 204800 bytes is far past the 1000-byte limit, so the write fails partway.
        return TryWriting(Path, Big('x'));
    });
    // Checked in the parent, which kept its normal limit, so reading the target is unaffected.
    EXPECT_EQ(Outcome, "WriteError: " + Path + ": cannot write: " + std::strerror(EFBIG));
    EXPECT_EQ(ReadFile(Path), "old contents");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.json"});
}

TEST_F(OutputFileTest, ReadOnlyFolderIsAWriteError)
{
    const fs::path ReadOnly = Folder / "read-only";
    fs::create_directories(ReadOnly);
    WriteFile(ReadOnly / "existing.json", "old");
    // The file itself is writable, so only the folder's rights can deny the write, even for the
    // existing file.
    ASSERT_EQ(chmod((ReadOnly / "existing.json").c_str(), 0666), 0);
    ASSERT_EQ(chmod(ReadOnly.c_str(), 0555), 0);
    // The parent folder stays writable so only the read-only subfolder matters.
    ASSERT_EQ(chmod(Folder.c_str(), 0755), 0);
    const std::string Denied = std::strerror(EACCES);
    for (const std::string Name : {"new.json", "existing.json"})
    {
        const std::string Path = (ReadOnly / Name).string();
        // Root writes anywhere: the child gives root up first.
        const std::string Outcome = InChild([&] {
            // Supplementary groups and the group are dropped before the user, since after setuid a
            // process no longer has the right to change its groups.
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            {
                return std::string("cannot give up root");
            }
            return TryWriting(Path, "new");
        });
        // The same access error for a new and an existing name: the writer needs to create an
        // entry in the folder in both cases.
        EXPECT_EQ(Outcome, "WriteError: " + Path + ": cannot write: " + Denied);
    }
    EXPECT_EQ(ReadFile(ReadOnly / "existing.json"), "old");
    // Exactly one entry shows neither attempt left a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(ReadOnly), fs::directory_iterator()), 1);
}
#endif
} // namespace
