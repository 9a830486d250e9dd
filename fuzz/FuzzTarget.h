#pragma once
// The entry points every fuzz target defines (libFuzzer's names), and what the targets share. The
// same entry runs under libFuzzer and in the replay tests, which feed it the stored inputs.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
/// Called once before the first input.
int LLVMFuzzerInitialize(int* Argc, char*** Argv);
/// Runs one input; returns 0. A finding ends the process (abort, sanitizer report or failed check).
int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);
}

namespace xfuzz
{
/// A failed check ends in a breakpoint trap, which libFuzzer does not treat as a crash: report it and
/// abort instead, so the input is kept as a crash file.
void AbortOnTrap();

/// Prints What and Details to standard error and aborts.
[[noreturn]] void Fail(const std::string& What, const std::string& Details);
} // namespace xfuzz
