#pragma once
// Strict readers for command-line values. Each takes the option's name for its message and throws
// InputError naming the option, the text given and what is wrong: no partial numbers, no NaN or
// infinity, no silent wrap-around.

#include "Core/XJobShared/XBase/XVector.h"

#include <cstdint>
#include <string>

namespace radiuscheck
{
/// "X,Y,Z": three finite numbers within +-1e9 (blanks around each allowed).
XVector3 ParseLocation(const std::string& Option, const std::string& Text);

/// A finite radius from 0 to 1e9.
float ParseRadius(const std::string& Option, const std::string& Text);

/// A share in percent: a finite number from 0 to 100.
double ParsePercent(const std::string& Option, const std::string& Text);

/// A decimal integer within Low .. High.
std::int64_t ParseInteger(const std::string& Option, const std::string& Text, std::int64_t Low, std::int64_t High);

/// A decimal or 0x-prefixed hexadecimal unsigned integer up to High.
std::uint64_t ParseUnsigned(const std::string& Option, const std::string& Text, std::uint64_t High);
} // namespace radiuscheck
