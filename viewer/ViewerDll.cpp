// The module's entry points: the four exports a COM server has, over the module state.
#include "ViewerModule.h"

// mingw's DLL start-up calls DllEntryPoint when one is linked; without this one the DirectShow
// layer's filter-module entry (and its factory table, which this module has not) would be pulled in.
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE, ULONG, LPVOID)
{
    return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        zcviewer::SetModuleInstance(instance);
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return zcviewer::GetClassObject(rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return zcviewer::CanUnloadNow();
}

STDAPI DllRegisterServer()
{
    return zcviewer::RegisterServer();
}

STDAPI DllUnregisterServer()
{
    return zcviewer::UnregisterServer();
}
