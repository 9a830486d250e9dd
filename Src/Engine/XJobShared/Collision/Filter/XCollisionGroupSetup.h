#pragma once
// The collision group matrix. Bit b of row a set means a query in group a may report a component in
// group b; the matrix need not be symmetric. Fixed 116 bytes, no header. The acceptance rule that reads
// it (channels, then owner, then groups) runs in XComponentScan.

#include "Core/XJobShared/XBase/XUtils.h"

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
};
static_assert(sizeof(XCollisionGroupSetup) == 116);
static_assert(alignof(XCollisionGroupSetup) == 4);
