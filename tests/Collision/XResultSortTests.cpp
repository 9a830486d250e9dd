// The result sort: exact placement of equal and NaN records on hand-worked lists, ascending order and
// an unchanged set of records on random lists, and no access outside the records it is given.

#include "LoopCopies.h"
#include "CaseTables.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#    include <sanitizer/asan_interface.h>
#    define XARC_POISON(Address, Size) ASAN_POISON_MEMORY_REGION(Address, Size)
#    define XARC_UNPOISON(Address, Size) ASAN_UNPOISON_MEMORY_REGION(Address, Size)
#else
#    define XARC_POISON(Address, Size) ((void)(Address), (void)(Size))
#    define XARC_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

namespace
{
const float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr QWORD HighBit = 0x8000000000000000ull;
constexpr QWORD AllOnes = ~0ull;

/// A record whose every written field follows Actor, so that a record moved in pieces shows.
XActorCheckResult MakeRecord(float Time, QWORD Actor, QWORD SortKey = 0)
{
    XActorCheckResult Result;
    Result.Time = Time;
    Result.SortKey = SortKey;
    Result.Actor = Actor;
    const float Tag = static_cast<float>(Actor);
    Result.Location = XVector3{Tag, Tag + 0.5f, -Tag};
    Result.Normal = XVector3{0.f, 1.f, Tag};
    Result.FloatingSectionIndex = static_cast<std::uint8_t>(Actor % 128u);
    Result.RelativeSectionIndex = static_cast<std::uint8_t>((Actor * 7u) % 128u);
    return Result;
}

using RecordBytes = std::array<unsigned char, sizeof(XActorCheckResult)>;

RecordBytes BytesOf(const XActorCheckResult& Result)
{
    RecordBytes Bytes;
    std::memcpy(Bytes.data(), &Result, Bytes.size());
    return Bytes;
}

/// The records as byte strings, in a canonical order: equal multisets give equal vectors.
std::vector<RecordBytes> Multiset(const XActorCheckResult* Results, std::size_t Count)
{
    std::vector<RecordBytes> All;
    for (std::size_t i = 0; i < Count; ++i)
    {
        All.push_back(BytesOf(Results[i]));
    }
    std::sort(All.begin(), All.end());
    return All;
}

/// Records with guard records on both sides filled with a pattern; under AddressSanitizer the guards
/// are poisoned as well, so that even reading them fails.
class GuardedRecords
{
public:
    static constexpr std::size_t GuardCount = 2;
    static constexpr unsigned char GuardByte = 0xA5;

    explicit GuardedRecords(const std::vector<XActorCheckResult>& Records)
        : Count(Records.size())
        , Storage(Records.size() + 2 * GuardCount)
    {
        std::memset(static_cast<void*>(Storage.data()), GuardByte, Storage.size() * sizeof(XActorCheckResult));
        if (!Records.empty())
        {
            std::memcpy(static_cast<void*>(First()), Records.data(), Count * sizeof(XActorCheckResult));
        }
        XARC_POISON(Storage.data(), GuardCount * sizeof(XActorCheckResult));
        XARC_POISON(First() + Count, GuardCount * sizeof(XActorCheckResult));
    }

    ~GuardedRecords() { XARC_UNPOISON(Storage.data(), Storage.size() * sizeof(XActorCheckResult)); }

    GuardedRecords(const GuardedRecords&) = delete;
    GuardedRecords& operator=(const GuardedRecords&) = delete;

    XActorCheckResult* First() { return Storage.data() + GuardCount; }

