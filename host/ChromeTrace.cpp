#include "ChromeTrace.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace xhost
{
namespace
{
std::string JsonString(const std::string& Text)
{
    std::string Out = "\"";
    for (const char C : Text)
    {
        switch (C)
        {
        case '"': Out += "\\\""; break;
        case '\\': Out += "\\\\"; break;
        case '\n': Out += "\\n"; break;
        default:
            if (static_cast<unsigned char>(C) < 0x20)
            {
                char Escaped[8];
                std::snprintf(Escaped, sizeof(Escaped), "\\u%04x", C);
                Out += Escaped;
            }
            else
            {
                Out += C;
            }
        }
    }
    return Out + "\"";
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
        const int Thread = ThreadNumbers.emplace(Call.Thread, static_cast<int>(ThreadNumbers.size()) + 1).first->second;
        const bool bBegin = Call.Kind == TelemetryCall::EKind::Begin;
        if (bBegin)
        {
            NameOfHandle[Call.Handle] = Call.EventName;
        }
        const double Microseconds = std::chrono::duration<double, std::micro>(Call.Time - Origin).count();
        Out << (bFirst ? "" : ",") << "\n{\"name\":" << JsonString(NameOfHandle[Call.Handle]) << ",\"cat\":\"XJob\""
            << ",\"ph\":\"" << (bBegin ? 'B' : 'E') << "\",\"ts\":" << Microseconds << ",\"pid\":1,\"tid\":" << Thread
            << ",\"args\":{\"handle\":" << Call.Handle << "}}";
        bFirst = false;
    }
    Out << "\n],\"displayTimeUnit\":\"ns\"}\n";
}
} // namespace xhost
