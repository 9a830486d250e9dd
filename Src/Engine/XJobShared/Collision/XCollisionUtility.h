#pragma once
// Helpers of the collision walks: the fixed-capacity frame stack of a depth-first traversal.

#include "Core/XJobShared/XBase/XUtils.h"

#include <cstddef>

namespace XJob
{
inline constexpr const char* XCollisionUtilityFile = "Src/Engine/XJobShared/Collision/XCollisionUtility.h";
}

/// A stack of InNumFrames frames held inline; never grows, never allocates. A push beyond the capacity
/// or a pop of an empty stack fails its check.
template <typename FrameType, INT InNumFrames>
class TTraversalStack
{
public:
    static constexpr INT NumFrames = InNumFrames;
    static_assert(NumFrames > 0);

    bool IsEmpty() const { return TopFrameIndex == -1; }

    /// Address of the new top frame; the caller fills it.
    FrameType& Push()
    {
        ++TopFrameIndex;
        XJobAssertOp(XJob::XCollisionUtilityFile, 168, TopFrameIndex, Less, NumFrames, "TopFrameIndex", "NumFrames");
        return Frames[TopFrameIndex];
    }

    /// The top frame; the stack must not be empty.
    const FrameType& Top() const { return Frames[TopFrameIndex]; }

    void Pop()
    {
        XJobAssertOp(XJob::XCollisionUtilityFile, 176, TopFrameIndex, GreaterEqual, 0, "TopFrameIndex", "0");
        --TopFrameIndex;
    }

    INT GetTopFrameIndex() const { return TopFrameIndex; }

    /// The frames themselves, for a walk that keeps the top index in a local variable of its own (a
    /// register) and makes the same checks as Push and Pop where they can fail.
    FrameType* FrameData() { return Frames; }

private:
    FrameType Frames[static_cast<std::size_t>(NumFrames)];
    INT TopFrameIndex = -1;
};
