#pragma once
// The component scan of the radius query: a node's component records through the acceptance rule, the
// exact sphere test and the offer of each hit to the list, in array order. Four records at a time in
// four lanes (SSE2), or one at a time; both give the same list. Module-internal: only the octree query
// and the tests that hold the four-lane path to the scalar one include it.

#include "Core/XJobShared/XBase/XFloat4.h"
#include "Core/XJobShared/XBase/XPlatform.h"
#include "Core/XJobShared/XBase/XUtils.h"
#include "Engine/XJobShared/Collision/FXCollisionFilterInfo.h"
#include "Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XOctree.h"

#include <bit>
#include <cstdint>

#if XJOB_AVX2_DISPATCH
#    include <immintrin.h>
#endif

/// The minimum and maximum corners of a component's box; only X, Y and Z are used.
struct XComponentBounds
{
    FVec4 Min;
    FVec4 Max;
};

/// The point of Box nearest to Point, per axis: the minimum if it lies above the coordinate, else the
/// coordinate if the maximum lies above it, else the maximum. Fourth lanes carry no meaning.
inline FVec4 ClosestPointOnBox(const XComponentBounds& Box, FVec4 Point)
{
#if XJOB_HAS_SSE2
    // minps(P, Max) is "Max > P ? P : Max" lane for lane, NaN included; the minimum is then taken where
    // it lies above P. This is the branching form exactly, for any box, inverted or not.
    const FVec4 BelowMax = _mm_min_ps(Point, Box.Max);
    return VSelect(_mm_cmpgt_ps(Box.Min, Point), Box.Min, BelowMax);
#else
    FVec4 Closest;
    for (int k = 0; k < 4; ++k)
    {
        Closest.L[k] =
            Box.Min.L[k] > Point.L[k] ? Box.Min.L[k] : (Box.Max.L[k] > Point.L[k] ? Point.L[k] : Box.Max.L[k]);
    }
    return Closest;
#endif
}

