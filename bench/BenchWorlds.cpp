#include "BenchWorlds.h"

#include <cstring>
#include <stdexcept>

namespace xbench
{
std::uint64_t SplitMix64::Next()
{
    m_state += 0x9E3779B97F4A7C15ull;
    std::uint64_t Z = m_state;
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    return Z ^ (Z >> 31);
}

std::int64_t SplitMix64::RandInt(std::int64_t Low, std::int64_t High)
{
    return Low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(High - Low + 1));
}

BenchMatrix BenchMatrix::Translation(float X, float Y, float Z)
{
    return BenchMatrix{{{1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, 0.f}, {X, Y, Z, 1.f}}};
}

BenchPoint TransformPosition(const BenchPoint& P, const BenchMatrix& M)
{
    const float W = 1.f;
    return BenchPoint{((P.X * M.M[0][0] + P.Y * M.M[1][0]) + P.Z * M.M[2][0]) + W * M.M[3][0],
                      ((P.X * M.M[0][1] + P.Y * M.M[1][1]) + P.Z * M.M[2][1]) + W * M.M[3][1],
                      ((P.X * M.M[0][2] + P.Y * M.M[1][2]) + P.Z * M.M[2][2]) + W * M.M[3][2]};
}

namespace
{
// How a world is drawn. Section k sits at (SpacingX * (k % SectionsPerRow), SpacingY * (k / SectionsPerRow), 0)
// with no rotation; its components' centres lie within +-CentreXY on X and Y and +-CentreZ on Z.
struct WorldRecipe
{
    const char* Name;
    std::uint64_t Seed;
    int NumSections;
    int ComponentsPerSection;
    int SectionsPerRow;
    std::int64_t SpacingX;
    std::int64_t SpacingY;
    std::int64_t CentreXY;
    std::int64_t CentreZ;
    std::int64_t HalfSizeMin;
    std::int64_t HalfSizeMax;
    std::int64_t QueryJitter; // a query lies within +-QueryJitter of a component centre per axis
    float Radius;
    bool bQueryInOwnSection; // false: every query is given in section 0's space
    std::int64_t ExpectedChecksum;
};

constexpr WorldRecipe W1Recipe{"W1", 0x5EED, 8, 16384, 8, 40000, 0, 30000, 2000, 25, 400, 1000, 2000.f, false, 288240};
constexpr WorldRecipe W2Recipe{"W2", 0x5EED2, 128, 1024, 16,     8000, 8000,  6000,
                               1000, 25,      400, 1000, 2000.f, true, 916902};

// Whole numbers below 2^24 in magnitude convert to f32 exactly.
float ExactFloat(std::int64_t Value)
{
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
    };
    std::vector<Offset> SectionOffsets;
    for (int k = 0; k < Recipe.NumSections; ++k)
    {
        const Offset O{Recipe.SpacingX * (k % Recipe.SectionsPerRow), Recipe.SpacingY * (k / Recipe.SectionsPerRow)};
        SectionOffsets.push_back(O);
        // A pure translation: its inverse is the translation negated, exactly.
        World.Sections.push_back(BenchSection{BenchMatrix::Translation(ExactFloat(O.X), ExactFloat(O.Y), 0.f),
                                              BenchMatrix::Translation(ExactFloat(-O.X), ExactFloat(-O.Y), 0.f),
                                              k * Recipe.ComponentsPerSection, Recipe.ComponentsPerSection});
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
            const std::int64_t g = std::int64_t{k} * Recipe.ComponentsPerSection + i;
            const Centre C{Random.RandInt(-Recipe.CentreXY, Recipe.CentreXY),
                           Random.RandInt(-Recipe.CentreXY, Recipe.CentreXY),
                           Random.RandInt(-Recipe.CentreZ, Recipe.CentreZ)};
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
        const int s = j % Recipe.NumSections;
        const std::int64_t i = Random.RandInt(0, Recipe.ComponentsPerSection - 1);
        const Centre& C = Centres[static_cast<std::size_t>(std::int64_t{s} * Recipe.ComponentsPerSection + i)];
        std::int64_t X = C.X + Random.RandInt(-Recipe.QueryJitter, Recipe.QueryJitter);
        std::int64_t Y = C.Y + Random.RandInt(-Recipe.QueryJitter, Recipe.QueryJitter);
        const std::int64_t Z = C.Z + Random.RandInt(-Recipe.QueryJitter, Recipe.QueryJitter);
        std::int32_t RelativeSection = s;
        if (!Recipe.bQueryInOwnSection)
        {
            // Given in section 0's space, which sits at the origin.
            X += SectionOffsets[static_cast<std::size_t>(s)].X - SectionOffsets[0].X;
            Y += SectionOffsets[static_cast<std::size_t>(s)].Y - SectionOffsets[0].Y;
            RelativeSection = 0;
        }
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

std::vector<BenchWorld> MakeAllWorlds()
{
    std::vector<BenchWorld> Worlds;
    Worlds.push_back(MakeWorldW1());
    Worlds.push_back(MakeWorldW2());
    return Worlds;
}
} // namespace xbench
