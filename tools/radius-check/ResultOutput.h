#pragma once
// A query's answer for people (a table) and for programs (JSON).

#include "QueryRun.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <ostream>

namespace radiuscheck
{
/// The distance a result stands for: the job's Time is squared distance / squared radius, so the
/// distance from the sphere's centre to the nearest point of the component's box is sqrt(Time) x radius.
double ResultDistance(const XActorCheckResult& Result, float Radius);

/// "at (x, y, z) radius r in section s (name); group g, owner o, channels 0x..., flags ..." on one line.
std::string DescribeQuery(const xworld::World& Where, const xhost::RadiusQuery& Query);

/// The Num / NumResultsOffered line, the results table (at most MaxRows rows), and the module's
/// messages.
void PrintAnswer(std::ostream& Out, const xworld::World& Where, const QueryAnswer& Answer,
                 std::size_t MaxRows = std::numeric_limits<std::size_t>::max(), const std::string& Indent = "");

/// The answer as JSON: the query, Num, NumResultsOffered, every result and the messages.
nlohmann::ordered_json AnswerJson(const xworld::World& Where, const QueryAnswer& Answer);

/// JSON indented by two, with arrays of numbers kept on one line ("[1.0, 2.0, 3.0]").
std::string JsonText(const nlohmann::ordered_json& Value);
} // namespace radiuscheck
