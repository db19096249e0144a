// The WebBrowser host. The container objects are plain objects the host owns (their reference
// counts are fixed); the event sinks are counted COM objects that start with the host's own
// reference, so nothing the control takes and drops while advising can free a sink in use.
#include "WebBrowserWnd.h"

#include "PageSecurityManager.h"
#include "SkinEventSink.h"

#include <exdispid.h>
#include <mshtmdid.h>
#include <ocidl.h>
#include <servprov.h>

CLSID CWebBrowserWnd::s_clsidBrowser = CLSID_WebBrowser;

namespace {

// DWebBrowserEvents2 and HTMLDocumentEvents2, spelt out: not every header set exports their ids.
const IID kDiidBrowserEvents = {0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
const IID kDiidDocumentEvents = {0x3050F613, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
const DISPID kDispidClick = -600;

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The argument at position index in the event's own order (DISPPARAMS holds them reversed), with
// one level of VARIANT reference taken away; null when the event carries fewer.
VARIANT* Arg(DISPPARAMS* params, UINT index, UINT count)
{
    if (!params || !params->rgvarg || params->cArgs != count || index >= count)
        return nullptr;
    VARIANT* v = &params->rgvarg[count - 1 - index];
    if (V_VT(v) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(v))
        v = V_VARIANTREF(v);
    return v;
}

const wchar_t* ArgText(VARIANT* v)
{
    if (!v)
        return L"";
    if (V_VT(v) == VT_BSTR)
        return V_BSTR(v) ? V_BSTR(v) : L"";
    if (V_VT(v) == (VT_BSTR | VT_BYREF) && V_BSTRREF(v) && *V_BSTRREF(v))
        return *V_BSTRREF(v);
    return L"";
}

long ArgLong(VARIANT* v)
{
    if (!v)
        return 0;
    VARIANT copy;
    VariantInit(&copy);
    long value = 0;
    if (SUCCEEDED(VariantChangeType(&copy, v, 0, VT_I4)))
        value = V_I4(&copy);
    VariantClear(&copy);
    return value;
}

bool ArgFlag(VARIANT* v)
{
    return v && ((V_VT(v) == VT_BOOL && V_BOOL(v) == VARIANT_TRUE) ||
                 (V_VT(v) == (VT_BOOL | VT_BYREF) && V_BOOLREF(v) && *V_BOOLREF(v) == VARIANT_TRUE));
}

VARIANT_BOOL* ArgCancel(VARIANT* v)
{
    return v && V_VT(v) == (VT_BOOL | VT_BYREF) ? V_BOOLREF(v) : nullptr;
}

IDispatch* ArgDispatch(VARIANT* v)
{
    if (!v)
        return nullptr;
    if (V_VT(v) == VT_DISPATCH)
        return V_DISPATCH(v);
    if (V_VT(v) == (VT_DISPATCH | VT_BYREF) && V_DISPATCHREF(v))
        return *V_DISPATCHREF(v);
    return nullptr;
}

bool SameObject(IUnknown* a, IUnknown* b)
{
    if (!a || !b)
        return false;
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    bool same = SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) &&
                SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))) && ua == ub;
    SafeRelease(ua);
    SafeRelease(ub);
    return same;
}

IConnectionPoint* FindConnectionPoint(IUnknown* object, REFIID diid)
{
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
        if (FAILED(container->FindConnectionPoint(diid, &point)))
            point = nullptr;
        container->Release();
    }
    return point;
}

void Unadvise(IUnknown* object, REFIID diid, DWORD cookie)
{
    if (IConnectionPoint* point = FindConnectionPoint(object, diid)) {
        point->Unadvise(cookie);
        point->Release();
    }
}

