// radius-check replay: a captured job run again in memory of its own (in a child process), its
// answer printed as query prints it and compared with what was recorded, or with a second build of
// the module; given a folder, every capture in it.

#include "CaptureComparison.h"
#include "CaptureFiles.h"
#include "Commands.h"
#include "DisplayText.h"
#include "ModuleLocation.h"
#include "NumberText.h"
#include "ReplayChild.h"
#include "ResultOutput.h"
#include "ToolErrors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace radiuscheck
{
namespace
{
// Compared with path::extension, which includes the dot, so only names ending in .capture are
// listed.
constexpr const char* CaptureExtension = ".capture";

/// The query the captured parameter block describes, when the block lies within the descriptor.
bool CapturedQuery(const xhost::JobCapture& Capture, xhost::RadiusQuery& Query)
{
    // The descriptor lies at DescriptorOffset in its block. The header is copied out with memcpy
    // rather than read in place, so the bytes need no particular alignment.
    const std::uint8_t* Descriptor = Capture.Blocks[Capture.DescriptorBlock].Bytes.data() + Capture.DescriptorOffset;
    XJobDescriptorHeader Header;
    std::memcpy(&Header, Descriptor, sizeof(Header));
    // The parameter block follows the IO and RO entries inside UserData, 16 bytes each: with 2 IO
    // entries and 1 RO entry it starts 48 bytes in. The sum is taken in 64 bits so large counts
    // cannot wrap.
    const std::uint64_t Offset = (std::uint64_t{Header.NumIOEntries} + Header.NumROEntries) * 16;
    // A block that would run past the end of UserData is not decoded, and callers then do without
    // the query.
    if (Offset + sizeof(FXActorRadiusCheckParams) > sizeof(XJobDescriptor::UserData))
    {
        return false;
    }
    FXActorRadiusCheckParams Params;
    std::memcpy(static_cast<void*>(&Params), Descriptor + offsetof(XJobDescriptor, UserData) + Offset, sizeof(Params));
    Query.Location = Params.Location;
    Query.Radius = Params.Radius;
    Query.CollisionGroup = Params.FilterInfo.CollisionGroup;
    Query.OwnerId = Params.FilterInfo.OwnerId();
    Query.ChannelMask = Params.FilterInfo.ChannelMask;
    Query.CheckFlags = Params.CheckFlags;
    Query.FloatingSectionCheckIsRelativeTo = Params.FloatingSectionCheckIsRelativeTo;
    return true;
}

/// What in the capture makes the job stop, where a record can be named: the descriptor's output size,
/// the parameter block's fields, else what the host-side walk of the job's rules refuses. Empty when
/// nothing can be named.
std::string FailingRecord(const xhost::JobCapture& Capture)
{
    // The checks run in a fixed order and the first that fails is named: the output size, then the
    // decoded parameters, and only if all of these pass, the walk in a child process.
    const std::uint8_t* Descriptor = Capture.Blocks[Capture.DescriptorBlock].Bytes.data() + Capture.DescriptorOffset;
    XJobDescriptorHeader Header;
    std::memcpy(&Header, Descriptor, sizeof(Header));
    if (Header.OutputBufferSize != sizeof(FXActorRadiusCheckResultList))
    {
        return "the descriptor's OutputBufferSize is " + std::to_string(Header.OutputBufferSize) +
               "; the output list takes " + std::to_string(sizeof(FXActorRadiusCheckResultList)) + " bytes";
    }
    xhost::RadiusQuery Query;
    // Parameters that cannot be decoded give an empty cause rather than a guess.
    if (!CapturedQuery(Capture, Query))
    {
        return "";
    }
    // A capture with no output block is reported as a null ResultListAddress.
    if (Capture.OutputBlock == xhost::NoBlock)
    {
        return "the parameter block's ResultListAddress is null";
    }
    const XVector3& At = Query.Location;
    if (!std::isfinite(At.X) || !std::isfinite(At.Y) || !std::isfinite(At.Z))
    {
        return "the parameter block's Location is (" + xworld::FloatText(At.X) + ", " + xworld::FloatText(At.Y) + ", " +
               xworld::FloatText(At.Z) + ")";
    }
    // The comparison is negated so that a NaN radius, for which every comparison is false, is
    // caught along with negative ones.
    if (!(Query.Radius >= 0.f))
    {
        return "the parameter block's Radius is " + xworld::FloatText(Query.Radius);
    }
    // Section indices outside 0 .. 127 are named here, before any walk is tried.
    if (Query.FloatingSectionCheckIsRelativeTo < 0 || Query.FloatingSectionCheckIsRelativeTo >= 128)
    {
        return "the parameter block's FloatingSectionCheckIsRelativeTo is " +
               std::to_string(Query.FloatingSectionCheckIsRelativeTo) + ", outside 0 .. 127";
    }
    // When every field passes, the job's rules are walked again in a child process, and what that
    // walk refuses becomes the cause.
    return WalkRefusalInChild(Capture, Query);
}

/// One capture run (and perhaps compared): what the report needs.
struct ReplayReport
{
    // PrintReport and the folder summary compare these outcome words as strings, so a new word
    // must be handled there too.
    std::string Outcome; ///< "same", "different", "replayed" (nothing recorded), "stopped", "crashed"
    ChildReplay Run;
    std::vector<std::string> Differences;
    int ExitCode = ExitOk;
    /// For a job that stopped at a failed check: the captured record behind it, where it can be named.
    std::string Cause;
};

// Compares one run with a reference. A run that stopped or did not finish fails without any
// comparison, and a null Output means nothing was recorded. Otherwise the output differences and
// the message differences are joined. Messages is dereferenced only when Output is set, and each
// caller passes Messages whenever it passes Output.
ReplayReport Compare(ChildReplay Run, const std::vector<std::uint8_t>* Output, const std::vector<std::string>* Messages,
                     const std::string& Before, const std::string& After)
{
    ReplayReport Report;
    if (Run.bStoppedAtCheck || !Run.bFinished)
    {
        Report.Outcome = Run.bStoppedAtCheck ? "stopped" : "crashed";
        Report.ExitCode = ExitFailure;
    }
    else if (Output == nullptr)
    {
        Report.Outcome = "replayed";
    }
    else
    {
        Report.Differences = DescribeOutputDifferences(*Output, Run.Output, Before, After);
        const auto MessageDifferences = DescribeMessageDifferences(*Messages, Run.Messages, Before, After);
        Report.Differences.insert(Report.Differences.end(), MessageDifferences.begin(), MessageDifferences.end());
        Report.Outcome = Report.Differences.empty() ? "same" : "different";
        Report.ExitCode = Report.Differences.empty() ? ExitOk : ExitFailure;
    }
    // Run is moved in last, after its Output and Messages have been read for the comparison.
    Report.Run = std::move(Run);
    return Report;
}

std::string StopText(const ChildReplay& Run)
{
    return Run.bStoppedAtCheck ? "the job stopped at a failed check" : Run.Ending;
}

// Builds a printable answer by copying the run's raw output bytes over the list and pairing them
// with the query decoded from the capture.
QueryAnswer AnswerOf(const xhost::RadiusQuery& Query, const ChildReplay& Run)
{
    QueryAnswer Answer;
    Answer.Query = Query;
    Answer.Output = std::make_unique<xhost::JobOutput>();
    std::memcpy(static_cast<void*>(&Answer.Output->List), Run.Output.data(), sizeof(Answer.Output->List));
    Answer.Messages = Run.Messages;
    return Answer;
}

// A run that did not finish has no list. Otherwise ArrayNum is read straight from the bytes, and a
// count below zero or above NUM_RESULTS_MAX marks the list unreadable, so it is never printed.
bool ListIsReadable(const ChildReplay& Run)
{
    if (!Run.bFinished)
    {
        return false;
    }
    std::int32_t Num;
    std::memcpy(&Num, Run.Output.data() + offsetof(FXActorRadiusCheckResultList, ArrayNum), 4);
    return Num >= 0 && Num <= XActorCheckResult::NUM_RESULTS_MAX;
}

// The capture carries no world, so an empty World is passed and actors are shown without names. A
// stopped or crashed job prints its messages and cause, and nothing more.
void PrintReport(std::ostream& Out, const xhost::JobCapture& Capture, const ReplayReport& Report,
                 const std::string& SameText)
{
    xhost::RadiusQuery Query;
    if (CapturedQuery(Capture, Query))
    {
        Out << DescribeQuery(xworld::World{}, Query) << '\n';
    }
    if (ListIsReadable(Report.Run))
    {
        PrintAnswer(Out, xworld::World{}, AnswerOf(Query, Report.Run));
    }
    if (Report.Outcome == "stopped" || Report.Outcome == "crashed")
    {
        Out << StopText(Report.Run) << (Report.Run.Messages.empty() ? "\n" : ":\n");
        for (const std::string& Line : Report.Run.Messages)
        {
            Out << "  " << Displayable(Line) << '\n';
        }
        if (!Report.Cause.empty())
        {
            Out << "in the capture: " << Displayable(Report.Cause) << '\n';
        }
        return;
    }
    if (Report.Outcome == "replayed")
    {
        Out << "nothing recorded to compare with (the capture was not completed)\n";
        return;
    }
    if (Report.Differences.empty())
    {
        Out << SameText << '\n';
        return;
    }
    // A single difference takes the singular, "1 difference:"; two give "2 differences:".
    Out << Report.Differences.size() << (Report.Differences.size() == 1 ? " difference:\n" : " differences:\n");
    for (const std::string& Line : Report.Differences)
    {
        Out << "  " << Line << '\n';
    }
}

// The answer is added only when both the list and the captured query can be read. Messages pass
// through Displayable, like the cause.
nlohmann::ordered_json ReportJson(const std::string& Path, const xhost::JobCapture& Capture, const ReplayReport& Report)
{
    nlohmann::ordered_json Json;
    Json["capture"] = Displayable(Path);
    Json["outcome"] = Report.Outcome;
    xhost::RadiusQuery Query;
    const bool bQuery = CapturedQuery(Capture, Query);
    if (ListIsReadable(Report.Run) && bQuery)
    {
        Json["answer"] = AnswerJson(xworld::World{}, AnswerOf(Query, Report.Run));
    }
    Json["differences"] = Report.Differences;
    std::vector<std::string> Messages;
    for (const std::string& Line : Report.Run.Messages)
    {
        Messages.push_back(Displayable(Line));
    }
    Json["messages"] = Messages;
    if (!Report.Cause.empty())
    {
        Json["cause"] = Displayable(Report.Cause);
    }
    return Json;
}

/// Replays one capture: against what was recorded, or against a second module.
ReplayReport ReplayOne(const xhost::JobCapture& Capture, const xhost::LoadedModule& Module,
                       const xhost::LoadedModule* Against)
{
    // The first module always runs. Without --against, that run is compared with what was
    // recorded, when the capture was completed. With --against, a first run that did not finish is
    // reported alone; otherwise the second module runs, and the first module's bytes and messages
    // are the reference.
    ChildReplay First = ReplayInChild(Module, Capture);
    ReplayReport Report;
    if (Against == nullptr)
    {
        Report = Compare(std::move(First), Capture.bCompleted ? &Capture.RecordedOutput : nullptr,
                         &Capture.RecordedMessages, "recorded", "now");
    }
    else if (!First.bFinished)
    {
        Report = Compare(std::move(First), nullptr, nullptr, "", "");
    }
    else
    {
        Report = Compare(ReplayInChild(*Against, Capture), &First.Output, &First.Messages, "module A", "module B");
    }
    // A cause is looked for only when the job stopped at a failed check, and it is read from the
    // capture, not from the run.
    if (Report.Run.bStoppedAtCheck)
    {
        Report.Cause = FailingRecord(Capture);
    }
    return Report;
}

// The error_code form of directory_iterator does not throw: a folder that cannot be opened leaves
// the loop empty and Error set, which is reported after the loop. Paths are sorted so the report
// order does not depend on the listing order.
std::vector<std::filesystem::path> CapturesIn(const std::string& Folder)
{
    std::vector<std::filesystem::path> Paths;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder, Error))
    {
        if (Entry.path().extension() == CaptureExtension)
        {
            Paths.push_back(Entry.path());
        }
    }
    if (Error)
    {
        throw InputError(Displayable(Folder) + ": cannot list: " + Error.message());
    }
    std::sort(Paths.begin(), Paths.end());
    return Paths;
}
} // namespace

