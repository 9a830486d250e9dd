// The final sort of the result list: a quicksort without recursion over whole 112-byte records.
// The order of records that compare equal (and of NaN Times, which compare +1 both ways) is whatever
// these exact steps produce, and the host sees it, so the steps below are not to be reordered.

#include "Engine/XJobShared/Collision/XActorCheckResult.h"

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

/// Exchanges two whole records through one temporary record.
inline void ExchangeResults(XActorCheckResult* Results, INT A, INT B)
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
} // namespace

void SortResults(XActorCheckResult* Results, INT Num)
{
    if (Num < 2)
    {
        return;
    }

    XSortRange RecursionStack[SORT_STACK_SIZE] = {};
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
                        if (CompareResults(Results[j], Results[Max]) == 1)
                        {
                            Max = j;
                        }
                    }
                    ExchangeResults(Results, Max, Current.High);
                    --Current.High;
                }
                break;
            }

            // Middle record as pivot, parked at the low end while partitioning.
            ExchangeResults(Results, Current.Low + Count / 2, Current.Low);
            const XActorCheckResult& Pivot = Results[Current.Low];

            XSortRange Inner{Current.Low, Current.High + 1};
            for (;;)
            {
                do
                {
                    ++Inner.Low;
                } while (Inner.Low <= Current.High && CompareResults(Results[Inner.Low], Pivot) <= 0);
                do
                {
                    --Inner.High;
                } while (Inner.High > Current.Low && CompareResults(Results[Inner.High], Pivot) >= 0);
                if (Inner.Low > Inner.High)
                {
                    break;
                }
                ExchangeResults(Results, Inner.Low, Inner.High);
            }

            // Pivot to its final place; records strictly between the cursors equal it and stay put.
            ExchangeResults(Results, Current.Low, Inner.High);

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