/// Squared distance from Location to the nearest point of LocalBounds, summed (dX dX + dY dY) + dZ dZ.
inline float DistanceSquaredToBox(const XComponentBounds& LocalBounds, FVec4 Location)
{
    const FVec4 LocalBoundsClosestPoint = ClosestPointOnBox(LocalBounds, Location);
    const FVec4 Delta = VSub(Location, LocalBoundsClosestPoint);
    const FVec4 Squares = VMul(Delta, Delta);
#if XJOB_HAS_SSE2
    const __m128 SumXY = _mm_add_ss(Squares, _mm_shuffle_ps(Squares, Squares, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(_mm_add_ss(SumXY, _mm_shuffle_ps(Squares, Squares, _MM_SHUFFLE(2, 2, 2, 2))));
#else
    return (Squares.L[0] + Squares.L[1]) + Squares.L[2];
#endif
}

/// Tests a node's component records against one query: the acceptance rule, then the exact sphere
/// test, then the offer of each hit to the list, component after component in array order. The members
/// the walk runs for every record are forced inline, as they were inlined when local to XOctree.cpp.
class XComponentScan
{
public:
    XJOB_FORCE_INLINE XComponentScan(const XOctree& Octree, FXActorRadiusCheckResultList& InList,
                                     XWorstResultCache& InCache, FVec4 InLocation, float InRadiusSquared,
                                     const FXCollisionFilterInfo& Filter, UINT CheckFlags)
        : List(InList)
        , Cache(InCache)
        , GroupSetup(Octree.GetCollisionGroupSetup(CheckFlags))
        , Location(InLocation)
        , RadiusSquared(InRadiusSquared)
        , QueryChannels(Filter.ChannelMask)
        , QueryOwnerId(Filter.OwnerId())
        , QueryGroup(Filter.CollisionGroup)
        , bQueryGroupInRange(QueryGroup >= 0 && QueryGroup < CG_MAX)
        , QueryGroupRow(bQueryGroupInRange ? GroupSetup.Rows[QueryGroup] : 0u)
        , bQueryRowAcceptsAll((QueryGroupRow & GroupsInRange) == GroupsInRange)
        , SectionByte(static_cast<std::uint8_t>(static_cast<UINT>(Octree.FloatingSectionIndex) & 0xFFu))
        , ListNum(InList.ArrayNum)
        , ListOffered(InList.NumResultsOffered)
    {
#if XJOB_HAS_SSE2
        LocationX = _mm_set1_ps(VGetLane<0>(Location));
        LocationY = _mm_set1_ps(VGetLane<1>(Location));
        LocationZ = _mm_set1_ps(VGetLane<2>(Location));
        RadiusSquaredLanes = _mm_set1_ps(RadiusSquared);
        QueryChannelLanes = _mm_set1_epi32(static_cast<int>(QueryChannels));
        QueryOwnerLow = _mm_set1_epi32(static_cast<int>(static_cast<UINT>(QueryOwnerId)));
        QueryOwnerHigh = _mm_set1_epi32(static_cast<int>(static_cast<UINT>(QueryOwnerId >> 32)));
        QueryRowLanes = _mm_set1_epi32(static_cast<int>(QueryGroupRow));
        LastGroupLanes = _mm_set1_epi32(CG_MAX - 1);
#endif
    }

    /// The records from First up to End (an address past the last; no record when End <= First).
    template <bool bAvx2 = false>
    XJOB_FORCE_INLINE void Scan(UPTRINT First, UPTRINT End)
    {
        UPTRINT Address = First;
#if XJOB_AVX2_DISPATCH
        if constexpr (bAvx2)
        {
            // Eight records at a time while eight remain, then five to seven with the lanes past the end
            // masked off; four or fewer go on below.
            while (End > Address && End - Address >= 8 * sizeof(CollisionComponent))
            {
                ScanEight<false>(Address, Address + 7 * sizeof(CollisionComponent), 0xFFu);
                Address += 8 * sizeof(CollisionComponent);
            }
            if (End > Address && End - Address >= 5 * sizeof(CollisionComponent))
            {
                const UINT LiveLanes = (1u << static_cast<UINT>((End - Address) / sizeof(CollisionComponent))) - 1u;
                ScanEight<true>(Address, End - sizeof(CollisionComponent), LiveLanes);
                return;
            }
        }
#endif
#if XJOB_HAS_SSE2
        // Four records at a time while four remain: the acceptance rule and the sphere test of all four
        // decide which are hits, offered then in array order. Reordering the tests is invisible: with
        // every group in range no test can fail a check, and the tests change nothing. Otherwise the four
        // records go through the scalar path, which makes each check in its turn.
        while (End > Address && End - Address >= 4 * sizeof(CollisionComponent))
        {
            ScanFour(reinterpret_cast<const CollisionComponent*>(Address));
            Address += 4 * sizeof(CollisionComponent);
        }
        if (End > Address)
        {
            // One to three records left: the last of them fills the lanes past the end, which are
            // masked off, so the tail takes the four-lane path too.
            const UPTRINT Last = End - sizeof(CollisionComponent);
            const UPTRINT Second = Address + sizeof(CollisionComponent);
            const UPTRINT Third = Second + sizeof(CollisionComponent);
            const UINT LiveLanes = (1u << static_cast<UINT>((End - Address) / sizeof(CollisionComponent))) - 1u;
            ScanLanes(reinterpret_cast<const CollisionComponent*>(Address),
                      reinterpret_cast<const CollisionComponent*>(Second < Last ? Second : Last),
                      reinterpret_cast<const CollisionComponent*>(Third < Last ? Third : Last),
                      reinterpret_cast<const CollisionComponent*>(Last), LiveLanes);
        }
#else
        for (; Address < End; Address += sizeof(CollisionComponent))
        {
            ScanOne(*reinterpret_cast<const CollisionComponent*>(Address));
        }
#endif
    }

    /// One record: the acceptance rule (each failing check in its turn), then the sphere test, then the
    /// offer of a hit.
    XJOB_FORCE_INLINE void ScanOne(const CollisionComponent& Component)
    {
        if (!Accepts(Component.FilterInfo))
        {
            return;
        }
        // The exact test: a distance of exactly the radius is a hit.
        const XComponentBounds LocalBounds{VLoad(Component.ComponentAABBMin), VLoad(Component.ComponentAABBMax)};
        const float DistanceSquared = DistanceSquaredToBox(LocalBounds, Location);
        if (!(DistanceSquared > RadiusSquared))
        {
            Offer(DistanceSquared, Component.Owner());
        }
    }

#if XJOB_HAS_SSE2
    /// Four records in four lanes, with the same result as ScanOne of each in turn; when a group out of
    /// range reaches the group test, the four go through ScanOne so that its check fails in turn.
    XJOB_FORCE_INLINE void ScanFour(const CollisionComponent* Four)
    {
        ScanLanes(Four, Four + 1, Four + 2, Four + 3, 0xFu);
    }

    /// Records R0 to R3 in lanes 0 to 3, of which only the lanes set in LiveLanes count: live lanes are
    /// the lowest ones and hold consecutive records from R0 on (a lane past the end holds a copy of a
    /// live one). The same result as ScanOne of each live record in turn.
    XJOB_FORCE_INLINE void ScanLanes(const CollisionComponent* R0, const CollisionComponent* R1,
                                     const CollisionComponent* R2, const CollisionComponent* R3, UINT LiveLanes)
    {
        const UPTRINT Base = reinterpret_cast<UPTRINT>(R0);
        // The acceptance rule, four lanes: the filter records' words are group, owner low, owner high,
        // channels.
        const __m128i Filter[4] = {LoadFilter(R0), LoadFilter(R1), LoadFilter(R2), LoadFilter(R3)};
        // Words 0 and 3 of each (group, channels) first; the owner words only when the query has an owner.
        const __m128i Groups = GatherWord<0>(Filter);
        const __m128i Channels = GatherWord<3>(Filter);
        const __m128i Zero = _mm_setzero_si128();
        __m128i Rejected = _mm_cmpeq_epi32(_mm_and_si128(Channels, QueryChannelLanes), Zero);
        if (QueryOwnerId != 0)
        {
            Rejected = _mm_or_si128(Rejected, _mm_and_si128(_mm_cmpeq_epi32(GatherWord<1>(Filter), QueryOwnerLow),
                                                            _mm_cmpeq_epi32(GatherWord<2>(Filter), QueryOwnerHigh)));
        }
        // Groups outside 0 .. 28 among the records that reach the group test: their checks must fail in
        // order, so the four go one by one.
        const __m128i OutOfRange = _mm_or_si128(_mm_srai_epi32(Groups, 31), _mm_cmpgt_epi32(Groups, LastGroupLanes));
        if (!bQueryGroupInRange || _mm_movemask_epi8(_mm_andnot_si128(Rejected, OutOfRange)) != 0) [[unlikely]]
        {
            for (int k = 0; k < 4; ++k)
            {
                if ((LiveLanes >> k & 1u) != 0)
                {
                    ScanOne(*RecordAt(Base, k));
                }
            }
            return;
        }
        if (!bQueryRowAcceptsAll)
        {
            // 1 << group, for groups in range, as the integer value of the float 2^group.
            const __m128i GroupBits =
                _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(Groups, _mm_set1_epi32(127)), 23)));
            Rejected = _mm_or_si128(Rejected, _mm_cmpeq_epi32(_mm_and_si128(GroupBits, QueryRowLanes), Zero));
        }
        // Groups of rejected records may be out of range; their lanes are not used.
        const UINT Accepted = static_cast<UINT>(~_mm_movemask_ps(_mm_castsi128_ps(Rejected))) & LiveLanes;
        if (Accepted == 0)
        {
            return;
        }

        // The sphere test, four lanes, each lane exactly the steps of DistanceSquaredToBox.
        __m128 MinX, MinY, MinZ, MaxX, MaxY, MaxZ;
        Transpose(VLoad(R0->ComponentAABBMin), VLoad(R1->ComponentAABBMin), VLoad(R2->ComponentAABBMin),
                  VLoad(R3->ComponentAABBMin), MinX, MinY, MinZ);
        Transpose(VLoad(R0->ComponentAABBMax), VLoad(R1->ComponentAABBMax), VLoad(R2->ComponentAABBMax),
                  VLoad(R3->ComponentAABBMax), MaxX, MaxY, MaxZ);
        const __m128 DX = _mm_sub_ps(LocationX, ClosestOnAxis(MinX, MaxX, LocationX));
        const __m128 DY = _mm_sub_ps(LocationY, ClosestOnAxis(MinY, MaxY, LocationY));
        const __m128 DZ = _mm_sub_ps(LocationZ, ClosestOnAxis(MinZ, MaxZ, LocationZ));
        const __m128 DistanceSquared =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(DX, DX), _mm_mul_ps(DY, DY)), _mm_mul_ps(DZ, DZ));
        UINT Hits = Accepted & ~static_cast<UINT>(_mm_movemask_ps(_mm_cmpgt_ps(DistanceSquared, RadiusSquaredLanes)));
        if (Hits == 0)
        {
            return;
        }
        alignas(16) float Distances[4];
        _mm_store_ps(Distances, DistanceSquared);
        for (; Hits != 0; Hits &= Hits - 1)
        {
            const int k = std::countr_zero(Hits);
            Offer(Distances[k], RecordAt(Base, k)->Owner());
        }
    }
