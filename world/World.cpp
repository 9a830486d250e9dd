/*
 * Works out the matrix of a section's placement and answers small lookups over a World.
 * SectionMatrix returns a given full matrix unchanged; otherwise it builds any rotation in double
 * through SinCosDegrees, rounds each element once to float and writes the translation into row 3.
 * FindSection, CountComponents and ActorName only read the world's sections and actor names.
 */
#include "World.h"

#include <algorithm>
#include <cmath>

namespace xworld
{
namespace
{
/// Sine and cosine of an angle in degrees; multiples of 90 degrees give exact 0 and +-1.
void SinCosDegrees(double Degrees, double& Sin, double& Cos)
{
    // std::fmod keeps the sign of Degrees, so -450 reduces to -90, not 270; the quarter index
    // below maps it back into 0 .. 3.
    const double Reduced = std::fmod(Degrees, 360.0);
    const double Quarters = Reduced / 90.0;
    // Only whole quarter turns take the table path: 450 reduces to 90, Quarters is 1.0 and sine
    // and cosine are exactly 1 and 0 instead of library results near them.
    if (Quarters == std::floor(Quarters))
    {
        static constexpr double QuarterSin[4] = {0.0, 1.0, 0.0, -1.0};
        static constexpr double QuarterCos[4] = {1.0, 0.0, -1.0, 0.0};
        // The double modulo folds negative quarters: -90 gives Quarters -1, (-1 % 4 + 4) % 4 = 3,
        // so Sin is -1 and Cos is 0.
        const int Quarter = (static_cast<int>(Quarters) % 4 + 4) % 4;
        Sin = QuarterSin[Quarter];
        Cos = QuarterCos[Quarter];
        return;
    }
    const double Radians = Reduced * (3.14159265358979323846 / 180.0);
    Sin = std::sin(Radians);
    Cos = std::cos(Radians);
}
} // namespace

XCollisionGroupSetup World::AllGroups()
{
    XCollisionGroupSetup Setup{};
    std::fill(std::begin(Setup.Rows), std::end(Setup.Rows), AllGroupsRow);
    return Setup;
}

XMatrix44 IdentityMatrix()
{
    return XMatrix44{{{1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, 0.f, 1.f}}};
}

XMatrix44 SectionMatrix(const Placement& Where)
{
    if (Where.Matrix)
    {
        return *Where.Matrix;
    }
    XMatrix44 Matrix = IdentityMatrix();
    if (Where.Rotation)
    {
        // Rodrigues' formula for the column-vector rotation R = cI + s[k]x + (1 - c)kk^T; a row vector
        // multiplies from the left, so the matrix holds R transposed: row r is column r of R.
        const XVector3& Axis = Where.Rotation->Axis;
        const double Length = std::sqrt(double{Axis.X} * Axis.X + double{Axis.Y} * Axis.Y + double{Axis.Z} * Axis.Z);
        // Dividing by the length makes the axis a unit vector, so an axis of (0, 0, 5) turns the
        // same as (0, 0, 1).
        const double K[3] = {Axis.X / Length, Axis.Y / Length, Axis.Z / Length};
        double S = 0.0, C = 1.0;
        SinCosDegrees(Where.Rotation->Degrees, S, C);
        const double Cross[3][3] = {{0.0, -K[2], K[1]}, {K[2], 0.0, -K[0]}, {-K[1], K[0], 0.0}};
        for (int Row = 0; Row < 3; ++Row)
        {
            for (int Column = 0; Column < 3; ++Column)
            {
                const double R = (Row == Column ? C : 0.0) + S * Cross[Row][Column] + (1.0 - C) * K[Row] * K[Column];
                // The swapped indices store R transposed, as the row-vector convention needs.
                Matrix.M[Column][Row] = static_cast<float>(R);
            }
        }
    }
    // The translation goes in row 3 after the rotation block, so a row vector is rotated first and
    // then moved.
    Matrix.M[3][0] = Where.Translation.X;
    Matrix.M[3][1] = Where.Translation.Y;
    Matrix.M[3][2] = Where.Translation.Z;
    return Matrix;
}

const Section* FindSection(const World& Where, INT Index)
{
    const auto Found = std::find_if(Where.Sections.begin(), Where.Sections.end(),
                                    [Index](const Section& Candidate) { return Candidate.Index == Index; });
    // With two sections of one index the first in Sections is returned.
    return Found == Where.Sections.end() ? nullptr : &*Found;
}

std::size_t CountComponents(const World& Where)
{
    std::size_t Count = 0;
    for (const Section& Each : Where.Sections)
    {
        Count += Each.Components.size();
    }
    return Count;
}

std::string ActorName(const World& Where, QWORD Actor)
{
    const auto Found = Where.ActorNames.find(Actor);
    // find is used, not operator[], so a missing actor yields an empty text and the map is left
    // unchanged.
    return Found == Where.ActorNames.end() ? std::string() : Found->second;
}
} // namespace xworld
