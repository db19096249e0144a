// The entry points of zwriter.dll. The class objects and DllCanUnloadNow come from the filter
// layer, over the module's factory table (ZWriterTemplates.cpp).
#include "ZWriterModule.h"

const AMOVIESETUP_MEDIATYPE g_ZWriterPinTypes[2] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL},
};

const AMOVIESETUP_PIN g_ZWriterPins[1] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 2, g_ZWriterPinTypes},
};

STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}

// The C run-time's declaration (HANDLE, not HINSTANCE) makes this the entry it calls.
extern "C" BOOL WINAPI DllMain(HANDLE hModule, DWORD dwReason, LPVOID pv)
{
    const HINSTANCE instance = static_cast<HINSTANCE>(hModule);
    if (dwReason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    // Records the module handle and platform and runs the classes' load routines.
    return DllEntryPoint(instance, dwReason, pv);
}
