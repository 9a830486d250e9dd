// The checked containers of the octree walk: TArray element access, the raw-array view, its iterator
// and the fixed frame stack, with the exact message of each check.

#include "CaseTables.h"
#include "Core/XJobShared/XMM/XArrayIterator.h"
#include "Core/XJobShared/XRawArray.h"
#include "Engine/XJobShared/Collision/XCollisionUtility.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "TestSupport.h"
#include "XJobCore/Source/TArray.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// The expected first line of TArray's bounds check. All four death cases below share it, because
// each one breaks the same condition `Index >= 0 && Index < ArrayNum`.
const std::string TArrayFailure =
    xtest::FailedCheckLine("src/xjobcore/source/TArray.h", 51, "Index >= 0 && Index < ArrayNum");
// Header paths that go into the expected check messages. They must match the path text the check
// prints, including its capitalisation.
const std::string IteratorFile = "Src/Core/XJobShared/XMM/XArrayIterator.h";
const std::string StackFile = "Src/Engine/XJobShared/Collision/XCollisionUtility.h";

// GetElementPtr must step by whole elements. Index 2 landing at byte 56 means the test fixes each
// XOctreeNode at 28 bytes, so a change to the node layout breaks this test.
TEST(TArray, ElementAccessStepsByTheElementSize)
{
    std::array<XOctreeNode, 3> Nodes{};
    const TArray<XOctreeNode> Array{Nodes.data(), 3};
    const auto* Base = reinterpret_cast<const std::uint8_t*>(Nodes.data());
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(Array.GetElementPtr(0)), Base);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(Array.GetElementPtr(2)), Base + 56);
    EXPECT_EQ(Array.Num(), 3);
}

// One bounds case. ArrayNum is given to TArray as the count, so it may be zero or negative, and
// Index may be negative.
struct TArrayAccessCase
{
    const char* Name;
    INT ArrayNum;
    INT Index;
};

XTEST_PRINT_CASE_BY_NAME(TArrayAccessCase)

class TArrayDeathTest : public testing::TestWithParam<TArrayAccessCase>
{
};

// The array always wraps two real nodes, but the case supplies the count. The check must stop the
// call no matter what memory the pointer has behind it.
TEST_P(TArrayDeathTest, IndexOutsideTheArrayStops)
{
    std::array<XOctreeNode, 2> Nodes{};
    const TArray<XOctreeNode> Array{Nodes.data(), GetParam().ArrayNum};
    EXPECT_CHECK_FAILS(Array.GetElementPtr(GetParam().Index), TArrayFailure, "(cannot print value)");
}

