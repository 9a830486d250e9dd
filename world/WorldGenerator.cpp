#include "WorldGenerator.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace xworld
{
namespace
{
/// Draws from the engine by fixed arithmetic: std's distributions differ between libraries.
class Draw
{
public:
    explicit Draw(std::uint64_t Seed)
        : m_engine(Seed)
    {
    }

    /// Uniform in [0, 1).
    double Unit() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }
    float Between(float Low, float High) { return static_cast<float>(Low + (High - Low) * Unit()); }
    /// Uniform in Low .. High, both included (a negligible modulo bias).
    std::uint64_t Integer(std::uint64_t Low, std::uint64_t High) { return Low + m_engine() % (High - Low + 1); }
    bool Chance(double Probability) { return Unit() < Probability; }

private:
    std::mt19937_64 m_engine;
};

/// A box around a random point of the region: mostly small, now and then large.
Component RandomBox(Draw& Random, float HalfWidth, float Height)
{
    const float Center[3] = {Random.Between(-HalfWidth, HalfWidth), Random.Between(-HalfWidth, HalfWidth),
                             Random.Between(0.f, Height)};
    const float MaxSize = Random.Chance(0.05) ? 40.f : 6.f;
    float Min[3], Max[3];
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        const float Half = 0.5f * Random.Between(0.25f, MaxSize);
        Min[Axis] = Center[Axis] - Half;
        Max[Axis] = Center[Axis] + Half;
    }
    Component Box;
    Box.Min = XVector3{Min[0], Min[1], Min[2]};
    Box.Max = XVector3{Max[0], Max[1], Max[2]};
    Box.Group = static_cast<INT>(Random.Integer(0, 3));
    Box.Channels = static_cast<UINT>(Random.Integer(1, 15));
    return Box;
}
} // namespace

World GenerateWorld(const GenerateOptions& Options)
{
    if (Options.Sections < 1 || Options.Sections > MaxSections)
    {
        throw std::invalid_argument("the number of sections must lie within 1 .. 128, not " +
                                    std::to_string(Options.Sections));
    }
    const auto SectionCount = static_cast<std::size_t>(Options.Sections);
    // The ground takes half of the components when there are floating sections; they share the rest.
    const std::size_t GroundShare = SectionCount == 1 ? Options.Components : Options.Components / 2;
    const std::size_t FloatingShare = Options.Components - GroundShare;
    if (GroundShare > MaxComponentsPerSection ||
        (SectionCount > 1 && FloatingShare / (SectionCount - 1) + 1 > MaxComponentsPerSection))
    {
        throw std::invalid_argument("too many components: at most " + std::to_string(MaxComponentsPerSection) +
                                    " per section");
    }

    Draw Random(Options.Seed);
    World Out;
    QWORD NextActor = 1;
    for (std::size_t Number = 0; Number < SectionCount; ++Number)
    {
        Section Each;
        Each.Index = static_cast<INT>(Number);
        std::size_t Count = GroundShare;
        float HalfWidth = GeneratedGroundHalfWidth, Height = 100.f;
        QWORD Owner = 0;
        if (Number == 0)
        {
            Each.Name = "ground";
        }
        else
        {
            Each.Name = "floating " + std::to_string(Number);
            Count = FloatingShare / (SectionCount - 1) + (Number <= FloatingShare % (SectionCount - 1) ? 1 : 0);
            // Roughly the same density whatever the count: sqrt(Count) x 1.5 across, 40 at least.
            const double Across = std::clamp(1.5 * std::sqrt(static_cast<double>(Count)), 40.0,
                                             static_cast<double>(GeneratedGroundHalfWidth));
            HalfWidth = static_cast<float>(Across) * Random.Between(0.8f, 1.2f);
            Height = Random.Between(10.f, 60.f);
            Each.Placement.Translation = XVector3{Random.Between(-GeneratedGroundHalfWidth, GeneratedGroundHalfWidth),
                                                  Random.Between(-GeneratedGroundHalfWidth, GeneratedGroundHalfWidth),
                                                  Random.Between(0.f, 50.f)};
            // Mostly a turn about the vertical, tilted a little; a tenth of the sections any way at all.
            const bool bAnyAxis = Random.Chance(0.1);
            Each.Placement.Rotation = Rotation{XVector3{Random.Between(bAnyAxis ? -1.f : -0.1f, bAnyAxis ? 1.f : 0.1f),
                                                        Random.Between(bAnyAxis ? -1.f : -0.1f, bAnyAxis ? 1.f : 0.1f),
                                                        bAnyAxis ? Random.Between(-1.f, 1.f) : 1.f},
                                               std::round(Random.Unit() * 3600.0) / 10.0};
            if (Each.Placement.Rotation->Axis.X == 0.f && Each.Placement.Rotation->Axis.Y == 0.f &&
                Each.Placement.Rotation->Axis.Z == 0.f)
            {
                Each.Placement.Rotation->Axis.Z = 1.f;
            }
            // A third of the floating sections are vessels whose parts carry the vessel as owner.
            Owner = Random.Chance(1.0 / 3.0) ? 1000000 + Number : 0;
        }
        Each.Components.reserve(Count);
        while (Each.Components.size() < Count)
        {
            // An actor has one to four components.
            const std::size_t Parts = std::min<std::size_t>(Count - Each.Components.size(), Random.Integer(1, 4));
            for (std::size_t Part = 0; Part < Parts; ++Part)
            {
                Component Box = RandomBox(Random, HalfWidth, Height);
                Box.Actor = NextActor;
                Box.OwnerId = Owner;
                Each.Components.push_back(Box);
            }
            ++NextActor;
        }
        Out.Sections.push_back(std::move(Each));
    }
    return Out;
}
} // namespace xworld
