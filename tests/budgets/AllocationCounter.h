#pragma once
// Counts heap allocations: this test program replaces every allocation function (operator new and
// delete in all their forms, and malloc, calloc, realloc, memalign, aligned_alloc, posix_memalign,
// valloc, pvalloc over glibc's own) with versions that count the calls a thread makes while it has
// counting switched on. The replacements are exported from the program, so a module loaded with
// dlopen, libstdc++ and glibc's own calls all reach them.

#include <cstdint>

namespace xbudget
{
/// Starts counting this thread's allocations from zero.
void StartCountingAllocations();
/// Stops counting and returns how many allocations this thread made since the start.
std::uint64_t StopCountingAllocations();
} // namespace xbudget
