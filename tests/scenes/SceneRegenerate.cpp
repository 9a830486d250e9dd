// scene_regenerate [SCENE...]: runs each scene (default: every scene in the source tree) through the
// Linux module and rewrites the scene's expectation, below its marker line, from what the job left.
// Run it when the job's results change on purpose, then review the diff of tests/scenes.

#include "OutputFile.h"
#include "SceneFile.h"

#include <cstdio>
#include <exception>
#include <sstream>

int main(int ArgumentCount, char** Arguments)
{
    std::vector<std::filesystem::path> Paths;
    for (int i = 1; i < ArgumentCount; ++i)
    {
        Paths.emplace_back(Arguments[i]);
    }
    try
    {
        if (Paths.empty())
        {
            Paths = xscene::ListScenes(XARC_SCENE_DIR);
        }
        for (const std::filesystem::path& Path : Paths)
        {
            xscene::Scene Scene = xscene::LoadScene(Path);
            const xscene::SceneResult Result = xscene::RunScene(Scene, XARC_MODULE_PATH);
            std::ostringstream Text;
            Text << Scene.Inputs << xscene::FormatExpectation(Result);
            xfiles::WriteWholeFile(Path.string(), Text.str());
            // The file must read back as what was just seen.
            xscene::Scene Check = xscene::LoadScene(Path);
            const xscene::SceneBlock& Expected = Check.Block(xscene::ExpectedBlockName);
            if (std::vector<std::uint8_t>(Expected.Data(), Expected.Data() + Expected.Size()) != Result.Output ||
                Check.ExpectedMessages != Result.Messages)
            {
                std::fprintf(stderr, "%s: the written expectation does not read back\n", Path.string().c_str());
                return 1;
            }
            std::printf("%s: %zu output bytes, %zu messages\n", Path.string().c_str(), Result.Output.size(),
                        Result.Messages.size());
        }
    }
    catch (const std::exception& Error)
    {
        std::fprintf(stderr, "scene_regenerate: %s\n", Error.what());
        return 1;
    }
    return 0;
}