#endif

    /// Writes the list's count and offer count, which the scan keeps while it runs, back to the list.
    /// Called when the scan ends, and before the list's own offer.
    XJOB_FORCE_INLINE void WriteCountsBack()
    {
        List.ArrayNum = ListNum;
        List.NumResultsOffered = ListOffered;
    }

#if XJOB_AVX2_DISPATCH
    /// Eight records in the eight lanes of AVX2 registers, lane k holding the record k places after
    /// Base, or (bPastTheEnd) the one at Last for lanes past it; only the lanes set in LiveLanes (the
    /// lowest ones) count. Lane for lane the steps of ScanLanes, so the same result as ScanOne of each live record in
    /// turn. Inlined only into code built for AVX2.
    template <bool bPastTheEnd>
    XJOB_TARGET_AVX2 void ScanEight(UPTRINT Base, UPTRINT Last, UINT LiveLanes)
    {
        const CollisionComponent* Lanes[8];
        for (int k = 0; k < 8; ++k)
        {
            const UPTRINT At = Base + static_cast<UPTRINT>(k) * sizeof(CollisionComponent);
            Lanes[k] = reinterpret_cast<const CollisionComponent*>(!bPastTheEnd || At < Last ? At : Last);
        }
        // Filter records k and k + 4 share a register, k in the low half.
        __m256i Filter[4];
        for (int k = 0; k < 4; ++k)
        {
            Filter[k] =
                _mm256_inserti128_si256(_mm256_castsi128_si256(LoadFilter(Lanes[k])), LoadFilter(Lanes[k + 4]), 1);
        }
        const __m256i Groups = GatherWord8<0>(Filter);
        const __m256i Channels = GatherWord8<3>(Filter);
        const __m256i Zero = _mm256_setzero_si256();
        __m256i Rejected =
            _mm256_cmpeq_epi32(_mm256_and_si256(Channels, _mm256_broadcastd_epi32(QueryChannelLanes)), Zero);
        if (QueryOwnerId != 0)
        {
            Rejected = _mm256_or_si256(
                Rejected,
                _mm256_and_si256(_mm256_cmpeq_epi32(GatherWord8<1>(Filter), _mm256_broadcastd_epi32(QueryOwnerLow)),
                                 _mm256_cmpeq_epi32(GatherWord8<2>(Filter), _mm256_broadcastd_epi32(QueryOwnerHigh))));
        }
        const __m256i OutOfRange = _mm256_or_si256(_mm256_srai_epi32(Groups, 31),
                                                   _mm256_cmpgt_epi32(Groups, _mm256_broadcastd_epi32(LastGroupLanes)));
        if (!bQueryGroupInRange || _mm256_movemask_epi8(_mm256_andnot_si256(Rejected, OutOfRange)) != 0) [[unlikely]]
        {
            for (int k = 0; k < 8; ++k)
            {
                if ((LiveLanes >> k & 1u) != 0)
                {
                    ScanOne(*RecordAt(Base, k));
                }
            }
            return;
        }
        if (!bQueryRowAcceptsAll)
        {
            const __m256i GroupBits = _mm256_cvttps_epi32(
                _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(Groups, _mm256_set1_epi32(127)), 23)));
            Rejected = _mm256_or_si256(
                Rejected,
                _mm256_cmpeq_epi32(_mm256_and_si256(GroupBits, _mm256_broadcastd_epi32(QueryRowLanes)), Zero));
        }
        const UINT Accepted = static_cast<UINT>(~_mm256_movemask_ps(_mm256_castsi256_ps(Rejected))) & LiveLanes;
        if (Accepted == 0)
        {
            return;
        }

        // The sphere test, eight lanes, each lane exactly the steps of DistanceSquaredToBox.
        __m256 Mins[4];
        __m256 Maxs[4];
        for (int k = 0; k < 4; ++k)
        {
            Mins[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(VLoad(Lanes[k]->ComponentAABBMin)),
                                           VLoad(Lanes[k + 4]->ComponentAABBMin), 1);
            Maxs[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(VLoad(Lanes[k]->ComponentAABBMax)),
                                           VLoad(Lanes[k + 4]->ComponentAABBMax), 1);
        }
        __m256 MinX, MinY, MinZ, MaxX, MaxY, MaxZ;
        Transpose8(Mins, MinX, MinY, MinZ);
        Transpose8(Maxs, MaxX, MaxY, MaxZ);
        const __m256 PointX = _mm256_broadcastss_ps(LocationX);
        const __m256 PointY = _mm256_broadcastss_ps(LocationY);
        const __m256 PointZ = _mm256_broadcastss_ps(LocationZ);
        const __m256 DX = _mm256_sub_ps(PointX, ClosestOnAxis8(MinX, MaxX, PointX));
        const __m256 DY = _mm256_sub_ps(PointY, ClosestOnAxis8(MinY, MaxY, PointY));
        const __m256 DZ = _mm256_sub_ps(PointZ, ClosestOnAxis8(MinZ, MaxZ, PointZ));
        const __m256 DistanceSquared =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(DX, DX), _mm256_mul_ps(DY, DY)), _mm256_mul_ps(DZ, DZ));
        UINT Hits = Accepted & ~static_cast<UINT>(_mm256_movemask_ps(_mm256_cmp_ps(
                                   DistanceSquared, _mm256_broadcastss_ps(RadiusSquaredLanes), _CMP_GT_OS)));
        if (Hits == 0)
        {
            return;
        }
        alignas(32) float Distances[8];
        _mm256_store_ps(Distances, DistanceSquared);
        for (; Hits != 0; Hits &= Hits - 1)
        {
            const int k = std::countr_zero(Hits);
            Offer(Distances[k], RecordAt(Base, k)->Owner());
        }
    }
