// The query pictures as a person sees them: rendered by headless Chromium, the screenshot's pixels read
// back. The nearest hit shows its section's colour where its box is drawn, the sphere's outline lies at
// its projected radius, and where the world is empty nothing is drawn. Chromium comes from the test
// command's dependency step (scripts/install-deps.sh chromium); without it these tests fail and say so.

#include "ToolRun.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace xtest;

/// The picture's layout: a drawing 720 pixels square at (20, 60), the sphere's centre in its middle.
constexpr int PictureWidth = 1100;
constexpr int PictureHeight = 820;
constexpr double CentreX = 20.0 + 360.0;
constexpr double CentreY = 60.0 + 360.0;

/// The browser on the PATH, or nothing.
std::optional<std::string> FindChromium()
{
    const char* Path = std::getenv("PATH");
    std::istringstream Folders(Path != nullptr ? Path : "");
    for (std::string Folder; std::getline(Folders, Folder, ':');)
    {
        for (const char* Name : {"chromium", "chromium-browser"})
        {
            const fs::path Candidate = fs::path(Folder) / Name;
            if (access(Candidate.c_str(), X_OK) == 0)
            {
                return Candidate.string();
            }
        }
    }
    return std::nullopt;
}

struct Rgb
{
    int R = 0, G = 0, B = 0;
};

struct Screenshot
{
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Pixels; ///< RGB, row by row

    Rgb At(int X, int Y) const
    {
        const std::size_t i =
            (static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)) * 3;
        return {Pixels[i], Pixels[i + 1], Pixels[i + 2]};
    }
};

std::optional<Screenshot> ReadPng(const std::string& Path)
{
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&Image, Path.c_str()) == 0)
    {
        return std::nullopt;
    }
    Image.format = PNG_FORMAT_RGB;
    Screenshot Out;
    Out.Width = static_cast<int>(Image.width);
    Out.Height = static_cast<int>(Image.height);
    Out.Pixels.resize(PNG_IMAGE_SIZE(Image));
    if (png_image_finish_read(&Image, nullptr, Out.Pixels.data(), 0, nullptr) == 0)
    {
        png_image_free(&Image);
        return std::nullopt;
    }
    return Out;
}

/// The colour a fill of Colour at Opacity gives over white.
Rgb OverWhite(Rgb Colour, double Opacity)
{
    const auto Blend = [Opacity](int C) { return static_cast<int>(Opacity * C + (1.0 - Opacity) * 255.0 + 0.5); };
    return {Blend(Colour.R), Blend(Colour.G), Blend(Colour.B)};
}

testing::AssertionResult Near(Rgb Seen, Rgb Expected, int Tolerance = 8)
{
    if (std::abs(Seen.R - Expected.R) <= Tolerance && std::abs(Seen.G - Expected.G) <= Tolerance &&
        std::abs(Seen.B - Expected.B) <= Tolerance)
    {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "saw (" << Seen.R << ", " << Seen.G << ", " << Seen.B << "), expected about ("
                                       << Expected.R << ", " << Expected.G << ", " << Expected.B << ")";
}

int Brightness(Rgb C)
{
    return (C.R + C.G + C.B) / 3;
}

/// A crate in the caller's own section (the nearest hit) and a second section turned 45 degrees and
/// moved 6 down in Y, holding the second nearest hit; a box outside the sphere on the right.
const char* const WorldText = R"({"version": 1,
  "actors": [{"id": 1, "name": "crate"}, {"id": 2, "name": "buoy"}, {"id": 3, "name": "far post"}],
  "sections": [
    {"index": 0, "name": "quay", "components": [
      {"actor": 1, "min": [1, -1, -1], "max": [3, 1, 1]},
      {"actor": 3, "min": [12, 4, -1], "max": [13, 5, 1]}]},
    {"index": 1, "name": "raft", "translation": [0, -6, 0], "rotation": {"axis": [0, 0, 1], "degrees": 45},
     "components": [{"actor": 2, "min": [-1, -1, -1], "max": [1, 1, 1]}]}]})";

class BrowserPicture : public ToolTest
{
protected:
    /// The query at the origin with radius 10 and margin 5 (24 pixels to a unit) drawn in View and
    /// rendered; fails the test when the browser is missing or gives no screenshot.
    std::optional<Screenshot> Render(const std::string& View)
    {
        const std::optional<std::string> Chromium = FindChromium();
        if (!Chromium)
        {
            ADD_FAILURE() << "chromium is not installed, so the pictures cannot be rendered: the test command installs "
                             "it (scripts/install-deps.sh chromium)";
            return std::nullopt;
        }
        const std::string World = Write("world.json", WorldText);
        const std::string Svg = (Folder / (View + ".svg")).string();
        const ToolRun Run = Tool({"query", "--world", World, "--at", "0,0,0", "--radius", "10", "--margin", "5",
                                  "--view", View, "--svg", Svg});
        if (Run.ExitCode != 0)
        {
            ADD_FAILURE() << "radius-check failed: " << Run.Err;
            return std::nullopt;
        }
        const std::string Png = (Folder / (View + ".png")).string();
        const std::string Command = "'" + *Chromium + "' --headless --no-sandbox --disable-gpu --hide-scrollbars " +
                                    "--force-device-scale-factor=1 --user-data-dir='" + (Folder / "profile").string() +
                                    "' --window-size=" + std::to_string(PictureWidth) + "," +
                                    std::to_string(PictureHeight) + " --screenshot='" + Png + "' 'file://" + Svg +
                                    "' > '" + (Folder / "chromium.log").string() + "' 2>&1";
        const int Status = std::system(Command.c_str());
        std::optional<Screenshot> Shot = ReadPng(Png);
        if (!Shot)
        {
            ADD_FAILURE() << "chromium (exit status " << Status
                          << ") gave no readable screenshot: " << ReadFile(Folder / "chromium.log");
            return std::nullopt;
        }
        EXPECT_EQ(Shot->Width, PictureWidth);
        EXPECT_EQ(Shot->Height, PictureHeight);
        return Shot;
    }
};

