// radius-check query --explain, --why, --json and --svg as a user runs them: the rule named for each
// component, the explanation's figures against the module's own answer, the picture read back with an
// XML parser, and bad input as one line and exit code 2.

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SvgDocument.h"
#include "ToolRun.h"

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace xtest;
using testing::HasSubstr;
using testing::StartsWith;

/// The harbour of the demo, written once per test that needs it.
class ExplainTool : public ToolTest
{
protected:
    // Each call returns the same path under the test's folder, and the existence check runs the
    // demo only on the first call, so Crowded() can be called several times in one test and still
    // share one harbour file.
    std::string Harbour()
    {
        const std::string Path = (Folder / "harbour.json").string();
        if (!fs::exists(Path))
        {
            // EXPECT rather than ASSERT here because gtest's fatal assertions only compile in
            // functions returning void, and this one returns the path.
            EXPECT_EQ(Tool({"demo", "--save-world", Path}).ExitCode, 0);
        }
        return Path;
    }

    /// The query that overflows the list: 69 hits in the ship's space, 64 kept.
    std::vector<std::string> Crowded()
    {
        // The centre and radius are given in section 1's space, the ship's, so the other sections
        // are reached through their own matrices (see the explain table test).
        return {"query", "--world", Harbour(), "--at", "0,0,0", "--radius", "60", "--relative-to", "1"};
    }
};