#endif

    /// Bit s set for every list slot a hit was stored in.
    std::uint64_t WrittenSlots = 0;
    /// Whether a hit was offered.
    bool bFoundAny = false;

private:
    /// The acceptance rule: channels, then owner, then groups (whose checks fail here for groups out of
    /// range, exactly as GroupsCollide makes them).
    XJOB_FORCE_INLINE bool Accepts(const FXCollisionFilterInfo& Component) const
    {
        if ((QueryChannels & Component.ChannelMask) == 0)
        {
            return false;
        }
        if (QueryOwnerId != 0 && Component.OwnerId() == QueryOwnerId)
        {
            return false;
        }
        const INT ComponentGroup = Component.CollisionGroup;
        if (bQueryGroupInRange && static_cast<UINT>(ComponentGroup) < static_cast<UINT>(CG_MAX)) [[likely]]
        {
            return (QueryGroupRow & (1u << static_cast<UINT>(ComponentGroup))) != 0;
        }
        return GroupSetup.GroupsCollide(static_cast<ECollisionGroup>(QueryGroup),
                                        static_cast<ECollisionGroup>(ComponentGroup));
    }

    /// A hit: Time is the squared distance over the squared radius (0 rather than 0 / 0 for a radius of
    /// 0), offered to the list. While the list has room (and a count the list's own check passes), the
    /// record is appended here with the counts kept in registers; a full list takes the list's own
    /// offer with the counts written back first.
    XJOB_FORCE_INLINE void Offer(float DistanceSquared, QWORD Owner)
    {
        const float Time = RadiusSquared == 0.f ? 0.f : DistanceSquared / RadiusSquared;
        bFoundAny = true;
        if (static_cast<UINT>(ListNum) < static_cast<UINT>(XActorCheckResult::NUM_RESULTS_MAX)) [[likely]]
        {
            FXActorRadiusCheckResultList::WriteHitRecord(List.Results[ListNum], Time, SectionByte, Owner);
            WrittenSlots |= std::uint64_t{1} << ListNum;
            ++ListNum;
            ++ListOffered;
            return;
        }
        WriteCountsBack();
        const INT Slot = List.AddHitResult(Time, SectionByte, Owner, Cache);
        ListNum = List.ArrayNum;
        ListOffered = List.NumResultsOffered;
        if (Slot >= 0)
        {
            WrittenSlots |= std::uint64_t{1} << Slot;
        }
    }

