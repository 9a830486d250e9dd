#include "Engine/XJobShared/Collision/XOctreeManager.h"

#include "Core/XJobShared/XBase/XCpuFeatures.h"
#include "Core/XJobShared/XBase/XFloat4.h"
#include "Core/XJobShared/XBase/XFloatClassify.h"
#include "Core/XJobShared/XBase/XWideMemory.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XSectionMatrices.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* ManagerFile = "Src/Engine/XJobShared/Collision/XOctreeManager.cpp";
} // namespace

bool ContainsNaN(const XVector3& Vector)
{
    for (const float Component : {Vector.X, Vector.Y, Vector.Z})
    {
        const double Widened = static_cast<double>(Component);
        if (XJob::XIsNaN(Widened) || !XJob::XIsFinite(Widened))
        {
            return true;
        }
    }
    return false;
}

namespace
{
/// Largest magnitude the reach test works with; beyond it single-precision products could overflow.
constexpr double ReachLimit = 1e30;
/// The largest float within ReachLimit: a float's magnitude is within the limit exactly when it is
/// within this one (the next float up is beyond it).
constexpr float ReachLimitFloat = 0x1.93e592p+99f;
static_assert(static_cast<double>(ReachLimitFloat) <= ReachLimit && static_cast<double>(0x1.93e594p+99f) > ReachLimit);

/// Whether the radius is at least 0 and it and every value the reach test reads (rows 0 to 2 of the
/// 3 x 3 part and row 3's X, Y, Z, the location, both box corners' X, Y, Z) are within ReachLimit in
/// magnitude; a NaN is not.
XJOB_FORCE_INLINE bool ValuesInReach(const XMatrix44& M, const XVector3& GameLocation, float Radius,
                                     const XOctree& Octree)
{
    if (!(Radius >= 0.f && Radius <= ReachLimitFloat))
    {
        return false;
    }
#if XJOB_HAS_SSE2
    // Lanes 0 to 2 of each row: the 3 x 3 part, the translation, the location and the corners. Lane 3
    // is left out (the corners' W lanes are not read; the rows' are 0 and 1, tested before).
    const __m128 Magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 Limit = _mm_set1_ps(ReachLimitFloat);
    const auto Within = [&](__m128 V) { return _mm_cmple_ps(_mm_and_ps(V, Magnitude), Limit); };
    const __m128 Rows = _mm_and_ps(_mm_and_ps(Within(_mm_loadu_ps(M.M[0])), Within(_mm_loadu_ps(M.M[1]))),
                                   _mm_and_ps(Within(_mm_loadu_ps(M.M[2])), Within(_mm_loadu_ps(M.M[3]))));
    const __m128 Rest =
        _mm_and_ps(Within(_mm_setr_ps(GameLocation.X, GameLocation.Y, GameLocation.Z, 0.f)),
                   _mm_and_ps(Within(VLoad(Octree.AllComponentsBoxMin)), Within(VLoad(Octree.AllComponentsBoxMax))));
    return (_mm_movemask_ps(_mm_and_ps(Rows, Rest)) & 7) == 7;
#else
    const XVector4& BoxMin = Octree.AllComponentsBoxMin;
    const XVector4& BoxMax = Octree.AllComponentsBoxMax;
    const float Values[] = {M.M[0][0],      M.M[0][1], M.M[0][2], M.M[1][0], M.M[1][1], M.M[1][2],      M.M[2][0],
                            M.M[2][1],      M.M[2][2], M.M[3][0], M.M[3][1], M.M[3][2], GameLocation.X, GameLocation.Y,
                            GameLocation.Z, BoxMin.X,  BoxMin.Y,  BoxMin.Z,  BoxMax.X,  BoxMax.Y,       BoxMax.Z};
    for (const float Value : Values)
    {
        if (!(std::fabs(Value) <= ReachLimitFloat))
        {
            return false;
        }
    }
    return true;
#endif
}
} // namespace

