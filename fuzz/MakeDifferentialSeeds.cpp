// Writes the differential target's seed corpus, or checks it: one small input per feature the target
// must reach from its first run. Each seed is the first random byte string (from fixed seeds, short
// ones first) whose decoded check has the feature; any bytes decode, so no encoder is needed. The
// check mode, a CTest test, makes sure every stored seed still has its feature when the decoder
// changes (then write the seeds again).
//
//   MakeDifferentialSeeds fuzz/corpus/differential           write the seeds
//   MakeDifferentialSeeds --check fuzz/corpus/differential   check the stored seeds

#include "FuzzedCheck.h"
#include "OutputFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/// A decoded input with its reference answer.
struct Decoded
{
    xfuzz::FuzzedCheck Check;
    std::vector<xtest::ReferenceHit> Hits;

    explicit Decoded(std::span<const std::uint8_t> Bytes)
        : Check(xfuzz::DecodeCheck(Bytes))
        , Hits(xtest::ReferenceRadiusCheck(Check.World, Check.Query))
    {
    }

    bool Transforms() const { return (Check.Query.CheckFlags & CF_NoSectionTransform) == 0; }
    INT Relative() const { return Check.Query.FloatingSectionCheckIsRelativeTo; }
    bool AnyHitFromAnotherSection() const
    {
        for (const xtest::ReferenceHit& Hit : Hits)
        {
            if (Hit.Section != Relative())
            {
                return true;
            }
        }
        return false;
    }
    /// How many hits the same query finds with Change applied to it.
    std::size_t HitsWith(const std::function<void(xhost::RadiusQuery&)>& Change) const
    {
        xhost::RadiusQuery Query = Check.Query;
        Change(Query);
        return xtest::ReferenceRadiusCheck(Check.World, Query).size();
    }
};

struct Feature
{
    const char* Name;
    std::function<bool(const Decoded&)> Has;
};

const std::vector<Feature>& Features()
{
    static const std::vector<Feature> List{
        {"overflow-transformed",
         [](const Decoded& D) { return D.Hits.size() > 64 && D.Transforms() && D.AnyHitFromAnotherSection(); }},
        {"overflow-telemetry-without-sink",
         [](const Decoded& D) { return D.Hits.size() > 64 && D.Check.bTelemetry && !D.Check.bMessageSink; }},
        {"distinct-times-transformed",
         [](const Decoded& D) {
             std::set<float> Times;
             for (const xtest::ReferenceHit& Hit : D.Hits)
             {
                 Times.insert(Hit.Time);
             }
             return D.Hits.size() >= 8 && D.Hits.size() <= 64 && Times.size() == D.Hits.size() && D.Transforms() &&
                    D.AnyHitFromAnotherSection();
         }},
        {"radius-zero", [](const Decoded& D) { return D.Check.Query.Radius == 0.f && !D.Hits.empty(); }},
        {"no-transform-no-matrices",
         [](const Decoded& D) {
             return !D.Transforms() && D.Check.World.Layout.Matrices.empty() && D.AnyHitFromAnotherSection();
         }},
        {"secondary-groups",
         [](const Decoded& D) {
             return (D.Check.Query.CheckFlags & CF_UseSecondaryGroupSetup) != 0 && !D.Hits.empty() &&
                    D.HitsWith([](xhost::RadiusQuery& Q) { Q.CheckFlags &= ~CF_UseSecondaryGroupSetup; }) !=
                        D.Hits.size();
         }},
        {"owner-and-channel-filter",
         [](const Decoded& D) {
             return D.Check.Query.OwnerId != 0 && !D.Hits.empty() && D.HitsWith([](xhost::RadiusQuery& Q) {
                 Q.OwnerId = 0;
                 Q.ChannelMask = ~0u;
             }) > D.Hits.size();
         }},
        {"deepest-octree",
         [](const Decoded& D) {
             if (D.Hits.empty() || D.Check.Options.MaxDepth != 13)
             {
                 return false;
             }
             const xgame::BuiltWorld World = xgame::BuiltWorld::Build(D.Check.World.Layout, D.Check.Options);
             for (const xgame::BuiltOctree& Octree : World.Octrees())
             {
                 if (Octree.GetStats().Depth >= 8) // the builder folds shallow work into fewer levels
                 {
                     return true;
                 }
             }
             return false;
         }},
        {"one-section-in-two-slots",
         [](const Decoded& D) {
             // Actors are numbered per component unless shared: find the slots the hits came from.
             std::set<std::pair<INT, int>> SectionSlots;
             for (const xgame::OctreeDesc& Octree : D.Check.World.Layout.Octrees)
             {
                 for (const xgame::ComponentDesc& Component : Octree.Components)
                 {
                     for (const xtest::ReferenceHit& Hit : D.Hits)
                     {
                         if (Hit.Actor == Component.Owner && Component.Owner >= 1000 && Hit.Section != D.Relative())
                         {
                             SectionSlots.insert({Octree.FloatingSectionIndex, Octree.Slot});
                         }
                     }
                 }
             }
             std::set<INT> Sections;
             for (const auto& [Section, Slot] : SectionSlots)
             {
                 if (!Sections.insert(Section).second)
                 {
                     return D.Transforms();
                 }
             }
             return false;
         }},
        {"empty-world",
         [](const Decoded& D) {
             for (const xgame::OctreeDesc& Octree : D.Check.World.Layout.Octrees)
             {
                 if (!Octree.Components.empty())
                 {
                     return false;
                 }
             }
             return D.Check.World.Layout.Octrees.size() >= 2;
         }},
    };
    return List;
}

