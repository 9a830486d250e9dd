/*
 * Presents a host-side re-walk of a radius query, the QueryExplanation, for --explain and --why.
 * ResolveActor turns the user's ACTOR text into ids. PredictsAnswer checks that the re-walked list
 * matches the module's answer, and the printers pass that result on as a warning or a JSON flag.
 * PrintExplanation and ExplanationJson give per-octree counts for each section, and PrintWhy and
 * WhyJson give one entry per component of an actor. Each ComponentWhy refers to its walk by index
 * into Explanation.Octrees, and its verdict chooses which sentence or JSON fields are written.
 */
#include "ExplainOutput.h"

#include "DisplayText.h"
#include "NumberText.h"
#include "TextTable.h"
#include "ToolErrors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace radiuscheck
{
namespace
{
using Json = nlohmann::ordered_json;

std::string Point(const XVector3& P)
{
    // Appended piece by piece: a chain of operator+ here trips GCC 12's -Wrestrict.
    std::string Out = "(";
    // FixedText with 3 decimals gives every coordinate the same number of digits after the point
    // in the table and the why lines.
    Out.append(xworld::FixedText(P.X, 3)).append(", ").append(xworld::FixedText(P.Y, 3)).append(", ");
    return Out.append(xworld::FixedText(P.Z, 3)).append(")");
}

XVector3 Corner(const XVector4& V)
{
    // Drops W so the component's box corners print as 3D points.
    return XVector3{V.X, V.Y, V.Z};
}

std::string Hex(std::uint64_t Value)
{
    char Text[32];
    // 32 bytes hold "0x" plus the 16 hex digits of any 64-bit value and the terminator.
    std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(Value));
    return Text;
}

std::string ActorLabel(const xworld::World& Where, QWORD Actor)
{
    const std::string Name = xworld::ActorName(Where, Actor);
    // The name is cut to 48 bytes and made displayable, so a long or hostile name from the world
    // file cannot break the line; with no name, only the id is shown.
    return std::to_string(Actor) + (Name.empty() ? "" : " (" + Shortened(Name, 48) + ")");
}

Json Vector(const XVector3& V)
{
    return Json::array(
        {xworld::FloatAsShortDouble(V.X), xworld::FloatAsShortDouble(V.Y), xworld::FloatAsShortDouble(V.Z)});
}

/// A distance as the results' "Distance" is written: the shortest text of its float.
double ShortDistance(double Value)
{
    // Narrowing to float first makes the JSON distance the same short text as a float distance,
    // instead of the many digits of the double.
    return xworld::FloatAsShortDouble(static_cast<float>(Value));
}

/// The sentence for one component's verdict.
std::string VerdictText(const xexplain::QueryExplanation& Explanation, const xexplain::ComponentWhy& Why)
{
    const xhost::RadiusQuery& Query = Explanation.Query;
    const FXCollisionFilterInfo& Filter = Why.Record->FilterInfo;
    const double Radius = Query.Radius;
    std::string Text;
    // Each case writes only the figures its rule used. The NotReached case returns on its own, so
    // the reach note after the switch is only added to the other verdicts.
    switch (Why.Verdict)
    {
    case xexplain::EVerdict::Kept:
        Text = "reported at rank " + std::to_string(Why.Rank) + ": distance " +
               xworld::FixedText(Why.CallerDistance, 3) + ", Time " + xworld::FixedText(Why.Time, 4);
        break;
    case xexplain::EVerdict::Dropped:
        Text = "a hit (distance " + xworld::FixedText(Why.CallerDistance, 3) + ", Time " +
               xworld::FixedText(Why.Time, 4) + ") dropped from the full list: " + std::to_string(Why.NearerKept) +
               " hits as near or nearer were kept (the farthest kept has Time " +
               xworld::FixedText(Why.FarthestKept, 4) +
               "); a more restrictive filter or a smaller radius would make room";
        break;
    case xexplain::EVerdict::OutsideSphere:
        // The excess is distance minus radius, e.g. a box 12.5 from the centre with radius 10
        // reads "outside the sphere by 2.500".
        Text = "outside the sphere by " + xworld::FixedText(Why.CallerDistance - Radius, 3) + ": its box is " +
               xworld::FixedText(Why.CallerDistance, 3) + " from the centre, the radius is " +
               xworld::FloatText(Query.Radius) + " (in the caller's space)";
        break;
    case xexplain::EVerdict::Channels:
        Text = "turned away by the channels: its mask " + Hex(Filter.ChannelMask) + " and the query's " +
               Hex(Query.ChannelMask) + " share no bit";
        break;
    case xexplain::EVerdict::Owner:
        Text = "turned away by the owner id: its owner id " + std::to_string(Filter.OwnerId()) + " is the query's";
        break;
    case xexplain::EVerdict::Groups:
        Text = std::string("turned away by the collision group matrix: in the ") +
               (Why.bSecondaryMatrix ? "secondary" : "primary") + " matrix, row " +
               std::to_string(Query.CollisionGroup) + " (the query's group) has no bit in column " +
               std::to_string(Filter.CollisionGroup) + " (the component's group)";
        break;
    case xexplain::EVerdict::NotReached:
        Text = "in the sphere (distance " + xworld::FixedText(Why.CallerDistance, 3) + ") but never reached: ";
        // PassedBy encodes where the walk lost the component: 0 means the octree's all-components
        // box was missed, a positive value is the node whose loose box the walk skipped, and a
        // negative value means the node has no parent pointing to it.
        if (Why.PassedBy == 0)
        {
            Text += "its box lies outside its octree's all-components box, which the query missed";
        }
        else if (Why.PassedBy > 0)
        {
            Text += "its box lies outside the loose box of node " + std::to_string(Why.PassedBy) + " (depth " +
                    std::to_string(Why.PassedByDepth) + "), which the walk passed by";
        }
        else
        {
            Text += "its node is one no child block leads to";
        }
        Text += ". A builder fault: radius-check check reports it";
        return Text;
    }
    // For the other verdicts, a component the walk never came to gets the cause added, told apart
    // only by whether PassedBy is 0.
    if (!Why.bReached)
    {
        Text += Why.PassedBy == 0 ? "; it was never tested: the query missed its octree's box"
                                  : "; it was never tested: the walk did not come to its node";
    }
    return Text;
}

/// The label of a walk's section, with its slot when the section has more than one octree.
std::string WalkLabel(const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
                      const xexplain::OctreeWalk& Walk)
{
    // Counts the walks of the same section, so the slot is shown only to tell apart several
    // octrees of one section; e.g. two octrees in section 1 are labelled with slot 0 and slot 1.
    int SameSection = 0;
    for (const xexplain::OctreeWalk& Other : Explanation.Octrees)
    {
        SameSection += Other.Section == Walk.Section ? 1 : 0;
    }
    return SectionLabel(Where, Walk.Section) + (SameSection > 1 ? ", slot " + std::to_string(Walk.Slot) : "");
}
} // namespace