// Each case makes the condition false. With an empty array, 0 < 0 fails. Index 2 of 2 is one past
// the end. An index of -1 fails `Index >= 0`. With a count of -1, index 0 fails because 0 < -1 is
// false.
INSTANTIATE_TEST_SUITE_P(Cases, TArrayDeathTest,
                         testing::Values(TArrayAccessCase{"IndexZeroOfEmptyArray", 0, 0},
                                         TArrayAccessCase{"IndexEqualToCount", 2, 2},
                                         TArrayAccessCase{"NegativeIndex", 2, -1},
                                         TArrayAccessCase{"NegativeCount", -1, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// `InData || !InArrayNum` holds for null data with a count of 0, since !0 is true. An iterator
// started at index 0 is already at the end, so it converts to false.
TEST(XRawArray, NullWithZeroCountIteratesNothing)
{
    const XRawArray<CollisionComponent> Empty(nullptr, 0);
    const XArrayIterator<CollisionComponent> It(Empty, 0);
    EXPECT_FALSE(static_cast<bool>(It));
}

// Counts of 3 and -1 are both non-zero, so `!InArrayNum` is false and null data fails. A negative
// count gets no separate check here.
TEST(XRawArrayDeathTest, NullWithElementsStops)
{
    EXPECT_CHECK_FAILS((XRawArray<CollisionComponent>(nullptr, 3)),
                       xtest::FailedCheckLine("Src/Core/XJobShared/XRawArray.h", 71, "InData || !InArrayNum"),
                       "(cannot print value)");
    EXPECT_CHECK_FAILS((XRawArray<CollisionComponent>(nullptr, -1)),
                       xtest::FailedCheckLine("Src/Core/XJobShared/XRawArray.h", 71, "InData || !InArrayNum"),
                       "(cannot print value)");
}

// Component arrays need no particular alignment; a view with the alignment option checks it first.
TEST(XRawArrayDeathTest, AlignmentOptionChecksBeforeTheNullCheck)
{
    // Starting four bytes into a 16-aligned buffer gives a pointer the aligned view is expected to
    // reject.
    alignas(16) std::array<std::uint8_t, 80> Bytes{};
    const auto* Misaligned = reinterpret_cast<const std::uint32_t*>(Bytes.data() + 4);
    // Without the alignment option, the view keeps the misaligned pointer exactly as given.
    const XRawArray<std::uint32_t> Plain(Misaligned, 2);
    EXPECT_EQ(Plain.GetData(), Misaligned);
    // The same option passes when the data starts on the 16-aligned base.
    const XRawArray<std::uint32_t, true> Aligned(reinterpret_cast<const std::uint32_t*>(Bytes.data()), 2);
    EXPECT_EQ(Aligned.Num(), 2);
    EXPECT_CHECK_FAILS(
        (XRawArray<std::uint32_t, true>(Misaligned, 2)),
        xtest::FailedCheckLine("Src/Core/XJobShared/XRawArray.h", 68,
                               "!DataIsAligned || IsAligned<XJOB_DATA_REQUIRED_ALIGNMENT>((UPTRINT)InData)"),
        "(cannot print value)");
}

// Starting at index 1 of 4 records must give addresses 1, 2 and 3 and then stop. Comparing
// addresses checks the stride is the record size.
TEST(XArrayIterator, WalksAtTheRecordStrideFromTheStartIndex)
{
    std::array<CollisionComponent, 4> Records{};
    const XRawArray<CollisionComponent> View(Records.data(), 4);
    std::vector<const CollisionComponent*> Seen;
    for (XArrayIterator<CollisionComponent> It(View, 1); It; ++It)
    {
        Seen.push_back(&*It);
    }
    EXPECT_THAT(Seen, testing::ElementsAre(&Records[1], &Records[2], &Records[3]));
}

// A negative count puts the end below the start: nothing is walked.
TEST(XArrayIterator, NegativeCountIsAlreadyAtTheEnd)
{
    std::array<CollisionComponent, 2> Records{};
    const XRawArray<CollisionComponent> View(Records.data(), -2);
    EXPECT_FALSE(static_cast<bool>(XArrayIterator<CollisionComponent>(View, 0)));
}

// An iterator at index 1 of a one-record view sits at the end. Reading it and advancing it are
// checked in two separate places, which both use `CurrentElement < EndElement`.
TEST(XArrayIteratorDeathTest, CurrentAndAdvancePastTheEndStop)
{
    std::array<CollisionComponent, 1> Records{};
    const XRawArray<CollisionComponent> View(Records.data(), 1);
    XArrayIterator<CollisionComponent> AtEnd(View, 1);
    EXPECT_CHECK_FAILS(AtEnd.GetCurrent(), xtest::FailedCheckLine(IteratorFile, 197, "CurrentElement < EndElement"),
                       "(cannot print values)");
    EXPECT_CHECK_FAILS(++AtEnd, xtest::FailedCheckLine(IteratorFile, 163, "CurrentElement < EndElement"),
                       "(cannot print values)");
}

// A minimal frame payload, so that pushed values can be told apart when they are popped.
struct Frame
{
    int Value;
};
using FrameStack = TTraversalStack<Frame, 96>;

// An empty stack reports a top index of -1, and 96 pushes raise it to 95. Push returns the new
// frame to write into, and the pops must return the values 95 down to 0.
TEST(TTraversalStack, LastInFirstOutUpToItsCapacity)
{
    FrameStack Stack;
    EXPECT_TRUE(Stack.IsEmpty());
    EXPECT_EQ(Stack.GetTopFrameIndex(), -1);
    for (int i = 0; i < 96; ++i)
    {
        Stack.Push().Value = i;
    }
    EXPECT_EQ(Stack.GetTopFrameIndex(), 95);
    for (int i = 95; i >= 0; --i)
    {
        // ASSERT stops at the first out-of-order frame instead of reporting up to 96 failures.
        ASSERT_EQ(Stack.Top().Value, i);
        Stack.Pop();
    }
    EXPECT_TRUE(Stack.IsEmpty());
}

// After 96 pushes the stack holds 96 frames. The printed "(96 < 96)" shows the check sees the
// raised index 96 against the capacity 96.
TEST(TTraversalStackDeathTest, PushOntoAFullStackStops)
{
    FrameStack Stack;
    for (int i = 0; i < 96; ++i)
    {
        Stack.Push();
    }
    EXPECT_CHECK_FAILS(Stack.Push(), xtest::FailedCheckLine(StackFile, 168, "TopFrameIndex < NumFrames"), "(96 < 96)");
}

// One push and one pop bring the index back to -1. The second pop's check sees that -1, as "(-1 >=
// 0)" shows.
TEST(TTraversalStackDeathTest, PopOfAnEmptyStackStops)
{
    FrameStack Stack;
    Stack.Push();
    Stack.Pop();
    EXPECT_CHECK_FAILS(Stack.Pop(), xtest::FailedCheckLine(StackFile, 176, "TopFrameIndex >= 0"), "(-1 >= 0)");
}
} // namespace
