// OutputFile's system calls on Windows (MinGW): the C runtime's descriptors, and MoveFileEx to
// replace a file in one step. Permission bits are not copied: Windows keeps its access rules in the
// folder's inherited ACL, which the new file gets as well.

#include "NativeFile.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#    define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace xfiles::native
{
namespace
{
// Turns a C runtime errno value into text, for the _open, _write and _commit family of failures.
std::string Reason(int Error)
{
    return std::strerror(Error);
}

// For Win32 codes from GetLastError, which errno text does not cover.
std::string SystemReason(DWORD Error)
{
    char Text[512] = {};
    // On failure FormatMessageA returns 0, so Out is empty and the numbered fallback below is
    // used.
    const DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error, 0,
                                        Text, sizeof(Text), nullptr);
    std::string Out(Text, Length);
    // System messages end in a period and a line break; trimming them keeps the one-line "<path>:
    // cannot write: <reason>" form.
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r' || Out.back() == ' ' || Out.back() == '.'))
    {
        Out.pop_back();
    }
    return Out.empty() ? "system error " + std::to_string(Error) : Out;
}

// The temporary file sits in the target's folder, so the final MoveFileEx renames within one
// volume.
std::string TemporaryName(const std::string& Target)
{
    static std::atomic<unsigned> Counter{0};
    const std::filesystem::path Path(Target);
    const auto Clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char Suffix[64];
    // The counter separates names made by threads of one process and the process id separates
    // processes; a clash that remains is caught by _O_EXCL and retried.
    std::snprintf(Suffix, sizeof(Suffix), ".%d.%u.%llx.tmp", _getpid(), Counter.fetch_add(1), Clock & 0xFFFFFFFFull);
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about a chain of operator+.
    std::string Name = Path.filename().string();
    Name.append(Suffix);
    return (Path.parent_path() / Name).string();
}
} // namespace

// std::filesystem::status follows symbolic links, so Kind describes what the path finally leads
// to.
Target FindTarget(const std::string& Named)
{
    std::error_code Error;
    const std::filesystem::file_status Status = std::filesystem::status(Named, Error);
    // Tested before Error, so a missing file in an existing folder is not reported as a write
    // error.
    if (Status.type() == std::filesystem::file_type::not_found)
    {
        std::string Folder = std::filesystem::path(Named).parent_path().string();
        // A bare file name has an empty parent and is checked against the current folder.
        Folder = Folder.empty() ? "." : Folder;
        std::error_code FolderError;
        // FolderError is not read: any folder that cannot be confirmed is reported as missing.
        if (!std::filesystem::is_directory(Folder, FolderError))
        {
            ThrowPathError(Named, "the folder " + Folder + " does not exist");
        }
        return {Target::EKind::Missing, Named};
    }
    if (Error)
    {
        ThrowWriteError(Named, Error.message());
    }
    if (Status.type() == std::filesystem::file_type::directory)
    {
        ThrowPathError(Named, "it is a folder");
    }
    // Anything neither regular nor a folder, such as a device or a pipe, is written in place.
    return {Status.type() == std::filesystem::file_type::regular ? Target::EKind::Regular : Target::EKind::InPlace,
            Named};
}

int OpenInPlace(const Target& Where, const std::string& Named)
{
    // _O_BINARY writes bytes unchanged, with no line-end translation; _O_NOINHERIT keeps the
    // descriptor out of child processes.
    const int Descriptor = _open(Where.Path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (Descriptor < 0)
    {
        ThrowWriteError(Named, Reason(errno));
    }
    return Descriptor;
}

int CreateTemporaryBeside(const Target& Where, const std::string& Named, std::string& TemporaryPath)
{
    for (int Attempt = 0;; ++Attempt)
    {
        const std::string Candidate = TemporaryName(Where.Path);
        const int Descriptor =
            _open(Candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (Descriptor >= 0)
        {
            TemporaryPath = Candidate;
            return Descriptor;
        }
        // Only a name that already exists is retried with a fresh one, at most 101 attempts in
        // all; any other error throws at once.
        if (errno != EEXIST || Attempt == 100)
        {
            ThrowWriteError(Named, Reason(errno));
        }
    }
}

std::string WriteAll(int Descriptor, const char* Bytes, std::size_t Count)
{
    while (Count > 0)
    {
        // _write takes an unsigned count and returns an int, so each call is capped at 2^30 bytes
        // to keep the count it returns positive: 3 GiB needs at least three calls.
        const unsigned Piece = static_cast<unsigned>(std::min<std::size_t>(Count, 1u << 30));
        const int Written = _write(Descriptor, Bytes, Piece);
        if (Written < 0)
        {
            return Reason(errno);
        }
        Bytes += Written;
        Count -= static_cast<std::size_t>(Written);
    }
    return {};
}

std::string Sync(int Descriptor)
{
    return _commit(Descriptor) == 0 ? std::string() : Reason(errno);
}

std::string Close(int Descriptor)
{
    return _close(Descriptor) == 0 ? std::string() : Reason(errno);
}

std::string Replace(const std::string& Temporary, const std::string& Target)
{
    // REPLACE_EXISTING lets the move overwrite the target; WRITE_THROUGH returns only once the
    // move has reached the disk.
    if (MoveFileExA(Temporary.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        return {};
    }
    return SystemReason(GetLastError());
}

void Remove(const std::string& Temporary)
{
    // The result is ignored: this runs during cleanup, when the file may already be gone.
    _unlink(Temporary.c_str());
}
} // namespace xfiles::native
