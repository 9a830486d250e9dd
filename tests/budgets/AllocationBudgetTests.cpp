// The job's heap budget is zero: thousands of jobs of every kind run through the loaded module, and
// not one allocation may happen on the job's thread between the call to JobEntry and its return.

#include "AllocationCounter.h"
#include "BudgetJobs.h"
#include "CaseTables.h"
#include "MessageSinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
/// Makes the optimizer keep an allocation it could otherwise leave out.
template <typename T>
T* Escape(T* Pointer)
{
    __asm__ volatile("" : : "r"(Pointer) : "memory");
    return Pointer;
}

// The counter itself: every allocation function counts once, called from this program or from inside
// glibc (strdup); freeing counts nothing.
TEST(AllocationCounter, CountsEachAllocationOnce)
{
    void* Blocks[6] = {};
    xbudget::StartCountingAllocations();
    auto* Single = Escape(new int(1));
    auto* Many = Escape(new double[10]);
    auto* Aligned = Escape(new (std::align_val_t{64}) int);
    Blocks[0] = Escape(std::malloc(10));
    Blocks[1] = Escape(std::calloc(3, 4));
    Blocks[2] = Escape(std::realloc(nullptr, 10));
    Blocks[3] = Escape(std::aligned_alloc(64, 64));
    const int Status = posix_memalign(&Blocks[4], 64, 10);
    Blocks[5] = Escape(strdup("a text"));
    const std::uint64_t Allocated = xbudget::StopCountingAllocations();

    xbudget::StartCountingAllocations();
    delete Single;
    delete[] Many;
    operator delete (Aligned, std::align_val_t{64});
    for (void* Block : Blocks)
    {
        std::free(Block);
    }
    const std::uint64_t Freed = xbudget::StopCountingAllocations();
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(Allocated, 9u);
    EXPECT_EQ(Freed, 0u);
}

// Only the counting thread's allocations count, and only while it counts.
TEST(AllocationCounter, IgnoresOtherThreadsAndUncountedTime)
{
    std::atomic<int> Step{0};
    std::thread Other([&Step] {
        while (Step.load() != 1)
        {
        }
        delete Escape(new int(2));
        std::free(Escape(std::malloc(5)));
        Step.store(2);
    });
    xbudget::StartCountingAllocations();
    Step.store(1);
    while (Step.load() != 2)
    {
    }
    EXPECT_EQ(xbudget::StopCountingAllocations(), 0u);
    Other.join();

    const auto NotCounted = std::unique_ptr<int>(Escape(new int(3)));
    xbudget::StartCountingAllocations();
    EXPECT_EQ(xbudget::StopCountingAllocations(), 0u);
}

/// One kind of job: its worlds and queries, and how the host runs them.
struct JobKind
{
    const char* Name;
    std::function<std::vector<xbudget::JobSet>()> Make;
    bool bSink = false;
    bool bTelemetry = false;
    bool bWarnings = false; ///< some of its jobs overflow the list
};

void PrintTo(const JobKind& Kind, std::ostream* Out)
{
    *Out << Kind.Name;
}

class AllocationBudget : public testing::TestWithParam<JobKind>
{
protected:
    static void SetUpTestSuite()
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
    }
    static void TearDownTestSuite() { Module.reset(); }
    static std::unique_ptr<xhost::LoadedModule> Module;
};
std::unique_ptr<xhost::LoadedModule> AllocationBudget::Module;

