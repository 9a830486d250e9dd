// The reference host runtime under concurrency: batches of jobs on the thread pool, through the loaded
// module, sharing one world and one telemetry recorder. These tests also run under ThreadSanitizer.

#include "ChromeTrace.h"
#include "JobRunner.h"
#include "RandomWorld.h"
#include "TelemetryRecorder.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>

namespace
{
using std::chrono::nanoseconds;

class JobRunnerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
    }
    static void TearDownTestSuite() { Module.reset(); }

    /// A random world (fixed seed) with its queries.
    struct Scenario
    {
        xtest::ReferenceWorld Reference;
        xgame::BuiltWorld Built;
        std::vector<xhost::RadiusQuery> Queries;

        xhost::WorldInputs Inputs() const { return {&Built.Manager(), Built.Matrices()}; }
    };

    static Scenario MakeScenario(std::uint64_t Seed, std::size_t QueryCount)
    {
        std::mt19937_64 Random(Seed);
        xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random);
        xgame::BuiltWorld Built = xgame::BuiltWorld::Build(Reference.Layout);
        std::vector<xhost::RadiusQuery> Queries;
        for (std::size_t i = 0; i < QueryCount; ++i)
        {
            Queries.push_back(xtest::MakeRandomQuery(Random, Reference));
        }
        return Scenario{std::move(Reference), std::move(Built), std::move(Queries)};
    }

    /// Output buffers filled with a byte the job never leaves behind.
    static std::vector<xhost::JobOutput> Outputs(std::size_t Count, std::uint8_t Fill)
    {
        std::vector<xhost::JobOutput> Out(Count);
        for (xhost::JobOutput& Each : Out)
        {
            std::memset(static_cast<void*>(&Each), Fill, sizeof(xhost::JobOutput));
        }
        return Out;
    }

    static std::unique_ptr<xhost::LoadedModule> Module;
};
std::unique_ptr<xhost::LoadedModule> JobRunnerTest::Module;

// The whole output buffer of every job (results, counts and the 0xCC fill of the unused slots) is the
// same whether the jobs ran in a batch on several threads, sharing a telemetry recorder, or one by one.
// The batches are handed out one, two and sixteen jobs at a time, the last hand-out cut short.
TEST_F(JobRunnerTest, BatchOnSeveralThreadsEqualsOneByOne)
{
    struct Case
    {
        int Threads;
        std::uint64_t Seed;
        std::size_t Queries;
    };
    int Compared = 0;
    for (const Case& Each : {Case{4, 1, 300}, Case{4, 2, 300}, Case{4, 3, 300}, Case{3, 4, 50}, Case{2, 5, 1500}})
    {
        xhost::JobRunner Runner(*Module, Each.Threads);
        EXPECT_EQ(Runner.Threads(), Each.Threads);
        const std::uint64_t Seed = Each.Seed;
        const Scenario S = MakeScenario(Seed, Each.Queries);
        xhost::TelemetryRecorder Recorder;
        std::vector<xhost::JobOutput> Batch = Outputs(S.Queries.size(), 0x5A);
        Runner.RunBatch(S.Inputs(), S.Queries, Batch, Recorder.Interface());

        std::vector<xhost::JobOutput> Single = Outputs(S.Queries.size(), 0xA5);
        for (std::size_t i = 0; i < S.Queries.size(); ++i)
        {
            xhost::RunRadiusCheckJob(*Module, S.Inputs(), S.Queries[i], Single[i].List);
        }
        for (std::size_t i = 0; i < S.Queries.size(); ++i, ++Compared)
        {
            ASSERT_EQ(std::memcmp(&Batch[i].List, &Single[i].List, sizeof(FXActorRadiusCheckResultList)), 0)
                << "seed " << Seed << " job " << i;
        }
    }
    EXPECT_EQ(Compared, 2450);
}

/// A telemetry interface whose begin holds each job until a second job is inside too (or ten seconds
/// pass), so a runner that never runs two jobs at once is caught.
struct MeetingTelemetry
{
    std::uint64_t Entries[XTelemetry::EndScopedEventOffset / 8 + 1] = {};
    std::atomic<int> Inside{0};
    std::atomic<int> MostInside{0};

    MeetingTelemetry()
    {
        const auto BeginFunction = static_cast<XTelemetryBeginScopedEventFunction>(&Begin);
        const auto EndFunction = static_cast<XTelemetryEndScopedEventFunction>(&End);
        std::memcpy(&Entries[XTelemetry::BeginScopedEventOffset / 8], &BeginFunction, 8);
        std::memcpy(&Entries[XTelemetry::EndScopedEventOffset / 8], &EndFunction, 8);
    }

