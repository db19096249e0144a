#include "FakeWebBrowser.h"

#include "StubInterfaces.h"

#include <exdispid.h>
#include <ocidl.h>
#include <servprov.h>
#include <urlmon.h>

#include <algorithm>
#include <map>
#include <utility>

namespace zctest {

// {6C1B7D10-5E0A-4F3B-9A51-2E7C0D3F8A11}
const CLSID CLSID_FakeWebBrowser = {0x6C1B7D10, 0x5E0A, 0x4F3B, {0x9A, 0x51, 0x2E, 0x7C, 0x0D, 0x3F, 0x8A, 0x11}};

namespace {

const IID kDiidBrowserEvents = {0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
const IID kDiidDocumentEvents = {0x3050F613, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
const UINT WM_FAKE_NAVIGATE = WM_APP + 61;

FakeBrowserCounts g_counts;
FakeWebBrowser* g_last = nullptr;
FakeBrowserLog g_lastLog;

// Counting for every stand-in object; each counts itself among the live objects.
template <class Base>
class Counted : public Base {
public:
    Counted() { ++g_counts.objects; }
    virtual ~Counted() { --g_counts.objects; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

private:
    ULONG m_refs = 1;
};

// The IDispatch part every dual stand-in interface carries and none of the tests use.
#define FAKE_NO_DISPATCH                                                                                         \
    STDMETHODIMP GetTypeInfoCount(UINT* n) override                                                              \
    {                                                                                                            \
        if (n)                                                                                                   \
            *n = 0;                                                                                              \
        return S_OK;                                                                                             \
    }                                                                                                            \
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                            \
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }           \
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override          \
    {                                                                                                            \
        return E_NOTIMPL;                                                                                        \
    }

// One outgoing interface; sinks are kept as IDispatch.
class FakeConnectionPoint : public Counted<IConnectionPoint> {
public:
    FakeConnectionPoint(REFIID diid, int* sinkCount) : m_diid(diid), m_sinkCount(sinkCount) {}
    ~FakeConnectionPoint() override { UnadviseAll(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        *iid = m_diid;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        IDispatch* dispatch = nullptr;
        if (!sink || !cookie || FAILED(sink->QueryInterface(m_diid, reinterpret_cast<void**>(&dispatch))))
            return CONNECT_E_CANNOTCONNECT;
        *cookie = ++m_nextCookie;
        m_sinks.emplace_back(*cookie, dispatch);
        ++*m_sinkCount;
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->first == cookie) {
                IDispatch* sink = it->second;
                m_sinks.erase(it);
                --*m_sinkCount;
                sink->Release();
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    void Fire(DISPID id, std::vector<VARIANT>& args)
    {
        // DISPPARAMS hold the arguments last first.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        const auto sinks = m_sinks;
        for (const auto& entry : sinks)
            entry.second->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    void UnadviseAll()
    {
        while (!m_sinks.empty())
            Unadvise(m_sinks.front().first);
    }

private:
    const IID m_diid;
    int* m_sinkCount;
    DWORD m_nextCookie = 0;
    std::vector<std::pair<DWORD, IDispatch*>> m_sinks;
};

class FakeElement : public Counted<StubHTMLElement> {
public:
    FakeElement(const wchar_t* id, FakeElement* parent) : m_id(id ? id : L""), m_parent(parent)
    {
        if (m_parent)
            m_parent->AddRef();
    }
    ~FakeElement() override
    {
        if (m_parent)
            m_parent->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHTMLElement) {
            *ppv = static_cast<IHTMLElement*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    FAKE_NO_DISPATCH
    STDMETHODIMP get_id(BSTR* p) override
    {
        *p = m_id.empty() ? nullptr : SysAllocString(m_id.c_str());
        return S_OK;
    }
    STDMETHODIMP get_parentElement(IHTMLElement** p) override
    {
        *p = m_parent;
        if (m_parent)
            m_parent->AddRef();
        return S_OK;
    }

private:
    std::wstring m_id;
    FakeElement* m_parent;
};

class FakeEventObj : public Counted<StubHTMLEventObj> {
public:
    ~FakeEventObj() override { SetSource(nullptr); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHTMLEventObj) {
            *ppv = static_cast<IHTMLEventObj*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    FAKE_NO_DISPATCH
    STDMETHODIMP get_srcElement(IHTMLElement** p) override
    {
        *p = m_source;
        if (m_source)
            m_source->AddRef();
        return S_OK;
    }
    void SetSource(FakeElement* element)
    {
        if (m_source)
            m_source->Release();
        m_source = element;
    }

private:
    FakeElement* m_source = nullptr;
};

class FakeHtmlWindow : public Counted<StubHTMLWindow2> {
public:
    FakeHtmlWindow() : m_event(new FakeEventObj()) {}
    ~FakeHtmlWindow() override { m_event->Release(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHTMLWindow2 ||
            riid == IID_IHTMLFramesCollection2) {
            *ppv = static_cast<IHTMLWindow2*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    FAKE_NO_DISPATCH
    STDMETHODIMP get_event(IHTMLEventObj** p) override
    {
        *p = m_event;
        m_event->AddRef();
        return S_OK;
    }
    FakeEventObj* Event() { return m_event; }

private:
    FakeEventObj* m_event;
};

class FakeDocument : public Counted<StubHTMLDocument2>, public IConnectionPointContainer {
public:
    FakeDocument() : m_window(new FakeHtmlWindow()), m_point(new FakeConnectionPoint(kDiidDocumentEvents, &g_counts.documentSinks)) {}
    ~FakeDocument() override
    {
        m_point->UnadviseAll();
        m_point->Release();
        m_window->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHTMLDocument || riid == IID_IHTMLDocument2)
            *ppv = static_cast<IHTMLDocument2*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Counted<StubHTMLDocument2>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Counted<StubHTMLDocument2>::Release(); }
    FAKE_NO_DISPATCH
    STDMETHODIMP get_parentWindow(IHTMLWindow2** p) override
    {
        *p = m_window;
        m_window->AddRef();
        return S_OK;
    }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override
    {
        if (riid != kDiidDocumentEvents) {
            *pp = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        *pp = m_point;
        m_point->AddRef();
        return S_OK;
    }

    void Click(const wchar_t* id, const wchar_t* parentId)
    {
        FakeElement* parent = new FakeElement(parentId, nullptr);
        m_window->Event()->SetSource(new FakeElement(id, parent));
        parent->Release();
        std::vector<VARIANT> args(1);
        VariantInit(&args[0]);
        V_VT(&args[0]) = VT_DISPATCH;
        V_DISPATCH(&args[0]) = static_cast<IHTMLEventObj*>(m_window->Event());
        m_point->Fire(-600, args);
        m_window->Event()->SetSource(nullptr);
    }

private:
    FakeHtmlWindow* m_window;
    FakeConnectionPoint* m_point;
};

// An inner frame's browser: only its identity matters to a host.
class FakeFrameDispatch : public Counted<IDispatch> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    FAKE_NO_DISPATCH
};

LRESULT CALLBACK FakeWindowProc(HWND, UINT, WPARAM, LPARAM);

// {0D43FE01-F093-11CF-8940-00A0C9054228}: the class id an object element of the content names
// (the scripting runtime's file reader).
const CLSID kContentObjectClass = {0x0D43FE01, 0xF093, 0x11CF, {0x89, 0x40, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x28}};

struct SContentNeeds {
    FakeContent what;
    DWORD actions[2];
    int count;
    bool objectContext;  // the actions are asked with the object's class id as context
};
const SContentNeeds kContentNeeds[] = {
    {FakeContent::kActiveXControl, {URLACTION_ACTIVEX_RUN}, 1, true},
    {FakeContent::kUnsafeObject, {URLACTION_ACTIVEX_RUN, URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY}, 2, true},
    {FakeContent::kBinaryBehavior, {URLACTION_BEHAVIOR_RUN}, 1, false},
    {FakeContent::kCrossDomainRead, {URLACTION_CROSS_DOMAIN_DATA}, 1, false},
    {FakeContent::kFileDownload, {URLACTION_SHELL_FILE_DOWNLOAD}, 1, false},
};

const SContentNeeds& NeedsOf(FakeContent what)
{
    for (const SContentNeeds& needs : kContentNeeds)
        if (needs.what == what)
            return needs;
    return kContentNeeds[0];
}

// A local file's document: a drive path or a file: URL.
bool InLocalMachineZone(const std::wstring& url)
{
    return _wcsnicmp(url.c_str(), L"file:", 5) == 0 ||
           (url.size() > 2 && iswalpha(url[0]) && url[1] == L':' && (url[2] == L'\\' || url[2] == L'/'));
}

// The zone's own policy for the action, as the default manager would give it.
bool ZoneAllows(const std::wstring& url, DWORD action)
{
    if (InLocalMachineZone(url))
        return true;
    return action != URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY && action != URLACTION_CROSS_DOMAIN_DATA;
}

}  // namespace

class FakeWebBrowser : public Counted<StubWebBrowser2>,
                       public IOleObject,
                       public IOleInPlaceObject,
                       public IConnectionPointContainer,
                       public IPersistStorage {
public:
    FakeWebBrowser()
        : m_point(new FakeConnectionPoint(kDiidBrowserEvents, &g_counts.browserSinks)), m_inner(new FakeFrameDispatch())
    {
        g_last = this;
        g_lastLog = FakeBrowserLog();
    }
    ~FakeWebBrowser() override
    {
        if (m_window)
            DestroyWindow(m_window);
        m_point->UnadviseAll();
        m_point->Release();
        m_inner->Release();
        if (m_document)
            m_document->Release();
        if (m_site)
            m_site->Release();
        if (g_last == this)
            g_last = nullptr;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWebBrowser || riid == IID_IWebBrowserApp ||
            riid == IID_IWebBrowser2)
            *ppv = static_cast<IWebBrowser2*>(this);
        else if (riid == IID_IOleObject)
            *ppv = static_cast<IOleObject*>(this);
        else if (riid == IID_IOleInPlaceObject || riid == IID_IOleWindow)
            *ppv = static_cast<IOleInPlaceObject*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else if (riid == IID_IPersistStorage || riid == IID_IPersist)
            *ppv = static_cast<IPersistStorage*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return Counted<StubWebBrowser2>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Counted<StubWebBrowser2>::Release(); }
    FAKE_NO_DISPATCH

    // IWebBrowser2
    STDMETHODIMP Navigate2(VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT* post, VARIANT* headers) override
    {
        FakeNavigateCall call{L"", url ? V_VT(url) : static_cast<VARTYPE>(VT_ILLEGAL), 0};
        if (url && V_VT(url) == VT_BSTR && V_BSTR(url))
            call.url = V_BSTR(url);
        for (VARIANT* v : {flags, target, post, headers})
            call.emptyOthers += v && V_VT(v) == VT_EMPTY;
        g_lastLog.navigations.push_back(call);
        StartNavigation(call.url);
        return S_OK;
    }
    STDMETHODIMP put_Visible(VARIANT_BOOL visible) override
    {
        g_lastLog.putVisibleTrue += visible == VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP get_LocationURL(BSTR* url) override
    {
        *url = SysAllocString(m_location.c_str());
        return S_OK;
    }
    STDMETHODIMP get_Document(IDispatch** document) override
    {
        *document = m_document ? static_cast<IHTMLDocument2*>(m_document) : nullptr;
        if (m_document)
            m_document->AddRef();
        return S_OK;
    }

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override
    {
        if (!site && m_closed)
            g_lastLog.siteClearedAfterClose = 1;
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** site) override
    {
        *site = m_site;
        if (m_site)
            m_site->AddRef();
        return S_OK;
    }
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override
    {
        g_lastLog.hostApp = app ? app : L"";
        g_lastLog.hostObject = object ? object : L"";
        return S_OK;
    }
    STDMETHODIMP Close(DWORD option) override
    {
        ++g_lastLog.closeCalls;
        g_lastLog.closeNoSave += option == OLECLOSE_NOSAVE;
        m_closed = true;
        InPlaceDeactivate();
        m_point->UnadviseAll();
        return S_OK;
    }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT) override
    {
        if (verb != OLEIVERB_SHOW && verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE)
            return OLEOBJ_S_INVALIDVERB;
        if (m_window)
            return S_OK;
        IOleInPlaceSite* inPlace = nullptr;
        if (!site || FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace))))
            return E_FAIL;
        IOleInPlaceFrame* frame = nullptr;
        IOleInPlaceUIWindow* document = nullptr;
        RECT position = {}, clip = {};
        OLEINPLACEFRAMEINFO info = {sizeof(info), FALSE, nullptr, nullptr, 0};
        HWND siteWindow = nullptr;
        inPlace->GetWindow(&siteWindow);
        if (inPlace->CanInPlaceActivate() == S_OK && SUCCEEDED(inPlace->OnInPlaceActivate()) &&
            SUCCEEDED(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info))) {
            g_lastLog.activationRect = position;
            g_lastLog.activationFrame = info.hwndFrame;
            WNDCLASSW wc = {};
            wc.lpfnWndProc = FakeWindowProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ZcFakeWebBrowser";
            RegisterClassW(&wc);
            m_window = CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, position.left,
                                       position.top, position.right - position.left, position.bottom - position.top,
                                       parent ? parent : siteWindow, nullptr, wc.hInstance, nullptr);
            SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            // A page's own window inside, as a real browser has one.
            CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 8, 8, m_window, nullptr, wc.hInstance, nullptr);
            if (frame)
                frame->Release();
            if (document)
                document->Release();
        }
        inPlace->Release();
        return m_window ? S_OK : E_FAIL;
    }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override
    {
        *clsid = CLSID_FakeWebBrowser;
        return S_OK;
    }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override
    {
        *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT;
        return S_OK;
    }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* window) override
    {
        *window = m_window;
        return m_window ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override
    {
        if (m_window) {
            DestroyWindow(m_window);
            m_window = nullptr;
        }
        return S_OK;
    }
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT) override
    {
        if (m_window && position)
            MoveWindow(m_window, position->left, position->top, position->right - position->left,
                       position->bottom - position->top, TRUE);
        return S_OK;
    }
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override
    {
        if (riid != kDiidBrowserEvents) {
            *pp = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        *pp = m_point;
        m_point->AddRef();
        return S_OK;
    }

    // IPersistStorage: OleCreate starts the object on the container's storage.
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_FakeWebBrowser;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP InitNew(IStorage*) override { return S_OK; }
    STDMETHODIMP Load(IStorage*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStorage*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
    STDMETHODIMP HandsOffStorage() override { return S_OK; }

    // Driving
    void StartNavigation(const std::wstring& url)
    {
        ++m_started;
        m_pending.push_back(url);
        if (m_window)
            PostMessageW(m_window, WM_FAKE_NAVIGATE, 0, 0);
    }
    void RunPending()
    {
        AddRef();
        while (!m_pending.empty()) {
            const std::wstring url = m_pending.front();
            m_pending.erase(m_pending.begin());
            RunNavigation(url);
        }
        Release();
    }
    void Fire(DISPID id, std::vector<VARIANT> args) { m_point->Fire(id, args); }
    void Redirect(const std::wstring& from, const std::wstring& to) { m_redirects[from] = to; }
    void ServeDownload(const std::wstring& url) { m_downloads.push_back(url); }
    void ServeScript(const std::wstring& url, const std::wstring& target) { m_scripts[url] = target; }
    void ServeContent(const std::wstring& url, std::vector<FakeContent> content) { m_content[url] = std::move(content); }
    void ForgetServers()
    {
        m_redirects.clear();
        m_downloads.clear();
        m_scripts.clear();
        m_content.clear();
    }
    void SetFrame(const std::wstring& url) { m_frameUrl = url; }
    void OpenWindow(const std::wstring& url)
    {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        IDispatch* window = nullptr;
        VARIANT windowRef, flags, context, target;
        VariantInit(&windowRef);
        V_VT(&windowRef) = VT_DISPATCH | VT_BYREF;
        V_DISPATCHREF(&windowRef) = &window;
        VariantInit(&flags);
        V_VT(&flags) = VT_I4;
        V_I4(&flags) = 0x6;  // NWMF_USERINITED | NWMF_FIRST
        VariantInit(&context);
        V_VT(&context) = VT_BSTR;
        V_BSTR(&context) = SysAllocString(m_location.c_str());
        VariantInit(&target);
        V_VT(&target) = VT_BSTR;
        V_BSTR(&target) = SysAllocString(url.c_str());
        Fire(DISPID_NEWWINDOW3, {windowRef, BoolRef(&cancel), flags, context, target});
        VariantClear(&context);
        VariantClear(&target);
        if (cancel == VARIANT_FALSE)
            Fire(DISPID_NEWWINDOW2, {windowRef, BoolRef(&cancel)});
        if (cancel == VARIANT_FALSE)
            g_lastLog.openedWindows.push_back(url);
    }
    IDispatch* Top() { return static_cast<IWebBrowser2*>(this); }
    IDispatch* Inner() { return m_inner; }
    void Click(const wchar_t* id, const wchar_t* parentId)
    {
        if (m_document)
            m_document->Click(id, parentId);
    }
    HWND Window() const { return m_window; }

private:
    static VARIANT Dispatch(IDispatch* d)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_DISPATCH;
        V_DISPATCH(&v) = d;
        return v;
    }
    static VARIANT Ref(VARIANT* target)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_VARIANT | VT_BYREF;
        V_VARIANTREF(&v) = target;
        return v;
    }
    static VARIANT Variant(VARIANT_BOOL flag)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BOOL;
        V_BOOL(&v) = flag;
        return v;
    }
    static VARIANT BoolRef(VARIANT_BOOL* target)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BOOL | VT_BYREF;
        V_BOOLREF(&v) = target;
        return v;
    }

    // true when the frame may go on loading.
    bool Before(IDispatch* frame, const std::wstring& url)
    {
        VARIANT u, empty;
        VariantInit(&empty);
        VariantInit(&u);
        V_VT(&u) = VT_BSTR;
        V_BSTR(&u) = SysAllocString(url.c_str());
        VARIANT_BOOL cancel = VARIANT_FALSE;
        Fire(DISPID_BEFORENAVIGATE2,
             {Dispatch(frame), Ref(&u), Ref(&empty), Ref(&empty), Ref(&empty), Ref(&empty), BoolRef(&cancel)});
        VariantClear(&u);
        if (cancel != VARIANT_FALSE)
            ++g_lastLog.cancelledNavigations;
        return cancel == VARIANT_FALSE;
    }
    void WithUrl(DISPID id, IDispatch* frame, const std::wstring& url)
    {
        VARIANT u;
        VariantInit(&u);
        V_VT(&u) = VT_BSTR;
        V_BSTR(&u) = SysAllocString(url.c_str());
        Fire(id, {Dispatch(frame), Ref(&u)});
        VariantClear(&u);
    }
    // Where the server of the URL sends the browser in the end.
    std::wstring Landing(const std::wstring& url) const
    {
        const auto it = m_redirects.find(url);
        return it == m_redirects.end() ? url : it->second;
    }
    // Whether what the server answers with is a document the frame goes on to show: the download
    // event comes first, for a document (active) and for a file, which never becomes one.
    bool Arrives(const std::wstring& landing)
    {
        const bool file = std::find(m_downloads.begin(), m_downloads.end(), landing) != m_downloads.end();
        if (!file && landing == L"about:blank")
            return true;  // nothing is downloaded for it
        VARIANT_BOOL cancel = VARIANT_FALSE;
        Fire(DISPID_FILEDOWNLOAD, {Variant(file ? VARIANT_FALSE : VARIANT_TRUE), BoolRef(&cancel)});
        if (cancel != VARIANT_FALSE) {
            ++g_lastLog.cancelledNavigations;
            return false;
        }
        if (file)
            g_lastLog.downloadPrompts.push_back(landing);
        return !file;
    }
    // The security manager the client site offers, or null.
    IInternetSecurityManager* HostSecurityManager() const
    {
        IServiceProvider* services = nullptr;
        IInternetSecurityManager* manager = nullptr;
        if (m_site && SUCCEEDED(m_site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services))) &&
            services) {
            if (FAILED(services->QueryService(SID_SInternetSecurityManager, IID_IInternetSecurityManager,
                                              reinterpret_cast<void**>(&manager))))
                manager = nullptr;
            services->Release();
        }
        return manager;
    }
    // Whether the page may take the action; `asked` is set when the host's manager decided it.
    static bool MayTake(IInternetSecurityManager* manager, const std::wstring& page, DWORD action, bool objectContext,
                        bool& asked)
    {
        if (!manager)
            return ZoneAllows(page, action);
        DWORD policy = URLPOLICY_DISALLOW;
        CLSID context = kContentObjectClass;
        const HRESULT hr = manager->ProcessUrlAction(
            page.c_str(), action, reinterpret_cast<BYTE*>(&policy), sizeof(policy),
            objectContext ? reinterpret_cast<BYTE*>(&context) : nullptr, objectContext ? sizeof(context) : 0,
            PUAF_DEFAULT, 0);
        if (hr == INET_E_DEFAULT_ACTION)
            return ZoneAllows(page, action);
        asked = true;
        if (FAILED(hr))
            return false;
        const DWORD permission = policy & URLPOLICY_MASK_PERMISSIONS;
        if (permission == URLPOLICY_QUERY)
            return true;  // the member's prompt, answered yes
        return hr == S_OK && permission == URLPOLICY_ALLOW;
    }
    // The arrived document's content, as the document is read.
    void RunContent(const std::wstring& landing)
    {
        const auto it = m_content.find(landing);
        if (it == m_content.end())
            return;
        const std::vector<FakeContent> content = it->second;
        IInternetSecurityManager* manager = HostSecurityManager();
        for (FakeContent what : content) {
            const SContentNeeds& needs = NeedsOf(what);
            FakeContentRun run{landing, what, false, true};
            for (int i = 0; i < needs.count && run.done; ++i)
                run.done = MayTake(manager, landing, needs.actions[i], needs.objectContext, run.managerAsked);
            g_lastLog.contentRuns.push_back(run);
        }
        if (manager)
            manager->Release();
    }
    // The arrived document's script, run as the document is read.
    void RunScript(IDispatch* frame, const std::wstring& landing)
    {
        const auto it = m_scripts.find(landing);
        if (it != m_scripts.end() && Before(frame, it->second))
            g_lastLog.scriptNavigations.push_back(it->second);
    }
    void RunNavigation(const std::wstring& url)
    {
        // A navigation started from inside this one's events ends it.
        const unsigned started = m_started;
        const auto superseded = [&] { return m_started != started; };
        if (!Before(Top(), url))
            return;
        if (url.rfind(L"fail:", 0) == 0) {
            VARIANT u, frameName, status;
            VariantInit(&u);
            VariantInit(&frameName);
            VariantInit(&status);
            V_VT(&u) = VT_BSTR;
            V_BSTR(&u) = SysAllocString(url.c_str());
            V_VT(&status) = VT_I4;
            V_I4(&status) = 404;
            VARIANT_BOOL cancel = VARIANT_FALSE;
            Fire(DISPID_NAVIGATEERROR, {Dispatch(Top()), Ref(&u), Ref(&frameName), Ref(&status), BoolRef(&cancel)});
            VariantClear(&u);
            if (cancel != VARIANT_FALSE) {
                ++g_lastLog.cancelledNavigations;
                return;
            }
            ++g_lastLog.errorPagesShown;
        }
        if (superseded())
            return;
        const std::wstring landing = Landing(url);
        if (!Arrives(landing) || superseded())
            return;
        if (m_document)
            m_document->Release();
        m_document = new FakeDocument();
        m_location = landing;
        g_lastLog.documents.push_back(m_location);
        WithUrl(DISPID_NAVIGATECOMPLETE2, Top(), m_location);
        // Another navigation asked for in that event has not replaced the document yet.
        RunContent(landing);
        RunScript(Top(), landing);
        if (superseded())
            return;
        // The blank page holds nothing, no frame either.
        const std::wstring frame = m_frameUrl;
        if (url != L"about:blank" && Before(Inner(), frame) && !superseded()) {
            const std::wstring landed = Landing(frame);
            if (Arrives(landed) && !superseded()) {
                g_lastLog.documents.push_back(landed);
                WithUrl(DISPID_NAVIGATECOMPLETE2, Inner(), landed);
                RunContent(landed);
                RunScript(Inner(), landed);
                if (superseded())
                    return;
                WithUrl(DISPID_DOCUMENTCOMPLETE, Inner(), landed);
            }
        }
        if (!superseded())
            WithUrl(DISPID_DOCUMENTCOMPLETE, Top(), m_location);
    }

    FakeConnectionPoint* m_point;
    FakeFrameDispatch* m_inner;
    FakeDocument* m_document = nullptr;
    IOleClientSite* m_site = nullptr;
    HWND m_window = nullptr;
    bool m_closed = false;
    std::wstring m_location;
    std::vector<std::wstring> m_pending;
    unsigned m_started = 0;
    std::map<std::wstring, std::wstring> m_redirects;
    std::vector<std::wstring> m_downloads;
    std::map<std::wstring, std::wstring> m_scripts;
    std::map<std::wstring, std::vector<FakeContent>> m_content;
    std::wstring m_frameUrl = L"about:inner";
};

