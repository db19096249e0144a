// Automation for our objects: IDispatch of a dual interface answered from the module's type library,
// and the small interfaces scripting hosts ask of a scriptable object (IObjectSafety,
// ISupportErrorInfo, IProvideClassInfo2).
//
// Each template is a base of the object next to CComObjectRoot; the object's own class T is the
// first argument where the template must reach the object's other interfaces.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <objsafe.h>
#include <ocidl.h>

#include "ComModule.h"

// mingw's objsafe.h declares the interface without its IID for __uuidof.
__CRT_UUID_DECL(IObjectSafety, 0xcb5bdc81, 0x93c1, 0x11cf, 0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64)

// IDispatch of the dual interface I, described by the module's type library (TYPELIB resource 1):
// names and calls go through the interface's ITypeInfo, so the DISPIDs are the library's.
template <class I, const IID* piid = &__uuidof(I)>
class IDispatchImpl : public I {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        return g_ComModule.GetTypeInfo(*piid, ppTInfo);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override
    {
        return WithTypeInfo(riid, [&](ITypeInfo* info) { return info->GetIDsOfNames(rgszNames, cNames, rgDispId); });
    }
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override
    {
        return WithTypeInfo(riid, [&](ITypeInfo* info) {
            return info->Invoke(static_cast<I*>(this), dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo,
                                puArgErr);
        });
    }

private:
    template <class F>
    static HRESULT WithTypeInfo(REFIID riid, F&& fn)
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = g_ComModule.GetTypeInfo(*piid, &info);
        if (FAILED(hr))
            return hr;
        hr = fn(info);
        info->Release();
        return hr;
    }
};

// IObjectSafety with the options in dwSupported. The enabled set starts empty and only ever grows:
// an option once enabled stays enabled, since a later call that clears it would free an object a
// browser handed to an untrusted page. An option outside the supported set is refused with E_FAIL, an
// interface the object does not have with E_NOINTERFACE.
template <class T, DWORD dwSupported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>
class IObjectSafetyImpl : public IObjectSafety {
public:
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions) override
    {
        if (!pdwSupportedOptions || !pdwEnabledOptions)
            return E_POINTER;
        *pdwSupportedOptions = 0;
        *pdwEnabledOptions = 0;
        if (!HasInterface(riid))
            return E_NOINTERFACE;
        *pdwSupportedOptions = dwSupported;
        *pdwEnabledOptions = m_dwCurrentSafety;
        return S_OK;
    }
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) override
    {
        if (!HasInterface(riid))
            return E_NOINTERFACE;
        if (dwOptionSetMask & ~dwSupported)
            return E_FAIL;
        m_dwCurrentSafety |= dwEnabledOptions & dwOptionSetMask;
        return S_OK;
    }

    DWORD m_dwCurrentSafety = 0;

private:
    bool HasInterface(REFIID riid)
    {
        IUnknown* itf = nullptr;
        if (FAILED(static_cast<T*>(this)->InternalQueryInterface(riid, reinterpret_cast<void**>(&itf))) || !itf)
            return false;
        itf->Release();
        return true;
    }
};

// Rich error information is offered for exactly the interface piid.
template <const IID* piid>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return IsEqualIID(riid, *piid) ? S_OK : S_FALSE;
    }
};

// The class description from the module's type library, and the default source interface.
template <const CLSID* pcoclsid, const IID* psrcid>
class IProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    STDMETHODIMP GetClassInfo(ITypeInfo** ppTI) override
    {
        if (!ppTI)
            return E_POINTER;
        return g_ComModule.GetTypeInfo(*pcoclsid, ppTI);
    }
    STDMETHODIMP GetGUID(DWORD dwGuidKind, GUID* pGUID) override
    {
        if (!pGUID)
            return E_POINTER;
        *pGUID = GUID_NULL;
        if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
            return E_INVALIDARG;
        *pGUID = *psrcid;
        return S_OK;
    }
};
