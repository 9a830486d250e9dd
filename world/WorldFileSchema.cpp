/*
 * Builds the world file's schema once, as a tree of SchemaNode values that all live in one static
 * Schema, and hands out its root. Each object node views its field table and its key-list string,
 * and each array node points at its element node, so every node refers into the same Schema and
 * must live as long as it. The limits and message texts are written to give the same words as the
 * reader's walk in WorldFileRead.cpp, so a value refused while parsing reads like one refused
 * later.
 */
#include "WorldFileSchema.h"

#include "World.h"

#include <vector>

namespace xworld
{
std::string KeyList(std::span<const std::string_view> Keys)
{
    std::string List;
    for (const std::string_view Key : Keys)
    {
        // Joins with ", " and gives an empty string for no keys: {"axis", "degrees"} gives "axis,
        // degrees".
        List += (List.empty() ? "" : ", ") + std::string(Key);
    }
    return List;
}

namespace
{
using Shape = SchemaNode::Shape;

std::string ThreeNumbers(std::size_t Count)
{
    return "expected 3 numbers [x, y, z], found " + std::to_string(Count);
}

std::string GroupRows(std::size_t Count)
{
    return "expected 29 rows (one bit mask per collision group 0 .. 28), found " + std::to_string(Count);
}

std::string TooManySections(std::size_t Count)
{
    return std::to_string(Count) + " sections, at most " + std::to_string(MaxSections) + " allowed";
}

std::string TooManyComponents(std::size_t Count)
{
    return std::to_string(Count) + " components, at most " + std::to_string(MaxComponentsPerSection) + " per section";
}

SchemaNode Scalar(std::string_view Expected)
{
    SchemaNode Node;
    Node.Kind = Shape::Scalar;
    Node.Expected = Expected;
    return Node;
}

// The default limit is the largest size_t, which means no limit; a null TooMany gives the generic
// message described in the header.
SchemaNode Array(std::string_view Expected, const SchemaNode& Element,
                 std::size_t MaxElements = static_cast<std::size_t>(-1), std::string (*TooMany)(std::size_t) = nullptr)
{
    SchemaNode Node;
    Node.Kind = Shape::Array;
    Node.Expected = Expected;
    // Only a pointer is kept, so the element node must outlive this one; in Schema every element
    // is a member declared earlier.
    Node.Element = &Element;
    Node.MaxElements = MaxElements;
    Node.TooMany = TooMany;
    return Node;
}

/// An object node over Fields, whose key list is kept in List (both must outlive the node).
SchemaNode Object(std::span<const SchemaField> Fields, std::span<const std::string_view> Keys, std::string& List)
{
    // KnownKeys views List, so List must neither change nor move after this call, which is why
    // each list is a Schema member.
    List = KeyList(Keys);
    SchemaNode Node;
    Node.Kind = Shape::Object;
    Node.Expected = "expected an object";
    Node.Fields = Fields;
    Node.KnownKeys = List;
    return Node;
}

/// Every node of the schema, built once.
struct Schema
{
    // Members are built in declaration order and later ones take the addresses of earlier ones, so
    // each node, field table and list string must be declared before whatever refers to it; a
    // Schema moved or copied would leave its nodes pointing into the old one.
    SchemaNode Number = Scalar("expected a number");
    SchemaNode Integer = Scalar("expected an integer");
    SchemaNode Mask = Scalar("expected an integer or a hexadecimal string such as \"0xff\"");
    SchemaNode Text = Scalar("expected a string");
    // Only its place in the tree is set here; the reader checks that the version is an integer
    // equal to 1.
    SchemaNode Version = Scalar("this reader knows version 1 only");

    SchemaNode Vector3 = Array("expected an array of 3 numbers [x, y, z]", Number, 3, &ThreeNumbers);
    // No TooMany, so a fifth number in a row is refused as "expected a row of 4 numbers, found an
    // array".
    SchemaNode MatrixRow = Array("expected a row of 4 numbers", Number, 4);
    SchemaNode Matrix = Array("expected 4 rows of 4 numbers", MatrixRow, 4);
    // 29 is the row count the reader's message names; the value of each row is checked by the
    // reader's mask read.
    SchemaNode GroupSetup = Array("expected an array", Mask, 29, &GroupRows);

    std::string RotationList;
    const std::array<SchemaField, 2> RotationFields{{{"axis", &Vector3}, {"degrees", &Number}}};
    SchemaNode Rotation = Object(RotationFields, RotationKeys, RotationList);

    std::string ComponentList;
    const std::array<SchemaField, 6> ComponentFields{{{"actor", &Integer},
                                                      {"min", &Vector3},
                                                      {"max", &Vector3},
                                                      {"group", &Integer},
                                                      {"owner", &Integer},
                                                      {"channels", &Mask}}};
    SchemaNode Component = Object(ComponentFields, ComponentKeys, ComponentList);
    SchemaNode Components = Array("expected an array", Component, MaxComponentsPerSection, &TooManyComponents);

    std::string SectionList;
    const std::array<SchemaField, 6> SectionFields{{{"index", &Integer},
                                                    {"name", &Text},
                                                    {"matrix", &Matrix},
                                                    {"translation", &Vector3},
                                                    {"rotation", &Rotation},
                                                    {"components", &Components}}};
    SchemaNode Section = Object(SectionFields, SectionKeys, SectionList);
    SchemaNode Sections = Array("expected an array", Section, static_cast<std::size_t>(MaxSections), &TooManySections);

    std::string ActorList;
    const std::array<SchemaField, 2> ActorFields{{{"id", &Integer}, {"name", &Text}}};
    SchemaNode Actor = Object(ActorFields, ActorKeys, ActorList);
    // No limit on the number of actors; repeated ids are found by the reader's walk.
    SchemaNode Actors = Array("expected an array", Actor);

    std::string GroupsList;
    const std::array<SchemaField, 2> GroupsFields{{{"primary", &GroupSetup}, {"secondary", &GroupSetup}}};
    SchemaNode Groups = Object(GroupsFields, GroupsKeys, GroupsList);

    std::string WorldList;
    const std::array<SchemaField, 6> WorldFields{{{"version", &Version},
                                                  {"name", &Text},
                                                  {"description", &Text},
                                                  {"groups", &Groups},
                                                  {"actors", &Actors},
                                                  {"sections", &Sections}}};
    SchemaNode World = Object(WorldFields, WorldKeys, WorldList);
};
} // namespace

const SchemaNode& WorldFileSchema()
{
    // A function-local static: built on the first call, with thread-safe initialisation, and kept
    // for the rest of the program, so the returned reference never dangles.
    static const Schema Nodes;
    return Nodes.World;
}
} // namespace xworld
