#pragma once
// One query's component scan with a list and a cache of its own, for tests that drive XComponentScan
// record by record (the scalar path) or four records at a time (the four-lane path).

#include "Core/XJobShared/XBase/XFloat4.h"
#include "Engine/XJobShared/Collision/XActorCheckResult.h"
#include "Engine/XJobShared/Collision/XComponentScan.h"
#include "Engine/XJobShared/Collision/XOctree.h"
#include "FreshResultList.h"

#include <cstring>
#include <memory>

namespace xtest
{
/// What a query brings to a scan besides the records.
struct ScanQuery
{
    XVector3 Location;
    float Radius;
    FXCollisionFilterInfo Filter;
    UINT CheckFlags;
};

/// The octree record supplies only the group matrices and the section byte. Not movable: the scan
/// holds references to the record, the list and the cache.
class ScanHarness
{
public:
    ScanHarness(const XCollisionGroupSetup& Primary, const XCollisionGroupSetup& Secondary, INT FloatingSectionIndex,
                const ScanQuery& Query, const XHitPlacement& Placement = XHitPlacement{})
        : Octree(MakeOctree(Primary, Secondary, FloatingSectionIndex))
        , List(xtest::FreshResultList())
        , Scan(Octree, *List, Cache, VSet(Query.Location.X, Query.Location.Y, Query.Location.Z, 0.f),
               Query.Radius * Query.Radius, Query.Filter, Query.CheckFlags, Placement)
    {
    }
    ScanHarness(const ScanHarness&) = delete;
    ScanHarness& operator=(const ScanHarness&) = delete;

    const XOctree Octree;
    std::unique_ptr<FXActorRadiusCheckResultList> List;
    XWorstResultCache Cache;
    XComponentScan Scan;

private:
    static XOctree MakeOctree(const XCollisionGroupSetup& Primary, const XCollisionGroupSetup& Secondary,
                              INT FloatingSectionIndex)
    {
        XOctree Record{};
        Record.CollisionGroupSetup = Primary;
        Record.SecondaryCollisionGroupSetup = Secondary;
        Record.FloatingSectionIndex = FloatingSectionIndex;
        return Record;
    }
};
} // namespace xtest
