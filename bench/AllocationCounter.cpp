// Replaces the program's operator new and operator delete with counting forms over malloc and free.
// The array and nothrow forms of the standard library call these, so they are counted too.

#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<std::uint64_t> Allocations{0};
} // namespace

std::uint64_t xbench::HeapAllocationCount()
{
    return Allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t Size)
{
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* Block = std::malloc(Size == 0 ? 1 : Size))
    {
        return Block;
    }
    throw std::bad_alloc();
}

void operator delete(void* Block) noexcept
{
    std::free(Block);
}

void operator delete(void* Block, std::size_t) noexcept
{
    std::free(Block);
}
