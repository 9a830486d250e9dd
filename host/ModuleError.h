#pragma once
// The one error a host gets from loading a module file.

#include <stdexcept>

namespace xhost
{
/// A module file that cannot be used: missing, not a module, or refusing DLLStart. The message names the file.
class ModuleError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
} // namespace xhost
