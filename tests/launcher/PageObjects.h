// What a browser hands an object it holds in a page, as far as the launcher's objects look: the
// HTML document that holds the object (its frame's), the browser with its top-level location, and the
// page's services that lead to both. Only the URLs answer; everything else is E_NOTIMPL.
//
//     PlaceInPage(host, L"https://top/", L"https://frame/");   // an object element's site
//     CComPtr<IServiceProvider> site = MakePageServices(L"https://top/", MakePageDocument(L"https://frame/"));
//                                                              // the site of an object a script made
#pragma once

#include "combase.h"
#include "StubInterfaces.h"

#include <docobj.h>
#include <servprov.h>
#include <shlguid.h>

#include <string>

namespace zctest {

// A stub that answers only with its URL; its IDispatch names nothing.
template <class... Interfaces>
class CUrlObject : public CComObjectRoot<Interfaces...> {
public:
    static constexpr bool kAggregatable = false;

    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

protected:
    explicit CUrlObject(std::wstring url) : m_url(std::move(url)) {}

    HRESULT CopyUrl(BSTR* url) const
    {
        if (!url)
            return E_POINTER;
        *url = ::SysAllocString(m_url.c_str());
        return S_OK;
    }

private:
    const std::wstring m_url;
};

// A browser that knows only where it is.
class CPageBrowser final : public CUrlObject<StubWebBrowser2> {
public:
    explicit CPageBrowser(std::wstring location) : CUrlObject(std::move(location)) {}

    ZC_BEGIN_INTERFACE_TABLE(CPageBrowser)
        ZC_INTERFACE(IWebBrowser2)
        ZC_INTERFACE_IID(IID_IWebBrowserApp, IWebBrowser2)
        ZC_INTERFACE_IID(IID_IWebBrowser, IWebBrowser2)
        ZC_INTERFACE_IID(IID_IDispatch, IWebBrowser2)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP get_LocationURL(BSTR* url) override { return CopyUrl(url); }
};

// The HTML document of a frame: the container an object element's site names, with its URL.
class CPageDocument final : public CUrlObject<StubHTMLDocument2, IOleContainer> {
public:
    explicit CPageDocument(std::wstring url) : CUrlObject(std::move(url)) {}

    ZC_BEGIN_INTERFACE_TABLE(CPageDocument)
        ZC_INTERFACE(IOleContainer)
        ZC_INTERFACE_VIA(IParseDisplayName, IOleContainer)
        ZC_INTERFACE(IHTMLDocument2)
        ZC_INTERFACE_VIA(IHTMLDocument, IHTMLDocument2)
        ZC_INTERFACE_VIA(IDispatch, IHTMLDocument2)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP get_URL(BSTR* url) override { return CopyUrl(url); }
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP LockContainer(BOOL) override { return E_NOTIMPL; }
};

// The object as its interface I, in a reference of its own (a new object's only one).
template <class I, class T>
CComPtr<I> As(T* object)
{
    CComPtr<I> itf;
    object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&itf));
    return itf;
}

// The page's services: the browser (SID_SWebBrowserApp) when there is a top-level page, and the
// document (SID_SContainerDispatch, what a script site hands out) when there is a frame document.
class CPageServices final : public CComObjectRoot<IServiceProvider> {
public:
    static constexpr bool kAggregatable = false;
    CPageServices(std::wstring top, IHTMLDocument2* document) : m_top(std::move(top)), m_document(document) {}

    ZC_BEGIN_INTERFACE_TABLE(CPageServices)
        ZC_INTERFACE(IServiceProvider)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (IsEqualGUID(service, SID_SWebBrowserApp) && !m_top.empty())
            return As<IUnknown>(new CPageBrowser(m_top))->QueryInterface(riid, ppv);
        if (IsEqualGUID(service, SID_SContainerDispatch) && m_document)
            return m_document->QueryInterface(riid, ppv);
        return E_NOINTERFACE;  // an unknown service
    }

private:
    const std::wstring m_top;
    CComPtr<IHTMLDocument2> m_document;
};

// The frame's document (none for an empty URL) and the page's services over it and the top-level page.
inline CComPtr<IHTMLDocument2> MakePageDocument(const std::wstring& url)
{
    return url.empty() ? CComPtr<IHTMLDocument2>() : As<IHTMLDocument2>(new CPageDocument(url));
}

inline CComPtr<IServiceProvider> MakePageServices(const std::wstring& top, IHTMLDocument2* document)
{
    return As<IServiceProvider>(new CPageServices(top, document));
}

// An object element's site in a browser: the host names the frame's document as its container and
// hands out the page's services.
inline void PlaceInPage(CAxHostWindow* host, const std::wstring& top, const std::wstring& frame)
{
    CComPtr<IHTMLDocument2> document = MakePageDocument(frame);
    host->SetDocument(document ? As<IOleContainer>(document.p) : CComPtr<IOleContainer>(),
                      MakePageServices(top, document));
}

}  // namespace zctest
