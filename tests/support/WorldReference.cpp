/*
 * Computes a whole radius check the slow way and compares a module's result list with it.
 * ReferenceRadiusCheck visits the world's octrees in slot order and moves the query into each
 * octree's section when needed. It collects brute-force hits and stamps each with its section and
 * a transformed location and normal. CompareWithReference then checks the counts and the sorted
 * times of the kept records. It also checks that every record matches some reference hit of the
 * same actor, and that the records strictly nearer than the cut-off are exactly the expected ones.
 */
#include "WorldReference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace xtest
{
namespace
{
// Row vector times matrix, summed ((x m0 + y m1) + z m2) + w m3 in f32.
XVector3 Apply(const XVector3& V, float W, const XMatrix44& M)
{
    // With W = 1 the matrix's last row (the translation) is added to the point; with W = 0 it is
    // left out, as for a direction. The sums are grouped explicitly so the rounding always follows
    // one order.
    float Out[3];
    for (int c = 0; c < 3; ++c)
    {
        const float A = V.X * M.M[0][c];
        const float B = V.Y * M.M[1][c];
        const float C = V.Z * M.M[2][c];
        const float D = W * M.M[3][c];
        Out[c] = ((A + B) + C) + D;
    }
    return XVector3{Out[0], Out[1], Out[2]};
}

} // namespace

std::vector<ReferenceHit> ReferenceRadiusCheck(const ReferenceWorld& World, const xhost::RadiusQuery& Query)
{
    FXCollisionFilterInfo QueryFilter{};
    QueryFilter.CollisionGroup = Query.CollisionGroup;
    QueryFilter.SetOwnerId(Query.OwnerId);
    QueryFilter.ChannelMask = Query.ChannelMask;
    // CF_NoSectionTransform in the query turns every section move off, whatever sections are
    // involved.
    const bool bNoTransform = (Query.CheckFlags & CF_NoSectionTransform) != 0;

    std::vector<const xgame::OctreeDesc*> BySlot;
    for (const xgame::OctreeDesc& Octree : World.Layout.Octrees)
    {
        BySlot.push_back(&Octree);
    }
    // Sorting by Slot makes the hits come out in manager slot order, whatever order the layout
    // lists its octrees in.
    std::sort(BySlot.begin(), BySlot.end(), [](auto* A, auto* B) { return A->Slot < B->Slot; });

    std::vector<ReferenceHit> Hits;
    for (const xgame::OctreeDesc* Octree : BySlot)
    {
        // An octree with no components contributes no hits, so it is skipped before any transform
        // work.
        if (Octree->Components.empty())
        {
            continue;
        }
        const INT Section = Octree->FloatingSectionIndex;
        const INT Relative = Query.FloatingSectionCheckIsRelativeTo;
        // Only an octree whose section differs from the one the query is relative to needs the
        // move.
        const bool bTransform = !bNoTransform && Section != Relative;
        XVector3 Local = Query.Location;
        XVector3 HitLocation{0.f, 0.f, 0.f};
        XVector3 HitNormal{0.f, 0.f, 0.f};
        if (bTransform)
        {
            const auto S = static_cast<std::size_t>(Section);
            const auto R = static_cast<std::size_t>(Relative);
            // The query point goes from the relative section's space to world space with that
            // section's matrix, then into the octree's section with its inverse. Section and
            // Relative must index both Matrices and Inverses; they are not checked here.
            Local = Apply(Apply(Query.Location, 1.f, World.Layout.Matrices[R]), 1.f, World.Inverses[S]);
            // The hit location starts at the origin, so it becomes the octree section's
            // translation expressed in the relative section's space. The zero normal, moved with W
            // = 0, stays zero.
            HitLocation = Apply(Apply(HitLocation, 1.f, World.Layout.Matrices[S]), 1.f, World.Inverses[R]);
            HitNormal = Apply(Apply(HitNormal, 0.f, World.Layout.Matrices[S]), 0.f, World.Inverses[R]);
        }
        for (ReferenceHit Hit : BruteForceRadiusCheck(Octree->Components, Octree->Primary, Octree->Secondary, Local,
                                                      Query.Radius, QueryFilter, Query.CheckFlags))
        {
            // Section is stored in one byte, so values above 255 wrap.
            Hit.Section = static_cast<std::uint8_t>(Section);
            Hit.Location = HitLocation;
            Hit.Normal = HitNormal;
            Hits.push_back(Hit);
        }
    }
    return Hits;
}

std::string CompareWithReference(const FXActorRadiusCheckResultList& Output, const std::vector<ReferenceHit>& Hits,
                                 INT RelativeSection)
{
    std::ostringstream Why;
    const auto Total = static_cast<INT>(Hits.size());
    // The output keeps at most 64 records. For example, 70 reference hits give Kept 64, while
    // NumResultsOffered must still be 70.
    const INT Kept = std::min(Total, 64);
    if (Output.NumResultsOffered != Total)
    {
        Why << "NumResultsOffered " << Output.NumResultsOffered << ", reference " << Total << "; ";
    }
    // A wrong Num returns at once, because the checks below index Times by record number and need
    // Num == Kept.
    if (Output.Num() != Kept)
    {
        Why << "Num " << Output.Num() << ", expected " << Kept << "; ";
        return Why.str();
    }
    std::vector<float> Times;
    for (const ReferenceHit& Hit : Hits)
    {
        Times.push_back(Hit.Time);
    }
    std::sort(Times.begin(), Times.end());
    // CutOff is the Kept-th smallest time, that is, the time of the last record that fits. With no
    // hits it is 0 and no time falls below it.
    const float CutOff = Kept > 0 ? Times[static_cast<std::size_t>(Kept - 1)] : 0.f;

    std::multimap<QWORD, const ReferenceHit*> ByActor;
    for (const ReferenceHit& Hit : Hits)
    {
        // This is a multimap because one actor can have several hits, for example in different
        // octrees.
        ByActor.emplace(Hit.Actor, &Hit);
    }
    std::multiset<QWORD> KeptBelowCutOff;
    for (INT i = 0; i < Output.Num(); ++i)
    {
        const XActorCheckResult& Record = Output.Results[i];
        // The records must come out sorted by time and equal the smallest reference times,
        // compared exactly.
        if (Record.Time != Times[static_cast<std::size_t>(i)])
        {
            Why << "record " << i << " Time " << Record.Time << ", expected " << Times[static_cast<std::size_t>(i)]
                << "; ";
        }
        if (Record.RelativeSectionIndex != static_cast<std::uint8_t>(RelativeSection))
        {
            Why << "record " << i << " relative section " << int(Record.RelativeSectionIndex) << "; ";
        }
        // A record passes if any hit of its actor has the same time, section, location and normal,
        // all compared exactly as floats.
        const auto [First, Last] = ByActor.equal_range(Record.Actor);
        bool bMatched = false;
        for (auto It = First; It != Last && !bMatched; ++It)
        {
            const ReferenceHit& Hit = *It->second;
            bMatched = Hit.Time == Record.Time && Hit.Section == Record.FloatingSectionIndex &&
                       Hit.Location.X == Record.Location.X && Hit.Location.Y == Record.Location.Y &&
                       Hit.Location.Z == Record.Location.Z && Hit.Normal.X == Record.Normal.X &&
                       Hit.Normal.Y == Record.Normal.Y && Hit.Normal.Z == Record.Normal.Z;
        }
        if (!bMatched)
        {
            Why << "record " << i << " (actor " << Record.Actor << ", Time " << Record.Time << ", section "
                << int(Record.FloatingSectionIndex) << ", location " << Record.Location.X << "," << Record.Location.Y
                << "," << Record.Location.Z << ") is no reference hit; ";
        }
        // Only records strictly below CutOff are collected, and ties at CutOff are left out
        // because the module may keep any of them. For example, if the 64th and 65th smallest
        // times are both 5.0, CutOff is 5.0 and it does not matter which of the two actors was
        // kept.
        if (Record.Time < CutOff)
        {
            KeptBelowCutOff.insert(Record.Actor);
        }
    }
    std::multiset<QWORD> ExpectedBelowCutOff;
    for (const ReferenceHit& Hit : Hits)
    {
        if (Hit.Time < CutOff)
        {
            ExpectedBelowCutOff.insert(Hit.Actor);
        }
    }
    // Both sides are multisets, so an actor counted twice below the cut-off must appear twice on
    // both.
    if (KeptBelowCutOff != ExpectedBelowCutOff)
    {
        Why << "the records nearer than the cut-off differ; ";
    }
    return Why.str();
}
} // namespace xtest
