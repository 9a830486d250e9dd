// check --svg's picture of a damaged octree: a component moved where the walk can never find it after
// building (a builder fault) is drawn in red and counted; a sound octree has none.

#include "CheckPicture.h"
#include "SvgDocument.h"
#include "WorldBuild.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
/// A section of 40 small crates in a row and a far one.
xworld::World Crates()
{
    xworld::World Where;
    xworld::Section Section;
    Section.Index = 0;
    Section.Name = "yard";
    for (int i = 0; i < 40; ++i)
    {
        xworld::Component Crate;
        const auto X = static_cast<float>(1000 + 10 * i);
        Crate.Min = XVector3{X, 1000.f, 1000.f};
        Crate.Max = XVector3{X + 1.f, 1001.f, 1001.f};
        Crate.Actor = static_cast<QWORD>(100 + i);
        Section.Components.push_back(Crate);
    }
    xworld::Component Far;
    Far.Min = XVector3{-5000.f, -5000.f, -5000.f};
    Far.Max = XVector3{-4999.f, -4999.f, -4999.f};
    Far.Actor = 7;
    Section.Components.push_back(Far);
    Where.Sections.push_back(Section);
    Where.ActorNames[100] = "crate <A>";
    return Where;
}

struct Drawn
{
    std::size_t Red = 0;
    std::size_t Faults = 0;
    std::size_t Components = 0;
    bool bCounted = false;
};

Drawn Read(const std::string& Text)
{
    const xtest::SvgDocument Svg = xtest::ParseSvg(Text);
    EXPECT_EQ(Svg.Error, "");
    Drawn Out;
    for (std::size_t i = 0; i < Svg.Elements.size(); ++i)
    {
        const xtest::SvgElement& Each = Svg.Elements[i];
        const std::string& Title = Svg.TitleOf(i);
        if (Each.Name == "rect" && Title.rfind("actor ", 0) == 0)
        {
            ++Out.Components;
            Out.Red += Each.Attributes.count("fill") != 0 && Each.Attributes.at("fill") == "#d62728" ? 1u : 0u;
            Out.Faults += Title.find("a builder fault") != std::string::npos ? 1u : 0u;
        }
        Out.bCounted =
            Out.bCounted || (Each.Name == "text" && Each.Text.find("; 1 never reachable") != std::string::npos);
    }
    return Out;
}

TEST(CheckPicture, AComponentNoQueryCanFindIsDrawnRed)
{
    const xworld::World Where = Crates();
    xgame::BuiltWorld Built = xworld::BuildWorld(Where);
    const Drawn Sound = Read(radiuscheck::DrawCheckPicture(Where, Built));
    EXPECT_EQ(Sound.Components, 41u);
    EXPECT_EQ(Sound.Red, 0u);
    EXPECT_FALSE(Sound.bCounted);

    // Move crate 100 out of the octree's all-components box: no query's walk can reach it there.
    xgame::BuiltOctree& Octree = Built.MutableOctrees()[0];
    bool bMoved = false;
    for (CollisionComponent& Component : Octree.MutableComponents())
    {
        if (Component.Owner() == 100)
        {
            Component.ComponentAABBMin = XVector4{-6000.f, -6000.f, -6000.f, 0.f};
            Component.ComponentAABBMax = XVector4{-5999.f, -5999.f, -5999.f, 0.f};
            bMoved = true;
        }
    }
    ASSERT_TRUE(bMoved);
    ASSERT_FALSE(xworld::CheckBuiltWorld(Where, Built).empty()) << "check itself reports the fault";
    const Drawn Damaged = Read(radiuscheck::DrawCheckPicture(Where, Built));
    EXPECT_EQ(Damaged.Components, 41u);
    EXPECT_EQ(Damaged.Red, 1u);
    EXPECT_EQ(Damaged.Faults, 1u);
    EXPECT_TRUE(Damaged.bCounted);
}
} // namespace
