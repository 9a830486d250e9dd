#pragma once
// Counts the program's calls to operator new, so a benchmark can show how many heap allocations a
// contender makes per query. (Aligned operator new, used only by index builds, is not counted.)

#include <cstdint>

namespace xbench
{
/// Calls to operator new so far, on every thread.
std::uint64_t HeapAllocationCount();
} // namespace xbench