#if XJOB_HAS_SSE2
    template <int Lane>
    static float VGetLane(FVec4 V)
    {
        return _mm_cvtss_f32(_mm_shuffle_ps(V, V, _MM_SHUFFLE(Lane, Lane, Lane, Lane)));
    }

    /// Rows 0 to 2 of the transpose of the four vectors: lane k of X, Y, Z is lane 0, 1, 2 of vector k.
    static void Transpose(__m128 A, __m128 B, __m128 C, __m128 D, __m128& X, __m128& Y, __m128& Z)
    {
        const __m128 AB01 = _mm_unpacklo_ps(A, B); // a0 b0 a1 b1
        const __m128 CD01 = _mm_unpacklo_ps(C, D); // c0 d0 c1 d1
        const __m128 AB23 = _mm_unpackhi_ps(A, B); // a2 b2 a3 b3
        const __m128 CD23 = _mm_unpackhi_ps(C, D); // c2 d2 c3 d3
        X = _mm_movelh_ps(AB01, CD01);
        Y = _mm_movehl_ps(CD01, AB01);
        Z = _mm_movelh_ps(AB23, CD23);
    }

    /// The 16 bytes of a record's filter.
    static __m128i LoadFilter(const CollisionComponent* Record)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&Record->FilterInfo));
    }

    /// The record in live lane k: k places after the one in lane 0.
    static const CollisionComponent* RecordAt(UPTRINT Base, int k)
    {
        return reinterpret_cast<const CollisionComponent*>(Base + static_cast<UPTRINT>(k) * sizeof(CollisionComponent));
    }

    /// Word W of each of the four filter records, record k in lane k.
    template <int W>
    static __m128i GatherWord(const __m128i (&Filter)[4])
    {
        const __m128 Words01 =
            _mm_shuffle_ps(_mm_castsi128_ps(Filter[0]), _mm_castsi128_ps(Filter[1]), _MM_SHUFFLE(W, W, W, W));
        const __m128 Words23 =
            _mm_shuffle_ps(_mm_castsi128_ps(Filter[2]), _mm_castsi128_ps(Filter[3]), _MM_SHUFFLE(W, W, W, W));
        return _mm_castps_si128(_mm_shuffle_ps(Words01, Words23, _MM_SHUFFLE(2, 0, 2, 0)));
    }

