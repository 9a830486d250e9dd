#include "ChromeTrace.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>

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
    const double Value = static_cast<double>(Elapsed.count()) / 1000.0;
    const auto End = std::to_chars(Text, Text + sizeof(Text), Value, std::chars_format::fixed, 3);
    return std::string(Text, End.ptr);
}
} // namespace

void WriteChromeTrace(std::ostream& Out, const std::vector<TelemetryCall>& Calls)
{
    std::map<std::thread::id, int> ThreadNumbers;
    std::map<std::uint64_t, std::string> NameOfHandle;
    const auto Origin = Calls.empty() ? std::chrono::steady_clock::time_point{}
                                      : std::min_element(Calls.begin(), Calls.end(), [](const auto& A, const auto& B) {
                                            return A.Time < B.Time;
                                        })->Time;
    Out << "{\"traceEvents\":[";
    bool bFirst = true;
    for (const TelemetryCall& Call : Calls)
    {
        const auto [Entry, bNewThread] = ThreadNumbers.emplace(Call.Thread, static_cast<int>(ThreadNumbers.size()) + 1);
        const int Thread = Entry->second;
        if (bNewThread)
        {
            Out << (bFirst ? "" : ",") << "\n{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":" << Thread
                << ",\"args\":{\"name\":\"job thread " << Thread << "\"}}";
            bFirst = false;
        }
        const bool bBegin = Call.Kind == TelemetryCall::EKind::Begin;
        if (bBegin)
        {
            NameOfHandle[Call.Handle] = Call.EventName;
        }
        const auto Named = NameOfHandle.find(Call.Handle);
        const std::string Name = Named == NameOfHandle.end() ? std::string("unknown event") : Named->second;
        Out << (bFirst ? "" : ",") << "\n{\"name\":" << JsonString(Name) << ",\"cat\":\"XJob\",\"ph\":\""
            << (bBegin ? 'B' : 'E') << "\",\"ts\":"
            << Microseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(Call.Time - Origin))
            << ",\"pid\":1,\"tid\":" << Thread << ",\"args\":{\"handle\":" << Call.Handle << "}}";
        bFirst = false;
    }
    Out << "\n],\"displayTimeUnit\":\"ns\"}\n";
}
} // namespace xhost