std::vector<QWORD> ResolveActor(const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
                                const std::string& Text)
{
    std::vector<QWORD> Ids;
    QWORD Id = 0;
    // from_chars takes neither a sign nor blanks, so " 17" or "+17" can only match as names.
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Id);
    if (Error == std::errc{} && End == Text.data() + Text.size() && !Text.empty())
    {
        // A number is taken as an id only if the actor has components in the explanation or a name
        // in the world, so an unknown number still falls through to the name search and the error.
        if (!xexplain::ExplainActor(Explanation, Id).empty() || !xworld::ActorName(Where, Id).empty())
        {
            Ids.push_back(Id);
        }
    }
    for (const auto& [Actor, Name] : Where.ActorNames)
    {
        // Every actor with this exact name is added. The front check avoids listing the same actor
        // twice when its name is the same text as its own id.
        if (Name == Text && (Ids.empty() || Ids.front() != Actor))
        {
            Ids.push_back(Actor);
        }
    }
    if (Ids.empty())
    {
        throw InputError("--why: " + Echoed(Text) +
                         " is neither the id of an actor with components nor an actor name in the world");
    }
    return Ids;
}

bool PredictsAnswer(const xexplain::QueryExplanation& Explanation, const QueryAnswer& Answer)
{
    // Compares the raw bytes of the whole result-list struct. Predicted must hold a list, because
    // the pointer is dereferenced without a check.
    return std::memcmp(Explanation.Predicted.get(), &Answer.List(), sizeof(FXActorRadiusCheckResultList)) == 0;
}

