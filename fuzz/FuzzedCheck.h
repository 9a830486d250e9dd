#pragma once
// Turns any bytes into one valid radius check whose answer the brute-force reference gives exactly:
// sections with exact-inverse transforms, octrees with filters and group matrices, a query with a
// radius (0 included), filter and flags. Every coordinate is a multiple of 1/16 well inside 2^20, so
// every sum, difference and transform the job forms is exact and no rounding can separate the job's
// box pruning from its exact distance test.

#include "GameWorld.h"
#include "WorldReference.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace xfuzz
{
/// One decoded check: the world as the reference sees it, how to lay it out, the query and how the
/// host runs the job.
struct FuzzedCheck
{
    xtest::ReferenceWorld World;
    xgame::BuildOptions Options;
    xhost::RadiusQuery Query;
    bool bTelemetry = false;
    bool bMessageSink = true;
};

/// Reads Bytes front to back; bytes past the end read as zero, so every input decodes.
FuzzedCheck DecodeCheck(std::span<const std::uint8_t> Bytes);

/// A short account of a check (sections, octrees, query) for failure reports.
std::string Describe(const FuzzedCheck& Check);
} // namespace xfuzz
