#pragma once
// The collision group matrix and the acceptance rule of a component for a query: channels, then
// owner, then groups. Bit b of row a set means a query in group a may report a component in group b;
// the matrix need not be symmetric. Fixed 116 bytes, no header.

#include "Core/XJobShared/XBase/XUtils.h"
#include "Engine/XJobShared/Collision/FXCollisionFilterInfo.h"

#include <cstdint>

/// Collision groups 0 .. CG_MAX - 1; held as signed 32-bit values in records.
enum ECollisionGroup : std::int32_t
{
    CG_MAX = 29,
};

namespace XJob
{
inline constexpr const char* XCollisionGroupSetupFile = "Src/Engine/XJobShared/Collision/Filter/XCollisionGroupSetup.h";
}

struct XCollisionGroupSetup
{
    UINT Rows[CG_MAX]; // 0: row of the query's group; bits 29 to 31 are never consulted

    /// True when bit InGroupB of row InGroupA is set; both groups must lie in 0 .. CG_MAX - 1.
    bool GroupsCollide(ECollisionGroup InGroupA, ECollisionGroup InGroupB) const
    {
        XJobAssertOp(XJob::XCollisionGroupSetupFile, 35, InGroupA, GreaterEqual, 0, "InGroupA", "0");
        XJobAssertOp(XJob::XCollisionGroupSetupFile, 36, InGroupA, Less, CG_MAX, "InGroupA", "CG_MAX");
        XJobAssertOp(XJob::XCollisionGroupSetupFile, 37, InGroupB, GreaterEqual, 0, "InGroupB", "0");
        XJobAssertOp(XJob::XCollisionGroupSetupFile, 38, InGroupB, Less, CG_MAX, "InGroupB", "CG_MAX");
        return (Rows[InGroupA] & (1u << static_cast<UINT>(InGroupB))) != 0;
    }

    /// Whether a component with filter Component may be reported to a query with filter Query. The
    /// tests run in this order and the first failure rejects: a shared channel bit; not the query's own
    /// (non-zero) owner; the groups collide under this matrix. A component rejected by the channels or
    /// the owner never reaches the group checks.
    bool AcceptsComponent(const FXCollisionFilterInfo& Query, const FXCollisionFilterInfo& Component) const
    {
        if ((Query.ChannelMask & Component.ChannelMask) == 0)
        {
            return false;
        }
        const QWORD QueryOwnerId = Query.OwnerId();
        if (QueryOwnerId == Component.OwnerId() && QueryOwnerId != 0)
        {
            return false;
        }
        return GroupsCollide(static_cast<ECollisionGroup>(Query.CollisionGroup),
                             static_cast<ECollisionGroup>(Component.CollisionGroup));
    }
};
static_assert(sizeof(XCollisionGroupSetup) == 116);
static_assert(alignof(XCollisionGroupSetup) == 4);
