// The shared module's one exported symbol. Kept apart so that the static build of the module, which
// the tests link, exports nothing.

#include "Core/XJobShared/XBase/XPlatform.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"

#if defined(_WIN32)
#    include <windows.h>

// The loader refuses DisableThreadLibraryCalls for a DLL with a TLS directory, and the MinGW
// runtime's DLL start-up gives every DLL one only to reach this callback. The module keeps no
// thread-local state, so it has none: a null callback keeps the runtime's TLS support out of the DLL.
#    if defined(__MINGW32__)
extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;
#    endif

// Loading and unloading do no work; thread notifications are turned off.
BOOL WINAPI DllMain(HINSTANCE ModuleHandle, DWORD Reason, LPVOID /*Reserved*/)
{
    if (Reason == DLL_PROCESS_ATTACH)
    {
        DisableThreadLibraryCalls(ModuleHandle);
    }
    return TRUE;
}
#endif

XJOB_EXPORT std::int32_t DLLStart(std::uint64_t TableSize, void** Table)
{
    return XJobModule::Start(TableSize, Table);
}
