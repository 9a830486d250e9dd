/*
 * Builds the three benchmark worlds deterministically from fixed recipes. One SplitMix64 stream
 * per world, seeded by the recipe, is drawn in a fixed order: first each section's rotation when
 * the sections are turned, then every component's centre and half sizes, then every query. Every
 * coordinate passes through ExactFloat, so the world holds only whole numbers that f32 represents
 * exactly. Section matrices come from Translation or Turned, and InvertedLikeJob supplies the
 * inverse of turned ones. The recipe's ExpectedChecksum describes the world drawn in exactly this
 * order, and adding, removing or reordering any draw shifts every later value.
 */
#include "BenchWorlds.h"

#include <cstring>
#include <stdexcept>

namespace xbench
{
std::uint64_t SplitMix64::Next()
{
    // The state advances by a fixed increment on every call. The two xor-shift-multiply rounds and
    // the final xor-shift then scramble that state into the output.
    m_state += 0x9E3779B97F4A7C15ull;
    std::uint64_t Z = m_state;
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
}

std::int64_t SplitMix64::RandInt(std::int64_t Low, std::int64_t High)
{
    // Requires Low <= High, and the span High - Low + 1 is taken in unsigned arithmetic. For
    // example, RandInt(-1000, 1000) takes Next() mod 2001 and adds -1000, so 0 gives -1000 and
    // 2000 gives 1000. With Low == High the modulus is 1 and Low is returned, but a value is still
    // consumed from the stream.
    return Low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(High - Low + 1));
}

BenchMatrix BenchMatrix::Translation(float X, float Y, float Z)
{
    // This is the identity rotation with X, Y, Z in row 3, matching the row-vector convention that
    // TransformPosition uses.
    return BenchMatrix{{{1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, 0.f}, {X, Y, Z, 1.f}}};
}

BenchMatrix InvertedLikeJob(const BenchMatrix& In)
{
    // The elements are widened to f64 in row-major order, so m[4 * r + c] = M[r][c] and the
    // cofactor formulas below can index a flat array.
    double m[16];
    for (int i = 0; i < 16; ++i)
    {
        m[i] = static_cast<double>(In.M[i / 4][i % 4]);
    }

    // Cofactor expansion over the 2 x 2 minors of rows 0 and 1 (s) and rows 2 and 3 (c).
    const double s0 = m[0] * m[5] - m[4] * m[1];
    const double s1 = m[0] * m[6] - m[4] * m[2];
    const double s2 = m[0] * m[7] - m[4] * m[3];
    const double s3 = m[1] * m[6] - m[5] * m[2];
    const double s4 = m[1] * m[7] - m[5] * m[3];
    const double s5 = m[2] * m[7] - m[6] * m[3];

    const double c5 = m[10] * m[15] - m[14] * m[11];
    const double c4 = m[9] * m[15] - m[13] * m[11];
    const double c3 = m[9] * m[14] - m[13] * m[10];
    const double c2 = m[8] * m[15] - m[12] * m[11];
    const double c1 = m[8] * m[14] - m[12] * m[10];
    const double c0 = m[8] * m[13] - m[12] * m[9];

    const double Determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Each output element is its cofactor times this single reciprocal, and the product is rounded
    // once to f32 at the end.
    const double InvDet = 1.0 / Determinant;

    // This is the adjugate, row by row: r[4 * i + j] is the cofactor for output element (i, j),
    // built only from the s and c minors and the elements of M.
    const double r[16] = {
        m[5] * c5 - m[6] * c4 + m[7] * c3,     -m[1] * c5 + m[2] * c4 - m[3] * c3,
        m[13] * s5 - m[14] * s4 + m[15] * s3,  -m[9] * s5 + m[10] * s4 - m[11] * s3,

        -m[4] * c5 + m[6] * c2 - m[7] * c1,    m[0] * c5 - m[2] * c2 + m[3] * c1,
        -m[12] * s5 + m[14] * s2 - m[15] * s1, m[8] * s5 - m[10] * s2 + m[11] * s1,

        m[4] * c4 - m[5] * c2 + m[7] * c0,     -m[0] * c4 + m[1] * c2 - m[3] * c0,
        m[12] * s4 - m[13] * s2 + m[15] * s0,  -m[8] * s4 + m[9] * s2 - m[11] * s0,

        -m[4] * c3 + m[5] * c1 - m[6] * c0,    m[0] * c3 - m[1] * c1 + m[2] * c0,
        -m[12] * s3 + m[13] * s1 - m[14] * s0, m[8] * s3 - m[9] * s1 + m[10] * s0,
    };

    BenchMatrix Out;
    for (int i = 0; i < 16; ++i)
    {
        Out.M[i / 4][i % 4] = static_cast<float>(r[i] * InvDet);
    }
    return Out;
}

