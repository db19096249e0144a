/*
 * Builds filter objects for COM through a class factory driven by a template, and registers
 * servers and filters for setup. CreateInstance asks the template for an object, then hands out
 * the requested interface through the object's non-delegating unknown. LockServer and IsLocked
 * share one lock count across every factory in the process. Both filter registration paths, for
 * IFilterMapper2 and for the older IFilterMapper, remove any existing entry first and treat
 * missing setup data as nothing to do.
 */
#include "DsFactory.h"

// Only this header-only piece of the COM library: the filter layer does not link it.
#include "../com/ComRegKeys.h"

#include <new>
#include <string>
#include <vector>

using zc::reg::GuidText;

HINSTANCE g_hInst = nullptr;
DWORD g_amPlatform = 0;

// Static, so a lock taken through any factory counts for IsLocked on every factory.
volatile LONG CClassFactory::m_cLocked = 0;

// The count starts at zero, so the caller's first QueryInterface or AddRef takes the first
// reference, and the Release that brings it back to zero deletes the factory.
CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(NAME("Class factory")), m_pTemplate(pTemplate), m_cRef(0)
{
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    const LONG left = InterlockedDecrement(&m_cRef);
    if (left == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    // An aggregating outer object must hold the inner one by its non-delegating unknown.
    if (pUnkOuter && riid != IID_IUnknown)
        return E_NOINTERFACE;
    HRESULT hr = S_OK;
    // hr starts at S_OK, so a template that returns null without reporting an error gives
    // E_OUTOFMEMORY. An object returned together with a failing hr is deleted, and that hr is
    // returned.
    CUnknown* object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (!object)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // Held across the query so an object that refuses riid is destroyed by its own count.
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        InterlockedIncrement(&m_cLocked);
    else
        InterlockedDecrement(&m_cLocked);
    return S_OK;
}

BOOL CClassFactory::IsLocked()
{
    // True while LockServer(TRUE) has been called more often than LockServer(FALSE).
    return m_cLocked > 0;
}

namespace {

// The filter mapper's answers for "nothing registered there", which removal takes as done.
bool IsNotFound(HRESULT hr)
{
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
           hr == VFW_E_NOT_FOUND;
}

// The argument rules of both registration paths: S_FALSE when there is no data, so nothing to do.
HRESULT CheckSetupArgs(const AMOVIESETUP_FILTER* psetupdata, const IUnknown* pMapper)
{
    if (!psetupdata)
        return S_FALSE;
    if (!pMapper)
        return E_POINTER;
    return psetupdata->clsID ? S_OK : E_INVALIDARG;
}

} // namespace

HRESULT WINAPI AMovieSetupRegisterServer(CLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                         LPCWSTR szThreadingModel, LPCWSTR szServerType)
{
    if (!szFileName || !*szFileName)
        return E_INVALIDARG;
    const std::wstring classKey = L"CLSID\\" + GuidText(clsServer);
    const std::wstring serverKey = classKey + L"\\" + (szServerType ? szServerType : L"InprocServer32");
    HRESULT hr = zc::reg::SetString(HKEY_CLASSES_ROOT, classKey.c_str(), nullptr, szDescription);
    if (SUCCEEDED(hr))
        hr = zc::reg::SetString(HKEY_CLASSES_ROOT, serverKey.c_str(), nullptr, szFileName);
    if (SUCCEEDED(hr) && szThreadingModel && *szThreadingModel)
        hr = zc::reg::SetString(HKEY_CLASSES_ROOT, serverKey.c_str(), L"ThreadingModel", szThreadingModel);
    return hr;
}

HRESULT WINAPI AMovieSetupUnregisterServer(CLSID clsServer)
{
    return zc::reg::DeleteTree(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(clsServer)).c_str());
}

HRESULT WINAPI AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister)
{
    const HRESULT hrArgs = CheckSetupArgs(psetupdata, pIFM2);
    // S_FALSE from the check (no setup data) becomes S_OK; E_POINTER and E_INVALIDARG pass
    // through.
    if (hrArgs != S_OK)
        return SUCCEEDED(hrArgs) ? S_OK : hrArgs;
    // A filter with no category of its own is filed under the legacy filter category.
    const CLSID* category = psetupdata->clsCategory ? psetupdata->clsCategory : &CLSID_LegacyAmFilterCategory;

    // Removed first either way: registering again then replaces instead of adding a second entry.
    HRESULT hr = pIFM2->UnregisterFilter(category, nullptr, *psetupdata->clsID);
    // A not-found answer counts as done only when removing. When registering, the removal's result
    // is dropped, because hr is overwritten by RegisterFilter.
    if (!bRegister)
        return IsNotFound(hr) ? S_OK : hr;

    // The mapper's record wants writable name pointers; it only reads them.
    std::vector<REGFILTERPINS> pins(psetupdata->nPins);
    for (UINT i = 0; i < psetupdata->nPins; ++i) {
        const AMOVIESETUP_PIN& from = psetupdata->lpPin[i];
        REGFILTERPINS& to = pins[i];
        to.strName = const_cast<LPWSTR>(from.strName);
        to.bRendered = from.bRendered;
        to.bOutput = from.bOutput;
        to.bZero = from.bZero;
        to.bMany = from.bMany;
        to.clsConnectsToFilter = from.clsConnectsToFilter;
        to.strConnectsToPin = from.strConnectsToPin;
        to.nMediaTypes = from.nMediaTypes;
        to.lpMediaType = from.lpMediaType;
    }
    REGFILTER2 rf2 = {};
    // With version 1, the mapper reads the pins from rgPins as REGFILTERPINS records, which is why
    // the setup pins are copied into that layout.
    rf2.dwVersion = 1;
    rf2.dwMerit = psetupdata->dwMerit;
    rf2.cPins = psetupdata->nPins;
    // Zero pins give a null pin array instead of the data pointer of an empty vector.
    rf2.rgPins = pins.empty() ? nullptr : pins.data();
    return pIFM2->RegisterFilter(*psetupdata->clsID, psetupdata->strName, nullptr, category, nullptr, &rf2);
}

HRESULT WINAPI AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper* pIFM, BOOL bRegister)
{
    const HRESULT hrArgs = CheckSetupArgs(psetupdata, pIFM);
    if (hrArgs != S_OK)
        return SUCCEEDED(hrArgs) ? S_OK : hrArgs;
    // CheckSetupArgs already refused a null clsID, so this dereference only runs with a class ID
    // present.
    const CLSID clsid = *psetupdata->clsID;

    HRESULT hr = pIFM->UnregisterFilter(clsid);
    if (!bRegister)
        return IsNotFound(hr) ? S_OK : hr;

    hr = pIFM->RegisterFilter(clsid, psetupdata->strName, psetupdata->dwMerit);
    // Registration stops at the first failing pin or media type. A missing filter, major type or
    // minor type is registered as GUID_NULL.
    for (UINT i = 0; SUCCEEDED(hr) && i < psetupdata->nPins; ++i) {
        const AMOVIESETUP_PIN& pin = psetupdata->lpPin[i];
        hr = pIFM->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                               pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL, pin.strConnectsToPin);
        for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
            const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
            hr = pIFM->RegisterPinType(clsid, pin.strName, type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                       type.clsMinorType ? *type.clsMinorType : GUID_NULL);
        }
    }
    // Half a registration helps nobody.
    if (FAILED(hr))
        pIFM->UnregisterFilter(clsid);
    return hr;
}
