/*
 * Decides at run time whether the AVX2 loops may be used, and keeps the answer in a global flag
 * that the dispatching code reads. ProcessorHasAvx2 checks three things in turn: the CPUID leaf 1
 * OSXSAVE and AVX bits, then the XCR0 register state, then the CPUID leaf 7 AVX2 bit. The flag is
 * set during static initialisation, and SelectAvx2Loops can set it again later.
 */
#include "Core/XJobShared/XBase/XCpuFeatures.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#    include <cpuid.h>
#endif

namespace XJob
{
bool ProcessorHasAvx2()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    unsigned Eax = 0;
    unsigned Ebx = 0;
    unsigned Ecx = 0;
    unsigned Edx = 0;
    if (__get_cpuid(1, &Eax, &Ebx, &Ecx, &Edx) == 0)
    {
        return false;
    }
    constexpr unsigned OsXsaveBit = 1u << 27;
    constexpr unsigned AvxBit = 1u << 28;
    if ((Ecx & OsXsaveBit) == 0 || (Ecx & AvxBit) == 0)
    {
        return false;
    }
    // The operating system must save the SSE and AVX register state (XCR0 bits 1 and 2).
    unsigned Xcr0Low = 0;
    unsigned Xcr0High = 0;
    // xgetbv is only valid once OSXSAVE is set, which is why the leaf 1 test comes first.
    __asm__ volatile("xgetbv" : "=a"(Xcr0Low), "=d"(Xcr0High) : "c"(0));
    if ((Xcr0Low & 6u) != 6u)
    {
        return false;
    }
    if (__get_cpuid_count(7, 0, &Eax, &Ebx, &Ecx, &Edx) == 0)
    {
        return false;
    }
    constexpr unsigned Avx2Bit = 1u << 5;
    return (Ebx & Avx2Bit) != 0;
#else
    return false;
#endif
}

// When the build carries no AVX2 copy, the short circuit skips the processor probe entirely.
bool bUseAvx2Loops = XJOB_AVX2_DISPATCH != 0 && ProcessorHasAvx2();

bool SelectAvx2Loops(bool bWanted)
{
    // Asking for true still yields false on a processor without AVX2, so the flag never points at
    // code that cannot run.
    bUseAvx2Loops = bWanted && XJOB_AVX2_DISPATCH != 0 && ProcessorHasAvx2();
    return bUseAvx2Loops;
}
} // namespace XJob
