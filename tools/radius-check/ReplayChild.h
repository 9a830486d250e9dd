#pragma once
// Runs a captured job in a child process, so that a job which stops at a failed check (a debug
// break) or crashes does not take the tool down with it.

#include "ActorRadiusCheckJob.h"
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

/// Lays Capture out in a child process and walks it for Query by the job's rules on the host side;
/// returns what that walk refuses, naming the record ("octree in slot 3 has no root node"), or an empty
/// string when it refuses nothing. A child, because a damaged record may crash the walk too.
std::string WalkRefusalInChild(const xhost::JobCapture& Capture, const xhost::RadiusQuery& Query);
} // namespace radiuscheck
