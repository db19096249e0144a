#include "ZStandInModule.h"

extern "C" {
#include <libavutil/log.h>
}

STDAPI DllRegisterServer()
{
    const HRESULT hr = AMovieDllRegisterServer2(TRUE);
    return FAILED(hr) ? hr : ZStandInRegisterExtra(TRUE);
}

STDAPI DllUnregisterServer()
{
    ZStandInRegisterExtra(FALSE);
    return AMovieDllRegisterServer2(FALSE);
}

// The C run-time's declaration (HANDLE, not HINSTANCE) makes this the entry it calls.
extern "C" BOOL WINAPI DllMain(HANDLE hModule, DWORD dwReason, LPVOID pv)
{
    const HINSTANCE instance = static_cast<HINSTANCE>(hModule);
    if (dwReason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        // FFmpeg's messages would go to the host's standard error.
        av_log_set_level(AV_LOG_QUIET);
    }
    return DllEntryPoint(instance, dwReason, pv);
}
