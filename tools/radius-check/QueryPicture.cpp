/*
 * Builds the SVG picture of one radius query. DrawQueryPicture sets a square window around the
 * query centre and walks every component of every walked octree. It moves each component's box
 * into the caller's space, projects it onto the view's two axes and skips it when it lies outside
 * the window. Each remaining box takes its verdict from the tested list. The boxes are grouped by
 * style, thinned to an even sample above each style's limit, then sorted into layers. Optional
 * node boxes are emitted first, then the components, rank numbers, sphere, scale bar and legend.
 * The svg opening tag is put in front last, once the legend has fixed the height.
 */
#include "QueryPicture.h"

#include "DisplayText.h"
#include "NumberText.h"
#include "OutputFile.h"
#include "ResultOutput.h"
#include "ComponentRules.h"
#include "SectionSpace.h"
#include "SvgText.h"
#include "ToolErrors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace radiuscheck
{
namespace
{
// A point on the view's plane, in caller-space units until Frame::ToPx turns it into pixels.
struct Point2
{
    double X, Y;
};

/// The two world axes a view shows, right and up.
std::array<int, 2> ViewAxes(EView View)
{
    switch (View)
    {
    case EView::Top: return {0, 1};
    case EView::Front: return {0, 2};
    case EView::Side: return {1, 2};
    }
    // Reached only for a value outside the enum; falls back to the top view's axes.
    return {0, 1};
}

const char* ViewName(EView View)
{
    switch (View)
    {
    case EView::Top: return "from above (X right, Y up)";
    case EView::Front: return "from the front (X right, Z up)";
    case EView::Side: return "from the side (Y right, Z up)";
    }
    return "";
}

/// A point of an octree's space in the caller's space, in double (only drawn, never compared).
std::array<double, 3> ToCaller(const xexplain::OctreeWalk& Walk, const double (&P)[3])
{
    // Without a move the octree's space already is the caller's space, so the point is returned
    // unchanged.
    if (!Walk.bMoved)
    {
        return {P[0], P[1], P[2]};
    }
    // Two row-vector affine transforms: the section matrix (row 3 holding the translation) takes P
    // out of the octree's space, then the caller's inverse takes that result into the caller's
    // section space.
    double Game[3];
    for (int c = 0; c < 3; ++c)
    {
        Game[c] = P[0] * Walk.SectionMatrix.M[0][c] + P[1] * Walk.SectionMatrix.M[1][c] +
                  P[2] * Walk.SectionMatrix.M[2][c] + Walk.SectionMatrix.M[3][c];
    }
    std::array<double, 3> Out{};
    for (int c = 0; c < 3; ++c)
    {
        Out[static_cast<std::size_t>(c)] = Game[0] * Walk.CallerInverse.M[0][c] + Game[1] * Walk.CallerInverse.M[1][c] +
                                           Game[2] * Walk.CallerInverse.M[2][c] + Walk.CallerInverse.M[3][c];
    }
    return Out;
}

/// The outline of a box of an octree's space as seen in the view: the convex hull of its eight corners
/// moved into the caller's space and projected. Four points for a box the move keeps square to the view.
std::vector<Point2> Outline(const xexplain::OctreeWalk& Walk, const float (&Min)[3], const float (&Max)[3],
                            const std::array<int, 2>& Axes)
{
    std::vector<Point2> Corners;
    for (int k = 0; k < 8; ++k)
    {
        // Bit 4 of k picks Max on X, bit 2 on Y and bit 1 on Z, so k = 0..7 lists all eight
        // corners; for example k = 5 (binary 101) is (Max X, Min Y, Max Z).
        const double P[3] = {(k & 4) != 0 ? Max[0] : Min[0], (k & 2) != 0 ? Max[1] : Min[1],
                             (k & 1) != 0 ? Max[2] : Min[2]};
        const std::array<double, 3> C = ToCaller(Walk, P);
        Corners.push_back({C[static_cast<std::size_t>(Axes[0])], C[static_cast<std::size_t>(Axes[1])]});
    }
    // Monotone-chain convex hull: the points are sorted by X, then by Y, and a lower pass and an
    // upper pass are built over them.
    std::sort(Corners.begin(), Corners.end(),
              [](const Point2& A, const Point2& B) { return A.X < B.X || (A.X == B.X && A.Y < B.Y); });
    // Positive when O, A, B turn counter-clockwise; popping on zero as well removes collinear
    // points, so a box edge keeps only its two ends.
    const auto Cross = [](const Point2& O, const Point2& A, const Point2& B) {
        return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X);
    };
    // Sixteen slots cover both passes over eight points: up to 8 in the lower hull and up to 7
    // more in the upper one.
    std::vector<Point2> Hull(16);
    std::size_t n = 0;
    for (const Point2& P : Corners)
    {
        while (n >= 2 && Cross(Hull[n - 2], Hull[n - 1], P) <= 0)
        {
            --n;
        }
        Hull[n++] = P;
    }
    // The upper pass may pop only its own points, never the last point of the lower hull.
    const std::size_t Lower = n + 1;
    // Runs right to left and skips the rightmost point, which already ends the lower hull.
    for (auto It = Corners.rbegin() + 1; It != Corners.rend(); ++It)
    {
        while (n >= Lower && Cross(Hull[n - 2], Hull[n - 1], *It) <= 0)
        {
            --n;
        }
        Hull[n++] = *It;
    }
    // The upper pass ends on the first sorted point again, so that duplicate is cut; a box square
    // to the view is left with four corners.
    Hull.resize(n > 1 ? n - 1 : n);
    if (Hull.empty())
    {
        Hull.push_back(Corners.front()); // a box of no extent in the view
    }
    return Hull;
}

/// The window of the view in caller-space units and its mapping to pixels.
struct Frame
{
    // Centre of the window on the view's two axes, half the window's side in caller units, and
    // pixels per unit.
    double CentreX, CentreY, Half, Scale;

    Point2 ToPx(const Point2& P) const
    {
        // Pixel Y grows downward, so Y is measured from the window's top edge, CentreY + Half; for
        // example, with centre (0,0), Half 10 and Scale 36, the point (-10,10) maps to
        // (DrawingLeft, DrawingTop).
        return {DrawingLeft + (P.X - (CentreX - Half)) * Scale, DrawingTop + ((CentreY + Half) - P.Y) * Scale};
    }
    bool Sees(const std::vector<Point2>& Shape) const
    {
        // Only the shape's bounding rectangle is tested, and touching edges count as seen; Shape
        // must hold at least one point, which Outline always gives.
        double MinX = Shape[0].X, MaxX = MinX, MinY = Shape[0].Y, MaxY = MinY;
        for (const Point2& P : Shape)
        {
            MinX = std::min(MinX, P.X);
            MaxX = std::max(MaxX, P.X);
            MinY = std::min(MinY, P.Y);
            MaxY = std::max(MaxY, P.Y);
        }
        return MaxX >= CentreX - Half && MinX <= CentreX + Half && MaxY >= CentreY - Half && MinY <= CentreY + Half;
    }
};

/// A shape as an SVG element: a rect when its outline is square to the view, else a polygon. Attributes
/// (style) and the title go in as given.
std::string ShapeElement(const Frame& View, const std::vector<Point2>& Shape, const std::string& Attributes,
                         const std::string& Title)
{
    double MinX = Shape[0].X, MaxX = MinX, MinY = Shape[0].Y, MaxY = MinY;
    for (const Point2& P : Shape)
    {
        MinX = std::min(MinX, P.X);
        MaxX = std::max(MaxX, P.X);
        MinY = std::min(MinY, P.Y);
        MaxY = std::max(MaxY, P.Y);
    }
    // Square only when there are at most four points and each one lies on the min or max line in
    // both X and Y, so the outline fills its bounding rectangle; a two-point outline of a flat box
    // passes too and becomes a thin rect.
    bool bSquare = Shape.size() <= 4;
    for (const Point2& P : Shape)
    {
        bSquare = bSquare && (P.X == MinX || P.X == MaxX) && (P.Y == MinY || P.Y == MaxY);
    }
    std::string Out;
    // With a title the element is left open to hold a title child, and the tag name added below
    // closes it; without a title it closes itself.
    const std::string Close = Title.empty() ? "/>\n" : "><title>" + Title + "</title></";
    if (bSquare)
    {
        const Point2 TopLeft = View.ToPx({MinX, MaxY});
        const Point2 BottomRight = View.ToPx({MaxX, MinY});
        // At least half a pixel, so a thin box still shows.
        const double Width = std::max(BottomRight.X - TopLeft.X, 0.5);
        const double Height = std::max(BottomRight.Y - TopLeft.Y, 0.5);
        Out = "<rect x=\"" + Px(TopLeft.X) + "\" y=\"" + Px(TopLeft.Y) + "\" width=\"" + Px(Width) + "\" height=\"" +
              Px(Height) + "\" " + Attributes + Close + (Title.empty() ? "" : "rect>\n");
        return Out;
    }
    std::string Points;
    for (const Point2& P : Shape)
    {
        const Point2 Q = View.ToPx(P);
        Points.append(Points.empty() ? "" : " ").append(Px(Q.X)).append(",").append(Px(Q.Y));
    }
    return "<polygon points=\"" + Points + "\" " + Attributes + Close + (Title.empty() ? "" : "polygon>\n");
}

std::string ActorText(const xworld::World& Where, QWORD Actor)
{
    // Gives "actor 42 (Name)", or just "actor 42" when the world has no name for the actor.
    const std::string Name = xworld::ActorName(Where, Actor);
    return "actor " + std::to_string(Actor) + (Name.empty() ? "" : " (" + Name + ")");
}

/// Long text cut into lines of at most Width bytes at blanks.
std::vector<std::string> Wrapped(const std::string& Text, std::size_t Width)
{
    std::vector<std::string> Lines;
    std::string Line;
    std::size_t Start = 0;
    // Looping while Start <= size reads the last word after the final blank; an empty Text gives
    // no lines, a word longer than Width stays whole on its own line, and doubled blanks survive
    // as empty words.
    while (Start <= Text.size())
    {
        std::size_t End = Text.find(' ', Start);
        if (End == std::string::npos)
        {
            End = Text.size();
        }
        const std::string Word = Text.substr(Start, End - Start);
        // For example, with Width 10, Line "seven ch" (8 bytes) and the word "ab": 8 + 1 + 2 = 11
        // > 10, so the line is pushed and "ab" starts the next one.
        if (!Line.empty() && Line.size() + 1 + Word.size() > Width)
        {
            Lines.push_back(Line);
            Line.clear();
        }
        Line += (Line.empty() ? "" : " ") + Word;
        Start = End + 1;
    }
    if (!Line.empty())
    {
        Lines.push_back(Line);
    }
    return Lines;
}

/// One component to draw, with what decided it.
struct Drawn
{
    // Record and Walk point into the explanation's octrees, which must outlive the Drawn; Colour
    // indexes SectionColour. Verdict, Time and Rank come from the tested list only when bTested is
    // set, and Distance is measured from the walk's Location.
    const CollisionComponent* Record;
    const xexplain::OctreeWalk* Walk;
    std::size_t Colour;
    xexplain::EVerdict Verdict;
    bool bTested;
    float Time;
    int Rank;
    double Distance;
    std::vector<Point2> Shape;
    double Area = 0.0;
};

/// Area of a convex outline (shoelace formula).
double ShapeArea(const std::vector<Point2>& Shape)
{
    // Sums the cross products of consecutive vertices, wrapping from the last back to the first;
    // fabs makes the result the same for either winding, and one or two points give zero.
    double Twice = 0.0;
    for (std::size_t i = 0; i < Shape.size(); ++i)
    {
        const Point2& A = Shape[i];
        const Point2& B = Shape[(i + 1) % Shape.size()];
        Twice += A.X * B.Y - B.X * A.Y;
    }
    return std::fabs(Twice) * 0.5;
}

// The order is the layer order, and the values also index ByStyle, Limits, Steps and NotDrawn:
// Other 0, Filtered 1, Dropped 2, Kept 3.
enum class EStyle
{
    Other,
    Filtered,
    Dropped,
    Kept
};

EStyle StyleOf(const Drawn& Box)
{
    // Untested components are Other whatever verdict they were given, and tested ones outside the
    // sphere or not reached fall to Other through the default.
    if (!Box.bTested)
    {
        return EStyle::Other;
    }
    switch (Box.Verdict)
    {
    case xexplain::EVerdict::Kept: return EStyle::Kept;
    case xexplain::EVerdict::Dropped: return EStyle::Dropped;
    case xexplain::EVerdict::Channels:
    case xexplain::EVerdict::Owner:
    case xexplain::EVerdict::Groups: return EStyle::Filtered;
    default: return EStyle::Other;
    }
}

std::string StyleAttributes(EStyle Style, const char* Colour)
{
    const std::string C = Colour;
    switch (Style)
    {
    // Kept boxes get the strongest fill and a dark outline so hits stand out; Filtered ignores the
    // section colour and is always grey.
    case EStyle::Kept: return "fill=\"" + C + "\" fill-opacity=\"0.6\" stroke=\"#202020\" stroke-width=\"1.5\"";
    case EStyle::Dropped:
        return "fill=\"" + C + "\" fill-opacity=\"0.2\" stroke=\"" + C +
               "\" stroke-width=\"2\" stroke-dasharray=\"6 3\"";
    case EStyle::Filtered:
        return "fill=\"#9a9a9a\" fill-opacity=\"0.15\" stroke=\"#8a8a8a\" stroke-width=\"1\" stroke-dasharray=\"2 2\"";
    case EStyle::Other:
        return "fill=\"" + C + "\" fill-opacity=\"0.1\" stroke=\"" + C + "\" stroke-width=\"1\" stroke-opacity=\"0.7\"";
    }
    return {};
}

std::string VerdictPhrase(const Drawn& Box)
{
    if (!Box.bTested)
    {
        return "not tested: the walk did not come to its node";
    }
    switch (Box.Verdict)
    {
    case xexplain::EVerdict::Kept: return "reported at rank " + std::to_string(Box.Rank);
    case xexplain::EVerdict::Dropped: return "a hit the full list dropped";
    case xexplain::EVerdict::Channels: return "turned away by the channels";
    case xexplain::EVerdict::Owner: return "turned away by the owner id";
    case xexplain::EVerdict::Groups: return "turned away by the collision group matrix";
    case xexplain::EVerdict::OutsideSphere: return "outside the sphere";
    case xexplain::EVerdict::NotReached: return "not reached";
    }
    return {};
}
} // namespace

