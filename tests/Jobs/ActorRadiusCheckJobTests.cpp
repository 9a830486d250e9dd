// The whole job through the loaded module, as a host runs it: descriptor in, sorted output buffer out.

#include "ActorRadiusCheckJob.h"
#include "CaseTables.h"
#include "GameWorld.h"
#include "MessageSinks.h"
#include "RandomWorld.h"
#include "TelemetryRecorder.h"
#include "TestSupport.h"
#include "WorldReference.h"

#include <cmath>
#include <functional>
#include <map>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace
{
// Source paths named in the job's failed-check messages. FailedCheckLine joins a path with an
// expression to build the expected first diagnostic line.
const std::string ManagerFile = "Src/Engine/XJobShared/Collision/XOctreeManager.cpp";
const std::string JobFile = "Src/XJobs/XActorRadiusCheck/Job/XActorRadiusCheck.cpp";

// The translation goes in the fourth row. With (10, 0, 0) for the caller and (0, 5, 0) for the
// visited section, the point (1, 2, 3) comes out at (11, -3, 3).
XMatrix44 Translation(float X, float Y, float Z)
{
    return XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {X, Y, Z, 1}}};
}

// Every row gets the same mask value. Octree installs this setup as both the primary and the
// secondary group setup of every hand-built octree.
XCollisionGroupSetup AllGroups()
{
    XCollisionGroupSetup Setup{};
    for (UINT& Row : Setup.Rows)
    {
        Row = 0x1FFFFFFFu;
    }
    return Setup;
}

// Every hand-built box gets channel mask 1 and is owned by Actor. Each hit record reports that
// owner back as its Actor.
xgame::ComponentDesc Box(XVector3 Min, XVector3 Max, QWORD Actor)
{
    xgame::ComponentDesc Component{};
    Component.Min = Min;
    Component.Max = Max;
    Component.Filter.ChannelMask = 1;
    Component.Owner = Actor;
    return Component;
}

// Slot picks the octree's place among the manager's octrees, and Section picks the floating
// section whose matrix moves it. The builder turns the description into the manager's real
// records.
xgame::OctreeDesc Octree(int Slot, INT Section, std::vector<xgame::ComponentDesc> Components)
{
    xgame::OctreeDesc Desc;
    Desc.Slot = Slot;
    Desc.FloatingSectionIndex = Section;
    Desc.Components = std::move(Components);
    Desc.Primary = AllGroups();
    Desc.Secondary = AllGroups();
    return Desc;
}

struct OutputBuffer
{
    // The 0x5A pre-fill lets a test tell bytes the job wrote from bytes it never touched. The
    // wrong-size death test expects all four probed values to still read 5a.
    OutputBuffer() { std::memset(static_cast<void*>(&List), 0x5A, sizeof(List)); }
    alignas(16) FXActorRadiusCheckResultList List;
    const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(&List); }
};

class ActorRadiusCheckJob : public testing::Test
{
protected:
    // The module is loaded once per suite and shared by every test through the static Module.
    // TearDownTestSuite releases it after the last test.
    static void SetUpTestSuite()
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
    }
    static void TearDownTestSuite() { Module.reset(); }

    // Pairs the built world's manager with its section matrices. These are the two inputs that
    // RunRadiusCheckJob and MakeJobDescriptor place into the job descriptor.
    static xhost::WorldInputs Inputs(const xgame::BuiltWorld& World)
    {
        return xhost::WorldInputs{&World.Manager(), World.Matrices()};
    }

public:
    // Public so ExpectMatchesReference can take its address. When Telemetry is null the job runs
    // without a recorder, and that run is compared byte for byte with a recorded one.
    static void Run(const xgame::BuiltWorld& World, const xhost::RadiusQuery& Query, OutputBuffer& Output,
                    const void* Telemetry = nullptr)
    {
        xhost::RunRadiusCheckJob(*Module, Inputs(World), Query, Output.List, Telemetry);
    }

protected:
    static std::unique_ptr<xhost::LoadedModule> Module;
};
// Static storage for the shared module. It stays empty until SetUpTestSuite runs.
std::unique_ptr<xhost::LoadedModule> ActorRadiusCheckJob::Module;

// The caller's section is moved by (10, 0, 0), the visited one by (0, 5, 0): the query at (1, 2, 3) is
// made at (11, -3, 3) in the visited section, and a hit's location comes back as that section's origin.
TEST_F(ActorRadiusCheckJob, TranslationExample)
{
    xgame::WorldLayout Layout;
    Layout.Matrices = {Translation(10, 0, 0), Translation(0, 5, 0)};
    // Radius 0 finds only boxes that hold the transformed location itself.
    Layout.Octrees = {Octree(7, 1,
                             {Box({11, -3, 3}, {12, -2, 4}, 101), Box({11.5f, -3, 3}, {12, -2, 4}, 102),
                              Box({10, -4, 2}, {11, -3, 3}, 103)})};
    const auto World = xgame::BuiltWorld::Build(Layout);
    OutputBuffer Output;
    Run(World, xhost::RadiusQuery{{1, 2, 3}, 0.f, 0, 0, 1, 0, 0}, Output);

    // Box 101 starts at (11, -3, 3) and box 103 ends there, so both hold the point. Box 102 starts
    // at x 11.5, past 11, so radius 0 finds exactly two.
    ASSERT_EQ(Output.List.Num(), 2);
    EXPECT_EQ(Output.List.NumResultsOffered, 2);
    for (INT i = 0; i < 2; ++i)
    {
        const XActorCheckResult& Hit = Output.List.Results[i];
        EXPECT_TRUE(Hit.Actor == 101 || Hit.Actor == 103) << Hit.Actor;
        EXPECT_EQ(Hit.Time, 0.f);
        // The location (-10, 5, 0) is the visited section's translation (0, 5, 0) minus the
        // caller's (10, 0, 0).
        EXPECT_EQ(Hit.Location.X, -10.f);
        EXPECT_EQ(Hit.Location.Y, 5.f);
        EXPECT_EQ(Hit.Location.Z, 0.f);
        EXPECT_EQ(Hit.Normal.X, 0.f);
        EXPECT_EQ(Hit.Normal.Y, 0.f);
        EXPECT_EQ(Hit.Normal.Z, 0.f);
        // The floating index is the octree's section 1. The relative index echoes the query's last
        // field, the section the check is relative to, here 0.
        EXPECT_EQ(Hit.FloatingSectionIndex, 1);
        EXPECT_EQ(Hit.RelativeSectionIndex, 0);
    }
}