// A is taken by value, so the caller's prefix is left untouched; B's items follow A's, which puts
// each case's flags after the shared query.
std::vector<std::string> Joined(std::vector<std::string> A, const std::vector<std::string>& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// One --why run: a label for failure output, the extra flags, and text the output must contain
// anywhere.
struct WhyCase
{
    const char* Name;
    std::vector<std::string> Arguments; ///< after the two-sections query at the origin with radius 5
    const char* Expected;
};

TEST_F(ExplainTool, WhyNamesTheRuleThatDecidedEachComponent)
{
    // Every case runs the same query over the two-sections world at the origin with radius 5, so
    // only the flags differ. Each verdict is tested as a substring, which lets a case pin just the
    // tail of its line.
    const WhyCase Cases[] = {
        {"kept",
         {"--why", "11"},
         "why actor 11 (left crate): 1 component\n"
         "  section 0 (ground), box (-3, -1, 0) .. (-1, 1, 2): reported at rank 1: distance 1, Time 0.04\n"},
        {"channels",
         {"--why", "12", "--channels", "1"},
         "  section 0 (ground), box (1.5, -1, 0) .. (3, 1, 2): turned away by the channels: its mask 0x2 and the "
         "query's 0x1 share no bit\n"},
        {"owner, by name",
         {"--why", "marker", "--owner", "500"},
         "why actor 13 (marker): 1 component\n"
         "  section 0 (ground), box (0, 5, 0) .. (1, 6, 1): turned away by the owner id: its owner id 500 is the "
         "query's\n"},
        {"groups",
         {"--why", "left crate", "--secondary-groups"},
         ": turned away by the collision group matrix: in the secondary matrix, row 0 (the query's group) has no bit "
         "in column 0 (the component's group)\n"},
        // The raft lies 8 from the centre once its quarter turn and move are undone.
        {"outside",
         {"--why", "raft"},
         "why actor 21 (raft): 1 component\n"
         "  section 1 (raft), box (-2, -2, 0) .. (2, 2, 1): outside the sphere by 3: its box is 8 from the centre, the "
         "radius is 5 (in the caller's space); it was never tested: the query missed its octree's box\n"},
        {"never tested",
         {"--why", "raft", "--owner", "500"},
         "turned away by the owner id: its owner id 500 is the query's; it was never tested: the query missed its "
         "octree's box\n"},
    };
    // ASSERT stops at the first case that exits non-zero, so a failed run is not also reported as
    // a text mismatch.
    for (const WhyCase& Case : Cases)
    {
        const ToolRun Run =
            Tool(Joined({"query", "--world", TwoSections, "--at", "0,0,0", "--radius", "5"}, Case.Arguments));
        ASSERT_EQ(Run.ExitCode, 0) << Case.Name << ": " << Run.Err;
        EXPECT_THAT(Run.Out, HasSubstr(Case.Expected)) << Case.Name;
    }
}

// The figures --why gives for a full list come from the module's own answer to the same query: the
// quay deck's rank is its place in the results, the farthest kept Time the last result's.
TEST_F(ExplainTool, WhyTellsHowManyNearerHitsAFullListKept)
{
    // The module's own JSON answer is the reference that the --why figures below are checked
    // against.
    const ToolRun Answer = Tool(Joined(Crowded(), {"--json"}));
    ASSERT_EQ(Answer.ExitCode, 0) << Answer.Err;
    const nlohmann::json Results = nlohmann::json::parse(Answer.Out)["results"];
    // The harbour query offers 69 hits and the list keeps 64.
    ASSERT_EQ(Results.size(), 64u);
    std::size_t DeckRank = 0;
    for (std::size_t i = 0; i < Results.size(); ++i)
    {
        // DeckRank is 1-based: a match at index 4 gives rank 5, and 0 is left meaning "not found".
        // Actor 100 is the quay deck named later.
        DeckRank = Results[i]["Actor"] == 100 ? i + 1 : DeckRank;
    }
    ASSERT_NE(DeckRank, 0u) << "the quay deck is among the kept hits";
    // Fixed-point text as the tool writes it: no trailing zeros, no bare point.
    const auto Fixed = [](double Value, int Decimals) {
        std::ostringstream Text;
        Text << std::fixed << std::setprecision(Decimals) << Value;
        std::string Out = Text.str();
        Out.erase(Out.find_last_not_of('0') + 1);
        if (Out.back() == '.')
        {
            Out.pop_back();
        }
        return Out;
    };

    // One run may carry several --why options, and each actor gets its own block.
    const ToolRun Run = Tool(Joined(Crowded(), {"--why", "warehouse", "--why", "quay deck"}));
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_THAT(Run.Out, HasSubstr("why actor 120 (warehouse): 1 component\n  section 0 (quay), box "));
    EXPECT_THAT(Run.Out,
                HasSubstr(") dropped from the full list: 64 hits as near or nearer were kept (the farthest kept "
                          "has Time " +
                          Fixed(Results[63]["Time"].get<double>(), 4) + ")"));
    EXPECT_THAT(Run.Out, HasSubstr("why actor 100 (quay deck): 1 component\n"));
    // The rank and figures come from the JSON answer: distance to 3 decimals, Time to 4, matching
    // the tool's rounding.
    EXPECT_THAT(Run.Out, HasSubstr(": reported at rank " + std::to_string(DeckRank) + ": distance " +
                                   Fixed(Results[DeckRank - 1]["Distance"].get<double>(), 3) + ", Time " +
                                   Fixed(Results[DeckRank - 1]["Time"].get<double>(), 4) + "\n"));
}

// The explanation is held to the module's answer in the same run: every reported actor is explained as
// kept at its rank with the module's Time, the totals are the module's counts, the sections add up.
TEST_F(ExplainTool, JsonExplanationAgreesWithTheModulesAnswer)
{
    // Arguments is run once as it stands, then reused with a --why added for each reported actor
    // and for the warehouse, so both runs answer the same query.
    std::vector<std::string> Arguments = Joined(Crowded(), {"--json", "--explain"});
    const ToolRun Plain = Tool(Arguments);
    ASSERT_EQ(Plain.ExitCode, 0) << Plain.Err;
    const nlohmann::json Answer = nlohmann::json::parse(Plain.Out);
    for (const nlohmann::json& Result : Answer["results"])
    {
        Arguments.push_back("--why");
        // Actor ids are read as unsigned 64-bit so that any id prints back as the same decimal
        // text.
        Arguments.push_back(std::to_string(Result["Actor"].get<std::uint64_t>()));
    }
    Arguments.insert(Arguments.end(), {"--why", "warehouse"});
    const ToolRun Run = Tool(Arguments);
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    const nlohmann::json Json = nlohmann::json::parse(Run.Out);
    const nlohmann::json& Explanation = Json["explanation"];
    EXPECT_EQ(Explanation["predictsModuleOutput"], true);
    EXPECT_EQ(Explanation["offered"], Json["NumResultsOffered"]);
    EXPECT_EQ(Explanation["kept"], Json["Num"]);
    // 5 = 69 offered minus 64 kept.
    EXPECT_EQ(Explanation["dropped"], 5);
    int Offered = 0, Nodes = 0;
    for (const nlohmann::json& Section : Explanation["sections"])
    {
        Offered += Section["offered"].get<int>();
        Nodes += Section["nodesVisited"].get<int>();
        // Every component a section tested lands in exactly one bucket: turned away by channels,
        // owner or groups, outside the sphere, or offered. A component counted twice or not at all
        // breaks the sum.
        EXPECT_EQ(Section["componentsTested"].get<int>(),
                  Section["turnedAway"]["channels"].get<int>() + Section["turnedAway"]["owner"].get<int>() +
                      Section["turnedAway"]["groups"].get<int>() + Section["outside"].get<int>() +
                      Section["offered"].get<int>());
    }
    // The per-section offers must add up to the 69 hits of the crowded query.
    EXPECT_EQ(Offered, 69);
    // The total nodesVisited must equal the sum of the sections' counts.
    EXPECT_EQ(Nodes, Explanation["nodesVisited"]);

    const nlohmann::json& Results = Json["results"];
    std::size_t Ranked = 0;
    bool bSawDropped = false;
    for (const nlohmann::json& Actor : Json["why"])
    {
        for (const nlohmann::json& Component : Actor["components"])
        {
            // A kept component's rank must index the module's results list, and the actor and Time
            // at that place must be this component's.
            if (Component["verdict"] == "kept")
            {
                const auto Rank = Component["rank"].get<std::size_t>();
                ASSERT_GE(Rank, 1u);
                ASSERT_LE(Rank, Results.size());
                EXPECT_EQ(Results[Rank - 1]["Actor"], Actor["actor"]) << "rank " << Rank;
                EXPECT_EQ(Results[Rank - 1]["Time"], Component["Time"]) << "rank " << Rank;
                ++Ranked;
            }
            // The warehouse (actor 120) is the hit the full list dropped, with all 64 kept hits
            // counted as nearer.
            if (Actor["actor"] == 120)
            {
                EXPECT_EQ(Component["verdict"], "dropped");
                EXPECT_EQ(Component["nearerKept"], 64);
                bSawDropped = true;
            }
        }
    }
    // One kept verdict per result: a result left unexplained, or explained twice, changes this
    // count.
    EXPECT_EQ(Ranked, Results.size()) << "every reported record explained as kept, once";
    EXPECT_TRUE(bSawDropped);
}

TEST_F(ExplainTool, ExplainTableShowsEachSectionAndTheTotals)
{
    const ToolRun Answer = Tool(Joined(Crowded(), {"--json"}));
    ASSERT_EQ(Answer.ExitCode, 0) << Answer.Err;
    const nlohmann::json Json = nlohmann::json::parse(Answer.Out);
    const int Offered = Json["NumResultsOffered"].get<int>();
    const int Kept = Json["Num"].get<int>();
    // The table's dropped column is only meaningful if the list overflowed.
    ASSERT_GT(Offered, Kept) << "the query fills the list";

    const ToolRun Run = Tool(Joined(Crowded(), {"--explain"}));
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_THAT(Run.Out, HasSubstr("explanation: the job's rules walked again on the host; its list is the module's "
                                   "answer, byte for byte\n"));
    // Sections in slot order: the quay reached through the matrices, the ship in the caller's own space,
    // the platform's box missed.
    std::istringstream Lines(Run.Out);
    // Only the rows for the three sections and the totals are kept. Their prefixes include the two
    // leading spaces, so other lines that merely mention these names are skipped.
    std::vector<std::string> Rows;
    for (std::string Line; std::getline(Lines, Line);)
    {
        if (Line.rfind("  0 (quay)", 0) == 0 || Line.rfind("  1 (ship)", 0) == 0 ||
            Line.rfind("  2 (platform)", 0) == 0 || Line.rfind("  all", 0) == 0)
        {
            Rows.push_back(Line);
        }
    }
    // One row per section plus the totals, in slot order, so Rows[0] is the quay and Rows[3] the
    // totals.
    ASSERT_EQ(Rows.size(), 4u) << Run.Out;
    // The quay row gives the point the query was moved to in its space and shows that its box was
    // reached.
    EXPECT_THAT(Rows[0], HasSubstr("moved to (10, 16, 0)"));
    EXPECT_THAT(Rows[0], HasSubstr("reached"));
    EXPECT_THAT(Rows[1], HasSubstr("the caller's own space"));
    EXPECT_THAT(Rows[2], HasSubstr("missed"));
    // Every component of the harbour is let through and within 60: all tested components are offered.
    EXPECT_THAT(Rows[3], testing::MatchesRegex("  all +[0-9]+ +" + std::to_string(Offered) + " +0 +0 +0 +0 +" +
                                               std::to_string(Offered) + " +" + std::to_string(Kept) + " +" +
                                               std::to_string(Offered - Kept)));
}

// Message is matched with StartsWith, so a case may give just the start of the line.
struct BadInput
{
    const char* Name;
    std::vector<std::string> Arguments;
    const char* Message;
};

TEST_F(ExplainTool, BadInputIsOneLineAndExitCodeTwo)
{
    // The path's folder is never created, so writing the picture there fails.
    const std::string Missing = (Folder / "no-such-folder" / "q.svg").string();
    const BadInput Cases[] = {
        {"unknown name",
         {"--why", "nobody"},
         "radius-check: --why: 'nobody' is neither the id of an actor with components nor an actor name"},
        {"unknown id", {"--why", "99"}, "radius-check: --why: '99' is neither"},
        {"view",
         {"--svg", "q.svg", "--view", "diagonal"},
         "radius-check: --view: 'diagonal' is not a view (top, front or side)"},
        {"margin", {"--svg", "q.svg", "--margin", "-1"}, "radius-check: --margin"},
        {"missing folder", {"--svg", Missing}, "radius-check: "},
    };
    // Each bad flag is appended to a query that is otherwise valid, so the flag alone causes the
    // refusal.
    for (const BadInput& Case : Cases)
    {
        const ToolRun Run =
            Tool(Joined({"query", "--world", TwoSections, "--at", "0,0,0", "--radius", "5"}, Case.Arguments));
        EXPECT_EQ(Run.ExitCode, 2) << Case.Name << ": " << Run.Err;
        EXPECT_THAT(Run.Err, StartsWith(Case.Message)) << Case.Name;
        // Exactly one newline on standard error: the message is a single line.
        EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1) << Case.Name << ": " << Run.Err;
    }
    EXPECT_FALSE(fs::exists(Folder / "q.svg")) << "no picture for a query refused before it ran";
}

