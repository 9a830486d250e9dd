// radius-check: the actor radius check from the command line. Runs the job module on a built-in
// harbour or on a world file, checks world files, writes random ones and measures throughput.

#include "Commands.h"
#include "DisplayText.h"
#include "OutputFile.h"
#include "ToolErrors.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <new>

namespace
{
using namespace radiuscheck;

/// Longest message printed whole; anything longer (an argument the parser echoes, say) is cut.
constexpr std::size_t MaxMessageBytes = 2000;

// Returns Code so callers can return Fail(...) straight from main.
int Fail(int Code, const std::string& Message)
{
    // Standard output is flushed first, so the normal output printed so far appears before the
    // error line.
    std::cout.flush();
    // One line whatever the message echoes: no raw newline or terminal escape gets through.
    std::cerr << "radius-check: " << Shortened(Message, MaxMessageBytes) << '\n';
    return Code;
}
} // namespace

int main(int argc, char** argv)
{
    CLI::App App{"radius-check: which actors have collision components within a sphere? Runs the actor radius\n"
                 "check job module on a built-in harbour (demo, the default) or on a world file of your own.",
                 "radius-check"};
    App.set_version_flag("--version", "radius-check " XARC_VERSION);
    // Zero or one subcommand. With none, main falls through to the demo.
    App.require_subcommand(0, 1);

    // Each options struct is bound by reference and filled by App.parse. capture_default_str shows
    // a field's starting value in the help as its default.
    DemoOptions Demo;
    CLI::App* DemoCommand =
        App.add_subcommand("demo", "Run a handful of telling queries on the built-in harbour world");
    DemoCommand->add_option("--module", Demo.Module,
                            "The job module file (default: beside the tool, else the build's)");
    DemoCommand->add_option("--save-world", Demo.SaveWorld, "Also write the harbour world to this file");
    DemoCommand->add_option("--svg-dir", Demo.SvgDir,
                            "Write a picture of every query (query-1.svg, ...) into this folder");

    QueryOptions Query;
    CLI::App* QueryCommand = App.add_subcommand("query", "Run one query on a world file and print what it found");
    // A missing required option makes parse throw a CLI::ParseError, which ends in exit code 2.
    QueryCommand->add_option("--world", Query.World, "World file (JSON)")->required();
    QueryCommand->add_option("--at", Query.At, "Centre of the sphere, X,Y,Z in the space of the --relative-to section")
        ->required();
    QueryCommand->add_option("--radius", Query.Radius, "Radius of the sphere (0 or more)")->required();
    QueryCommand->add_option("--relative-to", Query.RelativeTo, "Section whose space --at and the results are in")
        ->capture_default_str();
    QueryCommand->add_option("--group", Query.Group, "Collision group of the query, 0 .. 28")->capture_default_str();
    QueryCommand->add_option("--owner", Query.Owner, "Owner id: components with this owner id are skipped (0: none)")
        ->capture_default_str();
    QueryCommand->add_option("--channels", Query.Channels, "Channel mask (decimal or 0x hexadecimal)")
        ->capture_default_str();
    QueryCommand->add_flag("--secondary-groups", Query.bSecondaryGroups, "Use the secondary collision group matrix");
    QueryCommand->add_flag("--no-section-transform", Query.bNoSectionTransform,
                           "Query every section in the caller's space (no section matrices)");
    QueryCommand->add_flag("--json", Query.bJson, "Print the answer as JSON");
    QueryCommand->add_option("--module", Query.Module, "The job module file");
    QueryCommand->add_flag(
        "--explain", Query.bExplain,
        "Also tell, per section, what the walk did: nodes visited, components tested, turned away by\n"
        "each rule of the filter, hits offered, kept and dropped");
    // Each --why takes a single value, so several actors need the option repeated, as the help
    // text says.
    QueryCommand
        ->add_option("--why", Query.Why,
                     "Tell what decided each component of this actor (an id, or a name from the world file);\n"
                     "may be given several times")
        ->allow_extra_args(false);
    QueryCommand->add_option("--svg", Query.Svg, "Draw the query to this SVG file");
    QueryCommand
        ->add_option("--view", Query.View, "The picture's view: top (X right, Y up), front (X, Z) or side (Y, Z)")
        ->capture_default_str();
    QueryCommand->add_option("--margin", Query.Margin,
                             "Room around the sphere in the picture (default: half the radius)");
    QueryCommand->add_flag("--nodes", Query.bNodes, "Draw the loose boxes of the octree nodes the walk visited");
    QueryCommand->add_option("--capture", Query.Capture,
                             "Also write the job as it ran to this capture file (radius-check replay runs it again)");

    ReplayOptions Replay;
    CLI::App* ReplayCommand = App.add_subcommand(
        "replay", "Run a captured job again and compare with what was recorded (exit 0 same, 1 different, 2 bad file)");
    ReplayCommand->add_option("file", Replay.File, "A capture file, or a folder: every *.capture in it")->required();
    ReplayCommand->add_option("--module", Replay.Module, "The job module file");
    ReplayCommand->add_option("--against", Replay.Against,
                              "A second module file: compare the two modules' output on each capture, byte for byte");
    ReplayCommand->add_flag("--json", Replay.bJson, "Print the report as JSON");

    CaptureTextOptions CaptureText;
    CLI::App* CaptureTextCommand = App.add_subcommand(
        "capture-text", "Print a capture in the scene language (to read, edit, and keep as a regression scene)");
    CaptureTextCommand->add_option("file", CaptureText.File, "A capture file")->required();

    CheckOptions Check;
    CLI::App* CheckCommand =
        App.add_subcommand("check", "Build a world file and validate every octree, slot and matrix");
    CheckCommand->add_option("--world", Check.World, "World file (JSON)")->required();
    CheckCommand->add_option("--svg", Check.Svg,
                             "Draw each section's octree (node cubes by depth, components) to this SVG file");

    GenerateOptions Generate;
    CLI::App* GenerateCommand = App.add_subcommand("generate", "Write a random world file for trials and benchmarks");
    GenerateCommand->add_option("--sections", Generate.Sections, "Number of sections, 1 .. 128")->capture_default_str();
    GenerateCommand->add_option("--components", Generate.Components, "Number of components in all")
        ->capture_default_str();
    GenerateCommand->add_option("--seed", Generate.Seed, "Random seed: the same seed gives the same world")
        ->capture_default_str();
    GenerateCommand->add_option("-o,--output", Generate.Output, "File to write")->required();

    BenchOptions Bench;
    CLI::App* BenchCommand =
        App.add_subcommand("bench", "Run many queries on a pool of threads; throughput and latency");
    BenchCommand->add_option("--world", Bench.World, "World file (JSON)")->required();
    BenchCommand->add_option("--queries", Bench.Queries, "Number of queries")->capture_default_str();
    BenchCommand->add_option("--threads", Bench.Threads, "Job threads (0: one per hardware thread)")
        ->capture_default_str();
    BenchCommand->add_option("--radius", Bench.Radius, "Radius of every query")->capture_default_str();
    BenchCommand->add_option("--seed", Bench.Seed, "Random seed of the queries")->capture_default_str();
    BenchCommand->add_option("--trace", Bench.Trace,
                             "Write a Chrome trace-event file of every job (Perfetto, chrome://tracing)");
    BenchCommand->add_option("--module", Bench.Module, "The job module file");
    BenchCommand
        ->add_option("--capture-slowest", Bench.CaptureSlowest,
                     "N DIR: keep the N slowest jobs of the run as captures in the folder DIR (radius-check replay)")
        ->expected(2);
    BenchCommand->add_option("--churn", Bench.Churn,
                             "P: move P percent (0 .. 100) of the components before each batch of 4096 queries, "
                             "in dynamic octrees, and report the update time per batch");
    BenchCommand->footer(
        "Cost: memory stays at about 36 MB beside the world, whatever --queries is (queries are drawn and\n"
        "run 4096 at a time; latencies are kept in a histogram: percentiles within 0.4%, min, max and mean\n"
        "exact). --trace streams the jobs' telemetry to the file as the run goes: about 4 MB more memory and\n"
        "about 230 bytes per query on disk. A world takes about seven times its file's size to read.\n"
        "--churn: each moved component takes one random step of up to S on each axis, S the median of the\n"
        "components' largest half-sizes (a component moves about its own size per batch); the moves and the\n"
        "publish of every octree are timed per batch.");

    // Help and version requests arrive as exceptions. App.exit prints the text and returns the
    // exit code.
    try
    {
        App.parse(argc, argv);
    }
    catch (const CLI::CallForHelp& Help)
    {
        return App.exit(Help);
    }
    catch (const CLI::CallForAllHelp& Help)
    {
        return App.exit(Help);
    }
    catch (const CLI::CallForVersion& Version)
    {
        return App.exit(Version);
    }
    catch (const CLI::ParseError& Error)
    {
        // Any other parse failure is bad input, with a hint to run --help.
        return Fail(ExitBadInput, std::string(Error.what()) + " (run radius-check --help)");
    }

    try
    {
        // At most one subcommand can be set, so the order of these tests does not matter. "demo"
        // is never tested: given or not, it reaches RunDemoCommand.
        if (*QueryCommand)
        {
            return RunQueryCommand(Query, std::cout);
        }
        if (*ReplayCommand)
        {
            return RunReplayCommand(Replay, std::cout);
        }
        if (*CaptureTextCommand)
        {
            return RunCaptureTextCommand(CaptureText, std::cout);
        }
        if (*CheckCommand)
        {
            return RunCheckCommand(Check, std::cout);
        }
        if (*GenerateCommand)
        {
            return RunGenerateCommand(Generate, std::cout);
        }
        if (*BenchCommand)
        {
            return RunBenchCommand(Bench, std::cout);
        }
        return RunDemoCommand(Demo, std::cout);
    }
    catch (const InputError& Error)
    {
        return Fail(ExitBadInput, Error.what());
    }
    catch (const std::bad_alloc&)
    {
        return Fail(ExitFailure, "out of memory");
    }
    catch (const xfiles::OutputPathError& Error)
    {
        return Fail(ExitBadInput, Error.what());
    }
    catch (const xfiles::WriteError& Error)
    {
        return Fail(ExitFailure, Error.what());
    }
    catch (const std::exception& Error)
    {
        // Everything else, including a builder refusal, exits with code 1.
        return Fail(ExitFailure, Error.what());
    }
}
