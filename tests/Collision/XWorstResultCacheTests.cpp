// The job's offers to the result list (AddHitResult with the worst-slot cache) against the plain
// replacement rule (PlainAddResult of the same record). Lists are preloaded with NaN Times, non-zero
// SortKeys, signed zeros and ties, then take long seeded sequences of offers whose Times tie, are +0 or
// -0, repeat stored Times or are NaNs; after every offer both lists hold the same bytes and both offers
// name the same slot.

#include "CaseTables.h"
#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "PlainModels.h"
#include "TestSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr INT MaxResults = XActorCheckResult::NUM_RESULTS_MAX;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();
constexpr QWORD HighBit = 0x8000000000000000ull;
constexpr QWORD AllOnes = ~0ull;

using Random = std::mt19937;

template <typename T, std::size_t N>
T Pick(Random& Rng, const T (&Values)[N])
{
    return Values[Rng() % N];
}

/// A stored record: every field set, so that a replacement that leaves any byte of it shows.
XActorCheckResult StoredRecord(Random& Rng, float Time, QWORD SortKey)
{
    XActorCheckResult Record;
    std::uint8_t Bytes[sizeof(XActorCheckResult)];
    for (std::uint8_t& Byte : Bytes)
    {
        Byte = static_cast<std::uint8_t>(Rng());
    }
    std::memcpy(static_cast<void*>(&Record), Bytes, sizeof(Record));
    Record.Time = Time;
    Record.SortKey = SortKey;
    return Record;
}

/// The record the job makes for a hit.
XActorCheckResult HitRecord(float Time, std::uint8_t FloatingSectionIndex, QWORD Actor)
{
    XActorCheckResult Record{};
    Record.Time = Time;
    Record.FloatingSectionIndex = FloatingSectionIndex;
    Record.Actor = Actor;
    return Record;
}

/// What slot Slot of a preloaded list holds.
using StoredFn = XActorCheckResult (*)(INT Slot, Random& Rng);

XActorCheckResult TiesAndSignedZeros(INT, Random& Rng)
{
    static constexpr float Times[] = {0.f, -0.f, 0.5f, 0.5f, 1.f};
    return StoredRecord(Rng, Pick(Rng, Times), 0);
}

XActorCheckResult SortKeysAtEqualTimes(INT, Random& Rng)
{
    static constexpr float Times[] = {0.25f, 0.5f, 0.75f};
    static constexpr QWORD Keys[] = {0, 0, 1, 2, HighBit, AllOnes};
    return StoredRecord(Rng, Pick(Rng, Times), Pick(Rng, Keys));
}

XActorCheckResult NaNInTheLastSlot(INT Slot, Random& Rng)
{
    return Slot == MaxResults - 1 ? StoredRecord(Rng, NaN, 0) : TiesAndSignedZeros(Slot, Rng);
}

XActorCheckResult NaNsEarly(INT Slot, Random& Rng)
{
    return Slot == 3 || Slot == 40 ? StoredRecord(Rng, -NaN, 0) : TiesAndSignedZeros(Slot, Rng);
}

XActorCheckResult NaNsAndSortKeys(INT Slot, Random& Rng)
{
    return Slot % 13 == 12 ? StoredRecord(Rng, NaN, Slot % 2 == 0 ? 0 : AllOnes) : SortKeysAtEqualTimes(Slot, Rng);
}

/// Farther than every offer but infinity: all of them give way in turn, keys first or last.
XActorCheckResult FarWithSortKeys(INT Slot, Random& Rng)
{
    return StoredRecord(Rng, 2.f, Slot % 5 == 0 ? HighBit : 0);
}

XActorCheckResult InfinitiesAndZeros(INT Slot, Random& Rng)
{
    return StoredRecord(Rng, Slot % 3 == 0 ? Infinity : (Slot % 2 == 0 ? 0.f : -0.f), 0);
}

/// What a case's offers must meet at least once, or the case tests less than its name says: a full
/// list the cache answers for (no NaN Time, every SortKey 0), a full list it cannot answer for, and a
/// NaN offered to a full list it answers for.
enum EReaches : unsigned
{
    Simple = 1,
    General = 2,
    NaNToSimple = 4,
};