EView ParseView(const std::string& Option, const std::string& Text)
{
    // The match is exact and case-sensitive.
    if (Text == "top")
    {
        return EView::Top;
    }
    if (Text == "front")
    {
        return EView::Front;
    }
    if (Text == "side")
    {
        return EView::Side;
    }
    throw InputError(Option + ": " + Echoed(Text) + " is not a view (top, front or side)");
}

std::string DrawQueryPicture(const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
                             const QueryAnswer& Answer, const PictureOptions& Options, const std::string& Title)
{
    const xhost::RadiusQuery& Query = Explanation.Query;
    const std::array<int, 2> Axes = ViewAxes(Options.View);
    const double Centre[3] = {Query.Location.X, Query.Location.Y, Query.Location.Z};
    Frame View{};
    View.CentreX = Centre[Axes[0]];
    View.CentreY = Centre[Axes[1]];
    // The window reaches Radius + Margin on every side of the centre; for example, Radius 50 and
    // Margin 10 give Half 60 and Scale 720 / 120 = 6 pixels per unit.
    View.Half = static_cast<double>(Query.Radius) + static_cast<double>(Options.Margin);
    // Written as a negated comparison so that a NaN half also falls back to 1.
    if (!(View.Half > 0.0))
    {
        View.Half = 1.0; // a point query without margin: one unit around it
    }
    View.Scale = DrawingSize / (2.0 * View.Half);

    // One colour per section, by section index.
    std::map<INT, std::size_t> ColourOfSection;
    // std::map keeps the sections sorted, so colours 0, 1, 2, ... go out in ascending section
    // index, and a section walked twice still gets only one colour.
    for (const xexplain::OctreeWalk& Walk : Explanation.Octrees)
    {
        ColourOfSection.emplace(Walk.Section, 0);
    }
    std::size_t NextColour = 0;
    for (auto& [Section, Colour] : ColourOfSection)
    {
        Colour = NextColour++;
    }

    // Maps a component record to its tested entry; when a record appears twice in Tested, emplace
    // keeps the first.
    std::unordered_map<const CollisionComponent*, const xexplain::TestedComponent*> TestedOf;
    TestedOf.reserve(Explanation.Tested.size());
    for (const xexplain::TestedComponent& Each : Explanation.Tested)
    {
        TestedOf.emplace(Each.Record, &Each);
    }

    // Every component in view, with what decided it; the rest counted.
    std::vector<Drawn> Boxes;
    std::size_t OutOfView = 0;
    std::size_t Total = 0;
    // Total counts every component stored in every walked octree, whether or not the walk reached
    // its node.
    for (const xexplain::OctreeWalk& Walk : Explanation.Octrees)
    {
        const XOctree& Octree = *Walk.Octree;
        for (INT n = 0; n < Octree.Nodes.Num(); ++n)
        {
            const XOctreeNode& Node = Octree.Nodes.GetData()[n];
            for (INT k = 0; k < Node.NumComponents; ++k)
            {
                const CollisionComponent& Component = Node.Components()[k];
                ++Total;
                const float Min[3] = {Component.ComponentAABBMin.X, Component.ComponentAABBMin.Y,
                                      Component.ComponentAABBMin.Z};
                const float Max[3] = {Component.ComponentAABBMax.X, Component.ComponentAABBMax.Y,
                                      Component.ComponentAABBMax.Z};
                std::vector<Point2> Shape = Outline(Walk, Min, Max, Axes);
                if (!View.Sees(Shape))
                {
                    ++OutOfView;
                    continue;
                }
                // The defaults describe an untested component, and a match in TestedOf overwrites
                // the verdict fields; Shape is moved in and is not used after this.
                Drawn Box{&Component,
                          &Walk,
                          ColourOfSection[Walk.Section],
                          xexplain::EVerdict::OutsideSphere,
                          false,
                          0.f,
                          0,
                          0.0,
                          std::move(Shape)};
                const auto Found = TestedOf.find(&Component);
                if (Found != TestedOf.end())
                {
                    Box.bTested = true;
                    Box.Verdict = Found->second->Verdict;
                    Box.Time = Found->second->Time;
                    Box.Rank = Found->second->Rank;
                }
                // Only the distance from the walk's Location is kept; Closest is filled and not
                // used.
                XVector3 Closest;
                Box.Distance =
                    std::sqrt(static_cast<double>(xexplain::BoxDistanceSquared(Walk.Location, Component, Closest)));
                Boxes.push_back(std::move(Box));
            }
        }
    }
    // Beyond each kind's limit an even sample is drawn (every Step-th in the octrees' order, which
    // follows their nodes through space), so the picture still shows where they lie; every kept hit is.
    std::size_t NotDrawn[4] = {0, 0, 0, 0};
    // Both arrays are indexed by EStyle and read again by the legend.
    std::size_t Steps[4] = {1, 1, 1, 1};
    {
        // Boxes is emptied into four per-style lists, each in walk order, and refilled from them
        // in style order.
        std::vector<Drawn> ByStyle[4];
        for (Drawn& Box : Boxes)
        {
            ByStyle[static_cast<int>(StyleOf(Box))].push_back(std::move(Box));
        }
        Boxes.clear();
        // Kept has no limit, so every kept hit is drawn.
        const std::size_t Limits[4] = {Options.MaxOtherBoxes, Options.MaxFilteredBoxes, Options.MaxDroppedBoxes,
                                       std::numeric_limits<std::size_t>::max()};
        for (int Style = 0; Style < 4; ++Style)
        {
            std::vector<Drawn>& Kind = ByStyle[Style];
            // A zero limit is treated as one, which also keeps the division below defined.
            const std::size_t Limit = std::max<std::size_t>(Limits[Style], 1);
            // The step is the ceiling of size / limit, so at most Limit boxes of a kind are kept;
            // for example, 2500 dropped hits with limit 2000 give step 2, which draws indices 0,
            // 2, 4, ... (1250 boxes) and counts 1250 as not drawn.
            Steps[Style] = Kind.size() > Limit ? (Kind.size() + Limit - 1) / Limit : 1;
            for (std::size_t i = 0; i < Kind.size(); ++i)
            {
                if (i % Steps[Style] == 0)
                {
                    Boxes.push_back(std::move(Kind[i]));
                }
                else
                {
                    ++NotDrawn[Style];
                }
            }
        }
    }
    // Drawn in layers: others, then turned away, dropped, and the kept hits; within a layer the larger
    // boxes first, so that a small box on a large one stays in sight (its number is drawn over all).
    for (Drawn& Box : Boxes)
    {
        // The area is computed once per box here rather than inside the comparator.
        Box.Area = ShapeArea(Box.Shape);
    }
    // The sort is stable, so boxes of equal style and area keep their walk order.
    std::stable_sort(Boxes.begin(), Boxes.end(), [](const Drawn& A, const Drawn& B) {
        const EStyle SA = StyleOf(A), SB = StyleOf(B);
        if (SA != SB)
        {
            return SA < SB;
        }
        return A.Area > B.Area;
    });

    std::string Svg;
    // The picture's height is known once the legend is laid out; the opening tag goes in front then.
    const std::string Heading = Title.empty() ? "radius-check query" : Title;
    Svg += "<title>" + XmlText(Heading) + "</title>\n";
    Svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    Svg += "<text x=\"" + Px(DrawingLeft) + "\" y=\"28\" font-size=\"18\" font-weight=\"bold\">" + XmlText(Heading) +
           "</text>\n";
    Svg += "<text x=\"" + Px(DrawingLeft) + "\" y=\"48\" font-size=\"12\" fill=\"#404040\">" +
           XmlText(std::string("seen ") + ViewName(Options.View) + ", in the space of section " +
                   SectionLabel(Where, Query.FloatingSectionCheckIsRelativeTo)) +
           "</text>\n";
    // Everything in the clipped group is cut at the drawing square, so a box only partly inside
    // the window shows only that part.
    Svg += "<defs><clipPath id=\"drawing\"><rect x=\"" + Px(DrawingLeft) + "\" y=\"" + Px(DrawingTop) + "\" width=\"" +
           Px(DrawingSize) + "\" height=\"" + Px(DrawingSize) + "\"/></clipPath></defs>\n";
    Svg += "<rect x=\"" + Px(DrawingLeft) + "\" y=\"" + Px(DrawingTop) + "\" width=\"" + Px(DrawingSize) +
           "\" height=\"" + Px(DrawingSize) + "\" fill=\"none\" stroke=\"#c0c0c0\"/>\n";
    Svg += "<g clip-path=\"url(#drawing)\">\n";

    // Node boxes are written first, so the components are drawn over them.
    if (Options.bNodes)
    {
        Svg += "<g class=\"nodes\" fill=\"none\" stroke-width=\"0.8\" stroke-dasharray=\"1 3\">\n";
        std::size_t Count = 0;
        for (const xexplain::OctreeWalk& Walk : Explanation.Octrees)
        {
            for (const xexplain::VisitedNode& Node : Walk.Nodes)
            {
                // Count is shared by all walks; once it reaches MaxNodeBoxes, each remaining
                // walk's loop stops at its first node.
                if (Count++ >= Options.MaxNodeBoxes)
                {
                    break;
                }
                const std::vector<Point2> Shape = Outline(Walk, Node.Min, Node.Max, Axes);
                Svg += ShapeElement(
                    View, Shape, std::string("stroke=\"") + SectionColour(ColourOfSection[Walk.Section]) + "\"",
                    XmlText("node " + std::to_string(Node.Index) + ", depth " + std::to_string(Node.Depth) +
                            ", section " + SectionLabel(Where, Walk.Section) +
                            (Node.Depth == 0 ? ": the all-components box" : ": its loose box")));
            }
        }
        Svg += "</g>\n";
    }

    Svg += "<g class=\"components\">\n";
    for (const Drawn& Box : Boxes)
    {
        const EStyle Style = StyleOf(Box);
        std::string Tip = ActorText(Where, Box.Record->Owner()) + ", section " +
                          SectionLabel(Where, Box.Walk->Section) + ", distance " + xworld::FixedText(Box.Distance, 3);
        // Untested boxes keep the OutsideSphere default, so only tested hits, kept or dropped,
        // show their Time.
        if (Box.Verdict == xexplain::EVerdict::Kept || Box.Verdict == xexplain::EVerdict::Dropped)
        {
            Tip += ", Time " + xworld::FixedText(Box.Time, 4);
        }
        Tip += ": " + VerdictPhrase(Box);
        Svg += ShapeElement(View, Box.Shape, StyleAttributes(Style, SectionColour(Box.Colour)), XmlText(Tip, 400));
    }
    // Rank numbers over the kept hits, the nearest last so that it stays readable.
    for (const Drawn& Box : Boxes)
    {
        // Only kept boxes get a number; the labels follow the layer order, so within the kept
        // layer the larger boxes are labelled first.
        if (StyleOf(Box) != EStyle::Kept)
        {
            continue;
        }
        // The mean of the outline's vertices, which for a rectangle is its centre.
        double X = 0, Y = 0;
        for (const Point2& P : Box.Shape)
        {
            X += P.X;
            Y += P.Y;
        }
        const Point2 At =
            View.ToPx({X / static_cast<double>(Box.Shape.size()), Y / static_cast<double>(Box.Shape.size())});
        // The 4-pixel drop roughly centres the 12-pixel text on the point, and the white stroke
        // painted under the fill keeps the number legible over any box.
        Svg += "<text x=\"" + Px(At.X) + "\" y=\"" + Px(At.Y + 4) +
               "\" font-size=\"12\" font-weight=\"bold\" text-anchor=\"middle\" fill=\"#000000\" stroke=\"#ffffff\" "
               "stroke-width=\"3\" paint-order=\"stroke\" pointer-events=\"none\">" +
               std::to_string(Box.Rank) + "</text>\n";
    }
    Svg += "</g>\n";

    // The sphere and its centre.
    const Point2 C = View.ToPx({View.CentreX, View.CentreY});
    // The radius in pixels; with Margin 0 it is DrawingSize / 2 = 360 and the circle touches the
    // drawing's edges.
    const double R = static_cast<double>(Query.Radius) * View.Scale;
    Svg += "<g class=\"sphere\"><circle cx=\"" + Px(C.X) + "\" cy=\"" + Px(C.Y) + "\" r=\"" + Px(R) +
           "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"><title>" +
           XmlText("the sphere: centre " + DescribeQuery(Where, Query)) + "</title></circle>";
    // A 12-pixel cross marks the centre.
    Svg += "<path d=\"M" + Px(C.X - 6) + " " + Px(C.Y) + " H" + Px(C.X + 6) + " M" + Px(C.X) + " " + Px(C.Y - 6) +
           " V" + Px(C.Y + 6) + "\" stroke=\"#000000\" stroke-width=\"1.5\"/></g>\n";
    // Closes the clipped group, so the scale bar, covering 2 × Half units over DrawingSize pixels,
    // sits outside the clip below the drawing.
    Svg += "</g>\n";
    Svg += ScaleBar(2.0 * View.Half, DrawingSize, DrawingLeft, DrawingTop + DrawingSize);

    // The legend.
    const double LegendX = DrawingLeft + DrawingSize + 24.0;
    double Y = DrawingTop + 10.0;
    // Legend lines are plain text, wrapped to the legend's width, then made safe for XML.
    const auto Line = [&](const std::string& Text, const char* Attributes = "font-size=\"12\"") {
        for (const std::string& Part : Wrapped(Text, 50))
        {
            Svg += "<text x=\"" + Px(LegendX) + "\" y=\"" + Px(Y) + "\" " + Attributes + ">" + XmlText(Part, 400) +
                   "</text>\n";
            Y += 16.0;
        }
    };
    // The 22×12 sample ends 2 pixels below the text baseline; Text goes in unescaped, so callers
    // pass text that is already safe for XML.
    const auto Swatch = [&](const std::string& Attributes, const std::string& Text) {
        Svg += "<rect x=\"" + Px(LegendX) + "\" y=\"" + Px(Y - 10) + "\" width=\"22\" height=\"12\" " + Attributes +
               "/>\n";
        Svg += "<text x=\"" + Px(LegendX + 30) + "\" y=\"" + Px(Y) + "\" font-size=\"12\">" + Text + "</text>\n";
        Y += 18.0;
    };
    Svg += "<g class=\"legend\">\n";
    Line("query", "font-size=\"13\" font-weight=\"bold\"");
    Line(DescribeQuery(Where, Query));
    const FXActorRadiusCheckResultList& List = Answer.List();
    // For example, Num 20 with NumResultsOffered 25 adds ", 5 dropped".
    Line("Num " + std::to_string(List.Num()) + ", NumResultsOffered " + std::to_string(List.NumResultsOffered) +
         (List.NumResultsOffered > List.Num() ? ", " + std::to_string(List.NumResultsOffered - List.Num()) + " dropped"
                                              : ""));
    Y += 8.0;
    Line("sections", "font-size=\"13\" font-weight=\"bold\"");
    for (const auto& [Section, Colour] : ColourOfSection)
    {
        Swatch(std::string("fill=\"") + SectionColour(Colour) + "\" fill-opacity=\"0.6\" stroke=\"#202020\"",
               XmlText("section " + SectionLabel(Where, Section)));
    }
    Y += 8.0;
    Line("boxes", "font-size=\"13\" font-weight=\"bold\"");
    Swatch(StyleAttributes(EStyle::Kept, "#606060"), "hit, numbered by rank");
    Swatch(StyleAttributes(EStyle::Dropped, "#606060"), "hit dropped from the full list");
    Swatch(StyleAttributes(EStyle::Filtered, "#606060"), "turned away by the filter");
    Swatch(StyleAttributes(EStyle::Other, "#606060"), "other component");
    if (Options.bNodes)
    {
        Swatch("fill=\"none\" stroke=\"#606060\" stroke-dasharray=\"1 3\"", "box of a node the walk visited");
    }
    // The sphere's legend entry is drawn by hand because Swatch only draws rects.
    Svg += "<circle cx=\"" + Px(LegendX + 11) + "\" cy=\"" + Px(Y - 4) +
           "\" r=\"7\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>\n";
    Svg += "<text x=\"" + Px(LegendX + 30) + "\" y=\"" + Px(Y) + "\" font-size=\"12\">the sphere</text>\n";
    Y += 26.0;
    if (List.Num() > 0)
    {
        Line("nearest hits", "font-size=\"13\" font-weight=\"bold\"");
        // At most 16 hits are listed, and the rest are summed in a "... N more" line.
        const INT Shown = std::min<INT>(List.Num(), 16);
        for (INT i = 0; i < Shown; ++i)
        {
            const XActorCheckResult& Result = List.Results[i];
            Line(std::to_string(i + 1) + ". " + Shortened(ActorText(Where, Result.Actor), 40) + ", distance " +
                 xworld::FixedText(ResultDistance(Result, Query.Radius), 3));
        }
        if (Shown < List.Num())
        {
            Line("... " + std::to_string(List.Num() - Shown) + " more");
        }
        Y += 8.0;
    }
    Line(std::to_string(Total) + " components in the sections with octrees; " + std::to_string(OutOfView) +
         " out of view");
    // Kinds follows EStyle 0..2; Kept is left out because its step is always 1.
    const char* const Kinds[3] = {"other components", "components turned away", "dropped hits"};
    for (int Style = 0; Style < 3; ++Style)
    {
        if (NotDrawn[Style] > 0)
        {
            Line(std::to_string(NotDrawn[Style]) + " " + Kinds[Style] + " in view not drawn (one in every " +
                 std::to_string(Steps[Style]) + " is)");
        }
    }
    Line("hover over a box for its actor, section, distance and Time", "font-size=\"11\" fill=\"#606060\"");
    Svg += "</g>\n</svg>\n";
    // The height is known only now: the drawing plus 40 pixels, or the legend's end plus 10 when
    // the legend runs longer.
    const double Height = std::max(DrawingTop + DrawingSize + 40.0, Y + 10.0);
    // The prolog and the opening svg tag go in front of the body built above, whose closing tag is
    // already in place.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           Px(PictureWidth) + "\" height=\"" + Px(Height) + "\" viewBox=\"0 0 " + Px(PictureWidth) + " " + Px(Height) +
           "\" font-family=\"sans-serif\">\n" + Svg;
}

void WriteQueryPicture(const std::string& Path, const xworld::World& Where,
                       const xexplain::QueryExplanation& Explanation, const QueryAnswer& Answer,
                       const PictureOptions& Options, const std::string& Title)
{
    // The whole picture is built in memory first, then written in one call.
    xfiles::WriteWholeFile(Path, DrawQueryPicture(Where, Explanation, Answer, Options, Title));
}
} // namespace radiuscheck
