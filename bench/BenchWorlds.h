#pragma once
// The fixed benchmark worlds: floating sections placed by their matrices, collision components as
// boxes in their section's local space, and the sphere queries to run on them. Every program that
// builds a world from the same recipe draws the same boxes and queries, so figures and checksums from
// different programs can be set side by side.
//
// W1: eight sections translated by 40000 * k on X, 16384 components each, 4096 queries given in
//     section 0's space, radius 2000. About 70 hits per query: the list just overflows. Checksum 288240.
// W2: 128 sections, 1024 components each, 4096 queries, radius 2000; drawn like W1 from splitmix64
//     seed 0x5EED2, with these changes. Section k is translated by (8000 * (k % 16), 8000 * (k / 16), 0)
//     (translations only, so every contender's change of space matches the job's bit for bit).
//     Components: cx, cy = randint(-6000, 6000), cz = randint(-1000, 1000), half sizes 25 to 400, so
//     neighbouring sections overlap. Query j: s = j % 128, i = randint(0, 1023), jitter +-1000 per
//     axis, the location given in section s's own space (relative section s). Every query meets several
//     sections and about 224 hits: it stresses the per-section work (a change of space for each of 128
//     sections) and the full list, where most hits cost a replacement scan. Checksum 916902.
// W3: 32 sections turned about arbitrary axes, 4096 components each, 4096 queries, radius 2000; drawn
//     from splitmix64 seed 0x5EED3. Section k first draws its rotation, a quaternion (w, x, y, z) =
//     randint(-1000, 1000) four times (BenchMatrix::Turned), and is translated by 9000 * (k % 4,
//     (k / 4) % 4, k / 16). Components as W1's with cx, cy, cz = randint(-6000, 6000); queries as W2's
//     (s = j % 32, i = randint(0, 4095), given in section s's space). A query meets about four sections
//     and 220 hits, and the job inverts each met section's matrix: it measures the inversion and the
//     change of space that W1 and W2, whose sections are translations, skip. The contenders move the
//     query with the job's own inverse (InvertedLikeJob), so their answers must match the job's bit for
//     bit. Checksum 901354: the hits under the job's f32 arithmetic (docs/performance.md has the rule;
//     an f64 reference with the exact inverse finds 901353, one box lying 0.0007 from the sphere).

#include "Engine/XJobShared/Collision/FXCollisionFilterInfo.h"
#include "Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xbench
{
/// The pseudo-random source of every world: splitmix64.
class SplitMix64
{
public:
    explicit SplitMix64(std::uint64_t Seed)
        : m_state(Seed)
    {
    }

    std::uint64_t Next();
    /// A whole number from Low to High, both included: Low + (Next() mod (High - Low + 1)).
    std::int64_t RandInt(std::int64_t Low, std::int64_t High);

private:
    std::uint64_t m_state;
};

struct BenchPoint
{
    float X;
    float Y;
    float Z;
};

/// 4 x 4 f32 matrix stored row by row; vectors are rows multiplied from the left, row 3 is the
/// translation.
struct BenchMatrix
{
    float M[4][4];

    static BenchMatrix Translation(float X, float Y, float Z);

    /// The rotation by the quaternion (W, X, Y, Z), which need not be of unit length (W^2 + X^2 + Y^2 + Z^2
    /// from 1 to 2^24 - 1), then the translation (TX, TY, TZ). Each rotation element is its whole-number
    /// numerator over W^2 + X^2 + Y^2 + Z^2, divided in f32.
    static BenchMatrix Turned(std::int64_t W, std::int64_t X, std::int64_t Y, std::int64_t Z, float TX, float TY,
                              float TZ);
};

/// The inverse of M as the job forms it for a section that is not a pure translation: the cofactors
/// and the determinant in f64 from M's elements, in a fixed order, each element rounded once to f32.
BenchMatrix InvertedLikeJob(const BenchMatrix& M);

/// (P, 1) x M, the fourth output dropped; each lane summed as ((x * m0c + y * m1c) + z * m2c) + 1 * m3c
/// in f32, the order the job uses.
BenchPoint TransformPosition(const BenchPoint& P, const BenchMatrix& M);

/// One floating section: its matrices and its run of components in BenchWorld::Components.
struct BenchSection
{
    BenchMatrix Matrix;        // section space to game space
    BenchMatrix InverseMatrix; // game space to section space
    std::int32_t FirstComponent;
    std::int32_t NumComponents;
};

/// One collision component.
struct BenchComponent
{
    float Min[3];                 // box minimum in the section's local space
    float Max[3];                 // box maximum, Min <= Max on every axis
    std::int32_t Section;         // floating section index
    FXCollisionFilterInfo Filter; // the component's collision filter
    std::uint64_t Actor;          // owner reference reported with a hit
};

/// One sphere query, as the job's parameter block gives it.
struct BenchQuery
{
    BenchPoint Location; // in the space of RelativeSection
    float Radius;
    std::int32_t RelativeSection; // the section whose space Location is in
    std::uint32_t CheckFlags;
    FXCollisionFilterInfo Filter;
};

struct BenchWorld
{
    std::string Name;
    std::vector<BenchSection> Sections;
    std::vector<BenchComponent> Components; // grouped by section, sections in index order
    std::vector<BenchQuery> Queries;
    XCollisionGroupSetup GroupSetup;          // chosen when CheckFlags bit 24 is clear
    XCollisionGroupSetup SecondaryGroupSetup; // chosen when it is set
    std::int64_t ExpectedChecksum;            // total hits over all queries
};

BenchWorld MakeWorldW1();
BenchWorld MakeWorldW2();
BenchWorld MakeWorldW3();

/// The world named Name (W1, W2 or W3); a world with an empty name for any other.
BenchWorld MakeWorldByName(std::string_view Name);

/// W1, W2, then W3.
std::vector<BenchWorld> MakeAllWorlds();
} // namespace xbench
