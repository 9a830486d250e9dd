#pragma once
// A world as a game team writes it down: floating sections placed in the game world, the collision
// components of each in the section's own space, and the two collision group matrices. The world
// builder turns it into the octrees, the manager record and the matrix array the job reads.

#include "Core/XJobShared/XBase/XMatrix.h"
#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XBase/XVector.h"
#include "Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xworld
{
/// Floating sections are numbered 0 .. MaxSections - 1, and a world holds at most this many.
inline constexpr int MaxSections = 128;
/// Highest collision group.
inline constexpr int MaxCollisionGroup = CG_MAX - 1;
/// Largest magnitude of a coordinate, a translation or a matrix element. Far beyond any game level,
/// and small enough that no section transform of a query can overflow single precision.
inline constexpr double MaxCoordinate = 1.0e9;
/// Length limits of each row of a section matrix's 3 x 3 part (its scale along that axis).
inline constexpr double MinAxisScale = 1.0e-3;
inline constexpr double MaxAxisScale = 1.0e3;
/// A section matrix is refused as near-singular when |det| of its 3 x 3 part is below this fraction of
/// the product of its row lengths (1 for a rotation, 0 for a flat matrix).
inline constexpr double MinMatrixConditioning = 1.0e-3;
/// Components one section may hold.
inline constexpr std::size_t MaxComponentsPerSection = std::size_t{1} << 24;

/// Every group row with every group 0 .. 28 set: all groups collide.
inline constexpr UINT AllGroupsRow = (1u << CG_MAX) - 1u;

/// A rotation by Degrees about Axis (right-handed, any non-zero length).
struct Rotation
{
    XVector3 Axis{0.f, 0.f, 1.f};
    double Degrees = 0.0;
};

/// Where a section lies in the game world: a full matrix, or a rotation followed by a translation.
/// Without either the section's space is the game space.
struct Placement
{
    std::optional<XMatrix44> Matrix;
    XVector3 Translation{0.f, 0.f, 0.f};
    std::optional<xworld::Rotation> Rotation;
};

/// One collision component: its box in the section's space and its filter and owner.
struct Component
{
    XVector3 Min{0.f, 0.f, 0.f};
    XVector3 Max{0.f, 0.f, 0.f};
    INT Group = 0;     ///< collision group, 0 .. 28
    QWORD OwnerId = 0; ///< the filter's owner identity; 0 for none
    UINT Channels = 1; ///< the filter's channel mask
    QWORD Actor = 0;   ///< the actor the job reports for a hit
};

/// One floating section.
struct Section
{
    INT Index = 0; ///< 0 .. 127
    std::string Name;
    xworld::Placement Placement;
    std::vector<Component> Components;
};

/// A whole world.
struct World
{
    XCollisionGroupSetup PrimaryGroups = AllGroups();
    XCollisionGroupSetup SecondaryGroups = AllGroups();
    std::vector<Section> Sections;
    /// Readable names of actors, for output only.
    std::map<QWORD, std::string> ActorNames;

    static XCollisionGroupSetup AllGroups();
};

/// The identity matrix.
XMatrix44 IdentityMatrix();

/// The section matrix of a placement (row-vector convention: row 3 is the translation). A rotation is
/// worked out in double and rounded once; quarter turns are exact.
XMatrix44 SectionMatrix(const Placement& Where);

/// The section with this index, or null.
const Section* FindSection(const World& Where, INT Index);

/// Total number of components over all sections.
std::size_t CountComponents(const World& Where);

/// The name of Actor, or an empty text.
std::string ActorName(const World& Where, QWORD Actor);
} // namespace xworld
