/*
 * Builds the small text pieces of the tool's SVG output as strings: escaped text, two-decimal
 * pixel coordinates, palette colours and their RGB values, and a scale bar put together from Px
 * and DoubleText.
 */
#include "SvgText.h"

#include "DisplayText.h"
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace radiuscheck
{
std::string XmlText(std::string_view Text, std::size_t MaxBytes)
{
    // Cut before escaping, so the cut never splits an entity. The escaped result may grow past
    // MaxBytes.
    const std::string Shown = Shortened(Text, MaxBytes);
    std::string Out;
    Out.reserve(Shown.size());
    for (std::size_t i = 0; i < Shown.size(); ++i)
    {
        const char C = Shown[i];
        // The bound check makes sure all three bytes of the sequence are present before it looks
        // at them.
        if (C == '\xEF' && i + 2 < Shown.size() && Shown[i + 1] == '\xBF' &&
            (Shown[i + 2] == '\xBE' || Shown[i + 2] == '\xBF'))
        {
            Out += Shown[i + 2] == '\xBE' ? "\\xEF\\xBF\\xBE" : "\\xEF\\xBF\\xBF";
            i += 2;
            continue;
        }
        switch (C)
        {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        case '\'': Out += "&apos;"; break;
        default: Out += C; break;
        }
    }
    return Out;
}

std::string Px(double Value)
{
    return xworld::FixedText(Value, 2);
}

const char* SectionColour(std::size_t k)
{
    static const char* const Palette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b",
                                          "#e377c2", "#17becf", "#bcbd22", "#d62728", "#7f7f7f"};
    // The modulo wraps the index: k = 12 gives Palette[2], "#2ca02c".
    return Palette[k % (sizeof(Palette) / sizeof(Palette[0]))];
}

Rgb ColourValue(const char* Hex)
{
    unsigned Value = 0;
    // Reads the six hex digits after "#", so Hex needs at least seven characters. If parsing
    // fails, Value stays 0 and the colour is black. For example, "#ff7f0e" gives 255, 127 and 14.
    std::from_chars(Hex + 1, Hex + 7, Value, 16);
    return Rgb{static_cast<int>(Value >> 16), static_cast<int>((Value >> 8) & 0xFFu), static_cast<int>(Value & 0xFFu)};
}

std::string ScaleBar(double Span, double WidthPx, double X, double Y)
{
    // Zero, negative, NaN or infinite spans give no bar at all.
    if (!(Span > 0.0) || !std::isfinite(Span))
    {
        return {};
    }
    const double Target = Span / 5.0;
    // The largest step that is not above a fifth of the span wins. Span 1500 gives Target 300 and
    // Power 100; 200 fits, 500 does not, so Length is 200. Span 730 gives Target 146, no step
    // fits, and Length stays 100.
    const double Power = std::pow(10.0, std::floor(std::log10(Target)));
    double Length = Power;
    for (const double Step : {2.0, 5.0, 10.0})
    {
        if (Power * Step <= Target)
        {
            Length = Power * Step;
        }
    }
    const double Pixels = Length / Span * WidthPx;
    // The bar sits 12 px right of and 14 px above the corner, on a white backing at 0.8 opacity
    // that reaches 6 px past each end.
    const double Left = X + 12.0;
    const double Base = Y - 14.0;
    std::string Out = "<g class=\"scale\">";
    Out += "<rect x=\"" + Px(Left - 6) + "\" y=\"" + Px(Base - 22) + "\" width=\"" + Px(Pixels + 12) +
           "\" height=\"30\" fill=\"#ffffff\" fill-opacity=\"0.8\"/>";
    Out += "<path d=\"M" + Px(Left) + " " + Px(Base - 5) + " V" + Px(Base) + " H" + Px(Left + Pixels) + " V" +
           Px(Base - 5) + "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>";
    Out += "<text x=\"" + Px(Left + Pixels / 2) + "\" y=\"" + Px(Base - 8) +
           "\" font-size=\"12\" text-anchor=\"middle\">" + xworld::DoubleText(Length) + " units</text></g>\n";
    return Out;
}
} // namespace radiuscheck
