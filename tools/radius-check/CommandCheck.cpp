// radius-check check: builds a world file and validates everything the job will read.

#include "Commands.h"
#include "TextTable.h"
#include "WorldBuild.h"
#include "WorldLoading.h"

namespace radiuscheck
{
int RunCheckCommand(const CheckOptions& Options, std::ostream& Out)
{
    const xworld::World Where = LoadWorld(Options.World);
    const xgame::BuiltWorld Built = BuildWorld(Where, Options.World);
    const std::vector<std::string> Problems = xworld::CheckBuiltWorld(Where, Built);

    Out << Options.World << ": " << Where.Sections.size() << " sections, " << xworld::CountComponents(Where)
        << " components\n";
    TextTable Table;
    Table.AddColumn("section", TextTable::EAlign::Right);
    Table.AddColumn("name", TextTable::EAlign::Left);
    Table.AddColumn("components", TextTable::EAlign::Right);
    Table.AddColumn("nodes", TextTable::EAlign::Right);
    Table.AddColumn("depth", TextTable::EAlign::Right);
    Table.AddColumn("most in a node", TextTable::EAlign::Right);
    Table.AddColumn("in the root", TextTable::EAlign::Right);
    const std::vector<xworld::SectionReport> Reports = xworld::ReportSections(Where, Built);
    for (std::size_t i = 0; i < Reports.size(); ++i)
    {
        const xworld::SectionReport& Report = Reports[i];
        Table.AddRow({std::to_string(Report.Index), Where.Sections[i].Name, std::to_string(Report.Components),
                      std::to_string(Report.Stats.NodeCount), std::to_string(Report.Stats.Depth),
                      std::to_string(Report.Stats.MaxComponentsInNode), std::to_string(Report.Stats.ComponentsAtRoot)});
    }
    if (!Reports.empty())
    {
        Table.Print(Out, "  ");
    }
    if (Problems.empty())
    {
        Out << "OK: every octree keeps every invariant the query relies on; slots, section indices and matrices match\n";
        return 0;
    }
    Out << Problems.size() << " problems:\n";
    for (const std::string& Problem : Problems)
    {
        Out << "  " << Problem << '\n';
    }
    return 1;
}
} // namespace radiuscheck
