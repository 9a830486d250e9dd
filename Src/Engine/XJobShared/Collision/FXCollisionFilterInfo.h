#pragma once
// The collision filter of a query and of every component. Fixed 16 bytes, little-endian; OwnerId is
// stored unaligned.

#include "Core/XJobShared/XBase/XUtils.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct FXCollisionFilterInfo
{
    INT CollisionGroup;           // 0: 0 to 28
    std::uint8_t OwnerIdBytes[8]; // 4: u64 owner identity, 0 for none
    UINT ChannelMask;             // 12

    QWORD OwnerId() const { return XJob::ReadUnaligned<QWORD>(OwnerIdBytes); }
    void SetOwnerId(QWORD Value) { XJob::WriteUnaligned(OwnerIdBytes, Value); }
};
static_assert(sizeof(FXCollisionFilterInfo) == 16);
static_assert(offsetof(FXCollisionFilterInfo, OwnerIdBytes) == 4);
static_assert(offsetof(FXCollisionFilterInfo, ChannelMask) == 12);
static_assert(std::is_trivially_copyable_v<FXCollisionFilterInfo>);
