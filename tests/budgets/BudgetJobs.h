#pragma once
// Jobs for the budget tests (heap allocations, stack depth): worlds of every kind with their queries,
// laid out before any job runs, and a message sink and telemetry interface that neither allocate nor
// use more than a few bytes of stack, so that what the tests measure is the job's own.

#include "ActorRadiusCheckJob.h"
#include "RandomWorld.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace xbudget
{
/// A world the job reads and the queries to run on it. Storage owns every byte the job reads.
struct JobSet
{
    xhost::WorldInputs Inputs;
    std::vector<xhost::RadiusQuery> Queries;
    std::shared_ptr<const void> Storage;
};

/// NumWorlds random worlds (fixed seed) with QueriesPerWorld random queries each; Adjust may change
/// each query.
std::vector<JobSet> RandomJobSets(std::uint64_t Seed, int NumWorlds, int QueriesPerWorld,
                                  const xtest::RandomWorldOptions& Options = {},
                                  void (*Adjust)(xhost::RadiusQuery&, std::mt19937_64&) = nullptr);

/// The deepest walk there is in every one of the 128 slots, each in a section other than the caller's
/// and rotated: per octree a chain of 14 levels of full child blocks through child 7 (the last block
/// with 5 children), so the walk holds all 96 frames of its stack at once. Every query reaches all
/// 96 components of every octree: the list overflows, is sorted full and the warning is printed.
JobSet DeepestChainsInEverySlot(int NumQueries);

/// Worlds that give the job nothing to do: no octree at all, and octrees that are all empty.
std::vector<JobSet> EmptyJobSets(int QueriesPerWorld);

/// A message sink that only counts the texts it receives.
void CountingSink(const char* Text);
int SinkTexts();

/// A telemetry interface that only counts the begin and end calls.
const void* CountingTelemetryInterface();
int TelemetryBegins();
int TelemetryEnds();

/// The descriptors of every query of a set, built before any job runs; all jobs write one output.
struct PreparedJobs
{
    std::unique_ptr<FXActorRadiusCheckResultList> Output;
    std::vector<XJobDescriptor> Descriptors;
};

PreparedJobs PrepareJobs(const JobSet& Set, const void* TelemetryInterface);
} // namespace xbudget
