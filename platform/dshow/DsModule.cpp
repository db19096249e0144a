// The parts of module support that read the module's own g_Templates table. Kept apart from the
// class factory so a program that links the layer without being a filter module needs no table.
#include "DsFactory.h"

#include "../com/ComRegKeys.h"

#include <new>
#include <string>

namespace {

void InitClasses(BOOL bLoading)
{
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        if (t.m_lpfnInit)
            t.m_lpfnInit(bLoading, t.m_ClsID);
    }
}

// Every template's filter data through whichever mapper the system has.
HRESULT RegisterAllFilters(BOOL bRegister)
{
    IFilterMapper2* fm2 = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&fm2));
    if (SUCCEEDED(hr)) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            hr = AMovieSetupRegisterFilter2(g_Templates[i].m_pAMovieSetup_Filter, fm2, bRegister);
        fm2->Release();
        return hr;
    }
    IFilterMapper* fm = nullptr;
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&fm));
    if (FAILED(hr))
        return hr;
    for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
        hr = AMovieSetupRegisterFilter(g_Templates[i].m_pAMovieSetup_Filter, fm, bRegister);
    fm->Release();
    return hr;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv)
{
    CheckPointer(pv, E_POINTER);
    *pv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate* t = &g_Templates[i];
        if (!t->IsClassID(rClsID))
            continue;
        auto* factory = new (std::nothrow) CClassFactory(t);
        if (!factory)
            return E_OUTOFMEMORY;
        factory->AddRef();
        *pv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // A live class factory is one of the active objects.
    return (CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0) ? S_FALSE : S_OK;
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    std::wstring path;
    HRESULT hr = zc::reg::ModulePath(g_hInst, path);
    if (FAILED(hr))
        return hr;

    if (bRegister) {
        for (int i = 0; i < g_cTemplates; ++i) {
            const CFactoryTemplate& t = g_Templates[i];
            hr = AMovieSetupRegisterServer(*t.m_ClsID, t.m_Name, path.c_str(), L"Both", L"InprocServer32");
            if (FAILED(hr))
                return hr;
        }
    }

    // The caller (regsvr32, an installer) may or may not have COM up on this thread.
    const HRESULT hrInit = CoInitialize(nullptr);
    hr = RegisterAllFilters(bRegister);
    if (SUCCEEDED(hrInit))
        CoUninitialize();

    if (!bRegister) {
        // Class keys go even when the mapper failed: a half-removed module is worse than a
        // filter entry that points at nothing.
        for (int i = g_cTemplates - 1; i >= 0; --i) {
            const HRESULT hrKey = AMovieSetupUnregisterServer(*g_Templates[i].m_ClsID);
            if (SUCCEEDED(hr))
                hr = hrKey;
        }
    }
    return hr;
}

// mingw's DLL start-up calls DllEntryPoint itself (before DllMain on attach, after it on detach),
// as a base-class DLL's entry point would be; modules written for the platform call it from DllMain
// as well. Each transition therefore runs once, whoever comes first.
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID)
{
    static LONG attached = 0;
    switch (ulReason) {
    case DLL_PROCESS_ATTACH: {
        if (InterlockedExchange(&attached, 1) != 0)
            break;
        g_hInst = hInstance;
        OSVERSIONINFOW info = {};
        info.dwOSVersionInfoSize = sizeof(info);
        if (GetVersionExW(&info))
            g_amPlatform = info.dwPlatformId;
        InitClasses(TRUE);
        break;
    }
    case DLL_PROCESS_DETACH:
        if (InterlockedExchange(&attached, 0) != 0)
            InitClasses(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}
