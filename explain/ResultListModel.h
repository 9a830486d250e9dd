#pragma once
// The result list's rules on the host: append while there is room, then replace the stored record that
// orders last only if it orders strictly after the new one, else drop; the final quicksort step for
// step, so that records ordering equal end where the job puts them. Each record remembers which offer
// it came from.

#include "Engine/XJobShared/Collision/XActorCheckResult.h"

#include <cstdint>
#include <vector>

namespace xexplain
{
/// The result order: -1 when A orders before B, +1 after, 0 equal; a NaN Time on either side gives +1.
int OrderOf(float ATime, std::uint64_t ASortKey, float BTime, std::uint64_t BSortKey);

/// The 64 slots as the job fills them, with the offer number of every stored record.
class ResultListModel
{
public:
    static constexpr int Capacity = XActorCheckResult::NUM_RESULTS_MAX;

    /// Offers Record, whose offer number is Offer. Returns the slot it was stored in, or -1 when it
    /// was dropped; Displaced is set to the offer number of the record it took the place of, or -1.
    int Offer(const XActorCheckResult& Record, std::int64_t Offer, std::int64_t& Displaced);

    int Num() const { return static_cast<int>(Records.size()); }
    int Offered() const { return NumOffered; }

    /// Stored records and their offer numbers, slot by slot.
    std::vector<XActorCheckResult> Records;
    std::vector<std::int64_t> Offers;

    /// Sorts the stored records into the result order with the job's quicksort, moving each record's
    /// offer number with it.
    void Sort();

private:
    int NumOffered = 0;
};
} // namespace xexplain