    static void Begin(void* Interface, std::uint64_t* EventHandle, std::uint64_t, std::uint64_t, std::uint32_t,
                      const char*, std::uint32_t, std::atomic<std::uint64_t>*, const char*)
    {
        auto& Self = *static_cast<MeetingTelemetry*>(Interface);
        *EventHandle = 1;
        const int Now = Self.Inside.fetch_add(1) + 1;
        int Most = Self.MostInside.load();
        while (Now > Most && !Self.MostInside.compare_exchange_weak(Most, Now))
        {
        }
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Self.MostInside.load() < 2 && std::chrono::steady_clock::now() < Deadline)
        {
            std::this_thread::yield();
        }
    }

    static void End(void* Interface, std::uint64_t, std::uint64_t, const char*, std::uint32_t)
    {
        static_cast<MeetingTelemetry*>(Interface)->Inside.fetch_sub(1);
    }
};

TEST_F(JobRunnerTest, JobsRunSideBySide)
{
    const Scenario S = MakeScenario(7, 64);
    MeetingTelemetry Telemetry;
    xhost::JobRunner Runner(*Module, 3);
    std::vector<xhost::JobOutput> Out = Outputs(S.Queries.size(), 0);
    Runner.RunBatch(S.Inputs(), S.Queries, Out, &Telemetry);
    EXPECT_GE(Telemetry.MostInside.load(), 2);
    EXPECT_LE(Telemetry.MostInside.load(), 3);
    EXPECT_EQ(Telemetry.Inside.load(), 0);
}

// One begin and one end per job, on the same thread, never interleaved on a thread; the trace file
// written from them is valid JSON with one B/E pair per job on at most as many tracks as threads.
TEST_F(JobRunnerTest, SharedTelemetryGetsOneBeginEndPairPerJobAndMakesAValidTrace)
{
    const Scenario S = MakeScenario(11, 500);
    xhost::TelemetryRecorder Recorder;
    xhost::JobRunner Runner(*Module, 4);
    std::vector<xhost::JobOutput> Out = Outputs(S.Queries.size(), 0);
    Runner.RunBatch(S.Inputs(), S.Queries, Out, Recorder.Interface());

    const std::vector<xhost::TelemetryCall> Calls = Recorder.Calls();
    ASSERT_EQ(Calls.size(), 2 * S.Queries.size());
    std::map<std::thread::id, std::uint64_t> OpenOnThread;
    std::set<std::uint64_t> Begun, Ended;
    for (const xhost::TelemetryCall& Call : Calls)
    {
        if (Call.Kind == xhost::TelemetryCall::EKind::Begin)
        {
            EXPECT_EQ(OpenOnThread.count(Call.Thread), 0u) << "a second begin before the end on one thread";
            OpenOnThread[Call.Thread] = Call.Handle;
            EXPECT_TRUE(Begun.insert(Call.Handle).second);
            EXPECT_EQ(Call.EventName, "XActorRadiusCheck");
        }
        else
        {
            ASSERT_EQ(OpenOnThread.count(Call.Thread), 1u) << "an end without a begin on its thread";
            EXPECT_EQ(OpenOnThread[Call.Thread], Call.Handle);
            OpenOnThread.erase(Call.Thread);
            EXPECT_TRUE(Ended.insert(Call.Handle).second);
        }
    }
    EXPECT_TRUE(OpenOnThread.empty());
    EXPECT_EQ(Begun, Ended);
    EXPECT_EQ(Begun.size(), S.Queries.size());

    const auto Path = std::filesystem::temp_directory_path() / "xarc_runner_trace.json";
    {
        std::ofstream File(Path, std::ios::binary);
        xhost::WriteChromeTrace(File, Calls);
    }
    std::ifstream File(Path, std::ios::binary);
    const nlohmann::json Trace = nlohmann::json::parse(File);
    File.close();
    std::filesystem::remove(Path);
    std::map<int, std::vector<const nlohmann::json*>> Tracks;
    std::size_t Pairs = 0;
    for (const nlohmann::json& Event : Trace.at("traceEvents"))
    {
        if (Event.at("ph") != "M")
        {
            Tracks[Event.at("tid").get<int>()].push_back(&Event);
        }
    }
    EXPECT_LE(Tracks.size(), 4u);
    for (const auto& [Track, Events] : Tracks)
    {
        ASSERT_EQ(Events.size() % 2, 0u);
        for (std::size_t i = 0; i < Events.size(); i += 2)
        {
            const nlohmann::json& B = *Events[i];
            const nlohmann::json& E = *Events[i + 1];
            EXPECT_EQ(B.at("ph"), "B");
            EXPECT_EQ(E.at("ph"), "E");
            EXPECT_EQ(B.at("args").at("handle"), E.at("args").at("handle"));
            EXPECT_LE(B.at("ts").get<double>(), E.at("ts").get<double>());
            ++Pairs;
        }
    }
    EXPECT_EQ(Pairs, S.Queries.size());
}