TEST_F(ActorRadiusCheckJob, NoSectionTransformQueriesEveryOctreeAsIsWithoutMatrices)
{
    xgame::WorldLayout Layout; // no matrices at all
    Layout.Octrees = {Octree(0, 5, {Box({0, 0, 0}, {1, 1, 1}, 1)}), Octree(1, 9, {Box({2, 0, 0}, {3, 1, 1}, 2)})};
    const auto World = xgame::BuiltWorld::Build(Layout);
    OutputBuffer Output;
    // No matrices exist, and both octrees, in sections 5 and 9, are tested in their own
    // coordinates. The sphere at x 1.5 with radius 0.5 just reaches box 1's face at x 1 and box
    // 2's at x 2.
    Run(World, xhost::RadiusQuery{{1.5f, 0.5f, 0.5f}, 0.5f, 0, 0, 1, CF_NoSectionTransform, 3}, Output);
    ASSERT_EQ(Output.List.Num(), 2);
    for (INT i = 0; i < 2; ++i)
    {
        const XActorCheckResult& Hit = Output.List.Results[i];
        // Both boxes sit exactly one radius away, and each reports Time 1.
        EXPECT_EQ(Hit.Time, 1.f);
        EXPECT_EQ(Hit.RelativeSectionIndex, 3);
        // Without a section transform no section offset is added, so the location stays at zero.
        EXPECT_EQ(Hit.Location.X, 0.f);
    }
    // The records come from sections 5 and 9. Only their difference is checked, because their
    // order is not pinned.
    EXPECT_NE(Output.List.Results[0].FloatingSectionIndex, Output.List.Results[1].FloatingSectionIndex);
}

TEST_F(ActorRadiusCheckJob, TheCallersOwnSectionReadsNoMatrix)
{
    xgame::WorldLayout Layout; // no matrices: reading one would fail the index check
    Layout.Octrees = {Octree(3, 3, {Box({0, 0, 0}, {1, 1, 1}, 1)})};
    const auto World = xgame::BuiltWorld::Build(Layout);
    OutputBuffer Output;
    // The query's relative section is 3, the same as the octree's, so the job reads none of the
    // matrices.
    Run(World, xhost::RadiusQuery{{0.5f, 0.5f, 0.5f}, 1.f, 0, 0, 1, 0, 3}, Output);
    ASSERT_EQ(Output.List.Num(), 1);
    EXPECT_EQ(Output.List.Results[0].RelativeSectionIndex, 3);
}

TEST_F(ActorRadiusCheckJob, UnwrittenBytesReadCCAndAStaleCountRestarts)
{
    xgame::WorldLayout Layout;
    Layout.Matrices = {Translation(0, 0, 0)};
    std::vector<xgame::ComponentDesc> Boxes;
    for (int i = 0; i < 10; ++i)
    {
        Boxes.push_back(Box({float(10 * i), 0, 0}, {float(10 * i + 1), 1, 1}, QWORD(i + 1)));
    }
    Layout.Octrees = {Octree(0, 0, Boxes)};
    const auto World = xgame::BuiltWorld::Build(Layout);
    OutputBuffer Output;
    // The first run, with radius 1000, fills ten records. The second run must restart the count
    // rather than append to the stale ten.
    Run(World, xhost::RadiusQuery{{0, 0, 0}, 1000.f, 0, 0, 1, 0, 0}, Output);
    EXPECT_EQ(Output.List.Num(), 10);
    // Box i starts at x 10*i. Radius 25 from the origin reaches the boxes at 0, 10 and 20, but not
    // the one at 30, so three remain.
    Run(World, xhost::RadiusQuery{{0, 0, 0}, 25.f, 0, 0, 1, 0, 0}, Output);
    ASSERT_EQ(Output.List.Num(), 3);
    EXPECT_EQ(Output.List.NumResultsOffered, 3);
    // Every byte from the end of the third record up to the ArrayNum field must read 0xCC. None of
    // the first run's records may survive.
    for (std::size_t Byte = 3 * sizeof(XActorCheckResult); Byte < offsetof(FXActorRadiusCheckResultList, ArrayNum);
         ++Byte)
    {
        ASSERT_EQ(Output.Bytes()[Byte], 0xCC) << "byte " << Byte;
    }
    // Nearest first.
    EXPECT_EQ(Output.List.Results[0].Actor, 1u);
    // The distances are 0, 10 and 20, so nearest-first order gives actors 1, 2 and 3.
    EXPECT_EQ(Output.List.Results[1].Actor, 2u);
    EXPECT_EQ(Output.List.Results[2].Actor, 3u);
}

