// The result record and the 64-slot result list: initial values, the result order, the plain
// replacement rule of a full list against hand-worked cases and an independent model, the overflow
// warning and the failed checks. XWorstResultCacheTests.cpp holds the job's offers to the plain rule.

#include "CaseTables.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "FreshResultList.h"
#include "MessageSinks.h"
#include "PlainModels.h"
#include "TestSupport.h"
#include "XJobCore/Source/TPreallocatedArray.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
// MaxResults is the list's capacity; the warning text and the cases below take it to be 64.
constexpr INT MaxResults = XActorCheckResult::NUM_RESULTS_MAX;
const float NaN = std::numeric_limits<float>::quiet_NaN();
// HighBit is large when read as unsigned and negative when read as signed; AllOnes is the unsigned
// maximum and -1 when signed.
constexpr QWORD HighBit = 0x8000000000000000ull;
constexpr QWORD AllOnes = ~0ull;

/// A hit as the radius query builds it: initial values, then its own Time, SortKey and Actor. Location
/// and the section byte follow Actor so that a partly copied record shows.
XActorCheckResult MakeHit(float Time, QWORD SortKey, QWORD Actor)
{
    // Starts from the default record, so every field not set below keeps its initial value.
    XActorCheckResult Hit;
    Hit.Time = Time;
    Hit.SortKey = SortKey;
    Hit.Actor = Actor;
    Hit.Location = XVector3{static_cast<float>(Actor), -1.f, 0.5f};
    Hit.FloatingSectionIndex = static_cast<std::uint8_t>(Actor % 128u);
    return Hit;
}

bool SameBytes(const void* A, const void* B)
{
    // Compares every byte of the record, padding included, so a stored slot matches only if the
    // whole record was copied.
    return std::memcmp(A, B, sizeof(XActorCheckResult)) == 0;
}

bool IsCCFilled(const XActorCheckResult& Slot)
{
    // Copies the bytes out, then checks that each one is 0xCC, the pattern the tests expect in
    // slots nothing has written.
    std::array<unsigned char, sizeof(XActorCheckResult)> Bytes;
    std::memcpy(Bytes.data(), &Slot, Bytes.size());
    for (unsigned char Byte : Bytes)
    {
        if (Byte != 0xCC)
        {
            return false;
        }
    }
    return true;
}

void InstallCapturingSink()
{
    // Drains messages already captured, so a test sees only what it triggers; the tests remove the
    // sink again with RemoveSinkInProcess.
    const MessageSinkRecord Record{&xhost::CapturingSink};
    XJobModule::SetMessageSink(&Record);
    xhost::TakeCapturedMessages();
}

std::string OverflowText(INT Offered)
{
    // Gives the exact warning text with Offered in decimal, e.g. 65 for one offer too many.
    return "The XCheckResultList has reached its maximum number of results (" + std::to_string(Offered) +
           " > 64).  Either a result was replaced or the new result was discarded. Consider using a more "
           "restrictive FXCollisionFilterInfo to limit the results.";
}

// ---------------------------------------------------------------------------------------------------
// Record

TEST(XActorCheckResult, DefaultInitialisationStoresTheInitialValuesByteForByte)
{
    alignas(XActorCheckResult) unsigned char Storage[sizeof(XActorCheckResult)];
    // Filling with 0xCC first makes any byte the constructor leaves alone show up as 0xCC.
    std::memset(Storage, 0xCC, sizeof(Storage));
    ::new (static_cast<void*>(Storage)) XActorCheckResult;

    // Everything 0 (floats as +0.0) except the i32 at byte 44, which starts at -1. Actor is left unset.
    std::vector<unsigned char> Expected(104, 0);
    for (std::size_t Byte = 44; Byte < 48; ++Byte)
    {
        Expected[Byte] = 0xFF;
    }
    // Only the first 104 bytes are compared, so whatever lies after them is not checked.
    EXPECT_EQ(std::vector<unsigned char>(Storage, Storage + 104), Expected);
}

