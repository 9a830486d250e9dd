#include "ModuleLoader.h"

#include <dlfcn.h>

#include <utility>

namespace xhost
{
LoadedModule LoadedModule::Load(const std::string& Path)
{
    LoadedModule Module;
    Module.m_path = Path;
    // RTLD_LOCAL keeps one module's symbols from resolving another's.
    Module.m_handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Module.m_handle == nullptr)
    {
        const char* Why = dlerror();
        throw ModuleError("cannot load job module '" + Path + "': " + (Why ? Why : "unknown error"));
    }
    void* Symbol = dlsym(Module.m_handle, XJobModule::StartSymbol);
    if (Symbol == nullptr)
    {
        throw ModuleError("'" + Path + "' is not a job module: it exports no " + XJobModule::StartSymbol);
    }
    Module.m_start = reinterpret_cast<XDLLStartFunction>(Symbol);
    void* Table[2] = {nullptr, nullptr};
    if (Module.m_start(XJobModule::EntryTableSize, Table) != 1 || Table[0] == nullptr || Table[1] == nullptr)
    {
        throw ModuleError("job module '" + Path + "' refused DLLStart(16, table)");
    }
    Module.m_jobEntry = reinterpret_cast<XJobEntryFunction>(Table[0]);
    Module.m_setMessageSink = reinterpret_cast<XSetMessageSinkFunction>(Table[1]);
    return Module;
}

LoadedModule::LoadedModule(LoadedModule&& Other) noexcept
{
    *this = std::move(Other);
}

LoadedModule& LoadedModule::operator=(LoadedModule&& Other) noexcept
{
    if (this != &Other)
    {
        if (m_handle != nullptr)
        {
            dlclose(m_handle);
        }
        m_path = std::move(Other.m_path);
        m_handle = std::exchange(Other.m_handle, nullptr);
        m_start = std::exchange(Other.m_start, nullptr);
        m_jobEntry = std::exchange(Other.m_jobEntry, nullptr);
        m_setMessageSink = std::exchange(Other.m_setMessageSink, nullptr);
    }
    return *this;
}

LoadedModule::~LoadedModule()
{
    if (m_handle != nullptr)
    {
        dlclose(m_handle);
    }
}

void LoadedModule::InstallSink(XMessageSinkFunction Sink) const
{
    const MessageSinkRecord Record{Sink};
    m_setMessageSink(&Record);
}
} // namespace xhost
