// Writing world files: the form the reader takes, laid out for people (one component per line) and
// with every float in its shortest decimal that reads back as the same float.

#include "NumberText.h"
#include "OutputFile.h"
#include "WorldFile.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace xworld
{
namespace
{
/// Appends every part in turn (chains of operator+ on short texts trip GCC 12's -Wrestrict).
template <typename... Parts>
void Append(std::string& Out, const Parts&... Texts)
{
    (Out.append(Texts), ...);
}

// Encodes Text as a JSON string through nlohmann::json, which escapes quotes, backslashes and
// control characters.
std::string Quoted(const std::string& Text)
{
    // Indent -1 keeps it on one line; ensure_ascii false leaves non-ASCII as raw UTF-8, and the
    // replace handler substitutes U+FFFD for invalid UTF-8 instead of throwing.
    return nlohmann::json(Text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// A float as a JSON number; negative zero keeps its sign ("-0" would read back as the integer 0).
std::string NumberText(float Value)
{
    std::string Text = FloatText(Value);
    return Text == "-0" ? "-0.0" : Text;
}

// One line with three elements, e.g. "[1, -0.0, 2.5]".
std::string VectorText(const XVector3& Vector)
{
    std::string Out = "[";
    Append(Out, NumberText(Vector.X), ", ", NumberText(Vector.Y), ", ", NumberText(Vector.Z), "]");
    return Out;
}

// Each row of M goes on its own line, two spaces past Indent, so the file's row r is M[r]; the
// closing bracket returns to Indent.
std::string MatrixText(const XMatrix44& Matrix, const std::string& Indent)
{
    std::string Out = "[";
    for (int Row = 0; Row < 4; ++Row)
    {
        // A comma goes before every row but the first, so none trails.
        Append(Out, Row == 0 ? "\n" : ",\n", Indent, "  [");
        for (int Column = 0; Column < 4; ++Column)
        {
            Append(Out, Column == 0 ? "" : ", ", NumberText(Matrix.M[Row][Column]));
        }
        Out += "]";
    }
    Append(Out, "\n", Indent, "]");
    return Out;
}

// Compares every entry of Rows; both arguments share the same array type, so the lengths match.
bool SameSetup(const XCollisionGroupSetup& A, const XCollisionGroupSetup& B)
{
    return std::equal(std::begin(A.Rows), std::end(A.Rows), std::begin(B.Rows));
}

// Every one of the CG_MAX rows becomes a quoted, zero-padded hex string, e.g. 255 is written as
// "0x000000ff".
std::string GroupRowsText(const XCollisionGroupSetup& Setup)
{
    std::string Out = "[";
    for (int Row = 0; Row < CG_MAX; ++Row)
    {
        char Hex[16];
        std::snprintf(Hex, sizeof(Hex), "\"0x%08x\"", static_cast<unsigned>(Setup.Rows[Row]));
        Append(Out, Row == 0 ? "" : ", ", Hex);
    }
    return Out + "]";
}

// A component stays on one line; its integer fields are written with std::to_string.
std::string ComponentText(const Component& Each)
{
    std::string Out;
    Append(Out, "{\"actor\": ", std::to_string(Each.Actor), ", \"min\": ", VectorText(Each.Min),
           ", \"max\": ", VectorText(Each.Max), ", \"group\": ", std::to_string(Each.Group),
           ", \"owner\": ", std::to_string(Each.OwnerId), ", \"channels\": ", std::to_string(Each.Channels), "}");
    return Out;
}

std::string SectionText(const Section& Each)
{
    const std::string Indent = "    ";
    std::string Out;
    Append(Out, Indent, "{\n", Indent, "  \"index\": ", std::to_string(Each.Index));
    if (!Each.Name.empty())
    {
        Append(Out, ",\n", Indent, "  \"name\": ", Quoted(Each.Name));
    }
    const Placement& Where = Each.Placement;
    // A matrix is written alone; translation and rotation are then not written at all.
    if (Where.Matrix)
    {
        Append(Out, ",\n", Indent, "  \"matrix\": ", MatrixText(*Where.Matrix, Indent + "  "));
    }
    else
    {
        const XVector3& T = Where.Translation;
        // An all-zero translation is omitted; -0.0 compares equal to 0 here, so a negative-zero
        // translation is omitted too.
        if (T.X != 0.f || T.Y != 0.f || T.Z != 0.f)
        {
            Append(Out, ",\n", Indent, "  \"translation\": ", VectorText(T));
        }
        if (Where.Rotation)
        {
            Append(Out, ",\n", Indent, "  \"rotation\": {\"axis\": ", VectorText(Where.Rotation->Axis),
                   ", \"degrees\": ", DoubleText(Where.Rotation->Degrees), "}");
        }
    }
    Append(Out, ",\n", Indent, "  \"components\": [");
    for (std::size_t Number = 0; Number < Each.Components.size(); ++Number)
    {
        Append(Out, Number == 0 ? "\n" : ",\n", Indent, "    ", ComponentText(Each.Components[Number]));
    }
    // With no components the array closes on its opening line, giving "components": [].
    if (Each.Components.empty())
    {
        Out += "]";
    }
    else
    {
        Append(Out, "\n", Indent, "  ]");
    }
    Append(Out, "\n", Indent, "}");
    return Out;
}
} // namespace

std::string WorldToText(const World& Where)
{
    std::string Out = "{\n  \"version\": 1";
    const XCollisionGroupSetup All = World::AllGroups();
    // Both group tables are written together, and only when either one differs from
    // World::AllGroups().
    if (!SameSetup(Where.PrimaryGroups, All) || !SameSetup(Where.SecondaryGroups, All))
    {
        Append(Out, ",\n  \"groups\": {\n    \"primary\": ", GroupRowsText(Where.PrimaryGroups),
               ",\n    \"secondary\": ", GroupRowsText(Where.SecondaryGroups), "\n  }");
    }
    if (!Where.ActorNames.empty())
    {
        Out += ",\n  \"actors\": [";
        bool bFirst = true;
        // Actors come out in the iteration order of ActorNames.
        for (const auto& [Id, Name] : Where.ActorNames)
        {
            Append(Out, bFirst ? "\n" : ",\n", "    {\"id\": ", std::to_string(Id), ", \"name\": ", Quoted(Name), "}");
            bFirst = false;
        }
        Out += "\n  ]";
    }
    Out += ",\n  \"sections\": [";
    // Sections go out in vector order, whatever their Index values.
    for (std::size_t Position = 0; Position < Where.Sections.size(); ++Position)
    {
        Append(Out, Position == 0 ? "\n" : ",\n", SectionText(Where.Sections[Position]));
    }
    Out += Where.Sections.empty() ? "]" : "\n  ]";
    // The text ends with a newline after the closing brace.
    return Out + "\n}\n";
}

void SaveWorldFile(const World& Where, const std::string& Path)
{
    // The whole text is built before WriteWholeFile is called, so a failure while building it
    // writes nothing.
    xfiles::WriteWholeFile(Path, WorldToText(Where));
}
} // namespace xworld
