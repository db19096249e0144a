// viewer_ctrl_host: a page holding the registered viewer control, as a browser holds an object element.
// It creates the control by its ProgID, lets "script" set properties before activation, connects
// event sinks, then our container loads the control from a property bag of the element's parameters
// and activates it in place in a window; afterwards it runs the steps given, in order.
//
//   viewer_ctrl_host [--param NAME=VALUE]... [--before NAME=VALUE]... [--sinks N] [--controls N]
//                    [--url PAGE] [--safety] [--browser TOP FRAME] [--top-level WAY] STEP...
//   viewer_ctrl_host --persist     the property bag, stream and storage round trips
//   viewer_ctrl_host --interfaces  the interfaces the control answers to, and some of their answers
//
// --url: the host's client site names that page by a URL moniker, as a container's document does.
// --safety: the options a browser enables before it hands a page's parameters and script to a
// control, enabled before the control is sited and loaded: "safety <hr>".
// --browser: the control is in the frame FRAME of the page TOP (the same URL twice for a page
// without frames), and the host goes the browser's way: the client site first (it names the frame's
// document and hands out the page's services as a browser does, PageObjects.h), then the safety
// requests for the parameters and for script, "safety data <hr>" and "safety caller <hr>", then the
// parameters, "load <hr>", then the activation. It goes on whatever the control answered, as a
// browser that ignored a refusal would.
// --top-level: how the way to that browser's top-level page answers (PageObjects.h): url (as a
// browser does), refused (no SID_STopLevelBrowser), empty or fails (its LocationURL).
//
// Steps (on the current control; "use:N" picks another of --controls):
//   get:NAME  put:NAME=VALUE  call:NAME[=A,B,C]    through the control's IDispatch, by name
//   clip:L,T,R,B          IOleInPlaceObject::SetObjectRects with the host's position and that clip
//   windows               the site window's place on the screen, "site <x> <y>", and its children,
//                         "child <class> <l> <t> <r> <b> visible|hidden"
//   deactivate            IOleInPlaceObject::InPlaceDeactivate
//   release               the host window goes and the control is released: "released <refs>"
//   module                "module loaded|none" for ZCViewer.dll in this process
//   navigate:URL          the browser's top-level page moves to URL (--browser), the controls stay
//   pump:MS               messages for MS milliseconds
//   wait:MS               as pump, for a screenshot taken meanwhile
//   hold:MS               "waiting", then messages until a line comes on the standard input (the
//                         screenshots are taken) or MS milliseconds pass
// Output, one line each: "activate <hr>", "get <name> <hr> <value>", "put <name> <hr>",
// "call <name> <hr>", "event <connection> <dispid> <value>" and the steps' own lines; at the end
// "launcher idle|busy" (ZCLauncher.dll's DllCanUnloadNow) and "module ..." once every control is gone.
#include "combase.h"
#include "framework.h"
#include "PageObjects.h"
#include "ProbeSay.h"
#include "TestWindow.h"
#include "TextPropertyBag.h"
#include "ZCLauncher.h"
#include "ZCViewer.h"

#include <objsafe.h>
#include <urlmon.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const wchar_t kProgId[] = L"ZCLauncher.ViewerCtrl.1.0.0.0";

// The page the controls are on by a moniker (none: the host names no document), whether the safety
// options come before the site, and the browser's top-level page and frame.
std::wstring g_pageUrl;
bool g_safety = false;
zctest::PagePlace g_browser;

std::string Narrow(const std::wstring& text)
{
    return std::string(CStringA(text.c_str()));
}

std::pair<std::wstring, std::wstring> Split(const std::wstring& text, wchar_t at)
{
    const size_t pos = text.find(at);
    if (pos == std::wstring::npos)
        return {text, L""};
    return {text.substr(0, pos), text.substr(pos + 1)};
}

HRESULT Invoke(IDispatch* disp, const std::wstring& name, WORD flags, std::vector<CComVariant> args, VARIANT* result)
{
    DISPID dispid = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    if (FAILED(hr))
        return hr;
    std::vector<CComVariant> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    // A member's failure comes back as an exception carrying its HRESULT, as a script sees it.
    EXCEPINFO error = {};
    hr = disp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &error, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        if (error.pfnDeferredFillIn)
            error.pfnDeferredFillIn(&error);
        hr = error.scode ? error.scode : E_FAIL;
        SysFreeString(error.bstrSource);
        SysFreeString(error.bstrDescription);
        SysFreeString(error.bstrHelpFile);
    }
    return hr;
}