// ---- pictures, read back with an XML parser ----

/// The boxes of the picture (rect and polygon elements inside the components group) with their titles.
std::vector<std::string> BoxTitles(const SvgDocument& Svg)
{
    // Group holds the index of the most recent element of class "components", and only its direct
    // children count. Elements deeper in the group, or outside it, are not collected. Starting at
    // -1 together with the Group >= 0 test keeps out any element whose Parent is -1 before a group
    // has been seen.
    std::vector<std::string> Titles;
    int Group = -1;
    for (std::size_t i = 0; i < Svg.Elements.size(); ++i)
    {
        const SvgElement& Each = Svg.Elements[i];
        if (Each.Name == "g" && Each.Attributes.count("class") != 0 && Each.Attributes.at("class") == "components")
        {
            Group = static_cast<int>(i);
        }
        if ((Each.Name == "rect" || Each.Name == "polygon") && Each.Parent == Group && Group >= 0)
        {
            Titles.push_back(Svg.TitleOf(i));
        }
    }
    return Titles;
}

std::size_t CountContaining(const std::vector<std::string>& Texts, const std::string& Part)
{
    // This is a substring count, so "reported at rank 1" would also match ranks 10 to 19. Tests
    // that need one exact rank match the whole title or a terminated suffix.
    return static_cast<std::size_t>(std::count_if(
        Texts.begin(), Texts.end(), [&](const std::string& Text) { return Text.find(Part) != std::string::npos; }));
}

