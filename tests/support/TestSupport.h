#pragma once
// Helpers shared by the tests: expected sink output of a failed check, and routing the in-process
// module's messages to standard error so death tests can read them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>
#include <set>
#include <string>

namespace xtest
{
/// What the standard-error sink prints for these texts: each text followed by a line break.
inline std::string SinkLines(std::initializer_list<std::string> Texts)
{
    std::string Joined;
    for (const std::string& Text : Texts)
    {
        Joined += Text;
        Joined += '\n';
    }
    return Joined;
}

/// Routes the statically linked module's messages to standard error (one line per text).
void InstallStderrSinkInProcess();
/// Switches the statically linked module's messages off.
void RemoveSinkInProcess();

/// Matches a process ended by the breakpoint trap of a failed check: SIGTRAP, or on Windows the
/// unhandled breakpoint exception, whose code becomes the exit code.
inline auto KilledByTrap()
{
#if defined(_WIN32)
    return testing::ExitedWithCode(static_cast<int>(0x80000003u)); // EXCEPTION_BREAKPOINT
#else
    return testing::KilledBySignal(SIGTRAP);
#endif
}

/// The names a shared library file exports: its dynamic symbols, or on Windows its export table.
std::set<std::string> ExportedNames(const std::string& LibraryPath);
} // namespace xtest

/// The statement must end in a failed check whose two lines are exactly First and Second.
#define EXPECT_CHECK_FAILS(Statement, First, Second)                                                                   \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            xtest::InstallStderrSinkInProcess();                                                                       \
            Statement;                                                                                                 \
        },                                                                                                             \
        xtest::KilledByTrap(), testing::Eq(xtest::SinkLines({First, Second})))
