/*
 * Turns a World into the layout the xgame builder takes, and checks a built world against the
 * World it came from. MakeWorldLayout gives every section an octree description in the slot of its
 * index and a matrix at that index; BuildWorld builds from it. CheckBuiltWorld and ReportSections
 * find each section's octree by following its manager slot to a record and then to the built
 * octree that owns it. Checking collects every problem as text instead of stopping at the first.
 */
#include "WorldBuild.h"

#include "OctreeBuilder.h"
#include "OctreeValidator.h"

#include <algorithm>
#include <cstring>

namespace xworld
{
namespace
{
/// The octree record a manager slot names, or null.
const XOctree* RecordInSlot(const XOctreeManager& Manager, INT Slot)
{
    // The slot holds the record's address as an integer; a zero slot gives null.
    return reinterpret_cast<const XOctree*>(static_cast<UPTRINT>(Manager.CollisionOctrees[Slot].MainMemoryPointer()));
}

/// The built octree that owns Record, or null.
const xgame::BuiltOctree* OctreeInSlot(const xgame::BuiltWorld& Built, const XOctree* Record)
{
    // Records are matched by address, so a slot that points at anything not owned by Built finds
    // no octree.
    for (const xgame::BuiltOctree& Octree : Built.Octrees())
    {
        if (&Octree.Record() == Record)
        {
            return &Octree;
        }
    }
    return nullptr;
}

std::string SectionName(const Section& Each)
{
    return "section " + std::to_string(Each.Index) + (Each.Name.empty() ? "" : " (" + Each.Name + ")");
}
} // namespace

xgame::WorldLayout MakeWorldLayout(const World& Where)
{
    xgame::WorldLayout Layout;
    // Starting at -1 gives an empty matrix array for a world without sections.
    INT HighestIndex = -1;
    for (const Section& Each : Where.Sections)
    {
        HighestIndex = std::max(HighestIndex, Each.Index);
    }
    // One matrix per index up to the highest: with sections 0 and 5 the array holds six, and 1 ..
    // 4 stay identity.
    Layout.Matrices.assign(static_cast<std::size_t>(HighestIndex + 1), IdentityMatrix());
    for (const Section& Each : Where.Sections)
    {
        Layout.Matrices[static_cast<std::size_t>(Each.Index)] = SectionMatrix(Each.Placement);
        xgame::OctreeDesc Octree;
        Octree.Slot = Each.Index;
        // Slot and floating section index are both the section index; CheckBuiltWorld verifies
        // each.
        Octree.FloatingSectionIndex = Each.Index;
        Octree.Primary = Where.PrimaryGroups;
        Octree.Secondary = Where.SecondaryGroups;
        Octree.Components.reserve(Each.Components.size());
        for (const Component& Part : Each.Components)
        {
            Octree.Components.push_back(xgame::ComponentDesc{
                Part.Min, Part.Max, xgame::MakeFilterInfo(Part.Group, Part.OwnerId, Part.Channels), Part.Actor});
        }
        Layout.Octrees.push_back(std::move(Octree));
    }
    return Layout;
}

xgame::BuiltWorld BuildWorld(const World& Where)
{
    return xgame::BuiltWorld::Build(MakeWorldLayout(Where));
}

std::vector<std::string> CheckBuiltWorld(const World& Where, const xgame::BuiltWorld& Built)
{
    std::vector<std::string> Problems;
    const XOctreeManager& Manager = Built.Manager();
    // Marks the slots sections claim, so the later loop can find octrees in slots no section owns.
    std::vector<bool> SlotOfSection(static_cast<std::size_t>(MaxSections), false);
    std::size_t MatricesNeeded = 0;
    for (const Section& Each : Where.Sections)
    {
        const std::string Name = SectionName(Each);
        if (Each.Index < 0 || Each.Index >= MaxSections)
        {
            Problems.push_back(Name + ": the index is outside 0 .. 127");
            // An out-of-range index is reported and skipped before it is used to index the
            // manager's slots.
            continue;
        }
        SlotOfSection[static_cast<std::size_t>(Each.Index)] = true;
        MatricesNeeded = std::max(MatricesNeeded, static_cast<std::size_t>(Each.Index) + 1);
        const XOctree* Record = RecordInSlot(Manager, Each.Index);
        // A null record skips the search, so the lookup only runs on a set slot.
        const xgame::BuiltOctree* Octree = Record == nullptr ? nullptr : OctreeInSlot(Built, Record);
        if (Octree == nullptr)
        {
            Problems.push_back(Name + ": manager slot " + std::to_string(Each.Index) +
                               " holds no octree of this world");
            // The remaining checks read the record, so a section without one gets this single
            // problem.
            continue;
        }
        for (const std::string& Problem : xgame::ValidateOctree(*Record))
        {
            Problems.push_back(Name + ": " + Problem);
        }
        if (Record->FloatingSectionIndex != Each.Index)
        {
            Problems.push_back(Name + ": the octree in slot " + std::to_string(Each.Index) +
                               " has floating section index " + std::to_string(Record->FloatingSectionIndex));
        }
        if (Record->TotalNumComponents != Each.Components.size())
        {
            Problems.push_back(Name + ": the octree holds " + std::to_string(Record->TotalNumComponents) +
                               " components, the section " + std::to_string(Each.Components.size()));
        }
        if (Octree->GetStats().Depth > xgame::MaxOctreeDepth)
        {
            Problems.push_back(Name + ": octree depth " + std::to_string(Octree->GetStats().Depth) + " is beyond " +
                               std::to_string(xgame::MaxOctreeDepth));
        }
    }
    for (int Slot = 0; Slot < MaxSections; ++Slot)
    {
        // Any set slot that no in-range section claimed is reported as a stray octree.
        if (!SlotOfSection[static_cast<std::size_t>(Slot)] && Manager.CollisionOctrees[Slot].MainMemoryPointer() != 0)
        {
            Problems.push_back("manager slot " + std::to_string(Slot) +
                               " holds an octree but the world has no section " + std::to_string(Slot));
        }
    }
    const std::span<const XMatrix44> Matrices = Built.Matrices();
    if (Matrices.size() < MatricesNeeded)
    {
        Problems.push_back("the matrix array holds " + std::to_string(Matrices.size()) +
                           " matrices, the sections need " + std::to_string(MatricesNeeded));
    }
    for (const Section& Each : Where.Sections)
    {
        // A negative index casts to a huge size and fails the test below, so it is never compared.
        const auto Index = static_cast<std::size_t>(Each.Index);
        if (Index < Matrices.size())
        {
            const XMatrix44 Expected = SectionMatrix(Each.Placement);
            // Bytes are compared, so the array must hold exactly what SectionMatrix computes now;
            // 0.0 against -0.0 already counts as a difference.
            if (std::memcmp(&Matrices[Index], &Expected, sizeof(XMatrix44)) != 0)
            {
                Problems.push_back(SectionName(Each) + ": matrix " + std::to_string(Index) +
                                   " of the array is not the section's matrix");
            }
        }
    }
    return Problems;
}

std::vector<SectionReport> ReportSections(const World& Where, const xgame::BuiltWorld& Built)
{
    std::vector<SectionReport> Reports;
    for (const Section& Each : Where.Sections)
    {
        SectionReport Report;
        Report.Index = Each.Index;
        Report.Components = Each.Components.size();
        // Out-of-range or unfilled slots leave Stats at its default; the component count comes
        // from the World either way.
        if (Each.Index >= 0 && Each.Index < MaxSections)
        {
            const XOctree* Record = RecordInSlot(Built.Manager(), Each.Index);
            if (const xgame::BuiltOctree* Octree = Record == nullptr ? nullptr : OctreeInSlot(Built, Record))
            {
                Report.Stats = Octree->GetStats();
            }
        }
        Reports.push_back(Report);
    }
    return Reports;
}
} // namespace xworld
