// radius-check check: builds a world file and validates everything the job will read; --svg draws
// each section's octree.

#include "CheckPicture.h"
#include "Commands.h"
#include "DisplayText.h"
#include "OutputFile.h"
#include "TextTable.h"
#include "WorldBuild.h"
#include "WorldLoading.h"

namespace radiuscheck
{
int RunCheckCommand(const CheckOptions& Options, std::ostream& Out)
{
    const xworld::World Where = LoadWorld(Options.World);
    const xgame::BuiltWorld Built = BuildWorld(Where, Options.World);
    // Problems are gathered up front, but they affect the result only at the end, after the table,
    // the note and the picture.
    const std::vector<std::string> Problems = xworld::CheckBuiltWorld(Where, Built);

    Out << Displayable(Options.World) << ": " << Where.Sections.size() << " sections, "
        << xworld::CountComponents(Where) << " components\n";
    TextTable Table;
    Table.AddColumn("section", TextTable::EAlign::Right);
    Table.AddColumn("name", TextTable::EAlign::Left);
    Table.AddColumn("components", TextTable::EAlign::Right);
    Table.AddColumn("nodes", TextTable::EAlign::Right);
    Table.AddColumn("depth", TextTable::EAlign::Right);
    Table.AddColumn("most in a node", TextTable::EAlign::Right);
    Table.AddColumn("in the root", TextTable::EAlign::Right);
    const std::vector<xworld::SectionReport> Reports = xworld::ReportSections(Where, Built);
    // Report i is paired with Where.Sections[i] for its name, so the reports follow the world's
    // section order.
    for (std::size_t i = 0; i < Reports.size(); ++i)
    {
        const xworld::SectionReport& Report = Reports[i];
        Table.AddRow({std::to_string(Report.Index), Where.Sections[i].Name, std::to_string(Report.Components),
                      std::to_string(Report.Stats.NodeCount), std::to_string(Report.Stats.Depth),
                      std::to_string(Report.Stats.MaxComponentsInNode), std::to_string(Report.Stats.ComponentsAtRoot)});
    }
    // A world with no sections prints no table at all, not an empty header.
    if (!Reports.empty())
    {
        Table.Print(Out, "  ");
    }
    // Legal, but worth knowing: the octree cannot place such components below its root.
    std::size_t OutsideTheCube = 0;
    for (const xworld::Section& Section : Where.Sections)
    {
        for (const auto& Component : Section.Components)
        {
            const float Limit = XOctree::RootExtent;
            // A component counts once if any corner coordinate lies beyond RootExtent on any axis;
            // a coordinate exactly at the limit still counts as inside.
            OutsideTheCube += (Component.Min.X < -Limit || Component.Min.Y < -Limit || Component.Min.Z < -Limit ||
                               Component.Max.X > Limit || Component.Max.Y > Limit || Component.Max.Z > Limit)
                                  ? 1u
                                  : 0u;
        }
    }
    if (OutsideTheCube != 0)
    {
        Out << "note: " << OutsideTheCube
            << " components reach outside the octree's cube (+-262144 on each axis in their section): they stay in "
               "the root node, where every query that reaches their section tests them\n";
    }
    if (!Options.Svg.empty())
    {
        // The picture is written even when problems are found, so it can help show them.
        xfiles::WriteWholeFile(Options.Svg, DrawCheckPicture(Where, Built));
        Out << "picture: wrote " << Displayable(Options.Svg) << '\n';
    }
    if (Problems.empty())
    {
        Out << "OK: every octree keeps every invariant the query relies on; slots, section indices and matrices "
               "match\n";
        return 0;
    }
    // Each problem goes on its own indented line after the count, and the exit status is 1; with
    // no problems it is 0.
    Out << Problems.size() << " problems:\n";
    for (const std::string& Problem : Problems)
    {
        Out << "  " << Problem << '\n';
    }
    return 1;
}
} // namespace radiuscheck