int RunReplayCommand(const ReplayOptions& Options, std::ostream& Out)
{
    const xhost::LoadedModule Module = LoadModule(Options.Module);
    std::unique_ptr<xhost::LoadedModule> Against;
    if (!Options.Against.empty())
    {
        Against = std::make_unique<xhost::LoadedModule>(LoadModule(Options.Against));
    }
    const std::string SameText = Against ? "same bytes from both modules" : "same bytes as recorded";

    std::error_code Error;
    // Anything that is not a folder is taken as one capture file; a missing path is included,
    // because is_directory then gives false.
    if (!std::filesystem::is_directory(Options.File, Error))
    {
        const xhost::JobCapture Capture = ReadCaptureFile(Options.File);
        const ReplayReport Report = ReplayOne(Capture, Module, Against.get());
        if (Options.bJson)
        {
            Out << JsonText(ReportJson(Options.File, Capture, Report)) << '\n';
        }
        else
        {
            Out << Displayable(Options.File) << ": replayed with " << Displayable(FindModulePath(Options.Module))
                << (Against ? " against " + Displayable(FindModulePath(Options.Against)) : "") << '\n';
            PrintReport(Out, Capture, Report, SameText);
        }
        return Report.ExitCode;
    }

    // A folder: one line per capture, then a summary.
    const std::vector<std::filesystem::path> Paths = CapturesIn(Options.File);
    // The folder's exit code is the largest of the reports' codes, and an unreadable file sets it
    // to ExitBadInput.
    int ExitCode = ExitOk;
    std::size_t Same = 0;
    std::size_t Different = 0;
    std::size_t Stopped = 0;
    std::size_t Bad = 0;
    nlohmann::ordered_json Reports = nlohmann::ordered_json::array();
    for (const std::filesystem::path& Path : Paths)
    {
        std::string Line = Displayable(Path.filename().string()) + ": ";
        try
        {
            const xhost::JobCapture Capture = ReadCaptureFile(Path.string());
            const ReplayReport Report = ReplayOne(Capture, Module, Against.get());
            Reports.push_back(ReportJson(Path.string(), Capture, Report));
            ExitCode = std::max(ExitCode, Report.ExitCode);
            // A capture with nothing recorded is counted among the same ones in the summary.
            if (Report.Outcome == "same" || Report.Outcome == "replayed")
            {
                ++Same;
                Line += Report.Outcome == "same" ? SameText : "replayed (nothing recorded)";
            }
            else if (Report.Outcome == "different")
            {
                ++Different;
                // The outcome is "different" only when Differences is non-empty, so element 0
                // exists.
                Line += std::to_string(Report.Differences.size()) + " differences, first: " + Report.Differences[0];
            }
            else
            {
                ++Stopped;
                Line += StopText(Report.Run);
            }
        }
        catch (const InputError& Unreadable)
        {
            ++Bad;
            Line = Unreadable.what();
            Reports.push_back({{"capture", Displayable(Path.string())}, {"outcome", "unreadable"}, {"error", Line}});
            ExitCode = ExitBadInput;
        }
        if (!Options.bJson)
        {
            Out << Line << '\n';
        }
    }
    if (Options.bJson)
    {
        Out << JsonText(Reports) << '\n';
        return ExitCode;
    }
    Out << Paths.size() << " captures: " << Same << " same, " << Different << " different, " << Stopped
        << " stopped or crashed, " << Bad << " unreadable\n";
    return ExitCode;
}
} // namespace radiuscheck