struct CacheCase
{
    const char* Name;
    INT Preloaded; ///< records in the list before the first offer
    StoredFn Stored;
    bool bNaNOffers; ///< whether some offered Times are NaNs
    unsigned Reaches;
};

XTEST_PRINT_CASE_BY_NAME(CacheCase)

/// Whether the full list holds no NaN Time and only zero SortKeys, as the job's lists do.
bool IsSimple(const FXActorRadiusCheckResultList& List)
{
    for (INT i = 0; i < MaxResults; ++i)
    {
        if (std::isnan(List.Results[i].Time) || List.Results[i].SortKey != 0)
        {
            return false;
        }
    }
    return true;
}

/// The first byte at which the lists differ, if any.
std::optional<std::size_t> FirstDifference(const FXActorRadiusCheckResultList& A, const FXActorRadiusCheckResultList& B)
{
    if (std::memcmp(&A, &B, sizeof(FXActorRadiusCheckResultList)) == 0)
    {
        return std::nullopt;
    }
    const auto* BytesA = reinterpret_cast<const std::uint8_t*>(&A);
    const auto* BytesB = reinterpret_cast<const std::uint8_t*>(&B);
    for (std::size_t i = 0; i < sizeof(FXActorRadiusCheckResultList); ++i)
    {
        if (BytesA[i] != BytesB[i])
        {
            return i;
        }
    }
    return std::nullopt;
}

std::string DescribeByte(std::size_t Byte)
{
    std::ostringstream Text;
    if (Byte < sizeof(XActorCheckResult) * MaxResults)
    {
        Text << "slot " << Byte / sizeof(XActorCheckResult) << ", byte " << Byte % sizeof(XActorCheckResult);
    }
    else
    {
        Text << "count byte " << Byte;
    }
    return Text.str();
}

/// An offered Time: one of a few values (ties, signed zeros, an infinity), a Time already stored, a
/// fresh value, or a NaN.
float OfferedTime(Random& Rng, const FXActorRadiusCheckResultList& List, bool bNaNOffers)
{
    static constexpr float Few[] = {0.f, -0.f, 0.25f, 0.5f, 0.5f, 0.75f, 1.f, 1.5f};
    const std::uint32_t Kind = Rng() % 16u;
    if (bNaNOffers && Kind == 0)
    {
        return Rng() % 2u == 0 ? NaN : -NaN;
    }
    if (Kind <= 4 && List.Num() > 0)
    {
        return List.Results[Rng() % static_cast<std::uint32_t>(List.Num())].Time;
    }
    if (Kind == 5)
    {
        return static_cast<float>(Rng() % 1000u) / 1000.f;
    }
    if (Kind == 6 && Rng() % 8u == 0)
    {
        return Infinity;
    }
    return Pick(Rng, Few);
}

class WorstResultCacheTable : public testing::TestWithParam<CacheCase>
{
};