TEST_F(ActorRadiusCheckJob, ExtraROEntryAndMissingTelemetryChangeNothing)
{
    std::mt19937_64 Random(11);
    const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random);
    const auto World = xgame::BuiltWorld::Build(Reference.Layout);
    xhost::TelemetryRecorder Recorder;
    for (int q = 0; q < 20; ++q)
    {
        const xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
        OutputBuffer Plain, WithTelemetry, WithRO;
        Run(World, Query, Plain);
        Run(World, Query, WithTelemetry, Recorder.Interface());

        // WithRO is built by hand so that an extra read-only entry can be appended to the
        // descriptor. It is then run through the module's entry point, the same way
        // RunRadiusCheckJob is.
        const FXActorRadiusCheckParams Params = xhost::MakeParams(Query, &WithRO.List);
        xhost::JobDescriptorBuilder Builder = xhost::MakeJobDescriptor(Inputs(World), Params);
        const XMatrix44 Unused{};
        const XJobDescriptor Descriptor = Builder.AddROEntry(&Unused, 64).Build();
        Module->JobEntry()(&Descriptor, 1, 0);

        // The whole buffers are compared with memcmp, untouched bytes included. Telemetry and the
        // extra entry must change nothing the job writes.
        EXPECT_EQ(std::memcmp(Plain.Bytes(), WithTelemetry.Bytes(), sizeof(FXActorRadiusCheckResultList)), 0);
        EXPECT_EQ(std::memcmp(Plain.Bytes(), WithRO.Bytes(), sizeof(FXActorRadiusCheckResultList)), 0);
    }
    // Only the WithTelemetry runs use the recorder: 20 queries times one begin and one end gives
    // 40 calls.
    EXPECT_EQ(Recorder.Calls().size(), 40u);
}

// Two octrees of one section that both need a transform: each hit is converted exactly once.
TEST_F(ActorRadiusCheckJob, TwoOctreesOfOneSectionConvertEachHitOnce)
{
    xgame::WorldLayout Layout;
    // Section 1 is moved by (100, 0, 0), so the query at (0, 0.5, 0.5) sits at (-100, 0.5, 0.5) in
    // it, inside both boxes. Each record must show X 100, the offset applied once.
    Layout.Matrices = {Translation(0, 0, 0), Translation(100, 0, 0)};
    Layout.Octrees = {Octree(0, 1, {Box({-101, 0, 0}, {-99, 1, 1}, 1)}),
                      Octree(1, 1, {Box({-101, 0, 0}, {-99, 1, 1}, 2)})};
    const auto World = xgame::BuiltWorld::Build(Layout);
    OutputBuffer Output;
    Run(World, xhost::RadiusQuery{{0, 0.5f, 0.5f}, 5.f, 0, 0, 1, 0, 0}, Output);
    ASSERT_EQ(Output.List.Num(), 2);
    for (INT i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Output.List.Results[i].Location.X, 100.f) << "record " << i;
    }
}

TEST_F(ActorRadiusCheckJob, MoreThanSixtyFourHitsKeepTheNearestAndWarn)
{
    xgame::WorldLayout Layout;
    Layout.Matrices = {Translation(0, 0, 0)};
    std::vector<xgame::ComponentDesc> Boxes;
    for (int i = 0; i < 100; ++i)
    {
        // Each box is a single point at x i, so all 100 lie within radius 200. Nearest-first keeps
        // 0 to 63, which are actors 500 to 563.
        Boxes.push_back(Box({float(i), 0, 0}, {float(i), 0, 0}, QWORD(500 + i)));
    }
    Layout.Octrees = {Octree(0, 0, Boxes)};
    const auto World = xgame::BuiltWorld::Build(Layout);
    // The capturing sink is installed only for this run. The first TakeCapturedMessages drops
    // anything captured earlier, so the check below sees only this job's message.
    Module->InstallSink(&xhost::CapturingSink);
    xhost::TakeCapturedMessages();
    OutputBuffer Output;
    Run(World, xhost::RadiusQuery{{0, 0, 0}, 200.f, 0, 0, 1, 0, 0}, Output);
    Module->InstallSink(nullptr);
    ASSERT_EQ(Output.List.Num(), 64);
    // NumResultsOffered counts every hit offered, 100, while Num stops at the list's 64.
    EXPECT_EQ(Output.List.NumResultsOffered, 100);
    for (INT i = 0; i < 64; ++i)
    {
        EXPECT_EQ(Output.List.Results[i].Actor, QWORD(500 + i));
    }
    EXPECT_THAT(xhost::TakeCapturedMessages(),
                testing::ElementsAre("The XCheckResultList has reached its maximum number of results (100 > 64).  "
                                     "Either a result was replaced or the new result was discarded. Consider using a "
                                     "more restrictive FXCollisionFilterInfo to limit the results."));
}

// Many random worlds: sections with exact-inverse transforms, null and empty slots, shared sections,
// random filters and group matrices, radii including 0, lists that overflow.
void ExpectMatchesReference(std::uint64_t Seed, const xtest::RandomWorldOptions& Options, int Worlds,
                            int QueriesPerWorld,
                            void (*Run)(const xgame::BuiltWorld&, const xhost::RadiusQuery&, OutputBuffer&,
                                        const void*))
{
    // Jobs counts every job, Overflowing counts jobs with more than 64 reference hits, and
    // WithHits counts jobs with any hit. The checks at the end require overflow in more than one
    // job in 50 and hits in more than a third.
    std::mt19937_64 Random(Seed);
    int Jobs = 0, Overflowing = 0, WithHits = 0;
    for (int w = 0; w < Worlds; ++w)
    {
        const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random, Options);
        const auto World = xgame::BuiltWorld::Build(Reference.Layout);
        for (int q = 0; q < QueriesPerWorld; ++q)
        {
            const xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
            const auto Hits = xtest::ReferenceRadiusCheck(Reference, Query);
            OutputBuffer Output;
            Run(World, Query, Output, nullptr);
            // An empty string means the list matches the reference hits. The relative section is
            // passed so the comparison can use it.
            ASSERT_EQ(xtest::CompareWithReference(Output.List, Hits, Query.FloatingSectionCheckIsRelativeTo), "")
                << "world " << w << " query " << q;
            ++Jobs;
            Overflowing += Hits.size() > 64;
            WithHits += !Hits.empty();
        }
    }
    // The worlds must exercise what they are for.
    EXPECT_GT(Overflowing, Jobs / 50);
    EXPECT_GT(WithHits, Jobs / 3);
    std::printf("random worlds: %d jobs, %d with hits, %d over 64 hits\n", Jobs, WithHits, Overflowing);
}

TEST_F(ActorRadiusCheckJob, MatchesTheReferenceOnRandomWorlds)
{
    // Default options: 300 worlds times 25 queries gives 7500 jobs.
    ExpectMatchesReference(0xC0FFEE, {}, 300, 25, &Run);
}

