// What a browser hands an object it holds in a page, as far as the launcher's objects look, answered
// as a browser answers (IServiceProvider on the site):
// - SID_SWebBrowserApp on the site: the browser of the frame that holds the object (for a page
//   without frames, the top-level browser);
// - SID_STopLevelBrowser on the site: the top-level browser's own services, where SID_SWebBrowserApp
//   gives the browser of the top-level page;
// - SID_SContainerDispatch: the HTML document that holds the object (what a script site hands out);
//   an object element's site names the same document as its container.
// Only the URLs answer; everything else is E_NOTIMPL. The browsers read where they are at each call,
// so a navigation (SBrowserPlace::top changed) shows at the next one; the document that holds the
// object keeps its URL, as a page's document does.
// Not every host leads to a top-level page (SBrowserPlace::topLevel): a container of the browser
// control may answer no SID_STopLevelBrowser (QueryService's E_NOINTERFACE for a service it does not
// offer), and a browser that has no page yet, or is between pages, gives an empty LocationURL or
// fails the call. The top-level browser is the same object whichever way it is reached, so a page
// without frames shows it through the site's SID_SWebBrowserApp too.
//
//     auto place = MakePlace(L"https://top/", L"https://frame/");
//     PlaceInPage(host, place);                                  // an object element's site
//     CComPtr<IServiceProvider> site = MakePageServices(place);  // the site of an object a script made
//     place->top = L"https://elsewhere/";                        // the page navigated
#pragma once

#include "combase.h"
#include "StubInterfaces.h"

#include <docobj.h>
#include <servprov.h>
#include <shlguid.h>

#include <memory>
#include <string>

namespace zctest {

// A stub that answers only with URLs; its IDispatch names nothing.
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
    static HRESULT CopyUrl(const std::wstring& from, BSTR* url)
    {
        if (!url)
            return E_POINTER;
        *url = ::SysAllocString(from.c_str());
        return S_OK;
    }
};

// How the way to the top-level page answers: the top-level browser with its URL, no top-level
// browser (SID_STopLevelBrowser refused), or a top-level browser whose LocationURL is an empty text or
// fails (E_FAIL).
enum class TopLevel { kUrl, kRefused, kEmptyUrl, kUrlFails };

// The hosts' --top-level word for one ("url", "refused", "empty", "fails"); false for another word.
inline bool ParseTopLevel(const std::wstring& word, TopLevel& topLevel)
{
    const struct {
        const wchar_t* word;
        TopLevel value;
    } words[] = {{L"url", TopLevel::kUrl}, {L"refused", TopLevel::kRefused}, {L"empty", TopLevel::kEmptyUrl},
                 {L"fails", TopLevel::kUrlFails}};
    for (const auto& w : words) {
        if (word == w.word) {
            topLevel = w.value;
            return true;
        }
    }
    return false;
}

// Where the browser is: the top-level page and the frame that holds the object (empty for a page
// without frames), and how the top-level browser answers.
struct SBrowserPlace {
    std::wstring top;
    std::wstring frame;
    TopLevel topLevel = TopLevel::kUrl;
};
using PagePlace = std::shared_ptr<SBrowserPlace>;

inline PagePlace MakePlace(std::wstring top, std::wstring frame)
{
    return std::make_shared<SBrowserPlace>(SBrowserPlace{std::move(top), std::move(frame)});
}

// The browser of the top-level page, or of the frame, saying where it is now.
class CPageBrowser final : public CUrlObject<StubWebBrowser2> {
public:
    CPageBrowser(PagePlace place, bool top) : m_place(std::move(place)), m_top(top) {}

