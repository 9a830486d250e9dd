/*
 * Renders a built world's octrees as one SVG document: a heading and a depth key, then a grid of
 * square panels, three per row, one per octree in the world's order. Each panel fits the octree
 * record's all-components box (X and Y only) into the square through Panel. It walks the nodes
 * breadth first with NodesByDepth to outline the non-empty ones in depth colours, then draws the
 * component boxes, in red for those FindUnreachableComponents reports. Node drawing stops and
 * component drawing thins out at the option limits, and the counts are written under each panel
 * beside a scale bar.
 */
#include "CheckPicture.h"

#include "ActorWhy.h"
#include "NumberText.h"
#include "OctreeGeometry.h"
#include "QueryRun.h"
#include "SvgText.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <set>
#include <vector>

namespace radiuscheck
{
namespace
{
// Pixel sizes of one panel, of the gap between panels and of the heading band above the first row.
constexpr double PanelSize = 400.0;
constexpr double PanelGap = 40.0;
constexpr double HeaderHeight = 70.0;
constexpr int Columns = 3;
// Number of outline colours; depth 7 and deeper all share the last one, which is why the key
// labels it "7+".
constexpr int MaxDepthColours = 8;

/// Node outlines darken and thin with depth.
const char* DepthColour(int Depth)
{
    static const char* const Colours[MaxDepthColours] = {"#08306b", "#08519c", "#2171b5", "#4292c6",
                                                         "#6baed6", "#9ecae1", "#c6dbef", "#deebf7"};
    // Deeper nodes are clamped to the last entry, so depth 12 uses index 7.
    return Colours[std::min(Depth, MaxDepthColours - 1)];
}

// A reachable node's index in the octree's node span, its distance from the root and the world
// cube it covers, derived from its parent's cube.
struct NodeInfo
{
    std::size_t Index;
    int Depth;
    xgame::NodeCube Cube;
};

/// Every node reachable from the root, shallowest first, with its cube.
std::vector<NodeInfo> NodesByDepth(const xgame::BuiltOctree& Octree)
{
    const std::span<const XOctreeNode> Nodes = Octree.Nodes();
    std::vector<NodeInfo> Out;
    if (Nodes.empty())
    {
        return Out;
    }
    // The root is node 0 and covers the fixed root cube; an empty node span yields no nodes at
    // all.
    Out.push_back({0, 0, xgame::RootCube()});
    // Out is also the breadth-first queue: Next walks it while children are appended, so it ends
    // up ordered by depth. Parent is copied by value because push_back may reallocate Out.
    for (std::size_t Next = 0; Next < Out.size(); ++Next)
    {
        const NodeInfo Parent = Out[Next];
        const XOctreeNode& Node = Nodes[Parent.Index];
        if (Node.ChildBlockIndex == XOctreeNode::NoChildren)
        {
            continue;
        }
        for (int i = 0; i < XOctree::TC_MaxChildNodes; ++i)
        {
            // A node's children are a block of eight stored after the root: block b holds indices
            // 8b+1 to 8b+8, so child 3 of block 2 is node 20. Indices past the span are skipped,
            // not read.
            const std::size_t Child = std::size_t{Node.ChildBlockIndex} * 8 + 1 + static_cast<std::size_t>(i);
            if (Child < Nodes.size())
            {
                Out.push_back({Child, Parent.Depth + 1, xgame::ChildCube(Parent.Cube, i)});
            }
        }
    }
    return Out;
}

/// One panel's window: a square around the octree's all-components box (X and Y), and its mapping.
struct Panel
{
    double Left, Top;  ///< pixels
    double MinX, MinY; ///< world units at the panel's bottom-left
    double Span;       ///< world units across
    // Pixels per world unit, PanelSize / Span: a span of 200 units gives 2 pixels per unit.
    double Scale;