// Up to all 128 slots filled, many sections close together, few components each.
TEST_F(ActorRadiusCheckJob, MatchesTheReferenceOnCrowdedWorlds)
{
    xtest::RandomWorldOptions Options;
    Options.MaxSections = 60;
    Options.MaxOctrees = 128;
    Options.MaxComponentsPerOctree = 60;
    Options.ClusterRange = 3000;
    Options.TranslationRange = 3000;
    // 60 worlds times 25 queries gives 1500 jobs, with all sizes and ranges raised or narrowed
    // from the defaults.
    ExpectMatchesReference(0xBEEF, Options, 60, 25, &Run);
}

// Arbitrary rotations: inverses are rounded, so Times may differ in the last bits and components
// within rounding of the sphere may go either way.
TEST_F(ActorRadiusCheckJob, MatchesTheReferenceUnderArbitraryRotations)
{
    std::mt19937_64 Random(0xA11CE);
    xtest::RandomWorldOptions Options;
    Options.Transforms = xtest::ESectionTransforms::ArbitraryRotation;
    int Jobs = 0;
    for (int w = 0; w < 100; ++w)
    {
        const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random, Options);
        const auto World = xgame::BuiltWorld::Build(Reference.Layout);
        for (int q = 0; q < 20; ++q)
        {
            xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
            // The radius is raised to at least 100 before the reference is computed, so the
            // reference and the job see the same query.
            Query.Radius = std::max(Query.Radius, 100.f);
            const auto Hits = xtest::ReferenceRadiusCheck(Reference, Query);
            OutputBuffer Output;
            Run(World, Query, Output);
            ++Jobs;
            const double Tolerance = 1e-3;
            int Sure = 0, Possible = 0;
            std::map<QWORD, float> TimeOf;
            for (const auto& Hit : Hits)
            {
                // Sure counts reference hits whose Time is at most 1 - 1e-3. The job must offer at
                // least that many.
                Sure += Hit.Time <= 1.0 - Tolerance;
                Possible += 1;
                TimeOf[Hit.Actor] = Hit.Time;
            }
            // Components just outside the sphere may be found too.
            EXPECT_GE(Output.List.NumResultsOffered, Sure) << "world " << w << " query " << q;
            // Past 64 hits, which records are kept may differ from the reference near the cut-off,
            // so the per-record checks are skipped.
            if (Output.List.NumResultsOffered > 64)
            {
                continue;
            }
            for (INT i = 0; i < Output.List.Num(); ++i)
            {
                const XActorCheckResult& Record = Output.List.Results[i];
                const auto It = TimeOf.find(Record.Actor);
                if (It == TimeOf.end())
                {
                    // An actor missing from the reference is accepted only when it lies at the
                    // sphere's rim, with Time 1 - 1e-3 or more.
                    EXPECT_GE(Record.Time, 1.0 - Tolerance) << "unexpected actor " << Record.Actor;
                    continue;
                }
                EXPECT_NEAR(Record.Time, It->second, Tolerance) << "actor " << Record.Actor;
            }
            (void)Possible;
        }
    }
    // 100 worlds times 20 queries gives 2000 jobs. No query may be skipped before it is counted.
    EXPECT_EQ(Jobs, 2000);
}

struct OutputHolderForDeath
{
    // Unlike OutputBuffer, this has no pre-fill. The death cases check only the sink's lines and
    // never the buffer.
    alignas(16) FXActorRadiusCheckResultList List;
};

// A failed check while the job runs: the two lines, then the trap.
struct JobFailure
{
    const char* Name;
    std::function<void(xgame::WorldLayout&, xhost::RadiusQuery&)> Arrange;
    // First is the expected first sink line, usually FailedCheckLine's text. Second is the line
    // after it, such as "(3 < 3)" or "(cannot print value)".
    std::string First;
    std::string Second;
    /// Damage done to the laid-out world, for values the builder refuses.
    std::function<void(xgame::BuiltWorld&)> Corrupt = {};
};

XTEST_PRINT_CASE_BY_NAME(JobFailure)

class ActorRadiusCheckJobDeathTest : public testing::TestWithParam<JobFailure>
{
};

TEST_P(ActorRadiusCheckJobDeathTest, SendsBothLinesThenTraps)
{
    // Each case starts from the same default: two matrices, one octree in slot 4 and section 1
    // with a unit box at the origin, and a query at the origin with radius 10. The case changes
    // the layout or the query, then may damage the built world.
    const JobFailure& Case = GetParam();
    xgame::WorldLayout Layout;
    Layout.Matrices = {Translation(0, 0, 0), Translation(1, 0, 0)};
    Layout.Octrees = {Octree(4, 1, {Box({0, 0, 0}, {1, 1, 1}, 1)})};
    xhost::RadiusQuery Query{{0, 0, 0}, 10.f, 0, 0, 1, 0, 0};
    Case.Arrange(Layout, Query);
    auto World = xgame::BuiltWorld::Build(Layout);
    if (Case.Corrupt)
    {
        Case.Corrupt(World);
    }
    auto Output = std::make_unique<OutputHolderForDeath>();
    // The module is loaded inside the death statement with the stderr sink. The process must end
    // by trap after printing exactly the two expected lines.
    EXPECT_EXIT(
        {
            const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
            Module.InstallSink(&xhost::StderrSink);
            xhost::RunRadiusCheckJob(Module, xhost::WorldInputs{&World.Manager(), World.Matrices()}, Query,
                                     Output->List);
        },
        xtest::KilledByTrap(), testing::Eq(xtest::SinkLines({Case.First, Case.Second})));
}

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Infinity = std::numeric_limits<float>::infinity();
const std::string OctreeFile = "Src/Engine/XJobShared/Collision/XOctree.cpp";

