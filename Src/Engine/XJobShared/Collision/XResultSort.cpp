// The final sort of the result list: a quicksort without recursion. The order of records that compare
// equal (and of NaN Times, which compare +1 both ways) is whatever these exact steps produce, and the
// host sees it, so the steps below are not to be reordered.
//
// The steps are written once, in QuickSortSteps, over positions; what an exchange moves is the
// caller's choice. The list's sort exchanges one-byte record numbers together with copies of the sort
// keys, then moves every record once into the place the steps gave it: the same bytes end in the same
// places as if the steps had exchanged whole 112-byte records, which is what they do for arrays longer
// than a list. When every key differs from every other, only one order lists them ascending, and the
// steps are not needed to find it: a plain sort of the keys gives the same order in fewer steps.

#include "Engine/XJobShared/Collision/XActorCheckResult.h"

#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Core/XJobShared/XBase/XPlatform.h"

#if XJOB_AVX2_DISPATCH
#    include <immintrin.h>
#elif XJOB_HAS_SSE2
#    include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
/// Ranges still to sort. The range worked on at least halves with every push, so for any INT count
/// fewer than 31 ranges ever wait here.
constexpr INT SORT_STACK_SIZE = 32;
/// Ranges of at most this many records are finished by selection sort.
constexpr INT SORT_SELECTION_MAX = 8;

/// A range of records, both ends inclusive.
struct XSortRange
{
    INT Low;
    INT High;
};

/// The sort's steps over positions 0 .. Num - 1 (Num at least 2). Ops gives, for the records at
/// positions A and B in the result order, After(A, B) (CompareResults is +1), NotAfter(A, B) (0 or -1)
/// and NotBefore(A, B) (0 or +1), and Exchange(A, B), which swaps them.
template <typename TOps>
void QuickSortSteps(INT Num, TOps& Ops)
{
    // Only entries below StackTop + 1 are ever read, so the rest need no clearing.
    XSortRange RecursionStack[SORT_STACK_SIZE];
    RecursionStack[0] = XSortRange{0, Num - 1};
    INT StackTop = 0; // index of the top entry; -1 when empty

    while (StackTop >= 0)
    {
        XSortRange Current = RecursionStack[StackTop];
        --StackTop;

        for (;;)
        {
            const INT Count = Current.High - Current.Low + 1;

            // Small range: move the first of the last-ordered records to the end, then shrink.
            if (Count <= SORT_SELECTION_MAX)
            {
                while (Current.High > Current.Low)
                {
                    INT Max = Current.Low;
                    for (INT j = Current.Low + 1; j <= Current.High; ++j)
                    {
                        if (Ops.After(j, Max))
                        {
                            Max = j;
                        }
                    }
                    Ops.Exchange(Max, Current.High);
                    --Current.High;
                }
                break;
            }

            // Middle record as pivot, parked at the low end while partitioning; nothing moves it there.
            Ops.Exchange(Current.Low + Count / 2, Current.Low);
            const INT Pivot = Current.Low;

            XSortRange Inner{Current.Low, Current.High + 1};
            for (;;)
            {
                do
                {
                    ++Inner.Low;
                } while (Inner.Low <= Current.High && Ops.NotAfter(Inner.Low, Pivot));
                do
                {
                    --Inner.High;
                } while (Inner.High > Current.Low && Ops.NotBefore(Inner.High, Pivot));
                if (Inner.Low > Inner.High)
                {
                    break;
                }
                Ops.Exchange(Inner.Low, Inner.High);
            }

            // Pivot to its final place; records strictly between the cursors equal it and stay put.
            Ops.Exchange(Current.Low, Inner.High);

            // Defer the longer part (the left one when equally long), go on with the shorter.
            if (Inner.High - 1 - Current.Low >= Current.High - Inner.Low)
            {
                if (Current.Low + 1 < Inner.High)
                {
                    ++StackTop;
                    RecursionStack[StackTop] = XSortRange{Current.Low, Inner.High - 1};
                }
                if (Current.High > Inner.Low)
                {
                    Current.Low = Inner.Low;
                    continue;
                }
            }
            else
            {
                if (Current.High > Inner.Low)
                {
                    ++StackTop;
                    RecursionStack[StackTop] = XSortRange{Inner.Low, Current.High};
                }
                if (Current.Low + 1 < Inner.High)
                {
                    Current.High = Inner.High - 1;
                    continue;
                }
            }
            break;
        }
    }
}

