#pragma once
// The spatial indexes that compete on the radius check. Each one is built over a whole world and
// answers a query against every section of it, exactly as the job would.
//
// Adding a contender: write its index class and a Build function in its own file, declare the Build
// function below and add one row to the table in Contenders.cpp. The validation and the benchmarks
// pick it up from the table.

#include "BenchWorlds.h"
#include "NearestHits.h"

#include <memory>
#include <span>

namespace xbench
{
/// One spatial index built over a world.
class RadiusCheckIndex
{
public:
    virtual ~RadiusCheckIndex() = default;

    /// Answers Query (one of its world's queries) against every section: Out is reset, receives
    /// every hit and is sorted.
    virtual void Query(const BenchQuery& Query, NearestHits& Out) = 0;

    /// What the benchmarks time: the whole answer to Query in the index's own output form. For most
    /// contenders that is Out; the job leaves its answer in its output buffer and Out untouched.
    virtual void Run(const BenchQuery& Query, NearestHits& Out) { this->Query(Query, Out); }
};

/// Builds a contender's index over World, which must outlive it.
using BuildIndexFunction = std::unique_ptr<RadiusCheckIndex> (*)(const BenchWorld& World);

struct Contender
{
    const char* Name;
    BuildIndexFunction Build;
    /// What its build makes, for the build benchmark's name (Build/<world>/<BuildName>).
    const char* BuildName;
};

/// Every contender; the first is the reference the others are compared with.
std::span<const Contender> AllContenders();

/// Scans every component of every section, one at a time.
std::unique_ptr<RadiusCheckIndex> BuildBruteForceScalar(const BenchWorld& World);
/// Scans every component four at a time with SSE2 over a structure-of-arrays copy of the boxes.
std::unique_ptr<RadiusCheckIndex> BuildBruteForceSse2(const BenchWorld& World);
/// One bulk-loaded Boost.Geometry R-tree per section, queried with the query cube.
std::unique_ptr<RadiusCheckIndex> BuildBoostRTree(const BenchWorld& World);
/// One Bullet dynamic AABB tree (btDbvt) per section, queried with the query cube.
std::unique_ptr<RadiusCheckIndex> BuildBulletDbvt(const BenchWorld& World);
/// The job through the loaded module: one octree per section, one job per query.
std::unique_ptr<RadiusCheckIndex> BuildJob(const BenchWorld& World);
} // namespace xbench