// Section 1 turned a quarter about Z and moved far from the query: the manager proves that the query
// misses its octree without inverting the matrix, and skips the walk. The octree's own checks still run.
void FarQuarterTurn(xgame::WorldLayout& Layout, xhost::RadiusQuery&)
{
    // Overwrites matrix 1, the one the default octree's section 1 uses. The default identity
    // matrix 0 stays the caller's.
    Layout.Matrices[1] = XMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5000, 0, 0, 1}}};
}

// Section 1 moved far from the query: the manager's root test on the location moved by the translation
// finds the miss without the inverse, and skips the walk. The octree's own checks still run.
void FarTranslation(xgame::WorldLayout& Layout, xhost::RadiusQuery&)
{
    Layout.Matrices[1] = Translation(5000, 0, 0);
}

// A second octree, in slot 9 and section 2, far from the query: it is visited after the first octree's
// section and the caller's have been fetched, and passed over without a walk. Its checks must still run.
void SecondOctreeFar(xgame::WorldLayout& Layout, const XMatrix44& SectionMatrix)
{
    // Appending the matrix makes section 2 exist. The new octree in slot 9 comes after the default
    // one in slot 4.
    Layout.Matrices.push_back(SectionMatrix);
    Layout.Octrees.push_back(Octree(9, 2, {Box({0, 0, 0}, {1, 1, 1}, 2)}));
}

void SecondOctreeFarTranslated(xgame::WorldLayout& Layout, xhost::RadiusQuery&)
{
    SecondOctreeFar(Layout, Translation(5000, 0, 0));
}

void SecondOctreeFarTurned(xgame::WorldLayout& Layout, xhost::RadiusQuery&)
{
    SecondOctreeFar(Layout, XMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5000, 0, 0, 1}}});
}

void WLaneOfSecondOctree(xgame::BuiltWorld& W)
{
    // Index 1 is the octree added by SecondOctreeFar. A W lane of 1 fails the octree's box-lane
    // check even though its walk is skipped.
    W.MutableOctrees()[1].MutableRecord().AllComponentsBoxMax.W = 1.f;
}

void NoNodesInSecondOctree(xgame::BuiltWorld& W)
{
    // A zero node count fails the array index check. This shows the node array is still indexed
    // for an octree that is passed over.
    W.MutableOctrees()[1].MutableRecord().Nodes.ArrayNum = 0;
}

