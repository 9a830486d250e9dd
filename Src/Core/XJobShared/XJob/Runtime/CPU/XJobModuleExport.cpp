// The shared module's one exported symbol. Kept apart so that the static build of the module, which
// the tests link, exports nothing.

#include "Core/XJobShared/XBase/XPlatform.h"
#include "Core/XJobShared/XJob/Runtime/CPU/XJobModuleCPU.h"

#if defined(_WIN32)
#  include <windows.h>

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