void PrintExplanation(std::ostream& Out, const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
                      bool bPredictsAnswer)
{
    Out << "explanation: the job's rules walked again on the host; "
        << (bPredictsAnswer ? "its list is the module's answer, byte for byte\n"
                            : "WARNING: its list differs from the module's answer, so the figures below may not be "
                              "what the module did\n");
    // With no octrees there is nothing to tabulate, so the table and its legend are skipped.
    if (Explanation.Octrees.empty())
    {
        Out << "  no section holds components: nothing was walked\n";
        return;
    }
    TextTable Table;
    Table.AddColumn("section", TextTable::EAlign::Left);
    Table.AddColumn("query centre in its space", TextTable::EAlign::Left);
    Table.AddColumn("root box", TextTable::EAlign::Left);
    for (const char* Count :
         {"nodes", "tested", "channels", "owner", "groups", "outside", "offered", "kept", "dropped"})
    {
        Table.AddColumn(Count, TextTable::EAlign::Right);
    }
    // All is used only for its counts, which are summed per walk; its section, location and root
    // fields are never printed.
    xexplain::OctreeWalk All;
    for (const xexplain::OctreeWalk& Walk : Explanation.Octrees)
    {
        // bMoved tells whether the query centre was carried into the section's space, e.g. a
        // turned and moved vessel, or used as given.
        Table.AddRow({WalkLabel(Where, Explanation, Walk),
                      Walk.bMoved ? "moved to " + Point(Walk.Location) : "the caller's own space",
                      Walk.bRootReached ? "reached" : "missed", std::to_string(Walk.NodesVisited),
                      std::to_string(Walk.Tested), std::to_string(Walk.TurnedAwayByChannels),
                      std::to_string(Walk.TurnedAwayByOwner), std::to_string(Walk.TurnedAwayByGroups),
                      std::to_string(Walk.Outside), std::to_string(Walk.Offered), std::to_string(Walk.Kept),
                      std::to_string(Walk.Dropped)});
        All.NodesVisited += Walk.NodesVisited;
        All.Tested += Walk.Tested;
        All.TurnedAwayByChannels += Walk.TurnedAwayByChannels;
        All.TurnedAwayByOwner += Walk.TurnedAwayByOwner;
        All.TurnedAwayByGroups += Walk.TurnedAwayByGroups;
        All.Outside += Walk.Outside;
        All.Offered += Walk.Offered;
        All.Kept += Walk.Kept;
        All.Dropped += Walk.Dropped;
    }
    // The total row leaves the centre and root columns blank because those differ per section and
    // cannot be added up.
    Table.AddRow({"all", "", "", std::to_string(All.NodesVisited), std::to_string(All.Tested),
                  std::to_string(All.TurnedAwayByChannels), std::to_string(All.TurnedAwayByOwner),
                  std::to_string(All.TurnedAwayByGroups), std::to_string(All.Outside), std::to_string(All.Offered),
                  std::to_string(All.Kept), std::to_string(All.Dropped)});
    Table.Print(Out, "  ");
    Out << "  (nodes: taken off the walk's stack; tested: components in those nodes; channels, owner, groups: turned\n"
           "   away by that rule of the filter; outside: let through but farther than the radius; offered: hits; "
           "kept:\n"
           "   in the answer; dropped: hits a full list of 64 gave no place, or gave up for nearer ones)\n";
}

void PrintWhy(std::ostream& Out, const xworld::World& Where, const xexplain::QueryExplanation& Explanation, QWORD Actor)
{
    const std::vector<xexplain::ComponentWhy> Components = xexplain::ExplainActor(Explanation, Actor);
    Out << "why actor " << ActorLabel(Where, Actor) << ": ";
    if (Components.empty())
    {
        Out << "it has no component in any section\n";
        return;
    }
    Out << Components.size() << (Components.size() == 1 ? " component\n" : " components\n");
    for (const xexplain::ComponentWhy& Why : Components)
    {
        // Why.Octree indexes Explanation.Octrees, the same walks the table lists, so the section
        // label matches the explanation's row.
        const xexplain::OctreeWalk& Walk = Explanation.Octrees[static_cast<std::size_t>(Why.Octree)];
        Out << "  section " << WalkLabel(Where, Explanation, Walk) << ", box "
            << Point(Corner(Why.Record->ComponentAABBMin)) << " .. " << Point(Corner(Why.Record->ComponentAABBMax))
            << ": " << VerdictText(Explanation, Why) << '\n';
    }
}

