#pragma once
// The module's one text channel: the host's message sink.

#include "Core/XJobShared/XBase/XPlatform.h"

#include <atomic>

extern "C" {
/// The host's sink: receives one NUL-terminated line per call; any result is ignored.
using XMessageSinkFunction = void (*)(const char* Text);
}

namespace XJob
{
/// Size of the formatting buffer; longer texts arrive cut to XJOB_PRINT_BUFFER_SIZE - 1 characters.
inline constexpr int XJOB_PRINT_BUFFER_SIZE = 1024;

/// The installed sink, or null. Written by SetMessageSink while jobs may be reading it, hence atomic.
extern std::atomic<XMessageSinkFunction> MessageSink;
} // namespace XJob

/// Formats printf-style text and hands it to the sink; does nothing at all when no sink is installed.
void XJobPrint(const char* Format, ...) XJOB_PRINTF_FORMAT(1, 2);

/// Hands text already formatted to the sink, cut as XJobPrint cuts it; does nothing without a sink.
void XJobPrintText(const char* Text);
