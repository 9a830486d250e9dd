/*
 * Holds the contenders in a fixed table whose order matters: the first row is the reference.
 * AllContenders returns the whole table as a span.
 */
#include "Contenders.h"

namespace xbench
{
namespace
{
constexpr Contender ContenderTable[] = {
    {"BruteForceScalar", &BuildBruteForceScalar, "BruteForceScalar"},
    {"BruteForceSSE2", &BuildBruteForceSse2, "BruteForceSSE2"},
    {"BoostRTree", &BuildBoostRTree, "BoostRTree"},
    {"BulletDbvt", &BuildBulletDbvt, "BulletDbvt"},
    {"Job", &BuildJob, "Octree"},
};
} // namespace

std::span<const Contender> AllContenders()
{
    return ContenderTable;
}
} // namespace xbench
