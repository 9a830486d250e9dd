/*
 * Resolves which job-module file to load and loads it. An explicit path is used as given;
 * otherwise the library name is tried beside the running executable, then in a lib folder beside
 * the executable's folder, and finally the build-time default path is used. LoadModule turns a
 * module load failure into an InputError that also points at --module.
 */
#include "ModuleLocation.h"

#include "ToolErrors.h"

#include <filesystem>
#include <system_error>

namespace radiuscheck
{
std::string FindModulePath(const std::string& Explicit)
{
    if (!Explicit.empty())
    {
        return Explicit;
    }
    std::error_code Error;
    // /proc/self/exe is the kernel's link to the running binary; if it cannot be read, Error is
    // set and the search goes straight to the build default.
    const std::filesystem::path Executable = std::filesystem::read_symlink("/proc/self/exe", Error);
    if (!Error)
    {
        // Beside the tool, or where an installed prefix keeps libraries (bin/ and lib/ side by side).
        const std::filesystem::path Folder = Executable.parent_path();
        for (const std::filesystem::path& Candidate :
             {Folder / "libXActorRadiusCheck.so", Folder.parent_path() / "lib" / "libXActorRadiusCheck.so"})
        {
            // The error_code overload does not throw, so a failed check counts as absent and the
            // next candidate is tried.
            if (std::filesystem::exists(Candidate, Error))
            {
                return Candidate.string();
            }
        }
    }
    return XARC_DEFAULT_MODULE_PATH;
}

xhost::LoadedModule LoadModule(const std::string& Explicit)
{
    const std::string Path = FindModulePath(Explicit);
    try
    {
        return xhost::LoadedModule::Load(Path);
    }
    catch (const xhost::ModuleError& Error)
    {
        throw InputError(std::string(Error.what()) + " (give the module file with --module PATH)");
    }
}
} // namespace radiuscheck