TEST_P(AllocationBudget, JobsAllocateNothing)
{
    const JobKind& Kind = GetParam();
    Module->InstallSink(Kind.bSink ? &xbudget::CountingSink : nullptr);
    const int SinkTextsBefore = xbudget::SinkTexts();
    const int BeginsBefore = xbudget::TelemetryBegins();
    const int EndsBefore = xbudget::TelemetryEnds();
    const XJobEntryFunction JobEntry = Module->JobEntry();

    int Jobs = 0;
    std::uint64_t Allocations = 0;
    int AllocatingJobs = 0;
    for (const xbudget::JobSet& Set : Kind.Make())
    {
        const xbudget::PreparedJobs Prepared =
            xbudget::PrepareJobs(Set, Kind.bTelemetry ? xbudget::CountingTelemetryInterface() : nullptr);
        for (const XJobDescriptor& Descriptor : Prepared.Descriptors)
        {
            xbudget::StartCountingAllocations();
            JobEntry(&Descriptor, 1, 0);
            const std::uint64_t Count = xbudget::StopCountingAllocations();
            Allocations += Count;
            AllocatingJobs += Count != 0;
            ++Jobs;
        }
    }
    Module->InstallSink(nullptr);

    EXPECT_EQ(Allocations, 0u) << AllocatingJobs << " of " << Jobs << " jobs allocated";
    // The kind must have run what it stands for.
    EXPECT_GE(Jobs, 100);
    if (!Kind.bSink)
    {
        EXPECT_EQ(xbudget::SinkTexts(), SinkTextsBefore);
    }
    else if (Kind.bWarnings)
    {
        EXPECT_GT(xbudget::SinkTexts(), SinkTextsBefore) << "no job printed the overflow warning";
    }
    EXPECT_EQ(xbudget::TelemetryBegins() - BeginsBefore, Kind.bTelemetry ? Jobs : 0);
    EXPECT_EQ(xbudget::TelemetryEnds() - EndsBefore, Kind.bTelemetry ? Jobs : 0);
    std::printf("%s: %d jobs\n", Kind.Name, Jobs);
}

xtest::RandomWorldOptions Rotated()
{
    xtest::RandomWorldOptions Options;
    Options.Transforms = xtest::ESectionTransforms::ArbitraryRotation;
    return Options;
}

void RadiusZero(xhost::RadiusQuery& Query, std::mt19937_64&)
{
    Query.Radius = 0.f;
}

// Bit 21 in worlds without a single matrix: every octree is queried as it is.
std::vector<xbudget::JobSet> WithoutMatrices()
{
    std::vector<xbudget::JobSet> Sets = xbudget::RandomJobSets(5, 30, 10);
    for (xbudget::JobSet& Set : Sets)
    {
        Set.Inputs.Matrices = {};
        for (xhost::RadiusQuery& Query : Set.Queries)
        {
            Query.CheckFlags |= CF_NoSectionTransform;
        }
    }
    return Sets;
}

// Random queries already mix bits 21 and 24, radius 0, relative sections and lists that overflow.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, AllocationBudget,
    testing::Values(JobKind{"RandomExactWorlds", [] { return xbudget::RandomJobSets(1, 100, 15); }},
                    JobKind{"RandomExactWorldsWithSinkAndTelemetry", [] { return xbudget::RandomJobSets(2, 60, 15); },
                            true, true, true},
                    JobKind{"RotatedWorldsWithSink", [] { return xbudget::RandomJobSets(3, 40, 15, Rotated()); }, true,
                            false, true},
                    JobKind{"RadiusZero", [] { return xbudget::RandomJobSets(4, 30, 10, {}, &RadiusZero); }, true},
                    JobKind{"NoSectionTransformWithoutMatrices", &WithoutMatrices, false, true},
                    JobKind{"EmptyWorlds", [] { return xbudget::EmptyJobSets(100); }, true, true},
                    JobKind{"DeepestChainsInEverySlotWithSinkAndTelemetry",
                            [] { return std::vector<xbudget::JobSet>{xbudget::DeepestChainsInEverySlot(100)}; }, true,
                            true, true},
                    JobKind{"DeepestChainsInEverySlot",
                            [] { return std::vector<xbudget::JobSet>{xbudget::DeepestChainsInEverySlot(100)}; }}),
    xtest::CaseName());
} // namespace
