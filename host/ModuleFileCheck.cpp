// Reading a module file for its check, bounded, and refusing what the platform's check refuses.

#include "ModuleFileCheck.h"

#include "ModuleError.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace xhost
{
namespace
{
[[noreturn]] void CannotLoad(const std::string& Path, const std::string& Why)
{
    throw ModuleError("cannot load job module '" + Path + "': " + Why);
}
} // namespace

ModuleFileProblem FindNativeModuleProblem(std::span<const std::uint8_t> Image)
{
#if defined(_WIN32)
    return FindPeModuleProblem(Image);
#else
    return FindElfModuleProblem(Image);
#endif
}

std::vector<std::uint8_t> ReadModuleFile(const std::string& Path, std::uint64_t Limit)
{
    namespace fs = std::filesystem;
    std::error_code Error;
    const fs::file_status Status = fs::status(fs::path(Path), Error);
    if (Status.type() == fs::file_type::not_found)
    {
        CannotLoad(Path, "there is no such file");
    }
    if (Error)
    {
        CannotLoad(Path, Error.message());
    }
    if (Status.type() == fs::file_type::directory)
    {
        CannotLoad(Path, "it is a folder, not a file");
    }
    // A device or a pipe could be endless or block; a module is a plain file.
    if (Status.type() != fs::file_type::regular)
    {
        CannotLoad(Path, "it is not a regular file");
    }
    const std::uintmax_t Size = fs::file_size(fs::path(Path), Error);
    if (Error)
    {
        CannotLoad(Path, Error.message());
    }
    const std::string TooLarge = "the file holds more than the " + std::to_string(Limit) + " bytes a module may have";
    if (Size > Limit)
    {
        CannotLoad(Path, TooLarge);
    }
    std::ifstream File(fs::path(Path), std::ios::binary);
    if (!File)
    {
        CannotLoad(Path, "the file cannot be opened for reading");
    }
    // Read to the end, not to the size taken above: the file may have changed since.
    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(static_cast<std::size_t>(Size));
    std::vector<char> Chunk(std::size_t{1} << 16);
    while (File.read(Chunk.data(), static_cast<std::streamsize>(Chunk.size())) || File.gcount() > 0)
    {
        Bytes.insert(Bytes.end(), Chunk.begin(), Chunk.begin() + File.gcount());
        if (Bytes.size() > Limit)
        {
            CannotLoad(Path, TooLarge);
        }
    }
    if (File.bad())
    {
        CannotLoad(Path, "the file cannot be read");
    }
    return Bytes;
}

void CheckModuleFile(const std::string& Path)
{
    const std::vector<std::uint8_t> Bytes = ReadModuleFile(Path);
    if (const ModuleFileProblem Problem = FindNativeModuleProblem(Bytes))
    {
        throw ModuleError("'" + Path + "' is not a job module: " + *Problem);
    }
}
} // namespace xhost
