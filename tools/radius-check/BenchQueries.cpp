/*
 * Draws radius queries centred near randomly chosen components. The constructor records where each
 * section's components start in one running count. Each draw picks a component number uniformly
 * over the whole world, finds its section, and places the query within the radius of that
 * component's box centre, in that section's space.
 */
#include "BenchQueries.h"

#include <algorithm>

namespace radiuscheck
{
BenchQueryStream::BenchQueryStream(const xworld::World& Where, float Radius, std::uint64_t Seed)
    : m_world(Where)
    , m_radius(Radius)
    , m_random(Seed)
{
    m_firstComponent.reserve(Where.Sections.size());
    for (const xworld::Section& Each : Where.Sections)
    {
        m_firstComponent.push_back(m_components);
        m_components += Each.Components.size();
    }
}

void BenchQueryStream::Fill(std::span<xhost::RadiusQuery> Next)
{
    for (xhost::RadiusQuery& Query : Next)
    {
        Query = Draw();
    }
}

xhost::RadiusQuery BenchQueryStream::Draw()
{
    xhost::RadiusQuery Query;
    Query.Radius = m_radius;
    Query.ChannelMask = 0xFFFFFFFFu;
    if (m_components == 0)
    {
        Query.FloatingSectionCheckIsRelativeTo = m_world.Sections.front().Index;
        return Query;
    }
    const auto Pick = static_cast<std::size_t>(m_random() % m_components);
    // The last section starting at or before Pick: sections without components are passed over.
    const auto After = std::upper_bound(m_firstComponent.begin(), m_firstComponent.end(), Pick);
    // Sections with 3, 0 and 2 components give starts {0, 3, 3}. Pick 3 finds the end of that
    // list, so the section is 2 and the empty section 1 is passed over.
    const auto HomeIndex = static_cast<std::size_t>(After - m_firstComponent.begin()) - 1;
    const xworld::Section& Home = m_world.Sections[HomeIndex];
    const xworld::Component& Near = Home.Components[Pick - m_firstComponent[HomeIndex]];
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    const auto Unit = [this] { return static_cast<double>(m_random() >> 11) * 0x1.0p-53; };
    const auto Around = [&](float Min, float Max) {
        // The result lies within Radius of the box centre on each axis.
        return static_cast<float>(0.5 * (double{Min} + Max) + (2.0 * Unit() - 1.0) * m_radius);
    };
    // Braces fix the order of the three draws: X, Y, Z.
    Query.Location =
        XVector3{Around(Near.Min.X, Near.Max.X), Around(Near.Min.Y, Near.Max.Y), Around(Near.Min.Z, Near.Max.Z)};
    Query.FloatingSectionCheckIsRelativeTo = Home.Index;
    return Query;
}
} // namespace radiuscheck