namespace
{
// Proven without the inverse, from the box's place in game space. If the boxes overlapped, the exact
// preimage L of GameLocation would lie within Radius plus every rounding error E of each axis of the
// box, and L's distance from the box's centre maps into game space through the 3 x 3 part A of
// SectionMatrix: |(G - S(centre))_w| <= sum_a (h_a + Radius + E) |A_aw| on each game axis w. E is bounded
// from the smallest singular value of A, so only affine matrices (column 3 of (0, 0, 0, 1)) that are well
// conditioned (bounds from the determinant and the Frobenius norm, condition below 100) with values far
// from overflow qualify.
// Errors: the inverse in double and rounded to float is within 2^-24 of each element, a transform adds
// four roundings, the boxes a few more; E takes 10^-5 of every magnitude involved, about thirty times
// their sum.
XJOB_FORCE_INLINE bool ProvenOutOfReach(const XMatrix44& SectionMatrix, const XVector3& GameLocation, float Radius,
                                        const XOctree& Octree)
{
    const XMatrix44& M = SectionMatrix;
    if (M.M[0][3] != 0.f || M.M[1][3] != 0.f || M.M[2][3] != 0.f || M.M[3][3] != 1.f)
    {
        return false;
    }
    double A[3][3];
    double T[3];
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
        {
            A[r][c] = static_cast<double>(M.M[r][c]);
        }
        T[c] = static_cast<double>(M.M[3][c]);
    }
    const double G[3] = {GameLocation.X, GameLocation.Y, GameLocation.Z};
    const double BoxMin[3] = {Octree.AllComponentsBoxMin.X, Octree.AllComponentsBoxMin.Y, Octree.AllComponentsBoxMin.Z};
    const double BoxMax[3] = {Octree.AllComponentsBoxMax.X, Octree.AllComponentsBoxMax.Y, Octree.AllComponentsBoxMax.Z};
    const double R = Radius;
    // Every value finite and far from overflow (a NaN fails the comparison too).
    if (!ValuesInReach(M, GameLocation, Radius, Octree))
    {
        return false;
    }
    double GameSum = 0.0;
    double TranslationSum = 0.0;
    double BoxMagnitude = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        GameSum += std::fabs(G[i]);
        TranslationSum += std::fabs(T[i]);
        // A plain maximum (std::fmax is a library call); every value is a number here.
        const double BoxCorner =
            std::fabs(BoxMin[i]) > std::fabs(BoxMax[i]) ? std::fabs(BoxMin[i]) : std::fabs(BoxMax[i]);
        BoxMagnitude = BoxMagnitude > BoxCorner ? BoxMagnitude : BoxCorner;
    }

    // Bounds on the singular values of A: the largest is at most the Frobenius norm F, and since their
    // product is |det A| the smallest is at least |det A| / F^2. The determinant in double carries the
    // rounding of its three 2 x 2 minors and sums, taken off generously.
    const double Minor0 = A[1][1] * A[2][2] - A[1][2] * A[2][1];
    const double Minor1 = A[1][0] * A[2][2] - A[1][2] * A[2][0];
    const double Minor2 = A[1][0] * A[2][1] - A[1][1] * A[2][0];
    const double Determinant = A[0][0] * Minor0 - A[0][1] * Minor1 + A[0][2] * Minor2;
    const double Products = std::fabs(A[0][0]) * (std::fabs(A[1][1] * A[2][2]) + std::fabs(A[1][2] * A[2][1])) +
                            std::fabs(A[0][1]) * (std::fabs(A[1][0] * A[2][2]) + std::fabs(A[1][2] * A[2][0])) +
                            std::fabs(A[0][2]) * (std::fabs(A[1][0] * A[2][1]) + std::fabs(A[1][1] * A[2][0]));
    double FrobeniusSquared = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            FrobeniusSquared += A[i][j] * A[i][j];
        }
    }
    FrobeniusSquared *= 1.0 + 1e-14;
    const double LargestSingular = std::sqrt(FrobeniusSquared) * (1.0 + 1e-14);
    const double SmallestSingular = (std::fabs(Determinant) - 1e-14 * Products) / FrobeniusSquared * (1.0 - 1e-14);
    // Condition below 100: the inverse in double is then as good as its rounding to single precision.
    if (!(SmallestSingular > 0.01 * LargestSingular))
    {
        return false;
    }
    const double LocalMagnitude = (GameSum + TranslationSum + 1.0) / SmallestSingular;
    if (!(LocalMagnitude <= ReachLimit))
    {
        return false;
    }
    const double E = 1e-5 * (LocalMagnitude + R + BoxMagnitude) + 1e-30;

    double Centre[3];
    double Reached[3];
    for (int a = 0; a < 3; ++a)
    {
        Centre[a] = 0.5 * (BoxMin[a] + BoxMax[a]);
        Reached[a] = 0.5 * std::fabs(BoxMax[a] - BoxMin[a]) + R + E;
    }
    for (int w = 0; w < 3; ++w)
    {
        double CentreInGame = T[w];
        double Reach = 0.0;
        for (int a = 0; a < 3; ++a)
        {
            CentreInGame += Centre[a] * A[a][w];
            Reach += Reached[a] * std::fabs(A[a][w]);
        }
        if (std::fabs(G[w] - CentreInGame) > Reach * (1.0 + 1e-6) + 1e-30)
        {
            return true;
        }
    }
    return false;
}

