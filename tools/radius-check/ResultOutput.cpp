/*
 * Turns a QueryAnswer into a text table for people and into JSON for programs. PrintAnswer fills a
 * TextTable from the answer's result list, and AnswerJson builds an ordered_json object with the
 * same results plus normals and relative section indices; JsonText then renders that object
 * compactly. Both outputs take distances from ResultDistance and names and numbers from the xworld
 * text helpers, so the table and the JSON agree.
 */
#include "ResultOutput.h"

#include "Engine/XJobShared/Collision/XOctree.h"
#include "NumberText.h"
#include "TextTable.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace radiuscheck
{
namespace
{
// Formats Value with exactly Decimals digits after the point, with no exponent.
std::string Fixed(double Value, int Decimals)
{
    char Text[64];
    const auto End = std::to_chars(Text, Text + sizeof(Text), Value, std::chars_format::fixed, Decimals);
    std::string Out(Text, End.ptr);
    // No "-0.000" for a value that rounds to zero.
    if (Out[0] == '-' && Out.find_first_not_of("-0.") == std::string::npos)
    {
        Out.erase(0, 1);
    }
    return Out;
}

// Gives "(x, y, z)" with three decimals per axis.
std::string PointText(const XVector3& Point)
{
    // Appended piece by piece: a chain of operator+ here trips GCC 12's -Wrestrict.
    std::string Out = "(";
    for (const float Value : {Point.X, Point.Y, Point.Z})
    {
        // The separator is added only once something follows the "(", so the first value gets no
        // comma.
        Out.append(Out.size() > 1 ? ", " : "").append(xworld::FixedText(Value, 3));
    }
    return Out.append(")");
}

// Lower-case hexadecimal with a 0x prefix: 255 gives "0xff".
std::string Hex(std::uint64_t Value)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(Value));
    return Text;
}

// Names only these two flags and ignores any other bit. Both set gives "secondary group matrix, no
// section transform"; neither gives "none".
std::string FlagsText(UINT Flags)
{
    std::string Out;
    if ((Flags & CF_UseSecondaryGroupSetup) != 0)
    {
        Out += "secondary group matrix";
    }
    if ((Flags & CF_NoSectionTransform) != 0)
    {
        Out += std::string(Out.empty() ? "" : ", ") + "no section transform";
    }
    return Out.empty() ? "none" : Out;
}

nlohmann::ordered_json VectorJson(const XVector3& Vector)
{
    return nlohmann::ordered_json::array({xworld::FloatAsShortDouble(Vector.X), xworld::FloatAsShortDouble(Vector.Y),
                                          xworld::FloatAsShortDouble(Vector.Z)});
}
} // namespace

// For example, Time 0.25 and Radius 10 give sqrt(0.25) x 10 = 5. Computed in double, so the square
// root is not taken in float.
double ResultDistance(const XActorCheckResult& Result, float Radius)
{
    return std::sqrt(static_cast<double>(Result.Time)) * static_cast<double>(Radius);
}

std::string DescribeQuery(const xworld::World& Where, const xhost::RadiusQuery& Query)
{
    return "at " + PointText(Query.Location) + " radius " + xworld::FloatText(Query.Radius) + " in section " +
           SectionLabel(Where, Query.FloatingSectionCheckIsRelativeTo) + "; group " +
           std::to_string(Query.CollisionGroup) + ", owner " + std::to_string(Query.OwnerId) + ", channels " +
           Hex(Query.ChannelMask) + ", flags: " + FlagsText(Query.CheckFlags);
}

// The Num line and the module's messages are always written; the table only when there is at least
// one result.
void PrintAnswer(std::ostream& Out, const xworld::World& Where, const QueryAnswer& Answer, std::size_t MaxRows,
                 const std::string& Indent)
{
    const FXActorRadiusCheckResultList& List = Answer.List();
    Out << Indent << "Num " << List.Num() << ", NumResultsOffered " << List.NumResultsOffered << '\n';
    if (List.Num() > 0)
    {
        // Looks at every result, not only the shown ones, so the name column depends on the whole
        // list and not on MaxRows.
        bool bNames = false;
        for (INT i = 0; i < List.Num(); ++i)
        {
            bNames = bNames || !xworld::ActorName(Where, List.Results[i].Actor).empty();
        }
        TextTable Table;
        Table.AddColumn("#", TextTable::EAlign::Right);
        Table.AddColumn("actor", TextTable::EAlign::Right);
        if (bNames)
        {
            Table.AddColumn("name", TextTable::EAlign::Left);
        }
        Table.AddColumn("distance", TextTable::EAlign::Right);
        Table.AddColumn("Time", TextTable::EAlign::Right);
        Table.AddColumn("section", TextTable::EAlign::Left);
        Table.AddColumn("location (caller's space)", TextTable::EAlign::Left);
        // Caps the rows at MaxRows: MaxRows 5 with Num 12 shows five rows, then "... 7 more
        // results not shown".
        const auto Shown = static_cast<INT>(std::min<std::size_t>(MaxRows, static_cast<std::size_t>(List.Num())));
        for (INT i = 0; i < Shown; ++i)
        {
            const XActorCheckResult& Result = List.Results[i];
            std::vector<std::string> Row{std::to_string(i + 1), std::to_string(Result.Actor)};
            if (bNames)
            {
                Row.push_back(xworld::ActorName(Where, Result.Actor));
            }
            // Distance is shown with three decimals and Time with four, the Time being the job's
            // squared ratio.
            Row.push_back(Fixed(ResultDistance(Result, Answer.Query.Radius), 3));
            Row.push_back(Fixed(Result.Time, 4));
            Row.push_back(SectionLabel(Where, Result.FloatingSectionIndex));
            Row.push_back(PointText(Result.Location));
            Table.AddRow(std::move(Row));
        }
        Table.Print(Out, Indent);
        if (Shown < List.Num())
        {
            Out << Indent << "... " << (List.Num() - Shown) << " more results not shown\n";
        }
    }
    for (const std::string& Message : Answer.Messages)
    {
        Out << Indent << "module warning: " << Message << '\n';
    }
}

