#pragma once
// Checks that stay on in every build. A failed check sends two lines to the message sink, then the
// check's own site raises a debug break. Each site names its source path and line explicitly, so the
// texts a host sees do not move when the code around a check is edited.

#include "Core/XJobShared/XBase/XJobPrint.h"

#include <cstdint>
#include <type_traits>

namespace XJob
{
/// The three comparison operators a check can use.
enum class EAssertOp
{
    Equal,
    Less,
    GreaterEqual,
};

template <EAssertOp Op>
inline constexpr const char* AssertOpText = Op == EAssertOp::Equal  ? "=="
                                            : Op == EAssertOp::Less ? "<"
                                                                    : ">=";

/// Sends the condition line and "(cannot print value)". Always returns 1.
XJOB_COLD int ReportFailedCondition(const char* File, int Line, const char* Text);

/// Sends the comparison line ("%s(%i): XJob Assertion Failed: %s %s %s ").
XJOB_COLD void ReportFailedComparison(const char* File, int Line, const char* LeftText, const char* OpText,
                                      const char* RightText);
XJOB_COLD void ReportSignedValues(std::int32_t Left, const char* OpText, std::int32_t Right);
XJOB_COLD void ReportUnsignedValues(std::uint32_t Left, const char* OpText, std::uint32_t Right);
XJOB_COLD void ReportNoValues();

/// Condition form: returns 0 when the condition holds, else reports and returns 1.
inline int CheckCondition(bool bCondition, const char* File, int Line, const char* Text)
{
    if (bCondition) [[likely]]
    {
        return 0;
    }
    return ReportFailedCondition(File, Line, Text);
}

/// Comparison form. The values line depends on the operand types: both signed 32-bit, both unsigned
/// 32-bit, or anything else (enumerations, 64-bit values, addresses), which cannot be printed.
template <EAssertOp Op, typename L, typename R>
inline int CheckComparison(const L& Left, const R& Right, const char* File, int Line, const char* LeftText,
                           const char* RightText)
{
    bool bHolds;
    if constexpr (Op == EAssertOp::Equal)
    {
        bHolds = Left == Right;
    }
    else if constexpr (Op == EAssertOp::Less)
    {
        bHolds = Left < Right;
    }
    else
    {
        bHolds = Left >= Right;
    }
    if (bHolds) [[likely]]
    {
        return 0;
    }
    ReportFailedComparison(File, Line, LeftText, AssertOpText<Op>, RightText);
    if constexpr (std::is_same_v<L, std::int32_t> && std::is_same_v<R, std::int32_t>)
    {
        ReportSignedValues(Left, AssertOpText<Op>, Right);
    }
    else if constexpr (std::is_same_v<L, std::uint32_t> && std::is_same_v<R, std::uint32_t>)
    {
        ReportUnsignedValues(Left, AssertOpText<Op>, Right);
    }
    else
    {
        ReportNoValues();
    }
    return 1;
}
} // namespace XJob

/// Fails when Condition is false (a pointer fails when null).
#define XJobAssert(File, Line, Condition, Text)                                                                        \
    do                                                                                                                 \
    {                                                                                                                  \
        if (::XJob::CheckCondition(static_cast<bool>(Condition), File, Line, Text)) [[unlikely]]                       \
        {                                                                                                              \
            XJOB_DEBUG_BREAK();                                                                                        \
        }                                                                                                              \
    } while (false)

/// Fails when Pointer is null; Text is the whole literal, "Bad pointer: " followed by the expression.
#define XJobAssertPointer(File, Line, Pointer, Text) XJobAssert(File, Line, (Pointer) != nullptr, Text)

/// Fails when "Left Op Right" is false; Op is Equal, Less or GreaterEqual.
#define XJobAssertOp(File, Line, Left, Op, Right, LeftText, RightText)                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (::XJob::CheckComparison<::XJob::EAssertOp::Op>((Left), (Right), File, Line, LeftText, RightText))          \
            [[unlikely]]                                                                                               \
        {                                                                                                              \
            XJOB_DEBUG_BREAK();                                                                                        \
        }                                                                                                              \
    } while (false)