    double PxX(double X) const { return Left + (X - MinX) * Scale; }
    // SVG y grows downward, so world Y is flipped: MinY lands on the panel's bottom edge at Top +
    // PanelSize.
    double PxY(double Y) const { return Top + PanelSize - (Y - MinY) * Scale; }
};

// Draws a world-space box as an SVG rect with a hover title. The top-left corner comes from MaxY
// because of the flip. Width and height are at least 0.6 pixels, so flat or tiny boxes stay
// visible. Attributes and Title are inserted as given, so callers pass titles through XmlText.
std::string RectOf(const Panel& P, double MinX, double MinY, double MaxX, double MaxY, const std::string& Attributes,
                   const std::string& Title)
{
    const double X = P.PxX(MinX);
    const double Y = P.PxY(MaxY);
    const double W = std::max((MaxX - MinX) * P.Scale, 0.6);
    const double H = std::max((MaxY - MinY) * P.Scale, 0.6);
    return "<rect x=\"" + Px(X) + "\" y=\"" + Px(Y) + "\" width=\"" + Px(W) + "\" height=\"" + Px(H) + "\" " +
           Attributes + "><title>" + Title + "</title></rect>\n";
}
} // namespace

std::string DrawCheckPicture(const xworld::World& Where, const xgame::BuiltWorld& Built,
                             const CheckPictureOptions& Options)
{
    const std::vector<xgame::BuiltOctree>& Octrees = Built.Octrees();
    const int Count = static_cast<int>(Octrees.size());
    // With 4 octrees, UsedColumns is 3 and Rows is 2; with none there is still one row.
    const int UsedColumns = std::max(1, std::min(Columns, Count));
    const int Rows = std::max(1, (Count + Columns - 1) / Columns);
    // At least three panels wide, so that the heading and the key fit.
    const double Width = PanelGap + std::max(UsedColumns, Columns) * (PanelSize + PanelGap);
    // Each row adds 40 pixels under its panel for the scale bar and the figure lines, and 20 more
    // close the picture.
    const double Height = HeaderHeight + Rows * (PanelSize + PanelGap + 40.0) + 20.0;

    std::string Svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Px(Width) + "\" height=\"" + Px(Height) +
           "\" viewBox=\"0 0 " + Px(Width) + " " + Px(Height) + "\" font-family=\"sans-serif\">\n";
    Svg += "<title>radius-check check: the octree of each section</title>\n";
    Svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    Svg += "<text x=\"" + Px(PanelGap) +
           "\" y=\"28\" font-size=\"18\" font-weight=\"bold\">the octree of each section, "
           "seen from above in the section's own space</text>\n";
    // Depth key.
    double KeyX = PanelGap;
    Svg += "<text x=\"" + Px(KeyX) + "\" y=\"52\" font-size=\"12\">node cubes by depth:</text>\n";
    // Key entries step 46 pixels after the 130-pixel label; the two component swatches follow the
    // last depth entry.
    KeyX += 130;
    for (int Depth = 0; Depth < MaxDepthColours; ++Depth)
    {
        Svg += "<rect x=\"" + Px(KeyX) + "\" y=\"42\" width=\"18\" height=\"12\" fill=\"none\" stroke=\"" +
               std::string(DepthColour(Depth)) + "\" stroke-width=\"2\"/><text x=\"" + Px(KeyX + 22) +
               "\" y=\"52\" font-size=\"12\">" + std::to_string(Depth) + (Depth == MaxDepthColours - 1 ? "+" : "") +
               "</text>\n";
        KeyX += 46;
    }
    Svg += "<rect x=\"" + Px(KeyX + 10) +
           "\" y=\"44\" width=\"10\" height=\"8\" fill=\"#303030\" fill-opacity=\"0.5\"/>"
           "<text x=\"" +
           Px(KeyX + 26) + "\" y=\"52\" font-size=\"12\">component</text>\n";
    Svg += "<rect x=\"" + Px(KeyX + 110) +
           "\" y=\"44\" width=\"10\" height=\"8\" fill=\"#d62728\"/>"
           "<text x=\"" +
           Px(KeyX + 126) + "\" y=\"52\" font-size=\"12\">one the walk can never reach (a builder fault)</text>\n";

    for (int k = 0; k < Count; ++k)
    {
        const xgame::BuiltOctree& Octree = Octrees[static_cast<std::size_t>(k)];
        const XOctree& Record = Octree.Record();
        Panel P{};
        // Panel k sits in column k % 3 and row k / 3, so panel 4 is second in the second row. The
        // extra 24 pixels leave room for the section title above the square.
        P.Left = PanelGap + (k % Columns) * (PanelSize + PanelGap);
        P.Top = HeaderHeight + (k / Columns) * (PanelSize + PanelGap + 40.0) + 24.0;
        const double BoxMinX = Record.AllComponentsBoxMin.X, BoxMaxX = Record.AllComponentsBoxMax.X;
        const double BoxMinY = Record.AllComponentsBoxMin.Y, BoxMaxY = Record.AllComponentsBoxMax.Y;
        // A square window: the larger of the box's width and height, never below 0.001, plus 10%.
        // A 100 by 40 box spans 110 units both ways.
        P.Span = std::max({BoxMaxX - BoxMinX, BoxMaxY - BoxMinY, 1e-3}) * 1.1;
        // An empty octree, or a box whose size is not finite, falls back to a one-unit span so
        // that Scale stays finite.
        if (Record.IsEmpty() || !std::isfinite(P.Span))
        {
            P.Span = 1.0;
        }
        // Centres the square on the box, so the shorter axis gets equal margins on both sides.
        P.MinX = (BoxMinX + BoxMaxX) * 0.5 - P.Span * 0.5;
        P.MinY = (BoxMinY + BoxMaxY) * 0.5 - P.Span * 0.5;
        P.Scale = PanelSize / P.Span;

        // Each panel needs its own clip path id, because ids must be unique within the document.
        const std::string Clip = "panel" + std::to_string(k);
        Svg += "<text x=\"" + Px(P.Left) + "\" y=\"" + Px(P.Top - 8) + "\" font-size=\"14\" font-weight=\"bold\">" +
               XmlText("section " + SectionLabel(Where, Record.FloatingSectionIndex)) + "</text>\n";
        Svg += "<defs><clipPath id=\"" + Clip + "\"><rect x=\"" + Px(P.Left) + "\" y=\"" + Px(P.Top) + "\" width=\"" +
               Px(PanelSize) + "\" height=\"" + Px(PanelSize) + "\"/></clipPath></defs>\n";
        Svg += "<rect x=\"" + Px(P.Left) + "\" y=\"" + Px(P.Top) + "\" width=\"" + Px(PanelSize) + "\" height=\"" +
               Px(PanelSize) + "\" fill=\"none\" stroke=\"#c0c0c0\"/>\n";
        // Everything in this group is clipped to the panel square, so nodes and components outside
        // the window do not spill into neighbouring panels.
        Svg += "<g clip-path=\"url(#" + Clip + ")\">\n";

        // Nodes that hold components or children, shallowest first, those in view.
        const std::span<const XOctreeNode> Nodes = Octree.Nodes();
        const std::vector<NodeInfo> All = NodesByDepth(Octree);
        // Depth of each reachable node by index, -1 for nodes the walk never reached; used below
        // to label the node that holds each component.
        std::vector<int> DepthOf(Nodes.size(), -1);
        std::size_t NodesDrawn = 0, NodesNotDrawn = 0;
        int Deepest = 0;
        for (const NodeInfo& Node : All)
        {
            DepthOf[Node.Index] = Node.Depth;
            const XOctreeNode& Record2 = Nodes[Node.Index];
            // Leaves without components are skipped entirely and count neither toward Deepest nor
            // toward the node limit.
            const bool bEmptyLeaf = Record2.NumComponents <= 0 && Record2.ChildBlockIndex == XOctreeNode::NoChildren;
            if (bEmptyLeaf)
            {
                continue;
            }
            // Deepest is taken before the view and limit checks, so the figure gives the true
            // depth even when deep nodes are not drawn.
            Deepest = std::max(Deepest, Node.Depth);
            const double E = Node.Cube.Extent;
            const double CX = Node.Cube.Center[0], CY = Node.Cube.Center[1];
            // Overlap test of the node cube against the panel's world window on X and Y. Nodes
            // wholly outside are dropped without being counted as not drawn.
            const bool bInView =
                CX + E >= P.MinX && CX - E <= P.MinX + P.Span && CY + E >= P.MinY && CY - E <= P.MinY + P.Span;
            if (!bInView)
            {
                continue;
            }
            // All is ordered shallowest first, so the limit keeps the shallowest nodes and counts
            // the rest.
            if (NodesDrawn >= Options.MaxNodesPerSection)
            {
                ++NodesNotDrawn;
                continue;
            }
            ++NodesDrawn;
            // Outline width falls 0.3 pixels per level from 2.4 at the root and stays at 0.6 from
            // depth 6 on.
            const double Stroke = std::max(0.6, 2.4 - 0.3 * Node.Depth);
            Svg += RectOf(P, CX - E, CY - E, CX + E, CY + E,
                          "fill=\"none\" stroke=\"" + std::string(DepthColour(Node.Depth)) + "\" stroke-width=\"" +
                              Px(Stroke) + "\"",
                          XmlText("node " + std::to_string(Node.Index) + ", depth " + std::to_string(Node.Depth) +
                                  ", " + std::to_string(Record2.NumComponents) + " components"));
        }

        // Components, spread evenly over the octree when there are more than the limit.
        std::set<const CollisionComponent*> Unreachable;
        // Unreachable records are kept by address and matched against the component span below.
        for (const xexplain::UnreachableComponent& Each : xexplain::FindUnreachableComponents(Record))
        {
            Unreachable.insert(Each.Record);
        }
        const std::span<const CollisionComponent> Components = Octree.Components();
        // Step is the count divided by the limit, rounded up: 7000 components with a limit of 3000
        // give a step of 3, drawing indices 0, 3, 6 and so on.
        const std::size_t Step =
            Components.size() > Options.MaxComponentsPerSection
                ? (Components.size() + Options.MaxComponentsPerSection - 1) / Options.MaxComponentsPerSection
                : 1;
        std::size_t ComponentsDrawn = 0;
        // Which node holds each record: nodes lay their records out one after another.
        std::vector<std::pair<std::size_t, int>> NodeOfRecord; // (first record index, node)
        // Each node with components points into the octree's shared component array. Its offset
        // from the start is the first record it holds.
        for (std::size_t n = 0; n < Nodes.size(); ++n)
        {
            if (Nodes[n].NumComponents > 0 && Nodes[n].Components() != nullptr)
            {
                NodeOfRecord.emplace_back(static_cast<std::size_t>(Nodes[n].Components() - Components.data()),
                                          static_cast<int>(n));
            }
        }
        // Sorting by first record lets a binary search find the node that holds any record index.
        std::sort(NodeOfRecord.begin(), NodeOfRecord.end());
        for (std::size_t i = 0; i < Components.size(); ++i)
        {
            const CollisionComponent& Component = Components[i];
            const bool bFault = Unreachable.count(&Component) != 0;
            // Unreachable components are drawn whatever the step, so thinning never hides one;
            // they also count toward ComponentsDrawn.
            if (i % Step != 0 && !bFault)
            {
                continue;
            }
            ++ComponentsDrawn;
            // upper_bound with INT_MAX finds the first node whose first record lies past i, and
            // the entry before it is the holder. With nodes starting at records 0 and 5, records 5
            // and 7 both go to the node starting at 5. A record before every node's start gets
            // node -1.
            const auto Holder = std::upper_bound(NodeOfRecord.begin(), NodeOfRecord.end(), std::make_pair(i, INT_MAX));
            const int Node = Holder == NodeOfRecord.begin() ? -1 : std::prev(Holder)->second;
            // Depth is also -1 when the holder is a node the walk never reached.
            const int Depth = Node >= 0 ? DepthOf[static_cast<std::size_t>(Node)] : -1;
            const std::string Name = xworld::ActorName(Where, Component.Owner());
            std::string Tip = "actor " + std::to_string(Component.Owner()) + (Name.empty() ? "" : " (" + Name + ")") +
                              ", in node " + std::to_string(Node) + " (depth " + std::to_string(Depth) + ")";
            if (bFault)
            {
                Tip += ": outside a box on the walk's way to its node, so no query can ever find it (a builder fault)";
            }
            Svg += RectOf(P, Component.ComponentAABBMin.X, Component.ComponentAABBMin.Y, Component.ComponentAABBMax.X,
                          Component.ComponentAABBMax.Y,
                          bFault ? "fill=\"#d62728\" stroke=\"#d62728\" stroke-width=\"2\""
                                 : "fill=\"#303030\" fill-opacity=\"0.5\" stroke=\"none\"",
                          XmlText(Tip, 300));
        }
        Svg += "</g>\n";
        // The scale bar sits directly under the panel square, in the 40-pixel band reserved for
        // each row.
        Svg += ScaleBar(P.Span, PanelSize, P.Left, P.Top + PanelSize);
        const auto Counted = [](std::size_t N, const char* One, const char* Many) {
            return std::to_string(N) + " " + (N == 1 ? One : Many);
        };
        std::string Figures = Counted(Nodes.size(), "node", "nodes") + ", depth " + std::to_string(Deepest) + ", " +
                              Counted(Components.size(), "component", "components");
        std::string Drawn;
        // The "drawn" line appears only when something was left out: a node beyond the limit or a
        // component skipped by the step. Nodes out of view do not trigger it.
        if (NodesNotDrawn > 0 || ComponentsDrawn < Components.size())
        {
            Drawn = "drawn: " + Counted(NodesDrawn, "node", "nodes") + ", " +
                    Counted(ComponentsDrawn, "component", "components");
        }
        if (!Unreachable.empty())
        {
            Figures += "; " + std::to_string(Unreachable.size()) + " never reachable";
        }
        Svg += "<text x=\"" + Px(P.Left) + "\" y=\"" + Px(P.Top + PanelSize + 18) + "\" font-size=\"12\">" +
               XmlText(Figures) + "</text>\n";
        if (!Drawn.empty())
        {
            Svg += "<text x=\"" + Px(P.Left) + "\" y=\"" + Px(P.Top + PanelSize + 34) + "\" font-size=\"12\">" +
                   XmlText(Drawn) + "</text>\n";
        }
    }
    Svg += "</svg>\n";
    return Svg;
}
} // namespace radiuscheck
