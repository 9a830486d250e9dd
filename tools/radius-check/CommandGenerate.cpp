// radius-check generate: a random world file for trials and benchmarks.

#include "Commands.h"
#include "DisplayText.h"
#include "InputParsing.h"
#include "ToolErrors.h"
#include "WorldFile.h"
#include "WorldGenerator.h"

namespace radiuscheck
{
namespace
{
/// Enough for benchmarks, and a file (about 130 bytes per component) that reads back in memory.
constexpr std::int64_t MaxGeneratedComponents = 1000000;
} // namespace

int RunGenerateCommand(const GenerateOptions& Options, std::ostream& Out)
{
    xworld::GenerateOptions Generate;
    Generate.Sections = static_cast<int>(ParseInteger("--sections", Options.Sections, 1, xworld::MaxSections));
    Generate.Components =
        static_cast<std::size_t>(ParseInteger("--components", Options.Components, 0, MaxGeneratedComponents));
    Generate.Seed = ParseUnsigned("--seed", Options.Seed, ~std::uint64_t{0});
    if (Options.Output.empty())
    {
        throw InputError("-o: no output file given");
    }
    const xworld::World Generated = xworld::GenerateWorld(Generate);
    xworld::SaveWorldFile(Generated, Options.Output);
    Out << "wrote " << Displayable(Options.Output) << ": " << Generated.Sections.size() << " sections, "
        << xworld::CountComponents(Generated) << " components (seed " << Generate.Seed << ")\n";
    return 0;
}
} // namespace radiuscheck