TEST_F(ExplainTool, PictureHoldsEveryHitDroppedHitAndTheSphere)
{
    const std::string Path = (Folder / "crowded.svg").string();
    const ToolRun Run = Tool(Joined(Crowded(), {"--svg", Path, "--margin", "20"}));
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_THAT(Run.Out, HasSubstr("picture: wrote " + Path + "\n"));
    const SvgDocument Svg = ParseSvg(ReadFile(Path));
    ASSERT_EQ(Svg.Error, "");
    ASSERT_EQ(Svg.Elements.front().Name, "svg");

    const std::vector<std::string> Titles = BoxTitles(Svg);
    for (const std::string& Title : Titles)
    {
        // Every box title names the actor, the section and the distance, and gives a verdict after
        // the colon.
        EXPECT_THAT(Title, testing::MatchesRegex("actor [0-9]+ .*, section [0-9] .*, distance [0-9.]+.*: .*")) << Title;
    }
    // 64 kept plus 5 dropped account for the 69 hits offered.
    EXPECT_EQ(CountContaining(Titles, "reported at rank"), 64u);
    EXPECT_EQ(CountContaining(Titles, "a hit the full list dropped"), 5u);
    // No title has a newline after its rank, so this count is zero. The next check finds rank 1 by
    // its full text.
    EXPECT_EQ(CountContaining(Titles, "reported at rank 1\n"), 0u);
    EXPECT_EQ(
        CountContaining(Titles, "actor 300 (ship hull), section 1 (ship), distance 0, Time 0: reported at rank 1"), 1u);
    // 75 components in the world; the view (radius 60 and 20 more on each side) sees all of them.
    EXPECT_EQ(Titles.size(), 75u);

    // The sphere: radius 60 over a view 160 wide drawn 720 pixels wide.
    const std::vector<const SvgElement*> Circles = Svg.All("circle");
    ASSERT_FALSE(Circles.empty());
    // 160 = 2 × (60 + 20) units over 720 pixels gives 4.5 pixels per unit, and 60 × 4.5 = 270.
    EXPECT_EQ(Circles.front()->Attributes.at("r"), "270");
    EXPECT_EQ(Circles.front()->Attributes.at("cx"), "380");
    EXPECT_EQ(Circles.front()->Attributes.at("cy"), "420");
}

