#pragma once
// Proof that the contenders answer alike before any of them is timed: every query of a world, every
// hit count and every kept distance compared with the reference contender, and the total hit count
// compared with the world's checksum.

#include "BenchWorlds.h"
#include "Contenders.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace xbench
{
/// One contender's answers to every query of a world.
struct WorldAnswers
{
    std::vector<std::int32_t> NumOffered; // per query: every hit
    std::vector<std::int32_t> NumKept;    // per query: hits kept, at most NearestHits::Capacity
    std::vector<float> KeptTimes;         // per query NearestHits::Capacity entries, nearest first, 0 where unused
    std::int64_t Checksum = 0;            // sum of NumOffered
    std::string Fault;                    // empty unless an answer broke the list's own rules
};

WorldAnswers AnswerAllQueries(RadiusCheckIndex& Index, const BenchWorld& World);

/// Empty when Candidate agrees with Reference query by query (hit counts and kept times; which of
/// several equally near actors is kept may differ); else the first difference.
std::string FirstDifference(const WorldAnswers& Reference, const WorldAnswers& Candidate);

/// Indexes of every contender (in table order) for one world.
using WorldIndexes = std::vector<std::unique_ptr<RadiusCheckIndex>>;

/// Checks Indexes[w][c] (contender c built over world w) against the reference, contender 0, and every
/// checksum against the world's. Prints one line per world and contender to Log, naming each
/// contender that disagrees. True when all agree.
bool ValidateContenders(std::span<const BenchWorld> Worlds, std::span<const Contender> Contenders,
                        std::span<const WorldIndexes> Indexes, std::ostream& Log);
} // namespace xbench
