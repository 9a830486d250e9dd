#pragma once
// Checks a job module file before the system loader maps it: a cut or corrupt file, or one whose
// DLLStart is no function, would crash the process inside the loader or at the call. Both checks
// are plain byte parsing, so both build, run and are tested on any platform.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace xhost
{
/// What makes bytes no job module, as words for a message; empty when they pass.
using ModuleFileProblem = std::optional<std::string>;

/// The largest module file read for checking; the module itself is well under 1 MiB.
inline constexpr std::uint64_t MaxModuleFileSize = std::uint64_t{512} << 20;

/// An x86-64 ELF shared library (Linux) whose dynamic symbols define DLLStart as a function in an
/// executable segment, with every header and table it needs inside the file.
ModuleFileProblem FindElfModuleProblem(std::span<const std::uint8_t> Image);

/// An x86-64 PE32+ DLL (Windows) that exports DLLStart as code in an executable section, not as a
/// forwarder, with every header, table and section's data inside the file.
ModuleFileProblem FindPeModuleProblem(std::span<const std::uint8_t> Image);

/// The check of the platform this host loads modules on.
ModuleFileProblem FindNativeModuleProblem(std::span<const std::uint8_t> Image);

/// The bytes of the regular file at Path, at most Limit of them. Throws ModuleError naming the file.
std::vector<std::uint8_t> ReadModuleFile(const std::string& Path, std::uint64_t Limit = MaxModuleFileSize);

/// Reads the file at Path and runs the native check. Throws ModuleError naming the file and what is wrong.
void CheckModuleFile(const std::string& Path);
} // namespace xhost
