/*
 * Formats text and hands it to the host's sink, which is held in an atomic pointer that starts
 * null. Both entry points return before doing any work when no sink is installed. Text longer than
 * the buffer is cut to its first 1023 characters.
 */
#include "Core/XJobShared/XBase/XJobPrint.h"

#include <cstdarg>
#include <cstdio>

namespace XJob
{
std::atomic<XMessageSinkFunction> MessageSink{nullptr};
}

namespace
{
// Formats with truncation: the buffer always ends in NUL and keeps the first BufferSize - 1 characters.
void FormatTruncated(char* Buffer, int BufferSize, const char* Format, va_list Arguments)
{
#if defined(_WIN32)
    // _TRUNCATE makes the secure form cut the text to fit, rather than treat overflow as an
    // invalid parameter.
    _vsnprintf_s(Buffer, static_cast<size_t>(BufferSize), _TRUNCATE, Format, Arguments);
#else
    std::vsnprintf(Buffer, static_cast<size_t>(BufferSize), Format, Arguments);
#endif
}
} // namespace

void XJobPrint(const char* Format, ...)
{
    // The pointer is read once, so the sink that is called is the same one that was tested against
    // null.
    const XMessageSinkFunction Sink = XJob::MessageSink.load(std::memory_order_relaxed);
    if (Sink == nullptr)
    {
        return;
    }
    char formattedString[XJob::XJOB_PRINT_BUFFER_SIZE];
    va_list argumentPointer;
    va_start(argumentPointer, Format);
    FormatTruncated(formattedString, XJob::XJOB_PRINT_BUFFER_SIZE, Format, argumentPointer);
    va_end(argumentPointer);
    Sink(formattedString);
}

void XJobPrintText(const char* Text)
{
    const XMessageSinkFunction Sink = XJob::MessageSink.load(std::memory_order_relaxed);
    if (Sink == nullptr)
    {
        return;
    }
    char Line[XJob::XJOB_PRINT_BUFFER_SIZE];
    int Length = 0;
    // At most 1023 characters are copied, and copying stops at the text's NUL. For example, a
    // 2000-character text arrives as its first 1023 characters.
    while (Length < XJob::XJOB_PRINT_BUFFER_SIZE - 1 && Text[Length] != '\0')
    {
        Line[Length] = Text[Length];
        ++Length;
    }
    // Length is at most 1023 here, so the terminator always stays inside the buffer.
    Line[Length] = '\0';
    Sink(Line);
}