const Rgb Quay{0x1f, 0x77, 0xb4}; // the first section's colour
const Rgb Raft{0xff, 0x7f, 0x0e}; // the second's

TEST_F(BrowserPicture, TopViewShowsTheHitsTheSphereAndEmptySpace)
{
    const std::optional<Screenshot> Shot = Render("top");
    ASSERT_TRUE(Shot);
    // The crate, x 1 .. 3 and y -1 .. 1: pixels 404 .. 452 and 396 .. 444; its rank number sits in the
    // middle, so look near a corner.
    EXPECT_TRUE(Near(Shot->At(410, 402), OverWhite(Quay, 0.6))) << "the nearest hit";
    EXPECT_TRUE(Near(Shot->At(446, 438), OverWhite(Quay, 0.6))) << "the nearest hit";
    // The buoy: a diamond about (0, -6), 34 pixels from its centre to each corner.
    EXPECT_TRUE(
        Near(Shot->At(static_cast<int>(CentreX) + 12, static_cast<int>(CentreY) + 6 * 24), OverWhite(Raft, 0.6)))
        << "the second hit, in the turned section";
    EXPECT_TRUE(
        Near(Shot->At(static_cast<int>(CentreX) + 24, static_cast<int>(CentreY) + 6 * 24 + 24), Rgb{255, 255, 255}))
        << "outside the diamond's corner";
    // The sphere's outline at 240 pixels from the centre, on every side.
    for (const auto& [DX, DY] : std::vector<std::pair<int, int>>{{240, 0}, {-240, 0}, {0, 240}, {0, -240}})
    {
        int Darkest = 255;
        for (int k = -2; k <= 2; ++k)
        {
            const int X = static_cast<int>(CentreX) + DX + (DY == 0 ? k : 0);
            const int Y = static_cast<int>(CentreY) + DY + (DX == 0 ? k : 0);
            Darkest = std::min(Darkest, Brightness(Shot->At(X, Y)));
        }
        EXPECT_LT(Darkest, 90) << "the sphere's outline at (" << DX << ", " << DY << ") from the centre";
        // Nothing 12 pixels inside or outside it there.
        const int InX = static_cast<int>(CentreX) + DX - (DX > 0 ? 12 : DX < 0 ? -12 : 0);
        const int InY = static_cast<int>(CentreY) + DY - (DY > 0 ? 12 : DY < 0 ? -12 : 0);
        EXPECT_GT(Brightness(Shot->At(InX, InY)), 245) << "inside the outline at (" << DX << ", " << DY << ")";
    }
    // Empty world: inside the sphere away from every box, and the drawing's far corner.
    EXPECT_TRUE(Near(Shot->At(300, 300), Rgb{255, 255, 255}, 3));
    EXPECT_TRUE(Near(Shot->At(60, 100), Rgb{255, 255, 255}, 3));
    EXPECT_TRUE(Near(Shot->At(700, 700), Rgb{255, 255, 255}, 3));
}

TEST_F(BrowserPicture, FrontViewShowsTheNearestHitWhereItsBoxIs)
{
    const std::optional<Screenshot> Shot = Render("front");
    ASSERT_TRUE(Shot);
    // Seen from the front (X right, Z up) the crate spans the same pixels: z runs -1 .. 1 as y did. Its
    // left part lies over the buoy (1.41 wide in X), so look at its right side.
    EXPECT_TRUE(Near(Shot->At(446, 438), OverWhite(Quay, 0.6)));
    // The buoy now lies behind the sphere's centre (y -6 is depth): its box, 1.41 wide in X and 1 high
    // in Z, sits on the centre, under the crosshair; next to the crosshair it shows the raft's colour.
    EXPECT_TRUE(Near(Shot->At(static_cast<int>(CentreX) - 20, static_cast<int>(CentreY) + 14), OverWhite(Raft, 0.6)));
    // Where the top view showed the buoy, the front view is empty.
    EXPECT_TRUE(
        Near(Shot->At(static_cast<int>(CentreX) + 12, static_cast<int>(CentreY) + 6 * 24), Rgb{255, 255, 255}, 3));
}
} // namespace
