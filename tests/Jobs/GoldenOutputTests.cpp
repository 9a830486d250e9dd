// Golden outputs: every byte of every output buffer of thousands of whole jobs, run through the loaded
// module, folded into one hash per family of worlds. The hashes were taken from the straightforward
// implementation of the job; any change that moves a single output byte (a record's order among equal
// Times, a converted Location, a zero's sign, an untouched 0xCC byte) changes them.
//
// A NaN in a record (a Time, a converted Location or Normal of a section whose matrix holds a NaN or
// an infinity) is hashed as one canonical NaN: its sign and payload follow from which operand of a
// commutative product or sum the compiler puts first, which differs between optimisation levels of
// the same source, so no build can promise those bits. Every other bit counts.
//
// To find what moved: set XARC_REFERENCE_MODULE to another build of the module (one that gives the
// pinned hashes); every job then also runs there, and the first job whose output differs is reported
// with its query and the first differing bytes.

#include "ActorRadiusCheckJob.h"
#include "BenchJobWorld.h"
#include "BenchWorlds.h"
#include "CaseTables.h"
#include "GameWorld.h"
#include "RandomWorld.h"
#include "TestSupport.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
/// FNV-1a over a stream of bytes.
class OutputHash
{
public:
    void Add(const void* Bytes, std::size_t Size)
    {
        const auto* Byte = static_cast<const std::uint8_t*>(Bytes);
        for (std::size_t i = 0; i < Size; ++i)
        {
            m_value = (m_value ^ Byte[i]) * 0x100000001B3ull;
        }
    }
    std::uint64_t Value() const { return m_value; }

private:
    std::uint64_t m_value = 0xCBF29CE484222325ull;
};

/// What a family of jobs produced: the hash of all output buffers in order and the hits they found.
struct GoldenResult
{
    std::uint64_t Hash = 0;
    std::int64_t NumResultsOffered = 0;
    int Jobs = 0;
};

/// Runs jobs and folds their outputs. Each output buffer starts out holding other bytes, so a byte the
/// job leaves unwritten shows.
class GoldenRunner
{
public:
    GoldenRunner(const xhost::LoadedModule& Module, const xhost::LoadedModule* Reference)
        : m_module(Module)
        , m_reference(Reference)
        , m_output(std::make_unique<Buffer>())
        , m_referenceOutput(std::make_unique<Buffer>())
    {
    }

    void Run(const xgame::BuiltWorld& World, const xhost::RadiusQuery& Query)
    {
        const xhost::WorldInputs Inputs{&World.Manager(), World.Matrices()};
        std::memset(static_cast<void*>(&m_output->List), 0x5A, sizeof(m_output->List));
        xhost::RunRadiusCheckJob(m_module, Inputs, Query, m_output->List);
        CanonicalNaNs(m_output->List);
        m_hash.Add(&m_output->List, sizeof(m_output->List));
        m_result.NumResultsOffered += m_output->List.NumResultsOffered;
        if (m_reference != nullptr && m_firstDifference.empty())
        {
            std::memset(static_cast<void*>(&m_referenceOutput->List), 0x5A, sizeof(m_referenceOutput->List));
            xhost::RunRadiusCheckJob(*m_reference, Inputs, Query, m_referenceOutput->List);
            CanonicalNaNs(m_referenceOutput->List);
            m_firstDifference = Difference(Query);
        }
        ++m_result.Jobs;
    }

    /// Empty unless a reference module ran and some job's output differed from it.
    const std::string& FirstDifference() const { return m_firstDifference; }

    GoldenResult Result() const
    {
        GoldenResult Result = m_result;
        Result.Hash = m_hash.Value();
        return Result;
    }

private:
    struct Buffer
    {
        alignas(64) FXActorRadiusCheckResultList List;
    };

    /// Every NaN among the float fields of the stored records becomes the positive quiet NaN.
    static void CanonicalNaNs(FXActorRadiusCheckResultList& List)
    {
        const float CanonicalNaN = std::numeric_limits<float>::quiet_NaN();
        for (INT i = 0; i < List.Num() && i < XActorCheckResult::NUM_RESULTS_MAX; ++i)
        {
            XActorCheckResult& Record = List.Results[i];
            for (float* Value : {&Record.Location.X, &Record.Location.Y, &Record.Location.Z, &Record.Normal.X,
                                 &Record.Normal.Y, &Record.Normal.Z, &Record.Time})
            {
                if (std::isnan(*Value))
                {
                    *Value = CanonicalNaN;
                }
            }
        }
    }

