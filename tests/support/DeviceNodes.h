#pragma once
// Character devices for tests that write to them (POSIX). A writer that wrongly replaces what it
// writes to must never replace the system's /dev/full or /dev/null: as root, which could, a test
// gets a node of its own made in its folder; anyone else gets a symbolic link to the system's node,
// which a faulty writer can replace but /dev stays out of its reach.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace xtest
{
struct DeviceNode
{
    const char* Name; ///< "full", "null"
    unsigned Major;
    unsigned Minor;
};

inline constexpr DeviceNode FullDevice{"full", 1, 7};
inline constexpr DeviceNode NullDevice{"null", 1, 3};

/// Makes Folder/<name> a writable node of Device's kind; returns its path, or an empty text.
inline std::string MakeDeviceNode(const std::filesystem::path& Folder, const DeviceNode& Device)
{
    const std::filesystem::path Path = Folder / Device.Name;
    const bool bMade = geteuid() == 0 ? mknod(Path.c_str(), S_IFCHR | 0666, makedev(Device.Major, Device.Minor)) == 0
                                      : symlink((std::string("/dev/") + Device.Name).c_str(), Path.c_str()) == 0;
    return bMade ? Path.string() : std::string();
}
} // namespace xtest
