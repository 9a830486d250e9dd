/*
 * Runs every query of each world through every contender's index and gathers the hit counts and
 * kept times into WorldAnswers. Each contender after the first is then compared with contender 0
 * of the same world. AnswerAllQueries also checks each answer against the NearestHits list's own
 * rules and records only the first fault. ValidateContenders grades a contender by that fault,
 * then its checksum against the world's, then its first difference from the reference. It logs a
 * line for every contender and returns true only when no verdict was set.
 */
#include "ContenderValidation.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace xbench
{
namespace
{
// Capacity is the stride of KeptTimes: query j owns slots j*Capacity up to j*Capacity+Capacity-1.
constexpr std::size_t Capacity = NearestHits::Capacity;

// The list's own rules: as many kept as fit, nearest first.
std::string ListFault(const NearestHits& Hits)
{
    // An answer offering fewer hits than Capacity must keep all of them; one offering more must
    // keep exactly Capacity.
    if (Hits.Num() != std::min(Hits.NumOffered(), NearestHits::Capacity))
    {
        return "kept " + std::to_string(Hits.Num()) + " of " + std::to_string(Hits.NumOffered()) + " hits";
    }
    const auto Kept = Hits.Hits();
    for (std::size_t i = 1; i < Kept.size(); ++i)
    {
        // Because the test is written as !(a <= b), a NaN time also counts as out of order.
        if (!(Kept[i - 1].Time <= Kept[i].Time))
        {
            return "kept hits not sorted nearest first";
        }
    }
    return {};
}
} // namespace

WorldAnswers AnswerAllQueries(RadiusCheckIndex& Index, const BenchWorld& World)
{
    WorldAnswers Answers;
    Answers.NumOffered.reserve(World.Queries.size());
    Answers.NumKept.reserve(World.Queries.size());
    // Unused slots are zero-filled, so two answers with equal kept counts can be compared slot by
    // slot, padding included.
    Answers.KeptTimes.assign(World.Queries.size() * Capacity, 0.f);
    NearestHits Hits;
    for (std::size_t j = 0; j < World.Queries.size(); ++j)
    {
        Index.Query(World.Queries[j], Hits);
        // Only the first faulty query is named, but every later query is still answered and
        // recorded.
        if (const std::string Fault = ListFault(Hits); !Fault.empty() && Answers.Fault.empty())
        {
            Answers.Fault = "query " + std::to_string(j) + ": " + Fault;
        }
        Answers.NumOffered.push_back(Hits.NumOffered());
        Answers.NumKept.push_back(Hits.Num());
        Answers.Checksum += Hits.NumOffered();
        const auto Kept = Hits.Hits();
        for (std::size_t i = 0; i < Kept.size(); ++i)
        {
            Answers.KeptTimes[j * Capacity + i] = Kept[i].Time;
        }
    }
    return Answers;
}

std::string FirstDifference(const WorldAnswers& Reference, const WorldAnswers& Candidate)
{
    // Sizes are checked first, so indexing Candidate by the reference's query numbers stays in
    // range.
    if (Reference.NumOffered.size() != Candidate.NumOffered.size())
    {
        return "answered " + std::to_string(Candidate.NumOffered.size()) + " queries, reference " +
               std::to_string(Reference.NumOffered.size());
    }
    for (std::size_t j = 0; j < Reference.NumOffered.size(); ++j)
    {
        if (Candidate.NumOffered[j] != Reference.NumOffered[j] || Candidate.NumKept[j] != Reference.NumKept[j])
        {
            return "query " + std::to_string(j) + ": " + std::to_string(Candidate.NumOffered[j]) + " hits (" +
                   std::to_string(Candidate.NumKept[j]) + " kept), reference " +
                   std::to_string(Reference.NumOffered[j]) + " (" + std::to_string(Reference.NumKept[j]) + " kept)";
        }
        // Every slot is compared with exact float equality, so kept times must match exactly, not
        // within a tolerance.
        for (std::size_t i = 0; i < Capacity; ++i)
        {
            const float Got = Candidate.KeptTimes[j * Capacity + i];
            const float Want = Reference.KeptTimes[j * Capacity + i];
            if (Got != Want)
            {
                std::ostringstream Text;
                // Nine significant digits are enough to tell any two different floats apart in the
                // message.
                Text << "query " << j << ", kept hit " << i << ": Time " << std::setprecision(9) << Got
                     << ", reference " << Want;
                return Text.str();
            }
        }
    }
    return {};
}

bool ValidateContenders(std::span<const BenchWorld> Worlds, std::span<const Contender> Contenders,
                        std::span<const WorldIndexes> Indexes, std::ostream& Log)
{
    bool bAllAgree = true;
    for (std::size_t w = 0; w < Worlds.size(); ++w)
    {
        const BenchWorld& World = Worlds[w];
        // Reference is refilled from contender 0 for each world, even when contender 0 itself got
        // a verdict.
        WorldAnswers Reference;
        for (std::size_t c = 0; c < Contenders.size(); ++c)
        {
            WorldAnswers Answers = AnswerAllQueries(*Indexes[w][c], World);
            std::string Verdict;
            if (!Answers.Fault.empty())
            {
                Verdict = Answers.Fault;
            }
            else if (Answers.Checksum != World.ExpectedChecksum)
            {
                Verdict = "checksum differs from the world's " + std::to_string(World.ExpectedChecksum);
            }
            else if (c > 0)
            {
                Verdict = FirstDifference(Reference, Answers);
            }
            Log << "  " << std::left << std::setw(4) << World.Name << std::setw(20) << Contenders[c].Name
                << " checksum " << std::setw(9) << Answers.Checksum
                << (Verdict.empty() ? "ok" : "DISAGREES: " + Verdict) << '\n';
            bAllAgree = bAllAgree && Verdict.empty();
            if (c == 0)
            {
                // Answers is moved only after logging, since nothing reads it afterwards.
                Reference = std::move(Answers);
            }
        }
    }
    return bAllAgree;
}
} // namespace xbench
