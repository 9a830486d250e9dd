// radius-check capture-text: a capture written in the scene language, to read, edit by hand and keep
// as a regression scene.

#include "CaptureFiles.h"
#include "Commands.h"
#include "DisplayText.h"
#include "SceneCapture.h"
#include "SceneFile.h"
#include "ToolErrors.h"

#include <filesystem>

namespace radiuscheck
{
int RunCaptureTextCommand(const CaptureTextOptions& Options, std::ostream& Out)
{
    const xhost::JobCapture Capture = ReadCaptureFile(Options.File);
    try
    {
        Out << xscene::CaptureToScene(Capture, Displayable(std::filesystem::path(Options.File).filename().string()));
    }
    catch (const xscene::SceneError& Error)
    {
        throw InputError(Displayable(Options.File) + ": cannot be written as a scene: " + Error.what());
    }
    return ExitOk;
}
} // namespace radiuscheck