#    if XJOB_AVX2_DISPATCH
    /// Word W of each of the eight filter records, record k in lane k (Filter[k] holds records k and
    /// k + 4).
    template <int W>
    XJOB_TARGET_AVX2 static __m256i GatherWord8(const __m256i (&Filter)[4])
    {
        const __m256 Words01 =
            _mm256_shuffle_ps(_mm256_castsi256_ps(Filter[0]), _mm256_castsi256_ps(Filter[1]), _MM_SHUFFLE(W, W, W, W));
        const __m256 Words23 =
            _mm256_shuffle_ps(_mm256_castsi256_ps(Filter[2]), _mm256_castsi256_ps(Filter[3]), _MM_SHUFFLE(W, W, W, W));
        return _mm256_castps_si256(_mm256_shuffle_ps(Words01, Words23, _MM_SHUFFLE(2, 0, 2, 0)));
    }

    /// Rows 0 to 2 of the transpose of eight vectors (V[k] holds vectors k and k + 4): lane k of X, Y, Z
    /// is lane 0, 1, 2 of vector k.
    XJOB_TARGET_AVX2 static void Transpose8(const __m256 (&V)[4], __m256& X, __m256& Y, __m256& Z)
    {
        const __m256 AB01 = _mm256_unpacklo_ps(V[0], V[1]);
        const __m256 CD01 = _mm256_unpacklo_ps(V[2], V[3]);
        const __m256 AB23 = _mm256_unpackhi_ps(V[0], V[1]);
        const __m256 CD23 = _mm256_unpackhi_ps(V[2], V[3]);
        X = _mm256_shuffle_ps(AB01, CD01, _MM_SHUFFLE(1, 0, 1, 0));
        Y = _mm256_shuffle_ps(AB01, CD01, _MM_SHUFFLE(3, 2, 3, 2));
        Z = _mm256_shuffle_ps(AB23, CD23, _MM_SHUFFLE(1, 0, 1, 0));
    }

    /// ClosestOnAxis in eight lanes; the blend takes Min exactly where the comparison is true.
    XJOB_TARGET_AVX2 static __m256 ClosestOnAxis8(__m256 Min, __m256 Max, __m256 Point)
    {
        return _mm256_blendv_ps(_mm256_min_ps(Point, Max), Min, _mm256_cmp_ps(Min, Point, _CMP_GT_OS));
    }
