// Replays every stored input of one fuzz target through the target's entry, one test per file: its
// seed corpus (XARC_FUZZ_CORPUS_DIR) and the inputs of its past findings (XARC_FUZZ_REGRESSION_DIR).
// An input fails its test the way it would fail under libFuzzer: an abort, a failed check of the
// module or a sanitizer report ends the program.

#include "FuzzTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/// One stored input; printed by its file name.
struct StoredFile
{
    fs::path Path;
};

void PrintTo(const StoredFile& File, std::ostream* Out)
{
    *Out << File.Path.filename().string();
}

/// The stored inputs, sorted: every regular file of both folders except notes (".md") and hidden files.
std::vector<StoredFile> StoredInputs()
{
    std::vector<StoredFile> Inputs;
    for (const char* Folder : {XARC_FUZZ_CORPUS_DIR, XARC_FUZZ_REGRESSION_DIR})
    {
        if (!fs::is_directory(Folder))
        {
            continue;
        }
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        {
            const std::string Name = Entry.path().filename().string();
            if (Entry.is_regular_file() && Name.front() != '.' && Entry.path().extension() != ".md")
            {
                Inputs.push_back({Entry.path()});
            }
        }
    }
    std::sort(Inputs.begin(), Inputs.end(), [](const StoredFile& A, const StoredFile& B) { return A.Path < B.Path; });
    return Inputs;
}

/// "seed_<file>" or "regression_<file>", with every character a test name cannot hold made '_'.
std::string TestName(const fs::path& Input)
{
    const bool bRegression = Input.parent_path() == fs::path(XARC_FUZZ_REGRESSION_DIR);
    std::string Name = (bRegression ? "regression_" : "seed_") + Input.filename().string();
    std::replace_if(
        Name.begin(), Name.end(), [](char C) { return std::isalnum(static_cast<unsigned char>(C)) == 0; }, '_');
    return Name;
}

class StoredInput : public testing::TestWithParam<StoredFile>
{
protected:
    static void SetUpTestSuite() { LLVMFuzzerInitialize(nullptr, nullptr); }
};

TEST_P(StoredInput, RunsCleanly)
{
    std::ifstream In(GetParam().Path, std::ios::binary);
    ASSERT_TRUE(In) << "cannot read " << GetParam().Path;
    const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    EXPECT_EQ(LLVMFuzzerTestOneInput(Bytes.data(), Bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, StoredInput, testing::ValuesIn(StoredInputs()),
                         [](const testing::TestParamInfo<StoredFile>& Info) { return TestName(Info.param.Path); });

TEST(StoredInputs, TheSeedCorpusIsThere)
{
    const std::vector<StoredFile> Inputs = StoredInputs();
    EXPECT_TRUE(
        std::any_of(Inputs.begin(), Inputs.end(),
                    [](const StoredFile& File) { return File.Path.parent_path() == fs::path(XARC_FUZZ_CORPUS_DIR); }))
        << "no seed in " << XARC_FUZZ_CORPUS_DIR;
}
} // namespace
