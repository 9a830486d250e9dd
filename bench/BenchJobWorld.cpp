/*
 * Turns a benchmark world and its queries into the shapes the job takes. Section k yields its
 * matrix, copied bytewise to index k of Layout.Matrices, and an octree description in slot k with
 * floating section index k. That description carries both group setups and the section's
 * components. Each query's location, radius, filter fields, flags and relative section are copied
 * field by field into a RadiusQuery.
 */
#include "BenchJobWorld.h"

#include <cstring>

namespace xbench
{
xgame::WorldLayout MakeJobLayout(const BenchWorld& World)
{
    xgame::WorldLayout Layout;
    Layout.Matrices.reserve(World.Sections.size());
    for (std::size_t k = 0; k < World.Sections.size(); ++k)
    {
        const BenchSection& Section = World.Sections[k];
        XMatrix44 Matrix;
        static_assert(sizeof(Matrix) == sizeof(Section.Matrix));
        // The bytes are copied as they are; the static_assert only guarantees that the two matrix
        // types have the same size.
        std::memcpy(&Matrix, &Section.Matrix, sizeof(Matrix));
        Layout.Matrices.push_back(Matrix);

        xgame::OctreeDesc& Octree = Layout.Octrees.emplace_back();
        Octree.Slot = static_cast<int>(k);
        Octree.FloatingSectionIndex = static_cast<INT>(k);
        Octree.Primary = World.GroupSetup;
        Octree.Secondary = World.SecondaryGroupSetup;
        Octree.Components.reserve(static_cast<std::size_t>(Section.NumComponents));
        for (std::int32_t i = 0; i < Section.NumComponents; ++i)
        {
            // A section's components are a contiguous run of World.Components. For example,
            // FirstComponent 10 with NumComponents 3 takes indices 10, 11 and 12.
            const BenchComponent& Component = World.Components[static_cast<std::size_t>(Section.FirstComponent + i)];
            Octree.Components.push_back(xgame::ComponentDesc{{Component.Min[0], Component.Min[1], Component.Min[2]},
                                                             {Component.Max[0], Component.Max[1], Component.Max[2]},
                                                             Component.Filter,
                                                             Component.Actor});
        }
    }
    return Layout;
}

xhost::RadiusQuery MakeJobQuery(const BenchQuery& Query)
{
    xhost::RadiusQuery Job;
    Job.Location = XVector3{Query.Location.X, Query.Location.Y, Query.Location.Z};
    Job.Radius = Query.Radius;
    Job.CollisionGroup = Query.Filter.CollisionGroup;
    Job.OwnerId = Query.Filter.OwnerId();
    Job.ChannelMask = Query.Filter.ChannelMask;
    Job.CheckFlags = Query.CheckFlags;
    Job.FloatingSectionCheckIsRelativeTo = Query.RelativeSection;
    return Job;
}

std::vector<xhost::RadiusQuery> MakeJobQueries(const BenchWorld& World)
{
    std::vector<xhost::RadiusQuery> Queries;
    Queries.reserve(World.Queries.size());
    for (const BenchQuery& Query : World.Queries)
    {
        Queries.push_back(MakeJobQuery(Query));
    }
    return Queries;
}
} // namespace xbench
