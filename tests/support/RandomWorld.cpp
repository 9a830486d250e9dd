/*
 * Builds random reference worlds and queries, drawing everything from one std::mt19937_64 so that
 * a seed fixes the whole world. MakeRandomWorld first picks the sections and gives each a
 * transform with its inverse, then places octrees in distinct shuffled slots and clusters their
 * components around a few centres. MakeRandomQuery then reads that world: it picks a relative
 * section and a point near a component, and moves the point into the relative section's space.
 * Draws happen in a fixed order, so adding or moving any draw changes every world that follows
 * from the same seed.
 */
#include "RandomWorld.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <set>

namespace xtest
{
namespace
{
// Both bounds are inclusive: Uniform(R, 1, 6) can give 1 or 6. A fresh distribution is made on
// each call, so the generator is the only state.
int Uniform(std::mt19937_64& Random, int Low, int High)
{
    return std::uniform_int_distribution<int>(Low, High)(Random);
}

// The range is half-open, [Low, High).
float UniformFloat(std::mt19937_64& Random, float Low, float High)
{
    return std::uniform_real_distribution<float>(Low, High)(Random);
}

bool Chance(std::mt19937_64& Random, double Probability)
{
    return std::bernoulli_distribution(Probability)(Random);
}

XMatrix44 Identity()
{
    return XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// A signed axis permutation with a whole-number translation, and its exact inverse.
void ExactTransform(std::mt19937_64& Random, int TranslationRange, XMatrix44& Matrix, XMatrix44& Inverse)
{
    std::array<int, 3> Axes = {0, 1, 2};
    // Shuffling {0, 1, 2} gives the column each row's ±1 goes to, so no two rows share a column.
    std::shuffle(Axes.begin(), Axes.end(), Random);
    std::array<bool, 3> Negate{};
    for (bool& bNegate : Negate)
    {
        bNegate = Chance(Random, 0.5);
    }
    std::array<int, 3> Translation{};
    for (int& Value : Translation)
    {
        Value = Uniform(Random, -TranslationRange, TranslationRange);
    }
    ExactInverseTransform(Axes, Negate, Translation, Matrix, Inverse);
}

// A random rotation (unit quaternion) with a translation; the inverse computed in double.
void RotationTransform(std::mt19937_64& Random, int TranslationRange, XMatrix44& Matrix, XMatrix44& Inverse)
{
    // Four independent standard normals, once normalised, give a direction uniform on the unit
    // 4-sphere, so every rotation is equally likely.
    std::normal_distribution<double> Normal;
    const double Q[4] = {Normal(Random), Normal(Random), Normal(Random), Normal(Random)};
    double R[3][3];
    QuaternionRotation(Q, R);
    double T[3];
    for (double& Value : T)
    {
        Value = static_cast<double>(Uniform(Random, -TranslationRange, TranslationRange));
    }
    // Both matrices are zeroed first, so column 3 stays 0 in rows 0 to 2.
    Matrix = XMatrix44{};
    Inverse = XMatrix44{};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            Matrix.M[r][c] = static_cast<float>(R[r][c]);
            // R is orthonormal, so its inverse is its transpose.
            Inverse.M[r][c] = static_cast<float>(R[c][r]);
        }
        Matrix.M[3][r] = static_cast<float>(T[r]);
    }
    // With the row-vector convention, g = p R + T inverts to p = g Rᵀ − T Rᵀ. Column c of T Rᵀ is
    // the sum over k of T[k] R[c][k], summed in double and rounded to float once.
    for (int c = 0; c < 3; ++c)
    {
        double Sum = 0;
        for (int k = 0; k < 3; ++k)
        {
            Sum += T[k] * R[c][k];
        }
        Inverse.M[3][c] = static_cast<float>(-Sum);
    }
    Matrix.M[3][3] = 1.f;
    Inverse.M[3][3] = 1.f;
}

XCollisionGroupSetup RandomGroups(std::mt19937_64& Random)
{
    XCollisionGroupSetup Setup{};
    for (UINT& Row : Setup.Rows)
    {
        // Each row takes its bits from one generator draw, cut by the mask.
        Row = static_cast<UINT>(Random()) & 0x1FFFFFFFu;
    }
    return Setup;
}
} // namespace