TEST_P(WorstResultCacheTable, OffersGiveTheSlotsAndBytesOfThePlainRule)
{
    const CacheCase& Case = GetParam();
    constexpr std::uint32_t Seeds = 8;
    constexpr int Steps = 3000;
    int SimpleOffers = 0;
    int GeneralOffers = 0;
    int NaNOffersToSimple = 0;
    int DroppedAnswers = 0;
    int ReplacingAnswers = 0;
    // Through the cache's SSE2 copy and, where the processor has it, its AVX2 copy.
    for (std::uint32_t Run = 0; Run < 2 * Seeds; ++Run)
    {
        const bool bAvx2 = Run >= Seeds;
        const std::uint32_t Seed = Run % Seeds + 1;
        if (XJob::SelectAvx2Loops(bAvx2) != bAvx2)
        {
            continue;
        }
        Random Rng(Seed);
        auto JobList = std::make_unique<FXActorRadiusCheckResultList>();
        std::memset(static_cast<void*>(JobList.get()), 0xCC, sizeof(FXActorRadiusCheckResultList));
        JobList->ArrayNum = Case.Preloaded;
        JobList->NumResultsOffered = Case.Preloaded;
        for (INT i = 0; i < Case.Preloaded; ++i)
        {
            JobList->Results[i] = Case.Stored(i, Rng);
        }
        auto PlainList = std::make_unique<FXActorRadiusCheckResultList>(*JobList);
        XWorstResultCache Cache;

        for (int Step = 0; Step < Steps; ++Step)
        {
            // Where a failure happened; the messages are only formed when an assertion fails.
            const auto Where = [&] {
                return std::string(Case.Name) + (bAvx2 ? ", AVX2" : ", SSE2") + ", seed " + std::to_string(Seed) +
                       ", step " + std::to_string(Step);
            };
            const float Time = OfferedTime(Rng, *JobList, Case.bNaNOffers);
            if (JobList->Num() == MaxResults)
            {
                const bool bSimple = IsSimple(*JobList);
                (bSimple ? SimpleOffers : GeneralOffers) += 1;
                NaNOffersToSimple += bSimple && std::isnan(Time) ? 1 : 0;
            }
            const auto Section = static_cast<std::uint8_t>(Rng());
            const QWORD Actor = (static_cast<QWORD>(Seed) << 32) | static_cast<QWORD>(Step);

            // The scan's shortcut: where the cache answers for a full list, its slot is the plain rule's.
            const bool bAnswered = JobList->Num() == MaxResults && Cache.Answers(Time);
            const INT KnownSlot = bAnswered ? Cache.KnownSlotToReplace(Time) : -1;
            const INT JobSlot = JobList->AddHitResult(Time, Section, Actor, Cache);
            const INT PlainSlot = xtest::PlainAddResult(*PlainList, HitRecord(Time, Section, Actor));
            if (bAnswered)
            {
                ASSERT_EQ(KnownSlot, PlainSlot) << Where() << ": the cache's answer for Time " << Time;
                (KnownSlot < 0 ? DroppedAnswers : ReplacingAnswers) += 1;
            }
            ASSERT_EQ(JobSlot, PlainSlot)
                << Where() << ": Time " << Time << " (bits 0x" << std::hex << std::bit_cast<std::uint32_t>(Time) << ")";
            const std::optional<std::size_t> Difference = FirstDifference(*JobList, *PlainList);
            ASSERT_FALSE(Difference.has_value())
                << Where() << ": the lists differ first at " << DescribeByte(*Difference);
        }
    }
    XJob::SelectAvx2Loops(true);
    if ((Case.Reaches & Simple) != 0)
    {
        EXPECT_GT(SimpleOffers, 0) << "no offer met a full list the cache answers for";
        EXPECT_GT(DroppedAnswers, 0) << "the cache answered no offer that the list drops";
        EXPECT_GT(ReplacingAnswers, 0) << "the cache answered no offer that replaces a record";
    }
    if ((Case.Reaches & General) != 0)
    {
        EXPECT_GT(GeneralOffers, 0) << "no offer met a full list with a NaN Time or a SortKey";
    }
    if ((Case.Reaches & NaNToSimple) != 0)
    {
        EXPECT_GT(NaNOffersToSimple, 0) << "no NaN was offered to a full list the cache answers for";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorstResultCacheTable,
    testing::Values(CacheCase{"EmptyList", 0, nullptr, false, Simple},
                    CacheCase{"EmptyListWithNaNOffers", 0, nullptr, true, General},
                    CacheCase{"FullOfTiesAndSignedZeros", 64, TiesAndSignedZeros, false, Simple},
                    CacheCase{"TiesAndSignedZerosWithNaNOffers", 64, TiesAndSignedZeros, true,
                              Simple | General | NaNToSimple},
                    CacheCase{"SortKeysGiveWayInTurn", 64, SortKeysAtEqualTimes, false, Simple | General},
                    CacheCase{"NaNInTheLastSlotGivesWay", 64, NaNInTheLastSlot, false, Simple | General},
                    CacheCase{"NaNsEarlyStayForGood", 64, NaNsEarly, false, General},
                    CacheCase{"NaNsAndSortKeysWithNaNOffers", 64, NaNsAndSortKeys, true, General},
                    CacheCase{"HalfFullOfNaNsAndSortKeys", 40, NaNsAndSortKeys, false, General},
                    CacheCase{"FarRecordsWithSortKeys", 64, FarWithSortKeys, false, Simple | General},
                    CacheCase{"InfinitiesAndSignedZerosWithNaNOffers", 64, InfinitiesAndZeros, true,
                              Simple | General | NaNToSimple},
                    CacheCase{"OneSlotLeft", 63, TiesAndSignedZeros, false, Simple}),
    [](const auto& Info) { return std::string(Info.param.Name); });
} // namespace
