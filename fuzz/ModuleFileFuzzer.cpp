// Module-file fuzz target: any bytes go through both checks of module files; nothing is loaded. Each
// check passes the bytes or names one problem in one plain line, and reads only inside them (a read
// the check itself finds outside throws; AddressSanitizer sees the rest). Bytes one check passes the
// other refuses and still pass with a byte appended; a cut names the input's true length.

#include "FuzzTarget.h"

#include "ModuleFileCheck.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace
{
void CheckVerdict(const std::string& Check, const xhost::ModuleFileProblem& Problem, std::size_t Size)
{
    if (!Problem)
    {
        return;
    }
    if (Problem->empty() || !std::all_of(Problem->begin(), Problem->end(), [](char C) { return C >= ' ' && C <= '~'; }))
    {
        xfuzz::Fail("a verdict that is not one plain line", Check + ": " + *Problem + "\n");
    }
    if (Problem->starts_with("the file is cut short: ") && !Problem->ends_with(" of " + std::to_string(Size)))
    {
        xfuzz::Fail("a cut that does not name the file's length", Check + ": " + *Problem + "\n");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::span<const std::uint8_t> Bytes(Data, Size);
    const xhost::ModuleFileProblem Elf = xhost::FindElfModuleProblem(Bytes);
    const xhost::ModuleFileProblem Pe = xhost::FindPeModuleProblem(Bytes);
    CheckVerdict("ELF", Elf, Size);
    CheckVerdict("PE", Pe, Size);
    if (!Elf && !Pe)
    {
        xfuzz::Fail("bytes that pass as an ELF and as a PE module", "");
    }
    if (!Elf || !Pe)
    {
        std::vector<std::uint8_t> Longer(Bytes.begin(), Bytes.end());
        Longer.push_back(0);
        if ((!Elf && xhost::FindElfModuleProblem(Longer)) || (!Pe && xhost::FindPeModuleProblem(Longer)))
        {
            xfuzz::Fail("a module refused once a byte is appended", "");
        }
    }
    return 0;
}
