#include "Contenders.h"

namespace xbench
{
namespace
{
constexpr Contender ContenderTable[] = {
    {"BruteForceScalar", &BuildBruteForceScalar},
    {"BruteForceSSE2", &BuildBruteForceSse2},
    {"BoostRTree", &BuildBoostRTree},
    {"BulletDbvt", &BuildBulletDbvt},
};
} // namespace

std::span<const Contender> AllContenders()
{
    return ContenderTable;
}
} // namespace xbench