#    endif

    /// The closest point on one axis of four boxes, as ClosestPointOnBox takes it lane by lane.
    static __m128 ClosestOnAxis(__m128 Min, __m128 Max, __m128 Point)
    {
        // Written as a vector select, which the compiler makes one blend where the code is built for
        // AVX and a mask with AND, AND-NOT and OR otherwise; "greater" is false for NaNs either way.
        const __m128 BelowMax = _mm_min_ps(Point, Max);
        return Min > Point ? Min : BelowMax;
    }

    __m128 LocationX, LocationY, LocationZ, RadiusSquaredLanes;
    __m128i QueryChannelLanes, QueryOwnerLow, QueryOwnerHigh, QueryRowLanes, LastGroupLanes;
#endif

    FXActorRadiusCheckResultList& List;
    XWorstResultCache& Cache;
    const XCollisionGroupSetup& GroupSetup;
    FVec4 Location;
    float RadiusSquared;
    UINT QueryChannels;
    QWORD QueryOwnerId;
    INT QueryGroup;
    bool bQueryGroupInRange;
    UINT QueryGroupRow;
    /// Whether the query's row has the bit of every group 0 .. CG_MAX - 1.
    bool bQueryRowAcceptsAll;
    std::uint8_t SectionByte;
    INT ListNum;
    INT ListOffered;

    static constexpr UINT GroupsInRange = (1u << CG_MAX) - 1u;
};
