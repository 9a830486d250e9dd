#pragma once
// Forward iterator over an XRawArray at the element type's stride.

#include "Core/XJobShared/XBase/XUtils.h"
#include "Core/XJobShared/XRawArray.h"

#include <cstdint>

namespace XJob
{
inline constexpr const char* XArrayIteratorFile = "Src/Core/XJobShared/XMM/XArrayIterator.h";
}

/// Walks the elements of a view from a start index to its end. Holds two element addresses.
template <typename T>
class XArrayIterator
{
public:
    /// Starts at element StartIndex. The count is taken as signed: a count of 0 or less gives an iterator
    /// that is already at its end.
    template <bool DataIsAligned>
    XArrayIterator(const XRawArray<T, DataIsAligned>& Array, INT StartIndex)
        : CurrentElement(ElementAt(Array.GetData(), StartIndex))
        , EndElement(ElementAt(Array.GetData(), Array.Num()))
    {
    }

    /// True while elements are left.
    explicit operator bool() const { return CurrentElement < EndElement; }

    /// Address of the current element; there must be one.
    const T* GetCurrent() const
    {
        XJobAssertOp(XJob::XArrayIteratorFile, 197, CurrentElement, Less, EndElement, "CurrentElement", "EndElement");
        return CurrentElement;
    }
    const T& operator*() const { return *GetCurrent(); }
    const T* operator->() const { return GetCurrent(); }

    /// Moves to the next element; there must be a current one.
    XArrayIterator& operator++()
    {
        XJobAssertOp(XJob::XArrayIteratorFile, 163, CurrentElement, Less, EndElement, "CurrentElement", "EndElement");
        ++CurrentElement;
        return *this;
    }

private:
    // Address arithmetic in integers: a view's address and count come from the game side, and a
    // negative count must give an end below the start without undefined pointer arithmetic.
    static const T* ElementAt(const T* Data, INT Index)
    {
        const UPTRINT Offset =
            static_cast<UPTRINT>(static_cast<std::intptr_t>(Index) * static_cast<std::intptr_t>(sizeof(T)));
        return reinterpret_cast<const T*>(reinterpret_cast<UPTRINT>(Data) + Offset);
    }

    const T* CurrentElement;
    const T* EndElement;
};
