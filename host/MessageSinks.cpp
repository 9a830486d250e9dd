/*
 * CapturingSink appends to one process-wide vector under a mutex. TakeCapturedMessages swaps that
 * vector out under the same mutex, returning its texts and emptying it in one step.
 */
#include "MessageSinks.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace xhost
{
namespace
{
std::mutex CaptureMutex;
std::vector<std::string> Captured;
} // namespace

void StderrSink(const char* Text)
{
    std::fprintf(stderr, "%s\n", Text);
    // The line is flushed at once, so it is out even if the process stops right afterwards.
    std::fflush(stderr);
}

void CapturingSink(const char* Text)
{
    std::lock_guard Lock(CaptureMutex);
    Captured.emplace_back(Text);
}

std::vector<std::string> TakeCapturedMessages()
{
    std::lock_guard Lock(CaptureMutex);
    return std::exchange(Captured, {});
}
} // namespace xhost