// Client and in-place window rectangles of the browser window once it exists, of the parent
// before: the control asks for them while it is being activated.
HWND ContextWindow(CWebBrowserWnd* host)
{
    return host->GetBrowserWindow() ? host->GetBrowserWindow() : host->GetParentWindow();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Container objects: no reference counting, the host deletes them.

class CMyFrame final : public IOleInPlaceFrame {
public:
    explicit CMyFrame(CWebBrowserWnd* host) : m_host(host) {}
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = m_host->GetParentWindow();
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorder(LPRECT) override { return E_NOTIMPL; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return E_NOTIMPL; }

private:
    CWebBrowserWnd* m_host;
};

// The site also offers the control our security manager (PageSecurityManager.h), the one service
// it asks of its host that keeps pages from the member's machine.
class CMySite final : public IOleClientSite, public IOleInPlaceSite, public IServiceProvider {
public:
    CMySite(CWebBrowserWnd* host, CMyFrame* frame)
        : m_host(host), m_frame(frame), m_pSecurityManager(new CPageSecurityManager())
    {
    }
    ~CMySite() { m_pSecurityManager->Release(); }
    CMySite(const CMySite&) = delete;
    CMySite& operator=(const CMySite&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *ppv = static_cast<IOleClientSite*>(this);
        else if (riid == IID_IOleInPlaceSite)
            *ppv = static_cast<IOleInPlaceSite*>(this);
        else if (riid == IID_IServiceProvider)
            *ppv = static_cast<IServiceProvider*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        if (moniker)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override
    {
        if (container)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = m_host->GetParentWindow();
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override
    {
        if (!frame || !document || !position || !clip || !info)
            return E_POINTER;
        *frame = m_frame;
        *document = nullptr;
        const HWND window = ContextWindow(m_host);
        if (!::GetClientRect(window, position))
            ::SetRectEmpty(position);
        *clip = *position;
        info->fMDIApp = FALSE;
        info->hwndFrame = window;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IServiceProvider
    STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (service == SID_SInternetSecurityManager)
            return m_pSecurityManager->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }

private:
    CWebBrowserWnd* m_host;
    CMyFrame* m_frame;
    CPageSecurityManager* m_pSecurityManager;
};

class CNullStorage final : public IStorage {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(DWORD, const IID*, SNB, IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
    STDMETHODIMP DestroyElement(const OLECHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP RenameElement(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetClass(REFCLSID) override { return S_OK; }
    STDMETHODIMP SetStateBits(DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
};

// ---------------------------------------------------------------------------------------------
// Event sinks

class CBrowserEventWatcher : public CEventSinkBase {
public:
    explicit CBrowserEventWatcher(CWebBrowserWnd* host) : CEventSinkBase(kDiidBrowserEvents), m_host(host) {}
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        m_host->OnBrowserEvent(id, params);
        return S_OK;
    }

private:
    CWebBrowserWnd* m_host;
};

class CHtmlDocEvtWatcher : public CEventSinkBase {
public:
    explicit CHtmlDocEvtWatcher(CWebBrowserWnd* host) : CEventSinkBase(kDiidDocumentEvents), m_host(host) {}
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == kDispidClick)
            m_host->OnDocumentClickEvent();
        return S_OK;
    }

private:
    CWebBrowserWnd* m_host;
};

// ---------------------------------------------------------------------------------------------
// The host

CWebBrowserWnd::CWebBrowserWnd(CWebBrowserEventReceiver* listener) : m_pListener(listener) {}

CWebBrowserWnd::~CWebBrowserWnd()
{
    if (m_pBrowserSink) {
        Unadvise(m_pWebBrowser, kDiidBrowserEvents, m_dwBrowserCookie);
        m_pBrowserSink->Release();
        m_pBrowserSink = nullptr;
    }
    ReleaseDocument();
    SafeRelease(m_pWebBrowser);
    if (m_pOleObject) {
        m_pOleObject->Close(OLECLOSE_NOSAVE);
        m_pOleObject->SetClientSite(nullptr);
        SafeRelease(m_pOleObject);
    }
    // Only now: a closing control may still call its site and frame.
    delete m_pSite;
    delete m_pFrame;
    delete m_pStorage;
}

int CWebBrowserWnd::Create(HWND parent, const RECT&)
{
    if (m_pOleObject)
        return 0;
    if (!m_pFrame) {
        m_pFrame = new CMyFrame(this);
        m_pSite = new CMySite(this, m_pFrame);
        m_pStorage = new CNullStorage();
    }
    m_hParentWnd = parent;
    IOleObject* object = nullptr;
    if (FAILED(::OleCreate(s_clsidBrowser, IID_IOleObject, OLERENDER_DRAW, nullptr,
                           static_cast<IOleClientSite*>(m_pSite), m_pStorage, reinterpret_cast<void**>(&object))) ||
        !object)
        return 0;
    m_pOleObject = object;
    m_pOleObject->SetHostNames(L"My Web Host", L"My Web View");
    ::OleSetContainedObject(m_pOleObject, TRUE);
    m_pOleObject->DoVerb(OLEIVERB_SHOW, nullptr, static_cast<IOleClientSite*>(m_pSite), -1, parent, nullptr);

    if (FAILED(m_pOleObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_pWebBrowser))))
        m_pWebBrowser = nullptr;
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(m_pOleObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        inPlace->GetWindow(&m_hBrowserWnd);
        inPlace->Release();
    }

    m_pBrowserSink = new CBrowserEventWatcher(this);
    IConnectionPoint* point = FindConnectionPoint(m_pOleObject, kDiidBrowserEvents);
    if (!point || FAILED(point->Advise(m_pBrowserSink, &m_dwBrowserCookie))) {
        m_pBrowserSink->Release();
        m_pBrowserSink = nullptr;
    }
    SafeRelease(point);
    return 1;
}

void CWebBrowserWnd::Navigate(const wchar_t* url)
{
    // Each top-level document gets its own click sinks when it completes.
    ReleaseDocument();
    if (!m_pWebBrowser)
        return;
    m_pWebBrowser->put_Visible(VARIANT_TRUE);
    VARIANT target;
    VariantInit(&target);
    V_VT(&target) = VT_BSTR;
    V_BSTR(&target) = ::SysAllocString(url ? url : L"");
    VARIANT empty[4];
    for (VARIANT& v : empty)
        VariantInit(&v);
    m_pWebBrowser->Navigate2(&target, &empty[0], &empty[1], &empty[2], &empty[3]);
    VariantClear(&target);
}

void CWebBrowserWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint)
{
    if (m_hBrowserWnd)
        ::MoveWindow(m_hBrowserWnd, x, y, cx, cy, repaint);
}

int CWebBrowserWnd::ContainsWindow(HWND window) const
{
    if (!m_hBrowserWnd)
        return 0;
    for (HWND w = window; w; w = ::GetParent(w))
        if (w == m_hBrowserWnd)
            return 1;
    return 0;
}

void CWebBrowserWnd::OnDocumentComplete(IDispatch* document, const wchar_t*)
{
    if (!m_pListener || !SameObject(document, m_pWebBrowser))
        return;
    BSTR location = nullptr;
    if (FAILED(m_pWebBrowser->get_LocationURL(&location)))
        location = nullptr;
    m_pListener->OnDocumentComplete(this, location ? location : L"");
    ::SysFreeString(location);
}

void CWebBrowserWnd::OnBrowserEvent(DISPID id, DISPPARAMS* params)
{
    const UINT n = params ? params->cArgs : 0;
    switch (id) {
    case DISPID_STATUSTEXTCHANGE:
        if (m_pListener)
            m_pListener->OnStatusTextChange(this, ArgText(Arg(params, 0, n)));
        break;
    case DISPID_COMMANDSTATECHANGE:
        if (m_pListener)
            m_pListener->OnCommandStateChange(this, ArgLong(Arg(params, 0, n)), ArgFlag(Arg(params, 1, n)) ? 1 : 0);
        break;
    case DISPID_PROGRESSCHANGE:
        if (m_pListener)
            m_pListener->OnProgressChange(this, ArgLong(Arg(params, 0, n)), ArgLong(Arg(params, 1, n)));
        break;
    case DISPID_TITLECHANGE:
        if (m_pListener)
            m_pListener->OnTitleChange(this, ArgText(Arg(params, 0, n)));
        break;
    case DISPID_BEFORENAVIGATE2:
        if (m_pListener) {
            VARIANT_BOOL ignored = VARIANT_FALSE;
            VARIANT_BOOL* cancel = ArgCancel(Arg(params, 6, n));
            const wchar_t* url = ArgText(Arg(params, 1, n));
            if (SameObject(ArgDispatch(Arg(params, 0, n)), m_pWebBrowser))
                m_pListener->OnBeforeNavigate(this, url, cancel ? cancel : &ignored);
            else
                m_pListener->OnBeforeFrameNavigate(this, url, cancel ? cancel : &ignored);
        }
        break;
    case DISPID_NEWWINDOW2:
    case DISPID_NEWWINDOW3:
        if (m_pListener) {
            VARIANT_BOOL ignored = VARIANT_FALSE;
            VARIANT_BOOL* cancel = ArgCancel(Arg(params, 1, n));
            m_pListener->OnNewWindow(this, cancel ? cancel : &ignored);
        }
        break;
    case DISPID_FILEDOWNLOAD:
        if (m_pListener) {
            // Older browsers pass the cancel flag alone: what they download is then taken for a file.
            VARIANT_BOOL ignored = VARIANT_FALSE;
            VARIANT_BOOL* cancel = ArgCancel(Arg(params, n == 2 ? 1 : 0, n));
            m_pListener->OnFileDownload(this, n == 2 && ArgFlag(Arg(params, 0, n)), cancel ? cancel : &ignored);
        }
        break;
    case DISPID_NAVIGATECOMPLETE2:
        // A link followed inside the page brings a new document as well: it gets the sinks.
        if (SameObject(ArgDispatch(Arg(params, 0, n)), m_pWebBrowser) && !HoldsCurrentDocument()) {
            ReleaseDocument();
            AttachDocument();
        }
        if (m_pListener) {
            const wchar_t* url = ArgText(Arg(params, 1, n));
            if (SameObject(ArgDispatch(Arg(params, 0, n)), m_pWebBrowser))
                m_pListener->OnNavigateComplete(this, url);
            else
                m_pListener->OnFrameNavigateComplete(this, url);
        }
        break;
    case DISPID_DOCUMENTCOMPLETE:
        OnDocumentComplete(ArgDispatch(Arg(params, 0, n)), ArgText(Arg(params, 1, n)));
        break;
    case DISPID_NAVIGATEERROR:
        if (m_pListener) {
            VARIANT_BOOL ignored = VARIANT_FALSE;
            VARIANT_BOOL* cancel = ArgCancel(Arg(params, 4, n));
            if (!cancel)
                cancel = &ignored;
            // The control's own error page only when the listener asks for it.
            *cancel = VARIANT_TRUE;
            m_pListener->OnNavigateError(this, ArgText(Arg(params, 1, n)), ArgLong(Arg(params, 3, n)), cancel);
        }
        break;
    default:
        break;
    }
}

void CWebBrowserWnd::AttachDocument()
{
    IDispatch* dispatch = nullptr;
    if (!m_pWebBrowser || FAILED(m_pWebBrowser->get_Document(&dispatch)) || !dispatch)
        return;
    if (FAILED(dispatch->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&m_pDocument))))
        m_pDocument = nullptr;
    dispatch->Release();
    if (!m_pDocument)
        return;
    CHtmlDocEvtWatcher* sink = new CHtmlDocEvtWatcher(this);
    IConnectionPoint* point = FindConnectionPoint(m_pDocument, kDiidDocumentEvents);
    DWORD cookie = 0;
    if (point && SUCCEEDED(point->Advise(sink, &cookie))) {
        m_documentCookies.push_back(cookie);
        m_documentSinks.push_back(sink);
    } else {
        sink->Release();
    }
    SafeRelease(point);
}

