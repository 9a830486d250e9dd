#pragma once
// Numbers as text for files, tables and messages: the shortest decimal that reads back as the same
// value, whatever the locale.

#include <string>

namespace xworld
{
/// Shortest decimal text of a float that reads back (through double, as JSON readers do) as the same
/// float: 0.1f gives "0.1", 1e9f gives "1e+09", -0.0f gives "-0".
std::string FloatText(float Value);

/// The double a JSON writer should store for a float: the value of FloatText(Value), so the file shows
/// the short form, and any reader that rounds it to single precision gets Value back.
double FloatAsShortDouble(float Value);

/// Shortest decimal text of a double that reads back as the same double.
std::string DoubleText(double Value);

/// Fixed-point text with Decimals digits after the point, trailing zeros (and a bare point) removed,
/// and no minus sign on a value that rounds to zero: 1.500 gives "1.5", -0.0001 gives "0".
std::string FixedText(double Value, int Decimals);
} // namespace xworld