    /// True when every guard byte still holds the pattern.
    bool GuardsIntact()
    {
        XARC_UNPOISON(Storage.data(), Storage.size() * sizeof(XActorCheckResult));
        const auto* Bytes = reinterpret_cast<const unsigned char*>(Storage.data());
        const std::size_t GuardBytes = GuardCount * sizeof(XActorCheckResult);
        const std::size_t TailStart = (GuardCount + Count) * sizeof(XActorCheckResult);
        bool bIntact = true;
        for (std::size_t i = 0; i < GuardBytes; ++i)
        {
            bIntact = bIntact && Bytes[i] == GuardByte && Bytes[TailStart + i] == GuardByte;
        }
        return bIntact;
    }

private:
    std::size_t Count;
    std::vector<XActorCheckResult> Storage;
};

/// Sorts a copy of Records between guards; checks the guards and that the records are the same ones.
std::vector<XActorCheckResult> SortGuarded(const std::vector<XActorCheckResult>& Records)
{
    GuardedRecords Guarded(Records);
    SortResults(Guarded.First(), static_cast<INT>(Records.size()));
    std::vector<XActorCheckResult> Sorted(Guarded.First(), Guarded.First() + Records.size());
    EXPECT_TRUE(Guarded.GuardsIntact());
    EXPECT_EQ(Multiset(Sorted.data(), Sorted.size()), Multiset(Records.data(), Records.size()));
    return Sorted;
}

void ExpectAscending(const std::vector<XActorCheckResult>& Sorted)
{
    for (std::size_t i = 1; i < Sorted.size(); ++i)
    {
        EXPECT_LE(CompareResults(Sorted[i - 1], Sorted[i]), 0) << "positions " << i - 1 << " and " << i;
    }
}

// ---------------------------------------------------------------------------------------------------
// Exact placement, worked out by hand from the sort's steps

struct PlacementCase
{
    std::string Name;
    std::vector<XActorCheckResult> Records; // Actor = starting position
    std::vector<QWORD> ExpectedActors;
};

XTEST_PRINT_CASE_BY_NAME(PlacementCase)

/// Records with these Times (and SortKeys, 0 when not given), Actor = position.
std::vector<XActorCheckResult> WithTimes(std::vector<float> Times, std::vector<QWORD> Keys = {})
{
    std::vector<XActorCheckResult> All;
    for (std::size_t i = 0; i < Times.size(); ++i)
    {
        All.push_back(MakeRecord(Times[i], i, Keys.empty() ? 0 : Keys[i]));
    }
    return All;
}

std::vector<PlacementCase> PlacementCases()
{
    std::vector<PlacementCase> Cases;
    // All equal, 2 to 8 records: each pass keeps the first record chosen and sends it to the end of
    // the range, so 0, 1, ..., n-1 comes out as 1, 2, ..., n-1, 0.
    for (std::size_t n = 2; n <= 8; ++n)
    {
        std::vector<QWORD> Expected;
        for (QWORD Actor = 1; Actor < n; ++Actor)
        {
            Expected.push_back(Actor);
        }
        Expected.push_back(0);
        Cases.push_back({"AllEqual" + std::to_string(n), WithTimes(std::vector<float>(n, 1.f)), Expected});
    }
    Cases.push_back({"SelectionTwoTimes", WithTimes({2.f, 1.f, 2.f, 1.f}), {1, 3, 2, 0}});
    Cases.push_back({"SelectionNaNs", WithTimes({NaN, 1.f, 0.f, NaN, 1.f}), {0, 2, 1, 3, 4}});
    Cases.push_back({"SelectionUnsignedSortKeys",
                     WithTimes({1.f, 1.f, 1.f, 0.5f, 1.f, 1.f}, {0, AllOnes, 1, 0, 1, HighBit}),
                     {3, 0, 2, 4, 5, 1}});
    Cases.push_back(
        {"NineEqualPivotFromPosition4", WithTimes(std::vector<float>(9, 1.f)), {4, 1, 2, 3, 0, 5, 6, 7, 8}});
    // The pivot (1, position 4) splits into 3 left and 5 right: the right part waits, the left is done
    // first by selection.
    Cases.push_back(
        {"NineWithDuplicates", WithTimes({2.f, 1.f, 2.f, 0.f, 1.f, 2.f, 1.f, 0.f, 1.f}), {7, 3, 1, 4, 6, 8, 2, 5, 0}});
    // A NaN pivot stays in place; the other 8 records are left for selection.
    Cases.push_back(
        {"NineNaNPivot", WithTimes({3.f, 1.f, 2.f, 1.f, NaN, 0.f, 2.f, 1.f, 0.f}), {4, 8, 5, 3, 7, 1, 6, 2, 0}});
    // The pivot (2, position 5) is the largest: the left part of 9 waits and is partitioned again
    // around position 4; the records equal to that pivot stay between the cursors.
    Cases.push_back({"TenWithDuplicates",
                     WithTimes({1.f, 0.f, 2.f, 0.f, 1.f, 2.f, 1.f, 0.f, 2.f, 1.f}),
                     {1, 7, 3, 4, 9, 0, 6, 8, 2, 5}});
    return Cases;
}

class SortPlacementTest : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(SortPlacementTest, FollowsTheStepsExactly)
{
    const PlacementCase& Case = GetParam();
    const std::vector<XActorCheckResult> Sorted = SortGuarded(Case.Records);
    std::vector<QWORD> Actors;
    for (const XActorCheckResult& Result : Sorted)
    {
        Actors.push_back(Result.Actor);
    }
    EXPECT_EQ(Actors, Case.ExpectedActors);
    // Whole records move: each one is still exactly the record that started with its Actor.
    for (const XActorCheckResult& Result : Sorted)
    {
        EXPECT_EQ(BytesOf(Result), BytesOf(Case.Records[Result.Actor])) << "actor " << Result.Actor;
    }
}

INSTANTIATE_TEST_SUITE_P(HandWorked, SortPlacementTest, testing::ValuesIn(PlacementCases()));

// ---------------------------------------------------------------------------------------------------
// The steps, modelled plainly on whole records, as the reference for lists too long to work by hand

/// The quicksort's steps written out on a vector with CompareResults and whole-record swaps: a stack
/// of ranges, the middle record as pivot parked at the low end, the shorter part first (the longer
/// deferred, the left one when equally long), and selection of the last-ordered record for ranges of
/// at most 8.
std::vector<XActorCheckResult> ModelSort(std::vector<XActorCheckResult> R)
{
    const auto Cmp = [&R](int A, int B) {
        return CompareResults(R[static_cast<std::size_t>(A)], R[static_cast<std::size_t>(B)]);
    };
    const auto Swap = [&R](int A, int B) { std::swap(R[static_cast<std::size_t>(A)], R[static_cast<std::size_t>(B)]); };
    if (R.size() < 2)
    {
        return R;
    }
    std::vector<std::pair<int, int>> Ranges{{0, static_cast<int>(R.size()) - 1}};
    while (!Ranges.empty())
    {
        auto [Low, High] = Ranges.back();
        Ranges.pop_back();
        while (true)
        {
            const int Count = High - Low + 1;
            if (Count <= 8)
            {
                for (; High > Low; --High)
                {
                    int Max = Low;
                    for (int j = Low + 1; j <= High; ++j)
                    {
                        Max = Cmp(j, Max) == 1 ? j : Max;
                    }
                    Swap(Max, High);
                }
                break;
            }
            Swap(Low + Count / 2, Low);
            int Left = Low;
            int Right = High + 1;
            while (true)
            {
                do
                {
                    ++Left;
                } while (Left <= High && Cmp(Left, Low) <= 0);
                do
                {
                    --Right;
                } while (Right > Low && Cmp(Right, Low) >= 0);
                if (Left > Right)
                {
                    break;
                }
                Swap(Left, Right);
            }
            Swap(Low, Right);
            const bool bLeftLonger = Right - 1 - Low >= High - Left;
            const std::pair<int, int> LeftPart{Low, Right - 1};
            const std::pair<int, int> RightPart{Left, High};
            const std::pair<int, int> Deferred = bLeftLonger ? LeftPart : RightPart;
            const std::pair<int, int> Next = bLeftLonger ? RightPart : LeftPart;
            if (Deferred.first < Deferred.second)
            {
                Ranges.push_back(Deferred);
            }
            if (Next.first >= Next.second)
            {
                break;
            }
            std::tie(Low, High) = Next;
        }
    }
    return R;
}

TEST_P(SortPlacementTest, ModelAgreesWithTheHandWorkedOrder)
{
    const PlacementCase& Case = GetParam();
    std::vector<QWORD> Actors;
    for (const XActorCheckResult& Result : ModelSort(Case.Records))
    {
        Actors.push_back(Result.Actor);
    }
    EXPECT_EQ(Actors, Case.ExpectedActors);
}

std::vector<XActorCheckResult> RandomRecords(std::mt19937& Rng, std::size_t Count, bool bWithNaNs);

/// Lists whose Times are distinct except for about Ties pairs made equal (a +0 and a -0 count as
/// equal), none with a NaN or a SortKey.
std::vector<XActorCheckResult> NearlyDistinctRecords(std::mt19937& Rng, std::size_t Count, std::size_t Ties)
{
    std::vector<float> Times;
    for (std::size_t i = 0; i < Count; ++i)
    {
        float Time = static_cast<float>(Rng() % 100000u) / 1024.f + static_cast<float>(i) * 100.f;
        switch (Rng() % 16u)
        {
        case 0: Time = -Time; break;
        case 1: Time *= 1e-42f; break; // subnormal
        case 2: Time = (i % 2 == 0 ? 1.f : -1.f) * std::numeric_limits<float>::infinity(); break;
        default: break;
        }
        Times.push_back(Time);
    }
    std::shuffle(Times.begin(), Times.end(), Rng);
    for (std::size_t t = 0; t < Ties && Count >= 2; ++t)
    {
        const std::size_t From = Rng() % Count;
        const std::size_t To = Rng() % Count;
        Times[To] = Times[From];
    }
    if (Count >= 2 && Rng() % 4u == 0)
    {
        Times[Rng() % Count] = 0.f;
        Times[Rng() % Count] = -0.f;
    }
    return WithTimes(Times);
}

// Distinct Times (negative, subnormal and infinite ones among them), a few ties and many: the records
// end exactly where the steps put them, byte for byte, through the SSE2 and (where the processor has
// it) the AVX2 copy of the sort.
class SortLoopsTest : public xtest::LoopCopiesTest
{
};
XTEST_INSTANTIATE_FOR_LOOP_COPIES(SortLoopsTest);

TEST_P(SortLoopsTest, RandomListsEndExactlyWhereTheStepsPutThem)
{
    std::mt19937 Rng(90210u);
    for (int Round = 0; Round < 1500; ++Round)
    {
        const std::size_t Count = 2 + Rng() % 63u;
        const std::size_t Ties = Round % 3 == 0 ? 0 : (Round % 3 == 1 ? 1 + Rng() % 2u : Count);
        SCOPED_TRACE("round " + std::to_string(Round) + ", Num " + std::to_string(Count));
        const std::vector<XActorCheckResult> Records =
            Round % 5 == 4 ? RandomRecords(Rng, Count, false) : NearlyDistinctRecords(Rng, Count, Ties);
        const std::vector<XActorCheckResult> Sorted = SortGuarded(Records);
        const std::vector<XActorCheckResult> Expected = ModelSort(Records);
        for (std::size_t i = 0; i < Count; ++i)
        {
            ASSERT_EQ(BytesOf(Sorted[i]), BytesOf(Expected[i])) << "position " << i;
        }
    }
}

// Distinct Times with one record that takes the sort off its path for distinct keys: a NaN of either
// sign and with any payload (its key lies beyond the keys of both infinities), or a set SortKey. The
// records still end exactly where the steps put them.
TEST_P(SortLoopsTest, OneNaNOrSortKeyAmongDistinctTimesFollowsTheSteps)
{
    static constexpr std::uint32_t NaNBits[] = {0x7FC00000u, 0xFFC00000u, 0x7F800001u,
                                                0xFF800001u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    std::mt19937 Rng(4242u);
    for (int Round = 0; Round < 700; ++Round)
    {
        const std::size_t Count = 2 + Rng() % 63u;
        std::vector<XActorCheckResult> Records = NearlyDistinctRecords(Rng, Count, 0);
        XActorCheckResult& Odd = Records[Rng() % Count];
        const std::size_t Kind = Rng() % (std::size(NaNBits) + 1);
        if (Kind < std::size(NaNBits))
        {
            Odd.Time = std::bit_cast<float>(NaNBits[Kind]);
        }
        else
        {
            Odd.SortKey = 1u + Rng() % 1000u;
        }
        SCOPED_TRACE("round " + std::to_string(Round) + ", Num " + std::to_string(Count) + ", kind " +
                     std::to_string(Kind));
        const std::vector<XActorCheckResult> Sorted = SortGuarded(Records);
        const std::vector<XActorCheckResult> Expected = ModelSort(Records);
        for (std::size_t i = 0; i < Count; ++i)
        {
            ASSERT_EQ(BytesOf(Sorted[i]), BytesOf(Expected[i])) << "position " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Order and contents

TEST(SortResults, SortsAscendingAndDescendingInputs)
{
    for (std::size_t n = 2; n <= 64; ++n)
    {
        SCOPED_TRACE("Num " + std::to_string(n));
        std::vector<XActorCheckResult> Ascending;
        std::vector<XActorCheckResult> Descending;
        for (std::size_t i = 0; i < n; ++i)
        {
            Ascending.push_back(MakeRecord(static_cast<float>(i) / 64.f, i));
            Descending.push_back(MakeRecord(static_cast<float>(n - i) / 64.f, i));
        }
        // Distinct Times: exactly one ascending order exists.
        std::vector<XActorCheckResult> Expected = Descending;
        std::reverse(Expected.begin(), Expected.end());
        const std::vector<XActorCheckResult> FromAscending = SortGuarded(Ascending);
        const std::vector<XActorCheckResult> FromDescending = SortGuarded(Descending);
        for (std::size_t i = 0; i < n; ++i)
        {
            EXPECT_EQ(BytesOf(FromAscending[i]), BytesOf(Ascending[i])) << "position " << i;
            EXPECT_EQ(BytesOf(FromDescending[i]), BytesOf(Expected[i])) << "position " << i;
        }
    }
}

std::vector<XActorCheckResult> RandomRecords(std::mt19937& Rng, std::size_t Count, bool bWithNaNs)
{
    // Few distinct values, so equal records are common.
    static constexpr float Times[] = {0.f, -0.f, 0.125f, 0.5f, 0.5f, 0.75f, 1.f, 1e-30f};
    static constexpr QWORD Keys[] = {0, 0, 0, 0, 1, HighBit, AllOnes};
    std::vector<XActorCheckResult> All;
    for (std::size_t i = 0; i < Count; ++i)
    {
        float Time = Times[Rng() % std::size(Times)];
        if (bWithNaNs && Rng() % 8u == 0)
        {
            Time = NaN;
        }
        All.push_back(MakeRecord(Time, i, Keys[Rng() % std::size(Keys)]));
    }
    return All;
}

TEST(SortResults, RandomListsEndAscendingWithTheSameRecords)
{
    std::mt19937 Rng(20240611u);
    for (int Round = 0; Round < 600; ++Round)
    {
        const std::size_t Count = Rng() % 65u;
        SCOPED_TRACE("round " + std::to_string(Round) + ", Num " + std::to_string(Count));
        ExpectAscending(SortGuarded(RandomRecords(Rng, Count, false)));
    }
}

// NaNs compare +1 both ways, so no order is promised: the sort ends and keeps the records (SortGuarded).
TEST(SortResults, RandomListsWithNaNsEndWithTheSameRecords)
{
    std::mt19937 Rng(777u);
    for (int Round = 0; Round < 600; ++Round)
    {
        const std::size_t Count = Rng() % 65u;
        SCOPED_TRACE("round " + std::to_string(Round) + ", Num " + std::to_string(Count));
        SortGuarded(RandomRecords(Rng, Count, true));
    }
}

TEST(SortResults, AllNaNListsEnd)
{
    for (std::size_t n = 0; n <= 64; ++n)
    {
        SCOPED_TRACE("Num " + std::to_string(n));
        SortGuarded(WithTimes(std::vector<float>(n, NaN)));
    }
}

TEST(SortResults, FullListLeavesBothCountsAlone)
{
    auto List = std::make_unique<FXActorRadiusCheckResultList>();
    std::mt19937 Rng(5u);
    const std::vector<XActorCheckResult> All = RandomRecords(Rng, 64, false);
    std::memcpy(static_cast<void*>(List->Results), All.data(), sizeof(List->Results));
    List->ArrayNum = 64;
    List->NumResultsOffered = 1234;
    SortResults(List->Results, List->Num());
    EXPECT_EQ(List->ArrayNum, 64);
    EXPECT_EQ(List->NumResultsOffered, 1234);
    ExpectAscending(std::vector<XActorCheckResult>(List->Results, List->Results + 64));
}

// ---------------------------------------------------------------------------------------------------
// Fewer than two records

class SortTooFewTest : public testing::TestWithParam<INT>
{
};

TEST_P(SortTooFewTest, ReadsAndWritesNothing)
{
    const std::vector<XActorCheckResult> Before = WithTimes({NaN, 1.f, 0.f, 0.5f});
    std::vector<XActorCheckResult> Storage = Before;
    // Poisoned whole: any access at all fails under AddressSanitizer.
    XARC_POISON(Storage.data(), Storage.size() * sizeof(XActorCheckResult));
    SortResults(Storage.data() + 1, GetParam());
    XARC_UNPOISON(Storage.data(), Storage.size() * sizeof(XActorCheckResult));
    for (std::size_t i = 0; i < Storage.size(); ++i)
    {
        EXPECT_EQ(BytesOf(Storage[i]), BytesOf(Before[i])) << "record " << i;
    }
    SortResults(nullptr, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Counts, SortTooFewTest, testing::Values(0, 1, -5, std::numeric_limits<INT>::min()));
} // namespace