// Holds every result, with no row limit. ActorName appears only for actors that have a name in the
// world.
nlohmann::ordered_json AnswerJson(const xworld::World& Where, const QueryAnswer& Answer)
{
    using Json = nlohmann::ordered_json;
    const xhost::RadiusQuery& Query = Answer.Query;
    const FXActorRadiusCheckResultList& List = Answer.List();
    Json Out;
    Out["query"] = Json{{"Location", VectorJson(Query.Location)},
                        {"Radius", xworld::FloatAsShortDouble(Query.Radius)},
                        {"FloatingSectionCheckIsRelativeTo", Query.FloatingSectionCheckIsRelativeTo},
                        {"CollisionGroup", Query.CollisionGroup},
                        {"OwnerId", Query.OwnerId},
                        {"ChannelMask", Query.ChannelMask},
                        {"CheckFlags", Query.CheckFlags}};
    Out["Num"] = List.Num();
    Out["NumResultsOffered"] = List.NumResultsOffered;
    Json Results = Json::array();
    for (INT i = 0; i < List.Num(); ++i)
    {
        const XActorCheckResult& Result = List.Results[i];
        Json Item{{"Actor", Result.Actor}};
        const std::string Name = xworld::ActorName(Where, Result.Actor);
        if (!Name.empty())
        {
            Item["ActorName"] = Name;
        }
        // The double distance is narrowed to float so that it goes through the same short float
        // formatting as the other numbers.
        Item["Distance"] = xworld::FloatAsShortDouble(static_cast<float>(ResultDistance(Result, Query.Radius)));
        Item["Time"] = xworld::FloatAsShortDouble(Result.Time);
        Item["FloatingSectionIndex"] = Result.FloatingSectionIndex;
        Item["RelativeSectionIndex"] = Result.RelativeSectionIndex;
        Item["Location"] = VectorJson(Result.Location);
        Item["Normal"] = VectorJson(Result.Normal);
        Results.push_back(std::move(Item));
    }
    Out["results"] = std::move(Results);
    Out["messages"] = Answer.Messages;
    return Out;
}

// Dumps with two-space indentation and with invalid UTF-8 replaced, not thrown, then makes one
// pass that copies strings untouched and folds number-only arrays onto one line.
std::string JsonText(const nlohmann::ordered_json& Value)
{
    const std::string Text = Value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string Out;
    bool bInString = false;
    for (std::size_t i = 0; i < Text.size(); ++i)
    {
        const char C = Text[i];
        if (bInString)
        {
            Out += C;
            // A backslash copies the next character too, so an escaped quote does not end the
            // string.
            if (C == '\\')
            {
                Out += Text[++i];
            }
            else if (C == '"')
            {
                bInString = false;
            }
            continue;
        }
        if (C == '"')
        {
            bInString = true;
        }
        // An array qualifies when the first character after "[" that is outside the number set is
        // its own "]". A nested "[", a quote or a letter such as in true or null stops the fold.
        const std::size_t Close = C == '[' ? Text.find(']', i) : std::string::npos;
        if (Close != std::string::npos && Text.find_first_not_of("0123456789.eE+-, \n", i + 1) == Close &&
            Close > i + 1)
        {
            // An array of numbers only: its items on one line.
            std::string Items;
            for (std::size_t j = i + 1; j < Close; ++j)
            {
                if (Text[j] == ',')
                {
                    Items += ", ";
                }
                else if (Text[j] != ' ' && Text[j] != '\n')
                {
                    Items += Text[j];
                }
            }
            Out += "[" + Items + "]";
            // Resumes the scan after the closing bracket, since the array's items have already
            // been copied.
            i = Close;
            continue;
        }
        Out += C;
    }
    return Out;
}
} // namespace radiuscheck
