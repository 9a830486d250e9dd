// The check facility: exact texts of each form, the values line chosen by operand types, truncation,
// and the trap that follows every failure.

#include "Core/XJobShared/XBase/XJobAssert.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"
#include "MessageSinks.h"
#include "TestSupport.h"

#include <cstdint>
#include <string>

namespace
{
// EGroup has a fixed int32 underlying type, so EGroup{-3} is a valid value even though it names no
// enumerator. Enum operands get the "(cannot print values)" line, yet passing comparisons on them
// still return 0.
enum class EGroup : std::int32_t
{
    First = 0
};

// Drains any messages left in the capture by earlier code, so each test sees only its own
// messages.
void InstallCapturingSink()
{
    const MessageSinkRecord Record{&xhost::CapturingSink};
    XJobModule::SetMessageSink(&Record);
    xhost::TakeCapturedMessages();
}

// Each call produces exactly one message, with the format already applied.
TEST(XJobPrint, SendsOneFormattedTextPerCall)
{
    InstallCapturingSink();
    XJobPrint("%s(%i)", "a", 7);
    XJobPrint("plain");
    EXPECT_THAT(xhost::TakeCapturedMessages(), testing::ElementsAre("a(7)", "plain"));
    xtest::RemoveSinkInProcess();
}

// A 3000-character text overflows the buffer on both paths, plain print and the condition report.
// The report's header is counted inside the limit before the text is cut.
TEST(XJobPrint, CutsLongTextsToTheBufferLessOne)
{
    InstallCapturingSink();
    const std::string Long(3000, 'x');
    XJobPrint("%s", Long.c_str());
    XJob::ReportFailedCondition("File.h", 12, Long.c_str());
    const auto Messages = xhost::TakeCapturedMessages();
    ASSERT_EQ(Messages.size(), 3u);
    // A 1024-byte buffer less its terminator keeps 1023 characters.
    EXPECT_EQ(Messages[0], std::string(1023, 'x'));
    EXPECT_EQ(Messages[1], ("File.h(12): XJob Assertion Failed: " + Long).substr(0, 1023));
    // The condition report is a second, separate message after the cut header line.
    EXPECT_EQ(Messages[2], "(cannot print value)");
    xtest::RemoveSinkInProcess();
}

// Exactly 1023 characters fill the buffer and arrive whole, with no off-by-one loss.
TEST(XJobPrint, ExactlyFullBufferIsKept)
{
    InstallCapturingSink();
    const std::string Fits(1023, 'y');
    XJobPrint("%s", Fits.c_str());
    EXPECT_THAT(xhost::TakeCapturedMessages(), testing::ElementsAre(Fits));
    xtest::RemoveSinkInProcess();
}

// The capturing sink is installed first, so the capture is drained. Any message sent after removal
// would then show up.
TEST(XJobPrint, WithoutSinkNothingIsSent)
{
    InstallCapturingSink();
    xtest::RemoveSinkInProcess();
    XJobPrint("lost %d", 1);
    EXPECT_TRUE(xhost::TakeCapturedMessages().empty());
}

// The condition form sends "file(line): XJob Assertion Failed: text " with a trailing space. It
// then sends "(cannot print value)" (singular), then traps.
TEST(XJobAssertDeathTest, ConditionFormSendsTextThenCannotPrintValue)
{
    EXPECT_CHECK_FAILS(XJobAssert("Some/Path.h", 77, 1 == 2, "1 == 2"),
                       "Some/Path.h(77): XJob Assertion Failed: 1 == 2 ", "(cannot print value)");
}

// The pointer form reports a null pointer with the same two-message shape as the condition form.
TEST(XJobAssertDeathTest, PointerFormFailsOnNull)
{
    const int* Null = nullptr;
    EXPECT_CHECK_FAILS(XJobAssertPointer("P.h", 5, Null, "Bad pointer: Null"),
                       "P.h(5): XJob Assertion Failed: Bad pointer: Null ", "(cannot print value)");
}

// The values line follows the operand types, whatever the values are.
TEST(XJobAssertDeathTest, ValuesLineFollowsOperandTypes)
{
    // A signed 32-bit operand is printed with its sign.
    const std::int32_t Minus1 = -1;
    EXPECT_CHECK_FAILS(XJobAssertOp("F.h", 1, Minus1, GreaterEqual, 0, "index", "0"),
                       "F.h(1): XJob Assertion Failed: index >= 0 ", "(-1 >= 0)");
    const std::uint32_t Two = 2;
    EXPECT_CHECK_FAILS(XJobAssertOp("F.h", 2, Two, Less, Two, "static_cast<UINT>(index)", "n"),
                       "F.h(2): XJob Assertion Failed: static_cast<UINT>(index) < n ", "(2 < 2)");
    // The unsigned 32-bit value 4000000000 prints as itself. It does not appear as its signed
    // wrap, -294967296.
    const std::uint32_t Big = 4000000000u;
    EXPECT_CHECK_FAILS(XJobAssertOp("F.h", 3, Big, Equal, 1u, "a", "b"), "F.h(3): XJob Assertion Failed: a == b ",
                       "(4000000000 == 1)");
    // Enum, 64-bit and pointer operands all fall back to "(cannot print values)", whatever their
    // values.
    EXPECT_CHECK_FAILS(XJobAssertOp("F.h", 4, EGroup{-3}, GreaterEqual, EGroup::First, "InGroupA", "0"),
                       "F.h(4): XJob Assertion Failed: InGroupA >= 0 ", "(cannot print values)");
    const std::uint64_t Wide = 1;
    EXPECT_CHECK_FAILS(XJobAssertOp("F.h", 5, Wide, Equal, std::uint64_t{2}, "InQword", "Q"),
                       "F.h(5): XJob Assertion Failed: InQword == Q ", "(cannot print values)");
    const char Bytes[2] = {};
    EXPECT_CHECK_FAILS(XJobAssertOp("F.h", 6, &Bytes[1], Less, &Bytes[0], "CurrentElement", "EndElement"),
                       "F.h(6): XJob Assertion Failed: CurrentElement < EndElement ", "(cannot print values)");
}

// EXPECT_EXIT runs this in a child process. With no sink, stderr stays empty, but the trap still
// ends the child.
TEST(XJobAssertDeathTest, WithoutSinkTheTrapStillComes)
{
    EXPECT_EXIT(
        {
            xtest::RemoveSinkInProcess();
            XJobAssert("F.h", 1, false, "false");
        },
        xtest::KilledByTrap(), testing::Eq(""));
}

TEST(XJobAssert, PassingChecksSendNothingAndReturnZero)
{
    InstallCapturingSink();
    EXPECT_EQ(XJob::CheckCondition(true, "F.h", 1, "t"), 0);
    // The extra parentheses keep the template argument list's commas from splitting the macro
    // arguments.
    EXPECT_EQ((XJob::CheckComparison<XJob::EAssertOp::Less>(1, 2, "F.h", 1, "a", "b")), 0);
    EXPECT_EQ((XJob::CheckComparison<XJob::EAssertOp::GreaterEqual>(2u, 2u, "F.h", 1, "a", "b")), 0);
    EXPECT_EQ((XJob::CheckComparison<XJob::EAssertOp::Equal>(EGroup::First, EGroup::First, "F.h", 1, "a", "b")), 0);
    EXPECT_TRUE(xhost::TakeCapturedMessages().empty());
    // A failing comparison reports and returns non-zero; the trap is the site's job.
    EXPECT_EQ((XJob::CheckComparison<XJob::EAssertOp::Less>(3, 2, "F.h", 9, "a", "b")), 1);
    // A failing comparison sends the header line, then "(a-value op b-value)", here "(3 < 2)".
    EXPECT_THAT(xhost::TakeCapturedMessages(),
                testing::ElementsAre("F.h(9): XJob Assertion Failed: a < b ", "(3 < 2)"));
    // Removing the sink means later tests start without one.
    xtest::RemoveSinkInProcess();
}
} // namespace
