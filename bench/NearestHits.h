#pragma once
// A contender's answer to one query, kept the way the job keeps its result list: every hit counted,
// the 64 nearest kept (a full list replaces the first of its farthest hits, only by a strictly
// nearer one), then sorted nearest first.

#include <algorithm>
#include <cstdint>
#include <span>

namespace xbench
{
struct NearestHit
{
    float Time; // squared distance / squared radius
    std::uint64_t Actor;
};

class NearestHits
{
public:
    static constexpr int Capacity = 64;

    void Reset()
    {
        m_num = 0;
        m_numOffered = 0;
    }

    /// Appends while there is room; on a full list replaces the lowest-numbered slot among those
    /// with the greatest Time, if that Time is strictly greater; otherwise drops. Counts every offer.
    /// The full list's worst slot is remembered, so a dropped hit costs one comparison and only a
    /// replacement scans the list (the job's list does the same).
    void Offer(float Time, std::uint64_t Actor)
    {
        ++m_numOffered;
        if (m_num < Capacity)
        {
            m_hits[m_num++] = NearestHit{Time, Actor};
            if (m_num == Capacity)
            {
                FindWorst();
            }
            return;
        }
        if (m_hits[m_worst].Time > Time)
        {
            m_hits[m_worst] = NearestHit{Time, Actor};
            FindWorst();
        }
    }

    /// Nearest first; equal times by actor, so every run orders them alike.
    void Sort()
    {
        std::sort(m_hits, m_hits + m_num, [](const NearestHit& A, const NearestHit& B) {
            return A.Time < B.Time || (A.Time == B.Time && A.Actor < B.Actor);
        });
        if (m_num == Capacity)
        {
            FindWorst();
        }
    }

    /// For a contender that keeps its own list: takes over its kept hits (already sorted) and its
    /// count of all hits.
    void Assign(std::span<const NearestHit> Kept, int NumOffered)
    {
        m_num = static_cast<int>(std::min<std::size_t>(Kept.size(), Capacity));
        std::copy_n(Kept.begin(), m_num, m_hits);
        m_numOffered = NumOffered;
        if (m_num == Capacity)
        {
            FindWorst();
        }
    }

    int Num() const { return m_num; }
    /// Every hit found, kept or not: the job's NumResultsOffered.
    int NumOffered() const { return m_numOffered; }
    std::span<const NearestHit> Hits() const { return {m_hits, static_cast<std::size_t>(m_num)}; }

private:
    /// The lowest-numbered slot with the greatest Time.
    void FindWorst()
    {
        m_worst = 0;
        for (int i = 1; i < Capacity; ++i)
        {
            if (m_hits[i].Time > m_hits[m_worst].Time)
            {
                m_worst = i;
            }
        }
    }

    NearestHit m_hits[Capacity];
    int m_worst = 0;
    int m_num = 0;
    int m_numOffered = 0;
};
} // namespace xbench
