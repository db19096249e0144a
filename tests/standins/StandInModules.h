// Making the player's filters the way the pipeline does: a class from a module file in the
// programs' folder (beside the test program), without registration.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include <cwchar>

inline IBaseFilter* CreateFromModule(const wchar_t* module, const GUID& clsid)
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *(wcsrchr(path, L'\\') + 1) = 0;
    wcscat(path, module);
    HMODULE dll = LoadLibraryW(path);
    if (!dll)
        return nullptr;
    auto getClass = reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (!getClass || FAILED(getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IBaseFilter* filter = nullptr;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    factory->Release();
    return filter;
}
