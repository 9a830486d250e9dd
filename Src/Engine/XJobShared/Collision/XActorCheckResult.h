#pragma once
// The job's output: check results and the 64-slot list the host reads back. Both are plain records
// shared with the host, fixed little-endian layouts.

#include "Core/XJobShared/XBase/XPlatform.h"
#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XBase/XVector.h"
#include "XJobCore/Source/TPreallocatedArray.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if XJOB_AVX2_DISPATCH
#    include <immintrin.h>
#endif

/// One hit. Fixed 112 bytes; copied only whole.
struct XActorCheckResult
{
    /// Capacity of the result list.
    static constexpr INT NUM_RESULTS_MAX = 64;

    std::uint64_t Reserved0 = 0;           // 0
    std::uint64_t Reserved8 = 0;           // 8
    XVector3 Location{0.f, 0.f, 0.f};      // 16: a position in the space of RelativeSectionIndex
    XVector3 Normal{0.f, 0.f, 0.f};        // 28: a direction in the same space
    float Time = 0.f;                      // 40: squared distance / squared radius; first sort key
    std::int32_t Reserved44 = -1;          // 44
    std::uint64_t Reserved48 = 0;          // 48
    std::uint64_t Reserved56 = 0;          // 56
    std::uint64_t SortKey = 0;             // 64: second sort key, unsigned
    std::uint64_t Reserved72 = 0;          // 72
    std::uint32_t Reserved80[2] = {0, 0};  // 80
    std::uint64_t Reserved88 = 0;          // 88
    std::uint8_t Reserved96 = 0;           // 96
    std::uint8_t Reserved97 = 0;           // 97
    std::uint8_t FloatingSectionIndex = 0; // 98: section whose octree produced the hit
    std::uint8_t RelativeSectionIndex = 0; // 99: section whose space Location and Normal are in
    float Reserved100 = 0.f;               // 100
    std::uint64_t Actor;                   // 104: the component's owner reference; set on every hit
};
static_assert(sizeof(XActorCheckResult) == 112);
static_assert(offsetof(XActorCheckResult, Location) == 16);
static_assert(offsetof(XActorCheckResult, Normal) == 28);
static_assert(offsetof(XActorCheckResult, Time) == 40);
static_assert(offsetof(XActorCheckResult, Reserved44) == 44);
static_assert(offsetof(XActorCheckResult, SortKey) == 64);
static_assert(offsetof(XActorCheckResult, Reserved80) == 80);
static_assert(offsetof(XActorCheckResult, Reserved96) == 96);
static_assert(offsetof(XActorCheckResult, FloatingSectionIndex) == 98);
static_assert(offsetof(XActorCheckResult, RelativeSectionIndex) == 99);
static_assert(offsetof(XActorCheckResult, Reserved100) == 100);
static_assert(offsetof(XActorCheckResult, Actor) == 104);
static_assert(std::is_trivially_copyable_v<XActorCheckResult>);
static_assert(std::endian::native == std::endian::little);

/// The byte offset of record Slot from the first. On x86-64 one multiplication by an immediate: GCC
/// otherwise picks three shifts and adds for 112, or holds the factor in a register of its own.
XJOB_FORCE_INLINE UPTRINT ResultRecordOffset(UPTRINT Slot)
{
#if defined(__GNUC__) && defined(__x86_64__)
    UPTRINT Offset;
    __asm__("imulq $112, %1, %0" : "=r"(Offset) : "r"(Slot));
    return Offset;
#else
    return Slot * sizeof(XActorCheckResult);
#endif
}

/// Whether any of the first Num records has its SortKey set (a radius query sets none): one OR per
/// record and no branch, so the sort and the worst-slot cache can tell the simple order in one pass.
XJOB_FORCE_INLINE bool AnySortKeySet(const XActorCheckResult* Results, INT Num)
{
    std::uint64_t AnySortKey = 0;
#pragma GCC unroll 4
    for (INT n = 0; n < Num; ++n)
    {
        AnySortKey |= Results[n].SortKey;
    }
    return AnySortKey != 0;
}

/// The result order: -1 when A orders before B, +1 after, 0 equal. A NaN Time on either side gives +1.
inline INT CompareResults(float ATime, QWORD ASortKey, float BTime, QWORD BSortKey)
{
    if (BTime > ATime)
    {
        return -1;
    }
    if (!(BTime >= ATime)) // A later, or a NaN on either side
    {
        return 1;
    }
    return ASortKey < BSortKey ? -1 : (ASortKey > BSortKey ? 1 : 0);
}