BenchMatrix BenchMatrix::Turned(std::int64_t W, std::int64_t X, std::int64_t Y, std::int64_t Z, float TX, float TY,
                                float TZ)
{
    // N is the squared length of the unnormalised quaternion. It must be at least 1 so the
    // division is defined, and below 2^24 so that N and every numerator convert to f32 exactly.
    // MakeWorld draws each component from -1000 to 1000, so N is at most 4000000, and it is zero
    // only when all four draws are zero, which throws.
    const std::int64_t N = W * W + X * X + Y * Y + Z * Z;
    if (N <= 0 || N >= (std::int64_t{1} << 24))
    {
        throw std::logic_error("benchmark section rotation out of range");
    }
    // Element (r, c) maps local axis r to game axis c: the column-vector rotation matrix transposed.
    // Every numerator is an integer of magnitude at most N, so each element is one f32 division of
    // two exact values.
    const std::int64_t Numerators[3][3] = {
        {W * W + X * X - Y * Y - Z * Z, 2 * (X * Y + W * Z), 2 * (X * Z - W * Y)},
        {2 * (X * Y - W * Z), W * W - X * X + Y * Y - Z * Z, 2 * (Y * Z + W * X)},
        {2 * (X * Z + W * Y), 2 * (Y * Z - W * X), W * W - X * X - Y * Y + Z * Z},
    };
    // For example, W = 1, Z = 1, X = Y = 0 gives N = 2, row 0 = (0, 2, 0) / 2 = (0, 1, 0) and row
    // 1 = (-1, 0, 0), so local X maps to game Y. W = 1 alone gives N = 1 and the identity.
    const float Denominator = static_cast<float>(N);
    // Value-initialised so that the fourth column of rows 0 to 2 stays zero.
    BenchMatrix Out{};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            Out.M[r][c] = static_cast<float>(Numerators[r][c]) / Denominator;
        }
    }
    Out.M[3][0] = TX;
    Out.M[3][1] = TY;
    Out.M[3][2] = TZ;
    Out.M[3][3] = 1.f;
    return Out;
}

BenchPoint TransformPosition(const BenchPoint& P, const BenchMatrix& M)
{
    const float W = 1.f;
    // The explicit parentheses fix the f32 summation order. Regrouping them can change the rounded
    // result and lose the bit-for-bit agreement with the job's order.
    return BenchPoint{((P.X * M.M[0][0] + P.Y * M.M[1][0]) + P.Z * M.M[2][0]) + W * M.M[3][0],
                      ((P.X * M.M[0][1] + P.Y * M.M[1][1]) + P.Z * M.M[2][1]) + W * M.M[3][1],
                      ((P.X * M.M[0][2] + P.Y * M.M[1][2]) + P.Z * M.M[2][2]) + W * M.M[3][2]};
}