/// The first random byte string (short ones first) whose check has the feature.
std::vector<std::uint8_t> FindSeed(std::size_t FeatureIndex, const Feature& Wanted)
{
    for (std::uint64_t Attempt = 0; Attempt < 2'000'000; ++Attempt)
    {
        std::mt19937_64 Random(FeatureIndex * 1'000'003u + Attempt);
        const std::size_t Length = 4 + Random() % (16 + Attempt / 64 % 600);
        std::vector<std::uint8_t> Bytes(Length);
        for (std::uint8_t& Byte : Bytes)
        {
            Byte = static_cast<std::uint8_t>(Random());
        }
        if (Wanted.Has(Decoded(Bytes)))
        {
            return Bytes;
        }
    }
    return {};
}

int Write(const fs::path& Folder)
{
    fs::create_directories(Folder);
    for (std::size_t Index = 0; Index < Features().size(); ++Index)
    {
        const Feature& Wanted = Features()[Index];
        const std::vector<std::uint8_t> Bytes = FindSeed(Index, Wanted);
        if (Bytes.empty())
        {
            std::fprintf(stderr, "no input found with the feature %s\n", Wanted.Name);
            return 1;
        }
        try
        {
            xfiles::WriteWholeFile((Folder / Wanted.Name).string(),
                                   std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
        }
        catch (const std::exception& Error)
        {
            std::fprintf(stderr, "%s\n", Error.what());
            return 1;
        }
        std::printf("%s: %zu bytes\n", Wanted.Name, Bytes.size());
    }
    return 0;
}

int Check(const fs::path& Folder)
{
    int Failures = 0;
    for (const Feature& Wanted : Features())
    {
        std::ifstream In(Folder / Wanted.Name, std::ios::binary);
        const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        if (!In.is_open() || !Wanted.Has(Decoded(Bytes)))
        {
            std::fprintf(stderr, "seed %s is missing or lacks its feature: write the seeds again\n", Wanted.Name);
            ++Failures;
        }
    }
    std::printf("%zu seeds checked, %d failed\n", Features().size(), Failures);
    return Failures == 0 ? 0 : 1;
}
} // namespace

int main(int Argc, char** Argv)
{
    const std::vector<std::string> Args(Argv + 1, Argv + Argc);
    constexpr const char* Usage = "usage: MakeDifferentialSeeds [--check] <corpus folder>\n";
    if (Args.size() == 1 && (Args[0] == "--help" || Args[0] == "-h"))
    {
        std::printf("%s", Usage);
        return 0;
    }
    // A folder is never taken from something that looks like an option: a mistyped flag would
    // otherwise become a folder full of seeds.
    if (Args.size() == 1 && !Args[0].starts_with('-'))
    {
        return Write(Args[0]);
    }
    if (Args.size() == 2 && Args[0] == "--check" && !Args[1].starts_with('-'))
    {
        return Check(Args[1]);
    }
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
