/*
 * Checks a World section by section and stops at the first problem, returning it with a JSON
 * pointer to the bad element of the world's file form. FindWorldProblem checks the section count,
 * then walks the sections in vector order, checking each one's index for range and duplicates, its
 * placement, its component count and each component in turn. Placement checks test single elements
 * before judging the whole matrix, so a non-finite number is reported at its own place rather than
 * as a bad matrix. CoordinateProblem and MatrixProblem are public and return an empty string when
 * the value is fit, and the private checks build on them.
 */
#include "WorldValidation.h"

#include "NumberText.h"

#include <cmath>
#include <string>

namespace xworld
{
namespace
{
// The place comes from the section's position in the vector, not its Index, e.g. position 2 gives
// "/sections/2".
std::string SectionPlace(std::size_t Position)
{
    return "/sections/" + std::to_string(Position);
}

/// The first coordinate problem of a vector, with the place of the bad element.
std::optional<WorldProblem> VectorProblem(const XVector3& Vector, const std::string& Place)
{
    // Axes 0, 1 and 2 map to X, Y and Z, so a bad Y in a component's min yields ".../min/1".
    const float Values[3] = {Vector.X, Vector.Y, Vector.Z};
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        std::string What = CoordinateProblem(Values[Axis]);
        if (!What.empty())
        {
            return WorldProblem{Place + "/" + std::to_string(Axis), std::move(What)};
        }
    }
    return std::nullopt;
}

std::optional<WorldProblem> PlacementProblem(const Placement& Where, const std::string& Place)
{
    // With a matrix, translation and rotation are not examined, because the matrix alone places
    // the section.
    if (Where.Matrix)
    {
        // Elements are checked first so that a NaN or a huge value is reported at its row and
        // column, e.g. "/sections/0/matrix/3/1", before MatrixProblem judges the matrix as a
        // whole.
        for (int Row = 0; Row < 4; ++Row)
        {
            for (int Column = 0; Column < 4; ++Column)
            {
                std::string What = CoordinateProblem(Where.Matrix->M[Row][Column]);
                if (!What.empty())
                {
                    return WorldProblem{Place + "/matrix/" + std::to_string(Row) + "/" + std::to_string(Column),
                                        std::move(What)};
                }
            }
        }
        std::string What = MatrixProblem(*Where.Matrix);
        if (!What.empty())
        {
            return WorldProblem{Place + "/matrix", std::move(What)};
        }
        return std::nullopt;
    }
    if (auto Problem = VectorProblem(Where.Translation, Place + "/translation"))
    {
        return Problem;
    }
    if (Where.Rotation)
    {
        if (auto Problem = VectorProblem(Where.Rotation->Axis, Place + "/rotation/axis"))
        {
            return Problem;
        }
        // The axis elements are already known to be finite here, so the zero test is exact; a zero
        // axis has no direction to turn about.
        const XVector3& Axis = Where.Rotation->Axis;
        if (Axis.X == 0.f && Axis.Y == 0.f && Axis.Z == 0.f)
        {
            return WorldProblem{Place + "/rotation/axis", "the rotation axis is zero"};
        }
        std::string What = CoordinateProblem(Where.Rotation->Degrees);
        if (!What.empty())
        {
            return WorldProblem{Place + "/rotation/degrees", std::move(What)};
        }
    }
    // A rotation and a bounded translation always make a fit matrix; this catches what slips through.
    std::string What = MatrixProblem(SectionMatrix(Where));
    if (!What.empty())
    {
        return WorldProblem{Place, "its placement gives an unusable matrix: " + What};
    }
    return std::nullopt;
}

std::optional<WorldProblem> ComponentProblem(const Component& Each, const std::string& Place)
{
    if (auto Problem = VectorProblem(Each.Min, Place + "/min"))
    {
        return Problem;
    }
    if (auto Problem = VectorProblem(Each.Max, Place + "/max"))
    {
        return Problem;
    }
    // These comparisons come after the element checks, so both corners are finite and the
    // comparison is well defined; equal min and max on an axis pass, giving a flat box.
    const float Mins[3] = {Each.Min.X, Each.Min.Y, Each.Min.Z};
    const float Maxs[3] = {Each.Max.X, Each.Max.Y, Each.Max.Z};
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        if (Mins[Axis] > Maxs[Axis])
        {
            // Picks the axis letter, so Min.Y 5 against Max.Y 3 reads "min.y 5 is above max.y 3".
            const std::string Name(1, "xyz"[Axis]);
            return WorldProblem{Place, "min." + Name + " " + FloatText(Mins[Axis]) + " is above max." + Name + " " +
                                           FloatText(Maxs[Axis])};
        }
    }
    if (Each.Group < 0 || Each.Group > MaxCollisionGroup)
    {
        return WorldProblem{Place + "/group", "collision group " + std::to_string(Each.Group) + " is outside 0 .. " +
                                                  std::to_string(MaxCollisionGroup)};
    }
    return std::nullopt;
}
} // namespace