void ExactInverseTransform(const std::array<int, 3>& Axes, const std::array<bool, 3>& Negate,
                           const std::array<int, 3>& Translation, XMatrix44& Matrix, XMatrix44& Inverse)
{
    Matrix = XMatrix44{};
    for (std::size_t r = 0; r < 3; ++r)
    {
        // Example: Axes {1, 0, 2} and Negate {true, false, false} give the rows (0, −1, 0), (1, 0,
        // 0) and (0, 0, 1).
        Matrix.M[r][Axes[r]] = Negate[r] ? -1.f : 1.f;
    }
    for (std::size_t c = 0; c < 3; ++c)
    {
        Matrix.M[3][c] = static_cast<float>(Translation[c]);
    }
    Matrix.M[3][3] = 1.f;
    // Inverse rotation is the transpose; the inverse translation is -t times it (one non-zero term).
    Inverse = XMatrix44{};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            Inverse.M[r][c] = Matrix.M[c][r];
        }
    }
    // Continuing the example with Translation (5, 7, 0): this gives the inverse translation (7,
    // −5, 0). Point (1, 0, 0) maps to (5, 6, 0) and back to (1, 0, 0). Each sum has a single ±1
    // term, so whole-number translations invert with no rounding.
    for (int c = 0; c < 3; ++c)
    {
        float Sum = 0.f;
        for (int k = 0; k < 3; ++k)
        {
            Sum += Matrix.M[3][k] * Inverse.M[k][c];
        }
        Inverse.M[3][c] = -Sum;
    }
    Inverse.M[3][3] = 1.f;
}

void QuaternionRotation(const double (&Q)[4], double (&R)[3][3])
{
    const double Length = std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2] + Q[3] * Q[3]);
    const double W = Q[0] / Length, X = Q[1] / Length, Y = Q[2] / Length, Z = Q[3] / Length;
    // This is the usual column-vector matrix transposed, so a row vector times R rotates by Q. Q =
    // (1, 0, 0, 0) gives the identity.
    const double Rows[3][3] = {{1 - 2 * (Y * Y + Z * Z), 2 * (X * Y + W * Z), 2 * (X * Z - W * Y)},
                               {2 * (X * Y - W * Z), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z + W * X)},
                               {2 * (X * Z + W * Y), 2 * (Y * Z - W * X), 1 - 2 * (X * X + Y * Y)}};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            R[r][c] = Rows[r][c];
        }
    }
}

XVector3 ToGame(const XVector3& Local, const XMatrix44& M)
{
    float Out[3];
    for (int c = 0; c < 3; ++c)
    {
        // The parentheses fix the order of the float additions: x, then y, then z, then the
        // translation.
        Out[c] = ((Local.X * M.M[0][c] + Local.Y * M.M[1][c]) + Local.Z * M.M[2][c]) + M.M[3][c];
    }
    return XVector3{Out[0], Out[1], Out[2]};
}

