#pragma once
// Arrays over memory reserved in advance: they never grow past their capacity and never allocate.

#include "Core/XJobShared/XBase/XUtils.h"

namespace XJob
{
inline constexpr const char* TPreallocatedArrayFile =
    "Intermediate/PreprocessedSource/XJobCore/Source/TPreallocatedArray.h";

/// Appends Count slots to an array whose count is ArrayNum, without initialising them; returns the
/// first new index. Staying within the capacity is the caller's duty.
inline INT PreallocatedAddSlots(INT& ArrayNum, INT Count)
{
    XJobAssert(TPreallocatedArrayFile, 61, Count >= 0, "Count>=0");
    const INT OldNum = ArrayNum;
    ArrayNum = OldNum + Count;
    return OldNum;
}
} // namespace XJob

/// A view over Num elements of T at Elements, with capacity Max. Fixed 16 bytes.
template <typename T>
class TPreallocatedArray
{
public:
    TPreallocatedArray(T* InElements, INT InNum, INT InMax)
        : Elements(InElements)
        , ArrayNum(InNum)
        , ArrayMax(InMax)
    {
        XJobAssert(XJob::TPreallocatedArrayFile, 244, Elements, "Elements");
    }

    INT Num() const { return ArrayNum; }
    INT Max() const { return ArrayMax; }
    static constexpr bool CanGrow() { return false; }

    /// Address of element Index; unchecked: the caller checks the index and the address.
    T* GetElementPtr(INT Index) const { return Elements + static_cast<std::ptrdiff_t>(Index); }

    INT AddSlots(INT Count) { return XJob::PreallocatedAddSlots(ArrayNum, Count); }

private:
    T* Elements;
    INT ArrayNum;
    INT ArrayMax;
};
