#pragma once
// A main-memory address as game-side records store it: 8 bytes, checked non-null on every dereference.

#include "Core/XJobShared/XBase/XUtils.h"

#include <cstdint>

namespace XJob
{
inline constexpr const char* XPointerFile = "Src/Core/XJobShared/XMM/XPointer.h";
}

/// Fixed 8 bytes; stored byte-wise so that records holding it keep their 4-byte packing.
template <typename T>
struct XPointer
{
    std::uint8_t MainMemoryPointerBytes[8]; // 0: the record's address, 0 for none

    QWORD MainMemoryPointer() const { return XJob::ReadUnaligned<QWORD>(MainMemoryPointerBytes); }
    void Set(const T* Address)
    {
        XJob::WriteUnaligned(MainMemoryPointerBytes, static_cast<QWORD>(reinterpret_cast<UPTRINT>(Address)));
    }

    /// The record, after checking the address is not 0.
    const T* Get() const
    {
        const QWORD MainMemoryPointerValue = MainMemoryPointer();
        XJobAssert(XJob::XPointerFile, 279, MainMemoryPointerValue, "MainMemoryPointer");
        return reinterpret_cast<const T*>(static_cast<UPTRINT>(MainMemoryPointerValue));
    }
    const T* operator->() const { return Get(); }

    /// The record's address as stored, 0 included: for a caller that tests it itself.
    const T* Address() const { return reinterpret_cast<const T*>(static_cast<UPTRINT>(MainMemoryPointer())); }
};
static_assert(sizeof(XPointer<int>) == 8);
static_assert(alignof(XPointer<int>) == 1);