    std::string Difference(const xhost::RadiusQuery& Query) const
    {
        const auto* Got = reinterpret_cast<const std::uint8_t*>(&m_output->List);
        const auto* Want = reinterpret_cast<const std::uint8_t*>(&m_referenceOutput->List);
        std::size_t Byte = 0;
        while (Byte < sizeof(FXActorRadiusCheckResultList) && Got[Byte] == Want[Byte])
        {
            ++Byte;
        }
        if (Byte == sizeof(FXActorRadiusCheckResultList))
        {
            return {};
        }
        char Text[512];
        std::snprintf(Text, sizeof(Text),
                      "job %d (location %.9g %.9g %.9g, radius %.9g, flags 0x%X, relative section %d): byte %zu "
                      "(record %zu, offset %zu) is 0x%02X, reference 0x%02X; Num %d / %d, offered %d / %d",
                      m_result.Jobs, double(Query.Location.X), double(Query.Location.Y), double(Query.Location.Z),
                      double(Query.Radius), Query.CheckFlags, Query.FloatingSectionCheckIsRelativeTo, Byte,
                      Byte / sizeof(XActorCheckResult), Byte % sizeof(XActorCheckResult), Got[Byte], Want[Byte],
                      m_output->List.Num(), m_referenceOutput->List.Num(), m_output->List.NumResultsOffered,
                      m_referenceOutput->List.NumResultsOffered);
        return Text;
    }

    const xhost::LoadedModule& m_module;
    const xhost::LoadedModule* m_reference;
    std::unique_ptr<Buffer> m_output;
    std::unique_ptr<Buffer> m_referenceOutput;
    OutputHash m_hash;
    GoldenResult m_result;
    std::string m_firstDifference;
};

void RunBenchWorld(GoldenRunner& Runner, const xbench::BenchWorld& World,
                   const std::function<void(std::size_t, xhost::RadiusQuery&)>& Vary = {})
{
    const xgame::BuiltWorld Laid = xgame::BuiltWorld::Build(xbench::MakeJobLayout(World));
    for (std::size_t j = 0; j < World.Queries.size(); ++j)
    {
        xhost::RadiusQuery Query = xbench::MakeJobQuery(World.Queries[j]);
        if (Vary)
        {
            Vary(j, Query);
        }
        Runner.Run(Laid, Query);
    }
}

// W1's queries changed one in eight ways: another caller's section, no section transform, radius 0,
// a large radius (thousands of hits through a full list), the secondary group matrix, no channel, the
// owner of a component near the query, a slightly larger radius (an infinite or huge one on a few).
void VaryW1Query(std::size_t j, xhost::RadiusQuery& Query)
{
    switch (j % 8)
    {
    case 0: Query.FloatingSectionCheckIsRelativeTo = static_cast<INT>(j / 8 % 8); break;
    case 1: Query.CheckFlags |= CF_NoSectionTransform; break;
    case 2: Query.Radius = 0.f; break;
    case 3: Query.Radius = 5000.f; break;
    case 4: Query.CheckFlags |= CF_UseSecondaryGroupSetup; break;
    case 5: Query.ChannelMask = 0; break;
    case 6: Query.OwnerId = static_cast<QWORD>(j % 16384 + 1); break;
    default:
        // Every component of the world is a hit for the largest radii, so only a few get them.
        Query.Radius = j % 512 == 7 ? std::numeric_limits<float>::infinity() : j % 512 == 15 ? 1e19f : 2500.f;
        break;
    }
}

// A section matrix the game side should not send but the job must handle the same way every time.
XMatrix44 HostileMatrix(std::mt19937_64& Random, const XMatrix44& Base)
{
    XMatrix44 M = Base;
    const float Inf = std::numeric_limits<float>::infinity();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    switch (std::uniform_int_distribution<int>(0, 10)(Random))
    {
    case 0: // uniform scale
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                M.M[r][c] *= 2.5f;
        break;
    case 1: // non-uniform scale
        for (int c = 0; c < 3; ++c)
            M.M[0][c] *= 0.125f;
        for (int c = 0; c < 3; ++c)
            M.M[2][c] *= 7.f;
        break;
    case 2: // shear
        M.M[1][0] += 0.75f;
        break;
    case 3: // a projective column: the full inverse is no longer the inverse of the affine map
        M.M[0][3] = 1e-5f;
        M.M[2][3] = -3e-6f;
        break;
    case 4: // singular: a zero row
        M.M[1][0] = M.M[1][1] = M.M[1][2] = 0.f;
        break;
    case 5: // nearly singular
        for (int c = 0; c < 3; ++c)
            M.M[2][c] = M.M[0][c] * 1.0000001f;
        break;
    case 6: M.M[3][1] = Inf; break;
    case 7: M.M[0][0] = NaN; break;
    case 8: M.M[3][0] = 1e30f; break;
    case 9: // tiny scale
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                M.M[r][c] *= 1e-20f;
        break;
    default: // W column zero: singular 4 x 4
        M.M[3][3] = 0.f;
        break;
    }
    return M;
}

