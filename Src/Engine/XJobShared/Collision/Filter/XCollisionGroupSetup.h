#pragma once
// The collision group matrix: bit b of row a set means a query in group a may report a component in
// group b. Fixed 116 bytes, no header.

#include "Core/XJobShared/XBase/XUtils.h"

#include <cstdint>

/// Collision groups; held as signed 32-bit values in records.
enum ECollisionGroup : std::int32_t
{
    CG_MAX = 29,
};

struct XCollisionGroupSetup
{
    UINT Rows[CG_MAX];

    /// True when bit InGroupB of row InGroupA is set; both groups must lie in 0 .. CG_MAX - 1.
    bool GroupsCollide(ECollisionGroup InGroupA, ECollisionGroup InGroupB) const;
};
static_assert(sizeof(XCollisionGroupSetup) == 116);
