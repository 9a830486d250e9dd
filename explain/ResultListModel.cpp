#include "ResultListModel.h"

#include <utility>

namespace xexplain
{
int OrderOf(float ATime, std::uint64_t ASortKey, float BTime, std::uint64_t BSortKey)
{
    if (BTime > ATime)
    {
        return -1;
    }
    if (!(BTime >= ATime))
    {
        return 1;
    }
    return ASortKey < BSortKey ? -1 : (ASortKey > BSortKey ? 1 : 0);
}

namespace
{
int Order(const XActorCheckResult& A, const XActorCheckResult& B)
{
    return OrderOf(A.Time, A.SortKey, B.Time, B.SortKey);
}
} // namespace

int ResultListModel::Offer(const XActorCheckResult& Record, std::int64_t OfferNumber, std::int64_t& Displaced)
{
    ++NumOffered;
    Displaced = -1;
    if (Num() < Capacity)
    {
        Records.push_back(Record);
        Offers.push_back(OfferNumber);
        return Num() - 1;
    }
    // The candidate to give way starts as the new record; a stored record takes the role when it orders
    // after the candidate, so the first of the last-ordered records is found, and only if it orders
    // strictly after the new one.
    float CandidateTime = Record.Time;
    std::uint64_t CandidateKey = Record.SortKey;
    int CandidateSlot = -1;
    for (int Slot = 0; Slot < Capacity; ++Slot)
    {
        const XActorCheckResult& Stored = Records[static_cast<std::size_t>(Slot)];
        if (OrderOf(Stored.Time, Stored.SortKey, CandidateTime, CandidateKey) == 1)
        {
            CandidateTime = Stored.Time;
            CandidateKey = Stored.SortKey;
            CandidateSlot = Slot;
        }
    }
    if (CandidateSlot < 0)
    {
        return -1;
    }
    const auto Slot = static_cast<std::size_t>(CandidateSlot);
    Displaced = Offers[Slot];
    Records[Slot] = Record;
    Offers[Slot] = OfferNumber;
    return CandidateSlot;
}

void ResultListModel::Sort()
{
    const int Count = Num();
    if (Count < 2)
    {
        return;
    }
    const auto At = [this](int Position) -> XActorCheckResult& { return Records[static_cast<std::size_t>(Position)]; };
    const auto Exchange = [this](int A, int B) {
        std::swap(Records[static_cast<std::size_t>(A)], Records[static_cast<std::size_t>(B)]);
        std::swap(Offers[static_cast<std::size_t>(A)], Offers[static_cast<std::size_t>(B)]);
    };

    struct Range
    {
        int Low;
        int High;
    };
    std::vector<Range> Pending{{0, Count - 1}};
    while (!Pending.empty())
    {
        Range Current = Pending.back();
        Pending.pop_back();
        for (;;)
        {
            const int Size = Current.High - Current.Low + 1;
            if (Size <= 8)
            {
                // Selection sort: the first of the last-ordered records goes to the end.
                while (Current.High > Current.Low)
                {
                    int Last = Current.Low;
                    for (int j = Current.Low + 1; j <= Current.High; ++j)
                    {
                        if (Order(At(j), At(Last)) == 1)
                        {
                            Last = j;
                        }
                    }
                    Exchange(Last, Current.High);
                    --Current.High;
                }
                break;
            }
            // The middle record is the pivot, parked at the low end during the partition.
            Exchange(Current.Low + Size / 2, Current.Low);
            int Up = Current.Low;
            int Down = Current.High + 1;
            for (;;)
            {
                do
                {
                    ++Up;
                } while (Up <= Current.High && Order(At(Up), At(Current.Low)) <= 0);
                do
                {
                    --Down;
                } while (Down > Current.Low && Order(At(Down), At(Current.Low)) >= 0);
                if (Up > Down)
                {
                    break;
                }
                Exchange(Up, Down);
            }
            Exchange(Current.Low, Down);
            // The longer part waits (the left one when both are as long); the shorter goes on.
            if (Down - 1 - Current.Low >= Current.High - Up)
            {
                if (Current.Low + 1 < Down)
                {
                    Pending.push_back({Current.Low, Down - 1});
                }
                if (Current.High > Up)
                {
                    Current.Low = Up;
                    continue;
                }
            }
            else
            {
                if (Current.High > Up)
                {
                    Pending.push_back({Up, Current.High});
                }
                if (Current.Low + 1 < Down)
                {
                    Current.High = Down - 1;
                    continue;
                }
            }
            break;
        }
    }
}
} // namespace xexplain
