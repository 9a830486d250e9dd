#pragma once
// The system calls behind OutputFile, one implementation per operating system. Looking up and opening
// throw OutputPathError or WriteError naming the path as given; the later steps return the system's
// reason for a failure, or an empty text.

#include "OutputFile.h"

#include <cstddef>
#include <string>

namespace xfiles::native
{
[[noreturn]] inline void ThrowPathError(const std::string& Named, const std::string& Reason)
{
    throw OutputPathError(Named + ": cannot write: " + Reason);
}

[[noreturn]] inline void ThrowWriteError(const std::string& Named, const std::string& Reason)
{
    throw WriteError(Named + ": cannot write: " + Reason);
}

/// What an output path leads to once symbolic links are followed.
struct Target
{
    enum class EKind
    {
        Missing, ///< nothing there yet, in an existing folder
        Regular, ///< a regular file, to be replaced
        InPlace  ///< a device, FIFO or other node, to be written directly
    };
    EKind Kind = EKind::Missing;
    std::string Path;
};

/// Follows Named's symbolic links to its final target; a folder, or a missing folder on the way, is
/// an OutputPathError.
Target FindTarget(const std::string& Named);

/// Opens an existing node for writing in place.
int OpenInPlace(const Target& Where, const std::string& Named);

/// Creates a new temporary file in Where's folder, with Where's permission bits when it exists;
/// returns its descriptor and sets TemporaryPath.
int CreateTemporaryBeside(const Target& Where, const std::string& Named, std::string& TemporaryPath);

std::string WriteAll(int Descriptor, const char* Bytes, std::size_t Count);
/// Forces the bytes to the disk (regular files only).
std::string Sync(int Descriptor);
std::string Close(int Descriptor);
/// Renames Temporary over Target in one step.
std::string Replace(const std::string& Temporary, const std::string& Target);
void Remove(const std::string& Temporary);
} // namespace xfiles::native
