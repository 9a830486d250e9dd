// radius-check query: one query on a world file, as a table or as JSON.

#include "CaptureFiles.h"
#include "Commands.h"
#include "DisplayText.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "InputParsing.h"
#include "ModuleLocation.h"
#include "QueryRun.h"
#include "ResultOutput.h"
#include "World.h"
#include "WorldLoading.h"

namespace radiuscheck
{
namespace
{
/// The query the options describe; every value checked before the world is even read.
xhost::RadiusQuery ParseQuery(const QueryOptions& Options)
{
    xhost::RadiusQuery Query;
    Query.Location = ParseLocation("--at", Options.At);
    Query.Radius = ParseRadius("--radius", Options.Radius);
    Query.FloatingSectionCheckIsRelativeTo =
        static_cast<INT>(ParseInteger("--relative-to", Options.RelativeTo, 0, xworld::MaxSections - 1));
    Query.CollisionGroup = static_cast<INT>(ParseInteger("--group", Options.Group, 0, xworld::MaxCollisionGroup));
    Query.OwnerId = ParseUnsigned("--owner", Options.Owner, ~std::uint64_t{0});
    Query.ChannelMask = static_cast<UINT>(ParseUnsigned("--channels", Options.Channels, 0xFFFFFFFFu));
    Query.CheckFlags = (Options.bSecondaryGroups ? CF_UseSecondaryGroupSetup : 0u) |
                       (Options.bNoSectionTransform ? CF_NoSectionTransform : 0u);
    return Query;
}
} // namespace

int RunQueryCommand(const QueryOptions& Options, std::ostream& Out)
{
    const xhost::RadiusQuery Query = ParseQuery(Options);
    const xworld::World Where = LoadWorld(Options.World);
    CheckQueryAgainstWorld(Where, Query, Options.World);
    const xhost::LoadedModule Module = LoadModule(Options.Module);
    const xgame::BuiltWorld Built = BuildWorld(Where, Options.World);
    xhost::JobCapture Capture;
    const QueryAnswer Answer = RunQuery(Module, Built, Query, Options.Capture.empty() ? nullptr : &Capture);
    if (!Options.Capture.empty())
    {
        WriteCaptureFile(Options.Capture, Capture);
    }
    if (Options.bJson)
    {
        Out << JsonText(AnswerJson(Where, Answer)) << '\n';
        return 0;
    }
    Out << Displayable(Options.World) << ": " << DescribeQuery(Where, Query) << '\n';
    PrintAnswer(Out, Where, Answer);
    if (Answer.List().Num() > 0)
    {
        Out << "(distance = sqrt(Time) x radius, to the nearest point of the component's box; location: the\n"
               " hit's Location as the job returns it, the origin of its section in the caller's space)\n";
    }
    if (!Options.Capture.empty())
    {
        Out << "captured the job in " << Displayable(Options.Capture) << " (radius-check replay "
            << Displayable(Options.Capture) << " runs it again)\n";
    }
    return 0;
}
} // namespace radiuscheck
