/*
 * Runs one radius query through the loaded module and formats sections for messages.
 * CheckQueryAgainstWorld rejects a query whose relative section is not in the world before
 * anything runs. RunQuery routes the module's messages to a capturing sink around the job, so the
 * texts from that run end up in the answer and, when asked, in the job capture.
 */
#include "QueryRun.h"

#include "DisplayText.h"

#include "MessageSinks.h"
#include "ToolErrors.h"

#include <algorithm>

namespace radiuscheck
{
std::string SectionList(const xworld::World& Where)
{
    std::vector<INT> Indices;
    for (const xworld::Section& Each : Where.Sections)
    {
        Indices.push_back(Each.Index);
    }
    // Sorted so the list reads in index order whatever order Where.Sections holds.
    std::sort(Indices.begin(), Indices.end());
    std::string Out;
    for (const INT Index : Indices)
    {
        Out += (Out.empty() ? "" : ", ") + std::to_string(Index);
    }
    return Out.empty() ? "none" : Out;
}

std::string SectionLabel(const xworld::World& Where, INT Index)
{
    const xworld::Section* Found = xworld::FindSection(Where, Index);
    return std::to_string(Index) +
           (Found != nullptr && !Found->Name.empty() ? " (" + Shortened(Found->Name, 48) + ")" : "");
}

void CheckQueryAgainstWorld(const xworld::World& Where, const xhost::RadiusQuery& Query, const std::string& WorldName)
{
    if (xworld::FindSection(Where, Query.FloatingSectionCheckIsRelativeTo) == nullptr)
    {
        throw InputError("--relative-to: section " + std::to_string(Query.FloatingSectionCheckIsRelativeTo) +
                         " is not in " + WorldName + " (its sections: " + SectionList(Where) + ")");
    }
}

QueryAnswer RunQuery(const xhost::LoadedModule& Module, const xgame::BuiltWorld& Built, const xhost::RadiusQuery& Query,
                     xhost::JobCapture* Capture)
{
    QueryAnswer Answer;
    Answer.Query = Query;
    Answer.Output = std::make_unique<xhost::JobOutput>();
    Module.InstallSink(&xhost::CapturingSink);
    // Taking and discarding what is captured before the job leaves only this job's texts for the
    // later take.
    xhost::TakeCapturedMessages();
    xhost::RunRadiusCheckJob(Module, xhost::WorldInputs{&Built.Manager(), Built.Matrices()}, Query, Answer.Output->List,
                             nullptr, Capture);
    Answer.Messages = xhost::TakeCapturedMessages();
    if (Capture != nullptr)
    {
        // The capture is completed only after the messages are taken, because it is completed with
        // them.
        xhost::CompleteCapture(*Capture, Answer.Messages);
    }
    return Answer;
}
} // namespace radiuscheck
