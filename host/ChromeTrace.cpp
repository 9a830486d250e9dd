/*
 * Streams telemetry begin and end calls through a text sink as Chrome trace-event JSON. The
 * constructor sends the opening of the traceEvents array, each Add turns one span of calls into a
 * single chunk of events, and Finish closes the array. The origin time, thread numbers, names of
 * begun handles and whether any event was written all carry across Adds, so every Add must come
 * between construction and Finish. WriteChromeTrace runs all three steps on one vector.
 */
#include "ChromeTrace.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace xhost
{
namespace
{
std::string JsonString(const std::string& Text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Out = "\"";
    for (const char C : Text)
    {
        // The unsigned copy keeps bytes above 0x7F from comparing as negative where char is
        // signed, which would send them into the escape branch.
        const auto Byte = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\')
        {
            Out += '\\';
            Out += C;
        }
        else if (Byte < 0x20)
        {
            Out += "\\u00";
            Out += Hex[Byte >> 4];
            Out += Hex[Byte & 15];
        }
        else
        {
            Out += C;
        }
    }
    return Out + "\"";
}

/// Microseconds with three decimals, in fixed notation whatever the stream's locale and precision.
std::string Microseconds(std::chrono::nanoseconds Elapsed)
{
    char Text[64];
    // Example: 1,234,567 ns gives 1234.567, written as "1234.567".
    const double Value = static_cast<double>(Elapsed.count()) / 1000.0;
    const auto End = std::to_chars(Text, Text + sizeof(Text), Value, std::chars_format::fixed, 3);
    return std::string(Text, End.ptr);
}
} // namespace

ChromeTraceWriter::ChromeTraceWriter(TextSink Sink)
    : m_sink(std::move(Sink))
{
    m_sink("{\"traceEvents\":[");
}

void ChromeTraceWriter::Add(std::span<const TelemetryCall> Calls)
{
    // An empty piece sends nothing and does not set the origin, so time zero comes from the first
    // non-empty piece.
    if (Calls.empty())
    {
        return;
    }
    if (!m_hasOrigin)
    {
        // The earliest Time becomes the origin, not the first call's, because a piece need not be
        // sorted.
        m_origin = std::min_element(Calls.begin(), Calls.end(), [](const auto& A, const auto& B) {
                       return A.Time < B.Time;
                   })->Time;
        m_hasOrigin = true;
    }
    std::string Out;
    Out.reserve(Calls.size() * 120);
    for (const TelemetryCall& Call : Calls)
    {
        AppendEvent(Out, Call);
    }
    // One sink call per piece, holding all of its events.
    m_sink(Out);
}

void ChromeTraceWriter::AppendEvent(std::string& Out, const TelemetryCall& Call)
{
    // A known thread keeps its number. A new one gets the size before insertion plus one, so the
    // first thread seen is 1 and the second is 2.
    const auto [Entry, bNewThread] = m_threadNumbers.emplace(Call.Thread, static_cast<int>(m_threadNumbers.size()) + 1);
    const std::string Thread = std::to_string(Entry->second);
    if (bNewThread)
    {
        // The thread_name event counts as an event for the comma rule, so the separator stays
        // right whichever event comes first.
        Out += m_firstEvent ? "\n" : ",\n";
        Out += "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":" + Thread +
               ",\"args\":{\"name\":\"job thread " + Thread + "\"}}";
        m_firstEvent = false;
    }
    const bool bBegin = Call.Kind == TelemetryCall::EKind::Begin;
    std::string Name;
    if (bBegin)
    {
        Name = Call.EventName;
        // A second Begin on a handle that is still open replaces the stored name.
        m_nameOfOpenHandle[Call.Handle] = Call.EventName;
        ++m_begins;
    }
    else if (const auto Open = m_nameOfOpenHandle.find(Call.Handle); Open != m_nameOfOpenHandle.end())
    {
        // Forget ended events: the map holds only the jobs in flight, however long the run.
        Name = std::move(Open->second);
        m_nameOfOpenHandle.erase(Open);
    }
    else
    {
        // An End with no open Begin for its handle, for example one ended twice, still gets an "E"
        // event under this placeholder name.
        Name = "unknown event";
    }
    Out += m_firstEvent ? "\n" : ",\n";
    Out += "{\"name\":" + JsonString(Name) + ",\"cat\":\"XJob\",\"ph\":\"" + (bBegin ? "B" : "E") +
           "\",\"ts\":" + Microseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(Call.Time - m_origin)) +
           ",\"pid\":1,\"tid\":" + Thread + ",\"args\":{\"handle\":" + std::to_string(Call.Handle) + "}}";
    m_firstEvent = false;
}

void ChromeTraceWriter::Finish()
{
    // displayTimeUnit only changes how the viewer shows times; ts values stay in microseconds.
    m_sink("\n],\"displayTimeUnit\":\"ns\"}\n");
}

void WriteChromeTrace(std::ostream& Out, const std::vector<TelemetryCall>& Calls)
{
    // One piece holding every call: its earliest call is time zero, wherever it stands.
    ChromeTraceWriter Writer(
        [&Out](std::string_view Text) { Out.write(Text.data(), static_cast<std::streamsize>(Text.size())); });
    Writer.Add(Calls);
    Writer.Finish();
}
} // namespace xhost
