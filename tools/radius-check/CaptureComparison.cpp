/*
 * Turns two captures of a radius check into readable differences. Output buffers are compared as
 * raw bytes through the field tables, so each differing field is named and both of its values are
 * printed. Message lists are compared position by position. Because bytes are compared rather than
 * values, a float changing from 0 to -0, or between NaN bit patterns, is still reported.
 */
#include "CaptureComparison.h"

#include "DisplayText.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace radiuscheck
{
namespace
{
enum class EFieldType
{
    Unsigned,
    Signed,
    Float,
};

// Gives where a field lies in its record and how its bytes are printed.
struct Field
{
    const char* Name;
    std::size_t Offset;
    std::size_t Size;
    EFieldType Type;
};

// Every byte of a result record belongs to one field, so a difference anywhere is named.
constexpr Field ResultFields[] = {
    {"Reserved0", 0, 8, EFieldType::Unsigned},
    {"Reserved8", 8, 8, EFieldType::Unsigned},
    {"Location.X", 16, 4, EFieldType::Float},
    {"Location.Y", 20, 4, EFieldType::Float},
    {"Location.Z", 24, 4, EFieldType::Float},
    {"Normal.X", 28, 4, EFieldType::Float},
    {"Normal.Y", 32, 4, EFieldType::Float},
    {"Normal.Z", 36, 4, EFieldType::Float},
    {"Time", 40, 4, EFieldType::Float},
    {"Reserved44", 44, 4, EFieldType::Signed},
    {"Reserved48", 48, 8, EFieldType::Unsigned},
    {"Reserved56", 56, 8, EFieldType::Unsigned},
    {"SortKey", 64, 8, EFieldType::Unsigned},
    {"Reserved72", 72, 8, EFieldType::Unsigned},
    {"Reserved80", 80, 4, EFieldType::Unsigned},
    {"Reserved84", 84, 4, EFieldType::Unsigned},
    {"Reserved88", 88, 8, EFieldType::Unsigned},
    {"Reserved96", 96, 1, EFieldType::Unsigned},
    {"Reserved97", 97, 1, EFieldType::Unsigned},
    {"FloatingSectionIndex", 98, 1, EFieldType::Unsigned},
    {"RelativeSectionIndex", 99, 1, EFieldType::Unsigned},
    {"Reserved100", 100, 4, EFieldType::Float},
    {"Actor", 104, 8, EFieldType::Unsigned},
};
// The table ends at byte 112, the size checked here, so no byte of a record goes unnamed.
static_assert(sizeof(XActorCheckResult) == 112);

constexpr Field ListFields[] = {
    {"Num", offsetof(FXActorRadiusCheckResultList, ArrayNum), 4, EFieldType::Signed},
    {"NumResultsOffered", offsetof(FXActorRadiusCheckResultList, NumResultsOffered), 4, EFieldType::Signed},
};

std::string Value(const std::uint8_t* Bytes, const Field& Which)
{
    // Only Which.Size bytes are copied into the zeroed integer, so a one-byte field prints as that
    // byte alone.
    std::uint64_t Raw = 0;
    std::memcpy(&Raw, Bytes, Which.Size);
    char Text[96];
    switch (Which.Type)
    {
    case EFieldType::Float:
    {
        float Number;
        std::memcpy(&Number, Bytes, 4);
        // Nine significant digits tell any two finite floats apart, and the hex shows the exact
        // bits.
        std::snprintf(Text, sizeof(Text), "%.9g (0x%08" PRIx64 ")", static_cast<double>(Number), Raw);
        break;
    }
    case EFieldType::Signed:
    {
        // Every Signed field in the tables is four bytes wide, so a 32-bit read covers it.
        std::int32_t Number;
        std::memcpy(&Number, Bytes, 4);
        std::snprintf(Text, sizeof(Text), "%" PRId32, Number);
        break;
    }
    default: std::snprintf(Text, sizeof(Text), "%" PRIu64 " (0x%" PRIx64 ")", Raw, Raw); break;
    }
    return Text;
}

std::string Quoted(const std::string& Text)
{
    std::string Out(1, '"');
    Out += Displayable(Text);
    Out += '"';
    return Out;
}

void Compare(const std::uint8_t* Before, const std::uint8_t* After, const Field& Which, const std::string& Label,
             const std::string& BeforeName, const std::string& AfterName, std::vector<std::string>& Out)
{
    if (std::memcmp(Before + Which.Offset, After + Which.Offset, Which.Size) != 0)
    {
        // A differing field yields a line such as "result 3 Time: before 0.5 (0x3f000000), after
        // 0.25 (0x3e800000)", where Before and After are the names passed in for the two captures.
        Out.push_back(Label + Which.Name + ": " + BeforeName + " " + Value(Before + Which.Offset, Which) + ", " +
                      AfterName + " " + Value(After + Which.Offset, Which));
    }
}
} // namespace

std::vector<std::string> DescribeOutputDifferences(const std::vector<std::uint8_t>& Recorded,
                                                   const std::vector<std::uint8_t>& Now, const std::string& Before,
                                                   const std::string& After)
{
    std::vector<std::string> Out;
    // A buffer that is not the size of a whole result list cannot be laid over the tables. In that
    // case only the two sizes are reported, and nothing at all if the bytes are equal.
    if (Recorded.size() != sizeof(FXActorRadiusCheckResultList) || Now.size() != Recorded.size())
    {
        if (Recorded != Now)
        {
            Out.push_back("output list: " + Before + " " + std::to_string(Recorded.size()) + " bytes, " + After + " " +
                          std::to_string(Now.size()) + " bytes");
        }
        return Out;
    }
    for (const Field& Which : ListFields)
    {
        Compare(Recorded.data(), Now.data(), Which, "", Before, After, Out);
    }
    // All NUM_RESULTS_MAX records are compared, used or not. Record Index is read from Index × 112
    // bytes past the start of each buffer.
    for (std::size_t Index = 0; Index < XActorCheckResult::NUM_RESULTS_MAX; ++Index)
    {
        const std::size_t Start = Index * sizeof(XActorCheckResult);
        for (const Field& Which : ResultFields)
        {
            Compare(Recorded.data() + Start, Now.data() + Start, Which, "result " + std::to_string(Index) + " ", Before,
                    After, Out);
        }
    }
    return Out;
}

std::vector<std::string> DescribeMessageDifferences(const std::vector<std::string>& Recorded,
                                                    const std::vector<std::string>& Now, const std::string& Before,
                                                    const std::string& After)
{
    std::vector<std::string> Out;
    for (std::size_t Index = 0; Index < std::max(Recorded.size(), Now.size()); ++Index)
    {
        // Quoting keeps an empty message apart from a missing one. With 2 recorded messages and 3
        // now, message 2 shows the recorded side as (none).
        const std::string Was = Index < Recorded.size() ? Quoted(Recorded[Index]) : "(none)";
        const std::string Is = Index < Now.size() ? Quoted(Now[Index]) : "(none)";
        if (Was != Is)
        {
            Out.push_back("message " + std::to_string(Index) + ": " + Before + " " + Was + ", " + After + " " + Is);
        }
    }
    return Out;
}
} // namespace radiuscheck