std::string Text(const VARIANT& value)
{
    CComVariant text;
    if (FAILED(VariantChangeTypeEx(&text, const_cast<VARIANT*>(&value), MAKELCID(0x409, SORT_DEFAULT), 0, VT_BSTR)))
        return "?";
    return Narrow(text.bstrVal ? text.bstrVal : L"");
}

// One control in its own host window.
struct Page {
    HWND parent = nullptr;
    CAxHostWindow* host = nullptr;
    CComPtr<IUnknown> control;
    std::vector<CComPtr<IDispatch>> sinks;
};

HRESULT MakeSink(int connection, IDispatch** sink)
{
    return CComDispatchSink::Create(DIID_IViewerEvents,
                                    [connection](DISPID dispid, DISPPARAMS* params, VARIANT*) {
                                        const long value = params && params->cArgs == 1 && params->rgvarg[0].vt == VT_I4
                                                               ? params->rgvarg[0].lVal
                                                               : -1;
                                        Say("event %d %ld %ld", connection, static_cast<long>(dispid), value);
                                        return S_OK;
                                    },
                                    sink);
}

HRESULT OpenPage(Page& page, int index, const std::map<std::wstring, std::wstring>& params,
                 const std::vector<std::pair<std::wstring, std::wstring>>& before, int sinks)
{
    page.parent = zctest::MakePlainWindow(RECT{20 + 340 * index, 20, 340 + 340 * index, 300},
                                          WS_VISIBLE | WS_CLIPCHILDREN);
    if (!page.parent || FAILED(CAxHostWindow::CreateInstance(&page.host)))
        return E_FAIL;
    if (!page.host->Create(page.parent, RECT{10, 10, 310, 250}, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN)) {
        page.host->Release();
        page.host = nullptr;
        return E_FAIL;
    }
    if (!g_pageUrl.empty()) {
        CComPtr<IMoniker> moniker;
        if (FAILED(CreateURLMonikerEx(nullptr, g_pageUrl.c_str(), &moniker, URL_MK_UNIFORM)))
            return E_FAIL;
        page.host->SetMoniker(moniker);
    }
    if (g_browser)
        zctest::PlaceInPage(page.host, g_browser);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&page.control));
    if (FAILED(hr))
        return hr;
    CComQIPtr<IDispatch> disp(page.control);
    if (g_safety) {
        const DWORD options = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        Say("safety %08lx", static_cast<unsigned long>(CComQIPtr<IObjectSafety>(page.control)
                                                             ->SetInterfaceSafetyOptions(IID_IDispatch, options, options)));
    }
    for (const auto& [name, value] : before)
        Say("before %s %08lx", Narrow(name).c_str(),
            static_cast<unsigned long>(Invoke(disp, name, DISPATCH_PROPERTYPUT, {CComVariant(value.c_str())}, nullptr)));
    // Connected before activation: the install command reports its failure then.
    for (int n = 1; n <= sinks; ++n) {
        CComPtr<IDispatch> sink;
        DWORD cookie = 0;
        if (FAILED(MakeSink(n, &sink)) || FAILED(ComAdvise(page.control, sink, DIID_IViewerEvents, &cookie)))
            return E_FAIL;
        page.sinks.push_back(sink);
    }
    if (!g_browser)
        return page.host->AttachControl(page.control, CTextBag::Make(params));
    CComQIPtr<IOleObject>(page.control)->SetClientSite(page.host);
    CComQIPtr<IObjectSafety> safety(page.control);
    Say("safety data %08lx", static_cast<unsigned long>(safety->SetInterfaceSafetyOptions(
                                 IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA, INTERFACESAFE_FOR_UNTRUSTED_DATA)));
    Say("safety caller %08lx",
        static_cast<unsigned long>(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                                     INTERFACESAFE_FOR_UNTRUSTED_CALLER)));
    Say("load %08lx", static_cast<unsigned long>(
                          CComQIPtr<IPersistPropertyBag>(page.control)->Load(CTextBag::Make(params), nullptr)));
    // Activated without loading again: the same site, a new object's state, then the verb.
    return page.host->AttachControl(page.control, nullptr);
}

void Pump(DWORD ms)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

DWORD WINAPI ReadOneLine(void* done)
{
    char c = 0;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &read, nullptr) && read == 1 && c != '\n') {
    }
    SetEvent(static_cast<HANDLE>(done));
    return 0;
}

