#pragma once
// Runs a captured job again, in this process, in memory of its own.

#include "JobCapture.h"
#include "ModuleLoader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace xhost
{
/// What a replayed job left behind.
struct ReplayOutcome
{
    std::vector<std::uint8_t> Output;
    std::vector<std::string> Messages;
};

/// Lays Capture out again (CaptureError when it does not hold together), runs it through Module with
/// the capturing sink installed, and returns the output list's bytes and the messages. A job that
/// fails a check stops this process: run it in a child process to survive that.
ReplayOutcome ReplayJob(const LoadedModule& Module, const JobCapture& Capture);
} // namespace xhost
