#pragma once
// The few platform services the module needs, each in one place.

#include <csignal>

#if defined(_MSC_VER) || defined(__MINGW32__)
#    define XJOB_DEBUG_BREAK() __debugbreak()
#    define XJOB_EXPORT extern "C" __declspec(dllexport)
#else
#    if defined(__x86_64__) || defined(__i386__)
// int3 stops a debugger at the check itself, not inside a library call.
#        define XJOB_DEBUG_BREAK() __asm__ volatile("int3")
#    else
#        define XJOB_DEBUG_BREAK() std::raise(SIGTRAP)
#    endif
#    define XJOB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
#    define XJOB_PRINTF_FORMAT(FormatIndex, FirstArg) __attribute__((format(printf, FormatIndex, FirstArg)))
#    define XJOB_COLD __attribute__((cold, noinline))
// Inlined at every call, whatever the inliner weighs. It inlines a large function local to one source
// file that is called once, but not one defined in a header, whose copy it counts as possibly shared.
#    define XJOB_FORCE_INLINE __attribute__((always_inline)) inline
// Makes Value opaque to the optimiser at this point: it is held in a register (general or vector) as
// it stands and not rebuilt from its parts where it is used. Hot loops use it where GCC would otherwise
// recompute an address from spilled parts, or copy an accumulator to a new register every step.
#    define XJOB_OPAQUE_REGISTER(Value) __asm__("" : "+r"(Value))
#    define XJOB_OPAQUE_VECTOR(Value) __asm__("" : "+x"(Value))
#else
#    define XJOB_PRINTF_FORMAT(FormatIndex, FirstArg)
#    define XJOB_COLD
#    define XJOB_FORCE_INLINE inline
#    define XJOB_OPAQUE_REGISTER(Value) ((void)0)
#    define XJOB_OPAQUE_VECTOR(Value) ((void)0)
#endif

// SSE2, which every x86-64 processor has: the module's four-lane code paths. Elsewhere the same steps
// run lane by lane, with the same results.
#if defined(__SSE2__) || defined(_M_X64)
#    define XJOB_HAS_SSE2 1
#else
#    define XJOB_HAS_SSE2 0
#endif

// A second copy of the hot loops built for AVX2 (the same operations in the three-operand encoding;
// no FMA, so every result keeps its bits), taken when the processor has it. A build can turn the
// copy off (-DXJOB_AVX2_DISPATCH=0): the module then runs the SSE2 loops on every processor.
#if !defined(XJOB_AVX2_DISPATCH)
#    if XJOB_HAS_SSE2 && defined(__GNUC__) && defined(__x86_64__) && !defined(__AVX2__)
#        define XJOB_AVX2_DISPATCH 1
#    else
#        define XJOB_AVX2_DISPATCH 0
#    endif
#endif
#if XJOB_AVX2_DISPATCH
#    define XJOB_TARGET_AVX2 __attribute__((target("avx2")))
#endif
