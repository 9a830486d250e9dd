// radius-check demo: the main job on the built-in harbour world.

#include "Commands.h"
#include "DisplayText.h"
#include "DemoWorld.h"
#include "ModuleLocation.h"
#include "NumberText.h"
#include "QueryPicture.h"
#include "QueryRun.h"
#include "ToolErrors.h"
#include "ResultOutput.h"
#include "WorldFile.h"
#include "WorldLoading.h"

#include <filesystem>
#include <system_error>

namespace radiuscheck
{
namespace
{
/// Rows shown per table; the rest are counted.
constexpr std::size_t DemoRows = 12;

// Describes a section's placement in words. A matrix is reported on its own; otherwise an optional
// rotation comes first, then the translation. Only a placement with no rotation and a zero
// translation is named as the game space itself.
std::string PlacementText(const xworld::Placement& Where)
{
    if (Where.Matrix)
    {
        return "placed by a matrix";
    }
    std::string Out;
    if (Where.Rotation)
    {
        const XVector3& Axis = Where.Rotation->Axis;
        Out += "turned " + xworld::DoubleText(Where.Rotation->Degrees) + " degrees about (" +
               xworld::FloatText(Axis.X) + ", " + xworld::FloatText(Axis.Y) + ", " + xworld::FloatText(Axis.Z) + "), ";
    }
    const XVector3& T = Where.Translation;
    // A rotation with a zero translation still ends in "moved by" the zero vector, because Out is
    // no longer empty.
    if (T.X == 0.f && T.Y == 0.f && T.Z == 0.f && Out.empty())
    {
        return "the game space itself";
    }
    return Out + "moved by (" + xworld::FloatText(T.X) + ", " + xworld::FloatText(T.Y) + ", " + xworld::FloatText(T.Z) +
           ")";
}

/// The folder for --svg-dir: made when missing (its parent must exist); anything else there is refused.
void PrepareFolder(const std::string& Folder)
{
    // The error_code overloads keep filesystem failures from throwing; a failed is_directory reads
    // as false, and the later steps decide.
    std::error_code Error;
    if (std::filesystem::is_directory(Folder, Error))
    {
        return;
    }
    // A file or any other non-folder at the path is refused rather than replaced.
    if (std::filesystem::exists(Folder, Error))
    {
        throw InputError("--svg-dir: " + Echoed(Folder) + " is not a folder");
    }
    // create_directory makes only the last level of the path, so a missing parent fails here with
    // the reason in Error.
    if (!std::filesystem::create_directory(Folder, Error))
    {
        throw InputError("--svg-dir: cannot make the folder " + Echoed(Folder) + ": " + Error.message());
    }
}
} // namespace

// The world is saved before the module is loaded, so --save-world writes its file even when
// loading the module throws. The picture folder is checked after the header is printed but before
// any query runs.
int RunDemoCommand(const DemoOptions& Options, std::ostream& Out)
{
    const xworld::World Harbour = MakeHarbourWorld();
    if (!Options.SaveWorld.empty())
    {
        xworld::SaveWorldFile(Harbour, Options.SaveWorld);
    }
    const xhost::LoadedModule Module = LoadModule(Options.Module);
    const xgame::BuiltWorld Built = BuildWorld(Harbour, "the demo world");

    Out << "radius-check demo: the actor radius check on a small harbour (module " << Module.Path() << ")\n\n";
    for (const xworld::Section& Each : Harbour.Sections)
    {
        Out << "  section " << SectionLabel(Harbour, Each.Index) << ": " << Each.Components.size() << " components, "
            << PlacementText(Each.Placement) << '\n';
    }
    Out << "\nEach query finds the actors whose component boxes reach into a sphere. distance = sqrt(Time) x radius\n"
           "is how far the sphere's centre is from the nearest point of the box; location is the hit's Location\n"
           "as the job returns it: the origin of the hit's section, in the space of the caller's section.\n";
    if (!Options.SaveWorld.empty())
    {
        Out << "The world is written to " << Displayable(Options.SaveWorld) << ": try `radius-check query --world "
            << Displayable(Options.SaveWorld) << " --at 0,-1,1.5 --radius 5`.\n";
    }

    if (!Options.SvgDir.empty())
    {
        PrepareFolder(Options.SvgDir);
    }
    const std::vector<DemoQuery> Queries = MakeDemoQueries();
    for (std::size_t Number = 0; Number < Queries.size(); ++Number)
    {
        const DemoQuery& Demo = Queries[Number];
        const QueryAnswer Answer = RunQuery(Module, Built, Demo.Query);
        Out << '\n' << (Number + 1) << ". " << Demo.Title << '\n';
        std::string Explanation = Demo.Explanation;
        // Indents every continuation line of the explanation by three spaces. For "a\nb" the break
        // at 1 becomes "a\n   b", and the next search starts at 5, four characters past the break
        // and beyond the inserted text, so the same newline is never found again.
        for (std::size_t Break = Explanation.find('\n'); Break != std::string::npos;
             Break = Explanation.find('\n', Break + 4))
        {
            Explanation.replace(Break, 1, "\n   ");
        }
        Out << "   " << Explanation << '\n';
        Out << "   query: " << DescribeQuery(Harbour, Demo.Query) << '\n';
        PrintAnswer(Out, Harbour, Answer, DemoRows, "   ");
        if (!Options.SvgDir.empty())
        {
            // Files are numbered from 1 like the printed headings, so query-3.svg belongs to
            // heading 3.
            const std::string Path =
                (std::filesystem::path(Options.SvgDir) / ("query-" + std::to_string(Number + 1) + ".svg")).string();
            // The host-side walk runs only for the picture; the printed table comes from the
            // module's answer.
            const xexplain::QueryExplanation Walk =
                xexplain::ExplainQuery(xhost::WorldInputs{&Built.Manager(), Built.Matrices()}, Demo.Query);
            PictureOptions Picture;
            // The picture's margin is half the query radius: 6 units around a sphere of radius 12.
            Picture.Margin = 0.5f * Demo.Query.Radius;
            WriteQueryPicture(Path, Harbour, Walk, Answer, Picture, std::to_string(Number + 1) + ". " + Demo.Title);
            Out << "   picture: " << Displayable(Path) << '\n';
        }
    }
    return 0;
}
} // namespace radiuscheck
