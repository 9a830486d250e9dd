#include "Engine/XJobShared/Collision/XActorCheckResult.h"

#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Core/XJobShared/XBase/XPlatform.h"

#include <bit>

#if XJOB_HAS_SSE2
#    include <emmintrin.h>
#endif
#if XJOB_AVX2_DISPATCH
#    include <immintrin.h>
#endif

static_assert(XActorCheckResult::NUM_RESULTS_MAX == 64, "the cache keeps one float per slot, four at a time");

INT XWorstResultCache::FindSlotToReplace(const FXActorRadiusCheckResultList& List, float Time, QWORD SortKey)
{
    if (State == EState::Unknown)
    {
        Learn(List);
    }
    // Without NaNs and with every SortKey 0 the result order is the order of Times, and the scan gives
    // the lowest-numbered slot with the greatest Time if that Time is greater than the new one.
    if (SortKey == 0 && Answers(Time))
    {
        return KnownSlotToReplace(Time);
    }
    return List.FindSlotToReplace(Time, SortKey);
}

void XWorstResultCache::Replaced(INT Slot, float Time, QWORD SortKey)
{
    if (State == EState::Simple && SortKey == 0 && Time == Time)
    {
        Times[Slot] = Time;
        FindWorstSlot();
    }
    else
    {
        State = EState::Unknown;
    }
}

void XWorstResultCache::Learn(const FXActorRadiusCheckResultList& List)
{
    // Every slot read, without a branch per record: the Times copied, any set SortKey gathered, then
    // the copies searched for a NaN.
    for (INT i = 0; i < XActorCheckResult::NUM_RESULTS_MAX; ++i)
    {
        Times[i] = List.Results[i].Time;
    }
    const bool bAnySortKey = AnySortKeySet(List.Results, XActorCheckResult::NUM_RESULTS_MAX);
    bool bAnyNaN = false;
#if XJOB_HAS_SSE2
    __m128 Unordered = _mm_setzero_ps();
    for (INT i = 0; i < XActorCheckResult::NUM_RESULTS_MAX; i += 4)
    {
        const __m128 Four = _mm_load_ps(Times + i);
        Unordered = _mm_or_ps(Unordered, _mm_cmpunord_ps(Four, Four));
    }
    bAnyNaN = _mm_movemask_ps(Unordered) != 0;
#else
    for (INT i = 0; i < XActorCheckResult::NUM_RESULTS_MAX; ++i)
    {
        bAnyNaN |= Times[i] != Times[i];
    }
#endif
    if (bAnySortKey || bAnyNaN)
    {
        State = EState::General;
        return;
    }
    State = EState::Simple;
    FindWorstSlot();
}

void XWorstResultCache::FindWorstSlot()
{
#if XJOB_AVX2_DISPATCH
    if (XJob::bUseAvx2Loops)
    {
        WorstSlot = WorstSlotOfAvx2(Times);
        return;
    }
#endif
#if XJOB_HAS_SSE2
    // No NaNs: the greatest Time is well defined, and comparing for equality finds its first slot
    // (+0 and -0 compare equal, as they do in the result order).
    __m128 Greatest = _mm_load_ps(Times);
    for (INT i = 4; i < XActorCheckResult::NUM_RESULTS_MAX; i += 4)
    {
        Greatest = _mm_max_ps(Greatest, _mm_load_ps(Times + i));
    }
    Greatest = _mm_max_ps(Greatest, _mm_shuffle_ps(Greatest, Greatest, _MM_SHUFFLE(1, 0, 3, 2)));
    Greatest = _mm_max_ps(Greatest, _mm_shuffle_ps(Greatest, Greatest, _MM_SHUFFLE(2, 3, 0, 1)));
    for (INT i = 0; i < XActorCheckResult::NUM_RESULTS_MAX; i += 4)
    {
        const int Equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(Times + i), Greatest));
        if (Equal != 0)
        {
            WorstSlot = i + std::countr_zero(static_cast<unsigned>(Equal));
            return;
        }
    }
    WorstSlot = 0; // not reached: one lane holds the greatest Time
#else
    INT Worst = 0;
    for (INT i = 1; i < XActorCheckResult::NUM_RESULTS_MAX; ++i)
    {
        if (Times[i] > Times[Worst])
        {
            Worst = i;
        }
    }
    WorstSlot = Worst;
#endif
}

namespace
{
/// Appends Text without its NUL; returns the new end.
char* AppendText(char* End, const char* Text)
{
    while (*Text != '\0')
    {
        *End++ = *Text++;
    }
    return End;
}

/// Appends Value in decimal, as "%d" writes a positive value; returns the new end.
char* AppendDecimal(char* End, std::uint32_t Value)
{
    char Digits[10];
    int Count = 0;
    do
    {
        Digits[Count++] = static_cast<char>('0' + Value % 10u);
        Value /= 10u;
    } while (Value != 0);
    while (Count > 0)
    {
        *End++ = Digits[--Count];
    }
    return End;
}
} // namespace

void FXActorRadiusCheckResultList::ReportOverflow() const
{
    // "...results (%d > %d).  Either..." written by hand: formatting through vsnprintf costs several
    // times more, at the end of every job whose list overflows.
    if (NumResultsOffered > XActorCheckResult::NUM_RESULTS_MAX && XJob::MessageSink.load(std::memory_order_relaxed))
    {
        char Text[256];
        char* End = AppendText(Text, "The XCheckResultList has reached its maximum number of results (");
        End = AppendDecimal(End, static_cast<std::uint32_t>(NumResultsOffered));
        End = AppendText(End, " > ");
        End = AppendDecimal(End, static_cast<std::uint32_t>(XActorCheckResult::NUM_RESULTS_MAX));
        End = AppendText(End, ").  Either a result was replaced or the new result was discarded. Consider using a "
                              "more restrictive FXCollisionFilterInfo to limit the results.");
        *End = '\0';
        XJobPrintText(Text);
    }
}
