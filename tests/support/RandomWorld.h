#pragma once
// Random worlds and queries from a fixed seed, for comparing the module with the reference answer.

#include "WorldReference.h"

#include <array>
#include <random>

namespace xtest
{
enum class ESectionTransforms
{
    /// Axis permutations, quarter turns, mirrors and whole-number translations: every inverse is exact,
    /// so any correct inversion gives the same bits.
    ExactInverse,
    /// Arbitrary rotations and translations: compared with a tolerance.
    ArbitraryRotation,
};

struct RandomWorldOptions
{
    ESectionTransforms Transforms = ESectionTransforms::ExactInverse;
    int MaxSections = 6;
    int MaxOctrees = 8;
    int MaxComponentsPerOctree = 600;
    /// Cluster centres lie within this distance of a section's origin, on each axis.
    int ClusterRange = 150000;
    /// Section translations lie within this range, on each axis.
    int TranslationRange = 60000;
};

/// A world of a few sections and octrees in random slots, some empty, some sharing a section.
ReferenceWorld MakeRandomWorld(std::mt19937_64& Random, const RandomWorldOptions& Options = {});

/// A query near a random component of World (or anywhere when it has none), with a random radius
/// (0 included), filter, flags and relative section.
xhost::RadiusQuery MakeRandomQuery(std::mt19937_64& Random, const ReferenceWorld& World);

/// A section transform whose inverse is exact: row r of the rotation holds -1 (Negate[r]) or 1 in
/// column Axes[r] (a signed axis permutation: quarter turns and mirrors), then the whole-number
/// Translation. Inverse is the transpose with the translation moved through it.
void ExactInverseTransform(const std::array<int, 3>& Axes, const std::array<bool, 3>& Negate,
                           const std::array<int, 3>& Translation, XMatrix44& Matrix, XMatrix44& Inverse);

/// The rotation of the quaternion Q (w, x, y, z; normalised here, need not be a unit), in double,
/// row-vector convention.
void QuaternionRotation(const double (&Q)[4], double (&R)[3][3]);

/// Section k's matrix applied to a point of its space (row-vector convention, f32).
XVector3 ToGame(const XVector3& Local, const XMatrix44& Matrix);
} // namespace xtest