bool CWebBrowserWnd::HoldsCurrentDocument()
{
    if (!m_pDocument)
        return false;
    IDispatch* current = nullptr;
    if (!m_pWebBrowser || FAILED(m_pWebBrowser->get_Document(&current)) || !current)
        return true;
    const bool same = SameObject(current, m_pDocument);
    current->Release();
    return same;
}

void CWebBrowserWnd::DetachDocumentSinks()
{
    if (m_pDocument) {
        if (IConnectionPoint* point = FindConnectionPoint(m_pDocument, kDiidDocumentEvents)) {
            for (DWORD cookie : m_documentCookies)
                point->Unadvise(cookie);
            point->Release();
        }
    }
    m_documentCookies.clear();
    for (CHtmlDocEvtWatcher* sink : m_documentSinks)
        sink->Release();
    m_documentSinks.clear();
}

void CWebBrowserWnd::ReleaseDocument()
{
    DetachDocumentSinks();
    SafeRelease(m_pDocument);
}

void CWebBrowserWnd::OnDocumentClickEvent()
{
    if (!m_pDocument)
        return;
    IHTMLWindow2* window = nullptr;
    IHTMLEventObj* event = nullptr;
    IHTMLElement* element = nullptr;
    BSTR id = nullptr;
    if (SUCCEEDED(m_pDocument->get_parentWindow(&window)) && window && SUCCEEDED(window->get_event(&event)) &&
        event && SUCCEEDED(event->get_srcElement(&element)) && element) {
        if (FAILED(element->get_id(&id)))
            id = nullptr;
        if (!id || !*id) {
            ::SysFreeString(id);
            id = nullptr;
            IHTMLElement* parent = nullptr;
            if (SUCCEEDED(element->get_parentElement(&parent)) && parent) {
                if (FAILED(parent->get_id(&id)))
                    id = nullptr;
                parent->Release();
            }
        }
        if (m_pListener)
            m_pListener->OnDocumentClick(this, id ? id : L"");
    }
    ::SysFreeString(id);
    SafeRelease(element);
    SafeRelease(event);
    SafeRelease(window);
}
