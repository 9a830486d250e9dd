#pragma once
// The output list as the job body and the manager leave it before the first hit.

#include "Engine/XJobShared/Collision/XActorCheckResult.h"

#include <cstring>
#include <memory>

namespace xtest
{
/// An output list filled with 0xCC throughout, both counts 0: what the job body leaves before the
/// first hit, so a test sees every byte the code under test writes or leaves.
inline std::unique_ptr<FXActorRadiusCheckResultList> FreshResultList()
{
    auto List = std::make_unique<FXActorRadiusCheckResultList>();
    std::memset(static_cast<void*>(List.get()), 0xCC, sizeof(FXActorRadiusCheckResultList));
    List->ArrayNum = 0;
    List->NumResultsOffered = 0;
    return List;
}
} // namespace xtest
