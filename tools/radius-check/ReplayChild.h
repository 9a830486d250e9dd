#pragma once
// Runs a captured job in a child process, so that a job which stops at a failed check (a debug
// break) or crashes does not take the tool down with it.

#include "JobCapture.h"
#include "ModuleLoader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace radiuscheck
{
struct ChildReplay
{
    /// The job returned; Output holds the output list.
    bool bFinished = false;
    /// The job stopped at a failed check (the debug break).
    bool bStoppedAtCheck = false;
    /// Otherwise: how the child ended ("killed by signal 11").
    std::string Ending;
    std::vector<std::uint8_t> Output;
    /// Every text the job sent to its message sink, up to where it stopped.
    std::vector<std::string> Messages;
};

/// Lays Capture out and runs it through Module in a child process.
ChildReplay ReplayInChild(const xhost::LoadedModule& Module, const xhost::JobCapture& Capture);
} // namespace radiuscheck
