// The host's walk of a radius check. It follows the job's rules step for step (the manager's slots, the
// move into each section, the octree walk with its pruning and push order, the filter, the sphere test,
// the list's replacement rule and the final sort), with every float operation in the job's order, so
// that the list it predicts is the job's output to the byte; along the way it keeps what decided each
// component.

#include "ComponentRules.h"
#include "QueryExplanation.h"
#include "ResultListModel.h"
#include "SectionSpace.h"

#include "Engine/XJobShared/Collision/XOctreeManager.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace xexplain
{
// The switch names every enumerator, so "?" is returned only for a value outside the enum.
const char* VerdictName(EVerdict Verdict)
{
    switch (Verdict)
    {
    case EVerdict::Channels: return "channels";
    case EVerdict::Owner: return "owner";
    case EVerdict::Groups: return "groups";
    case EVerdict::OutsideSphere: return "outside";
    case EVerdict::Kept: return "kept";
    case EVerdict::Dropped: return "dropped";
    case EVerdict::NotReached: return "not-reached";
    }
    return "?";
}

// Adds up each octree walk's count, so a walk that never reached its root adds 0.
int QueryExplanation::NodesVisited() const
{
    int Sum = 0;
    for (const OctreeWalk& Walk : Octrees)
    {
        Sum += Walk.NodesVisited;
    }
    return Sum;
}

namespace
{
// Given to both matrices of an octree walk that the query is not moved for.
XMatrix44 Identity()
{
    return XMatrix44{{{1.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, 0.f, 1.f}}};
}

/// A box the walk tests against the query box: apart when, on some axis, its maximum lies below the
/// query's minimum or the query's maximum below its minimum (touching boxes overlap).
bool Apart(const float (&Min)[3], const float (&Max)[3], const float (&QueryMin)[3], const float (&QueryMax)[3])
{
    // Boxes that only touch are not apart: a box whose maximum is 1 still overlaps a query whose
    // minimum is 1.
    for (int Axis = 0; Axis < 3; ++Axis)
    {
        if (Max[Axis] < QueryMin[Axis] || QueryMax[Axis] < Min[Axis])
        {
            return true;
        }
    }
    return false;
}

/// A node waiting on the walk's stack.
struct Frame
{
    INT Index;
    int Depth;
    float Center[3];
    // The node's tight half size, which sets the offset of each child's centre. The root starts
    // from XOctree::RootExtent, not from its box.
    float Extent;
    // The box the node was tested against. Visit copies it into the explanation.
    float Min[3];
    float Max[3];
};

/// The walk of one octree, adding to the explanation and offering hits to the list.
class OctreeWalker
{
public:
    // Walk refers to an element of InOut.Octrees, so Octrees must not grow while this walker is in
    // use. RadiusSquared is computed once in f32 and shared by the sphere test and by Time.
    OctreeWalker(QueryExplanation& InOut, ResultListModel& InList, int InOctree)
        : Out(InOut)
        , List(InList)
        , OctreeNumber(InOctree)
        , Walk(InOut.Octrees[static_cast<std::size_t>(InOctree)])
        , Octree(*Walk.Octree)
        , Query(InOut.Query)
        , Setup(Octree.GetCollisionGroupSetup(Query.CheckFlags))
        , RadiusSquared(Query.Radius * Query.Radius)
    {
    }

    // Checks the root, builds the query box, tests the root box, then takes nodes from a last-in,
    // first-out stack until it is empty.
    void Run()
    {
        if (Octree.Nodes.Num() < 1 || Octree.Nodes.GetData() == nullptr)
        {
            throw std::invalid_argument("octree in slot " + std::to_string(Walk.Slot) + " has no root node");
        }
        if (Octree.AllComponentsBoxMin.W != 0.f || Octree.AllComponentsBoxMax.W != 0.f)
        {
            throw std::invalid_argument("octree in slot " + std::to_string(Walk.Slot) +
                                        ": the fourth lane of its all-components box is not 0");
        }
        const XVector3& L = Walk.Location;
        const float R = Query.Radius;
        const float Location[3] = {L.X, L.Y, L.Z};
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            // The query box is the sphere's axis-aligned bound around the query centre in the
            // octree's own space.
            QueryMin[Axis] = Location[Axis] - R;
            QueryMax[Axis] = Location[Axis] + R;
        }

        // The root is bounded by the box of all components, halved and recentred.
        const float AllMin[3] = {Octree.AllComponentsBoxMin.X, Octree.AllComponentsBoxMin.Y,
                                 Octree.AllComponentsBoxMin.Z};
        const float AllMax[3] = {Octree.AllComponentsBoxMax.X, Octree.AllComponentsBoxMax.Y,
                                 Octree.AllComponentsBoxMax.Z};
        // The root's centre and RootExtent drive the child geometry, while its tested box comes
        // from the all-components box. For AllMin 0 and AllMax 10: Extent 5, Center 5, box 0 ..
        // 10, worked in f32 the same way the job works it.
        Frame Root{0, 0, {0.f, 0.f, 0.f}, XOctree::RootExtent, {}, {}};
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            const float Extent = (AllMax[Axis] - AllMin[Axis]) * 0.5f;
            const float Center = AllMin[Axis] + Extent;
            Root.Min[Axis] = Center - Extent;
            Root.Max[Axis] = Center + Extent;
        }
        // A root box apart from the query leaves bRootReached false and no node visited.
        if (Apart(Root.Min, Root.Max, QueryMin, QueryMax))
        {
            return;
        }
        Walk.bRootReached = true;
        // The stack makes the walk depth first, and the child pushed last is taken first.
        std::vector<Frame> Stack{Root};
        while (!Stack.empty())
        {
            const Frame Node = Stack.back();
            Stack.pop_back();
            Visit(Node, Stack);
        }
    }

private:
    // Bounds-checks a child index before it is read from Nodes, and throws instead of reading past
    // the end.
    const XOctreeNode& NodeAt(INT Index) const
    {
        if (Index < 0 || Index >= Octree.Nodes.Num())
        {
            throw std::invalid_argument("octree in slot " + std::to_string(Walk.Slot) + ": child node " +
                                        std::to_string(Index) + " lies beyond its " +
                                        std::to_string(Octree.Nodes.Num()) + " nodes");
        }
        return Octree.Nodes.GetData()[Index];
    }

    // Records the node, tests its components in their stored order, then works out each child's
    // loose box and pushes the children that pass.
    void Visit(const Frame& Node, std::vector<Frame>& Stack)
    {
        ++Walk.NodesVisited;
        VisitedNode Seen;
        Seen.Index = Node.Index;
        Seen.Depth = Node.Depth;
        std::memcpy(Seen.Min, Node.Min, sizeof(Seen.Min));
        std::memcpy(Seen.Max, Node.Max, sizeof(Seen.Max));
        Walk.Nodes.push_back(Seen);

        const XOctreeNode& Record = NodeAt(Node.Index);
        const CollisionComponent* Components = Record.Components();
        // A null address is accepted only when the node holds no components.
        if (Components == nullptr && Record.NumComponents > 0)
        {
            throw std::invalid_argument("octree in slot " + std::to_string(Walk.Slot) + ": node " +
                                        std::to_string(Node.Index) + " has components but no address");
        }
        for (INT k = 0; k < Record.NumComponents; ++k)
        {
            Test(Components[k], Node.Index);
        }

        if (Record.ChildBlockIndex == XOctreeNode::NoChildren)
        {
            return;
        }
        // A node's children occupy eight consecutive indices starting at FirstChild.
        const INT FirstChild = static_cast<INT>(XOctree::GetFirstChildIndex(Record));
        const float ChildExtent = 0.5f * Node.Extent;
        // Each loose box is twice the child's tight half. For a node with centre 0 and Extent 8:
        // ChildExtent is 4, child 7's centre is (4, 4, 4) and its box is 0 .. 8 on each axis.
        const float LooseExtent = ChildExtent * 2.0f;
        float Negative[3];
        float Positive[3];
        for (int Axis = 0; Axis < 3; ++Axis)
        {
            // Written as centre + (-1 * half) to keep the job's float operations.
            Negative[Axis] = Node.Center[Axis] + -1.f * ChildExtent;
            Positive[Axis] = Node.Center[Axis] + 1.f * ChildExtent;
        }
        // Children are pushed 0 to 7, so child 7 is walked first.
        for (INT i = 0; i < XOctree::TC_MaxChildNodes; ++i)
        {
            Frame Child{FirstChild + i, Node.Depth + 1, {}, ChildExtent, {}, {}};
            // Bit 4 picks the side on X, bit 2 on Y and bit 1 on Z. Child 5 (binary 101) lies on
            // +X, -Y and +Z.
            const int Bits[3] = {4, 2, 1};
            for (int Axis = 0; Axis < 3; ++Axis)
            {
                Child.Center[Axis] = (i & Bits[Axis]) != 0 ? Positive[Axis] : Negative[Axis];
                Child.Min[Axis] = Child.Center[Axis] - LooseExtent;
                Child.Max[Axis] = Child.Center[Axis] + LooseExtent;
            }
            if (Apart(Child.Min, Child.Max, QueryMin, QueryMax))
            {
                continue;
            }
            const XOctreeNode& ChildRecord = NodeAt(Child.Index);
            // An empty leaf is skipped even when its box overlaps the query, so it never counts as
            // visited.
            if (ChildRecord.NumComponents <= 0 && ChildRecord.ChildBlockIndex == XOctreeNode::NoChildren)
            {
                continue; // an empty leaf is never pushed
            }
            // The depth check runs only for a child that would be pushed. It throws where the
            // job's fixed traversal stack would have no room left.
            if (Stack.size() >= static_cast<std::size_t>(XOctree::NumTraversalFrames))
            {
                throw std::invalid_argument("octree in slot " + std::to_string(Walk.Slot) +
                                            " is deeper than the job's traversal stack can walk");
            }
            Stack.push_back(Child);
        }
    }

    // Appends one entry to Out.Tested for each component it tests. For hits, that entry's index is
    // the offer number, which lets List.Offers map list slots back to entries.
    void Test(const CollisionComponent& Component, INT NodeIndex)
    {
        ++Walk.Tested;
        TestedComponent Tested;
        Tested.Record = &Component;
        Tested.Octree = OctreeNumber;
        Tested.Node = NodeIndex;
        Tested.Verdict = FilterVerdict(Query, Setup, Component.FilterInfo);
        switch (Tested.Verdict)
        {
        case EVerdict::Channels: ++Walk.TurnedAwayByChannels; break;
        case EVerdict::Owner: ++Walk.TurnedAwayByOwner; break;
        case EVerdict::Groups: ++Walk.TurnedAwayByGroups; break;
        default: break;
        }
        if (Tested.Verdict != EVerdict::Kept)
        {
            Out.Tested.push_back(Tested);
            return;
        }
        XVector3 Closest;
        Tested.DistanceSquared = BoxDistanceSquared(Walk.Location, Component, Closest);
        if (Tested.DistanceSquared > RadiusSquared)
        {
            ++Walk.Outside;
            Tested.Verdict = EVerdict::OutsideSphere;
            Out.Tested.push_back(Tested);
            return;
        }
        ++Walk.Offered;
        // A distance squared of 4 with radius 4 (RadiusSquared 16) gives Time 0.25. A zero radius
        // lets only a distance of 0 reach this line, and that distance gets Time 0.
        Tested.Time = RadiusSquared == 0.f ? 0.f : Tested.DistanceSquared / RadiusSquared;
        XActorCheckResult Record;
        Record.Time = Tested.Time;
        // Only the low 8 bits of the section index are stored.
        Record.FloatingSectionIndex = static_cast<std::uint8_t>(static_cast<UINT>(Octree.FloatingSectionIndex) & 0xFFu);
        Record.Actor = Component.Owner();
        // The index this entry receives at the push below.
        const auto Offer = static_cast<std::int64_t>(Out.Tested.size());
        std::int64_t Displaced = -1;
        Tested.Verdict = List.Offer(Record, Offer, Displaced) >= 0 ? EVerdict::Kept : EVerdict::Dropped;
        // An earlier hit pushed out of a full list changes from Kept to Dropped. This is why Kept
        // and Dropped are counted only at the end of ExplainQuery.
        if (Displaced >= 0)
        {
            Out.Tested[static_cast<std::size_t>(Displaced)].Verdict = EVerdict::Dropped;
        }
        Out.Tested.push_back(Tested);
    }

    QueryExplanation& Out;
    ResultListModel& List;
    int OctreeNumber;
    OctreeWalk& Walk;
    const XOctree& Octree;
    const xhost::RadiusQuery& Query;
    const XCollisionGroupSetup& Setup;
    float RadiusSquared;
    float QueryMin[3]{};
    float QueryMax[3]{};
};