inline INT CompareResults(const XActorCheckResult& A, const XActorCheckResult& B)
{
    return CompareResults(A.Time, A.SortKey, B.Time, B.SortKey);
}

struct FXActorRadiusCheckResultList;

/// Where a radius query's hit records are placed: the Location and Normal each of them carries (a
/// section's origin and zero direction in the caller's space, the same for every hit of one octree)
/// and the caller's section byte. An octree queried on its own leaves them at the initial values.
struct XHitPlacement
{
    XVector3 Location{0.f, 0.f, 0.f};
    XVector3 Normal{0.f, 0.f, 0.f};
    std::uint8_t RelativeSectionIndex = 0;
};

/// Stands in for a full list's scan of its 64 slots over many offers to the same list: it keeps a copy
/// of the stored Times and the slot that gives way next, so a hit that is dropped costs one comparison
/// and a replacement one pass over 64 floats. It answers for the list only while no stored or offered
/// Time is a NaN and every SortKey is 0, which is all a radius query stores; otherwise the list scans.
/// Starts empty; it learns the list at the first offer to a full list. Valid for one list, which only
/// AddHitResult may change while the cache is in use.
class XWorstResultCache
{
public:
    /// What FXActorRadiusCheckResultList::FindSlotToReplace(Time, SortKey) gives on the full List.
    INT FindSlotToReplace(const FXActorRadiusCheckResultList& List, float Time, QWORD SortKey);

    /// Slot now holds a record with Time and SortKey.
    void Replaced(INT Slot, float Time, QWORD SortKey);

    /// Whether the cache answers FindSlotToReplace(List, Time, 0) without reading the list: it knows the
    /// list's Times, none a NaN, every SortKey 0, and Time is a number.
    bool Answers(float Time) const { return State == EState::Simple && Time == Time; }

    /// When Answers(Time): what FindSlotToReplace(List, Time, 0) gives, the lowest-numbered slot with the
    /// greatest Time if that Time is greater than the new one, else -1.
    INT KnownSlotToReplace(float Time) const { return Times[WorstSlot] > Time ? WorstSlot : -1; }

#if XJOB_AVX2_DISPATCH
    /// Replaced(Slot, Time, 0) when Answers(Time), the worst slot searched in AVX2 where it is inlined
    /// (into code built for AVX2 only).
    XJOB_TARGET_AVX2 void ReplacedAvx2(INT Slot, float Time)
    {
        Times[Slot] = Time;
        WorstSlot = WorstSlotOfAvx2(Times);
    }

    /// The lowest-numbered slot holding the greatest of 64 Times, none a NaN, eight at a time. The
    /// slots equal to the greatest are found without a branch per block (where the first one lies
    /// follows no pattern): the eight blocks' comparisons packed to one byte per slot, in slot order.
    XJOB_TARGET_AVX2 static INT WorstSlotOfAvx2(const float* Times)
    {
        __m256 Blocks[8];
        for (INT k = 0; k < 8; ++k)
        {
            Blocks[k] = _mm256_loadu_ps(Times + 8 * k);
        }
        __m256 Greatest = Blocks[0];
        for (INT k = 1; k < 8; ++k)
        {
            Greatest = _mm256_max_ps(Greatest, Blocks[k]);
        }
        Greatest = _mm256_max_ps(Greatest, _mm256_permute2f128_ps(Greatest, Greatest, 1));
        Greatest = _mm256_max_ps(Greatest, _mm256_shuffle_ps(Greatest, Greatest, _MM_SHUFFLE(1, 0, 3, 2)));
        Greatest = _mm256_max_ps(Greatest, _mm256_shuffle_ps(Greatest, Greatest, _MM_SHUFFLE(2, 3, 0, 1)));
        __m256i Equal[8];
        for (INT k = 0; k < 8; ++k)
        {
            Equal[k] = _mm256_castps_si256(_mm256_cmp_ps(Blocks[k], Greatest, _CMP_EQ_OQ));
        }
        // Packing works within 128-bit halves: four blocks give their slots' bytes in the dword order
        // block 0 low, 1 low, 2 low, 3 low, 0 high, 1 high, 2 high, 3 high, which the permutation
        // puts back into slot order.
        const __m256i SlotOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        std::uint64_t AtGreatest = 0;
        for (INT Half = 0; Half < 2; ++Half)
        {
            const __m256i* const Four = Equal + 4 * Half;
            const __m256i Bytes =
                _mm256_packs_epi16(_mm256_packs_epi32(Four[0], Four[1]), _mm256_packs_epi32(Four[2], Four[3]));
            const auto Bits =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_permutevar8x32_epi32(Bytes, SlotOrder)));
            AtGreatest |= std::uint64_t{Bits} << (32 * Half);
        }
        return static_cast<INT>(std::countr_zero(AtGreatest)); // one slot holds the greatest Time
    }
