// The job's stack budget. Jobs of the deepest kinds run through the loaded module on a thread whose
// stack is a block of this test's own memory, painted with a pattern before the thread starts; after
// the thread ends, the lowest word that no longer holds the pattern is the deepest point the stack
// reached. A job's use is measured from the frame of the thread function that calls JobEntry, so it
// includes everything the job calls: the message sink and formatting, the telemetry interface.

#include "BudgetJobs.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
/// At most this many bytes of stack below its caller's frame per job.
constexpr std::size_t JobStackBudget = 8 * 1024;

constexpr std::size_t ThreadStackSize = 1 << 20;
constexpr std::uint64_t Paint = 0xA5C35A3C96E11E69u;

struct ThreadWork
{
    void (*Run)(const void* Context);
    const void* Context;
    std::uintptr_t Frame = 0; ///< the thread function's frame address
};

[[gnu::noinline]] void* ThreadMain(void* Raw)
{
    auto& Work = *static_cast<ThreadWork*>(Raw);
    Work.Frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    Work.Run(Work.Context);
    return nullptr;
}

/// Runs Run(Context) on a thread with a painted stack; returns how many bytes below the thread
/// function's frame the stack reached.
std::size_t MeasureStackUse(void (*Run)(const void*), const void* Context)
{
    void* Memory = std::aligned_alloc(4096, ThreadStackSize);
    auto* Words = static_cast<std::uint64_t*>(Memory);
    const std::size_t NumWords = ThreadStackSize / sizeof(std::uint64_t);
    std::fill(Words, Words + NumWords, Paint);

    ThreadWork Work{Run, Context};
    pthread_attr_t Attributes;
    pthread_attr_init(&Attributes);
    pthread_attr_setstack(&Attributes, Memory, ThreadStackSize);
    pthread_t Thread;
    const int Created = pthread_create(&Thread, &Attributes, &ThreadMain, &Work);
    pthread_attr_destroy(&Attributes);
    if (Created != 0)
    {
        std::free(Memory);
        ADD_FAILURE() << "pthread_create failed: " << Created;
        return 0;
    }
    pthread_join(Thread, nullptr);

    std::size_t Lowest = 0;
    while (Lowest < NumWords && Words[Lowest] == Paint)
    {
        ++Lowest;
    }
    const auto LowestAddress = reinterpret_cast<std::uintptr_t>(&Words[Lowest]);
    std::free(Memory);
    return Work.Frame - LowestAddress;
}

// The instrument: a function that fills a 12 KiB local array is measured at 12 KiB and a little
// more; one that touches only a few bytes, at a few hundred at most.
template <std::size_t Bytes>
[[gnu::noinline]] void FillLocalArray(const void*)
{
    char Array[Bytes];
    for (std::size_t i = 0; i < Bytes; ++i)
    {
        Array[i] = static_cast<char>(i);
    }
    __asm__ volatile("" : : "r"(Array) : "memory"); // the stores must happen
}

TEST(StackMeasurement, SeesWhatAFunctionTouches)
{
    const std::size_t Large = MeasureStackUse(&FillLocalArray<12 * 1024>, nullptr);
    EXPECT_GE(Large, 12u * 1024u);
    EXPECT_LT(Large, 12u * 1024u + 256u);
    EXPECT_LT(MeasureStackUse(&FillLocalArray<16>, nullptr), 256u);
}

/// Jobs for one measurement: the module's entry and the descriptors to run, one after another.
struct StackJobs
{
    XJobEntryFunction JobEntry;
    const std::vector<XJobDescriptor>* Descriptors;
};

void RunJobs(const void* Context)
{
    const auto& Jobs = *static_cast<const StackJobs*>(Context);
    for (const XJobDescriptor& Descriptor : *Jobs.Descriptors)
    {
        Jobs.JobEntry(&Descriptor, 1, 0);
    }
}

class StackBudget : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
    }
    static void TearDownTestSuite() { Module.reset(); }

    /// Runs every query of Sets on a painted stack, with the counting sink and telemetry; returns the
    /// deepest use of any of them.
    static std::size_t DeepestUse(const std::vector<xbudget::JobSet>& Sets,
                                  const xbudget::PreparedJobs** Last = nullptr, bool bSink = true)
    {
        Module->InstallSink(bSink ? &xbudget::CountingSink : nullptr);
        std::size_t Deepest = 0;
        for (const xbudget::JobSet& Set : Sets)
        {
            Prepared = xbudget::PrepareJobs(Set, xbudget::CountingTelemetryInterface());
            const StackJobs Jobs{Module->JobEntry(), &Prepared.Descriptors};
            Deepest = std::max(Deepest, MeasureStackUse(&RunJobs, &Jobs));
        }
        Module->InstallSink(nullptr);
        if (Last != nullptr)
        {
            *Last = &Prepared;
        }
        return Deepest;
    }

    static std::unique_ptr<xhost::LoadedModule> Module;
    static xbudget::PreparedJobs Prepared;
};
std::unique_ptr<xhost::LoadedModule> StackBudget::Module;
xbudget::PreparedJobs StackBudget::Prepared;

// All 96 frames of the walk's stack in use in every one of 128 transformed slots, the full list
// sorted and the overflow warning formatted and sent to the sink.
TEST_F(StackBudget, DeepestChainsInEverySlotStayWithinTheBudget)
{
    const int TextsBefore = xbudget::SinkTexts();
    const xbudget::PreparedJobs* Jobs = nullptr;
    const std::size_t Used = DeepestUse({xbudget::DeepestChainsInEverySlot(20)}, &Jobs);
    // Every component of every octree was reached, so every node was walked.
    EXPECT_EQ(Jobs->Output->NumResultsOffered, 128 * 96);
    EXPECT_EQ(Jobs->Output->Num(), 64);
    EXPECT_EQ(xbudget::SinkTexts() - TextsBefore, 20);
    EXPECT_LT(Used, JobStackBudget);
    std::printf("deepest chains in every slot: %zu bytes of stack (budget %zu)\n", Used, JobStackBudget);
    RecordProperty("StackBytes", static_cast<int>(Used));

    // Without a sink nothing is formatted: the walk, the conversions and the sort alone.
    const std::size_t Silent = DeepestUse({xbudget::DeepestChainsInEverySlot(20)}, nullptr, false);
    EXPECT_LT(Silent, JobStackBudget);
    std::printf("the same without a message sink: %zu bytes of stack\n", Silent);
}

TEST_F(StackBudget, RandomWorldsStayWithinTheBudget)
{
    xtest::RandomWorldOptions Rotated;
    Rotated.Transforms = xtest::ESectionTransforms::ArbitraryRotation;
    std::vector<xbudget::JobSet> Sets = xbudget::RandomJobSets(21, 20, 20);
    for (xbudget::JobSet& Set : xbudget::RandomJobSets(22, 20, 20, Rotated))
    {
        Sets.push_back(std::move(Set));
    }
    const std::size_t Used = DeepestUse(Sets);
    EXPECT_LT(Used, JobStackBudget);
    std::printf("random worlds: %zu bytes of stack (budget %zu)\n", Used, JobStackBudget);
    RecordProperty("StackBytes", static_cast<int>(Used));
}
} // namespace