TEST_F(ExplainTool, PictureViewsNodesAndNamesThatNeedEscaping)
{
    // The actor name holds XML's special characters and a BEL control character, and the section
    // name holds an ampersand. The picture must escape them so that it still parses.
    const std::string World = Write("names.json", R"({"version": 1,
      "actors": [{"id": 1, "name": "crate <\"&'> \u0007bell"}],
      "sections": [{"index": 0, "name": "deck & hold", "components": [{"actor": 1, "min": [0, 0, 0], "max": [1, 2, 3]}]}]})");
    std::vector<std::string> Pictures;
    // Each view is written to its own file and its text is kept for comparison after the loop.
    for (const char* View : {"top", "front", "side"})
    {
        const std::string Path = (Folder / (std::string(View) + ".svg")).string();
        const ToolRun Run = Tool(
            {"query", "--world", World, "--at", "0,0,0", "--radius", "4", "--svg", Path, "--view", View, "--nodes"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
        Pictures.push_back(ReadFile(Path));
        const SvgDocument Svg = ParseSvg(Pictures.back());
        ASSERT_EQ(Svg.Error, "") << View;
        const std::vector<std::string> Titles = BoxTitles(Svg);
        // The world has one component, so each view draws exactly one box.
        ASSERT_EQ(Titles.size(), 1u) << View;
        // The name comes back whole from the parser, its control character shown as \x07.
        EXPECT_EQ(Titles[0],
                  "actor 1 (crate <\"&'> \\x07bell), section 0 (deck & hold), distance 0, Time 0: reported at rank 1");
        std::size_t NodeTitles = 0;
        for (const SvgElement* Title : Svg.All("title"))
        {
            // --nodes adds the octree nodes the walk visited, each titled by node, depth and
            // section. This one-component world's walk visits only its root.
            NodeTitles += Title->Text.rfind("node 0, depth 0, section 0 (deck & hold)", 0) == 0 ? 1u : 0u;
        }
        EXPECT_EQ(NodeTitles, 1u) << View << ": the root the walk visited";
    }
    // The box is 1 x 2 x 3: each view shows a different face.
    EXPECT_NE(Pictures[0], Pictures[1]);
    // The three pairwise comparisons show that no two views produced the same file.
    EXPECT_NE(Pictures[1], Pictures[2]);
    EXPECT_NE(Pictures[0], Pictures[2]);
}

// A world far larger than any picture: only what is in view is drawn, up to a limit; the rest counted.
TEST_F(ExplainTool, PictureOfAHugeWorldStaysSmall)
{
    const std::string World = (Folder / "big.json").string();
    // A fixed seed makes the generated world the same on every run.
    ASSERT_EQ(Tool({"generate", "--sections", "2", "--components", "300000", "--seed", "5", "-o", World}).ExitCode, 0);
    const std::string Wide = (Folder / "wide.svg").string();
    // A radius of 400000 covers every component of the generated world.
    const ToolRun Run = Tool({"query", "--world", World, "--at", "0,0,0", "--radius", "400000", "--svg", Wide});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    // Every component is a hit: 64 kept, an even sample of at most 2000 dropped ones drawn, the rest counted.
    const std::string Text = ReadFile(Wide);
    // 2 << 20 is 2 MiB.
    EXPECT_LT(Text.size(), std::size_t{2} << 20) << "bytes";
    const SvgDocument Svg = ParseSvg(Text);
    ASSERT_EQ(Svg.Error, "");
    const std::vector<std::string> Titles = BoxTitles(Svg);
    EXPECT_EQ(CountContaining(Titles, "reported at rank"), 64u);
    const std::size_t Dropped = CountContaining(Titles, "a hit the full list dropped");
    EXPECT_LE(Dropped, 2000u);
    // Both bounds together check that the drawn dropped hits are a real sample, neither all of
    // them nor a token few.
    EXPECT_GT(Dropped, 1000u);
    // Only kept hits and sampled dropped hits become boxes, so the box count is exactly their sum.
    EXPECT_EQ(Titles.size(), 64u + Dropped);
    // The caption must count precisely the dropped hits that were not drawn: 300000 − 64 −
    // Dropped.
    EXPECT_NE(Text.find(">" + std::to_string(300000 - 64 - Dropped) + " dropped hits in view not drawn (one in"),
              std::string::npos);
    EXPECT_NE(Text.find(">300000 components in the sections with octrees; 0"), std::string::npos);

    // A query that hits nothing near the middle of the world: the boxes in view but outside the sphere
    // are bounded the same way.
    const std::string Narrow = (Folder / "narrow.svg").string();
    // Radius 0 hits nothing, and a margin of 300000 widens the view so that most of the world lies
    // in it.
    ASSERT_EQ(Tool({"query", "--world", World, "--at", "0,0,0", "--radius", "0", "--margin", "300000", "--svg", Narrow})
                  .ExitCode,
              0);
    const std::string NarrowText = ReadFile(Narrow);
    // 5 << 20 is 5 MiB.
    EXPECT_LT(NarrowText.size(), std::size_t{5} << 20) << "bytes";
    const std::size_t Others = BoxTitles(ParseSvg(NarrowText)).size();
    EXPECT_LE(Others, 10000u);
    EXPECT_GT(Others, 5000u);
    // The caption counts the components in view that were left out: 300000 − Others.
    EXPECT_NE(NarrowText.find(">" + std::to_string(300000 - Others) + " other components in view not drawn (one in"),
              std::string::npos);
}
} // namespace

