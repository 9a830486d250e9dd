#pragma once
// Loads a job module file and hands out its entry points, as a host job runtime does.

#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"
#include "ModuleError.h"

#include <string>

namespace xhost
{
/// A loaded module with the two entry points DLLStart handed out. Unloads when destroyed.
class LoadedModule
{
public:
    /// Checks the file at Path (ModuleFileCheck.h), loads it, resolves DLLStart, calls it with 16 and a fresh
    /// table. Throws ModuleError.
    static LoadedModule Load(const std::string& Path);

    LoadedModule(LoadedModule&& Other) noexcept;
    LoadedModule& operator=(LoadedModule&& Other) noexcept;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();

    XJobEntryFunction JobEntry() const { return m_jobEntry; }
    XSetMessageSinkFunction SetMessageSink() const { return m_setMessageSink; }
    XDLLStartFunction Start() const { return m_start; }
    const std::string& Path() const { return m_path; }

    /// Installs Sink (null switches diagnostic output off).
    void InstallSink(XMessageSinkFunction Sink) const;

private:
    LoadedModule() = default;

    std::string m_path;
    void* m_handle = nullptr;
    XDLLStartFunction m_start = nullptr;
    XJobEntryFunction m_jobEntry = nullptr;
    XSetMessageSinkFunction m_setMessageSink = nullptr;
};
} // namespace xhost