// Messages until the test says it has its screenshots, however long a busy machine makes them.
void Hold(DWORD ms)
{
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE reader = done ? CreateThread(nullptr, 0, ReadOneLine, done, 0, nullptr) : nullptr;
    if (!reader) {
        Pump(ms);
    } else {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms &&
               MsgWaitForMultipleObjects(1, &done, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // A reader still blocked on the pipe ends with the process.
        CloseHandle(reader);
    }
    if (done)
        CloseHandle(done);
}

BOOL CALLBACK SayChild(HWND child, LPARAM site)
{
    if (GetParent(child) != reinterpret_cast<HWND>(site))
        return TRUE;
    char name[128] = {};
    GetClassNameA(child, name, sizeof(name));
    RECT rc;
    GetWindowRect(child, &rc);
    MapWindowPoints(nullptr, reinterpret_cast<HWND>(site), reinterpret_cast<POINT*>(&rc), 2);
    Say("child %s %ld %ld %ld %ld %s", name, rc.left, rc.top, rc.right, rc.bottom,
        IsWindowVisible(child) ? "visible" : "hidden");
    return TRUE;
}

void ReleasePage(Page& page)
{
    if (!page.control)
        return;
    page.sinks.clear();
    DestroyWindow(page.parent);  // the host deactivates, closes and releases the control
    page.host->Release();
    page.host = nullptr;
    IUnknown* control = page.control.Detach();
    Say("released %lu", control->Release());
}

int RunSteps(int argc, wchar_t** argv)
{
    std::map<std::wstring, std::wstring> params;
    std::vector<std::pair<std::wstring, std::wstring>> before;
    int sinks = 1, controls = 1, first = 1;
    zctest::TopLevel topLevel = zctest::TopLevel::kUrl;
    for (; first < argc; ++first) {
        const std::wstring arg = argv[first];
        if (arg == L"--param" && first + 1 < argc)
            params.insert(Split(argv[++first], L'='));
        else if (arg == L"--before" && first + 1 < argc)
            before.push_back(Split(argv[++first], L'='));
        else if (arg == L"--sinks" && first + 1 < argc)
            sinks = _wtoi(argv[++first]);
        else if (arg == L"--controls" && first + 1 < argc)
            controls = _wtoi(argv[++first]);
        else if (arg == L"--url" && first + 1 < argc)
            g_pageUrl = argv[++first];
        else if (arg == L"--safety")
            g_safety = true;
        else if (arg == L"--browser" && first + 2 < argc) {
            g_browser = zctest::MakePlace(argv[first + 1], argv[first + 2]);
            first += 2;
        }
        else if (arg == L"--top-level" && first + 1 < argc && zctest::ParseTopLevel(argv[first + 1], topLevel))
            ++first;
        else
            break;
    }
    if (g_browser)
        g_browser->topLevel = topLevel;
    std::vector<Page> pages(static_cast<size_t>(controls));
    for (int i = 0; i < controls; ++i)
        Say("activate %08lx", static_cast<unsigned long>(OpenPage(pages[static_cast<size_t>(i)], i, params, before, sinks)));
    Page* page = &pages[0];
    for (int i = first; i < argc; ++i) {
        const auto [step, rest] = Split(argv[i], L':');
        // Not held over the steps: "release" must find the host's and our references only.
        auto disp = [page] { return CComQIPtr<IDispatch>(page->control); };
        if (step == L"use") {
            page = &pages[static_cast<size_t>(_wtoi(rest.c_str()) - 1)];
        } else if (step == L"get") {
            CComVariant value;
            const HRESULT hr = page->control ? Invoke(disp(), rest, DISPATCH_PROPERTYGET, {}, &value) : E_POINTER;
            Say("get %s %08lx %s", Narrow(rest).c_str(), static_cast<unsigned long>(hr),
                value.vt == VT_EMPTY ? "(nothing)" : Text(value).c_str());
        } else if (step == L"put") {
            const auto [name, value] = Split(rest, L'=');
            Say("put %s %08lx", Narrow(name).c_str(),
                static_cast<unsigned long>(Invoke(disp(), name, DISPATCH_PROPERTYPUT, {CComVariant(value.c_str())}, nullptr)));
        } else if (step == L"call") {
            auto [name, list] = Split(rest, L'=');
            std::vector<CComVariant> args;
            for (std::wstring left = list; !left.empty();) {
                const auto [arg, more] = Split(left, L',');
                args.emplace_back(arg.c_str());
                left = more;
            }
            if (name == L"SendCommand")
                args.resize(3, CComVariant(L""));
            CComVariant result;
            Say("call %s %08lx", Narrow(name).c_str(),
                static_cast<unsigned long>(Invoke(disp(), name, DISPATCH_METHOD, args, &result)));
        } else if (step == L"clip") {
            RECT clip = {};
            swscanf(rest.c_str(), L"%ld,%ld,%ld,%ld", &clip.left, &clip.top, &clip.right, &clip.bottom);
            RECT pos;
            GetClientRect(page->host->m_hWnd, &pos);
            CComQIPtr<IOleInPlaceObject> inplace(page->control);
            Say("clip %08lx", static_cast<unsigned long>(inplace->SetObjectRects(&pos, &clip)));
        } else if (step == L"windows") {
            POINT origin = {0, 0};
            ClientToScreen(page->host->m_hWnd, &origin);
            Say("site %ld %ld", origin.x, origin.y);
            EnumChildWindows(page->host->m_hWnd, SayChild, reinterpret_cast<LPARAM>(page->host->m_hWnd));
            Say("windows end");
        } else if (step == L"deactivate") {
            CComQIPtr<IOleInPlaceObject> inplace(page->control);
            Say("deactivate %08lx", static_cast<unsigned long>(inplace->InPlaceDeactivate()));
        } else if (step == L"release") {
            ReleasePage(*page);
        } else if (step == L"navigate" && g_browser) {
            g_browser->top = rest;
        } else if (step == L"module") {
            Say("module %s", GetModuleHandleA("ZCViewer.dll") ? "loaded" : "none");
        } else if (step == L"pump" || step == L"wait") {
            if (step == L"wait")
                Say("waiting");
            Pump(static_cast<DWORD>(_wtoi(rest.c_str())));
        } else if (step == L"hold") {
            Say("waiting");
            Hold(static_cast<DWORD>(_wtoi(rest.c_str())));
        } else {
            Say("unknown step %s", Narrow(argv[i]).c_str());
            return 2;
        }
    }
    for (Page& p : pages)
        ReleasePage(p);
    // What ZCLauncher.dll itself says of its objects once every control is gone.
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<CanUnload>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ZCLauncher.dll"), "DllCanUnloadNow")));
    Say("launcher %s", canUnload && canUnload() == S_OK ? "idle" : "busy");
    Say("module %s", GetModuleHandleA("ZCViewer.dll") ? "loaded" : "none");
    return 0;
}

// A bag that keeps what a control writes, for reading back.
class CRecordingBag final : public CComObjectRoot<IPropertyBag> {
public:
    ZC_BEGIN_INTERFACE_TABLE(CRecordingBag)
        ZC_INTERFACE(IPropertyBag)
    ZC_END_INTERFACE_TABLE()
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override
    {
        auto it = m_values.find(name);
        if (it == m_values.end())
            return E_INVALIDARG;
        return var->vt == VT_EMPTY ? VariantCopy(var, &it->second) : VariantChangeType(var, &it->second, 0, var->vt);
    }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* var) override
    {
        m_values[name] = *var;
        return S_OK;
    }
    void SayAll(const char* what) const
    {
        for (const auto& [name, value] : m_values)
            Say("%s %s=%s", what, Narrow(name).c_str(), Text(value).c_str());
    }

private:
    std::map<std::wstring, CComVariant> m_values;
};

