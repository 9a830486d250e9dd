#pragma once
// A non-owning view of a raw array laid out elsewhere: element data address, then element count.

#include "Core/XJobShared/XBase/XUtils.h"

#include <cstddef>

/// Alignment that views with the alignment option require of their data address.
#define XJOB_DATA_REQUIRED_ALIGNMENT 16

namespace XJob
{
inline constexpr const char* XRawArrayFile = "Src/Core/XJobShared/XRawArray.h";

/// True when Value is a multiple of Alignment (a power of two).
template <UPTRINT Alignment>
constexpr bool IsAligned(UPTRINT Value)
{
    static_assert(Alignment != 0 && (Alignment & (Alignment - 1)) == 0);
    return (Value & (Alignment - 1)) == 0;
}
} // namespace XJob

/// View of ArrayNum elements of T at Data. Never frees. With DataIsAligned the data address must be
/// aligned to XJOB_DATA_REQUIRED_ALIGNMENT; the octree's component views do not ask for it.
template <typename T, bool DataIsAligned = false>
class XRawArray
{
public:
    /// An unset view (left uninitialised so that stacks of frames cost nothing to create); assign
    /// before use.
    XRawArray() = default;

    /// A null InData is allowed only with a count of 0.
    XRawArray(const T* InData, INT InArrayNum)
        : Data(InData)
        , ArrayNum(InArrayNum)
    {
        XJobAssert(XJob::XRawArrayFile, 68,
                   !DataIsAligned || XJob::IsAligned<XJOB_DATA_REQUIRED_ALIGNMENT>((UPTRINT)InData),
                   "!DataIsAligned || IsAligned<XJOB_DATA_REQUIRED_ALIGNMENT>((UPTRINT)InData)");
        XJobAssert(XJob::XRawArrayFile, 71, InData || !InArrayNum, "InData || !InArrayNum");
    }

    const T* GetData() const { return Data; }
    INT Num() const { return ArrayNum; }

private:
    const T* Data; // 0
    INT ArrayNum;  // 8
};
static_assert(sizeof(XRawArray<int>) == 16);
