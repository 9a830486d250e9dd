/*
 * Writes the text of failed checks through XJobPrint. Each call is a separate sink call, so the
 * failure line and the values line reach the host as two lines.
 */
#include "Core/XJobShared/XBase/XJobAssert.h"

namespace XJob
{
int ReportFailedCondition(const char* File, int Line, const char* Text)
{
    XJobPrint("%s(%i): XJob Assertion Failed: %s ", File, Line, Text);
    XJobPrint("(cannot print value)");
    // Returns 1 so that CheckCondition can pass this result on directly as its failure flag.
    return 1;
}

void ReportFailedComparison(const char* File, int Line, const char* LeftText, const char* OpText, const char* RightText)
{
    XJobPrint("%s(%i): XJob Assertion Failed: %s %s %s ", File, Line, LeftText, OpText, RightText);
}

void ReportSignedValues(std::int32_t Left, const char* OpText, std::int32_t Right)
{
    XJobPrint("(%i %s %i)", Left, OpText, Right);
}

void ReportUnsignedValues(std::uint32_t Left, const char* OpText, std::uint32_t Right)
{
    XJobPrint("(%u %s %u)", Left, OpText, Right);
}

void ReportNoValues()
{
    XJobPrint("(cannot print values)");
}
} // namespace XJob
