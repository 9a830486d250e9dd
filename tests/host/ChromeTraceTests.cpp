// The Chrome trace writer on recorded calls made by hand: valid JSON, B and E events on numbered
// thread tracks with names, and timestamps in microseconds that keep nanoseconds even late in a run.

#include "ChromeTrace.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace
{
using Json = nlohmann::json;
using std::chrono::nanoseconds;

xhost::TelemetryCall Call(xhost::TelemetryCall::EKind Kind, std::uint64_t Handle, std::thread::id Thread,
                          std::chrono::steady_clock::time_point Time, const std::string& Name = "")
{
    xhost::TelemetryCall Out;
    Out.Kind = Kind;
    Out.Handle = Handle;
    Out.Thread = Thread;
    Out.Time = Time;
    Out.EventName = Name;
    return Out;
}

Json Written(const std::vector<xhost::TelemetryCall>& Calls)
{
    std::ostringstream Out;
    xhost::WriteChromeTrace(Out, Calls);
    return Json::parse(Out.str()); // throws, failing the test, on invalid JSON
}

TEST(ChromeTrace, EventsTracksNamesAndTimes)
{
    using Kind = xhost::TelemetryCall::EKind;
    const auto T0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(30);
    std::thread::id Other;
    std::thread([&Other] { Other = std::this_thread::get_id(); }).join();
    const std::thread::id Self = std::this_thread::get_id();
    // Two threads; the second job ends 1.5 s plus 1 ns after the first call.
    const std::vector<xhost::TelemetryCall> Calls{
        Call(Kind::Begin, 10, Self, T0 + nanoseconds(250), "XActorRadiusCheck"),
        Call(Kind::Begin, 11, Other, T0, "Name \"quoted\"\n"),
        Call(Kind::End, 10, Self, T0 + nanoseconds(1250)),
        Call(Kind::End, 11, Other, T0 + nanoseconds(1500000001)),
    };
    const Json Trace = Written(Calls);
    const Json& Events = Trace.at("traceEvents");
    ASSERT_EQ(Events.size(), 6u); // two thread names, two B, two E
    EXPECT_EQ(Events[0], Json::parse(R"({"name":"thread_name","ph":"M","pid":1,"tid":1,"args":{"name":"job thread 1"}})"));
    EXPECT_EQ(Events[1].at("ph"), "B");
    EXPECT_EQ(Events[1].at("name"), "XActorRadiusCheck");
    EXPECT_EQ(Events[1].at("tid"), 1);
    EXPECT_EQ(Events[1].at("ts"), 0.25);
    EXPECT_EQ(Events[2].at("name"), "thread_name");
    EXPECT_EQ(Events[2].at("tid"), 2);
    EXPECT_EQ(Events[3].at("name"), "Name \"quoted\"\n");
    EXPECT_EQ(Events[3].at("ts"), 0.0);
    // An end carries its begin's name and the handle.
    EXPECT_EQ(Events[4].at("ph"), "E");
    EXPECT_EQ(Events[4].at("name"), "XActorRadiusCheck");
    EXPECT_EQ(Events[4].at("ts"), 1.25);
    EXPECT_EQ(Events[4].at("args").at("handle"), 10);
    EXPECT_EQ(Events[5].at("tid"), 2);
    EXPECT_EQ(Events[5].at("ts"), 1500000.001);
}

TEST(ChromeTrace, NoCallsIsAnEmptyTrace)
{
    const Json Trace = Written({});
    EXPECT_TRUE(Trace.at("traceEvents").empty());
    EXPECT_EQ(Trace.at("displayTimeUnit"), "ns");
}
} // namespace
