// The Chrome trace writer on recorded calls made by hand: valid JSON, B and E events on numbered
// thread tracks with names, and timestamps in microseconds that keep nanoseconds even late in a run;
// written at once or streamed piece by piece.

#include "CaseTables.h"
#include "ChromeTrace.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <sstream>
#include <string_view>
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
    EXPECT_EQ(Events[0],
              Json::parse(R"({"name":"thread_name","ph":"M","pid":1,"tid":1,"args":{"name":"job thread 1"}})"));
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

/// The trace written piece by piece: Sizes[i] calls in the i-th Add.
std::string Streamed(const std::vector<xhost::TelemetryCall>& Calls, const std::vector<std::size_t>& Sizes,
                     std::size_t* Begins = nullptr)
{
    std::string Out;
    xhost::ChromeTraceWriter Writer([&Out](std::string_view Text) { Out.append(Text); });
    std::size_t First = 0;
    for (const std::size_t Size : Sizes)
    {
        Writer.Add(std::span(Calls).subspan(First, Size));
        First += Size;
    }
    Writer.Finish();
    if (Begins != nullptr)
    {
        *Begins = Writer.Begins();
    }
    return Out;
}

/// Jobs on three threads, each begun and ended in turn, 1 us apart; the first call is not at time 0.
std::vector<xhost::TelemetryCall> ThreeThreadRun(std::size_t Jobs)
{
    using Kind = xhost::TelemetryCall::EKind;
    // Two threads alive at once have distinct ids (a joined thread's id may be given again). They meet
    // under a mutex, not a std::latch: MinGW's GCC 12 library has no futex and its latch can miss the
    // wake-up (the waiter checks the count, then sleeps on a condition the arriving thread never locks).
    std::thread::id Second, Third;
    std::mutex Mutex;
    std::condition_variable BothStarted;
    int Started = 0;
    const auto Meet = [&](std::thread::id& Id) {
        std::unique_lock Lock(Mutex);
        Id = std::this_thread::get_id();
        ++Started;
        BothStarted.notify_all();
        BothStarted.wait(Lock, [&] { return Started == 2; });
    };
    std::thread A(Meet, std::ref(Second));
    std::thread B(Meet, std::ref(Third));
    A.join();
    B.join();
    const std::vector<std::thread::id> Threads{std::this_thread::get_id(), Second, Third};
    const auto T0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(7);
    std::vector<xhost::TelemetryCall> Calls;
    for (std::size_t Job = 0; Job < Jobs; ++Job)
    {
        const std::thread::id Thread = Threads[Job % 3];
        const auto Begin = T0 + std::chrono::microseconds(2 * Job);
        Calls.push_back(Call(Kind::Begin, 100 + Job, Thread, Begin, "Job " + std::to_string(Job % 2)));
        Calls.push_back(Call(Kind::End, 100 + Job, Thread, Begin + std::chrono::microseconds(1)));
    }
    return Calls;
}

struct Pieces
{
    const char* Name;
    std::vector<std::size_t> Sizes; ///< of 12 calls in all
};

XTEST_PRINT_CASE_BY_NAME(Pieces)

class StreamedChromeTrace : public testing::TestWithParam<Pieces>
{
};

// However the calls are cut into pieces (each later than the one before, as batches drained from a
// recorder are), the streamed trace is byte for byte the trace written at once.
TEST_P(StreamedChromeTrace, IsTheWholeTraceByteForByte)
{
    const std::vector<xhost::TelemetryCall> Calls = ThreeThreadRun(6);
    std::ostringstream Whole;
    xhost::WriteChromeTrace(Whole, Calls);
    std::size_t Begins = 0;
    const std::string Text = Streamed(Calls, GetParam().Sizes, &Begins);
    EXPECT_EQ(Text, Whole.str());
    EXPECT_EQ(Begins, 6u);

    const Json Events = Json::parse(Text).at("traceEvents");
    ASSERT_EQ(Events.size(), 12u + 3u); // a B and an E per job, a name per thread
    EXPECT_EQ(Events[0].at("name"), "thread_name");
    EXPECT_EQ(Events[1].at("ts"), 0.0); // the earliest call, though it is 7 s into the clock
    EXPECT_EQ(Events[1].at("name"), "Job 0");
    // The end of a job begun in an earlier piece still carries its name.
    for (const Json& Event : Events)
    {
        if (Event.at("ph") == "E")
        {
            const auto Job = Event.at("args").at("handle").get<std::size_t>() - 100;
            EXPECT_EQ(Event.at("name"), "Job " + std::to_string(Job % 2));
            EXPECT_EQ(Event.at("ts"), 2.0 * static_cast<double>(Job) + 1.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, StreamedChromeTrace,
                         testing::Values(Pieces{"OnePiece", {12}},
                                         Pieces{"CallByCall", std::vector<std::size_t>(12, 1)},
                                         Pieces{"BeginsApartFromTheirEnds", {1, 2, 2, 2, 2, 2, 1}},
                                         Pieces{"EmptyPiecesFirstAndBetween", {0, 0, 5, 0, 7}},
                                         Pieces{"UnevenBatches", {8, 4}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ChromeTrace, NoCallsIsAnEmptyTrace)
{
    const Json Trace = Written({});
    EXPECT_TRUE(Trace.at("traceEvents").empty());
    EXPECT_EQ(Trace.at("displayTimeUnit"), "ns");
    EXPECT_EQ(Json::parse(Streamed({}, {0, 0})), Trace);
}
} // namespace