#endif

private:
    enum class EState : std::uint8_t
    {
        Unknown, ///< the list is not read yet, or changed in a way the cache did not follow
        Simple,  ///< Times holds every stored Time, none a NaN, and every SortKey is 0
        General, ///< a stored Time is a NaN or a SortKey is not 0: the list scans itself
    };

    void Learn(const FXActorRadiusCheckResultList& List);
    /// WorstSlot = the lowest-numbered slot holding the greatest Time.
    void FindWorstSlot();

    alignas(16) float Times[64];
    INT WorstSlot = -1;
    EState State = EState::Unknown;
};

/// The output buffer: 64 inline records, then their count, then the count of every hit offered.
/// Fixed 7176 bytes. Slots at and beyond Num are never written.
struct FXActorRadiusCheckResultList
{
    static constexpr const char* SourceFile = "Src/Engine/XJobShared/Collision/XActorCheckResult.h";

    XActorCheckResult Results[XActorCheckResult::NUM_RESULTS_MAX]; // 0
    INT ArrayNum;                                                  // 7168: read through Num()
    INT NumResultsOffered;                                         // 7172

    INT Num() const { return ArrayNum; }
    static constexpr bool CanGrow() { return false; }
    INT AddSlots(INT Count) { return XJob::PreallocatedAddSlots(ArrayNum, Count); }

    /// Offers the record a radius query makes for a hit (the initial values with Time, the floating
    /// section byte and Actor set): appends it, replaces the stored record that orders last (only if it
    /// orders strictly after it; the slot FindSlotToReplace gives), or drops it. Returns the slot written,
    /// or -1 when dropped; counts every offer. Cache, used for no other list, stands in for the full
    /// list's scan. The tests hold it to the plain rule (tests/support/PlainModels.h) byte for byte.
    INT AddHitResult(float Time, std::uint8_t FloatingSectionIndex, QWORD Actor, XWorstResultCache& Cache)
    {
        return AddHitRecord(Time, HitRecordBase(FloatingSectionIndex, XHitPlacement{}), Actor, Cache);
    }

    /// AddHitResult of the record Base (HitRecordBase's) with Time and Actor set.
    INT AddHitRecord(float Time, const XActorCheckResult& Base, QWORD Actor, XWorstResultCache& Cache)
    {
        XJobAssert(SourceFile, 190, CanGrow() || Num() <= (INT)XActorCheckResult::NUM_RESULTS_MAX,
                   "CanGrow() || Num() <= (INT)XActorCheckResult::NUM_RESULTS_MAX");
        INT Slot;
        if (Num() != XActorCheckResult::NUM_RESULTS_MAX)
        {
            Slot = AddSlots(1);
        }
        else
        {
            Slot = Cache.FindSlotToReplace(*this, Time, 0);
            if (Slot != -1)
            {
                Cache.Replaced(Slot, Time, 0);
            }
        }
        if (Slot != -1)
        {
            WriteHitRecord(Results[Slot], Time, Base, Actor);
        }
        ++NumResultsOffered;
        return Slot;
    }

    /// The record a radius query starts every hit from: each field at its initial value.
    static constexpr XActorCheckResult InitialHitRecord{};

    /// The record every hit of an octree's query starts from: the initial values with the octree's
    /// floating section byte and the placement's Location, Normal and caller's section byte.
    static XActorCheckResult HitRecordBase(std::uint8_t FloatingSectionIndex, const XHitPlacement& Placement)
    {
        XActorCheckResult Base = InitialHitRecord;
        Base.Location = Placement.Location;
        Base.Normal = Placement.Normal;
        Base.FloatingSectionIndex = FloatingSectionIndex;
        Base.RelativeSectionIndex = Placement.RelativeSectionIndex;
        return Base;
    }