CComPtr<IUnknown> NewControl()
{
    CLSID clsid;
    CComPtr<IUnknown> control;
    if (SUCCEEDED(CLSIDFromProgID(kProgId, &clsid)))
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control));
    return control;
}

void SaveToBag(IUnknown* control, const char* what)
{
    auto* bag = new CRecordingBag;
    bag->AddRef();
    CComQIPtr<IPersistPropertyBag> persist(control);
    Say("%s save %08lx", what, static_cast<unsigned long>(persist->Save(bag, TRUE, TRUE)));
    bag->SayAll(what);
    bag->Release();
}

int Persist()
{
    CComPtr<IUnknown> fresh = NewControl();
    if (!fresh)
        return 1;
    CComQIPtr<IPersistPropertyBag>(fresh)->InitNew();
    SaveToBag(fresh, "default");

    // A page's values through a bag, then a stream, then a storage, and back into a bag.
    CComPtr<IUnknown> fromBag = NewControl();
    Say("load %08lx", static_cast<unsigned long>(CComQIPtr<IPersistPropertyBag>(fromBag)->Load(
                          CTextBag::Make({{L"_cx", L"7000"}, {L"_cy", L"3000"}, {L"ProgramID", L"ZCStudio"},
                                          {L"VersionURL", L"http://127.0.0.1/v.ini"}, {L"CastURL", L"http://127.0.0.1/c"},
                                          {L"Volume", L"7"}}),
                          nullptr)));
    CComVariant working;
    Invoke(CComQIPtr<IDispatch>(fromBag), L"ProgramID", DISPATCH_PROPERTYGET, {}, &working);
    Say("working ProgramID before activation '%s'", Text(working).c_str());

    CComPtr<IStream> stream;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    Say("stream save %08lx", static_cast<unsigned long>(CComQIPtr<IPersistStreamInit>(fromBag)->Save(stream, TRUE)));
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    CComPtr<IUnknown> fromStream = NewControl();
    Say("stream load %08lx", static_cast<unsigned long>(CComQIPtr<IPersistStreamInit>(fromStream)->Load(stream)));

    CComPtr<ILockBytes> bytes;
    CComPtr<IStorage> storage;
    CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
    StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage);
    Say("storage save %08lx",
        static_cast<unsigned long>(CComQIPtr<IPersistStorage>(fromStream)->Save(storage, FALSE)));
    CComPtr<IUnknown> fromStorage = NewControl();
    Say("storage load %08lx", static_cast<unsigned long>(CComQIPtr<IPersistStorage>(fromStorage)->Load(storage)));
    SaveToBag(fromStorage, "roundtrip");
    return 0;
}

