#pragma once
// The actor radius check job: which actors' collision components reach into a sphere.

class XJobArgumentsCPU;

/// The job body JobEntry runs once per job.
void RunActorRadiusCheck(XJobArgumentsCPU& JobArguments);
