// From a world to the job's records: slots, section indices, the matrix array, the filter fields and the
// actor the job reports; the built-world check; and generated worlds.

#include "ActorRadiusCheckJob.h"
#include "WorldBuild.h"
#include "WorldFile.h"
#include "WorldGenerator.h"
#include "WorldValidation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
using testing::Contains;
using testing::HasSubstr;

// Section 0 holds a crate; section 3, turned a quarter about Z and moved to (10, 0, 0), holds a buoy
// (group 2, owner 99, channels 6); section 5 is empty and placed by a matrix.
const char* const Yard = R"({
  "sections": [
    {"index": 0, "name": "ground", "components": [{"actor": 7, "min": [0, 0, 0], "max": [1, 2, 3]}]},
    {"index": 3, "translation": [10, 0, 0], "rotation": {"axis": [0, 0, 1], "degrees": 90},
     "components": [{"actor": 8, "min": [-1, -1, -1], "max": [3, 1, 1], "group": 2, "owner": 99, "channels": 6}]},
    {"index": 5, "matrix": [[0, 0, 1, 0], [0, 1, 0, 0], [-1, 0, 0, 0], [5, 6, 7, 1]]}
  ]
})";

xworld::World LoadYard()
{
    xworld::WorldLoad Load = xworld::ParseWorld(Yard, "yard.json");
    EXPECT_TRUE(Load) << Load.Error.Message();
    return std::move(*Load.Loaded);
}

bool IsIdentity(const XMatrix44& M)
{
    const XMatrix44 I = xworld::IdentityMatrix();
    return std::memcmp(&M, &I, sizeof(M)) == 0;
}

TEST(WorldLayout, OneOctreePerSectionInTheSlotOfItsIndex)
{
    const xgame::WorldLayout Layout = xworld::MakeWorldLayout(LoadYard());
    ASSERT_EQ(Layout.Octrees.size(), 3u);
    const int Slots[] = {0, 3, 5};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Layout.Octrees[i].Slot, Slots[i]);
        EXPECT_EQ(Layout.Octrees[i].FloatingSectionIndex, Slots[i]);
    }
    // Matrices up to the highest index; identity where no section is.
    ASSERT_EQ(Layout.Matrices.size(), 6u);
    for (const std::size_t Gap : {0u, 1u, 2u, 4u})
    {
        EXPECT_TRUE(IsIdentity(Layout.Matrices[Gap])) << Gap;
    }
    EXPECT_EQ(Layout.Matrices[3].M[0][1], 1.f);
    EXPECT_EQ(Layout.Matrices[3].M[3][0], 10.f);
    EXPECT_EQ(Layout.Matrices[5].M[3][2], 7.f);

    const xgame::ComponentDesc& Buoy = Layout.Octrees[1].Components.at(0);
    EXPECT_EQ(Buoy.Owner, 8u); // the actor the job reports
    EXPECT_EQ(Buoy.Filter.OwnerId(), 99u);
    EXPECT_EQ(Buoy.Filter.CollisionGroup, 2);
    EXPECT_EQ(Buoy.Filter.ChannelMask, 6u);
    EXPECT_EQ(Buoy.Max.X, 3.f);
}

// The built yard through the module: each field of the world does what its name says.
class WorldThroughTheJob : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
    }
    static void TearDownTestSuite() { Module.reset(); }

    struct Output
    {
        alignas(16) FXActorRadiusCheckResultList List;
    };

    static std::unique_ptr<Output> Run(const xgame::BuiltWorld& Built, const xhost::RadiusQuery& Query)
    {
        auto Out = std::make_unique<Output>();
        xhost::RunRadiusCheckJob(*Module, {&Built.Manager(), Built.Matrices()}, Query, Out->List);
        return Out;
    }

    static std::unique_ptr<xhost::LoadedModule> Module;
};
std::unique_ptr<xhost::LoadedModule> WorldThroughTheJob::Module;