// ---------------------------------------------------------------------------------------------------
// Result order

struct OrderCase
{
    const char* Name;
    float ATime;
    QWORD AKey;
    float BTime;
    QWORD BKey;
    INT Expected; // CompareResults(A, B)
};

XTEST_PRINT_CASE_BY_NAME(OrderCase)

class CompareResultsTest : public testing::TestWithParam<OrderCase>
{
};

// Both directions: swapping the operands flips the sign, except that a NaN gives +1 either way.
TEST_P(CompareResultsTest, OrdersByTimeThenUnsignedSortKey)
{
    // Expected is -1 when A orders first, 0 when they are equal and 1 when A orders after.
    // Example: in SignedZerosGoBySortKey, -0 and 0 are equal Times, so SortKeys 3 and 2 decide:
    // +1, and -1 the other way round.
    const OrderCase& Case = GetParam();
    const XActorCheckResult A = MakeHit(Case.ATime, Case.AKey, 1);
    const XActorCheckResult B = MakeHit(Case.BTime, Case.BKey, 2);
    const bool bAnyNaN = std::isnan(Case.ATime) || std::isnan(Case.BTime);
    EXPECT_EQ(CompareResults(A, B), Case.Expected);
    EXPECT_EQ(CompareResults(B, A), bAnyNaN ? 1 : -Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(ResultOrder, CompareResultsTest,
                         testing::Values(OrderCase{"SmallerTimeFirst", 0.25f, 0, 0.5f, 0, -1},
                                         OrderCase{"TimeDecidesBeforeSortKey", 0.25f, AllOnes, 0.5f, 0, -1},
                                         OrderCase{"EqualTimesGoBySortKey", 0.5f, 1, 0.5f, 2, -1},
                                         OrderCase{"SortKeyIsUnsigned", 0.5f, 1, 0.5f, HighBit, -1},
                                         OrderCase{"SortKeyAllOnesIsLargest", 0.5f, HighBit - 1, 0.5f, AllOnes, -1},
                                         OrderCase{"SameTimeSameSortKeyIsEqual", 0.5f, 7, 0.5f, 7, 0},
                                         OrderCase{"NegativeZeroEqualsPositiveZero", -0.f, 0, 0.f, 0, 0},
                                         OrderCase{"SignedZerosGoBySortKey", -0.f, 3, 0.f, 2, 1},
                                         OrderCase{"InfinityLast", 1e30f, 0, std::numeric_limits<float>::infinity(), 0,
                                                   -1},
                                         OrderCase{"NaNAgainstNumber", NaN, 0, 0.25f, AllOnes, 1},
                                         OrderCase{"NaNAgainstNaN", NaN, 0, NaN, 0, 1}));

// ---------------------------------------------------------------------------------------------------
// Appending and the overflow warning

TEST(FXActorRadiusCheckResultList, AppendsInArrivalOrderUntilFullAndLeavesTheRestUntouched)
{
    auto List = xtest::FreshResultList();
    std::vector<XActorCheckResult> Offered;
    for (INT i = 0; i < MaxResults; ++i)
    {
        // Arrival order is not result order: farther hits first, a NaN and equal Times among them.
        const float Time = i == 20 ? NaN : static_cast<float>(MaxResults - i / 2) / 64.f;
        Offered.push_back(MakeHit(Time, 0, 100u + static_cast<QWORD>(i)));
        EXPECT_EQ(xtest::PlainAddResult(*List, Offered.back()), i);
        EXPECT_EQ(List->Num(), i + 1);
        EXPECT_EQ(List->NumResultsOffered, i + 1);
    }
    for (INT i = 0; i < MaxResults; ++i)
    {
        // Each stored slot must be its offered record, byte for byte.
        EXPECT_TRUE(SameBytes(&List->Results[i], &Offered[static_cast<std::size_t>(i)])) << "slot " << i;
    }

    // Exactly 64 offers fill the list without any warning.
    InstallCapturingSink();
    List->ReportOverflow();
    EXPECT_TRUE(xhost::TakeCapturedMessages().empty());
    xtest::RemoveSinkInProcess();
}

TEST(FXActorRadiusCheckResultList, SlotsAtAndBeyondNumKeepTheBufferFill)
{
    auto List = xtest::FreshResultList();
    for (INT i = 0; i < 10; ++i)
    {
        // The ten offers append to slots 0 to 9, so no slot from 10 on may be written.
        xtest::PlainAddResult(*List, MakeHit(0.5f, 0, static_cast<QWORD>(i)));
    }
    for (INT i = 10; i < MaxResults; ++i)
    {
        EXPECT_TRUE(IsCCFilled(List->Results[i])) << "slot " << i;
    }
}

TEST(FXActorRadiusCheckResultList, The65thHitIsCountedAndWarnedAboutOnce)
{
    auto List = xtest::FreshResultList();
    // Offers 65 equal hits: the 65th is counted in NumResultsOffered, but Num stays at 64.
    for (INT i = 0; i < MaxResults + 1; ++i)
    {
        xtest::PlainAddResult(*List, MakeHit(1.f, 0, static_cast<QWORD>(i)));
    }
    EXPECT_EQ(List->Num(), MaxResults);
    EXPECT_EQ(List->NumResultsOffered, 65);

    InstallCapturingSink();
    List->ReportOverflow();
    // Exactly one message, naming 65 offers.
    EXPECT_THAT(xhost::TakeCapturedMessages(), testing::ElementsAre(OverflowText(65)));
    xtest::RemoveSinkInProcess();
}

struct OverflowCase
{
    const char* Name;
    INT Offered;
    bool bWarns;
};

XTEST_PRINT_CASE_BY_NAME(OverflowCase)

class ReportOverflowTest : public testing::TestWithParam<OverflowCase>
{
};

TEST_P(ReportOverflowTest, WarnsOnlyWhenMoreThan64WereOffered)
{
    const OverflowCase& Case = GetParam();
    auto List = xtest::FreshResultList();
    // The list holds no results; only the offer count is set.
    List->NumResultsOffered = Case.Offered;
    InstallCapturingSink();
    List->ReportOverflow();
    const std::vector<std::string> Messages = xhost::TakeCapturedMessages();
    xtest::RemoveSinkInProcess();
    if (Case.bWarns)
    {
        EXPECT_THAT(Messages, testing::ElementsAre(OverflowText(Case.Offered)));
    }
    else
    {
        EXPECT_TRUE(Messages.empty());
    }
}

// Warnings come only above 64 in a signed comparison: 0, 64 and -1 stay silent, while 65 up to
// INT's maximum warn.
INSTANTIATE_TEST_SUITE_P(OverflowWarning, ReportOverflowTest,
                         testing::Values(OverflowCase{"NoHits", 0, false}, OverflowCase{"ExactlyFull", 64, false},
                                         OverflowCase{"OneTooMany", 65, true}, OverflowCase{"TwoTooMany", 66, true},
                                         OverflowCase{"Thousands", 12345, true},
                                         OverflowCase{"LargestCount", std::numeric_limits<INT>::max(), true},
                                         OverflowCase{"NegativeIsSignedCompared", -1, false}));

TEST(FXActorRadiusCheckResultList, WarningWithoutSinkSendsNothing)
{
    auto List = xtest::FreshResultList();
    // 70 offers would warn, but the sink is removed before ReportOverflow, so nothing may arrive.
    List->NumResultsOffered = 70;
    InstallCapturingSink();
    xtest::RemoveSinkInProcess();
    List->ReportOverflow();
    EXPECT_TRUE(xhost::TakeCapturedMessages().empty());
}

TEST(FXActorRadiusCheckResultList, AddSlotsReturnsTheOldCountAndWritesNoSlot)
{
    auto List = xtest::FreshResultList();
    // AddSlots returns the count before adding: 0 for AddSlots(0), 0 again for the first 3, then
    // 3, which leaves Num at 5.
    EXPECT_EQ(List->AddSlots(0), 0);
    EXPECT_EQ(List->Num(), 0);
    EXPECT_EQ(List->AddSlots(3), 0);
    EXPECT_EQ(List->AddSlots(2), 3);
    EXPECT_EQ(List->Num(), 5);
    // The slots are counted but not written: all 64 stay 0xCC, and no offer is counted.
    for (INT i = 0; i < MaxResults; ++i)
    {
        EXPECT_TRUE(IsCCFilled(List->Results[i])) << "slot " << i;
    }
    EXPECT_EQ(List->NumResultsOffered, 0);
}

// ---------------------------------------------------------------------------------------------------
// Replacement rule of a full list

/// Times of a full list: mostly 0 to 0.4, the farthest (0.9) in slots 9, 30 and 50.
float SpreadTime(INT Slot)
{
    // Example: slot 9 would give 0.1 * (9 % 5) = 0.4 but gets 0.9 instead; slot 13 gives 0.3.
    return Slot == 9 || Slot == 30 || Slot == 50 ? 0.9f : 0.1f * static_cast<float>(Slot % 5);
}

/// SortKeys of a full list at equal Times: the unsigned largest in slots 12 and 41. Read as signed,
/// every one of them would be at most 2.
QWORD TieKey(INT Slot)
{
    if (Slot == 12 || Slot == 41)
    {
        return AllOnes;
    }
    // Slot 40 holds HighBit, which as unsigned orders before the AllOnes of slots 12 and 41; the
    // other slots cycle through 0, 1 and 2.
    return Slot == 40 ? HighBit : static_cast<QWORD>(Slot % 3);
}

struct ReplacementCase
{
    const char* Name;
    // Per-slot generators of the full list's Times and SortKeys; capture-free lambdas convert to
    // these pointers.
    float (*StoredTime)(INT Slot);
    QWORD (*StoredKey)(INT Slot);
    float NewTime;
    QWORD NewKey;
    INT ExpectedSlot; // -1: dropped
};

XTEST_PRINT_CASE_BY_NAME(ReplacementCase)

QWORD ZeroKey(INT)
{
    return 0;
}

class ReplacementTest : public testing::TestWithParam<ReplacementCase>
{
};

TEST_P(ReplacementTest, ReplacesOrDropsAndCountsTheOffer)
{
    const ReplacementCase& Case = GetParam();
    auto List = xtest::FreshResultList();
    for (INT i = 0; i < MaxResults; ++i)
    {
        // Filling 64 hits always appends, so slot i holds hit i, and ASSERT stops the case if not.
        ASSERT_EQ(xtest::PlainAddResult(*List, MakeHit(Case.StoredTime(i), Case.StoredKey(i), static_cast<QWORD>(i))),
                  i);
    }
    // A copy of the full list taken before the offer, used to check that every other slot stays
    // byte for byte.
    const FXActorRadiusCheckResultList Before = *List;

    const XActorCheckResult NewHit = MakeHit(Case.NewTime, Case.NewKey, 1000);
    EXPECT_EQ(xtest::PlainAddResult(*List, NewHit), Case.ExpectedSlot);
    EXPECT_EQ(List->Num(), MaxResults);
    // The offer is counted whether it is stored or dropped, which makes 65.
    EXPECT_EQ(List->NumResultsOffered, MaxResults + 1);
    for (INT i = 0; i < MaxResults; ++i)
    {
        const void* Expected = i == Case.ExpectedSlot ? &NewHit : &Before.Results[i];
        EXPECT_TRUE(SameBytes(&List->Results[i], Expected)) << "slot " << i;
    }

    // The job's offers carry SortKey 0: the same choice through the worst-slot cache.
    if (Case.NewKey == 0)
    {
        // A fresh list copied from the same slots, with a fresh cache, must pick the same slot, or
        // drop the hit in the same way.
        auto JobList = std::make_unique<FXActorRadiusCheckResultList>(Before);
        XWorstResultCache Cache;
        EXPECT_EQ(JobList->AddHitResult(Case.NewTime, 5, 1000, Cache), Case.ExpectedSlot) << "AddHitResult";
    }
}

// With SpreadTime the farthest Time is 0.9 in slots 9, 30 and 50, so a nearer hit takes slot 9 and
// a hit at 0.9 or beyond is dropped. With TieKey, a 0.5 hit with key 5 replaces slot 12's AllOnes,
// while a hit with key AllOnes ties with it and is dropped.
INSTANTIATE_TEST_SUITE_P(
    FullList, ReplacementTest,
    testing::Values(
        ReplacementCase{"NearerHitTakesLowestNumberedFarthestSlot", SpreadTime, ZeroKey, 0.5f, 0, 9},
        ReplacementCase{"NearestHitTakesLowestNumberedFarthestSlot", SpreadTime, ZeroKey, 0.f, 0, 9},
        ReplacementCase{"HitEqualToFarthestIsDropped", SpreadTime, ZeroKey, 0.9f, 0, -1},
        ReplacementCase{"FartherHitIsDropped", SpreadTime, ZeroKey, 0.95f, 0, -1},
        ReplacementCase{"NaNHitTakesLowestNumberedFarthestSlot", SpreadTime, ZeroKey, NaN, 0, 9},
        ReplacementCase{"NaNHitOnEqualTimesTakesSlot0", [](INT) { return 0.5f; }, ZeroKey, NaN, AllOnes, 0},
        // A stored NaN takes the candidate role and slot 56 (0.0) takes it straight back; the scan
        // then ends on 59, the farthest after it (0.4), nearer than the new hit.
        ReplacementCase{"StoredNaNHandsTheRoleToTheNextSlot",
                        [](INT Slot) { return Slot == 55   ? NaN
                                              : Slot == 56 ? 0.f
                                                           : SpreadTime(Slot); }, ZeroKey, 0.5f,
                        0, 59},
        ReplacementCase{"StoredNaNMakesEvenAFartherHitReplace",
                        [](INT Slot) { return Slot == 55 ? NaN : SpreadTime(Slot); }, ZeroKey, 0.95f, 0, 59},
        ReplacementCase{"StoredNaNGivesWayOnlyInSlot63", [](INT Slot) { return Slot == 63 ? NaN : SpreadTime(Slot); },
                        ZeroKey, 0.95f, 0, 63},
        ReplacementCase{"StoredNaNsInARowPassTheRoleOn", [](INT Slot) { return Slot >= 61 ? NaN : SpreadTime(Slot); },
                        ZeroKey, 0.5f, 0, 63},
        ReplacementCase{"SortKeyBreaksTiesAsUnsigned", [](INT) { return 0.5f; }, TieKey, 0.5f, 5, 12},
        ReplacementCase{"SortKeyEqualToLastIsDropped", [](INT) { return 0.5f; }, TieKey, 0.5f, AllOnes, -1},
        ReplacementCase{"NearerTimeWinsWhateverItsSortKey", [](INT) { return 0.5f; }, ZeroKey, 0.25f, AllOnes, 0},
        ReplacementCase{"PositiveZeroEqualsStoredNegativeZero", [](INT Slot) { return Slot % 2 == 0 ? 0.f : -0.f; },
                        [](INT Slot) { return Slot == 7 ? QWORD{5} : QWORD{0}; }, 0.f, 4, 7},
        ReplacementCase{"NegativeZeroEqualToLastIsDropped", [](INT Slot) { return Slot % 2 == 0 ? 0.f : -0.f; },
                        [](INT Slot) { return Slot == 7 ? QWORD{5} : QWORD{0}; }, -0.f, 5, -1}));

// ---------------------------------------------------------------------------------------------------
// Against a plain model on random offer sequences

using OrderKey = std::pair<float, QWORD>;

OrderKey KeyOf(const XActorCheckResult& Result)
{
    // Pairs order by Time first, then by SortKey as unsigned; -0 and 0 are equal Times, so the
    // SortKey decides between them.
    return {Result.Time, Result.SortKey};
}

/// Keeps the 64 best hits: appends while there is room, then the lowest-numbered of the last-ordered
/// stored records gives way, and only to a hit that orders strictly before it.
struct ModelList
{
    std::vector<XActorCheckResult> Slots;
    INT Offered = 0;

    /// The lowest-numbered slot holding the last-ordered record among slots First to 63.
    std::size_t LastOrdered(std::size_t First) const
    {
        // The strict < keeps the earlier slot on a tie, which yields the lowest-numbered
        // last-ordered slot.
        std::size_t Worst = First;
        for (std::size_t i = First + 1; i < Slots.size(); ++i)
        {
            if (KeyOf(Slots[Worst]) < KeyOf(Slots[i]))
            {
                Worst = i;
            }
        }
        return Worst;
    }

    INT Store(std::size_t Slot, const XActorCheckResult& Hit)
    {
        Slots[Slot] = Hit;
        return static_cast<INT>(Slot);
    }

    INT Add(const XActorCheckResult& Hit)
    {
        ++Offered;
        // Below 64 stored hits the hit is appended and its index returned, matching the list's
        // arrival order.
        if (Slots.size() < static_cast<std::size_t>(MaxResults))
        {
            Slots.push_back(Hit);
            return static_cast<INT>(Slots.size() - 1);
        }
        // NaN: every comparison with one says "after". A stored NaN is passed over and hands the
        // choice to the slots after it, so the choice is made after the last stored NaN.
        std::optional<std::size_t> LastNaN;
        for (std::size_t i = 0; i < Slots.size(); ++i)
        {
            if (std::isnan(Slots[i].Time))
            {
                LastNaN = i;
            }
        }
        // Example: with SpreadTime and a NaN in slot 55, slots 56 to 63 hold 0.1, 0.2, 0.3, 0.4,
        // 0, 0.1, 0.2 and 0.3, so slot 59 is chosen and replaced even by a farther hit. A NaN in
        // slot 63 means slot 63 itself is replaced.
        if (LastNaN)
        {
            return Store(*LastNaN + 1 == Slots.size() ? *LastNaN : LastOrdered(*LastNaN + 1), Hit);
        }
        const std::size_t Worst = LastOrdered(0);
        // With no stored NaN, a NaN hit always replaces; any other hit replaces only if it orders
        // strictly before the last-ordered one.
        if (std::isnan(Hit.Time) || KeyOf(Hit) < KeyOf(Slots[Worst]))
        {
            return Store(Worst, Hit);
        }
        // -1 marks a dropped hit, the same value the list returns.
        return -1;
    }
};

void RunAgainstModel(std::uint32_t Seed, bool bWithNaNs)
{
    SCOPED_TRACE("seed " + std::to_string(Seed));
    // Few distinct values, so equal Times and equal SortKeys are common.
    static constexpr float Times[] = {0.f, -0.f, 0.25f, 0.5f, 0.75f, 1.f};
    // Key 0 fills half the entries, so ties on SortKey 0 are frequent, while HighBit and AllOnes
    // test the unsigned order.
    static constexpr QWORD Keys[] = {0, 0, 0, 1, HighBit, AllOnes};
    std::mt19937 Rng(Seed);
    // Up to 219 offers, so sequences both stay under 64 and run well past it.
    const auto Length = static_cast<std::uint32_t>(Rng() % 220u);

    auto List = xtest::FreshResultList();
    ModelList Model;
    for (std::uint32_t n = 0; n < Length; ++n)
    {
        float Time = Times[Rng() % std::size(Times)];
        // About one offer in 12 becomes NaN; the extra draw is taken only when NaNs are on, which
        // shifts all later draws.
        if (bWithNaNs && Rng() % 12u == 0)
        {
            Time = NaN;
        }
        const XActorCheckResult Hit = MakeHit(Time, Keys[Rng() % std::size(Keys)], n);
        // The chosen slot must agree on every offer, and the first disagreement stops this seed.
        ASSERT_EQ(xtest::PlainAddResult(*List, Hit), Model.Add(Hit)) << "offer " << n;
    }
    ASSERT_EQ(static_cast<std::size_t>(List->Num()), Model.Slots.size());
    EXPECT_EQ(List->NumResultsOffered, Model.Offered);
    for (INT i = 0; i < MaxResults; ++i)
    {
        if (i < List->Num())
        {
            EXPECT_TRUE(SameBytes(&List->Results[i], &Model.Slots[static_cast<std::size_t>(i)])) << "slot " << i;
        }
        else
        {
            // Past Num the list must not have written anything.
            EXPECT_TRUE(IsCCFilled(List->Results[i])) << "slot " << i;
        }
    }
}

TEST(FXActorRadiusCheckResultList, MatchesTheModelOnRandomOffers)
{
    // Fixed seeds make a failure reproducible, and SCOPED_TRACE names the failing seed.
    for (std::uint32_t Seed = 1; Seed <= 400; ++Seed)
    {
        RunAgainstModel(Seed, false);
    }
}

TEST(FXActorRadiusCheckResultList, MatchesTheModelOnRandomOffersWithNaNs)
{
    for (std::uint32_t Seed = 1001; Seed <= 1400; ++Seed)
    {
        RunAgainstModel(Seed, true);
    }
}

// ---------------------------------------------------------------------------------------------------
// Failed checks

// The job's offer and the plain rule make the same check on entry.
TEST(FXActorRadiusCheckResultListDeathTest, CountAbove64FailsOnEntryToAnOffer)
{
    auto List = xtest::FreshResultList();
    // The count is set past capacity directly, without going through any offer.
    List->ArrayNum = MaxResults + 1;
    const XActorCheckResult Hit = MakeHit(0.5f, 0, 1);
    const char* const Expected = "Src/Engine/XJobShared/Collision/XActorCheckResult.h(190): XJob Assertion Failed: "
                                 "CanGrow() || Num() <= (INT)XActorCheckResult::NUM_RESULTS_MAX ";
    // Both offer paths must fail with the same check text.
    EXPECT_CHECK_FAILS(xtest::PlainAddResult(*List, Hit), Expected, "(cannot print value)");
    XWorstResultCache Cache;
    EXPECT_CHECK_FAILS(List->AddHitResult(0.5f, 0, 1, Cache), Expected, "(cannot print value)");
}

TEST(FXActorRadiusCheckResultListDeathTest, NegativeAddSlotsCountFails)
{
    auto List = xtest::FreshResultList();
    EXPECT_CHECK_FAILS(List->AddSlots(-1),
                       "Intermediate/PreprocessedSource/XJobCore/Source/TPreallocatedArray.h(61): XJob Assertion "
                       "Failed: Count>=0 ",
                       "(cannot print value)");
    // The same negative-count check must fail on a bare TPreallocatedArray over a local array.
    int Elements[4] = {};
    TPreallocatedArray<int> View(Elements, 1, 4);
    EXPECT_CHECK_FAILS(View.AddSlots(-3),
                       "Intermediate/PreprocessedSource/XJobCore/Source/TPreallocatedArray.h(61): XJob Assertion "
                       "Failed: Count>=0 ",
                       "(cannot print value)");
}
} // namespace