/// The steps on whole records: every exchange passes one record through a temporary.
struct XRecordExchanges
{
    XActorCheckResult* Results;

    bool After(INT A, INT B) const { return CompareResults(Results[A], Results[B]) == 1; }
    bool NotAfter(INT A, INT B) const { return CompareResults(Results[A], Results[B]) <= 0; }
    bool NotBefore(INT A, INT B) const { return CompareResults(Results[A], Results[B]) >= 0; }

    void Exchange(INT A, INT B) const
    {
        if (A == B)
        {
            return; // an exchange with itself leaves the bytes as they are
        }
        alignas(XActorCheckResult) unsigned char Temp[sizeof(XActorCheckResult)];
        std::memcpy(Temp, &Results[A], sizeof(XActorCheckResult));
        std::memcpy(&Results[A], &Results[B], sizeof(XActorCheckResult));
        std::memcpy(&Results[B], Temp, sizeof(XActorCheckResult));
    }
};

/// The steps on record numbers: Order[p] is the number of the record that position p holds, and the
/// keys of record n are Times[n] and SortKeys[n].
struct XOrderExchanges
{
    std::uint8_t Order[XActorCheckResult::NUM_RESULTS_MAX];
    float Times[XActorCheckResult::NUM_RESULTS_MAX];
    QWORD SortKeys[XActorCheckResult::NUM_RESULTS_MAX];

    INT Compare(INT A, INT B) const
    {
        const std::uint8_t RecordA = Order[A];
        const std::uint8_t RecordB = Order[B];
        return CompareResults(Times[RecordA], SortKeys[RecordA], Times[RecordB], SortKeys[RecordB]);
    }
    bool After(INT A, INT B) const { return Compare(A, B) == 1; }
    bool NotAfter(INT A, INT B) const { return Compare(A, B) <= 0; }
    bool NotBefore(INT A, INT B) const { return Compare(A, B) >= 0; }

    void Exchange(INT A, INT B)
    {
        const std::uint8_t Held = Order[A];
        Order[A] = Order[B];
        Order[B] = Held;
    }
};

/// The steps on record numbers when every Time is a number and every SortKey is 0: the result order
/// is then the order of Keys, one unsigned key per position that orders as its Time does (+0 and -0
/// alike), exchanged together with the record numbers.
struct XKeyExchanges
{
    std::uint32_t Keys[XActorCheckResult::NUM_RESULTS_MAX];
    std::uint8_t Order[XActorCheckResult::NUM_RESULTS_MAX];

    /// The key of a Time that is not a NaN.
    static std::uint32_t KeyOf(float Time)
    {
        std::uint32_t Bits;
        std::memcpy(&Bits, &Time, sizeof(Bits));
        Bits = Time == 0.f ? 0u : Bits;
        return (Bits & 0x80000000u) != 0 ? ~Bits : Bits | 0x80000000u;
    }

    /// Whether any of the Num keys is the key of a NaN: the keys above +infinity's (0xFF800000, a NaN
    /// with the sign clear) and below -infinity's (0x007FFFFF, one with the sign set), tested as one
    /// unsigned comparison with the interval moved to start at 0.
    static bool AnyNaNKey(const std::uint32_t* Keys, INT Num)
    {
        std::uint32_t AnyNaN = 0;
        for (INT n = 0; n < Num; ++n)
        {
            AnyNaN |= Keys[n] - 0x007FFFFFu > 0xFF000001u ? 1u : 0u;
        }
        return AnyNaN != 0;
    }

    bool After(INT A, INT B) const { return Keys[A] > Keys[B]; }
    bool NotAfter(INT A, INT B) const { return Keys[A] <= Keys[B]; }
    bool NotBefore(INT A, INT B) const { return Keys[A] >= Keys[B]; }

    void Exchange(INT A, INT B)
    {
        const std::uint32_t HeldKey = Keys[A];
        Keys[A] = Keys[B];
        Keys[B] = HeldKey;
        const std::uint8_t Held = Order[A];
        Order[A] = Order[B];
        Order[B] = Held;
    }
};

