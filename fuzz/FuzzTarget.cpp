/*
 * Turns a breakpoint trap from a failed module check, and each failed check of a target, into an
 * abort with a message on standard error.
 */
#include "FuzzTarget.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace xfuzz
{
namespace
{
void OnTrap(int)
{
    static constexpr char Text[] =
        "fuzz target: a check of the module failed (breakpoint trap); its two lines are above\n";
    // Only write is used inside the handler, because stdio calls are not async-signal-safe; sizeof
    // minus one leaves out the terminating null.
    [[maybe_unused]] const ssize_t Written = write(STDERR_FILENO, Text, sizeof(Text) - 1);
    std::abort();
}
} // namespace

void AbortOnTrap()
{
    struct sigaction Action = {};
    Action.sa_handler = &OnTrap;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGTRAP, &Action, nullptr);
}

void Fail(const std::string& What, const std::string& Details)
{
    std::fprintf(stderr, "fuzz target: %s\n%s", What.c_str(), Details.c_str());
    std::fflush(stderr);
    std::abort();
}
} // namespace xfuzz
