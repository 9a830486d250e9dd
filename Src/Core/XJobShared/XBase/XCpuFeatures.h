#pragma once
// What the processor offers beyond the baseline the module is built for, read once when the module
// is loaded.

#include "Core/XJobShared/XBase/XPlatform.h"

namespace XJob
{
/// True when the processor executes AVX2 and the operating system saves its registers.
bool ProcessorHasAvx2();

/// Whether the hot loops take their AVX2 copy: set when the module is loaded, where the processor has
/// AVX2 and the build carries the copy.
extern bool bUseAvx2Loops;

/// For tests linked to the module's objects: the SSE2 loops (false) or, where the processor has AVX2
/// and the build carries the copy, the AVX2 loops (true) from now on. Returns whether the AVX2 loops
/// are in use. Not for use while jobs run.
bool SelectAvx2Loops(bool bWanted);
} // namespace XJob