/// When no two of the Num keys are equal, only one order lists them ascending, and the sort's steps end
/// in it as any sort does: writes that order's record numbers to Order and returns true. Otherwise
/// returns false with Order untouched: equal keys keep the relative order the steps give them, so the
/// steps must run.
bool SortDistinctKeys(const std::uint32_t* Keys, INT Num, std::uint8_t* Order)
{
    // Key in the high bits, record number below it: the values ascend as the keys do.
    std::uint64_t Packed[XActorCheckResult::NUM_RESULTS_MAX];
    for (INT n = 0; n < Num; ++n)
    {
        Packed[n] = (std::uint64_t{Keys[n]} << 8) | static_cast<std::uint64_t>(n);
    }
    std::sort(Packed, Packed + Num);
    for (INT n = 1; n < Num; ++n)
    {
        if ((Packed[n] >> 8) == (Packed[n - 1] >> 8))
        {
            return false;
        }
    }
    for (INT n = 0; n < Num; ++n)
    {
        Order[n] = static_cast<std::uint8_t>(Packed[n] & 0xFFu);
    }
    return true;
}

/// A whole record's bytes, From to To (records that do not overlap).
struct XRecordCopy
{
    static void Copy(void* To, const void* From) { std::memcpy(To, From, sizeof(XActorCheckResult)); }
};

#if XJOB_AVX2_DISPATCH
/// XRecordCopy in 32-byte moves (the library's copy takes 16-byte ones). Inlined only into code built
/// for AVX2.
struct XRecordCopyAvx2
{
    static_assert(sizeof(XActorCheckResult) == 3 * 32 + 16);

    XJOB_TARGET_AVX2 static void Copy(void* To, const void* From)
    {
        auto* const Out = static_cast<unsigned char*>(To);
        const auto* const In = static_cast<const unsigned char*>(From);
        const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(In));
        const __m256i B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(In + 32));
        const __m256i C = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(In + 64));
        const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(In + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), A);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + 32), B);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + 64), C);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 96), D);
    }
};
#endif

/// The positions of the first Num (2 to 64) that Order does not leave in place, bit p for position p.
XJOB_FORCE_INLINE std::uint64_t MovingPositions(const std::uint8_t* Order, INT Num)
{
    static_assert(XActorCheckResult::NUM_RESULTS_MAX == 64);
    std::uint64_t Staying = 0;
#if XJOB_HAS_SSE2
    // Order holds 64 entries whatever Num is; those past Num are masked off below.
    for (int Block = 0; Block < 4; ++Block)
    {
        const __m128i Entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Order + 16 * Block));
        const __m128i Positions = _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                               _mm_set1_epi8(static_cast<char>(16 * Block)));
        Staying |= static_cast<std::uint64_t>(static_cast<UINT>(_mm_movemask_epi8(_mm_cmpeq_epi8(Entries, Positions))))
                   << (16 * Block);
    }
#else
    for (INT p = 0; p < Num; ++p)
    {
        Staying |= static_cast<std::uint64_t>(Order[p] == p) << p;
    }
#endif
    const std::uint64_t Live = Num >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << Num) - 1u;
    return ~Staying & Live;
}

/// Clears bit Bit (0 to 63) of Bits: one instruction on x86-64, where GCC spends four.
XJOB_FORCE_INLINE void ClearBit(std::uint64_t& Bits, UPTRINT Bit)
{
#if defined(__GNUC__) && defined(__x86_64__)
    __asm__("btrq %1, %0" : "+r"(Bits) : "r"(Bit) : "cc");
#else
    Bits &= ~(std::uint64_t{1} << Bit);
#endif
}

/// Puts record Order[p] at position p for every p, moving each record once: each cycle of the
/// permutation passes through one temporary. A bit per position still to fill, cleared as it is
/// filled, finds each cycle's start without a look at the positions that stay.
template <typename TCopy>
XJOB_FORCE_INLINE void MoveIntoOrder(XActorCheckResult* Results, const std::uint8_t* Order, INT Num)
{
    auto* const Base = reinterpret_cast<unsigned char*>(Results);
    for (std::uint64_t Moving = MovingPositions(Order, Num); Moving != 0;)
    {
        const auto Start = static_cast<UPTRINT>(std::countr_zero(Moving));
        alignas(XActorCheckResult) unsigned char Temp[sizeof(XActorCheckResult)];
        // Position's record, each step's destination, is the record the step before moved from.
        unsigned char* PositionRecord = Base + ResultRecordOffset(Start);
        TCopy::Copy(Temp, PositionRecord);
        UPTRINT Position = Start;
        for (;;)
        {
            ClearBit(Moving, Position);
            const UPTRINT From = Order[Position];
            if (From == Start)
            {
                TCopy::Copy(PositionRecord, Temp);
                break;
            }
            unsigned char* const FromRecord = Base + ResultRecordOffset(From);
            TCopy::Copy(PositionRecord, FromRecord);
            Position = From;
            PositionRecord = FromRecord;
        }
    }
}

