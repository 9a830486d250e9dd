#pragma once
// The picture of a query: every section's component boxes moved into the caller's section's space and
// seen from above, the front or the side, one colour per section; the sphere; the hits numbered by
// rank; hits a full list dropped and components the filter turned away drawn apart; optionally the
// loose boxes of the nodes the walk visited; a legend and a scale bar. Cropped around the sphere, and
// bounded in size whatever the world: only what is in view is drawn, up to a limit of each kind beyond
// which an even sample is, and the rest counted.

#include "QueryExplanation.h"
#include "QueryRun.h"

#include <cstddef>
#include <string>

namespace radiuscheck
{
enum class EView
{
    Top,   ///< X to the right, Y up
    Front, ///< X to the right, Z up
    Side,  ///< Y to the right, Z up
};

/// "top", "front" or "side"; throws InputError naming Option otherwise.
EView ParseView(const std::string& Option, const std::string& Text);

struct PictureOptions
{
    EView View = EView::Top;
    /// Room around the sphere, in world units, on every side.
    float Margin = 0.f;
    bool bNodes = false;
    /// Most boxes drawn that are neither hits nor turned away by the filter (beyond it, an even sample).
    std::size_t MaxOtherBoxes = 10000;
    /// Most boxes drawn of hits a full list dropped, and of components the filter turned away (beyond
    /// it, an even sample of each). Every kept hit is drawn.
    std::size_t MaxDroppedBoxes = 2000;
    std::size_t MaxFilteredBoxes = 2000;
    /// Most node boxes drawn with bNodes.
    std::size_t MaxNodeBoxes = 4000;
};

/// Where the picture puts things, for tests that read its pixels: the drawing is a square of
/// DrawingSize pixels at (DrawingLeft, DrawingTop), the sphere's centre in its middle.
inline constexpr double DrawingLeft = 20.0;
inline constexpr double DrawingTop = 60.0;
inline constexpr double DrawingSize = 720.0;
inline constexpr double PictureWidth = 1100.0;

/// The SVG text of the picture.
std::string DrawQueryPicture(const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
                             const QueryAnswer& Answer, const PictureOptions& Options, const std::string& Title = "");

/// Writes the picture to Path through the one output writer.
void WriteQueryPicture(const std::string& Path, const xworld::World& Where,
                       const xexplain::QueryExplanation& Explanation, const QueryAnswer& Answer,
                       const PictureOptions& Options, const std::string& Title = "");
} // namespace radiuscheck
