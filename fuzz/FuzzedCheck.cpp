#include "FuzzedCheck.h"

#include "RandomWorld.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <sstream>

namespace xfuzz
{
namespace
{
/// Reads the input front to back, little-endian; past the end every read gives zero.
class ByteReader
{
public:
    explicit ByteReader(std::span<const std::uint8_t> InBytes)
        : Bytes(InBytes)
    {
    }

    std::uint8_t U8() { return Offset < Bytes.size() ? Bytes[Offset++] : std::uint8_t{0}; }
    std::uint16_t U16()
    {
        const std::uint16_t Low = U8();
        return static_cast<std::uint16_t>(Low | (U8() << 8));
    }
    std::uint32_t U32()
    {
        const std::uint32_t Low = U16();
        return Low | (std::uint32_t{U16()} << 16);
    }
    std::int8_t I8() { return static_cast<std::int8_t>(U8()); }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }

private:
    std::span<const std::uint8_t> Bytes;
    std::size_t Offset = 0;
};

// Component coordinates are whole multiples of 1/8 (box centres then fall on 1/16) and stay below
// 2^19 in magnitude, translations below 2^15: every value the job forms lies on the 1/16 grid below
// 2^20, where single precision is exact.
constexpr float CoordinateUnit = 1.f / 8.f;
constexpr int ClusterStep = 12;            // cluster centres reach 12 x 32767, past the root cube
constexpr int MaxCluster = 12 * 32768 * 8; // in units of 1/8
constexpr float QueryOffsetUnit = 1.f / 16.f;
constexpr int MaxSections = 8;
constexpr int MaxOctrees = 16;
constexpr int MaxScaleShift = 12; // component spread from 1/8 up to 512 per step
constexpr UINT AllGroups = 0x1FFFFFFFu;
constexpr float RadiusTable[] = {1.f / 16.f, 0.5f, 1.f, 16.f, 250.f, 1500.f, 6000.f, 20000.f, 100000.f, 262144.f};

XMatrix44 Identity()
{
    return XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

/// A signed axis permutation with a whole-number translation, and its exact inverse.
void ExactTransform(ByteReader& Reader, XMatrix44& Matrix, XMatrix44& Inverse)
{
    static constexpr std::array<std::array<int, 3>, 6> Permutations{
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    const std::uint8_t Code = Reader.U8();
    const int Signs = Code / 6 % 8;
    const std::array<bool, 3> Negate{(Signs & 1) != 0, (Signs & 2) != 0, (Signs & 4) != 0};
    std::array<int, 3> Translation{};
    for (int& Value : Translation)
    {
        Value = Reader.I16();
    }
    xtest::ExactInverseTransform(Permutations[Code % 6u], Negate, Translation, Matrix, Inverse);
}

XCollisionGroupSetup DecodeGroups(ByteReader& Reader)
{
    XCollisionGroupSetup Setup{};
    switch (Reader.U8() % 4)
    {
    case 0: std::fill(std::begin(Setup.Rows), std::end(Setup.Rows), AllGroups); break;
    case 1: // bits 29 to 31 are left as read: the filter must never consult them
        std::fill(std::begin(Setup.Rows), std::end(Setup.Rows), Reader.U32());
        break;
    case 2:
        for (UINT& Row : Setup.Rows)
        {
            Row = Reader.U32();
        }
        break;
    default: // each group meets only itself
        for (UINT Group = 0; Group < CG_MAX; ++Group)
        {
            Setup.Rows[Group] = 1u << Group;
        }
        break;
    }
    return Setup;
}

INT DecodeGroup(std::uint8_t Byte, bool bWideGroups)
{
    return bWideGroups ? Byte % CG_MAX : Byte & 3;
}

XVector3 Centre(const xgame::ComponentDesc& Component)
{
    return XVector3{(Component.Min.X + Component.Max.X) * 0.5f, (Component.Min.Y + Component.Max.Y) * 0.5f,
                    (Component.Min.Z + Component.Max.Z) * 0.5f};
}
} // namespace

FuzzedCheck DecodeCheck(std::span<const std::uint8_t> Bytes)
{
    // Zero bytes read as the most permissive choice (all channels, all groups meet, a query at a
    // component's centre), so that short inputs, whose tail reads as zeros, still find hits.
    ByteReader Reader(Bytes);
    FuzzedCheck Check;

    const std::uint8_t Header = Reader.U8();
    Check.bTelemetry = (Header & 1) != 0;
    Check.bMessageSink = (Header & 2) == 0;
    const bool bSharedActors = (Header & 4) != 0; // several components per actor
    const bool bWideGroups = (Header & 8) != 0;   // groups 0 .. 28 rather than 0 .. 3
    Check.Options.MaxDepth = Reader.U8() % (xgame::BuildOptions{}.MaxDepth + 1);
    Check.Options.MaxLeafComponents = 1 + Reader.U8() % 16;

    // Sections: an index each (any of 0 .. 127) with its transform; a later one may redefine an index.
    const int NumSections = 1 + Reader.U8() % MaxSections;
    std::vector<INT> Sections;
    std::map<INT, std::pair<XMatrix44, XMatrix44>> Transforms;
    for (int s = 0; s < NumSections; ++s)
    {
        const INT Section = Reader.U8() & 127;
        Sections.push_back(Section);
        auto& [Matrix, Inverse] = Transforms[Section];
        ExactTransform(Reader, Matrix, Inverse);
    }

    // Octrees in distinct slots; components gather around one cluster centre per octree.
    const int NumOctrees = Reader.U8() % (MaxOctrees + 1);
    std::array<bool, 128> SlotUsed{};
    QWORD NextActor = 1000;
    int Cluster[3] = {0, 0, 0}; // in units of 1/8
    for (int o = 0; o < NumOctrees; ++o)
    {
        xgame::OctreeDesc Octree;
        std::size_t Slot = Reader.U8() & 127u;
        while (SlotUsed[Slot])
        {
            Slot = (Slot + 1) & 127u;
        }
        SlotUsed[Slot] = true;
        Octree.Slot = static_cast<int>(Slot);
        Octree.FloatingSectionIndex = Sections[Reader.U8() % Sections.size()];
        Octree.Primary = DecodeGroups(Reader);
        Octree.Secondary = DecodeGroups(Reader);
        const int NumComponents = Reader.U8();
        // Offsets and half sizes count in steps of 2^Shift units of 1/8. The cluster lies anywhere, or
        // near the previous octree's, so that one query can reach several octrees.
        const std::uint8_t Spread = Reader.U8();
        const int Step = 1 << ((Spread & 15) % (MaxScaleShift + 1));
        const bool bNearPrevious = (Spread & 0x80) != 0;
        for (int& Axis : Cluster)
        {
            const int Offset = Reader.I16();
            Axis = bNearPrevious ? std::clamp(Axis + Offset, -MaxCluster, MaxCluster) : Offset * ClusterStep * 8;
        }
        for (int c = 0; c < NumComponents; ++c)
        {
            int Mid[3];
            int Half[3];
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                Mid[Axis] = Cluster[Axis] + Reader.I8() * Step;
            }
            for (int& Value : Half)
            {
                Value = Reader.U8() * Step / 4;
            }
            const std::uint8_t Filter = Reader.U8();
            xgame::ComponentDesc Component{};
            Component.Min = XVector3{static_cast<float>(Mid[0] - Half[0]) * CoordinateUnit,
                                     static_cast<float>(Mid[1] - Half[1]) * CoordinateUnit,
                                     static_cast<float>(Mid[2] - Half[2]) * CoordinateUnit};
            Component.Max = XVector3{static_cast<float>(Mid[0] + Half[0]) * CoordinateUnit,
                                     static_cast<float>(Mid[1] + Half[1]) * CoordinateUnit,
                                     static_cast<float>(Mid[2] + Half[2]) * CoordinateUnit};
            Component.Filter.CollisionGroup = DecodeGroup(Filter, bWideGroups);
            Component.Filter.SetOwnerId(static_cast<QWORD>((Filter >> 2) & 3));
            Component.Filter.ChannelMask = static_cast<UINT>(((Filter >> 4) & 7) ^ 7);
            Component.Owner = bSharedActors ? static_cast<QWORD>(1 + c % 5) : NextActor++;
            Octree.Components.push_back(Component);
        }
        Check.World.Layout.Octrees.push_back(std::move(Octree));
    }

    // The query's flags and the caller's section decide which matrices must exist.
    xhost::RadiusQuery& Query = Check.Query;
    const std::uint8_t Mode = Reader.U8();
    const bool bNoTransform = (Mode & 4) != 0;
    Query.CheckFlags = (bNoTransform ? CF_NoSectionTransform : 0u) |
                       ((Mode & 8) != 0 ? CF_UseSecondaryGroupSetup : 0u) |
                       ((Mode & 16) != 0 ? 0x80400001u : 0u); // bits the job gives no meaning
    Query.FloatingSectionCheckIsRelativeTo = Reader.U8() & 127;
    const int ExtraMatrices = Reader.U8() % 3;
    if (!bNoTransform || (Mode & 32) == 0)
    {
        INT Highest = Query.FloatingSectionCheckIsRelativeTo;
        for (const INT Section : Sections)
        {
            Highest = std::max(Highest, Section);
        }
        const auto NumMatrices = static_cast<std::size_t>(Highest + 1 + ExtraMatrices);
        Check.World.Layout.Matrices.assign(NumMatrices, Identity());
        Check.World.Inverses.assign(NumMatrices, Identity());
        for (const auto& [Section, Transform] : Transforms)
        {
            Check.World.Layout.Matrices[static_cast<std::size_t>(Section)] = Transform.first;
            Check.World.Inverses[static_cast<std::size_t>(Section)] = Transform.second;
        }
    }
    // Otherwise no matrix at all: with CF_NoSectionTransform none is read.

    // The location: near one component (moved into the caller's space) or anywhere, plus an offset.
    const std::vector<xgame::OctreeDesc>& Octrees = Check.World.Layout.Octrees;
    if ((Mode & 3) < 2)
    {
        const std::uint8_t OctreePick = Reader.U8();
        const std::uint16_t ComponentPick = Reader.U16();
        if (!Octrees.empty())
        {
            const xgame::OctreeDesc& Octree = Octrees[OctreePick % Octrees.size()];
            if (!Octree.Components.empty())
            {
                Query.Location = Centre(Octree.Components[ComponentPick % Octree.Components.size()]);
            }
            if (!bNoTransform)
            {
                const auto Section = static_cast<std::size_t>(Octree.FloatingSectionIndex);
                const auto Relative = static_cast<std::size_t>(Query.FloatingSectionCheckIsRelativeTo);
                Query.Location = xtest::ToGame(xtest::ToGame(Query.Location, Check.World.Layout.Matrices[Section]),
                                               Check.World.Inverses[Relative]);
            }
        }
    }
    else
    {
        Query.Location = XVector3{static_cast<float>(Reader.I16() * 8), static_cast<float>(Reader.I16() * 8),
                                  static_cast<float>(Reader.I16() * 8)};
    }
    Query.Location.X += static_cast<float>(Reader.I16()) * QueryOffsetUnit;
    Query.Location.Y += static_cast<float>(Reader.I16()) * QueryOffsetUnit;
    Query.Location.Z += static_cast<float>(Reader.I16()) * QueryOffsetUnit;

    switch (Mode >> 6)
    {
    case 0: Query.Radius = RadiusTable[Reader.U8() % std::size(RadiusTable)]; break;
    case 1: Query.Radius = 0.f; break;
    case 2: Query.Radius = static_cast<float>(Reader.U16()) * QueryOffsetUnit; break;
    default: Query.Radius = static_cast<float>(Reader.U16() * 4); break;
    }
    Query.CollisionGroup = DecodeGroup(Reader.U8(), bWideGroups);
    Query.OwnerId = static_cast<QWORD>(Reader.U8() & 3);
    Query.ChannelMask = Reader.U8() ^ 0xFFu;
    return Check;
}

std::string Describe(const FuzzedCheck& Check)
{
    std::ostringstream Out;
    const xgame::WorldLayout& Layout = Check.World.Layout;
    Out << "options: depth " << Check.Options.MaxDepth << ", leaf " << Check.Options.MaxLeafComponents << "; telemetry "
        << Check.bTelemetry << ", sink " << Check.bMessageSink << "\n";
    Out << Layout.Matrices.size() << " matrices; the others' translations:";
    for (std::size_t s = 0; s < Layout.Matrices.size(); ++s)
    {
        const XMatrix44& M = Layout.Matrices[s];
        const XMatrix44 One = Identity();
        if (std::memcmp(&M, &One, sizeof(M)) != 0)
        {
            Out << " [" << s << "] (" << M.M[3][0] << ", " << M.M[3][1] << ", " << M.M[3][2] << ")";
        }
    }
    Out << "\n";
    for (const xgame::OctreeDesc& Octree : Layout.Octrees)
    {
        Out << "slot " << Octree.Slot << ": section " << Octree.FloatingSectionIndex << ", " << Octree.Components.size()
            << " components";
        if (!Octree.Components.empty())
        {
            const xgame::ComponentDesc& First = Octree.Components.front();
            Out << ", first (" << First.Min.X << ", " << First.Min.Y << ", " << First.Min.Z << ") .. (" << First.Max.X
                << ", " << First.Max.Y << ", " << First.Max.Z << ")";
        }
        Out << "\n";
    }
    const xhost::RadiusQuery& Query = Check.Query;
    Out << "query: location (" << Query.Location.X << ", " << Query.Location.Y << ", " << Query.Location.Z
        << "), radius " << Query.Radius << ", group " << Query.CollisionGroup << ", owner " << Query.OwnerId
        << ", channels " << Query.ChannelMask << ", flags 0x" << std::hex << Query.CheckFlags << std::dec
        << ", relative to " << Query.FloatingSectionCheckIsRelativeTo << "\n";
    return Out.str();
}
} // namespace xfuzz