// Which names the matrix's role in the error message.
const XMatrix44& MatrixOf(const xhost::WorldInputs& World, INT Section, const char* Which)
{
    if (Section < 0 || static_cast<std::size_t>(Section) >= World.Matrices.size())
    {
        throw std::invalid_argument(std::string(Which) + " " + std::to_string(Section) + " has no section matrix (" +
                                    std::to_string(World.Matrices.size()) + " matrices)");
    }
    return World.Matrices[static_cast<std::size_t>(Section)];
}
} // namespace

// Checks the query, walks each non-empty octree in slot order into one shared list, then sorts the
// list and builds the predicted output buffer from it.
QueryExplanation ExplainQuery(const xhost::WorldInputs& World, const xhost::RadiusQuery& Query)
{
    const XVector3& L = Query.Location;
    if (!std::isfinite(L.X) || !std::isfinite(L.Y) || !std::isfinite(L.Z))
    {
        throw std::invalid_argument("the query's location is not finite");
    }
    // Written as a negated test so that a NaN radius is refused along with a negative one.
    if (!(Query.Radius >= 0.f))
    {
        throw std::invalid_argument("the query's radius is negative or not a number");
    }
    QueryExplanation Out;
    Out.Query = Query;
    ResultListModel List;
    const INT Relative = Query.FloatingSectionCheckIsRelativeTo;
    const bool bNeverMove = (Query.CheckFlags & CF_NoSectionTransform) != 0;

    for (int Slot = 0; Slot < IG_MAX_FLOATING_SECTIONS; ++Slot)
    {
        const QWORD Address = World.Manager->CollisionOctrees[Slot].MainMemoryPointer();
        if (Address == 0)
        {
            continue;
        }
        const auto* Octree = reinterpret_cast<const XOctree*>(static_cast<UPTRINT>(Address));
        if (Octree->IsEmpty())
        {
            continue;
        }
        OctreeWalk Walk;
        Walk.Octree = Octree;
        Walk.Slot = Slot;
        Walk.Section = Octree->FloatingSectionIndex;
        // The query is moved unless CF_NoSectionTransform is set or the octree already lies in the
        // caller's section.
        Walk.bMoved = !bNeverMove && Walk.Section != Relative;
        Walk.Location = Query.Location;
        Walk.SectionMatrix = Identity();
        Walk.CallerInverse = Identity();
        if (Walk.bMoved)
        {
            // From the caller's section into game space, and from there into this section's space.
            Walk.SectionMatrix = MatrixOf(World, Walk.Section, "section");
            const XMatrix44& CallerMatrix = MatrixOf(World, Relative, "the caller's section");
            Walk.CallerInverse = FullInverse(CallerMatrix);
            // The centre goes from the caller's section into game space, then through the inverse
            // of the section matrix into the octree's space.
            Walk.Location = MovePoint(MovePoint(Query.Location, CallerMatrix), FullInverse(Walk.SectionMatrix));
        }
        // The walk is pushed before its walker is built, and the walker finishes before the next
        // push. This keeps the walker's reference to the element valid.
        Out.Octrees.push_back(std::move(Walk));
        OctreeWalker(Out, List, static_cast<int>(Out.Octrees.size()) - 1).Run();
    }

    // The list is sorted once, after every octree, so ranks and positions span all octrees.
    List.Sort();
    Out.Predicted = std::make_unique<FXActorRadiusCheckResultList>();
    // The 0xCC filling stays in every slot past ArrayNum, as the header states for the job's
    // buffer.
    std::memset(static_cast<void*>(Out.Predicted.get()), 0xCC, sizeof(FXActorRadiusCheckResultList));
    const XVector3 Zero{0.f, 0.f, 0.f};
    for (int Position = 0; Position < List.Num(); ++Position)
    {
        const auto P = static_cast<std::size_t>(Position);
        XActorCheckResult Record = List.Records[P];
        // The offer number stored with the record leads back to the TestedComponent that produced
        // it.
        TestedComponent& Origin = Out.Tested[static_cast<std::size_t>(List.Offers[P])];
        const OctreeWalk& Walk = Out.Octrees[static_cast<std::size_t>(Origin.Octree)];
        if (Walk.bMoved)
        {
            // Every record leaves the octree query with a zero Location and Normal.
            Record.Location = MovePoint(MovePoint(Zero, Walk.SectionMatrix), Walk.CallerInverse);
            Record.Normal = MoveDirection(MoveDirection(Zero, Walk.SectionMatrix), Walk.CallerInverse);
        }
        // Each record gets the low 8 bits of the caller's section index.
        Record.RelativeSectionIndex = static_cast<std::uint8_t>(static_cast<UINT>(Relative) & 0xFFu);
        std::memcpy(static_cast<void*>(&Out.Predicted->Results[Position]), &Record, sizeof(Record));
        // Ranks start at 1 and follow the sorted order.
        Origin.Rank = Position + 1;
    }
    Out.Predicted->ArrayNum = List.Num();
    // Every offer is counted, including offers the list turned away, so Dropped() works out as
    // Offered minus Kept.
    Out.Predicted->NumResultsOffered = List.Offered();
    // Kept and Dropped are tallied only now, because a later offer can change an earlier Kept into
    // Dropped.
    for (const TestedComponent& Each : Out.Tested)
    {
        OctreeWalk& Walk = Out.Octrees[static_cast<std::size_t>(Each.Octree)];
        Walk.Kept += Each.Verdict == EVerdict::Kept ? 1 : 0;
        Walk.Dropped += Each.Verdict == EVerdict::Dropped ? 1 : 0;
    }
    return Out;
}
} // namespace xexplain