void RunRandomWorlds(GoldenRunner& Runner, std::uint64_t Seed, int Worlds, int QueriesPerWorld,
                     const xtest::RandomWorldOptions& Options, bool bHostile)
{
    std::mt19937_64 Random(Seed);
    for (int w = 0; w < Worlds; ++w)
    {
        const xtest::ReferenceWorld Reference = xtest::MakeRandomWorld(Random, Options);
        // Queries are placed with the world's sound matrices; the job runs with the hostile ones.
        xgame::WorldLayout Layout = Reference.Layout;
        if (bHostile)
        {
            for (XMatrix44& Matrix : Layout.Matrices)
            {
                if (std::bernoulli_distribution(0.5)(Random))
                {
                    Matrix = HostileMatrix(Random, Matrix);
                }
            }
        }
        const xgame::BuiltWorld World = xgame::BuiltWorld::Build(Layout);
        for (int q = 0; q < QueriesPerWorld; ++q)
        {
            xhost::RadiusQuery Query = xtest::MakeRandomQuery(Random, Reference);
            if (bHostile && std::bernoulli_distribution(0.05)(Random))
            {
                Query.Radius = std::numeric_limits<float>::infinity();
            }
            Runner.Run(World, Query);
        }
    }
}

struct GoldenCase
{
    const char* Name;
    std::function<void(GoldenRunner&)> Run;
    GoldenResult Expected;
};

XTEST_PRINT_CASE_BY_NAME(GoldenCase)

class JobGoldenOutput : public testing::TestWithParam<GoldenCase>
{
protected:
    static void SetUpTestSuite()
    {
        Module = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(XARC_MODULE_PATH));
        if (const char* Path = std::getenv("XARC_REFERENCE_MODULE"); Path != nullptr && *Path != '\0')
        {
            Reference = std::make_unique<xhost::LoadedModule>(xhost::LoadedModule::Load(Path));
        }
    }
    static void TearDownTestSuite()
    {
        Module.reset();
        Reference.reset();
    }
    static std::unique_ptr<xhost::LoadedModule> Module;
    static std::unique_ptr<xhost::LoadedModule> Reference;
};
std::unique_ptr<xhost::LoadedModule> JobGoldenOutput::Module;
std::unique_ptr<xhost::LoadedModule> JobGoldenOutput::Reference;

TEST_P(JobGoldenOutput, EveryOutputByteAsBefore)
{
    const GoldenCase& Case = GetParam();
    GoldenRunner Runner(*Module, Reference.get());
    Case.Run(Runner);
    EXPECT_EQ(Runner.FirstDifference(), "");
    const GoldenResult Got = Runner.Result();
    std::printf("%s: %d jobs, %" PRId64 " hits, hash 0x%016" PRIX64 "\n", Case.Name, Got.Jobs, Got.NumResultsOffered,
                Got.Hash);
    EXPECT_EQ(Got.Jobs, Case.Expected.Jobs);
    EXPECT_EQ(Got.NumResultsOffered, Case.Expected.NumResultsOffered);
    EXPECT_EQ(Got.Hash, Case.Expected.Hash);
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, JobGoldenOutput,
    testing::Values(GoldenCase{"W1",
                               [](GoldenRunner& R) { RunBenchWorld(R, xbench::MakeWorldW1()); },
                               {0xC819943EBDE9874Eull, 288240, 4096}},
                    GoldenCase{"W2",
                               [](GoldenRunner& R) { RunBenchWorld(R, xbench::MakeWorldW2()); },
                               {0x0A0082A5C5AD0CD3ull, 916902, 4096}},
                    GoldenCase{"W1Variants",
                               [](GoldenRunner& R) { RunBenchWorld(R, xbench::MakeWorldW1(), VaryW1Query); },
                               {0x281DC026290B8C7Aull, 2612503, 4096}},
                    GoldenCase{"RandomWorlds",
                               [](GoldenRunner& R) { RunRandomWorlds(R, 0x60D, 200, 25, {}, false); },
                               {0x469331BBA29E4323ull, 35819, 5000}},
                    GoldenCase{"RandomRotations",
                               [](GoldenRunner& R) {
                                   xtest::RandomWorldOptions Options;
                                   Options.Transforms = xtest::ESectionTransforms::ArbitraryRotation;
                                   RunRandomWorlds(R, 0x0807A7E, 80, 25, Options, false);
                               },
                               {0x4BCBFFBF1A81EBAFull, 16009, 2000}},
                    GoldenCase{"HostileMatrices",
                               [](GoldenRunner& R) { RunRandomWorlds(R, 0xB4D, 200, 25, {}, true); },
                               {0xE5ACAD2CD86437C5ull, 357765, 5000}}),
    xtest::CaseName());
} // namespace
