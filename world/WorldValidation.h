#pragma once
// The checks every world passes before it is built, whether it came from a file or was made in code:
// section indices, counts, groups, finite and bounded numbers, boxes, and section matrices that the
// job can invert safely. A world that passes builds, and no query on it stops at a check in the job.

#include "World.h"

#include <optional>
#include <string>

namespace xworld
{
/// One thing wrong with a world: where (a JSON pointer into the world's file form, such as
/// "/sections/2/components/5/min/1") and what.
struct WorldProblem
{
    std::string Place;
    std::string What;
};

/// The first problem of Where, or nothing when it is fit to build.
std::optional<WorldProblem> FindWorldProblem(const World& Where);

/// What is wrong with a coordinate-like number (not finite, or beyond MaxCoordinate), or empty.
std::string CoordinateProblem(double Value);

/// What is wrong with a section matrix (not affine, elements out of range, an axis scale outside
/// MinAxisScale .. MaxAxisScale, near-singular), or empty.
std::string MatrixProblem(const XMatrix44& Matrix);
} // namespace xworld
