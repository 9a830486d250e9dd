#pragma once
// --explain and --why: what the query's walk did in each section and, for one actor, the rule that
// decided each of its components; as text and as JSON.

#include "ActorWhy.h"
#include "QueryExplanation.h"
#include "QueryRun.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

namespace radiuscheck
{
/// The actor ids an ACTOR argument names: a decimal id with components in the world, or every id the
/// world file gives that name. Throws InputError naming the option when there is none.
std::vector<QWORD> ResolveActor(const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
                                const std::string& Text);

/// Whether the explanation's predicted list is the module's output, byte for byte.
bool PredictsAnswer(const xexplain::QueryExplanation& Explanation, const QueryAnswer& Answer);

/// One row per section that holds octrees (one per octree when a section has several) and a total.
void PrintExplanation(std::ostream& Out, const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
                      bool bPredictsAnswer);

/// "why actor 17 (crane): ..." and a line per component.
void PrintWhy(std::ostream& Out, const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
              QWORD Actor);

nlohmann::ordered_json ExplanationJson(const xworld::World& Where, const xexplain::QueryExplanation& Explanation,
                                       bool bPredictsAnswer);
nlohmann::ordered_json WhyJson(const xworld::World& Where, const xexplain::QueryExplanation& Explanation, QWORD Actor);
} // namespace radiuscheck
