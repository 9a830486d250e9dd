// radius-check query: one query on a world file, as a table or as JSON, with what the walk did
// (--explain), why an actor was or was not reported (--why) and a picture (--svg).

#include "CaptureFiles.h"
#include "Commands.h"
#include "DisplayText.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "ExplainOutput.h"
#include "InputParsing.h"
#include "ModuleLocation.h"
#include "QueryPicture.h"
#include "QueryRun.h"
#include "ResultOutput.h"
#include "ToolErrors.h"
#include "World.h"
#include "WorldLoading.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace radiuscheck
{
namespace
{
/// The query the options describe; every value checked before the world is even read.
xhost::RadiusQuery ParseQuery(const QueryOptions& Options)
{
    // Each option is parsed within its range: the relative-to section from 0 to MaxSections - 1,
    // the group up to MaxCollisionGroup, the owner as any 64-bit value, and the channel mask
    // within 32 bits. The two switches become check flags OR-ed together.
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

/// The picture's settings from the options, checked with the rest before any work.
PictureOptions ParsePicture(const QueryOptions& Options, float Radius)
{
    PictureOptions Picture;
    Picture.View = ParseView("--view", Options.View);
    // An empty --margin gives half the radius, so --radius 10 draws 5 units around the sphere.
    Picture.Margin = Options.Margin.empty() ? 0.5f * Radius : ParseRadius("--margin", Options.Margin);
    Picture.bNodes = Options.bNodes;
    return Picture;
}

// An invalid_argument from the walk is rethrown as runtime_error, with the walk named in the
// message.
xexplain::QueryExplanation Explain(const xgame::BuiltWorld& Built, const xhost::RadiusQuery& Query)
{
    try
    {
        return xexplain::ExplainQuery(xhost::WorldInputs{&Built.Manager(), Built.Matrices()}, Query);
    }
    catch (const std::invalid_argument& Error)
    {
        // The module answered, so a world that passed its checks never gets here.
        throw std::runtime_error(std::string("the explanation's walk stopped: ") + Error.what());
    }
}
} // namespace

// Cheap checks come first. Every option is parsed before the world file is read, including the
// picture's options even without --svg. The query is then checked against the world before the
// module is loaded and the world is built.
int RunQueryCommand(const QueryOptions& Options, std::ostream& Out)
{
    const xhost::RadiusQuery Query = ParseQuery(Options);
    const bool bPicture = !Options.Svg.empty();
    const PictureOptions Picture = ParsePicture(Options, Query.Radius);
    const xworld::World Where = LoadWorld(Options.World);
    CheckQueryAgainstWorld(Where, Query, Options.World);
    const xhost::LoadedModule Module = LoadModule(Options.Module);
    const xgame::BuiltWorld Built = BuildWorld(Where, Options.World);
    xhost::JobCapture Capture;
    // The capture is filled only when a capture file is asked for. It is written straight after
    // the run, so it exists even if the explanation later throws.
    const QueryAnswer Answer = RunQuery(Module, Built, Query, Options.Capture.empty() ? nullptr : &Capture);
    if (!Options.Capture.empty())
    {
        WriteCaptureFile(Options.Capture, Capture);
    }

    std::optional<xexplain::QueryExplanation> Explanation;
    std::vector<QWORD> WhyActors;
    // The host-side walk runs only when --explain, --why or --svg needs it. Every later use of
    // *Explanation sits behind one of those same conditions.
    if (Options.bExplain || !Options.Why.empty() || bPicture)
    {
        Explanation = Explain(Built, Query);
        for (const std::string& Actor : Options.Why)
        {
            // One --why entry may resolve to several ids; ids repeated across entries are kept
            // once, in the order first seen.
            for (const QWORD Id : ResolveActor(Where, *Explanation, Actor))
            {
                if (std::find(WhyActors.begin(), WhyActors.end(), Id) == WhyActors.end())
                {
                    WhyActors.push_back(Id); // an actor asked for twice is explained once
                }
            }
        }
    }
    // Without an explanation there is nothing to compare with, so bPredicts stays false.
    const bool bPredicts = Explanation && PredictsAnswer(*Explanation, Answer);
    if (bPicture)
    {
        WriteQueryPicture(Options.Svg, Where, *Explanation, Answer, Picture);
    }

    // JSON output returns here. The picture is already written, but the picture and capture notes
    // of the table form are not printed.
    if (Options.bJson)
    {
        nlohmann::ordered_json Json = AnswerJson(Where, Answer);
        if (Options.bExplain)
        {
            Json["explanation"] = ExplanationJson(Where, *Explanation, bPredicts);
        }
        if (!WhyActors.empty())
        {
            nlohmann::ordered_json Why = nlohmann::ordered_json::array();
            for (const QWORD Actor : WhyActors)
            {
                Why.push_back(WhyJson(Where, *Explanation, Actor));
            }
            Json["why"] = std::move(Why);
        }
        Out << JsonText(Json) << '\n';
        return 0;
    }
    Out << Displayable(Options.World) << ": " << DescribeQuery(Where, Query) << '\n';
    PrintAnswer(Out, Where, Answer);
    // The note on distance and location is printed only when at least one hit is listed.
    if (Answer.List().Num() > 0)
    {
        Out << "(distance = sqrt(Time) x radius, to the nearest point of the component's box; location: the\n"
               " hit's Location as the job returns it, the origin of its section in the caller's space)\n";
    }
    if (Options.bExplain)
    {
        Out << '\n';
        PrintExplanation(Out, Where, *Explanation, bPredicts);
    }
    for (const QWORD Actor : WhyActors)
    {
        Out << '\n';
        PrintWhy(Out, Where, *Explanation, Actor);
    }
    if (bPicture)
    {
        Out << "\npicture: wrote " << Displayable(Options.Svg) << '\n';
    }
    if (!Options.Capture.empty())
    {
        Out << "captured the job in " << Displayable(Options.Capture) << " (radius-check replay "
            << Displayable(Options.Capture) << " runs it again)\n";
    }
    return 0;
}
} // namespace radiuscheck
