/*
 * Counts the heap allocations the current thread makes between StartCountingAllocations and
 * StopCountingAllocations, by replacing the C allocation functions and every form of operator new
 * and delete. Each C allocation function calls Note once and forwards to glibc's internal entry
 * points. The operator new forms reach malloc or aligned_alloc, so each request is counted once.
 * Freeing is never counted. The flag and tally are thread-local, so other threads never add to
 * them; Start must come before Stop, which ends counting and returns the tally.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

// glibc's allocator under its own names; the replacements below forward to it.
extern "C" {
// Forwarding to these rather than to malloc and its kin keeps each replacement from calling
// itself.
void* __libc_malloc(std::size_t Size);
void* __libc_calloc(std::size_t Count, std::size_t Size);
void* __libc_realloc(void* Block, std::size_t Size);
void* __libc_memalign(std::size_t Alignment, std::size_t Size);
void* __libc_valloc(std::size_t Size);
void* __libc_pvalloc(std::size_t Size);
void __libc_free(void* Block);
}

namespace
{
// Constant-initialised thread-locals of the program itself: reading them never allocates.
thread_local bool bCounting = false;
thread_local std::uint64_t Allocations = 0;

// Adds one only while this thread is counting, so calls outside a Start/Stop window leave the
// tally alone.
void Note()
{
    if (bCounting)
    {
        ++Allocations;
    }
}

void* AlignedOrThrow(std::size_t Size, std::align_val_t Alignment)
{
    // This goes through the replaced aligned_alloc, which counts the allocation. A zero size
    // becomes 1 so that a successful call still returns a block.
    void* Block = aligned_alloc(static_cast<std::size_t>(Alignment), Size == 0 ? 1 : Size);
    if (Block == nullptr)
    {
        throw std::bad_alloc();
    }
    return Block;
}
} // namespace

namespace xbudget
{
void StartCountingAllocations()
{
    // The tally is reset before the flag is raised, so every window starts from zero and the
    // previous window's count is lost.
    Allocations = 0;
    bCounting = true;
}

std::uint64_t StopCountingAllocations()
{
    // The tally is kept until the next Start, so a second Stop returns the same number.
    bCounting = false;
    return Allocations;
}
} // namespace xbudget

extern "C" {
void* malloc(std::size_t Size) noexcept
{
    Note();
    return __libc_malloc(Size);
}

void* calloc(std::size_t Count, std::size_t Size) noexcept
{
    Note();
    return __libc_calloc(Count, Size);
}

void* realloc(void* Block, std::size_t Size) noexcept
{
    Note();
    return __libc_realloc(Block, Size);
}

void* memalign(std::size_t Alignment, std::size_t Size) noexcept
{
    Note();
    return __libc_memalign(Alignment, Size);
}

void* aligned_alloc(std::size_t Alignment, std::size_t Size) noexcept
{
    Note();
    return __libc_memalign(Alignment, Size);
}

int posix_memalign(void** Block, std::size_t Alignment, std::size_t Size) noexcept
{
    // This counts before the argument checks, so a rejected call still adds one. For example, an
    // alignment of 24 passes 24 % 8 == 0 but fails 24 & 23 == 16, and returns EINVAL.
    Note();
    if (Alignment % sizeof(void*) != 0 || (Alignment & (Alignment - 1)) != 0)
    {
        return EINVAL;
    }
    void* Result = __libc_memalign(Alignment, Size);
    if (Result == nullptr)
    {
        return ENOMEM;
    }
    *Block = Result;
    return 0;
}

void* valloc(std::size_t Size) noexcept
{
    Note();
    return __libc_valloc(Size);
}

void* pvalloc(std::size_t Size) noexcept
{
    Note();
    return __libc_pvalloc(Size);
}

void free(void* Block) noexcept
{
    // Frees are not counted, so a window holding only deletes, as in the counter's own test, reads
    // zero.
    __libc_free(Block);
}
}

// Every form of operator new allocates through malloc (counted once there); delete frees.
void* operator new(std::size_t Size)
{
    // The count happens inside malloc, so operator new[] and the nothrow forms add nothing of
    // their own. A zero size becomes 1 so that new still returns a block.
    void* Block = malloc(Size == 0 ? 1 : Size);
    if (Block == nullptr)
    {
        throw std::bad_alloc();
    }
    return Block;
}
void* operator new[](std::size_t Size)
{
    return operator new(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    return malloc(Size == 0 ? 1 : Size);
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    return malloc(Size == 0 ? 1 : Size);
}
void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return AlignedOrThrow(Size, Alignment);
}
void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return AlignedOrThrow(Size, Alignment);
}
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    return aligned_alloc(static_cast<std::size_t>(Alignment), Size == 0 ? 1 : Size);
}
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    return aligned_alloc(static_cast<std::size_t>(Alignment), Size == 0 ? 1 : Size);
}

void operator delete(void* Block) noexcept
{
    free(Block);
}
void operator delete[](void* Block) noexcept
{
    free(Block);
}
void operator delete(void* Block, std::size_t) noexcept
{
    free(Block);
}
void operator delete[](void* Block, std::size_t) noexcept
{
    free(Block);
}
void operator delete(void* Block, const std::nothrow_t&) noexcept
{
    free(Block);
}
void operator delete[](void* Block, const std::nothrow_t&) noexcept
{
    free(Block);
}
void operator delete(void* Block, std::align_val_t) noexcept
{
    free(Block);
}
void operator delete[](void* Block, std::align_val_t) noexcept
{
    free(Block);
}
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept
{
    free(Block);
}
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept
{
    free(Block);
}
void operator delete(void* Block, std::align_val_t, const std::nothrow_t&) noexcept
{
    free(Block);
}
void operator delete[](void* Block, std::align_val_t, const std::nothrow_t&) noexcept
{
    free(Block);
}
