#pragma once
// The capture file: one job capture, as a sequence of checksummed chunks.
//
// Little-endian throughout. A 16-byte header: the magic "XARCCAP" and 0x1A, the format version (u32)
// and the number of chunks (u32). Each chunk: kind (u32), encoding (u32: 0 as is, 1 one zlib stream),
// stored size (u64), decoded size (u64), FNV-1a 64 of the decoded bytes (u64), then the stored bytes.
// Chunks come in a fixed order: the info chunk, one chunk per block (its own checksum), the address
// references, and the result of the job when the capture was completed.

#include "JobCapture.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xcapture
{
inline constexpr std::uint32_t CaptureFormatVersion = 1;

/// A file that is not a capture this reader can read: the message is one line saying why.
class CaptureFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Bounds on what a reader accepts, checked before any allocation they would size.
struct ReadLimits
{
    std::uint64_t MaxChunkBytes = std::uint64_t{1} << 30;
    std::uint64_t MaxTotalBytes = std::uint64_t{1} << 32;
    std::uint32_t MaxBlocks = 1u << 22;
};

/// The file's bytes. Chunks are compressed where compression makes them smaller.
std::string EncodeCapture(const xhost::JobCapture& Capture);

/// Reads a capture file's bytes; throws CaptureFileError for anything damaged, truncated or hostile.
xhost::JobCapture DecodeCapture(std::string_view Bytes, const ReadLimits& Limits = {});
} // namespace xcapture
