/*
 * Reads a capture file whole after checking that it is a regular file no larger than the capture
 * read limit, then decodes it. Every failure along the way becomes an InputError that starts with
 * the displayable path. Writing encodes the capture and passes the whole text to the shared file
 * writer.
 */
#include "CaptureFiles.h"

#include "CaptureFile.h"
#include "DisplayText.h"
#include "OutputFile.h"
#include "ToolErrors.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace radiuscheck
{
xhost::JobCapture ReadCaptureFile(const std::string& Path)
{
    const std::string Name = Displayable(Path);
    std::error_code Error;
    if (!std::filesystem::is_regular_file(Path, Error))
    {
        throw InputError(Name + ": " + (std::filesystem::exists(Path, Error) ? "not a file" : "no such file"));
    }
    const std::uintmax_t Size = std::filesystem::file_size(Path, Error);
    if (Error || Size > xcapture::ReadLimits{}.MaxTotalBytes)
    {
        throw InputError(Name + ": " + (Error ? "cannot read: " + Error.message() : "too large to be a capture"));
    }
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Bytes;
    // An empty file inserts no bytes, which sets the stream's failbit, so Size 0 is let through
    // and the decoder decides whether an empty capture is acceptable.
    if (!(File && Bytes << File.rdbuf()) && Size != 0)
    {
        throw InputError(Name + ": cannot read");
    }
    try
    {
        return xcapture::DecodeCapture(Bytes.str());
    }
    catch (const xcapture::CaptureFileError& Damaged)
    {
        throw InputError(Name + ": " + Damaged.what());
    }
}

void WriteCaptureFile(const std::string& Path, const xhost::JobCapture& Capture)
{
    xfiles::WriteWholeFile(Path, xcapture::EncodeCapture(Capture));
}
} // namespace radiuscheck
