// Dynamic octree fuzz target: bytes decode into options and a sequence of changes (inserts, removals,
// walks, jumps, filter changes) and queries. At every query the published octree (the octree's own
// arrays, or the front buffer of a PublishedOctree) must pass the validator and the job, run in process
// through the statically linked module, must answer as over a fresh build of the same components: the
// same NumResultsOffered; the same hits, or when the list overflows the same kept Times.
//
// Input layout: byte 0 options (bits 0-2 leaf size - 1, bits 3-4 depth limit, bits 5-6 folding radius,
// bit 7 through the two buffers), byte 1 (bits 0-1 coordinate scale, bits 2-3 re-tune share), then
// changes: a kind byte followed by its operands. Bytes past the end read as zero.

#include "FuzzTarget.h"

#include "ActorRadiusCheckJob.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"
#include "DynamicOctree.h"
#include "JobRunner.h"
#include "OctreeAnswers.h"
#include "OctreeValidator.h"
#include "PublishedOctree.h"

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

namespace
{
using xgame::ComponentDesc;

class ByteReader
{
public:
    explicit ByteReader(std::span<const std::uint8_t> InBytes)
        : Bytes(InBytes)
    {
    }
    // Past the end it returns zero without advancing, so AtEnd stays true and every later read is
    // zero.
    std::uint8_t Byte() { return Next < Bytes.size() ? Bytes[Next++] : 0; }
    std::int8_t Signed() { return static_cast<std::int8_t>(Byte()); }
    bool AtEnd() const { return Next >= Bytes.size(); }

private:
    std::span<const std::uint8_t> Bytes;
    std::size_t Next = 0;
};

XCollisionGroupSetup Groups(std::uint32_t Salt)
{
    XCollisionGroupSetup Setup{};
    for (int g = 0; g < CG_MAX; ++g)
    {
        // The low bit is forced on, so no row is ever zero: every group's row holds at least bit
        // 0.
        Setup.Rows[g] = (0x9E3779B9u * static_cast<std::uint32_t>(g + 1) ^ Salt) | 1u;
    }
    return Setup;
}
const XCollisionGroupSetup Primary = Groups(0x1234567u);
const XCollisionGroupSetup Secondary = Groups(0x7654321u);

// Wraps the one octree in a world, points the job's output at a heap JobOutput, runs the job once
// in process and returns the list by value, so the copy outlives Output.
FXActorRadiusCheckResultList RunJob(const XOctree& Octree, const xhost::RadiusQuery& Query)
{
    const xtest::LoneOctreeWorld World(&Octree);
    const auto Output = std::make_unique<xhost::JobOutput>();
    const FXActorRadiusCheckParams Params = xhost::MakeParams(Query, &Output->List);
    const XJobDescriptor Descriptor = xhost::MakeJobDescriptor(World.Inputs(), Params).Build();
    XJobModule::JobEntry(&Descriptor, 1, 0);
    return Output->List;
}

class ChangeRun
{
public:
    explicit ChangeRun(ByteReader& InReader)
        : Reader(InReader)
    {
        const std::uint8_t First = Reader.Byte();
        const std::uint8_t Second = Reader.Byte();
        const int Depths[4] = {13, 1, 3, 6};
        const float Radii[4] = {0.f, 2000.f, 64.f, 1000.f};
        const float Scales[4] = {1.f, 64.f, 4096.f, 0.0625f};
        const double Retunes[4] = {0.25, 0.0, 0.02, 1.0};
        // Example: First 0x2B gives leaf size 1 + 3 = 4, depth limit Depths[1] = 1 and folding
        // radius Radii[1] = 2000, and bit 7 is clear, so no buffers.
        Options = {{Depths[(First >> 3) & 3], 1 + (First & 7), Radii[(First >> 5) & 3]}, Retunes[(Second >> 2) & 3]};
        Scale = Scales[Second & 3];
        Octree.emplace(Primary, Secondary, 0, Options);
        if ((First & 0x80) != 0)
        {
            Buffers = std::make_unique<xgame::PublishedOctree>(*Octree);
        }
    }