namespace {

LRESULT CALLBACK FakeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* browser = reinterpret_cast<FakeWebBrowser*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_FAKE_NAVIGATE:
        if (browser)
            browser->RunPending();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH brush = CreateSolidBrush(kFakeBrowserColour);
        RECT rc;
        GetClientRect(window, &rc);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

class FakeFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        FakeWebBrowser* browser = new FakeWebBrowser();
        const HRESULT hr = browser->QueryInterface(riid, ppv);
        browser->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

FakeFactory g_factory;

}  // namespace

FakeBrowserCounts GetFakeBrowserCounts() { return g_counts; }
FakeWebBrowser* LastFakeBrowser() { return g_last; }
const FakeBrowserLog& LastFakeBrowserLog() { return g_lastLog; }
HWND FakeBrowserWindow(FakeWebBrowser* browser) { return browser ? browser->Window() : nullptr; }
void FakeBrowserFollowLink(FakeWebBrowser* browser, const wchar_t* url)
{
    if (browser)
        browser->StartNavigation(url);
}
void FakeBrowserRedirect(FakeWebBrowser* browser, const wchar_t* from, const wchar_t* to)
{
    if (browser)
        browser->Redirect(from, to);
}
void FakeBrowserServeDownload(FakeWebBrowser* browser, const wchar_t* url)
{
    if (browser)
        browser->ServeDownload(url);
}
void FakeBrowserServeScript(FakeWebBrowser* browser, const wchar_t* url, const wchar_t* target)
{
    if (browser)
        browser->ServeScript(url, target);
}
void FakeBrowserServeContent(FakeWebBrowser* browser, const wchar_t* url, std::vector<FakeContent> content)
{
    if (browser)
        browser->ServeContent(url, std::move(content));
}
void FakeBrowserForgetServers(FakeWebBrowser* browser)
{
    if (browser)
        browser->ForgetServers();
}
void FakeBrowserSetFrame(FakeWebBrowser* browser, const wchar_t* url)
{
    if (browser)
        browser->SetFrame(url);
}
void FakeBrowserOpenWindow(FakeWebBrowser* browser, const wchar_t* url)
{
    if (browser)
        browser->OpenWindow(url);
}
void FakeBrowserClick(FakeWebBrowser* browser, const wchar_t* elementId, const wchar_t* parentId)
{
    if (browser)
        browser->Click(elementId, parentId);
}
void FakeBrowserFire(FakeWebBrowser* browser, DISPID id, std::vector<VARIANT> args)
{
    if (browser)
        browser->Fire(id, std::move(args));
}
IDispatch* FakeBrowserTopDispatch(FakeWebBrowser* browser) { return browser ? browser->Top() : nullptr; }
IDispatch* FakeBrowserInnerDispatch(FakeWebBrowser* browser) { return browser ? browser->Inner() : nullptr; }

ScopedFakeBrowserClass::ScopedFakeBrowserClass(REFCLSID clsid)
{
    if (FAILED(CoRegisterClassObject(clsid, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie)))
        m_cookie = 0;
}

ScopedFakeBrowserClass::~ScopedFakeBrowserClass()
{
    if (m_cookie)
        CoRevokeClassObject(m_cookie);
}

void PumpFakeBrowserMessages()
{
    MSG msg;
    for (int round = 0; round < 50; ++round) {
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!any)
            break;
    }
}

}  // namespace zctest