Json ExplanationJson(const xworld::World& Where, const xexplain::QueryExplanation& Explanation, bool bPredictsAnswer)
{
    Json Sections = Json::array();
    for (const xexplain::OctreeWalk& Walk : Explanation.Octrees)
    {
        Json Section{{"section", Walk.Section}, {"slot", Walk.Slot}};
        const xworld::Section* Found = xworld::FindSection(Where, Walk.Section);
        // sectionName is added only when the section is found and named, so JSON readers must
        // treat it as optional.
        if (Found != nullptr && !Found->Name.empty())
        {
            Section["sectionName"] = Found->Name;
        }
        Section["moved"] = Walk.bMoved;
        Section["locationInSection"] = Vector(Walk.Location);
        Section["rootReached"] = Walk.bRootReached;
        Section["nodesVisited"] = Walk.NodesVisited;
        Section["componentsTested"] = Walk.Tested;
        Section["turnedAway"] = Json{{"channels", Walk.TurnedAwayByChannels},
                                     {"owner", Walk.TurnedAwayByOwner},
                                     {"groups", Walk.TurnedAwayByGroups}};
        Section["outside"] = Walk.Outside;
        Section["offered"] = Walk.Offered;
        Section["kept"] = Walk.Kept;
        Section["dropped"] = Walk.Dropped;
        Sections.push_back(std::move(Section));
    }
    // The top-level totals come from the explanation's own accessors, while the per-section counts
    // are copied from each walk.
    return Json{{"predictsModuleOutput", bPredictsAnswer},
                {"nodesVisited", Explanation.NodesVisited()},
                {"componentsTested", Explanation.ComponentsTested()},
                {"offered", Explanation.Offered()},
                {"kept", Explanation.Kept()},
                {"dropped", Explanation.Dropped()},
                {"sections", std::move(Sections)}};
}

Json WhyJson(const xworld::World& Where, const xexplain::QueryExplanation& Explanation, QWORD Actor)
{
    Json Components = Json::array();
    for (const xexplain::ComponentWhy& Why : xexplain::ExplainActor(Explanation, Actor))
    {
        const xexplain::OctreeWalk& Walk = Explanation.Octrees[static_cast<std::size_t>(Why.Octree)];
        const FXCollisionFilterInfo& Filter = Why.Record->FilterInfo;
        Json Item{{"section", Walk.Section},
                  {"slot", Walk.Slot},
                  {"node", Why.Node},
                  {"min", Vector(Corner(Why.Record->ComponentAABBMin))},
                  {"max", Vector(Corner(Why.Record->ComponentAABBMax))},
                  {"reached", Why.bReached},
                  {"verdict", xexplain::VerdictName(Why.Verdict)}};
        // Only the fields behind each verdict are added, matching the figures VerdictText prints
        // for the same case.
        switch (Why.Verdict)
        {
        // A kept hit has a rank and then falls through to get the Time and distance that dropped
        // hits also carry.
        case xexplain::EVerdict::Kept: Item["rank"] = Why.Rank; [[fallthrough]];
        case xexplain::EVerdict::Dropped:
            Item["Time"] = xworld::FloatAsShortDouble(Why.Time);
            Item["distance"] = ShortDistance(Why.CallerDistance);
            if (Why.Verdict == xexplain::EVerdict::Dropped)
            {
                Item["nearerKept"] = Why.NearerKept;
                Item["farthestKeptTime"] = xworld::FloatAsShortDouble(Why.FarthestKept);
            }
            break;
        case xexplain::EVerdict::OutsideSphere:
            Item["distance"] = ShortDistance(Why.CallerDistance);
            Item["beyondRadius"] = ShortDistance(Why.CallerDistance - static_cast<double>(Explanation.Query.Radius));
            break;
        case xexplain::EVerdict::Channels:
            Item["channels"] = Filter.ChannelMask;
            Item["queryChannels"] = Explanation.Query.ChannelMask;
            break;
        case xexplain::EVerdict::Owner: Item["ownerId"] = Filter.OwnerId(); break;
        case xexplain::EVerdict::Groups:
            Item["matrix"] = Why.bSecondaryMatrix ? "secondary" : "primary";
            Item["row"] = Explanation.Query.CollisionGroup;
            Item["column"] = Filter.CollisionGroup;
            break;
        case xexplain::EVerdict::NotReached: Item["distance"] = ShortDistance(Why.CallerDistance); break;
        }
        // passedByNode uses the same encoding as PassedBy in VerdictText: 0 for a missed octree
        // box, a node id, or negative for a node no block leads to.
        if (!Why.bReached)
        {
            Item["passedByNode"] = Why.PassedBy;
        }
        Components.push_back(std::move(Item));
    }
    Json Out{{"actor", Actor}};
    const std::string Name = xworld::ActorName(Where, Actor);
    if (!Name.empty())
    {
        // actorName is omitted, not written as an empty string, when the world gives the actor no
        // name.
        Out["actorName"] = Name;
    }
    Out["components"] = std::move(Components);
    return Out;
}
} // namespace radiuscheck
