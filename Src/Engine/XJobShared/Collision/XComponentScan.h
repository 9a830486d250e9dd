#pragma once
// The component scan of the radius query: the walk's component records through the acceptance rule, the
// exact sphere test and the offer of each hit to the list, in walk order. Four records at a time in four
// lanes (SSE2), eight in the AVX2 copy, or one at a time; all give the same list. Module-internal: only
// the octree query and the tests that hold the lane paths to the scalar one include it.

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
                                     const FXCollisionFilterInfo& Filter, UINT CheckFlags,
                                     const XHitPlacement& Placement = XHitPlacement{})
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
        , HitBase(FXActorRadiusCheckResultList::HitRecordBase(
              static_cast<std::uint8_t>(static_cast<UINT>(Octree.FloatingSectionIndex) & 0xFFu), Placement))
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
        // The last group the lane paths take: with the query's own group out of range, none (every
        // group compares above -1 or is negative), so that every accepted record goes one by one.
        LastGroupLanes = _mm_set1_epi32(bQueryGroupInRange ? CG_MAX - 1 : -1);
#endif
    }

    /// The records from First up to End (an address past the last; no record when End <= First). With
    /// lanes, they join the records waiting from earlier nodes, and every whole batch of four (eight with
    /// AVX2) is scanned: nodes hold three records on average, so batches across nodes fill their lanes.
    /// The last few wait for the next node's records or for Finish. Offers keep the order of the
    /// records, so the list is the same as scanning each node on its own; a check that may fail between
    /// two scans (in the walk) must call Flush first, so that the texts keep their order. Within a batch
    /// the acceptance rule and the sphere test of every lane decide which are hits, offered then in
    /// order: with every group in range no test can fail a check and the tests change nothing, so their
    /// order is invisible; otherwise the batch goes through ScanOne, which makes each check in its turn.
    template <bool bAvx2 = false>
    XJOB_FORCE_INLINE void Scan(UPTRINT First, UPTRINT End)
    {
#if XJOB_HAS_SSE2
        constexpr UINT Width = LaneCount<bAvx2>();
        // End - First is a whole number of records (64 bytes), also when the product wrapped.
        for (UPTRINT Address = First; End > Address;)
        {
            // The bytes of the records taken, at most a batch's: a minimum, not a branch, as whether
            // a node fills a batch follows no pattern.
            constexpr UPTRINT BatchBytes = Width * sizeof(CollisionComponent);
            const UPTRINT Left = End - Address;
            const UPTRINT TakenBytes = Left < BatchBytes ? Left : BatchBytes;
            StoreConsecutive<bAvx2>(&Pending[NumPending], Address);
            NumPending += static_cast<UINT>(TakenBytes / sizeof(CollisionComponent));
            Address += TakenBytes;
            if (NumPending >= Width)
            {
                ScanBatch<bAvx2>(Pending, (1u << Width) - 1u);
                NumPending -= Width;
                MoveDownBatch<bAvx2>();
            }
        }
#else
        for (UPTRINT Address = First; Address < End; Address += sizeof(CollisionComponent))
        {
            ScanOne(*reinterpret_cast<const CollisionComponent*>(Address));
        }
#endif
    }

    /// Scans the records still waiting for a whole batch, their lanes past the last masked off.
    template <bool bAvx2 = false>
    XJOB_FORCE_INLINE void Flush()
    {
#if XJOB_HAS_SSE2
        if (NumPending != 0)
        {
            // Lanes past the last live one repeat the first, a record that can be read.
            for (UINT k = NumPending; k < LaneCount<bAvx2>(); ++k)
            {
                Pending[k] = Pending[0];
            }
            ScanBatch<bAvx2>(Pending, (1u << NumPending) - 1u);
            NumPending = 0;
        }
#endif
    }

    /// Scans what waits, then writes the list's count and offer count back to the list.
    template <bool bAvx2 = false>
    XJOB_FORCE_INLINE void Finish()
    {
        Flush<bAvx2>();
        WriteCountsBack();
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
        const CollisionComponent* const Lanes[4] = {Four, Four + 1, Four + 2, Four + 3};
        ScanLanes(Lanes, 0xFu);
    }

    /// The records Lanes[0] to Lanes[3] in lanes 0 to 3, of which only the lanes set in LiveLanes count:
    /// live lanes are the lowest ones and hold records in scan order (a lane past them points to a record
    /// that can be read). The same result as ScanOne of each live record in turn.
    XJOB_FORCE_INLINE void ScanLanes(const CollisionComponent* const* Lanes, UINT LiveLanes)
    {
        const CollisionComponent* const R0 = Lanes[0];
        const CollisionComponent* const R1 = Lanes[1];
        const CollisionComponent* const R2 = Lanes[2];
        const CollisionComponent* const R3 = Lanes[3];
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
        if (_mm_movemask_epi8(_mm_andnot_si128(Rejected, OutOfRange)) != 0) [[unlikely]]
        {
            for (int k = 0; k < 4; ++k)
            {
                if ((LiveLanes >> k & 1u) != 0)
                {
                    ScanOne(*Lanes[k]);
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
        const __m128 Outside = _mm_cmpgt_ps(DistanceSquared, RadiusSquaredLanes);
        UINT Hits = Accepted & ~static_cast<UINT>(_mm_movemask_ps(Outside));
        if (Hits == 0)
        {
            return;
        }
        // Each hit's Time, as Offer takes it, in its lane. Lanes outside the sphere divide zero, so no
        // lane raises a floating-point flag that the hits' own divisions would not.
        alignas(16) float Times[4];
        _mm_store_ps(Times, RadiusSquared == 0.f
                                ? _mm_setzero_ps()
                                : _mm_div_ps(_mm_andnot_ps(Outside, DistanceSquared), RadiusSquaredLanes));
        bFoundAny = true;
        for (; Hits != 0; Hits &= Hits - 1)
        {
            const int k = std::countr_zero(Hits);
            OfferTime(Times[k], Lanes[k]->Owner());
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
    /// The query's values in eight lanes, which the AVX2 path reads: called once before it runs.
    XJOB_TARGET_AVX2 void PrepareAvx2()
    {
        LocationX8 = _mm256_broadcastss_ps(LocationX);
        LocationY8 = _mm256_broadcastss_ps(LocationY);
        LocationZ8 = _mm256_broadcastss_ps(LocationZ);
        RadiusSquared8 = _mm256_broadcastss_ps(RadiusSquaredLanes);
        QueryChannels8 = _mm256_broadcastd_epi32(QueryChannelLanes);
        QueryOwnerLow8 = _mm256_broadcastd_epi32(QueryOwnerLow);
        QueryOwnerHigh8 = _mm256_broadcastd_epi32(QueryOwnerHigh);
        QueryRow8 = _mm256_broadcastd_epi32(QueryRowLanes);
        LastGroup8 = _mm256_broadcastd_epi32(LastGroupLanes);
        ExponentBias8 = _mm256_set1_epi32(127);
    }

    /// The records Lanes[0] to Lanes[7] in the eight lanes of AVX2 registers, of which only the lanes
    /// set in LiveLanes count, as in ScanLanes. Lane for lane the steps of ScanLanes, so the same result
    /// as ScanOne of each live record in turn. Inlined only into code built for AVX2.
    XJOB_TARGET_AVX2 void ScanEight(const CollisionComponent* const* Lanes, UINT LiveLanes)
    {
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
        __m256i Rejected = _mm256_cmpeq_epi32(_mm256_and_si256(Channels, QueryChannels8), Zero);
        if (QueryOwnerId != 0)
        {
            Rejected = _mm256_or_si256(Rejected,
                                       _mm256_and_si256(_mm256_cmpeq_epi32(GatherWord8<1>(Filter), QueryOwnerLow8),
                                                        _mm256_cmpeq_epi32(GatherWord8<2>(Filter), QueryOwnerHigh8)));
        }
        const __m256i OutOfRange =
            _mm256_or_si256(_mm256_srai_epi32(Groups, 31), _mm256_cmpgt_epi32(Groups, LastGroup8));
        if (_mm256_movemask_epi8(_mm256_andnot_si256(Rejected, OutOfRange)) != 0) [[unlikely]]
        {
            for (int k = 0; k < 8; ++k)
            {
                if ((LiveLanes >> k & 1u) != 0)
                {
                    ScanOne(*Lanes[k]);
                }
            }
            return;
        }
        if (!bQueryRowAcceptsAll)
        {
            const __m256i GroupBits = _mm256_cvttps_epi32(
                _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(Groups, ExponentBias8), 23)));
            Rejected = _mm256_or_si256(Rejected, _mm256_cmpeq_epi32(_mm256_and_si256(GroupBits, QueryRow8), Zero));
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
        const __m256 DX = _mm256_sub_ps(LocationX8, ClosestOnAxis8(MinX, MaxX, LocationX8));
        const __m256 DY = _mm256_sub_ps(LocationY8, ClosestOnAxis8(MinY, MaxY, LocationY8));
        const __m256 DZ = _mm256_sub_ps(LocationZ8, ClosestOnAxis8(MinZ, MaxZ, LocationZ8));
        const __m256 DistanceSquared =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(DX, DX), _mm256_mul_ps(DY, DY)), _mm256_mul_ps(DZ, DZ));
        const __m256 Outside = _mm256_cmp_ps(DistanceSquared, RadiusSquared8, _CMP_GT_OS);
        UINT Hits = Accepted & ~static_cast<UINT>(_mm256_movemask_ps(Outside));
        if (Hits == 0)
        {
            return;
        }
        // As in ScanLanes: each hit's Time in its lane, the lanes outside the sphere dividing zero.
        alignas(32) float Times[8];
        _mm256_store_ps(Times, RadiusSquared == 0.f
                                   ? _mm256_setzero_ps()
                                   : _mm256_div_ps(_mm256_andnot_ps(Outside, DistanceSquared), RadiusSquared8));
        bFoundAny = true;
        for (; Hits != 0; Hits &= Hits - 1)
        {
            const int k = std::countr_zero(Hits);
            OfferTime<true>(Times[k], Lanes[k]->Owner());
        }
    }
#endif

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
    /// offer with the counts written back first, or the same steps here when the cache answers for it.
    XJOB_FORCE_INLINE void Offer(float DistanceSquared, QWORD Owner)
    {
        bFoundAny = true;
        OfferTime(RadiusSquared == 0.f ? 0.f : DistanceSquared / RadiusSquared, Owner);
    }

    /// Offer with Time made (the caller sets bFoundAny, once for a batch's hits); bAvx2 where inlined
    /// into code built for AVX2.
    template <bool bAvx2 = false>
    XJOB_FORCE_INLINE void OfferTime(float Time, QWORD Owner)
    {
        if (static_cast<UINT>(ListNum) < static_cast<UINT>(XActorCheckResult::NUM_RESULTS_MAX)) [[likely]]
        {
            WriteHitRecord<bAvx2>(ListNum, Time, Owner);
            ++ListNum;
            ++ListOffered;
            return;
        }
        if (ListNum == XActorCheckResult::NUM_RESULTS_MAX && Cache.Answers(Time))
        {
            // The full list's own offer, made here: its check passes, and the cache gives the slot.
            ++ListOffered;
            const INT Slot = Cache.KnownSlotToReplace(Time);
            if (Slot >= 0)
            {
#if XJOB_AVX2_DISPATCH
                if constexpr (bAvx2)
                {
                    Cache.ReplacedAvx2(Slot, Time);
                }
                else
#endif
                {
                    Cache.Replaced(Slot, Time, 0);
                }
                WriteHitRecord<bAvx2>(Slot, Time, Owner);
            }
            return;
        }
        WriteCountsBack();
        List.AddHitRecord(Time, HitBase, Owner, Cache);
        ListNum = List.ArrayNum;
        ListOffered = List.NumResultsOffered;
    }

    /// The hit record of the list's offer, in the stores of the loop copy this is inlined into.
    template <bool bAvx2>
    XJOB_FORCE_INLINE void WriteHitRecord(INT Slot, float Time, QWORD Owner) const
    {
#if XJOB_AVX2_DISPATCH
        if constexpr (bAvx2)
        {
            auto* const Record = reinterpret_cast<XActorCheckResult*>(reinterpret_cast<unsigned char*>(List.Results) +
                                                                      ResultRecordOffset(static_cast<UPTRINT>(Slot)));
            FXActorRadiusCheckResultList::WriteHitRecordFromBaseAvx2(*Record, Time, HitBase, Owner);
            return;
        }
#endif
        FXActorRadiusCheckResultList::WriteHitRecord(List.Results[Slot], Time, HitBase, Owner);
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

    /// The lanes of one batch: four, or eight with AVX2 (in a build with the AVX2 copy).
    template <bool bAvx2>
    static constexpr UINT LaneCount()
    {
        return bAvx2 && XJOB_AVX2_DISPATCH ? 8u : 4u;
    }

    /// One batch's worth of consecutive record addresses from Address on, at To.
    template <bool bAvx2>
    XJOB_FORCE_INLINE static void StoreConsecutive(const CollisionComponent** To, UPTRINT Address)
    {
        constexpr auto Step = static_cast<long long>(sizeof(CollisionComponent));
#    if XJOB_AVX2_DISPATCH
        if constexpr (bAvx2)
        {
            StoreConsecutiveAvx2(To, Address);
            return;
        }
#    endif
        const __m128i Base = _mm_set1_epi64x(static_cast<long long>(Address));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(To), _mm_add_epi64(Base, _mm_set_epi64x(Step, 0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(To + 2), _mm_add_epi64(Base, _mm_set_epi64x(3 * Step, 2 * Step)));
    }

    /// The records past a scanned batch to the front of Pending.
    template <bool bAvx2>
    XJOB_FORCE_INLINE void MoveDownBatch()
    {
#    if XJOB_AVX2_DISPATCH
        if constexpr (bAvx2)
        {
            MoveDownBatchAvx2(Pending);
            return;
        }
#    endif
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Pending),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pending + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Pending + 2),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(Pending + 6)));
    }

    template <bool bAvx2>
    XJOB_FORCE_INLINE void ScanBatch(const CollisionComponent* const* Lanes, UINT LiveLanes)
    {
#    if XJOB_AVX2_DISPATCH
        if constexpr (bAvx2)
        {
            ScanEight(Lanes, LiveLanes);
            return;
        }
#    endif
        ScanLanes(Lanes, LiveLanes);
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

#    if XJOB_AVX2_DISPATCH
    XJOB_TARGET_AVX2 static void StoreConsecutiveAvx2(const CollisionComponent** To, UPTRINT Address)
    {
        constexpr auto Step = static_cast<long long>(sizeof(CollisionComponent));
        const __m256i Base = _mm256_set1_epi64x(static_cast<long long>(Address));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(To),
                            _mm256_add_epi64(Base, _mm256_set_epi64x(3 * Step, 2 * Step, Step, 0)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(To + 4),
                            _mm256_add_epi64(Base, _mm256_set_epi64x(7 * Step, 6 * Step, 5 * Step, 4 * Step)));
    }

    XJOB_TARGET_AVX2 static void MoveDownBatchAvx2(const CollisionComponent** Pending)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Pending),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Pending + 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Pending + 4),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Pending + 12)));
    }
#    endif

    __m128 LocationX, LocationY, LocationZ, RadiusSquaredLanes;
    __m128i QueryChannelLanes, QueryOwnerLow, QueryOwnerHigh, QueryRowLanes, LastGroupLanes;
    /// Records waiting for a whole batch, in scan order: fewer than a batch between scans, and a
    /// node's records are added a whole batch's width at a time (the addresses past its end unused).
    const CollisionComponent* Pending[16];
    UINT NumPending = 0;
#endif
#if XJOB_AVX2_DISPATCH
    __m256 LocationX8, LocationY8, LocationZ8, RadiusSquared8;
    // ExponentBias8 is read from here only where a query's row rejects some group: a constant made
    // in the batch would be made before the walk's every scan.
    __m256i QueryChannels8, QueryOwnerLow8, QueryOwnerHigh8, QueryRow8, LastGroup8, ExponentBias8;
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
    /// The record every hit starts from.
    XActorCheckResult HitBase;
    INT ListNum;
    INT ListOffered;

    static constexpr UINT GroupsInRange = (1u << CG_MAX) - 1u;
};
