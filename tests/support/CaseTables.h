#pragma once
// What every table of cases needs: the test name from the case's Name, the case printed by its Name
// in failure messages, and the first line of a failed check's message.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace xtest
{
/// Names each instance of a parameterized test after its case's Name member:
/// INSTANTIATE_TEST_SUITE_P(..., testing::ValuesIn(Cases), xtest::CaseName()).
struct CaseName
{
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& Info) const
    {
        return std::string(Info.param.Name);
    }
};

/// The first line a failed check prints: "<File>(<Line>): XJob Assertion Failed: <Text> ".
inline std::string FailedCheckLine(const std::string& File, int Line, const std::string& Text)
{
    return File + "(" + std::to_string(Line) + "): XJob Assertion Failed: " + Text + " ";
}
} // namespace xtest

/// Defines PrintTo for a case type, so a failing case shows its Name rather than its bytes. Use it in
/// the namespace of the case type.
#define XTEST_PRINT_CASE_BY_NAME(CaseType)                                                                             \
    [[maybe_unused]] void PrintTo(const CaseType& Case, std::ostream* Out)                                             \
    {                                                                                                                  \
        *Out << Case.Name;                                                                                             \
    }