// Every job timed; progress reported about a hundred times, never two reports at once, counts rising
// to the total, whether jobs are handed out one at a time (250 on four threads) or sixteen (2,000 on
// two).
TEST_F(JobRunnerTest, DurationsAndProgress)
{
    for (const auto& [Threads, Count] : {std::pair{4, std::size_t{250}}, std::pair{2, std::size_t{2000}}})
    {
        const Scenario S = MakeScenario(13, Count);
        xhost::JobRunner Runner(*Module, Threads);
        std::vector<xhost::JobOutput> Out = Outputs(S.Queries.size(), 0);
        std::vector<nanoseconds> Durations(S.Queries.size(), nanoseconds(-1));
        std::vector<std::pair<std::size_t, std::size_t>> Reports;
        std::atomic<bool> bInside{false};
        bool bOverlapped = false;
        Runner.RunBatch(S.Inputs(), S.Queries, Out, nullptr, Durations, [&](std::size_t Done, std::size_t Total) {
            bOverlapped = bOverlapped || bInside.exchange(true);
            Reports.emplace_back(Done, Total);
            bInside.store(false);
        });
        SCOPED_TRACE(Count);
        EXPECT_FALSE(bOverlapped);
        for (const nanoseconds Duration : Durations)
        {
            EXPECT_GE(Duration.count(), 0);
        }
        ASSERT_FALSE(Reports.empty());
        EXPECT_EQ(Reports.back(), std::make_pair(S.Queries.size(), S.Queries.size()));
        EXPECT_GE(Reports.size(), 50u);
        EXPECT_LE(Reports.size(), 130u);
        for (std::size_t i = 1; i < Reports.size(); ++i)
        {
            EXPECT_LT(Reports[i - 1].first, Reports[i].first);
        }
    }
}

TEST_F(JobRunnerTest, ManyBatchesOnOnePoolIncludingEmptyOnes)
{
    const Scenario S = MakeScenario(17, 40);
    xhost::JobRunner Runner(*Module, 3);
    std::vector<xhost::JobOutput> Single = Outputs(S.Queries.size(), 0);
    for (std::size_t i = 0; i < S.Queries.size(); ++i)
    {
        xhost::RunRadiusCheckJob(*Module, S.Inputs(), S.Queries[i], Single[i].List);
    }
    for (std::size_t Size = 0; Size <= S.Queries.size(); ++Size)
    {
        std::vector<xhost::JobOutput> Out = Outputs(Size, 0x11);
        Runner.RunBatch(S.Inputs(), std::span(S.Queries).first(Size), Out);
        for (std::size_t i = 0; i < Size; ++i)
        {
            ASSERT_EQ(std::memcmp(&Out[i].List, &Single[i].List, sizeof(FXActorRadiusCheckResultList)), 0)
                << "batch of " << Size << " job " << i;
        }
    }
}

TEST_F(JobRunnerTest, ErrorsReachTheCallerAndThePoolCarriesOn)
{
    const Scenario S = MakeScenario(19, 200);
    xhost::JobRunner Runner(*Module, 4);
    std::vector<xhost::JobOutput> Out = Outputs(S.Queries.size(), 0);
    std::vector<xhost::JobOutput> TooFew = Outputs(S.Queries.size() - 1, 0);
    EXPECT_THROW(Runner.RunBatch(S.Inputs(), S.Queries, TooFew), std::invalid_argument);
    std::vector<nanoseconds> WrongDurations(3);
    EXPECT_THROW(Runner.RunBatch(S.Inputs(), S.Queries, Out, nullptr, WrongDurations), std::invalid_argument);

    std::atomic<int> Calls{0};
    EXPECT_THROW(Runner.RunBatch(S.Inputs(), S.Queries, Out, nullptr, {},
                                 [&](std::size_t, std::size_t) {
                                     ++Calls;
                                     throw std::runtime_error("progress failed");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(Calls.load(), 1); // the first error stops the hand-out of jobs

    xhost::TelemetryRecorder Recorder;
    Runner.RunBatch(S.Inputs(), S.Queries, Out, Recorder.Interface());
    EXPECT_EQ(Recorder.Calls().size(), 2 * S.Queries.size());
}
} // namespace
