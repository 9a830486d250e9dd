#pragma once
// One query through the loaded module, with the module's messages caught and kept with its answer.

#include "ActorRadiusCheckJob.h"
#include "GameWorld.h"
#include "JobRunner.h"
#include "World.h"

#include <memory>
#include <string>
#include <vector>

namespace radiuscheck
{
/// A query and what the job answered.
struct QueryAnswer
{
    xhost::RadiusQuery Query;
    std::unique_ptr<xhost::JobOutput> Output;
    /// Texts the module sent to its message sink during the job (the overflow warning).
    std::vector<std::string> Messages;

    const FXActorRadiusCheckResultList& List() const { return Output->List; }
};

/// What the job itself cannot check: the relative section must be a section of the world (its
/// matrix exists). Throws InputError naming the option and the world's sections.
void CheckQueryAgainstWorld(const xworld::World& Where, const xhost::RadiusQuery& Query, const std::string& WorldName);

/// Runs Query on this thread through Module, with the module's messages captured; with Capture, the
/// job is captured as it runs (completed with its output and messages).
QueryAnswer RunQuery(const xhost::LoadedModule& Module, const xgame::BuiltWorld& Built, const xhost::RadiusQuery& Query,
                     xhost::JobCapture* Capture = nullptr);

/// The world's section indices as "0, 1, 2" (or "none").
std::string SectionList(const xworld::World& Where);

/// "3 (ship)" or "3".
std::string SectionLabel(const xworld::World& Where, INT Index);
} // namespace radiuscheck