namespace
{
using namespace xtest;
using testing::HasSubstr;

TEST_F(ExplainTool, CheckPictureDrawsEachSectionsOctree)
{
    const std::string Path = (Folder / "octrees.svg").string();
    // The check command takes --svg just as query does, and still prints its OK verdict after
    // naming the picture.
    const ToolRun Run = Tool({"check", "--world", Harbour(), "--svg", Path});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    EXPECT_THAT(Run.Out, HasSubstr("picture: wrote " + Path + "\nOK: "));
    const SvgDocument Svg = ParseSvg(ReadFile(Path));
    ASSERT_EQ(Svg.Error, "");
    std::vector<std::string> Texts;
    std::size_t Components = 0, Nodes = 0;
    for (std::size_t i = 0; i < Svg.Elements.size(); ++i)
    {
        const SvgElement& Each = Svg.Elements[i];
        if (Each.Name == "text")
        {
            Texts.push_back(Each.Text);
        }
        // Component boxes and node boxes are both rect elements, told apart only by their titles'
        // first word.
        Components += Each.Name == "rect" && Svg.TitleOf(i).rfind("actor ", 0) == 0 ? 1u : 0u;
        Nodes += Each.Name == "rect" && Svg.TitleOf(i).rfind("node ", 0) == 0 ? 1u : 0u;
    }
    for (const char* Expected :
         {"section 0 (quay)", "section 1 (ship)", "section 2 (platform)", "9 nodes, depth 1, 19 components",
          "9 nodes, depth 1, 50 components", "1 node, depth 0, 6 components"})
    {
        // Each caption must equal a whole text element, not just occur inside one.
        EXPECT_NE(std::find(Texts.begin(), Texts.end(), Expected), Texts.end()) << Expected;
    }
    // 19 + 50 + 6 = 75, the components counted in the three section captions above.
    EXPECT_EQ(Components, 75u) << "every component of a small world is drawn";
    // The quay's and the ship's root and the children that hold components, the platform's root.
    EXPECT_GE(Nodes, 3u);
    // An octree that keeps its invariants has no component that a walk cannot reach.
    EXPECT_EQ(CountContaining(Texts, "never reachable"), 0u);
}

TEST_F(ExplainTool, DemoWritesAPictureOfEveryQuery)
{
    const fs::path Pictures = Folder / "pictures";
    const ToolRun Run = Tool({"demo", "--svg-dir", Pictures.string()});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Err;
    // The demo writes one picture per query, numbered 1 to 7, and announces each path on its own
    // line.
    for (int Number = 1; Number <= 7; ++Number)
    {
        const fs::path Path = Pictures / ("query-" + std::to_string(Number) + ".svg");
        EXPECT_THAT(Run.Out, HasSubstr("   picture: " + Path.string() + "\n"));
        const SvgDocument Svg = ParseSvg(ReadFile(Path));
        ASSERT_EQ(Svg.Error, "") << Path;
        const std::vector<const SvgElement*> Titles = Svg.All("title");
        ASSERT_FALSE(Titles.empty());
        // The document's first title begins with the query's number and a full stop.
        EXPECT_EQ(Titles.front()->Text.rfind(std::to_string(Number) + ". ", 0), 0u) << Titles.front()->Text;
        const std::vector<std::string> Boxes = BoxTitles(Svg);
        const std::string Nearest = ": reported at rank 1";
        EXPECT_EQ(std::count_if(Boxes.begin(), Boxes.end(),
                                [&](const std::string& Title) {
                                    // The size test keeps the subtraction from wrapping around.
                                    // Matching at the end means ranks 10 to 19 are not counted as
                                    // rank 1.
                                    return Title.size() > Nearest.size() &&
                                           Title.compare(Title.size() - Nearest.size(), Nearest.size(), Nearest) == 0;
                                }),
                  1)
            << Path;
    }
    EXPECT_EQ(ParseSvg(ReadFile(Pictures / "query-1.svg")).All("title").front()->Text, "1. What is next to bollard B?");

    const std::string NotAFolder = Write("file.txt", "x");
    // A path to an existing file rather than a folder is refused before anything is written, with
    // exit code 2.
    const ToolRun Refused = Tool({"demo", "--svg-dir", NotAFolder});
    EXPECT_EQ(Refused.ExitCode, 2);
    EXPECT_EQ(Refused.Err, "radius-check: --svg-dir: '" + NotAFolder + "' is not a folder\n");
}
} // namespace

namespace
{
using namespace xtest;

// The README shows two demo pictures from docs/: they must be what the tool draws today.
TEST_F(ExplainTool, DocsPicturesAreWhatTheDemoDraws)
{
    const fs::path Pictures = Folder / "pictures";
    ASSERT_EQ(Tool({"demo", "--svg-dir", Pictures.string()}).ExitCode, 0);
    // The docs folder is found three levels above the test data folder.
    const fs::path Docs = fs::path(Data) / ".." / ".." / ".." / "docs";
    for (const int Number : {3, 7})
    {
        const std::string Name = "query-" + std::to_string(Number) + ".svg";
        // Comparing with == inside EXPECT_TRUE means a failure prints only the message below, not
        // both whole files.
        EXPECT_TRUE(ReadFile(Docs / ("demo-" + Name)) == ReadFile(Pictures / Name))
            << "docs/demo-" << Name << " is out of date: radius-check demo --svg-dir DIR, then copy DIR/" << Name;
    }
}
} // namespace
