#pragma once
// Comparing the answers two octrees give to the same query: the same NumResultsOffered; below the list's
// capacity the same hits; when it overflows, the same Times in the kept list. Records of equal Time may
// come in another order, because the two octrees meet their components in another order. Also a world
// of one octree, for running a job over it.

#include "ActorRadiusCheckJob.h"
#include "JobRunner.h"
#include "Core/XJobShared/XBase/XMatrix.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XOctreeManager.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace xtest
{
/// One octree listed in slot 0 of a manager record, with an identity matrix for every section.
class LoneOctreeWorld
{
public:
    explicit LoneOctreeWorld(const XOctree* Octree = nullptr)
        : m_manager(std::make_unique<XOctreeManager>())
        , m_matrices(IG_MAX_FLOATING_SECTIONS, XMatrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}})
    {
        *m_manager = XOctreeManager{};
        Show(Octree);
    }

    /// Lists Octree in slot 0 (nullptr: an empty slot).
    void Show(const XOctree* Octree) { m_manager->CollisionOctrees[0].Set(Octree); }

    xhost::WorldInputs Inputs() const { return {m_manager.get(), m_matrices}; }

private:
    std::unique_ptr<XOctreeManager> m_manager;
    std::vector<XMatrix44> m_matrices;
};

/// What differs between Got and Expected under the rule above; empty when they agree.
inline std::string CompareAnswers(const FXActorRadiusCheckResultList& Got, const FXActorRadiusCheckResultList& Expected)
{
    std::ostringstream Why;
    if (Got.NumResultsOffered != Expected.NumResultsOffered || Got.Num() != Expected.Num())
    {
        Why << "offered " << Got.NumResultsOffered << " kept " << Got.Num() << ", a fresh build offered "
            << Expected.NumResultsOffered << " kept " << Expected.Num();
        return Why.str();
    }
    const bool bOverflow = Expected.NumResultsOffered > XActorCheckResult::NUM_RESULTS_MAX;
    // (Time bits, actor): the actor counts only when every hit is kept.
    const auto Keys = [bOverflow](const FXActorRadiusCheckResultList& List) {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> Out;
        for (int i = 0; i < List.Num(); ++i)
        {
            Out.emplace_back(std::bit_cast<std::uint32_t>(List.Results[i].Time), bOverflow ? 0 : List.Results[i].Actor);
        }
        std::sort(Out.begin(), Out.end());
        return Out;
    };
    const auto GotKeys = Keys(Got);
    const auto ExpectedKeys = Keys(Expected);
    for (std::size_t i = 0; i < GotKeys.size(); ++i)
    {
        if (GotKeys[i] != ExpectedKeys[i])
        {
            Why << (bOverflow ? "kept Times differ" : "hits differ") << " at sorted record " << i << ": Time "
                << std::bit_cast<float>(GotKeys[i].first) << " actor " << GotKeys[i].second
                << ", a fresh build has Time " << std::bit_cast<float>(ExpectedKeys[i].first) << " actor "
                << ExpectedKeys[i].second;
            return Why.str();
        }
    }
    // The list is left sorted by Time whichever order the records came in.
    for (int i = 1; i < Got.Num(); ++i)
    {
        if (Got.Results[i].Time < Got.Results[i - 1].Time)
        {
            Why << "records " << i - 1 << " and " << i << " are not sorted by Time";
            return Why.str();
        }
    }
    return {};
}
} // namespace xtest
