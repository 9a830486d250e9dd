// Fixed scenes run through the built module: every build (Linux, Windows) must leave exactly the
// expected output bytes and send exactly the expected messages.

#include "SceneFile.h"
#include "TestSupport.h"

#include <string>

namespace
{
std::vector<std::filesystem::path> AllScenes()
{
    return xscene::ListScenes(XARC_SCENE_DIR);
}

class SceneTest : public testing::TestWithParam<std::filesystem::path>
{
};

TEST_P(SceneTest, OutputAndMessagesMatchTheExpectation)
{
    xscene::Scene Scene = xscene::LoadScene(GetParam());
    ASSERT_TRUE(Scene.Blocks.contains(xscene::ExpectedBlockName))
        << GetParam().filename().string() << " has no expectation: run scene_regenerate";
    const xscene::SceneBlock& Expected = Scene.Block(xscene::ExpectedBlockName);
    const std::vector<std::uint8_t> ExpectedBytes(Expected.Data(), Expected.Data() + Expected.Size());

    const xscene::SceneResult Result = xscene::RunScene(Scene, XARC_MODULE_PATH);
    EXPECT_TRUE(Result.Output == ExpectedBytes) << xscene::DescribeDifferences(ExpectedBytes, Result.Output);
    EXPECT_EQ(Result.Messages, Scene.ExpectedMessages);
}

// Running a scene twice gives the same bytes: nothing in the output depends on where blocks lie or
// on what an earlier job left behind.
TEST_P(SceneTest, RunsAreRepeatable)
{
    xscene::Scene First = xscene::LoadScene(GetParam());
    xscene::Scene Second = xscene::LoadScene(GetParam());
    const xscene::SceneResult A = xscene::RunScene(First, XARC_MODULE_PATH);
    const xscene::SceneResult B = xscene::RunScene(Second, XARC_MODULE_PATH);
    EXPECT_TRUE(A.Output == B.Output) << xscene::DescribeDifferences(A.Output, B.Output);
    EXPECT_EQ(A.Messages, B.Messages);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneTest, testing::ValuesIn(AllScenes()),
                         [](const testing::TestParamInfo<std::filesystem::path>& Info) {
                             std::string Name = Info.param.stem().string();
                             for (char& Character : Name)
                             {
                                 Character = std::isalnum(static_cast<unsigned char>(Character)) ? Character : '_';
                             }
                             return Name;
                         });
} // namespace