    ZC_BEGIN_INTERFACE_TABLE(CPageBrowser)
        ZC_INTERFACE(IWebBrowser2)
        ZC_INTERFACE_IID(IID_IWebBrowserApp, IWebBrowser2)
        ZC_INTERFACE_IID(IID_IWebBrowser, IWebBrowser2)
        ZC_INTERFACE_IID(IID_IDispatch, IWebBrowser2)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP get_LocationURL(BSTR* url) override
    {
        if (!m_top && !m_place->frame.empty())
            return CopyUrl(m_place->frame, url);
        if (m_place->topLevel == TopLevel::kUrlFails) {
            if (url)
                *url = nullptr;
            return E_FAIL;
        }
        return CopyUrl(m_place->topLevel == TopLevel::kEmptyUrl ? std::wstring() : m_place->top, url);
    }

private:
    const PagePlace m_place;
    const bool m_top;
};

// The HTML document of a frame: the container an object element's site names, with its URL.
class CPageDocument final : public CUrlObject<StubHTMLDocument2, IOleContainer> {
public:
    explicit CPageDocument(std::wstring url) : m_url(std::move(url)) {}

    ZC_BEGIN_INTERFACE_TABLE(CPageDocument)
        ZC_INTERFACE(IOleContainer)
        ZC_INTERFACE_VIA(IParseDisplayName, IOleContainer)
        ZC_INTERFACE(IHTMLDocument2)
        ZC_INTERFACE_VIA(IHTMLDocument, IHTMLDocument2)
        ZC_INTERFACE_VIA(IDispatch, IHTMLDocument2)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP get_URL(BSTR* url) override { return CopyUrl(m_url, url); }
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP LockContainer(BOOL) override { return E_NOTIMPL; }

private:
    const std::wstring m_url;
};

// The object as its interface I, in a reference of its own (a new object's only one).
template <class I, class T>
CComPtr<I> As(T* object)
{
    CComPtr<I> itf;
    object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&itf));
    return itf;
}

// A browser's services: those of the site that holds the object (the frame's browser, the way to the
// top-level browser, the document that holds the object when there is one), or the top-level
// browser's own (its browser, and itself as the top-level browser).
class CPageServices final : public CComObjectRoot<IServiceProvider> {
public:
    static constexpr bool kAggregatable = false;
    CPageServices(PagePlace place, IHTMLDocument2* document, bool top)
        : m_place(std::move(place)), m_document(document), m_top(top)
    {
    }

    ZC_BEGIN_INTERFACE_TABLE(CPageServices)
        ZC_INTERFACE(IServiceProvider)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (IsEqualGUID(service, SID_SWebBrowserApp))
            return As<IUnknown>(new CPageBrowser(m_place, m_top))->QueryInterface(riid, ppv);
        if (IsEqualGUID(service, SID_STopLevelBrowser) && m_place->topLevel != TopLevel::kRefused)
            return As<IUnknown>(new CPageServices(m_place, nullptr, true))->QueryInterface(riid, ppv);
        if (IsEqualGUID(service, SID_SContainerDispatch) && m_document)
            return m_document->QueryInterface(riid, ppv);
        return E_NOINTERFACE;  // an unknown service
    }

private:
    const PagePlace m_place;
    CComPtr<IHTMLDocument2> m_document;
    const bool m_top;
};

// The document that holds the object: the frame's (none when the place names no frame).
inline CComPtr<IHTMLDocument2> MakePageDocument(const PagePlace& place)
{
    return place->frame.empty() ? CComPtr<IHTMLDocument2>() : As<IHTMLDocument2>(new CPageDocument(place->frame));
}

inline CComPtr<IServiceProvider> MakePageServices(const PagePlace& place)
{
    return As<IServiceProvider>(new CPageServices(place, MakePageDocument(place), false));
}

// An object element's site in a browser: the host names the frame's document as its container and
// hands out the page's services.
inline void PlaceInPage(CAxHostWindow* host, const PagePlace& place)
{
    CComPtr<IHTMLDocument2> document = MakePageDocument(place);
    host->SetDocument(document ? As<IOleContainer>(document.p) : CComPtr<IOleContainer>(),
                      As<IServiceProvider>(new CPageServices(place, document, false)));
}

}  // namespace zctest
