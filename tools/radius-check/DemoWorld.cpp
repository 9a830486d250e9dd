/*
 * Builds the harbour world the demo runs on, and the demo's queries. The world has three sections:
 * the quay at index 0 with no placement, and a ship and a platform, each turned about the Z axis
 * and moved. Each section is a list of boxes tagged with an actor id, a collision group, an owner
 * and channel bits. The section builders receive the world only so they can enter actor names into
 * its name table as they add the boxes. MakeHarbourWorld also fills the secondary group matrix,
 * and MakeDemoQueries returns seven queries sized to these boxes, three of them at one location
 * with one setting changed.
 */
#include "DemoWorld.h"

#include "Engine/XJobShared/Collision/XOctree.h"

namespace radiuscheck
{
namespace
{
/// Channel bits: 1 for everything solid, 2 for what a ship must steer clear of.
constexpr UINT Solid = 1;
constexpr UINT Navigation = 2;

// Min and Max are opposite corners of an axis-aligned box in the section's own space.
xworld::Component Box(QWORD Actor, XVector3 Min, XVector3 Max, INT Group, QWORD Owner, UINT Channels)
{
    xworld::Component Part;
    Part.Actor = Actor;
    Part.Min = Min;
    Part.Max = Max;
    Part.Group = Group;
    Part.OwnerId = Owner;
    Part.Channels = Channels;
    return Part;
}

xworld::Section Quay(xworld::World& Harbour)
{
    xworld::Section Quay;
    Quay.Index = 0;
    Quay.Name = "quay";
    auto& Parts = Quay.Components;
    // The deck's top face is at z = 0. For the first demo query at (0, -1, 1.5) with radius 5,
    // bollard B is 0.5 above and the deck 1.5 below, giving Times of (0.5 / 5)^2 = 0.01 and (1.5 /
    // 5)^2 = 0.09, so bollard B comes first. The containers are 8.5 away in y and are missed.
    Parts.push_back(Box(100, {-80, -40, -3}, {80, 0, 0}, StructureGroup, 0, Solid | Navigation));
    Parts.push_back(Box(101, {-30, -1.5f, 0}, {-29, -0.5f, 1}, StructureGroup, 0, Solid));
    Parts.push_back(Box(102, {-0.5f, -1.5f, 0}, {0.5f, -0.5f, 1}, StructureGroup, 0, Solid));
    Parts.push_back(Box(103, {29, -1.5f, 0}, {30, -0.5f, 1}, StructureGroup, 0, Solid));
    // Both boxes carry actor 110: the tower, and a jib reaching from y = -6 out to y = 30 at
    // heights 27 to 30. The hook query at (23, 14, 18) lies 9 below the jib, inside its radius of
    // 12.
    Parts.push_back(Box(110, {20, -14, 0}, {26, -6, 30}, StructureGroup, 0, Solid | Navigation));
    Parts.push_back(Box(110, {21, -6, 27}, {25, 30, 30}, StructureGroup, 0, Solid | Navigation));
    Parts.push_back(Box(120, {-70, -35, 0}, {-40, -15, 12}, StructureGroup, 0, Solid));
    Harbour.ActorNames[100] = "quay deck";
    Harbour.ActorNames[101] = "bollard A";
    Harbour.ActorNames[102] = "bollard B";
    Harbour.ActorNames[103] = "bollard C";
    Harbour.ActorNames[110] = "harbour crane";
    Harbour.ActorNames[120] = "warehouse";
    // Two layers of six containers along the back of the quay.
    QWORD Actor = 200;
    for (int Layer = 0; Layer < 2; ++Layer)
    {
        for (int Slot = 0; Slot < 6; ++Slot, ++Actor)
        {
            // Containers are 6 wide with 0.5 between them: slot 5 spans x from -2.5 to 3.5, and
            // the second layer sits at z 2.6 to 5.2. Actor ids run on across both layers, from 200
            // to 211.
            const float X = -35.f + 6.5f * static_cast<float>(Slot);
            const float Z = 2.6f * static_cast<float>(Layer);
            Parts.push_back(Box(Actor, {X, -12, Z}, {X + 6, -9.5f, Z + 2.6f}, CargoGroup, 0, Solid));
            Harbour.ActorNames[Actor] = "quay container";
        }
    }
    return Quay;
}

xworld::Section Ship(xworld::World& Harbour)
{
    xworld::Section Ship;
    Ship.Index = 1;
    Ship.Name = "ship";
    Ship.Placement.Translation = {10, 16, 0};
    Ship.Placement.Rotation = xworld::Rotation{{0, 0, 1}, 8.0};
    auto& Parts = Ship.Components;
    Parts.push_back(Box(300, {-45, -8, -6}, {45, 8, 2}, VesselGroup, ShipOwner, Solid | Navigation));
    Parts.push_back(Box(301, {-42, -7, 2}, {-32, 7, 14}, VesselGroup, ShipOwner, Solid | Navigation));
    Harbour.ActorNames[300] = "ship hull";
    Harbour.ActorNames[301] = "ship bridge";
    // 8 rows along the deck, 3 across, 2 high.
    QWORD Actor = 400;
    for (int Layer = 0; Layer < 2; ++Layer)
    {
        for (int Across = 0; Across < 3; ++Across)
        {
            for (int Along = 0; Along < 8; ++Along, ++Actor)
            {
                // Rows run along the deck from x = -28 to 23.5. Across the deck, y starts at -7,
                // -2 and 3, and the two layers rise from the hull's top at z = 2 to 7.2. The ids
                // run from 400 to 447.
                const float X = -28.f + 6.5f * static_cast<float>(Along);
                const float Y = -7.f + 5.f * static_cast<float>(Across);
                const float Z = 2.f + 2.6f * static_cast<float>(Layer);
                Parts.push_back(Box(Actor, {X, Y, Z}, {X + 6, Y + 2.4f, Z + 2.6f}, CargoGroup, ShipOwner, Solid));
                Harbour.ActorNames[Actor] = "ship container";
            }
        }
    }
    return Ship;
}

xworld::Section Platform(xworld::World& Harbour)
{
    xworld::Section Platform;
    Platform.Index = 2;
    Platform.Name = "platform";
    Platform.Placement.Translation = {-60, 55, 0};
    Platform.Placement.Rotation = xworld::Rotation{{0, 0, 1}, 45.0};
    auto& Parts = Platform.Components;
    Parts.push_back(Box(500, {-15, -15, 0}, {15, 15, 1.5f}, VesselGroup, PlatformOwner, Solid | Navigation));
    Harbour.ActorNames[500] = "platform deck";
    QWORD Actor = 501;
    // The four legs fill the deck's corners, with x and y from -15 to -11 or from 11 to 15, and
    // hang from z = -20 up to 0; they take ids 501 to 504.
    for (const float X : {-15.f, 11.f})
    {
        for (const float Y : {-15.f, 11.f})
        {
            Parts.push_back(Box(Actor, {X, Y, -20}, {X + 4, Y + 4, 0}, VesselGroup, PlatformOwner, Solid | Navigation));
            Harbour.ActorNames[Actor++] = "platform leg";
        }
    }
    Parts.push_back(Box(505, {-6, -6, 1.5f}, {6, 6, 1.8f}, VesselGroup, PlatformOwner, Solid));
    Harbour.ActorNames[505] = "helipad";
    return Platform;
}

// Only the location, radius, section and an all-ones channel mask are set; group, owner and flags
// keep the RadiusQuery defaults.
xhost::RadiusQuery Query(XVector3 Location, float Radius, INT RelativeTo)
{
    xhost::RadiusQuery Out;
    Out.Location = Location;
    Out.Radius = Radius;
    Out.FloatingSectionCheckIsRelativeTo = RelativeTo;
    Out.ChannelMask = 0xFFFFFFFFu;
    return Out;
}
} // namespace

xworld::World MakeHarbourWorld()
{
    xworld::World Harbour;
    // Secondary matrix: every group sees cargo only.
    for (UINT& Row : Harbour.SecondaryGroups.Rows)
    {
        // Each row holds the cargo group's bit alone.
        Row = 1u << CargoGroup;
    }
    Harbour.Sections.push_back(Quay(Harbour));
    Harbour.Sections.push_back(Ship(Harbour));
    Harbour.Sections.push_back(Platform(Harbour));
    return Harbour;
}

std::vector<DemoQuery> MakeDemoQueries()
{
    std::vector<DemoQuery> Queries;
    Queries.push_back({"What is next to bollard B?",
                       "A query in the quay's own space: only quay parts are near, the nearest first.",
                       Query({0, -1, 1.5f}, 5, 0)});
    Queries.push_back({"A deckhand at the ship's rail, asking in the ship's space",
                       "The location is given in section 1's space, so the quay is reached through both matrices;\n"
                       "the quay's hits come back located at the quay's origin as the ship sees it.",
                       Query({0, -9, 3}, 12, 1)});
    Queries.push_back({"The crane's hook above the ship",
                       "Asked in the quay's space: the hits of two sections, moved into one space and sorted together.",
                       Query({23, 14, 18}, 12, 0)});
    DemoQuery NotTheShip{"The same, for a sensor of the ship itself (--owner 7001)",
                         "Components whose owner id equals the query's are never reported: the ship disappears.",
                         Query({23, 14, 18}, 12, 0)};
    // The ship's hull, bridge and containers all carry ShipOwner, so this query drops every one of
    // them.
    NotTheShip.Query.OwnerId = ShipOwner;
    Queries.push_back(NotTheShip);
    DemoQuery NoTransform{
        "The same again with --no-section-transform",
        "Every octree is now asked at the quay-space location as if it were in its own space:\n"
        "right only when all sections share the caller's space. Here the containers under the hook are missed.",
        Query({23, 14, 18}, 12, 0)};
    NoTransform.Query.CheckFlags = CF_NoSectionTransform;
    Queries.push_back(NoTransform);
    DemoQuery CargoOnly{"Cargo only, through the secondary group matrix (--secondary-groups)",
                        "The world's secondary matrix lets every group see group 2 (cargo) alone.",
                        Query({0, 0, 4}, 20, 1)};
    CargoOnly.Query.CheckFlags = CF_UseSecondaryGroupSetup;
    Queries.push_back(CargoOnly);
    Queries.push_back({"Everything within 60 of the ship's centre",
                       "More hits than the 64 the output holds: the job keeps the 64 nearest, counts all of them\n"
                       "in NumResultsOffered, and the module warns.",
                       Query({0, 0, 0}, 60, 1)});
    return Queries;
}
} // namespace radiuscheck
