#pragma once
// A game-side array read in place: element data address, then the element count.

#include "Core/XJobShared/XBase/XUtils.h"

#include <cstddef>

namespace XJob
{
inline constexpr const char* TArrayFile = "src/xjobcore/source/TArray.h";
}

/// Read-only view of the game side's array of T. Layout: data address (8 bytes), ArrayNum (i32).
template <typename T>
class TArray
{
public:
    /// Address of element Index, after checking 0 <= Index < ArrayNum.
    const T* GetElementPtr(INT Index) const
    {
        XJobAssert(XJob::TArrayFile, 51, Index >= 0 && Index < ArrayNum, "Index >= 0 && Index < ArrayNum");
        return Data + static_cast<std::ptrdiff_t>(Index);
    }

    INT Num() const { return ArrayNum; }
    const T* GetData() const { return Data; }

    const T* Data; // 0
    INT ArrayNum;  // 8
};
static_assert(offsetof(TArray<int>, ArrayNum) == 8);
