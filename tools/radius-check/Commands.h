#pragma once
// The tool's commands. Each writes its report to Out, throws InputError for bad input and any other
// exception for other failures, and returns the exit code.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace radiuscheck
{
struct DemoOptions
{
    std::string Module;    ///< module file; empty: found by FindModulePath
    std::string SaveWorld; ///< when set, also write the demo's world to this file
    std::string SvgDir;    ///< when set, write a picture of every demo query into this folder
};

struct QueryOptions
{
    std::string Module;
    std::string World;
    std::string At;
    std::string Radius;
    std::string RelativeTo = "0";
    std::string Group = "0";
    std::string Owner = "0";
    std::string Channels = "0xffffffff";
    bool bSecondaryGroups = false;
    bool bNoSectionTransform = false;
    bool bJson = false;
    bool bExplain = false;        ///< what the walk did in each section
    std::vector<std::string> Why; ///< actors (ids or names) to explain component by component
    std::string Svg;              ///< when set, draw the query to this file
    std::string View = "top";     ///< top, front or side
    std::string Margin;           ///< around the sphere in the picture; empty: half the radius
    bool bNodes = false;          ///< draw the loose boxes of the nodes the walk visited
    std::string Capture;          ///< when set, write the job that ran to this capture file
};

struct ReplayOptions
{
    std::string File; ///< a capture file, or a folder of *.capture files
    std::string Module;
    std::string Against; ///< when set, a second module compared with the first, byte for byte
    bool bJson = false;
};

struct CaptureTextOptions
{
    std::string File;
};

struct CheckOptions
{
    std::string World;
    std::string Svg; ///< when set, draw each section's octree to this file
};

struct GenerateOptions
{
    std::string Sections = "8";
    std::string Components = "10000";
    std::string Seed = "1";
    std::string Output;
};

struct BenchOptions
{
    std::string Module;
    std::string World;
    std::string Queries = "100000";
    std::string Threads = "0";
    std::string Radius = "10";
    std::string Seed = "1";
    std::string Trace;
    /// "N" and "DIR": keep the N slowest jobs of the run as captures in DIR; empty for none.
    std::vector<std::string> CaptureSlowest;
    /// Percentage of the components moved before each batch of queries; none when the option is not given
    /// (an empty text given is refused like any other that is not a number).
    std::optional<std::string> Churn;
};

int RunDemoCommand(const DemoOptions& Options, std::ostream& Out);
int RunQueryCommand(const QueryOptions& Options, std::ostream& Out);
/// Exit 0 when the replay gives the same bytes, 1 when it differs or the job stops, 2 for a bad file.
int RunReplayCommand(const ReplayOptions& Options, std::ostream& Out);
int RunCaptureTextCommand(const CaptureTextOptions& Options, std::ostream& Out);
int RunCheckCommand(const CheckOptions& Options, std::ostream& Out);
int RunGenerateCommand(const GenerateOptions& Options, std::ostream& Out);
/// Progress goes to standard error while it runs.
int RunBenchCommand(const BenchOptions& Options, std::ostream& Out);
} // namespace radiuscheck
