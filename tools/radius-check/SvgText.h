#pragma once
// Small pieces every picture the tool draws is made of: text safe inside XML, coordinates with a fixed
// number of decimals, the section palette and a scale bar of a round length.

#include <string>
#include <string_view>

namespace radiuscheck
{
/// Text from the user or a world file as SVG content or an attribute value: made Displayable (one line,
/// no control characters), cut to MaxBytes, then &, <, >, " and ' written as entities; the two
/// characters XML refuses although they are well-formed UTF-8 (U+FFFE, U+FFFF) as \xNN too.
std::string XmlText(std::string_view Text, std::size_t MaxBytes = 200);

/// A coordinate in pixels: two decimals, no "-0.00".
std::string Px(double Value);

/// The colour of the k-th section drawn ("#1f77b4", ...), repeating after ten.
const char* SectionColour(std::size_t k);

/// Red, green and blue of a "#rrggbb" colour.
struct Rgb
{
    int R, G, B;
};
Rgb ColourValue(const char* Hex);

/// A scale bar for a view Span world units wide drawn over WidthPx pixels: a round length (1, 2 or 5
/// times a power of ten) near a fifth of the span, at the bottom-left corner (X, Y) of the drawing.
std::string ScaleBar(double Span, double WidthPx, double X, double Y);
} // namespace radiuscheck