#if XJOB_AVX2_DISPATCH
/// One block of eight counts, when the count has it: Count (lane j) loses one for each key Key lies
/// above.
template <int Block, int NumBlocks>
XJOB_TARGET_AVX2 XJOB_FORCE_INLINE void CountBlockBelow(__m256i& Count, __m256i Key, const __m256i* Blocks)
{
    if constexpr (Block < NumBlocks)
    {
        // All ones (-1) in each lane whose key lies below Key, added into Count's own register (GCC,
        // free to pick either operand as the sum's register, otherwise moves some counts every step).
        const __m256i Below = _mm256_cmpgt_epi32(Key, _mm256_load_si256(Blocks + Block));
        __asm__("vpaddd %1, %0, %0" : "+x"(Count) : "x"(Below));
    }
}

/// Rank[j] = Num - 1 - the number of the Num keys above key j (the place of key j from the start when
/// no two keys are equal), for the 8 NumBlocks keys from 0 on (lanes past Num hold the largest value,
/// which no key lies above: their ranks are Num - 1). Returns the number of pairs of keys that differ.
/// Each key is compared against the blocks in memory.
template <int NumBlocks>
XJOB_TARGET_AVX2 XJOB_FORCE_INLINE INT RankKeys(const std::int32_t* Signed, INT Num, std::int32_t* Rank)
{
    static_assert(NumBlocks >= 1 && NumBlocks <= 8);
    const auto* const Blocks = reinterpret_cast<const __m256i*>(Signed);
    const __m256i Start = _mm256_set1_epi32(Num - 1);
    __m256i C0 = Start;
    __m256i C1 = Start;
    __m256i C2 = Start;
    __m256i C3 = Start;
    __m256i C4 = Start;
    __m256i C5 = Start;
    __m256i C6 = Start;
    __m256i C7 = Start;
    for (INT n = 0; n < Num; ++n)
    {
        const __m256i Key = _mm256_set1_epi32(Signed[n]);
        CountBlockBelow<0, NumBlocks>(C0, Key, Blocks);
        CountBlockBelow<1, NumBlocks>(C1, Key, Blocks);
        CountBlockBelow<2, NumBlocks>(C2, Key, Blocks);
        CountBlockBelow<3, NumBlocks>(C3, Key, Blocks);
        CountBlockBelow<4, NumBlocks>(C4, Key, Blocks);
        CountBlockBelow<5, NumBlocks>(C5, Key, Blocks);
        CountBlockBelow<6, NumBlocks>(C6, Key, Blocks);
        CountBlockBelow<7, NumBlocks>(C7, Key, Blocks);
    }
    const __m256i Counts[8] = {C0, C1, C2, C3, C4, C5, C6, C7};
    auto* const To = reinterpret_cast<__m256i*>(Rank);
    __m256i Sum = _mm256_setzero_si256();
    for (int k = 0; k < NumBlocks; ++k)
    {
        _mm256_store_si256(To + k, Counts[k]);
        Sum = _mm256_add_epi32(Sum, Counts[k]);
    }
    __m128i Sum4 = _mm_add_epi32(_mm256_castsi256_si128(Sum), _mm256_extracti128_si256(Sum, 1));
    Sum4 = _mm_add_epi32(Sum4, _mm_shuffle_epi32(Sum4, _MM_SHUFFLE(1, 0, 3, 2)));
    Sum4 = _mm_add_epi32(Sum4, _mm_shuffle_epi32(Sum4, _MM_SHUFFLE(2, 3, 0, 1)));
    // Every lane started at Num - 1 and lost one for each key above its own.
    return 8 * NumBlocks * (Num - 1) - _mm_cvtsi128_si32(Sum4);
}