    /// Writes the record a radius query makes for a hit: Base (HitRecordBase's) with Time and Actor set.
    static void WriteHitRecord(XActorCheckResult& Record, float Time, const XActorCheckResult& Base, QWORD Actor)
    {
        // A copy of 112 bytes is a few wide moves; filling the fields one by one is a string store.
        std::memcpy(static_cast<void*>(&Record), &Base, sizeof(XActorCheckResult));
        Record.Time = Time;
        Record.Actor = Actor;
    }

#if XJOB_AVX2_DISPATCH
    /// WriteHitRecord in four stores: the base's bytes 0 to 31 as they are; 32 to 63 with Time at 40;
    /// 64 to 95 the initial values; 96 to 111 the base's section word and Actor at 104. Inlined only
    /// into code built for AVX2.
    XJOB_TARGET_AVX2 static void WriteHitRecordAvx2(XActorCheckResult& Record, float Time, __m256i First, __m256 Middle,
                                                    __m128i SectionWord, QWORD Actor)
    {
        static_assert(offsetof(XActorCheckResult, Time) == 40 && offsetof(XActorCheckResult, Actor) == 104 &&
                      sizeof(XActorCheckResult) == 112);
        // Built from constants, the initial words fold into a register.
        constexpr auto W = InitialWords;
        auto* const Out = reinterpret_cast<unsigned char*>(&Record);
        const __m256i Third = _mm256_setr_epi32(W[16], W[17], W[18], W[19], W[20], W[21], W[22], W[23]);
        const __m128i Last = _mm_insert_epi64(SectionWord, static_cast<long long>(Actor), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out), First);
        _mm256_storeu_ps(reinterpret_cast<float*>(Out + 32), _mm256_blend_ps(Middle, _mm256_set1_ps(Time), 0x04));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + 64), Third);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + 96), Last);
    }

    /// WriteHitRecordAvx2 from Base's bytes, read from memory at each write: held in registers across
    /// the walk they inline into, they push the walk's own values out to the stack. The two wide loads
    /// are asm so that the compiler makes them here; in a function built for AVX2, as 256-bit operands
    /// need.
    XJOB_TARGET_AVX2 static void WriteHitRecordFromBaseAvx2(XActorCheckResult& Record, float Time,
                                                            const XActorCheckResult& Base, QWORD Actor)
    {
        const auto* const In = reinterpret_cast<const unsigned char*>(&Base);
        __m256i First;
        __m256 Middle;
        __asm__ volatile("vmovdqu %1, %0" : "=x"(First) : "m"(*reinterpret_cast<const __m256i*>(In)));
        __asm__ volatile("vmovups %1, %0" : "=x"(Middle) : "m"(*reinterpret_cast<const __m256*>(In + 32)));
        WriteHitRecordAvx2(Record, Time, First, Middle, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(In + 96)),
                           Actor);
    }

private:
    /// InitialHitRecord's bytes as 28 words, for the vectors above.
    static constexpr std::array<int, 28> InitialWords = std::bit_cast<std::array<int, 28>>(InitialHitRecord);

public:
#endif

    /// On a full list: the lowest-numbered slot among those that order last, if it orders strictly
    /// after the candidate (Time, SortKey); else -1. Any comparison with a NaN moves the candidate on.
    INT FindSlotToReplace(float Time, QWORD SortKey) const
    {
        INT CandidateSlot = -1;
        for (INT i = 0; i < XActorCheckResult::NUM_RESULTS_MAX; ++i)
        {
            if (CompareResults(Results[i].Time, Results[i].SortKey, Time, SortKey) == 1)
            {
                Time = Results[i].Time;
                SortKey = Results[i].SortKey;
                CandidateSlot = i;
            }
        }
        return CandidateSlot;
    }

    /// Prints the overflow warning when more hits were offered than fit.
    void ReportOverflow() const;
};
static_assert(sizeof(FXActorRadiusCheckResultList) == 7176);
static_assert(offsetof(FXActorRadiusCheckResultList, ArrayNum) == 7168);
static_assert(offsetof(FXActorRadiusCheckResultList, NumResultsOffered) == 7172);

/// Sorts Results[0 .. Num - 1] into ascending result order in place (fixed-stack quicksort).
void SortResults(XActorCheckResult* Results, INT Num);