void NoNodeAddressInSecondOctree(xgame::BuiltWorld& W)
{
    W.MutableOctrees()[1].MutableRecord().Nodes.Data = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    PassedOverLaterOctrees, ActorRadiusCheckJobDeathTest,
    testing::Values(
        JobFailure{
            "TranslatedChecksItsBoxLanes", SecondOctreeFarTranslated,
            xtest::FailedCheckLine(OctreeFile, 1773, "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f"),
            "(cannot print value)", WLaneOfSecondOctree},
        JobFailure{"TranslatedChecksItsNodes", SecondOctreeFarTranslated,
                   xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum"),
                   "(cannot print value)", NoNodesInSecondOctree},
        JobFailure{"TranslatedChecksItsNodeAddress", SecondOctreeFarTranslated,
                   xtest::FailedCheckLine(OctreeFile, 1765, "Bad pointer: NodeItr.Get()"), "(cannot print value)",
                   NoNodeAddressInSecondOctree},
        JobFailure{
            "TurnedChecksItsBoxLanes", SecondOctreeFarTurned,
            xtest::FailedCheckLine(OctreeFile, 1773, "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f"),
            "(cannot print value)", WLaneOfSecondOctree},
        JobFailure{"TurnedChecksItsNodes", SecondOctreeFarTurned,
                   xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum"),
                   "(cannot print value)", NoNodesInSecondOctree},
        JobFailure{"SectionPastTheMatrices",
                   [](auto& L, auto& Q) {
                       SecondOctreeFarTranslated(L, Q);
                       // Three matrices exist (0, 1 and 2), so section 3 prints as "(3 < 3)".
                       L.Octrees[1].FloatingSectionIndex = 3;
                   },
                   xtest::FailedCheckLine(ManagerFile, 1212, "SectionIndex < FloatingSectionGameMatrices.Num()"),
                   "(3 < 3)"},
        JobFailure{"NegativeSection", SecondOctreeFarTranslated,
                   xtest::FailedCheckLine(ManagerFile, 1211, "SectionIndex >= 0"), "(-3 >= 0)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[1].MutableRecord().FloatingSectionIndex = -3; }}),
    xtest::CaseName());

// An empty octree is passed over before any of its checks, whatever else it holds, with each field a
// non-empty octree would be stopped for: met first (before any section is fetched) and met between two
// octrees (after the caller's section is fetched, where the manager passes octrees over in a loop of
// its own). The octrees around it are still queried.
struct EmptyOctreeDamage
{
    const char* Name;
    std::function<void(XOctree&)> Damage;
};

XTEST_PRINT_CASE_BY_NAME(EmptyOctreeDamage)

class EmptyOctree : public ActorRadiusCheckJob, public testing::WithParamInterface<EmptyOctreeDamage>
{
};

TEST_P(EmptyOctree, IsPassedOverWithoutAMessage)
{
    // Slot 2 puts the empty octree before slot 4, so it is met first. Slot 9 puts it between slots
    // 4 and 12.
    for (const int EmptySlot : {2, 9})
    {
        SCOPED_TRACE(testing::Message() << "empty octree in slot " << EmptySlot);
        xgame::WorldLayout Layout;
        // Section 2 is turned a quarter about Z, through the query's place.
        Layout.Matrices = {Translation(0, 0, 0), Translation(1, 0, 0),
                           XMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
        // All three octrees start in section 1, which is moved by (1, 0, 0). Only the empty octree
        // is damaged.
        Layout.Octrees = {Octree(EmptySlot, 1, {}), Octree(4, 1, {Box({0, 0, 0}, {1, 1, 1}, 1)}),
                          Octree(12, 1, {Box({2, 0, 0}, {3, 1, 1}, 3)})};
        auto World = xgame::BuiltWorld::Build(Layout);
        XOctree& Empty = World.MutableOctrees()[0].MutableRecord();
        // The built record must really hold no components, or the damage below would be judged
        // against a non-empty octree.
        ASSERT_EQ(Empty.TotalNumComponents, 0u);
        // The query reaches the empty octree's box wherever its section puts it.
        Empty.AllComponentsBoxMin = XVector4{-100, -100, -100, 0};
        Empty.AllComponentsBoxMax = XVector4{100, 100, 100, 0};
        GetParam().Damage(Empty);

        Module->InstallSink(&xhost::CapturingSink);
        xhost::TakeCapturedMessages();
        OutputBuffer Output;
        Run(World, xhost::RadiusQuery{{0, 0, 0}, 10.f, 0, 0, 1, 0, 0}, Output);
        Module->InstallSink(nullptr);

        // No message at all, neither a failed check nor the list-full warning.
        EXPECT_THAT(xhost::TakeCapturedMessages(), testing::IsEmpty());
        ASSERT_EQ(Output.List.Num(), 2);
        EXPECT_EQ(Output.List.NumResultsOffered, 2);
        // The query lands at (-1, 0, 0) in section 1. Box 1 is 1 away and box 3 is 3 away, so
        // nearest-first order is actor 1, then actor 3.
        EXPECT_EQ(Output.List.Results[0].Actor, QWORD(1));
        EXPECT_EQ(Output.List.Results[1].Actor, QWORD(3));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ActorRadiusCheckJob, EmptyOctree,
    testing::Values(EmptyOctreeDamage{"Undamaged", [](XOctree&) {}},
                    EmptyOctreeDamage{"SectionPastTheMatrices", [](XOctree& O) { O.FloatingSectionIndex = 3; }},
                    EmptyOctreeDamage{"NegativeSection", [](XOctree& O) { O.FloatingSectionIndex = -3; }},
                    EmptyOctreeDamage{"CallersSection", [](XOctree& O) { O.FloatingSectionIndex = 0; }},
                    EmptyOctreeDamage{"TurnedSection", [](XOctree& O) { O.FloatingSectionIndex = 2; }},
                    EmptyOctreeDamage{"BoxWLane", [](XOctree& O) { O.AllComponentsBoxMax.W = 1.f; }},
                    EmptyOctreeDamage{"NoNodes", [](XOctree& O) { O.Nodes.ArrayNum = 0; }},
                    EmptyOctreeDamage{"NoNodeAddress", [](XOctree& O) { O.Nodes.Data = nullptr; }},
                    EmptyOctreeDamage{"TurnedSectionAndEveryFault",
                                      [](XOctree& O) {
                                          // Every fault at once, in the rotated section: the empty
                                          // octree must still be passed over without a message.
                                          O.FloatingSectionIndex = 2;
                                          O.AllComponentsBoxMin.W = NaN;
                                          O.Nodes.ArrayNum = -1;
                                          O.Nodes.Data = nullptr;
                                      }}),
    xtest::CaseName());

INSTANTIATE_TEST_SUITE_P(
    ManagerChecks, ActorRadiusCheckJobDeathTest,
    testing::Values(
        JobFailure{"NaNLocation", [](auto&, auto& Q) { Q.Location.Y = NaN; },
                   xtest::FailedCheckLine(ManagerFile, 945, "!Location.ContainsNaN()"), "(cannot print value)"},
        JobFailure{"InfiniteLocation", [](auto&, auto& Q) { Q.Location.Z = -Infinity; },
                   xtest::FailedCheckLine(ManagerFile, 945, "!Location.ContainsNaN()"), "(cannot print value)"},
        JobFailure{"NaNRadius", [](auto&, auto& Q) { Q.Radius = NaN; },
                   xtest::FailedCheckLine(ManagerFile, 946, "Radius >= 0.f"), "(cannot print value)"},
        JobFailure{"NegativeRadius", [](auto&, auto& Q) { Q.Radius = -1.f; },
                   xtest::FailedCheckLine(ManagerFile, 946, "Radius >= 0.f"), "(cannot print value)"},
        JobFailure{"RelativeSection128WithHits",
                   [](auto&, auto& Q) {
                       // With no section transform no matrix is needed. The default box at the
                       // query still gives a hit, and with a hit the value 128 fails its check;
                       // RelativeSection128PassesWhenNothingIsFound shows the case without one.
                       Q.FloatingSectionCheckIsRelativeTo = 128;
                       Q.CheckFlags = CF_NoSectionTransform;
                   },
                   "Src/Engine/XJobShared/Collision/XOctreeManager.cpp(1020): XJob Assertion Failed: "
                   "FloatingSectionCheckIsRelativeTo < IG_MAX_FLOATING_SECTIONS ",
                   "(128 < 128)"},
        JobFailure{"SectionPastTheMatrices", [](auto& L, auto&) { L.Octrees[0].FloatingSectionIndex = 2; },
                   xtest::FailedCheckLine(ManagerFile, 1212, "SectionIndex < FloatingSectionGameMatrices.Num()"),
                   "(2 < 2)"},
        JobFailure{"NegativeSection", [](auto&, auto&) {},
                   xtest::FailedCheckLine(ManagerFile, 1211, "SectionIndex >= 0"), "(-3 >= 0)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().FloatingSectionIndex = -3; }},
        JobFailure{"RelativeSectionPastTheMatrices", [](auto&, auto& Q) { Q.FloatingSectionCheckIsRelativeTo = 5; },
                   xtest::FailedCheckLine(ManagerFile, 1214,
                                          "FloatingSectionCheckIsRelativeTo < FloatingSectionGameMatrices.Num()"),
                   "(5 < 2)"},
        JobFailure{"NegativeRelativeSection", [](auto&, auto& Q) { Q.FloatingSectionCheckIsRelativeTo = -1; },
                   xtest::FailedCheckLine(ManagerFile, 1213, "FloatingSectionCheckIsRelativeTo >= 0"), "(-1 >= 0)"},
        JobFailure{
            "SkippedOctreeStillChecksItsBoxLanes", FarQuarterTurn,
            xtest::FailedCheckLine(OctreeFile, 1773, "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f"),
            "(cannot print value)",
            [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().AllComponentsBoxMax.W = 1.f; }},
        JobFailure{"SkippedOctreeStillChecksItsNodes", FarQuarterTurn,
                   xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum"),
                   "(cannot print value)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().Nodes.ArrayNum = 0; }},
        JobFailure{"SkippedOctreeStillChecksItsNodeAddress", FarQuarterTurn,
                   xtest::FailedCheckLine(OctreeFile, 1765, "Bad pointer: NodeItr.Get()"), "(cannot print value)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().Nodes.Data = nullptr; }},
        JobFailure{
            "SkippedTranslatedOctreeStillChecksItsBoxLanes", FarTranslation,
            xtest::FailedCheckLine(OctreeFile, 1773, "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f"),
            "(cannot print value)",
            [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().AllComponentsBoxMin.W = -2.f; }},
        JobFailure{"SkippedTranslatedOctreeStillChecksItsNodes", FarTranslation,
                   xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum"),
                   "(cannot print value)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().Nodes.ArrayNum = 0; }},
        JobFailure{"FarSectionPastTheMatrices",
                   [](auto& L, auto& Q) {
                       FarQuarterTurn(L, Q);
                       // The far quarter turn is replaced by a missing section. The section index
                       // check fails before any miss is proven.
                       L.Octrees[0].FloatingSectionIndex = 2;
                   },
                   xtest::FailedCheckLine(ManagerFile, 1212, "SectionIndex < FloatingSectionGameMatrices.Num()"),
                   "(2 < 2)"}),
    xtest::CaseName());

// An octree the query reaches makes the same checks before its walk: in a moved section (the default
// layout's section 1) and in the caller's, each fault stops the job with its own text.
void InCallersSection(xgame::WorldLayout& Layout, xhost::RadiusQuery&)
{
    // Moves the default octree into section 0, the query's own, so the walk runs without a
    // transform.
    Layout.Octrees[0].FloatingSectionIndex = 0;
}

INSTANTIATE_TEST_SUITE_P(
    ReachedOctrees, ActorRadiusCheckJobDeathTest,
    testing::Values(
        JobFailure{"MovedChecksItsNodes", [](auto&, auto&) {},
                   xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum"),
                   "(cannot print value)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().Nodes.ArrayNum = 0; }},
        JobFailure{"MovedChecksItsNodeAddress", [](auto&, auto&) {},
                   xtest::FailedCheckLine(OctreeFile, 1765, "Bad pointer: NodeItr.Get()"), "(cannot print value)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().Nodes.Data = nullptr; }},
        JobFailure{
            "MovedChecksItsBoxLanes", [](auto&, auto&) {},
            xtest::FailedCheckLine(OctreeFile, 1773, "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f"),
            "(cannot print value)",
            [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().AllComponentsBoxMax.W = 1.f; }},
        JobFailure{"CallersChecksItsNodes", InCallersSection,
                   xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum"),
                   "(cannot print value)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().Nodes.ArrayNum = 0; }},
        JobFailure{"CallersChecksItsNodeAddress", InCallersSection,
                   xtest::FailedCheckLine(OctreeFile, 1765, "Bad pointer: NodeItr.Get()"), "(cannot print value)",
                   [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().Nodes.Data = nullptr; }},
        JobFailure{
            "CallersChecksItsBoxLanes", InCallersSection,
            xtest::FailedCheckLine(OctreeFile, 1773, "AllComponentsBoxMin.W == 0.f && AllComponentsBoxMax.W == 0.f"),
            "(cannot print value)",
            [](xgame::BuiltWorld& W) { W.MutableOctrees()[0].MutableRecord().AllComponentsBoxMin.W = -2.f; }}),
    xtest::CaseName());

// The output buffer as it was when the first diagnostic line arrived: the job has stopped by then.
const FXActorRadiusCheckResultList* WatchedOutput = nullptr;

// On the first line only, prints the count, the offered count and the first byte. It then clears
// WatchedOutput, so later lines are printed alone.
void WatchingSink(const char* Text)
{
    if (WatchedOutput != nullptr)
    {
        std::uint32_t Offered, Num;
        // memcpy reads the raw four bytes whatever the fields' declared types, and the values are
        // printed in hex.
        std::memcpy(&Offered, &WatchedOutput->NumResultsOffered, 4);
        std::memcpy(&Num, &WatchedOutput->ArrayNum, 4);
        std::fprintf(stderr, "[num %08x offered %08x first byte %02x]\n", Num, Offered,
                     reinterpret_cast<const std::uint8_t*>(WatchedOutput)[0]);
        WatchedOutput = nullptr;
    }
    std::fprintf(stderr, "%s\n", Text);
}

// A location check fails before the manager writes anything; the job body's fill and reset are done.
TEST(ActorRadiusCheckJobStopDeathTest, ABadLocationStopsBeforeTheManagerWrites)
{
    xgame::WorldLayout Layout;
    Layout.Octrees = {Octree(0, 0, {Box({0, 0, 0}, {1, 1, 1}, 1)})};
    const auto World = xgame::BuiltWorld::Build(Layout);
    auto Output = std::make_unique<OutputBuffer>();
    EXPECT_EXIT(
        {
            const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
            WatchedOutput = &Output->List;
            Module.InstallSink(&WatchingSink);
            xhost::RunRadiusCheckJob(Module, {&World.Manager(), World.Matrices()}, xhost::RadiusQuery{{NaN, 0, 0}, 1.f},
                                     Output->List);
        },
        xtest::KilledByTrap(),
        testing::Eq("[num 00000000 offered cccccccc first byte cc]\n" +
                    xtest::SinkLines({xtest::FailedCheckLine(ManagerFile, 945, "!Location.ContainsNaN()"),
                                      "(cannot print value)"})));
}

// A wrong output size fails before the buffer is touched at all.
TEST(ActorRadiusCheckJobStopDeathTest, AWrongOutputSizeStopsBeforeTheBufferIsTouched)
{
    // One identity matrix and no octrees. The size check fails before any octree would matter.
    const auto World = xgame::BuiltWorld::Build(xgame::WorldLayout{{Translation(0, 0, 0)}, {}});
    auto Output = std::make_unique<OutputBuffer>();
    const auto Params = xhost::MakeParams(xhost::RadiusQuery{{0, 0, 0}, 1.f}, &Output->List);
    const XJobDescriptor Descriptor =
        xhost::MakeJobDescriptor({&World.Manager(), World.Matrices()}, Params).SetOutputBufferSize(7175).Build();
    EXPECT_EXIT(
        {
            const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
            WatchedOutput = &Output->List;
            Module.InstallSink(&WatchingSink);
            Module.JobEntry()(&Descriptor, 1, 0);
        },
        xtest::KilledByTrap(),
        testing::Eq("[num 5a5a5a5a offered 5a5a5a5a first byte 5a]\n" +
                    xtest::SinkLines(
                        {xtest::FailedCheckLine(
                             JobFile, 34, "JobArguments.VerifyOutputBufferSize(sizeof(FXActorRadiusCheckResultList))"),
                         "(cannot print value)"})));
}

TEST_F(ActorRadiusCheckJob, RelativeSection128PassesWhenNothingIsFound)
{
    xgame::WorldLayout Layout;
    Layout.Octrees = {Octree(0, 0, {Box({0, 0, 0}, {1, 1, 1}, 1)})};
    const auto World = xgame::BuiltWorld::Build(Layout);
    OutputBuffer Output;
    // The query is about 500 away from the only box, so nothing is found and section 128 passes
    // without a failure.
    Run(World, xhost::RadiusQuery{{500, 500, 500}, 1.f, 0, 0, 1, CF_NoSectionTransform, 128}, Output);
    EXPECT_EQ(Output.List.Num(), 0);
    EXPECT_EQ(Output.List.NumResultsOffered, 0);
}

// Failures of the job body itself, before anything is written to the output buffer.
class JobBodyDeathTest : public testing::Test
{
protected:
    // Each test builds its own descriptor around this world and output. Only the entry sizes and
    // addresses differ between tests.
    xgame::BuiltWorld World = xgame::BuiltWorld::Build(xgame::WorldLayout{{Translation(0, 0, 0)}, {}});
    std::unique_ptr<OutputHolderForDeath> Output = std::make_unique<OutputHolderForDeath>();

    void ExpectFails(const XJobDescriptor& Descriptor, const std::string& First, const std::string& Second)
    {
        EXPECT_EXIT(
            {
                const xhost::LoadedModule Module = xhost::LoadedModule::Load(XARC_MODULE_PATH);
                Module.InstallSink(&xhost::StderrSink);
                Module.JobEntry()(&Descriptor, 1, 0);
            },
            xtest::KilledByTrap(), testing::Eq(xtest::SinkLines({First, Second})));
    }
};

TEST_F(JobBodyDeathTest, OutputSizeMustBeExactly7176)
{
    // One byte short, one byte over and zero all fail the same size check.
    for (const std::uint32_t Size : {7175u, 7177u, 0u})
    {
        const auto Params = xhost::MakeParams(xhost::RadiusQuery{{0, 0, 0}, 1.f}, &Output->List);
        const XJobDescriptor Descriptor =
            xhost::MakeJobDescriptor({&World.Manager(), World.Matrices()}, Params).SetOutputBufferSize(Size).Build();
        ExpectFails(Descriptor,
                    xtest::FailedCheckLine(JobFile, 34,
                                           "JobArguments.VerifyOutputBufferSize(sizeof(FXActorRadiusCheckResultList))"),
                    "(cannot print value)");
    }
}

TEST_F(JobBodyDeathTest, NullOutputAddress)
{
    const auto Params = xhost::MakeParams(xhost::RadiusQuery{{0, 0, 0}, 1.f}, nullptr);
    const XJobDescriptor Descriptor = xhost::MakeJobDescriptor({&World.Manager(), World.Matrices()}, Params).Build();
    // A null result list address fails its own pointer check in the job body.
    ExpectFails(Descriptor, xtest::FailedCheckLine(JobFile, 35, "Bad pointer: Params->ResultListAddress"),
                "(cannot print value)");
}

TEST_F(JobBodyDeathTest, ManagerEntryOfTheWrongSize)
{
    const auto Params = xhost::MakeParams(xhost::RadiusQuery{{0, 0, 0}, 1.f}, &Output->List);
    xhost::JobDescriptorBuilder Builder;
    // The manager entry is 1067 bytes, one short of the 1068 used in the next test, so the
    // entry-size check fails.
    Builder.AddIOEntry(&World.Manager(), 1067)
        .AddIOEntry(World.Matrices().data(), 64)
        .SetParameterBlock(&Params, 48)
        .SetOutputBufferSize(7176);
    ExpectFails(Builder.Build(),
                xtest::FailedCheckLine("Src/Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h", 49,
                                       "sizeof(T) == GetDmaListSize( index )"),
                "(cannot print value)");
}

TEST_F(JobBodyDeathTest, MatrixEntryNotAWholeNumberOfMatrices)
{
    const auto Params = xhost::MakeParams(xhost::RadiusQuery{{0, 0, 0}, 1.f}, &Output->List);
    xhost::JobDescriptorBuilder Builder;
    // The matrix entry is 65 bytes, not a multiple of one 64-byte matrix, while the manager entry
    // has its correct size.
    Builder.AddIOEntry(&World.Manager(), 1068)
        .AddIOEntry(World.Matrices().data(), 65)
        .SetParameterBlock(&Params, 48)
        .SetOutputBufferSize(7176);
    ExpectFails(Builder.Build(),
                xtest::FailedCheckLine("Src/Core/XJobShared/XJob/Runtime/CPU/XJobArgumentsCPU.h", 72,
                                       "GetDmaListSize( index ) % sizeof(T) == 0"),
                "(cannot print value)");
}
} // namespace