// The interfaces a container or a page may ask for; "interfaces <missing names>" and the answers of
// ISupportErrorInfo, IProvideClassInfo2 and IObjectSafety.
int Interfaces()
{
    CComPtr<IUnknown> control = NewControl();
    if (!control)
        return 1;
    const struct {
        const char* name;
        const IID* iid;
    } wanted[] = {
        {"IViewerCtrl", &IID_IViewerCtrl}, {"IDispatch", &IID_IDispatch}, {"IViewObjectEx", &IID_IViewObjectEx},
        {"IViewObject2", &IID_IViewObject2}, {"IViewObject", &IID_IViewObject},
        {"IOleInPlaceObjectWindowless", &IID_IOleInPlaceObjectWindowless},
        {"IOleInPlaceObject", &IID_IOleInPlaceObject}, {"IOleWindow", &IID_IOleWindow},
        {"IOleInPlaceActiveObject", &IID_IOleInPlaceActiveObject}, {"IOleControl", &IID_IOleControl},
        {"IOleObject", &IID_IOleObject}, {"IPersistStreamInit", &IID_IPersistStreamInit},
        {"IPersist", &IID_IPersist}, {"ISupportErrorInfo", &IID_ISupportErrorInfo},
        {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages}, {"IQuickActivate", &IID_IQuickActivate},
        {"IPersistStorage", &IID_IPersistStorage}, {"IDataObject", &IID_IDataObject},
        {"IProvideClassInfo", &IID_IProvideClassInfo}, {"IProvideClassInfo2", &IID_IProvideClassInfo2},
        {"IObjectSafety", &IID_IObjectSafety}, {"IConnectionPointContainer", &IID_IConnectionPointContainer},
        {"IZCViewerSink", &IID_IZCViewerSink}, {"IPersistPropertyBag", &IID_IPersistPropertyBag},
    };
    std::string missing;
    for (const auto& w : wanted) {
        CComPtr<IUnknown> itf;
        if (FAILED(control->QueryInterface(*w.iid, reinterpret_cast<void**>(&itf))))
            missing += std::string(" ") + w.name;
    }
    Say("interfaces missing:%s", missing.c_str());
    CComQIPtr<ISupportErrorInfo> errors(control);
    Say("errorinfo %08lx %08lx", static_cast<unsigned long>(errors->InterfaceSupportsErrorInfo(IID_IViewerCtrl)),
        static_cast<unsigned long>(errors->InterfaceSupportsErrorInfo(IID_IDispatch)));
    GUID source = GUID_NULL;
    CComQIPtr<IProvideClassInfo2>(control)->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source);
    Say("source %s", source == DIID_IViewerEvents ? "IViewerEvents" : "other");
    DWORD supported = 0, enabled = 0;
    CComQIPtr<IObjectSafety> safety(control);
    safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
    Say("safety %lu %lu", supported, enabled);
    // Once enabled, an option stays: a later call that clears it changes nothing.
    safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
    safety->SetInterfaceSafetyOptions(IID_IDispatch, supported, 0);
    safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
    Say("safety cleared %lu", enabled);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (FAILED(OleInitialize(nullptr)))
        return 1;
    int rc = 0;
    {
        const std::wstring mode = argc > 1 ? argv[1] : L"";
        rc = mode == L"--persist" ? Persist() : mode == L"--interfaces" ? Interfaces() : RunSteps(argc, argv);
    }
    CoFreeUnusedLibraries();
    OleUninitialize();
    return rc;
}
