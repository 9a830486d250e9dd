// OutputFile's system calls on Linux and other POSIX systems.

#include "NativeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
/// As many links as Linux follows before it gives up with ELOOP.
constexpr int MaxLinksFollowed = 40;

std::string Reason(int Error)
{
    return std::strerror(Error);
}

std::string FolderOf(const std::string& Path)
{
    const std::string Folder = std::filesystem::path(Path).parent_path().string();
    return Folder.empty() ? "." : Folder;
}

/// A missing file is fine in an existing folder; a missing folder or a file posing as one is not.
void RequireFolder(const std::string& Named, const std::string& Folder)
{
    struct stat Status
    {
    };
    if (stat(Folder.c_str(), &Status) != 0)
    {
        const int Error = errno;
        if (Error == ENOENT || Error == ENOTDIR)
        {
            ThrowPathError(Named, "the folder " + Folder + " does not exist");
        }
        ThrowWriteError(Named, Reason(Error));
    }
    if (!S_ISDIR(Status.st_mode))
    {
        ThrowPathError(Named, Folder + " is not a folder");
    }
}

std::string ReadLink(const std::string& Named, const std::string& Link)
{
    std::string Text(256, '\0');
    for (;;)
    {
        const ssize_t Length = readlink(Link.c_str(), Text.data(), Text.size());
        if (Length < 0)
        {
            ThrowWriteError(Named, Reason(errno));
        }
        if (static_cast<std::size_t>(Length) < Text.size())
        {
            Text.resize(static_cast<std::size_t>(Length));
            return Text;
        }
        Text.resize(Text.size() * 2);
    }
}

std::string TemporaryName(const std::string& Target)
{
    static std::atomic<unsigned> Counter{0};
    const std::filesystem::path Path(Target);
    const auto Clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char Suffix[64];
    std::snprintf(Suffix, sizeof(Suffix), ".%ld.%u.%llx.tmp", static_cast<long>(getpid()), Counter.fetch_add(1),
                  Clock & 0xFFFFFFFFull);
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about a chain of operator+.
    std::string Name = ".";
    Name.append(Path.filename().string());
    Name.append(Suffix);
    return (Path.parent_path() / Name).string();
}
} // namespace

Target FindTarget(const std::string& Named)
{
    // What the path finally leads to decides first: a pipe or terminal behind one of /proc's links
    // (/dev/stdout) has no name to follow, but opening the path itself reaches it.
    struct stat Final
    {
    };
    if (stat(Named.c_str(), &Final) == 0 && !S_ISREG(Final.st_mode))
    {
        if (S_ISDIR(Final.st_mode))
        {
            ThrowPathError(Named, "it is a folder");
        }
        return {Target::EKind::InPlace, Named};
    }
    std::string Current = Named;
    for (int Links = 0;; ++Links)
    {
        struct stat Status
        {
        };
        if (lstat(Current.c_str(), &Status) != 0)
        {
            const int Error = errno;
            if (Error == ENOENT || Error == ENOTDIR)
            {
                RequireFolder(Named, FolderOf(Current));
                if (Error == ENOENT)
                {
                    return {Target::EKind::Missing, Current};
                }
            }
            if (Error == ENOTDIR || Error == ELOOP || Error == ENAMETOOLONG)
            {
                ThrowPathError(Named, Reason(Error));
            }
            ThrowWriteError(Named, Reason(Error));
        }
        if (S_ISLNK(Status.st_mode))
        {
            if (Links == MaxLinksFollowed)
            {
                ThrowPathError(Named, Reason(ELOOP));
            }
            const std::string Link = ReadLink(Named, Current);
            // A relative link is relative to the folder holding it.
            const std::filesystem::path Holder = std::filesystem::path(Current).parent_path();
            Current = Link.starts_with('/') || Holder.empty() ? Link : (Holder / Link).string();
            continue;
        }
        if (S_ISDIR(Status.st_mode))
        {
            ThrowPathError(Named, "it is a folder");
        }
        return {S_ISREG(Status.st_mode) ? Target::EKind::Regular : Target::EKind::InPlace, Current};
    }
}

int OpenInPlace(const Target& Where, const std::string& Named)
{
    for (;;)
    {
        const int Descriptor = open(Where.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (Descriptor >= 0)
        {
            return Descriptor;
        }
        if (errno != EINTR)
        {
            ThrowWriteError(Named, Reason(errno));
        }
    }
}

int CreateTemporaryBeside(const Target& Where, const std::string& Named, std::string& TemporaryPath)
{
    struct stat Existing
    {
    };
    const bool bKeepMode = Where.Kind == Target::EKind::Regular && stat(Where.Path.c_str(), &Existing) == 0;
    // A new file gets the usual 0666 less the umask; a replaced one starts private and takes its bits.
    const mode_t CreateMode = bKeepMode ? 0600 : 0666;
    for (int Attempt = 0;; ++Attempt)
    {
        const std::string Candidate = TemporaryName(Where.Path);
        const int Descriptor = open(Candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, CreateMode);
        if (Descriptor < 0)
        {
            if ((errno == EEXIST && Attempt < 100) || errno == EINTR)
            {
                continue;
            }
            ThrowWriteError(Named, Reason(errno));
        }
        TemporaryPath = Candidate;
        if (bKeepMode)
        {
            if (Existing.st_uid != geteuid() || Existing.st_gid != getegid())
            {
                // Only root can give a file away; anyone else makes the replacement their own.
                [[maybe_unused]] const int Ignored = fchown(Descriptor, Existing.st_uid, Existing.st_gid);
            }
            if (fchmod(Descriptor, Existing.st_mode & 07777) != 0)
            {
                const int Error = errno;
                close(Descriptor);
                unlink(Candidate.c_str());
                ThrowWriteError(Named, Reason(Error));
            }
        }
        return Descriptor;
    }
}

std::string WriteAll(int Descriptor, const char* Bytes, std::size_t Count)
{
    while (Count > 0)
    {
        const ssize_t Written = write(Descriptor, Bytes, Count);
        if (Written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return Reason(errno);
        }
        Bytes += Written;
        Count -= static_cast<std::size_t>(Written);
    }
    return {};
}

std::string Sync(int Descriptor)
{
    return fsync(Descriptor) == 0 ? std::string() : Reason(errno);
}

std::string Close(int Descriptor)
{
    // Linux releases the descriptor even when close reports an error: never retry it.
    return close(Descriptor) == 0 || errno == EINTR ? std::string() : Reason(errno);
}

std::string Replace(const std::string& Temporary, const std::string& Target)
{
    return std::rename(Temporary.c_str(), Target.c_str()) == 0 ? std::string() : Reason(errno);
}

void Remove(const std::string& Temporary)
{
    unlink(Temporary.c_str());
}
} // namespace xfiles::native
