#pragma once
// The tool's two kinds of failure: bad input from the user (exit code 2) and anything else (exit
// code 1). main prints either as "radius-check: <message>" on standard error. An output path that
// is a folder or lies in a missing one (xfiles::OutputPathError) counts as bad input; a failed
// write (xfiles::WriteError) as any other failure.

#include <stdexcept>

namespace radiuscheck
{
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitBadInput = 2;

/// A bad argument, a bad world file, a module that cannot be loaded: the user can fix it.
class InputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
} // namespace radiuscheck
