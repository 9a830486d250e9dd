/*
 * Loads and builds worlds and turns their failures into the tool's exceptions. A load error
 * becomes InputError, except running out of memory, which becomes std::runtime_error. A builder's
 * exception is rethrown as std::runtime_error naming the world, while std::bad_alloc passes
 * through unchanged.
 */
#include "WorldLoading.h"

#include "ToolErrors.h"
#include "WorldBuild.h"
#include "WorldFile.h"

#include <functional>
#include <new>
#include <stdexcept>

namespace radiuscheck
{
xworld::World LoadWorld(const std::string& Path)
{
    if (Path.empty())
    {
        throw InputError("--world: no world file given");
    }
    xworld::WorldLoad Load = xworld::LoadWorldFile(Path);
    if (!Load)
    {
        if (Load.Error.bOutOfMemory)
        {
            throw std::runtime_error(Load.Error.Message());
        }
        throw InputError(Load.Error.Message());
    }
    // Moves the world out of Load.Loaded, which the check above shows is set.
    return std::move(*Load.Loaded);
}

namespace
{
template <typename Built>
Built Refused(const std::string& Name, const std::function<Built()>& Build)
{
    try
    {
        return Build();
    }
    catch (const std::bad_alloc&)
    {
        throw; // main says "out of memory"
    }
    catch (const std::exception& Error)
    {
        throw std::runtime_error(Name + ": the octree builder refused the world: " + Error.what());
    }
}
} // namespace

xgame::BuiltWorld BuildWorld(const xworld::World& Where, const std::string& Name)
{
    return Refused<xgame::BuiltWorld>(Name, [&Where] { return xworld::BuildWorld(Where); });
}

xgame::DynamicWorld BuildDynamicWorld(const xworld::World& Where, const std::string& Name)
{
    return Refused<xgame::DynamicWorld>(
        Name, [&Where] { return xgame::DynamicWorld::Build(xworld::MakeWorldLayout(Where)); });
}
} // namespace radiuscheck
