#pragma once
// The game side's list of floating-section octrees, and the radius check over all of them: the query
// moves into each section's space, and the hits come back into the caller's.

#include "Core/XJobShared/XBase/XFloat4.h"
#include "Core/XJobShared/XBase/XMatrix.h"
#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XBase/XVector.h"
#include "Core/XJobShared/XMM/XPointer.h"
#include "Engine/XJobShared/Collision/FXCollisionFilterInfo.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "XJobCore/Source/TPreallocatedArray.h"

#include <cstddef>
#include <cstdint>

struct FXActorRadiusCheckResultList;

/// Number of floating sections, and of octree slots in the manager.
inline constexpr INT IG_MAX_FLOATING_SECTIONS = 128;

/// True when any of X, Y, Z is a NaN or an infinity, tested in that order.
bool ContainsNaN(const XVector3& Vector);

/// False when CheckFlags has CF_NoSectionTransform; else whether the two sections differ.
inline bool NeedsSectionTransform(INT SectionIndex, INT FloatingSectionCheckIsRelativeTo, UINT CheckFlags)
{
    if ((CheckFlags & CF_NoSectionTransform) != 0)
    {
        return false;
    }
    return SectionIndex != FloatingSectionCheckIsRelativeTo;
}

/// True when a radius query of Octree, with the location GameLocation (game space) moved into the
/// octree's space by the single-precision inverse of SectionMatrix (InvertMatrix, then TransformPosition),
/// would end at its root test: the query box provably misses the all-components box. Decided without
/// inverting; false whenever it cannot be proven (a matrix that is not affine or not well conditioned,
/// values near overflow, NaNs), and then the query must run.
bool RootTestCannotPass(const XMatrix44& SectionMatrix, const XVector3& GameLocation, float Radius,
                        const XOctree& Octree);

/// Whether the query at GameLocationAndOne (game space, W = 1) with the radius in RadiusLanes' lanes 0 to
/// 2 (lane 3 0) misses Octree's root box in the space of a finite translation's section, as the root
/// test on the location moved through the translation's inverse decides it. Decided on the location
/// moved by one subtraction per axis (row 3's W is 1, so lane 3 becomes 0): through a translation's
/// inverse the product adds only zeros to each coordinate before that subtraction, which can change
/// nothing but the sign of a zero coordinate, and the root test compares coordinates, where signed
/// zeros are equal. Inline: the manager asks it for every translated octree of a check.
inline bool TranslatedQueryMissesRootBox(const XOctree& Octree, FVec4 GameLocationAndOne, const XMatrix44& Translation,
                                         FVec4 RadiusLanes)
{
    const FVec4 Back = VSub(GameLocationAndOne, VLoadRow(Translation.M[3]));
    return Octree.QueryBoxMissesRootBox(VSub(Back, RadiusLanes), VAdd(Back, RadiusLanes));
}

/// The manager record. Fixed 1068 bytes, little-endian; read in place, never written by the job.
struct XOctreeManager
{
    std::uint8_t Reserved0[32];                                   // 0: the game side's
    XPointer<XOctree> CollisionOctrees[IG_MAX_FLOATING_SECTIONS]; // 32: octree addresses, 0 for none
    std::uint8_t Reserved1056[12];                                // 1056: the game side's

    /// Runs one sphere query over every non-empty octree and leaves the hits, in the caller's
    /// section's space, sorted in ResultList.
    void RadiusCheck(FXActorRadiusCheckResultList& ResultList, const XVector3& Location, float Radius,
                     const FXCollisionFilterInfo& FilterInfo, UINT CheckFlags, INT FloatingSectionCheckIsRelativeTo,
                     const TPreallocatedArray<const XMatrix44>& FloatingSectionGameMatrices) const;
};
static_assert(sizeof(XOctreeManager) == 1068);
static_assert(offsetof(XOctreeManager, CollisionOctrees) == 32);
static_assert(offsetof(XOctreeManager, Reserved1056) == 1056);
