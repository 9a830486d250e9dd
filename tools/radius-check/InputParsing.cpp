/*
 * Reads command-line values strictly and reports every rejection through Bad, which throws
 * InputError with the option, the echoed text and the reason. Trimmed strips spaces and tabs
 * first. ReadDecimal accepts only plain decimals and maps overflow to an infinity and underflow to
 * 0, which the callers then range-check. ParseLocation splits on commas and reads each piece with
 * ReadCoordinate. The integer readers use from_chars directly and handle the sign cases it rejects
 * on its own.
 */
#include "InputParsing.h"

#include "DisplayText.h"
#include "NumberText.h"
#include "ToolErrors.h"
#include "World.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace radiuscheck
{
namespace
{
[[noreturn]] void Bad(const std::string& Option, const std::string& Text, const std::string& What)
{
    throw InputError(Option + ": " + Echoed(Text) + " " + What);
}

std::string Trimmed(const std::string& Text)
{
    // Only spaces and tabs are stripped; an all-blank value becomes empty and is then rejected as
    // not a number.
    const std::size_t First = Text.find_first_not_of(" \t");
    if (First == std::string::npos)
    {
        return {};
    }
    return Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
}

/// The whole text as a decimal number (an optional sign, digits, point, exponent), or false. A number
/// beyond the double range reads as an infinity.
bool ReadDecimal(const std::string& Text, double& Value)
{
    std::string Digits = Text;
    // from_chars does not accept a leading '+', so one is removed here before parsing.
    if (!Digits.empty() && Digits[0] == '+')
    {
        Digits.erase(0, 1);
    }
    // from_chars also reads "inf", "nan" and hexadecimal floats; a command line takes decimals only.
    // One sign at most: "+-3" is no number.
    if (Digits.empty() || Digits.find_first_not_of("0123456789.eE+-") != std::string::npos || Digits[0] == '+' ||
        (Digits[0] == '-' && Text[0] == '+'))
    {
        return false;
    }
    const auto Result = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    // Requiring from_chars to consume the whole text rejects partial numbers, e.g. "1.2.3" stops
    // at the second point.
    if (Result.ptr != Digits.data() + Digits.size() || Result.ec == std::errc::invalid_argument)
    {
        return false;
    }
    if (Result.ec == std::errc::result_out_of_range)
    {
        // Too large, or too small to be anything but zero.
        const std::size_t Exponent = Digits.find_first_of("eE");
        // A negative exponent means the value underflowed, e.g. "1e-400" reads as 0, while "1e400"
        // and "-1e400" read as plus and minus infinity.
        const bool bTiny = Exponent != std::string::npos && Exponent + 1 < Digits.size() && Digits[Exponent + 1] == '-';
        Value = bTiny ? 0.0 : (Digits[0] == '-' ? -HUGE_VAL : HUGE_VAL);
    }
    return true;
}

float ReadCoordinate(const std::string& Option, const std::string& Whole, const std::string& Piece)
{
    double Value = 0.0;
    const std::string Text = Trimmed(Piece);
    if (!ReadDecimal(Text, Value))
    {
        // ReadDecimal already rejects these spellings; this branch only picks a clearer message
        // for them.
        if (Text == "nan" || Text == "NaN" || Text == "inf" || Text == "-inf" || Text == "infinity")
        {
            Bad(Option, Whole, "holds " + Echoed(Text) + ": coordinates must be finite numbers");
        }
        Bad(Option, Whole, "holds " + Echoed(Text) + ", which is not a number");
    }
    // The infinity that ReadDecimal gives on overflow is rejected here along with values past the
    // range.
    if (!std::isfinite(Value) || std::fabs(Value) > xworld::MaxCoordinate)
    {
        Bad(Option, Whole, "holds " + Shortened(Text, 64) + ", outside -1e9 .. 1e9");
    }
    return static_cast<float>(Value);
}
} // namespace

XVector3 ParseLocation(const std::string& Option, const std::string& Text)
{
    // The list starts with one empty piece and every comma starts another, so "1,2" gives two
    // pieces and "1,2,3," gives four; both fail the count.
    std::vector<std::string> Pieces(1);
    for (const char C : Text)
    {
        if (C == ',')
        {
            Pieces.emplace_back();
        }
        else
        {
            Pieces.back() += C;
        }
    }
    if (Pieces.size() != 3)
    {
        Bad(Option, Text, "is not three numbers X,Y,Z");
    }
    return XVector3{ReadCoordinate(Option, Text, Pieces[0]), ReadCoordinate(Option, Text, Pieces[1]),
                    ReadCoordinate(Option, Text, Pieces[2])};
}

float ParseRadius(const std::string& Option, const std::string& Text)
{
    double Value = 0.0;
    const std::string Trim = Trimmed(Text);
    if (!ReadDecimal(Trim, Value))
    {
        Bad(Option, Text, "is not a number");
    }
    // Overflow reads as infinity and is caught by the upper bound; "-0" reads as negative zero,
    // which is not below 0.0 and passes.
    if (Value < 0.0)
    {
        Bad(Option, Text, "is negative: a radius is 0 or more");
    }
    if (Value > xworld::MaxCoordinate)
    {
        Bad(Option, Text, "is too large: a radius is at most 1e9");
    }
    // Negative zero compares equal to 0.0, so "-0" is returned as positive 0.
    return Value == 0.0 ? 0.f : static_cast<float>(Value);
}

double ParsePercent(const std::string& Option, const std::string& Text)
{
    double Value = 0.0;
    if (!ReadDecimal(Trimmed(Text), Value))
    {
        Bad(Option, Text, "is not a number");
    }
    if (Value < 0.0 || Value > 100.0)
    {
        Bad(Option, Text, "is outside 0 .. 100 (a percentage)");
    }
    return Value;
}

std::int64_t ParseInteger(const std::string& Option, const std::string& Text, std::int64_t Low, std::int64_t High)
{
    const std::string Trim = Trimmed(Text);
    std::int64_t Value = 0;
    // The '+' is skipped for from_chars only when a digit could follow; "+-5" and a lone "+" keep
    // it, so from_chars fails and they are reported as not a whole number.
    const char* First = Trim.data() + (Trim.size() > 1 && Trim[0] == '+' && Trim[1] != '-' ? 1 : 0);
    const auto Result = std::from_chars(First, Trim.data() + Trim.size(), Value);
    if (Trim.empty() || Result.ptr != Trim.data() + Trim.size() || Result.ec == std::errc::invalid_argument)
    {
        Bad(Option, Text, "is not a whole number");
    }
    // An out-of-range value gets the range message rather than "not a whole number", e.g.
    // 99999999999999999999.
    if (Result.ec == std::errc::result_out_of_range || Value < Low || Value > High)
    {
        Bad(Option, Text, "is outside " + std::to_string(Low) + " .. " + std::to_string(High));
    }
    return Value;
}

std::uint64_t ParseUnsigned(const std::string& Option, const std::string& Text, std::uint64_t High)
{
    const std::string Trim = Trimmed(Text);
    // The size must be over 2, so a bare "0x" takes the decimal path and fails at the 'x'.
    const bool bHex = Trim.size() > 2 && Trim[0] == '0' && (Trim[1] == 'x' || Trim[1] == 'X');
    // A minus sign followed only by digits is a negative number, which from_chars would reject as
    // malformed; catching it here gives the range message instead.
    const bool bNegative =
        Trim.size() > 1 && Trim[0] == '-' && Trim.find_first_not_of("0123456789", 1) == std::string::npos;
    if (bNegative && Trim.find_first_not_of('0', 1) == std::string::npos)
    {
        return 0; // -0 is 0
    }
    if (bNegative)
    {
        Bad(Option, Text, "is outside 0 .. " + std::to_string(High));
    }
    const char* First = Trim.data() + (bHex ? 2 : 0);
    std::uint64_t Value = 0;
    const auto Result = std::from_chars(First, Trim.data() + Trim.size(), Value, bHex ? 16 : 10);
    // Checking Trim.empty() turns an empty or all-blank value into the "not a whole number"
    // message.
    if (Trim.empty() || Result.ptr != Trim.data() + Trim.size() || Result.ec == std::errc::invalid_argument)
    {
        Bad(Option, Text, "is not a whole number (decimal, or hexadecimal with 0x)");
    }
    if (Result.ec == std::errc::result_out_of_range || Value > High)
    {
        Bad(Option, Text, "is outside 0 .. " + std::to_string(High));
    }
    return Value;
}
} // namespace radiuscheck