namespace
{
// How a world is drawn. Section k sits at (SpacingX * (k % SectionsPerRow), SpacingY * ((k / SectionsPerRow) %
// RowsPerLayer), SpacingZ * (k / (SectionsPerRow * RowsPerLayer))), turned about an axis of its own when bTurned;
// its components' centres lie within +-CentreXY on X and Y and +-CentreZ on Z.
struct WorldRecipe
{
    const char* Name;
    std::uint64_t Seed;
    int NumSections;
    int ComponentsPerSection;
    int SectionsPerRow;
    int RowsPerLayer;
    std::int64_t SpacingX;
    std::int64_t SpacingY;
    std::int64_t SpacingZ;
    bool bTurned; // each section's rotation drawn before the components, as four quaternion components
    std::int64_t CentreXY;
    std::int64_t CentreZ;
    std::int64_t HalfSizeMin;
    std::int64_t HalfSizeMax;
    std::int64_t QueryJitter; // a query lies within +-QueryJitter of a component centre per axis
    float Radius;
    bool bQueryInOwnSection; // false: every query is given in section 0's space
    // The total hits over all queries expected for this world; it is copied into
    // BenchWorld::ExpectedChecksum.
    std::int64_t ExpectedChecksum;
};

// The positional initialisers follow WorldRecipe's field order, so adding or reordering a field
// silently shifts every later value. W1 is one row of eight sections spaced on X only, and W3 lays
// its 32 sections out as 4 x 4 x 2.
constexpr WorldRecipe W1Recipe{"W1",  0x5EED, 8,    16384, 8,   1,    40000,  0,     0,
                               false, 30000,  2000, 25,    400, 1000, 2000.f, false, 288240};
constexpr WorldRecipe W2Recipe{"W2",  0x5EED2, 128,  1024, 16,  8,    8000,   8000, 0,
                               false, 6000,    1000, 25,   400, 1000, 2000.f, true, 916902};
constexpr WorldRecipe W3Recipe{"W3", 0x5EED3, 32,   4096, 4,   4,    9000,   9000, 9000,
                               true, 6000,    6000, 25,   400, 1000, 2000.f, true, 901354};

// Whole numbers below 2^24 in magnitude convert to f32 exactly.
float ExactFloat(std::int64_t Value)
{
    // The bounds are exclusive: values up to 2^24 - 1 in magnitude pass and convert exactly, while
    // anything at or beyond 2^24 throws instead of rounding silently. W1's largest query X, 7 *
    // 40000 + 30000 + 1000 = 311000, is well inside.
    if (Value <= -(std::int64_t{1} << 24) || Value >= (std::int64_t{1} << 24))
    {
        throw std::logic_error("benchmark world coordinate not exact in f32");
    }
    return static_cast<float>(Value);
}

FXCollisionFilterInfo MakeFilter(std::int32_t Group, std::uint64_t OwnerId, std::uint32_t ChannelMask)
{
    FXCollisionFilterInfo Filter{};
    Filter.CollisionGroup = Group;
    Filter.SetOwnerId(OwnerId);
    Filter.ChannelMask = ChannelMask;
    return Filter;
}

BenchWorld MakeWorld(const WorldRecipe& Recipe)
{
    SplitMix64 Random(Recipe.Seed);
    BenchWorld World;
    World.Name = Recipe.Name;
    World.ExpectedChecksum = Recipe.ExpectedChecksum;
    // Query group 0 may report every group; no other row is used.
    std::memset(&World.GroupSetup, 0, sizeof(World.GroupSetup));
    World.GroupSetup.Rows[0] = 0xFFFFFFFFu;
    World.SecondaryGroupSetup = World.GroupSetup;

    struct Offset
    {
        std::int64_t X;
        std::int64_t Y;
        std::int64_t Z;
    };
    std::vector<Offset> SectionOffsets;
    // For W3 this is 4 * 4 = 16, so section 21 sits at column 21 % 4 = 1, row (21 / 4) % 4 = 1 and
    // layer 21 / 16 = 1.
    const int SectionsPerLayer = Recipe.SectionsPerRow * Recipe.RowsPerLayer;
    for (int k = 0; k < Recipe.NumSections; ++k)
    {
        const Offset O{Recipe.SpacingX * (k % Recipe.SectionsPerRow),
                       Recipe.SpacingY * ((k / Recipe.SectionsPerRow) % Recipe.RowsPerLayer),
                       Recipe.SpacingZ * (k / SectionsPerLayer)};
        SectionOffsets.push_back(O);
        // Untranslated worlds draw nothing in this loop, so their component draws start at the
        // stream's first value.
        if (!Recipe.bTurned)
        {
            // A pure translation: its inverse is the translation negated, exactly.
            World.Sections.push_back(
                BenchSection{BenchMatrix::Translation(ExactFloat(O.X), ExactFloat(O.Y), ExactFloat(O.Z)),
                             BenchMatrix::Translation(ExactFloat(-O.X), ExactFloat(-O.Y), ExactFloat(-O.Z)),
                             k * Recipe.ComponentsPerSection, Recipe.ComponentsPerSection});
            continue;
        }
        // Each turned section takes four draws, in W, X, Y, Z order, all before any component is
        // drawn.
        const std::int64_t W = Random.RandInt(-1000, 1000);
        const std::int64_t X = Random.RandInt(-1000, 1000);
        const std::int64_t Y = Random.RandInt(-1000, 1000);
        const std::int64_t Z = Random.RandInt(-1000, 1000);
        const BenchMatrix Matrix = BenchMatrix::Turned(W, X, Y, Z, ExactFloat(O.X), ExactFloat(O.Y), ExactFloat(O.Z));
        World.Sections.push_back(BenchSection{Matrix, InvertedLikeJob(Matrix), k * Recipe.ComponentsPerSection,
                                              Recipe.ComponentsPerSection});
    }

    // Components, drawn cx, cy, cz, hx, hy, hz for each in global order.
    struct Centre
    {
        std::int64_t X;
        std::int64_t Y;
        std::int64_t Z;
    };
    std::vector<Centre> Centres;
    for (int k = 0; k < Recipe.NumSections; ++k)
    {
        for (int i = 0; i < Recipe.ComponentsPerSection; ++i)
        {
            // g is the component's global index. Actor and owner id are g + 1, so they start at 1,
            // while queries use owner 0.
            const std::int64_t g = std::int64_t{k} * Recipe.ComponentsPerSection + i;
            // Braced initialisation evaluates its elements left to right, which pins the draw
            // order to cx, cy, cz; as function arguments the order would be unspecified.
            const Centre C{Random.RandInt(-Recipe.CentreXY, Recipe.CentreXY),
                           Random.RandInt(-Recipe.CentreXY, Recipe.CentreXY),
                           Random.RandInt(-Recipe.CentreZ, Recipe.CentreZ)};
            // HalfSizeMin is 25 in every recipe, so C - H < C + H on each axis and every box is
            // non-empty.
            const std::int64_t HX = Random.RandInt(Recipe.HalfSizeMin, Recipe.HalfSizeMax);
            const std::int64_t HY = Random.RandInt(Recipe.HalfSizeMin, Recipe.HalfSizeMax);
            const std::int64_t HZ = Random.RandInt(Recipe.HalfSizeMin, Recipe.HalfSizeMax);
            Centres.push_back(C);
            World.Components.push_back(
                BenchComponent{{ExactFloat(C.X - HX), ExactFloat(C.Y - HY), ExactFloat(C.Z - HZ)},
                               {ExactFloat(C.X + HX), ExactFloat(C.Y + HY), ExactFloat(C.Z + HZ)},
                               k,
                               MakeFilter(0, static_cast<std::uint64_t>(g + 1), 1u),
                               static_cast<std::uint64_t>(g + 1)});
        }
    }

    // Queries, drawn after all components: a component, then the jitter X, Y, Z in that order.
    constexpr int NumQueries = 4096;
    for (int j = 0; j < NumQueries; ++j)
    {
        // Queries visit sections round-robin: with W1's 8 sections, query 9 uses section 1, and
        // the component within that section is drawn at random.
        const int s = j % Recipe.NumSections;
        const std::int64_t i = Random.RandInt(0, Recipe.ComponentsPerSection - 1);
        const Centre& C = Centres[static_cast<std::size_t>(std::int64_t{s} * Recipe.ComponentsPerSection + i)];
        std::int64_t X = C.X + Random.RandInt(-Recipe.QueryJitter, Recipe.QueryJitter);
        std::int64_t Y = C.Y + Random.RandInt(-Recipe.QueryJitter, Recipe.QueryJitter);
        std::int64_t Z = C.Z + Random.RandInt(-Recipe.QueryJitter, Recipe.QueryJitter);
        std::int32_t RelativeSection = s;
        // Applies to W1 only. The location is moved by section s's offset so that it is expressed
        // in section 0's space. Section 0's offset is (0, 0, 0) because k = 0 zeroes every term,
        // so for example s = 3 adds 120000 on X.
        if (!Recipe.bQueryInOwnSection)
        {
            // Given in section 0's space, which sits at the origin.
            X += SectionOffsets[static_cast<std::size_t>(s)].X - SectionOffsets[0].X;
            Y += SectionOffsets[static_cast<std::size_t>(s)].Y - SectionOffsets[0].Y;
            Z += SectionOffsets[static_cast<std::size_t>(s)].Z - SectionOffsets[0].Z;
            RelativeSection = 0;
        }
        // CheckFlags 0 leaves bit 24 clear, so GroupSetup is the one chosen. The query filter is
        // group 0, owner 0, channel 1, matching the components' group and channel.
        World.Queries.push_back(BenchQuery{
            {ExactFloat(X), ExactFloat(Y), ExactFloat(Z)}, Recipe.Radius, RelativeSection, 0u, MakeFilter(0, 0, 1u)});
    }
    return World;
}
} // namespace

BenchWorld MakeWorldW1()
{
    return MakeWorld(W1Recipe);
}

BenchWorld MakeWorldW2()
{
    return MakeWorld(W2Recipe);
}

BenchWorld MakeWorldW3()
{
    return MakeWorld(W3Recipe);
}

BenchWorld MakeWorldByName(std::string_view Name)
{
    if (Name == "W1")
    {
        return MakeWorldW1();
    }
    if (Name == "W2")
    {
        return MakeWorldW2();
    }
    if (Name == "W3")
    {
        return MakeWorldW3();
    }
    // Any other name yields a default world, and its empty Name tells the caller the lookup
    // failed.
    return BenchWorld{};
}

std::vector<BenchWorld> MakeAllWorlds()
{
    std::vector<BenchWorld> Worlds;
    Worlds.push_back(MakeWorldW1());
    Worlds.push_back(MakeWorldW2());
    Worlds.push_back(MakeWorldW3());
    return Worlds;
}
} // namespace xbench
