#pragma once
// Capture files as the tool reads and writes them: errors become InputError naming the file.

#include "JobCapture.h"

#include <string>

namespace radiuscheck
{
/// Reads and checks the capture file at Path; throws InputError ("<path>: <why>") for a missing,
/// unreadable, damaged or hostile file.
xhost::JobCapture ReadCaptureFile(const std::string& Path);

/// Writes Capture to Path through the one output writer.
void WriteCaptureFile(const std::string& Path, const xhost::JobCapture& Capture);
} // namespace radiuscheck
