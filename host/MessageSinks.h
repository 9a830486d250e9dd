#pragma once
// Message sinks a host installs with SetMessageSink. A sink is a plain function with no context, so
// the captured lines live in one process-wide store.

#include <string>
#include <vector>

namespace xhost
{
/// Writes each text to standard error followed by a line break.
void StderrSink(const char* Text);

/// Keeps every text it receives, in arrival order; safe to call from several job threads.
void CapturingSink(const char* Text);
/// The texts CapturingSink received since the last call, oldest first; clears the store.
std::vector<std::string> TakeCapturedMessages();
} // namespace xhost