std::string CoordinateProblem(double Value)
{
    // Takes a double, so a float widens exactly; the finiteness test comes first because fabs of
    // NaN compares false against the bound and would otherwise pass.
    if (!std::isfinite(Value))
    {
        return "the number is not finite";
    }
    if (std::fabs(Value) > MaxCoordinate)
    {
        return DoubleText(Value) + " is out of range: numbers in a world lie within +-1e9";
    }
    return {};
}

std::string MatrixProblem(const XMatrix44& Matrix)
{
    const auto& M = Matrix.M;
    // Column 3 must be exactly (0, 0, 0, 1); the exact comparison rejects any deviation, however
    // small.
    if (M[0][3] != 0.f || M[1][3] != 0.f || M[2][3] != 0.f || M[3][3] != 1.f)
    {
        return "column 3 is (" + FloatText(M[0][3]) + ", " + FloatText(M[1][3]) + ", " + FloatText(M[2][3]) + ", " +
               FloatText(M[3][3]) + "), not (0, 0, 0, 1): a section matrix must be affine";
    }
    double Lengths[3];
    for (int Row = 0; Row < 3; ++Row)
    {
        Lengths[Row] =
            std::sqrt(double{M[Row][0]} * M[Row][0] + double{M[Row][1]} * M[Row][1] + double{M[Row][2]} * M[Row][2]);
        // Written as a negated range so that a NaN length fails too.
        if (!(Lengths[Row] >= MinAxisScale && Lengths[Row] <= MaxAxisScale))
        {
            return "row " + std::to_string(Row) + " has length " + DoubleText(Lengths[Row]) +
                   ": each axis of a section matrix must have a scale within 0.001 .. 1000";
        }
    }
    // The determinant of the 3 x 3 part against the product of its row lengths: 1 for a rotation,
    // near 0 when the axes are nearly flat. Hadamard's inequality bounds the ratio by 1.
    const double Determinant = double{M[0][0]} * (double{M[1][1]} * M[2][2] - double{M[1][2]} * M[2][1]) -
                               double{M[0][1]} * (double{M[1][0]} * M[2][2] - double{M[1][2]} * M[2][0]) +
                               double{M[0][2]} * (double{M[1][0]} * M[2][1] - double{M[1][1]} * M[2][0]);
    // The row-length check above runs first, so every length in the divisor has already passed
    // MinAxisScale. The ratio ignores scale: identity gives 1/1 = 1 and a uniform scale of 2 gives
    // 8/8 = 1, while rows (1,0,0), (1,0.001,0) and (0,0,1) give about 0.001/1.
    const double Conditioning = std::fabs(Determinant) / (Lengths[0] * Lengths[1] * Lengths[2]);
    if (!(Conditioning >= MinMatrixConditioning))
    {
        return "it is singular or nearly so (|det| / product of the row lengths = " + DoubleText(Conditioning) +
               ", at least 0.001 needed)";
    }
    return {};
}

std::optional<WorldProblem> FindWorldProblem(const World& Where)
{
    // Checked before the loop so that an oversized world is reported by its count.
    if (Where.Sections.size() > static_cast<std::size_t>(MaxSections))
    {
        return WorldProblem{"/sections", std::to_string(Where.Sections.size()) + " sections, at most " +
                                             std::to_string(MaxSections) + " allowed"};
    }
    // Indexed by section Index, each slot holds the position where that index first appeared; the
    // range check below runs before the table is indexed.
    std::optional<std::size_t> PositionOfIndex[MaxSections];
    for (std::size_t Position = 0; Position < Where.Sections.size(); ++Position)
    {
        const Section& Each = Where.Sections[Position];
        const std::string Place = SectionPlace(Position);
        if (Each.Index < 0 || Each.Index >= MaxSections)
        {
            return WorldProblem{Place + "/index", "section index " + std::to_string(Each.Index) + " is outside 0 .. " +
                                                      std::to_string(MaxSections - 1)};
        }
        // Earlier is a reference into the table, so assigning it below records this position. If
        // positions 1 and 4 both carry index 3, the problem is placed at "/sections/4/index" and
        // names "/sections/1".
        std::optional<std::size_t>& Earlier = PositionOfIndex[Each.Index];
        if (Earlier)
        {
            return WorldProblem{Place + "/index", "section " + std::to_string(Each.Index) +
                                                      " is defined twice (first at " + SectionPlace(*Earlier) + ")"};
        }
        Earlier = Position;
        if (auto Problem = PlacementProblem(Each.Placement, Place))
        {
            return Problem;
        }
        // The count is checked before any component, so an oversized section is reported once
        // rather than walked component by component.
        if (Each.Components.size() > MaxComponentsPerSection)
        {
            return WorldProblem{Place + "/components", std::to_string(Each.Components.size()) +
                                                           " components, at most " +
                                                           std::to_string(MaxComponentsPerSection) + " per section"};
        }
        for (std::size_t Number = 0; Number < Each.Components.size(); ++Number)
        {
            if (auto Problem =
                    ComponentProblem(Each.Components[Number], Place + "/components/" + std::to_string(Number)))
            {
                return Problem;
            }
        }
    }
    return std::nullopt;
}
} // namespace xworld
