/*
 * Loads a job module through a small per-platform wrapper around the system loader, but only after
 * the byte check of ModuleFileCheck.h has passed for the same file. Load then resolves DLLStart
 * and calls it to fill a two-slot table with the job entry and the message-sink setter.
 * LoadedModule owns the library handle: the move operations pass it on and null the source, and
 * the destructor closes it. Because m_handle is set before DLLStart is resolved or called, a throw
 * later in Load unloads the library through the local object's destructor.
 */
#include "ModuleLoader.h"

#include "ModuleFileCheck.h"

#include <filesystem>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#    define WIN32_LEAN_AND_MEAN
#    include <windows.h>
#else
#    include <dlfcn.h>
#endif

namespace xhost
{
namespace
{
// The system loader, one form per platform. OpenLibrary returns null and says why on failure.
#if defined(_WIN32)
void* OpenLibrary(const std::string& Path, std::string& Why)
{
    HMODULE Handle = LoadLibraryA(Path.c_str());
    if (Handle == nullptr)
    {
        const DWORD Error = GetLastError();
        char Text[512] = {};
        // FormatMessageA writes the system's text for the error code and returns 0 when it has
        // none, which is why "unknown error" is used then.
        const DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error,
                                            0, Text, sizeof(Text), nullptr);
        Why = Length > 0 ? std::string(Text, Length) : "unknown error";
        // The system text ends with a line break, and this trim keeps the appended error code on
        // the same line.
        while (!Why.empty() && (Why.back() == '\n' || Why.back() == '\r' || Why.back() == ' '))
        {
            Why.pop_back();
        }
        Why += " (error " + std::to_string(Error) + ")";
    }
    return reinterpret_cast<void*>(Handle);
}

void* FindSymbol(void* Handle, const char* Name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Handle), Name));
}

void CloseLibrary(void* Handle)
{
    FreeLibrary(static_cast<HMODULE>(Handle));
}
#else
void* OpenLibrary(const std::string& Path, std::string& Why)
{
    // RTLD_LOCAL keeps one module's symbols from resolving another's.
    void* Handle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Handle == nullptr)
    {
        // dlerror returns the text of the last dl failure, or null when there is none.
        const char* Error = dlerror();
        Why = Error != nullptr ? Error : "unknown error";
    }
    return Handle;
}

void* FindSymbol(void* Handle, const char* Name)
{
    return dlsym(Handle, Name);
}

void CloseLibrary(void* Handle)
{
    dlclose(Handle);
}
#endif

// The checked file itself: a bare name would make the system loader search its own folders instead.
std::string CheckedFileToOpen(const std::string& Path)
{
    std::error_code Error;
    // The error_code overload does not throw, so a failure to make the path absolute falls back to
    // the path as given.
    const std::filesystem::path Absolute = std::filesystem::absolute(std::filesystem::path(Path), Error);
    return Error ? Path : Absolute.string();
}
} // namespace

LoadedModule LoadedModule::Load(const std::string& Path)
{
    // The system loader trusts the file: a cut one faults while mapped, a DLLStart that is no code at the call.
    CheckModuleFile(Path);
    LoadedModule Module;
    Module.m_path = Path;
    std::string Why;
    // The loader opens the same file CheckModuleFile read, now named by an absolute path.
    Module.m_handle = OpenLibrary(CheckedFileToOpen(Path), Why);
    if (Module.m_handle == nullptr)
    {
        throw ModuleError("cannot load job module '" + Path + "': " + Why);
    }
    void* Symbol = FindSymbol(Module.m_handle, XJobModule::StartSymbol);
    if (Symbol == nullptr)
    {
        // Throwing here leaves the local Module to close the opened library in its destructor.
        throw ModuleError("'" + Path + "' is not a job module: it exports no " + XJobModule::StartSymbol);
    }
    Module.m_start = reinterpret_cast<XDLLStartFunction>(Symbol);
    // The table starts null, so a DLLStart that returns 1 without filling a slot is caught by the
    // null checks below.
    void* Table[2] = {nullptr, nullptr};
    // DLLStart must return exactly 1 and set both slots; any other result refuses the module.
    if (Module.m_start(XJobModule::EntryTableSize, Table) != 1 || Table[0] == nullptr || Table[1] == nullptr)
    {
        throw ModuleError("job module '" + Path + "' refused DLLStart(16, table)");
    }
    Module.m_jobEntry = reinterpret_cast<XJobEntryFunction>(Table[0]);
    Module.m_setMessageSink = reinterpret_cast<XSetMessageSinkFunction>(Table[1]);
    return Module;
}

// The members start null, so the move assignment closes nothing before it takes Other's state.
LoadedModule::LoadedModule(LoadedModule&& Other) noexcept
{
    *this = std::move(Other);
}

LoadedModule& LoadedModule::operator=(LoadedModule&& Other) noexcept
{
    // Without this guard a self-move would close the handle and then keep it.
    if (this != &Other)
    {
        // This object's current library is unloaded before it takes over Other's.
        if (m_handle != nullptr)
        {
            CloseLibrary(m_handle);
        }
        m_path = std::move(Other.m_path);
        // Nulling Other's handle keeps its destructor from closing the same library a second time.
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
        CloseLibrary(m_handle);
    }
}

void LoadedModule::InstallSink(XMessageSinkFunction Sink) const
{
    const MessageSinkRecord Record{Sink};
    // Only the address of this stack record holding Sink is passed to the module's setter.
    m_setMessageSink(&Record);
}
} // namespace xhost
