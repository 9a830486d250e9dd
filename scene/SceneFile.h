#pragma once
// Scene files: one whole job written down independently of where its records end up in memory, with
// the output buffer and the messages it must produce. The same files run against every build of the
// module (Linux and Windows), so every build must give the same bytes.
//
// Format: one statement per line; '#' starts a comment; numbers are decimal or 0x hex.
//
//   block NAME SIZE [fill BYTE]        a memory block, 16-byte aligned, filled with BYTE (default 0)
//   u8|u16|u32|i32|u64 NAME OFFSET V.. consecutive little-endian values from byte OFFSET of NAME
//   f32 NAME OFFSET V..                floats, decimal or C hex-float (0x1.8p3); use u32 for exact bits
//                                      (any value may be written V*N: N copies of V)
//   bytes NAME OFFSET HEX..            raw bytes, two hex digits each (blanks between groups allowed)
//   address NAME OFFSET TARGET [TOFF]  the 8-byte address of byte TOFF (default 0) of block TARGET
//   io NAME / ro NAME                  the next IO / RO entry of the descriptor: all of block NAME
//   params NAME                        the job's parameter block: block NAME's bytes, copied into the
//                                      descriptor after all writes and addresses are in place
//   output NAME                        the output buffer; the descriptor's OutputBufferSize is its size
//   message "TEXT"                     a text the job sends to the message sink, in order
//                                      (escapes: \" \\ \xHH)
//
// The block named "expected" holds what the output block must contain after the job. The expectation
// (block "expected" and the message lines) follows the ExpectationMarker line, and scene_regenerate
// rewrites everything below that line from what the Linux module produces.

#include "Core/XJobShared/XJob/Runtime/CPU/XJobDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace xscene
{
/// The line that starts a scene's generated expectation.
inline constexpr const char* ExpectationMarker =
    "# ---- expected result: written by scene_regenerate from the Linux module; edit above this line ----";
inline constexpr const char* ExpectedBlockName = "expected";

/// A scene file that does not parse; the message names the file and line.
class SceneError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// One 16-byte aligned memory block of a scene.
class SceneBlock
{
public:
    SceneBlock(std::size_t Size, std::uint8_t Fill);
    std::uint8_t* Data() { return m_data; }
    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }

private:
    std::unique_ptr<std::uint8_t[]> m_storage;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

/// A parsed scene with its blocks laid out in this process's memory, ready to run.
struct Scene
{
    std::string Name;
    std::map<std::string, SceneBlock> Blocks;
    std::vector<std::string> IOEntries;
    std::vector<std::string> ROEntries;
    std::string Params;
    std::string Output;
    std::vector<std::string> ExpectedMessages;
    /// The file's text above the expectation marker (without the marker).
    std::string Inputs;

    SceneBlock& Block(const std::string& BlockName);
};

/// Parses Text (the file's content); FileName is used in messages. Throws SceneError.
Scene ParseScene(const std::string& Text, const std::string& FileName);
Scene LoadScene(const std::filesystem::path& Path);
/// Every *.scene file in Directory, sorted by name.
std::vector<std::filesystem::path> ListScenes(const std::filesystem::path& Directory);

/// What one job left behind: the output block's bytes and the texts sent to the sink.
struct SceneResult
{
    std::vector<std::uint8_t> Output;
    std::vector<std::string> Messages;
};

/// The job descriptor of the scene, pointing into its blocks (as RunScene lays it out).
XJobDescriptor BuildSceneDescriptor(Scene& TheScene);

/// Runs the scene's job once through the module file at ModulePath, with a capturing sink installed.
SceneResult RunScene(Scene& TheScene, const std::string& ModulePath);

/// "block NAME SIZE fill F" and the "bytes" lines that give a block exactly Bytes.
std::string FormatBlock(const std::string& BlockName, const std::vector<std::uint8_t>& Bytes);

/// The expectation section (marker line included) that describes Result.
std::string FormatExpectation(const SceneResult& Result);

/// A short report of where Actual differs from Expected: offsets and bytes of the first differences.
std::string DescribeDifferences(const std::vector<std::uint8_t>& Expected, const std::vector<std::uint8_t>& Actual);

/// Quotes Text for a message line.
std::string QuoteMessage(const std::string& Text);
} // namespace xscene