ReferenceWorld MakeRandomWorld(std::mt19937_64& Random, const RandomWorldOptions& Options)
{
    ReferenceWorld World;
    const int NumSections = Uniform(Random, 1, Options.MaxSections);
    // Mostly low section indices, so the matrix array stays small; sometimes a high one.
    std::set<int> Chosen;
    while (static_cast<int>(Chosen.size()) < NumSections)
    {
        // Duplicates are absorbed by the set, so the loop ends only when MaxSections is at most
        // 128, the number of distinct values.
        Chosen.insert(Chance(Random, 0.2) ? Uniform(Random, 0, 127) : Uniform(Random, 0, 11));
    }
    const std::vector<int> Sections(Chosen.begin(), Chosen.end());

    // Example: sections {2, 9} give 10 matrices, and indices 0, 1 and 3 to 8 stay at the identity
    // with an identity inverse.
    const auto NumMatrices = static_cast<std::size_t>(*std::max_element(Sections.begin(), Sections.end()) + 1);
    World.Layout.Matrices.assign(NumMatrices, Identity());
    World.Inverses.assign(NumMatrices, Identity());
    for (const int Section : Sections)
    {
        const auto Index = static_cast<std::size_t>(Section);
        if (Options.Transforms == ESectionTransforms::ExactInverse)
        {
            ExactTransform(Random, Options.TranslationRange, World.Layout.Matrices[Index], World.Inverses[Index]);
        }
        else
        {
            RotationTransform(Random, Options.TranslationRange, World.Layout.Matrices[Index], World.Inverses[Index]);
        }
    }

    // Taking the first NumOctrees shuffled slots keeps every slot distinct. This needs MaxOctrees
    // to be at most 128.
    std::vector<int> Slots(128);
    std::iota(Slots.begin(), Slots.end(), 0);
    std::shuffle(Slots.begin(), Slots.end(), Random);
    const int NumOctrees = Uniform(Random, 1, Options.MaxOctrees);
    // Actor ids run on across all octrees, so each component in the world has its own owner actor.
    QWORD NextActor = 1000;
    for (int o = 0; o < NumOctrees; ++o)
    {
        xgame::OctreeDesc Octree;
        Octree.Slot = Slots[static_cast<std::size_t>(o)];
        // Sections are drawn with repetition, so octrees can share a section.
        Octree.FloatingSectionIndex =
            Sections[static_cast<std::size_t>(Uniform(Random, 0, static_cast<int>(Sections.size()) - 1))];
        Octree.Primary = RandomGroups(Random);
        Octree.Secondary = RandomGroups(Random);
        // 15% of octrees are empty.
        const int NumComponents = Chance(Random, 0.15) ? 0 : Uniform(Random, 1, Options.MaxComponentsPerOctree);
        // Components gather in a few clusters, so some queries find more than 64 hits.
        XVector3 Clusters[3];
        for (XVector3& Cluster : Clusters)
        {
            Cluster = XVector3{static_cast<float>(Uniform(Random, -Options.ClusterRange, Options.ClusterRange)),
                               static_cast<float>(Uniform(Random, -Options.ClusterRange, Options.ClusterRange)),
                               static_cast<float>(Uniform(Random, -Options.ClusterRange, Options.ClusterRange))};
        }
        // Most octrees are tight, with components within ±1500 of a centre; the rest spread over
        // ±40000.
        const int Spread = Chance(Random, 0.6) ? 1500 : 40000;
        for (int c = 0; c < NumComponents; ++c)
        {
            const XVector3& Cluster = Clusters[Uniform(Random, 0, 2)];
            xgame::ComponentDesc Component{};
            const float CX = Cluster.X + static_cast<float>(Uniform(Random, -Spread, Spread));
            const float CY = Cluster.Y + static_cast<float>(Uniform(Random, -Spread, Spread));
            const float CZ = Cluster.Z + static_cast<float>(Uniform(Random, -Spread, Spread));
            // Half-extents of 0 are allowed, giving flat or point-sized boxes.
            const float HX = static_cast<float>(Uniform(Random, 0, 800));
            const float HY = static_cast<float>(Uniform(Random, 0, 800));
            const float HZ = static_cast<float>(Uniform(Random, 0, 800));
            Component.Min = XVector3{CX - HX, CY - HY, CZ - HZ};
            Component.Max = XVector3{CX + HX, CY + HY, CZ + HZ};
            Component.Filter.CollisionGroup = Uniform(Random, 0, 3);
            Component.Filter.SetOwnerId(static_cast<QWORD>(Uniform(Random, 0, 3)));
            // A component's channel mask is never 0. The query's mask can be 0, and then it
            // rejects every component.
            Component.Filter.ChannelMask = static_cast<UINT>(Uniform(Random, 1, 7));
            Component.Owner = NextActor++;
            Octree.Components.push_back(Component);
        }
        World.Layout.Octrees.push_back(std::move(Octree));
    }
    return World;
}