    void Run()
    {
        // The step cap bounds the work of a single input even when it is very long.
        for (int Step = 0; Step < 4096 && !Reader.AtEnd(); ++Step)
        {
            const std::uint8_t Kind = Reader.Byte();
            // The low three bits pick the change and the upper five go on as Shape or How.
            // Example: Kind 0x57 is 87, 87 % 8 = 7, so it runs Check(10), which gives radius 16
            // times Scale and collision group 1.
            switch (Kind % 8)
            {
            case 0:
            case 1: Insert(Kind / 8); break;
            case 2:
                if (!Live.empty())
                {
                    // A swap with the last entry removes in constant time but reorders Live, so
                    // later picks by index reach other components.
                    const std::size_t Pick = Reader.Byte() % Live.size();
                    Octree->Remove(Live[Pick].first);
                    Live[Pick] = Live.back();
                    Live.pop_back();
                }
                break;
            case 3:
            case 4: Walk(); break;
            case 5: Jump(); break;
            case 6: Refilter(); break;
            default: Check(Kind / 8); break;
            }
        }
        // Every run ends with queries at radius 0 and radius Scale, even when no check kind came
        // up.
        Check(0);
        Check(1);
    }

private:
    // A signed byte times 64 and Scale: at Scale 1, byte 0xFF reads as -1 and gives -64.
    float Coordinate() { return static_cast<float>(Reader.Signed()) * Scale * 64.f; }

    ComponentDesc NewBox(std::uint8_t Shape)
    {
        const XVector3 C{Coordinate(), Coordinate(), Coordinate()};
        // Braced initialisers evaluate left to right, so the bytes are read in this order: three
        // centre coordinates, the X half size, the Z byte, then the filter byte. The Y half size
        // comes from the kind byte and takes no input byte.
        const float Half[3] = {static_cast<float>(Reader.Byte()) * Scale, static_cast<float>(Shape % 4) * Scale,
                               static_cast<float>(Reader.Byte() % 16) * Scale * 4.f};
        return {{C.X - Half[0], C.Y - Half[1], C.Z - Half[2]},
                {C.X + Half[0], C.Y + Half[1], C.Z + Half[2]},
                Filter(),
                ++Owner};
    }

    FXCollisionFilterInfo Filter()
    {
        const std::uint8_t Bits = Reader.Byte();
        // Bit 5 switches on an owner id of 1 to 4, taken from bits 6 and 7; the third argument
        // runs from 1 to 8.
        return xgame::MakeFilterInfo(Bits % CG_MAX, (Bits & 0x20) != 0 ? 1 + (Bits >> 6) : 0, 1u + (Bits >> 5));
    }

    void Insert(std::uint8_t Shape)
    {
        const ComponentDesc Desc = NewBox(Shape);
        // Live keeps the description next to the handle, so Check can rebuild the same components
        // from scratch.
        Live.emplace_back(Octree->Insert(Desc), Desc);
    }

    void Walk()
    {
        if (Live.empty())
        {
            return;
        }
        // This is a reference into Live: updating Desc before Move keeps the reference copy and
        // the octree in step.
        auto& [Handle, Desc] = Live[Reader.Byte() % Live.size()];
        const float D[3] = {static_cast<float>(Reader.Signed()) * Scale, static_cast<float>(Reader.Signed()) * Scale,
                            static_cast<float>(Reader.Signed()) * Scale};
        Desc.Min = {Desc.Min.X + D[0], Desc.Min.Y + D[1], Desc.Min.Z + D[2]};
        Desc.Max = {Desc.Max.X + D[0], Desc.Max.Y + D[1], Desc.Max.Z + D[2]};
        Octree->Move(Handle, Desc.Min, Desc.Max);
    }

    void Jump()
    {
        if (Live.empty())
        {
            return;
        }
        auto& [Handle, Desc] = Live[Reader.Byte() % Live.size()];
        // NewBox reads its own operand bytes and also raises Owner, but only the bounds are kept,
        // so the component keeps its owner and filter.
        const ComponentDesc Fresh = NewBox(Reader.Byte());
        Desc.Min = Fresh.Min;
        Desc.Max = Fresh.Max;
        Octree->Move(Handle, Desc.Min, Desc.Max);
    }

    void Refilter()
    {
        if (Live.empty())
        {
            return;
        }
        auto& [Handle, Desc] = Live[Reader.Byte() % Live.size()];
        Desc.Filter = Filter();
        Octree->SetFilter(Handle, Desc.Filter);
    }

