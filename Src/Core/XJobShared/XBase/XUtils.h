#pragma once
// Small helpers shared by the job framework: fixed-width names and in-place field reads.

#include "Core/XJobShared/XBase/XJobAssert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

using INT = std::int32_t;
using UINT = std::uint32_t;
using QWORD = std::uint64_t;
using UPTRINT = std::uintptr_t;

namespace XJob
{
inline constexpr const char* XUtilsFile = "Src/Core/XJobShared/XBase/XUtils.h";

/// Reads a trivially copyable value at Address whatever its alignment (game-side records keep some
/// 64-bit fields unaligned).
template <typename T>
inline T ReadUnaligned(const void* Address)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T Value;
    std::memcpy(&Value, Address, sizeof(T));
    return Value;
}

/// Writes Value at Address whatever its alignment.
template <typename T>
inline void WriteUnaligned(void* Address, const T& Value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(Address, &Value, sizeof(T));
}
} // namespace XJob

/// Turns a 64-bit main-memory address into a pointer, checking it survives the round trip.
template <typename T = void>
inline T* QwordToPointer(QWORD InQword)
{
    XJobAssertOp(XJob::XUtilsFile, 58, InQword, Equal, static_cast<QWORD>(static_cast<UPTRINT>(InQword)), "InQword",
                 "static_cast<QWORD>(static_cast<UPTRINT>(InQword))");
    return reinterpret_cast<T*>(static_cast<UPTRINT>(InQword));
}