xhost::RadiusQuery MakeRandomQuery(std::mt19937_64& Random, const ReferenceWorld& World)
{
    // Needs at least one octree, which MakeRandomWorld always provides.
    xhost::RadiusQuery Query;
    std::vector<int> Sections;
    for (std::size_t s = 0; s < World.Layout.Matrices.size(); ++s)
    {
        Sections.push_back(static_cast<int>(s));
    }
    for (const xgame::OctreeDesc& Octree : World.Layout.Octrees)
    {
        // Example: 10 matrices and octrees on sections 2, 2 and 9 give 13 entries, and section 2
        // gets 3 of them.
        Sections.push_back(Octree.FloatingSectionIndex); // weight the sections that hold octrees
    }
    Query.FloatingSectionCheckIsRelativeTo =
        Sections[static_cast<std::size_t>(Uniform(Random, 0, static_cast<int>(Sections.size()) - 1))];

    const xgame::OctreeDesc& Octree =
        World.Layout
            .Octrees[static_cast<std::size_t>(Uniform(Random, 0, static_cast<int>(World.Layout.Octrees.size()) - 1))];
    // With no components, the point is the section's origin.
    XVector3 Local{0.f, 0.f, 0.f};
    if (!Octree.Components.empty())
    {
        const xgame::ComponentDesc& Near = Octree.Components[static_cast<std::size_t>(
            Uniform(Random, 0, static_cast<int>(Octree.Components.size()) - 1))];
        Local = XVector3{(Near.Min.X + Near.Max.X) * 0.5f, (Near.Min.Y + Near.Max.Y) * 0.5f,
                         (Near.Min.Z + Near.Max.Z) * 0.5f};
    }
    const auto Section = static_cast<std::size_t>(Octree.FloatingSectionIndex);
    const auto Relative = static_cast<std::size_t>(Query.FloatingSectionCheckIsRelativeTo);
    // The point goes from the octree's section to game space, then into the relative section's
    // space through that section's inverse.
    const XVector3 Game = ToGame(Local, World.Layout.Matrices[Section]);
    Query.Location = ToGame(Game, World.Inverses[Relative]);
    // This moves the point by up to ±1000 on each axis, in steps of 0.5.
    Query.Location.X += static_cast<float>(Uniform(Random, -2000, 2000)) * 0.5f;
    Query.Location.Y += static_cast<float>(Uniform(Random, -2000, 2000)) * 0.5f;
    Query.Location.Z += static_cast<float>(Uniform(Random, -2000, 2000)) * 0.5f;

    const float Radii[] = {0.f, 1.f, 250.f, 1500.f, 3000.f, 6000.f, 20000.f};
    Query.Radius = Radii[Uniform(Random, 0, 6)];
    // 30% of radii are replaced by any float in [0, 10000), so a radius may fall between the
    // listed ones.
    if (Chance(Random, 0.3))
    {
        Query.Radius = UniformFloat(Random, 0.f, 10000.f);
    }
    Query.CollisionGroup = Uniform(Random, 0, 3);
    Query.OwnerId = static_cast<QWORD>(Uniform(Random, 0, 3));
    Query.ChannelMask = static_cast<UINT>(Uniform(Random, 0, 7));
    if (Chance(Random, 0.3))
    {
        Query.CheckFlags |= CF_UseSecondaryGroupSetup;
    }
    if (Chance(Random, 0.15))
    {
        Query.CheckFlags |= CF_NoSectionTransform;
    }
    if (Chance(Random, 0.2))
    {
        Query.CheckFlags |= 0x80000001u; // bits the job gives no meaning
    }
    return Query;
}
} // namespace xtest
