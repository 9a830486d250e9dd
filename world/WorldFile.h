#pragma once
// World files: a world written as JSON, read with every problem reported by file, place and what is
// wrong, and written back in the same form. Reading never throws, never crashes and always ends,
// whatever the bytes.

#include "World.h"

#include <optional>
#include <string>
#include <string_view>

namespace xworld
{
/// Why a world file could not be used.
struct WorldFileError
{
    std::string File;          ///< the file as named by the caller
    std::string Place;         ///< a JSON pointer ("/sections/2/components/5/min/1"), "line L, column C", or empty
    std::string What;          ///< what is wrong there
    bool bOutOfMemory = false; ///< the file may be fine: there was not memory enough to read it

    /// "File: Place: What" (without the place when it is empty).
    std::string Message() const;
};

/// A world, or why there is none.
struct WorldLoad
{
    std::optional<World> Loaded;
    WorldFileError Error; ///< meaningful only without a world

    explicit operator bool() const { return Loaded.has_value(); }
};

/// Largest world file read, in bytes: some 1.7 million components. Reading takes about seven times
/// the file's size in memory.
inline constexpr std::size_t MaxWorldFileBytes = std::size_t{256} << 20;
/// Deepest nesting of arrays and objects accepted (a world needs 5).
inline constexpr int MaxWorldFileDepth = 32;

/// Reads the world file at Path and validates the world (FindWorldProblem).
WorldLoad LoadWorldFile(const std::string& Path);

/// The same for a file's text; FileName only names it in errors.
WorldLoad ParseWorld(std::string_view Text, const std::string& FileName);

/// The world in file form: floats written shortest, one component per line. Reading it back gives
/// the same world.
std::string WorldToText(const World& Where);

/// Writes WorldToText to Path through xfiles::OutputFile: a regular file whole or not at all.
/// Throws xfiles::OutputPathError (a folder, a missing folder) or xfiles::WriteError.
void SaveWorldFile(const World& Where, const std::string& Path);
} // namespace xworld