/// SortDistinctKeys in AVX2, by counts: a key's place is Num - 1 less the number of keys above it,
/// counted for eight keys at a time against every key. Two equal keys get the same count, which shows
/// in the counts' sum. Same contract as SortDistinctKeys.
XJOB_TARGET_AVX2 bool RankDistinctKeys(const std::uint32_t* Keys, INT Num, std::uint8_t* Order)
{
    // The keys as signed integers in the same order (top bit flipped); the lanes past Num hold the
    // largest value.
    alignas(32) std::int32_t Signed[XActorCheckResult::NUM_RESULTS_MAX];
    for (INT n = 0; n < XActorCheckResult::NUM_RESULTS_MAX; ++n)
    {
        Signed[n] = n < Num ? static_cast<std::int32_t>(Keys[n] ^ 0x80000000u) : INT32_MAX;
    }
    alignas(32) std::int32_t Rank[XActorCheckResult::NUM_RESULTS_MAX];
    // Only the blocks that hold keys are counted.
    INT DifferingPairs;
    switch ((Num + 7) / 8)
    {
    case 1: DifferingPairs = RankKeys<1>(Signed, Num, Rank); break;
    case 2: DifferingPairs = RankKeys<2>(Signed, Num, Rank); break;
    case 3: DifferingPairs = RankKeys<3>(Signed, Num, Rank); break;
    case 4: DifferingPairs = RankKeys<4>(Signed, Num, Rank); break;
    case 5: DifferingPairs = RankKeys<5>(Signed, Num, Rank); break;
    case 6: DifferingPairs = RankKeys<6>(Signed, Num, Rank); break;
    case 7: DifferingPairs = RankKeys<7>(Signed, Num, Rank); break;
    default: DifferingPairs = RankKeys<8>(Signed, Num, Rank); break;
    }
    // Every pair of keys differs exactly when the counts add up to the number of pairs; a pair of equal
    // keys counts in neither direction.
    if (DifferingPairs != Num * (Num - 1) / 2)
    {
        return false;
    }
    for (INT n = 0; n < Num; ++n)
    {
        Order[Rank[n]] = static_cast<std::uint8_t>(n);
    }
    return true;
}
#endif

/// The sort of up to a list's worth of records through record numbers; DistinctKeys gives the one
/// order of distinct keys, or false when two keys are equal; TCopy moves a record.
template <bool (*DistinctKeys)(const std::uint32_t*, INT, std::uint8_t*), typename TCopy>
XJOB_FORCE_INLINE void SortListRecords(XActorCheckResult* Results, INT Num)
{
    // The keys of the Times, made for every record (a NaN's key is only read to find the NaN), and
    // whether any sort key is set; gathered without a branch per record.
    XKeyExchanges Keyed;
    for (INT n = 0; n < Num; ++n)
    {
        Keyed.Keys[n] = XKeyExchanges::KeyOf(Results[n].Time);
        Keyed.Order[n] = static_cast<std::uint8_t>(n);
    }
    if (!AnySortKeySet(Results, Num) && !XKeyExchanges::AnyNaNKey(Keyed.Keys, Num))
    {
        if (!DistinctKeys(Keyed.Keys, Num, Keyed.Order))
        {
            QuickSortSteps(Num, Keyed);
        }
        MoveIntoOrder<TCopy>(Results, Keyed.Order, Num);
        return;
    }

    XOrderExchanges Numbers;
    for (INT n = 0; n < Num; ++n)
    {
        Numbers.Order[n] = static_cast<std::uint8_t>(n);
        Numbers.Times[n] = Results[n].Time;
        Numbers.SortKeys[n] = Results[n].SortKey;
    }
    QuickSortSteps(Num, Numbers);
    MoveIntoOrder<TCopy>(Results, Numbers.Order, Num);
}

void SortListRecordsSse2(XActorCheckResult* Results, INT Num)
{
    SortListRecords<SortDistinctKeys, XRecordCopy>(Results, Num);
}

#if XJOB_AVX2_DISPATCH
// Flattened: the AVX2 record moves are inlined here, where AVX2 code may run.
XJOB_TARGET_AVX2 __attribute__((flatten)) void SortListRecordsAvx2(XActorCheckResult* Results, INT Num)
{
    SortListRecords<RankDistinctKeys, XRecordCopyAvx2>(Results, Num);
}
#endif
} // namespace

void SortResults(XActorCheckResult* Results, INT Num)
{
    if (Num < 2)
    {
        return;
    }
    if (Num > XActorCheckResult::NUM_RESULTS_MAX)
    {
        XRecordExchanges Records{Results};
        QuickSortSteps(Num, Records);
        return;
    }
#if XJOB_AVX2_DISPATCH
    if (XJob::bUseAvx2Loops)
    {
        SortListRecordsAvx2(Results, Num);
        return;
    }
#endif
    SortListRecordsSse2(Results, Num);
}