TEST_F(WorldThroughTheJob, PlacementFilterAndActorReachTheJob)
{
    const xworld::World W = LoadYard();
    const xgame::BuiltWorld Built = xworld::BuildWorld(W);
    // The buoy spans x -1 .. 3 in section 3; turned a quarter it spans y -1 .. 3 around x = 10 in game
    // space. From (10, 4.5, 0) in section 0's space its nearest point is 1.5 away.
    xhost::RadiusQuery Query;
    Query.Location = {10, 4.5f, 0};
    Query.Radius = 2;
    Query.ChannelMask = 0x4;
    const auto Found = Run(Built, Query);
    ASSERT_EQ(Found->List.Num(), 1);
    const XActorCheckResult& Hit = Found->List.Results[0];
    EXPECT_EQ(Hit.Actor, 8u);
    EXPECT_EQ(Hit.Time, 0.5625f); // 1.5^2 / 2^2
    EXPECT_EQ(Hit.FloatingSectionIndex, 3);
    EXPECT_EQ(Hit.RelativeSectionIndex, 0);
    EXPECT_EQ(Hit.Location.X, 10.f); // the buoy's section origin, in section 0's space
    EXPECT_EQ(Hit.Location.Y, 0.f);

    xhost::RadiusQuery SameOwner = Query;
    SameOwner.OwnerId = 99;
    EXPECT_EQ(Run(Built, SameOwner)->List.Num(), 0);
    xhost::RadiusQuery OtherChannel = Query;
    OtherChannel.ChannelMask = 0x1;
    EXPECT_EQ(Run(Built, OtherChannel)->List.Num(), 0);

    // Asked from the buoy's own section, at the same game-space point: (4.5, 0, 0) there.
    xhost::RadiusQuery FromSection3 = Query;
    FromSection3.Location = {4.5f, 0, 0};
    FromSection3.FloatingSectionCheckIsRelativeTo = 3;
    const auto Again = Run(Built, FromSection3);
    ASSERT_EQ(Again->List.Num(), 1);
    EXPECT_EQ(Again->List.Results[0].Time, 0.5625f);
    EXPECT_EQ(Again->List.Results[0].RelativeSectionIndex, 3);
}

TEST_F(WorldThroughTheJob, GroupMatricesOfTheWorldAreUsed)
{
    xworld::World W = LoadYard();
    // Primary: group 0 sees nothing; secondary: group 0 sees group 2 only.
    W.PrimaryGroups.Rows[0] = 0;
    W.SecondaryGroups.Rows[0] = 1u << 2;
    const xgame::BuiltWorld Built = xworld::BuildWorld(W);
    xhost::RadiusQuery Query;
    Query.Location = {0.5f, 1, 1};
    Query.Radius = 100;
    Query.ChannelMask = 0xFFFFFFFFu;
    EXPECT_EQ(Run(Built, Query)->List.Num(), 0);
    Query.CheckFlags = CF_UseSecondaryGroupSetup;
    const auto Found = Run(Built, Query);
    ASSERT_EQ(Found->List.Num(), 1);
    EXPECT_EQ(Found->List.Results[0].Actor, 8u);
}

// ---- The built-world check ----

TEST(CheckBuiltWorld, AFitWorldHasNoProblemsAndReportsItsSections)
{
    const xworld::World W = LoadYard();
    const xgame::BuiltWorld Built = xworld::BuildWorld(W);
    EXPECT_THAT(xworld::CheckBuiltWorld(W, Built), testing::IsEmpty());
    const auto Reports = xworld::ReportSections(W, Built);
    ASSERT_EQ(Reports.size(), 3u);
    EXPECT_EQ(Reports[1].Index, 3);
    EXPECT_EQ(Reports[1].Components, 1u);
    EXPECT_GE(Reports[1].Stats.NodeCount, 1);
    EXPECT_EQ(Reports[2].Components, 0u);
}

