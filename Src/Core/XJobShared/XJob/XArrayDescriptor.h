#pragma once
// Description of an array input of a job: where its first element is and how many there are.

#include "Core/XJobShared/XBase/XUtils.h"

struct XArrayDescriptor
{
    static constexpr const char* SourceFile = "Src/Core/XJobShared/XJob/XArrayDescriptor.h";

    XArrayDescriptor() = default;

    XArrayDescriptor(void* InData, UINT InNum)
        : Data(InData)
        , Num(InNum)
    {
        XJobAssert(SourceFile, 14, Data, "Data");
    }

    void* Data = nullptr; ///< address of element 0 in the host's memory
    UINT Num = 0;         ///< number of elements
};
