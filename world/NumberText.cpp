#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace xworld
{
namespace
{
double ReadDouble(const char* First, const char* Last)
{
    double Value = 0.0;
    std::from_chars(First, Last, Value);
    return Value;
}
} // namespace

std::string FloatText(float Value)
{
    char Text[64];
    const auto Short = std::to_chars(Text, Text + sizeof(Text), Value);
    // A decimal that names a float can still round differently through double in rare halfway
    // cases; then the double's own shortest text is used, which always reads back exactly.
    if (static_cast<float>(ReadDouble(Text, Short.ptr)) == Value || std::isnan(Value))
    {
        return std::string(Text, Short.ptr);
    }
    return DoubleText(static_cast<double>(Value));
}

double FloatAsShortDouble(float Value)
{
    const std::string Text = FloatText(Value);
    return ReadDouble(Text.data(), Text.data() + Text.size());
}

std::string DoubleText(double Value)
{
    char Text[64];
    const auto End = std::to_chars(Text, Text + sizeof(Text), Value);
    return std::string(Text, End.ptr);
}

std::string FixedText(double Value, int Decimals)
{
    char Text[400];
    const auto End = std::to_chars(Text, Text + sizeof(Text), Value, std::chars_format::fixed, Decimals);
    if (End.ec != std::errc())
    {
        return DoubleText(Value);
    }
    std::string Out(Text, End.ptr);
    if (Out.find('.') != std::string::npos)
    {
        while (Out.back() == '0')
        {
            Out.pop_back();
        }
        if (Out.back() == '.')
        {
            Out.pop_back();
        }
    }
    if (Out == "-0")
    {
        Out.erase(0, 1);
    }
    return Out;
}
} // namespace xworld
