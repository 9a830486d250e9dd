#pragma once
// Where the tool finds the job module: the --module option, else libXActorRadiusCheck.so beside the
// executable, else the module of the build the tool came from.

#include "ModuleLoader.h"

#include <string>

namespace radiuscheck
{
/// The module file to load: Explicit when given, else the first that exists of the file beside the
/// executable and the build's module.
std::string FindModulePath(const std::string& Explicit);

/// Loads the module at FindModulePath(Explicit); throws InputError naming the file when it cannot.
xhost::LoadedModule LoadModule(const std::string& Explicit);
} // namespace radiuscheck
