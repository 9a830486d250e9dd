#pragma once
// A job capture in the scene language, its readable form: it can be read, edited by hand and kept
// as a regression scene, which runs to the same bytes as the capture.

#include "JobCapture.h"

#include <string>

namespace xscene
{
/// Capture as a scene: one block per captured block (the descriptor becomes the io, ro and params
/// statements), every address as an address statement, and the recorded result as the expectation.
/// Title goes in the first comment. Throws SceneError for a job the language cannot say: an entry
/// that is part of a larger block, an output size other than its block's, a parameter block outside
/// the descriptor.
std::string CaptureToScene(const xhost::JobCapture& Capture, const std::string& Title);
} // namespace xscene