    void Check(std::uint8_t How)
    {
        // Octree->Publish runs in both modes; with buffers, the front buffer is what gets
        // validated and queried.
        const XOctree* Published = &Octree->Publish();
        if (Buffers)
        {
            Buffers->Publish();
            Published = &Buffers->Front();
        }
        const std::vector<std::string> Problems = xgame::ValidateOctree(*Published);
        if (!Problems.empty())
        {
            xfuzz::Fail("the published octree is not valid: " + Problems.front(), Describe());
        }
        if (Published->TotalNumComponents != Live.size())
        {
            xfuzz::Fail("the published octree counts " + std::to_string(Published->TotalNumComponents) + " components",
                        Describe());
        }
        // With no live components the pick below would take a modulus by zero, so the job
        // comparison is skipped.
        if (Live.empty())
        {
            return;
        }
        std::vector<ComponentDesc> Components;
        for (const auto& [Handle, Desc] : Live)
        {
            Components.push_back(Desc);
        }
        // The reference build takes the same group setups, slot 0 and build options. The re-tune
        // share is left out, because it only steers the dynamic octree.
        const xgame::BuiltOctree Fresh = xgame::BuildOctree(Components, Primary, Secondary, 0, Options.Build);
        xhost::RadiusQuery Query;
        const ComponentDesc& Near = Live[Reader.Byte() % Live.size()].second;
        // This places the query at the picked box's Min.Z and Max.Y. It is shifted in X by a
        // quarter of a Coordinate, so it lies on or near that box.
        Query.Location = {Near.Min.X + Coordinate() * 0.25f, Near.Max.Y, Near.Min.Z};
        const float Radii[8] = {0.f, 1.f, 16.f, 256.f, 2000.f, 20000.f, 300000.f, 64.f};
        // Only the 300000 entry is left unscaled. Example: How 4 at Scale 0.0625 gives 2000 ×
        // 0.0625 = 125.
        Query.Radius = Radii[How % 8] * (How % 8 == 6 ? 1.f : Scale);
        Query.CollisionGroup = (How >> 3) % CG_MAX;
        Query.OwnerId = (How & 0x40) != 0 ? 1 + (How & 3) : 0;
        Query.ChannelMask = (How & 0x80) != 0 ? 0x2u : 0xFu;
        Query.CheckFlags = (How & 0x20) != 0 ? CF_UseSecondaryGroupSetup : 0u;
        const std::string Why = xtest::CompareAnswers(RunJob(*Published, Query), RunJob(Fresh.Record(), Query));
        if (!Why.empty())
        {
            std::ostringstream Where;
            Where << "query at (" << Query.Location.X << ", " << Query.Location.Y << ", " << Query.Location.Z
                  << ") radius " << Query.Radius << ": " << Why;
            xfuzz::Fail("the dynamic octree answers otherwise than a fresh build: " + Where.str(), Describe());
        }
    }

    // Builds the failure report: the live count, the dynamic octree's statistics and the decoded
    // options.
    std::string Describe() const
    {
        std::ostringstream Text;
        const xgame::DynamicOctreeStats Stats = Octree->Stats();
        Text << Live.size() << " components, " << Stats.Nodes << " nodes, " << Stats.Splits << " splits, "
             << Stats.Retunes << " re-plans, " << Stats.Compactions << " compactions; leaf size "
             << Options.Build.MaxLeafComponents << ", depth limit " << Options.Build.MaxDepth << ", folding radius "
             << Options.Build.TypicalQueryRadius << (Buffers ? ", through two buffers" : "");
        return Text.str();
    }

    ByteReader& Reader;
    xgame::DynamicOctreeOptions Options;
    float Scale = 1.f;
    // Held in an optional so that it can be built in the constructor body, once Options has been
    // decoded.
    std::optional<xgame::DynamicOctree> Octree;
    // Null unless bit 7 of the first byte is set. When set, every Check publishes through it and
    // queries its front buffer.
    std::unique_ptr<xgame::PublishedOctree> Buffers;
    // Mirrors exactly what the octree holds; its size must match TotalNumComponents at every
    // Check.
    std::vector<std::pair<xgame::ComponentHandle, xgame::ComponentDesc>> Live;
    // Raised before use, so the first box gets owner 1.
    QWORD Owner = 0;
};
} // namespace

// Runs once per process. The sink record is static, so it outlives every input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    xfuzz::AbortOnTrap();
    static const MessageSinkRecord NoSink{nullptr};
    XJobModule::SetMessageSink(&NoSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    ByteReader Reader({Data, Size});
    // A fresh ChangeRun per input, so no octree state carries over between inputs.
    ChangeRun(Reader).Run();
    return 0;
}
