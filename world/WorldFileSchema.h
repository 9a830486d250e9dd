#pragma once
// The shape of a world file: which keys each object takes, which values are arrays and how long they
// may be. The parser checks each value against it as the value starts, so a file spends no memory on
// what the world cannot hold (an unknown key's value, a fourth coordinate, a 129th section), and the
// reader's walk takes its key lists from here.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace xworld
{
struct SchemaNode;

/// One key of an object and the shape of its value.
struct SchemaField
{
    std::string_view Key;
    const SchemaNode* Value;
};

/// What may stand at one place of a file. The texts are the reader's own messages, so a value refused
/// while parsing gets the words the walk would give it.
struct SchemaNode
{
    enum class Shape
    {
        Object,
        Array,
        Scalar,
    };

    Shape Kind = Shape::Scalar;
    /// What the reader expects here, as in "expected a number, found an array": said of an array or
    /// object that stands where it does not belong.
    std::string_view Expected;

    /// Objects: the keys they take, and the same as a list for messages ("actor, min, max").
    std::span<const SchemaField> Fields;
    std::string_view KnownKeys;

    /// Arrays: the shape of each element and how many may come.
    const SchemaNode* Element = nullptr;
    std::size_t MaxElements = static_cast<std::size_t>(-1);
    /// What is wrong with Count elements (Count > MaxElements). Null: the array is refused at its
    /// first element too many, as "<Expected>, found an array".
    std::string (*TooMany)(std::size_t Count) = nullptr;
};

/// The top-level object of a world file.
const SchemaNode& WorldFileSchema();

// The keys of each object, in the order messages list them.
inline constexpr std::array<std::string_view, 6> WorldKeys{"version", "name",   "description",
                                                           "groups",  "actors", "sections"};
inline constexpr std::array<std::string_view, 2> GroupsKeys{"primary", "secondary"};
inline constexpr std::array<std::string_view, 2> ActorKeys{"id", "name"};
inline constexpr std::array<std::string_view, 6> SectionKeys{"index",       "name",     "matrix",
                                                             "translation", "rotation", "components"};
inline constexpr std::array<std::string_view, 2> RotationKeys{"axis", "degrees"};
inline constexpr std::array<std::string_view, 6> ComponentKeys{"actor", "min", "max", "group", "owner", "channels"};

/// "a, b, c": Keys as messages list them.
std::string KeyList(std::span<const std::string_view> Keys);
} // namespace xworld
