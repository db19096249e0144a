// Module support of the filter layer: the filter registration records, the factory table each module
// defines (g_Templates / g_cTemplates), the class factory over it, and the functions behind a filter
// module's exports (DllGetClassObject, DllCanUnloadNow, DllRegisterServer through
// AMovieDllRegisterServer2, and DllEntryPoint for the module's DllMain).
#pragma once

#include <windows.h>
#include <ole2.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

#include <cstddef>

#include "DsUnknown.h"

// Filter registration records, in the field order of the filter mapper's REGPINTYPES and
// REGFILTERPINS (names are const here, so tables can be written with literals).
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE, *PAMOVIESETUP_MEDIATYPE, *LPAMOVIESETUP_MEDIATYPE;

typedef struct _AMOVIESETUP_PIN {
    const WCHAR* strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
} AMOVIESETUP_PIN, *PAMOVIESETUP_PIN, *LPAMOVIESETUP_PIN;

static_assert(sizeof(AMOVIESETUP_PIN) == sizeof(REGFILTERPINS), "pin record must match REGFILTERPINS");
static_assert(offsetof(AMOVIESETUP_PIN, lpMediaType) == offsetof(REGFILTERPINS, lpMediaType),
              "pin record must match REGFILTERPINS");

typedef struct _AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
    // Ours, after the documented fields: the category the filter is registered in. Null is the
    // DirectShow filters category (CLSID_LegacyAmFilterCategory); a device category such as
    // CLSID_VideoInputDeviceCategory makes the filter a moniker the system device enumerator lists.
    const CLSID* clsCategory = nullptr;
} AMOVIESETUP_FILTER, *PAMOVIESETUP_FILTER, *LPAMOVIESETUP_FILTER;

typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

// One class of a filter module: name, class id, creation function, optional load/unload routine and
// optional filter registration data (null for property pages and other plain COM classes).
class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return m_ClsID && IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew ? m_lpfnNew(pUnk, phr) : nullptr; }
};

// Defined by every filter module: its classes, in registration order.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module's instance handle and platform id, recorded by DllEntryPoint at process attach.
extern HINSTANCE g_hInst;
extern DWORD g_amPlatform;

// IClassFactory for one template. A live factory counts as an object of the module, and
// LockServer keeps a module-wide lock; DllCanUnloadNow answers S_OK only when neither remains.
class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // With an outer unknown only IID_IUnknown may be asked for (E_NOINTERFACE otherwise).
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static BOOL IsLocked();

private:
    const CFactoryTemplate* const m_pTemplate;
    volatile LONG m_cRef;
    static volatile LONG m_cLocked;
};

// Registers (or removes) one filter's data with the filter mapper, in the record's category.
// Registering first removes what was there, so registering twice leaves one entry; removing an
// entry that is not there is no failure.
HRESULT WINAPI AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister);
// The same through the older IFilterMapper, which knows no categories.
HRESULT WINAPI AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper* pIFM, BOOL bRegister);

// HKEY_CLASSES_ROOT\CLSID\{clsServer} with the description as default value and the server key
// (default: the file, ThreadingModel).
HRESULT WINAPI AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                         LPCWSTR szThreadingModel = L"Both", LPCWSTR szServerType = L"InprocServer32");
// Removes the class key with everything below it; a key that is not there is no failure.
HRESULT WINAPI AMovieSetupUnregisterServer(CLSID clsServer);

// The module's registration over g_Templates: with TRUE every class's COM keys (InprocServer32 =
// module path, ThreadingModel Both), then every filter's data through IFilterMapper2 (IFilterMapper
// when that is missing); the first failure stops and is returned. With FALSE the filter data first,
// then the COM keys.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// At process attach records g_hInst and g_amPlatform and runs every template's init routine with
// TRUE; at process detach runs them with FALSE. The mingw start-up code calls it around DllMain by
// itself; a module's DllMain may call it too (each transition runs once).
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);