#if XJOB_AVX2_DISPATCH
/// The same in the three-operand encoding, for the AVX2 copy of the check.
XJOB_TARGET_AVX2 bool RootTestCannotPassAvx2(const XMatrix44& SectionMatrix, const XVector3& GameLocation, float Radius,
                                             const XOctree& Octree)
{
    return ProvenOutOfReach(SectionMatrix, GameLocation, Radius, Octree);
}
#endif
} // namespace

bool RootTestCannotPass(const XMatrix44& SectionMatrix, const XVector3& GameLocation, float Radius,
                        const XOctree& Octree)
{
    return ProvenOutOfReach(SectionMatrix, GameLocation, Radius, Octree);
}

namespace
{
/// The test RadiusCheckOverOctrees proves a turned section's misses with.
using RootTestFunction = bool (*)(const XMatrix44&, const XVector3&, float, const XOctree&);

/// The radius check over every octree of the manager's slots. Compiled twice, for SSE2 and for AVX2
/// (the same operations in the three-operand encoding): a check passes over every octree, and the
/// per-octree tests are mostly vector moves and compares.
template <RootTestFunction RootTest, bool bAvx2>
XJOB_FORCE_INLINE void RadiusCheckOverOctrees(const XPointer<XOctree>* CollisionOctrees,
                                              FXActorRadiusCheckResultList& ResultList, const XVector3& Location,
                                              float Radius, const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                                              INT FloatingSectionCheckIsRelativeTo,
                                              const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices)
{
    XJobAssert(ManagerFile, 945, !ContainsNaN(Location), "!Location.ContainsNaN()");
    // A NaN radius would make every component a hit with a NaN Time; a negative one turns the query
    // box inside out. Zero is a valid radius.
    XJobAssert(ManagerFile, 946, Radius >= 0.f, "Radius >= 0.f");

    ResultList.NumResultsOffered = 0;
    const INT NumHeldBefore = ResultList.Num();

    // One cache of the full list's worst slot for every octree of the check.
    XWorstResultCache ListCache;
    XSectionMatrices Sections(FloatingSectionGameMatrices, FloatingSectionCheckIsRelativeTo, Location);
    // The radius in lanes 0 to 2, as the octree's root test takes it.
    const FVec4 RadiusLanes = VSet(Radius, Radius, Radius, 0.f);
    // Every record this check stores carries the caller's section byte, and an octree's records carry
    // its section's origin and zero direction in the caller's space (made for each octree before its
    // query; zero where the query is not moved). The records are written so at once, not converted
    // after each octree's query and stamped at the end; the bytes are the same.
    XHitPlacement Placement;
    Placement.RelativeSectionIndex = static_cast<std::uint8_t>(FloatingSectionCheckIsRelativeTo);

    // The slots that hold an octree, found in wide registers; the others are passed over.
    static_assert(IG_MAX_FLOATING_SECTIONS % 64 == 0 && sizeof(XPointer<XOctree>) == 8);
    std::uint64_t Occupied[IG_MAX_FLOATING_SECTIONS / 64];
    XJob::FindNonZeroWords(CollisionOctrees[0].MainMemoryPointerBytes, IG_MAX_FLOATING_SECTIONS, Occupied);
    // An empty octree, or one whose every check below would pass and whose root box the query provably
    // misses, changes nothing. Most octrees of a check are such; once the caller's section is fetched,
    // they are passed over in a loop of their own, without calls, whose values (copied into it, so that
    // they are not the spilled ones of the whole loop) stay in registers. The loop stops at the first
    // octree it cannot pass over: a turned section's is tested outside it (the test is a call), and
    // where the query may reach the octree, the miss tests below are not repeated.
    enum class EQuietPass : std::uint8_t
    {
        PassedOver,
        Turned,   ///< every section check passes; the section is not a finite translation
        MayReach, ///< every section check passes and the query's miss is not proven
        Unknown,  ///< a check would fail, or the octree is not one the loop decides
    };
    // Slots are found by their bit in a word of slots.
    const auto PassOverQuietly = [&](const XPointer<XOctree>* WordSlots, INT Bit, FVec4 GameLocationAndOne,
                                     FVec4 Radii) {
        const XOctree* Octree = WordSlots[Bit].Address();
        if (Octree == nullptr)
        {
            return EQuietPass::Unknown;
        }
        // An empty octree is passed over whatever else it holds. Few are, so emptiness is tested only
        // where another test has not passed (every field read before is the octree record's own, and a
        // matrix only once its index and address pass).
        const auto UnlessEmpty = [Octree](EQuietPass Outcome) {
            return Octree->IsEmpty() ? EQuietPass::PassedOver : Outcome;
        };
        const INT SectionIndex = Octree->FloatingSectionIndex;
        if (SectionIndex == FloatingSectionCheckIsRelativeTo)
        {
            return UnlessEmpty(EQuietPass::Unknown);
        }
        const XMatrix44* SectionMatrix = Sections.MatrixIfFetchPasses(SectionIndex);
        if (SectionMatrix == nullptr)
        {
            return UnlessEmpty(EQuietPass::Unknown);
        }
        bool bTranslation;
#if XJOB_AVX2_DISPATCH
        if constexpr (bAvx2)
        {
            bTranslation = IsFiniteTranslationAvx2(*SectionMatrix);
        }
        else
#endif
        {
            bTranslation = IsFiniteTranslation(*SectionMatrix);
        }
        if (!bTranslation)
        {
            return UnlessEmpty(EQuietPass::Turned);
        }
        if (!TranslatedQueryMissesRootBox(*Octree, GameLocationAndOne, *SectionMatrix, Radii))
        {
            return UnlessEmpty(EQuietPass::MayReach);
        }
        return Octree->MeetsQueryPreconditions() ? EQuietPass::PassedOver : UnlessEmpty(EQuietPass::Unknown);
    };
    // The same for an octree of a turned section whose section checks pass.
    const auto PassOverTurned = [&](INT Slot) {
        const XOctree& Octree = *CollisionOctrees[Slot].Address();
        if (!RootTest(*Sections.MatrixIfFetchPasses(Octree.FloatingSectionIndex), Sections.LocationInGameSpace(),
                      Radius, Octree))
        {
            return EQuietPass::MayReach;
        }
        return Octree.MeetsQueryPreconditions() ? EQuietPass::PassedOver : EQuietPass::Unknown;
    };
    const bool bSectionsMove = (CheckFlags & CF_NoSectionTransform) == 0;
    bool bStopped = false;
    for (INT Word = 0; Word < IG_MAX_FLOATING_SECTIONS / 64 && !bStopped; ++Word)
    {
        std::uint64_t SlotsLeft = Occupied[Word];
        const XPointer<XOctree>* WordSlots = CollisionOctrees + Word * 64;
        for (;;)
        {
            EQuietPass Outcome = EQuietPass::Unknown;
            if (bSectionsMove && Sections.CallersSectionFetched())
            {
                FVec4 GameLocationAndOne = VLoad(Sections.LocationInGameSpaceAndOne());
                FVec4 Radii = RadiusLanes;
                XJOB_OPAQUE_VECTOR(GameLocationAndOne);
                XJOB_OPAQUE_VECTOR(Radii);
                for (; SlotsLeft != 0; SlotsLeft &= SlotsLeft - 1)
                {
                    Outcome = PassOverQuietly(WordSlots, std::countr_zero(SlotsLeft), GameLocationAndOne, Radii);
                    if (Outcome != EQuietPass::PassedOver)
                    {
                        break;
                    }
                }
            }
            if (SlotsLeft == 0)
            {
                break;
            }
            if (Outcome == EQuietPass::Turned)
            {
                Outcome = PassOverTurned(Word * 64 + std::countr_zero(SlotsLeft));
                if (Outcome == EQuietPass::PassedOver)
                {
                    SlotsLeft &= SlotsLeft - 1;
                    continue;
                }
            }
            const bool bMissUnproven = Outcome == EQuietPass::MayReach;
            const INT Slot = Word * 64 + std::countr_zero(SlotsLeft);
            SlotsLeft &= SlotsLeft - 1;
            const XPointer<XOctree>& CollisionOctree = CollisionOctrees[Slot];
            const XOctree& Octree = *CollisionOctree.Get();
            if (Octree.IsEmpty())
            {
                continue;
            }

            const INT SectionIndex = Octree.FloatingSectionIndex;
            const bool bTransform = NeedsSectionTransform(SectionIndex, FloatingSectionCheckIsRelativeTo, CheckFlags);

            const XMatrix44* SectionMatrix = nullptr;
            if (bTransform)
            {
                // The section matrices' checks in their order; the caller's section's and the location in
                // game space come out the same for every octree, so they are made once.
                SectionMatrix = &Sections.Fetch(SectionIndex);
                const XVector3& GameLocation = Sections.LocationInGameSpace();

                // Into the octree's space through the section's inverse. A translation's inverse is written
                // down; any other matrix is inverted unless the query provably misses the octree's box, in
                // which case the octree's own checks are made and nothing else would have happened.
                if (!Sections.SectionIsTranslation() && !bMissUnproven &&
                    RootTest(*SectionMatrix, GameLocation, Radius, Octree))
                {
                    Octree.CheckQueryPreconditions<true>();
                    continue;
                }
                // A translation's root test needs no inverse; an octree the query misses makes its checks and
                // nothing else would have happened.
                if (Sections.SectionIsTranslation() && !bMissUnproven &&
                    TranslatedQueryMissesRootBox(Octree, VLoad(Sections.LocationInGameSpaceAndOne()), *SectionMatrix,
                                                 RadiusLanes))
                {
                    Octree.CheckQueryPreconditions<true>();
                    continue;
                }
            }
            // Formed only for an octree the query may reach.
            const XVector3 FloatingLocation =
                bTransform ? TransformPosition(Sections.LocationInGameSpace(), Sections.SectionInverse()) : Location;
            // The octree's query, its steps made here so that the placement is made between its root
            // test and its walk: most of the octrees a turned section's location reaches are missed
            // there. The octree is not empty (above), so that check is left out; a miss is the query's
            // whole result, which does not stop the check.
            const XOctreeNode& Root = Octree.CheckQueryPreconditions<true>();
            if (Octree.QueryMissesRootBox(FloatingLocation, Radius))
            {
                continue;
            }
            const XVector3 Zero{0.f, 0.f, 0.f};
            if (bTransform)
            {
                // The initial zero Location and Normal taken into game space by the section's matrix and
                // back into the caller's space: the same for every record of the octree.
                const XMatrix44& RelativeInverse = Sections.RelativeInverse();
                Placement.Location = TransformPosition(TransformPosition(Zero, *SectionMatrix), RelativeInverse);
                Placement.Normal = TransformDirection(TransformDirection(Zero, *SectionMatrix), RelativeInverse);
            }
            else
            {
                Placement.Location = Zero;
                Placement.Normal = Zero;
            }

            const XOctreeCheckStatus Result = Octree.WalkFromRoot(Root, ResultList, FloatingLocation, Radius,
                                                                  FilterInfo, CheckFlags, &ListCache, Placement);

            if (Result.bStopChecking != 0)
            {
                bStopped = true;
                break;
            }
        }
    }

    // Every record is stamped with the caller's section. The check's values do not change from record
    // to record: if it holds for the first, it holds for all. The records this check stored carry the
    // stamp already; records the list held before it (never in a job, whose list starts empty) are
    // stamped here.
    if (ResultList.Num() > 0)
    {
        XJobAssertOp(ManagerFile, 1020, FloatingSectionCheckIsRelativeTo, Less, IG_MAX_FLOATING_SECTIONS,
                     "FloatingSectionCheckIsRelativeTo", "IG_MAX_FLOATING_SECTIONS");
        if (NumHeldBefore > 0) [[unlikely]]
        {
            for (INT r = 0; r < ResultList.Num(); ++r)
            {
                ResultList.Results[r].RelativeSectionIndex = Placement.RelativeSectionIndex;
            }
        }
    }

    SortResults(ResultList.Results, ResultList.Num());
    ResultList.ReportOverflow();
}

void RadiusCheckSse2(const XPointer<XOctree>* CollisionOctrees, FXActorRadiusCheckResultList& ResultList,
                     const XVector3& Location, float Radius, const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                     INT FloatingSectionCheckIsRelativeTo,
                     const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices)
{
    RadiusCheckOverOctrees<RootTestCannotPass, false>(CollisionOctrees, ResultList, Location, Radius, FilterInfo,
                                                      CheckFlags, FloatingSectionCheckIsRelativeTo,
                                                      FloatingSectionGameMatrices);
}

#if XJOB_AVX2_DISPATCH
// Flattened: the AVX2-only tests are inlined here, where AVX2 code may run.
XJOB_TARGET_AVX2 __attribute__((flatten)) void RadiusCheckAvx2(
    const XPointer<XOctree>* CollisionOctrees, FXActorRadiusCheckResultList& ResultList, const XVector3& Location,
    float Radius, const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags, INT FloatingSectionCheckIsRelativeTo,
    const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices)
{
    RadiusCheckOverOctrees<RootTestCannotPassAvx2, true>(CollisionOctrees, ResultList, Location, Radius, FilterInfo,
                                                         CheckFlags, FloatingSectionCheckIsRelativeTo,
                                                         FloatingSectionGameMatrices);
}
#endif
} // namespace

void XOctreeManager::RadiusCheck(FXActorRadiusCheckResultList& ResultList, const XVector3& Location, float Radius,
                                 const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags,
                                 INT FloatingSectionCheckIsRelativeTo,
                                 const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices) const
{
#if XJOB_AVX2_DISPATCH
    if (XJob::bUseAvx2Loops)
    {
        RadiusCheckAvx2(CollisionOctrees, ResultList, Location, Radius, FilterInfo, CheckFlags,
                        FloatingSectionCheckIsRelativeTo, FloatingSectionGameMatrices);
        return;
    }
#endif
    RadiusCheckSse2(CollisionOctrees, ResultList, Location, Radius, FilterInfo, CheckFlags,
                    FloatingSectionCheckIsRelativeTo, FloatingSectionGameMatrices);
}