TEST(CheckBuiltWorld, FindsDamageInTheBuiltRecords)
{
    const xworld::World W = LoadYard();
    {
        xgame::BuiltWorld Built = xworld::BuildWorld(W);
        Built.MutableOctrees()[1].MutableRecord().FloatingSectionIndex = 4;
        EXPECT_THAT(xworld::CheckBuiltWorld(W, Built),
                    Contains("section 3: the octree in slot 3 has floating section index 4"));
    }
    {
        xgame::BuiltWorld Built = xworld::BuildWorld(W);
        Built.MutableOctrees()[0].MutableRecord().TotalNumComponents = 2;
        const auto Problems = xworld::CheckBuiltWorld(W, Built);
        EXPECT_THAT(Problems, Contains("section 0 (ground): the octree holds 2 components, the section 1"));
        // The octree validator sees the same count against the nodes.
        EXPECT_THAT(Problems, Contains(HasSubstr("section 0 (ground): TotalNumComponents is 2")));
    }
    {
        xgame::BuiltWorld Built = xworld::BuildWorld(W);
        Built.MutableOctrees()[1].MutableComponents()[0].FilterInfo.CollisionGroup = 31;
        EXPECT_THAT(xworld::CheckBuiltWorld(W, Built), Contains(HasSubstr("collision group 31 is outside 0 .. 28")));
    }
    {
        // A world that claims a section the built records do not hold.
        xworld::World More = W;
        More.Sections.push_back(xworld::Section{9, "late", {}, {}});
        const xgame::BuiltWorld Built = xworld::BuildWorld(W);
        const auto Problems = xworld::CheckBuiltWorld(More, Built);
        EXPECT_THAT(Problems, Contains("section 9 (late): manager slot 9 holds no octree of this world"));
        EXPECT_THAT(Problems, Contains("the matrix array holds 6 matrices, the sections need 10"));
    }
    {
        // The other way: records of a section the world does not have, and a wrong matrix.
        xworld::World Fewer = W;
        Fewer.Sections.pop_back();
        Fewer.Sections[1].Placement.Translation.X = 11;
        const xgame::BuiltWorld Built = xworld::BuildWorld(W);
        const auto Problems = xworld::CheckBuiltWorld(Fewer, Built);
        EXPECT_THAT(Problems, Contains("manager slot 5 holds an octree but the world has no section 5"));
        EXPECT_THAT(Problems, Contains("section 3: matrix 3 of the array is not the section's matrix"));
    }
}

// ---- Generated worlds ----

TEST(GeneratedWorld, SameSeedSameWorldAndEveryWorldIsFit)
{
    const std::string First = xworld::WorldToText(xworld::GenerateWorld({6, 2000, 42}));
    EXPECT_EQ(xworld::WorldToText(xworld::GenerateWorld({6, 2000, 42})), First);
    EXPECT_NE(xworld::WorldToText(xworld::GenerateWorld({6, 2000, 43})), First);

    for (const xworld::GenerateOptions Options :
         {xworld::GenerateOptions{1, 0, 1}, xworld::GenerateOptions{1, 777, 2}, xworld::GenerateOptions{2, 5, 3},
          xworld::GenerateOptions{128, 3000, 4}, xworld::GenerateOptions{9, 8, 5}})
    {
        const xworld::World W = xworld::GenerateWorld(Options);
        EXPECT_EQ(W.Sections.size(), static_cast<std::size_t>(Options.Sections));
        EXPECT_EQ(xworld::CountComponents(W), Options.Components);
        const auto Problem = xworld::FindWorldProblem(W);
        EXPECT_FALSE(Problem.has_value()) << Problem->Place << ": " << Problem->What;
        const xgame::BuiltWorld Built = xworld::BuildWorld(W);
        EXPECT_THAT(xworld::CheckBuiltWorld(W, Built), testing::IsEmpty());
    }
}

TEST(GeneratedWorld, OptionsOutOfRangeAreRefused)
{
    EXPECT_THROW(xworld::GenerateWorld({0, 10, 1}), std::invalid_argument);
    EXPECT_THROW(xworld::GenerateWorld({129, 10, 1}), std::invalid_argument);
}
} // namespace
