#pragma once
// Plain memory work in wide registers: filling a block with one byte value, and finding the non-zero
// 64-bit words of an array. Each has an AVX2 copy taken where the processor has it.

#include "Core/XJobShared/XBase/XUtils.h"

#include <cstddef>
#include <cstdint>

namespace XJob
{
/// Sets Size bytes from Data on to Value.
void FillWithByte(void* Data, std::size_t Size, std::uint8_t Value);

/// Bit i of Mask[i / 64] is set when the 8 bytes from Words + 8 i are not all zero, for i below Count
/// (a multiple of 64; Mask holds Count / 64 words). Words need no alignment.
void FindNonZeroWords(const std::uint8_t* Words, INT Count, std::uint64_t* Mask);
} // namespace XJob
