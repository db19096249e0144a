// launcher_page_host: a web page's host for the launcher object, as a browser is one. It creates the
// registered Launcher (optionally inside an outer object that aggregates it), gives it a site that
// reports a page URL, enables the safety options a browser enables before it lets a page script an
// object, and runs the page's JScript through Wine's script engine with the object as the named item
// "launcher" - even when the object refused the options, as a browser that ignored the refusal would.
// Output, one line each: "safety <hr>" for the option call, then "result <text>": the script's
// variable "result" as text, or "error <hex>" for an error the script did not catch.
//
//   launcher_page_host [--url URL] [--frame URL] [--site moniker|element|browser|none]
//                      [--top-level url|refused|empty|fails] [--safety before|after|none] [--aggregate]
//                      SCRIPT
//   launcher_page_host --interfaces      the object's answers of IObjectSafety and aggregation
//   launcher_page_host [--class PROGID] --members
//                                        "member <name> <dispid> <invkind> <vtable offset>" from the
//                                        object's type information, the dispid through GetIDsOfNames
//
// --url is the top-level page, --frame the document that holds the object (a frame of the page).
// --site moniker: our container's client site with the URL moniker of the page; element: the client
// site a browser gives an object element, naming the frame's document as its container and handing
// out the page's services; browser: the site of an object the page's script made, which answers only
// IServiceProvider: the frame's browser, the way to the top-level browser, and the frame's document
// (PageObjects.h). --top-level: how the way to the top-level page answers there (PageObjects.h): as a
// browser does (url), no top-level browser, or its LocationURL empty or failing. The script also sees the named item "page": page.navigate(URL) takes the
// top-level browser to another page, as a late navigation does while the object lives on.
#include "combase.h"
#include "framework.h"
#include "PageObjects.h"
#include "ZCLauncher.h"

#include <activscp.h>
#include <objsafe.h>
#include <urlmon.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const DWORD kCaller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
const DWORD kData = INTERFACESAFE_FOR_UNTRUSTED_DATA;

// The object the page's script sees, the browser's place, and the error the script ended with.
IUnknown* g_scriptItem = nullptr;
zctest::PagePlace g_place;
HRESULT g_scriptError = S_OK;

void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
}

// An object of the page's own that aggregates the launcher, as a wrapper in a container may.
class COuter final : public CComObjectRoot<IPersist> {
public:
    static constexpr bool kAggregatable = false;
    COuter() = default;

    ZC_BEGIN_INTERFACE_TABLE(COuter)
        ZC_INTERFACE(IPersist)
        ZC_INTERFACE_AGGREGATE(IID_ILauncher, m_pInner)
        ZC_INTERFACE_AGGREGATE(IID_IDispatch, m_pInner)
        ZC_INTERFACE_AGGREGATE(IID_IObjectSafety, m_pInner)
        ZC_INTERFACE_AGGREGATE(IID_IObjectWithSite, m_pInner)
    ZC_END_INTERFACE_TABLE()

    HRESULT FinalConstruct() override
    {
        return ::CoCreateInstance(CLSID_Launcher, GetControllingUnknown(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&m_pInner));
    }
    void FinalRelease() override
    {
        if (m_pInner)
            m_pInner->Release();
        m_pInner = nullptr;
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = GUID_NULL;
        return S_OK;
    }

    IUnknown* m_pInner = nullptr;
};

template <class T>
CComPtr<IUnknown> Make()
{
    CComPtr<IUnknown> unknown;
    CComObjectBase::CreateInstance<T>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    return unknown;
}

// The script's "page": navigate(URL) moves the top-level browser.
class CPageItem final : public CComObjectRoot<IDispatch> {
public:
    static constexpr bool kAggregatable = false;
    static constexpr DISPID kNavigate = 1;

    ZC_BEGIN_INTERFACE_TABLE(CPageItem)
        ZC_INTERFACE(IDispatch)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (count != 1 || _wcsicmp(names[0], L"navigate") != 0)
            return DISP_E_UNKNOWNNAME;
        ids[0] = kNavigate;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override
    {
        if (id != kNavigate || !(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR || !g_place)
            return DISP_E_BADPARAMCOUNT;
        g_place->top = params->rgvarg[0].bstrVal ? params->rgvarg[0].bstrVal : L"";
        return S_OK;
    }
};

class CScriptSite final : public CComObjectRoot<IActiveScriptSite> {
public:
    static constexpr bool kAggregatable = false;

    ZC_BEGIN_INTERFACE_TABLE(CScriptSite)
        ZC_INTERFACE(IActiveScriptSite)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP GetLCID(LCID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti) override
    {
        if (ppti)
            *ppti = nullptr;
        if (ppunk)
            *ppunk = nullptr;
        IUnknown* item = nullptr;
        if (wcscmp(name, L"launcher") == 0)
            item = g_scriptItem;
        else if (wcscmp(name, L"page") == 0)
            item = m_page;
        else
            return TYPE_E_ELEMENTNOTFOUND;
        if ((mask & SCRIPTINFO_IUNKNOWN) && ppunk) {
            *ppunk = item;
            item->AddRef();
        }
        return S_OK;
    }
    STDMETHODIMP GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    STDMETHODIMP OnScriptError(IActiveScriptError* error) override
    {
        EXCEPINFO info = {};
        if (error && SUCCEEDED(error->GetExceptionInfo(&info))) {
            g_scriptError = info.scode ? info.scode : static_cast<HRESULT>(info.wCode);
            ::SysFreeString(info.bstrSource);
            ::SysFreeString(info.bstrDescription);
            ::SysFreeString(info.bstrHelpFile);
        } else {
            g_scriptError = E_FAIL;
        }
        return S_OK;
    }
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }

private:
    CComPtr<IUnknown> m_page = Make<CPageItem>();
};

std::wstring Widen(const std::string& text)
{
    return std::wstring(CString(text.c_str()).GetString());
}

HRESULT Safety(IUnknown* object)
{
    CComPtr<IObjectSafety> safety;
    HRESULT hr = object->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety));
    if (FAILED(hr))
        return hr;
    // What a browser asks before a page may script the object and hand it data.
    hr = safety->SetInterfaceSafetyOptions(IID_IDispatch, kCaller | kData, kCaller | kData);
    Say("safety 0x%08lx", static_cast<unsigned long>(hr));
    return hr;
}

int RunScript(IUnknown* object, const std::wstring& script)
{
    CLSID clsid;
    CComPtr<IActiveScript> engine;
    if (FAILED(::CLSIDFromProgID(L"JScript", &clsid)) ||
        FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                  reinterpret_cast<void**>(&engine)))) {
        Say("no script engine");
        return 2;
    }
    CComPtr<IActiveScriptParse> parse;
    engine.QueryInterface(&parse);
    g_scriptItem = object;
    CComPtr<IActiveScriptSite> site;
    CComObjectBase::CreateInstance<CScriptSite>(nullptr, IID_IActiveScriptSite, reinterpret_cast<void**>(&site));
    engine->SetScriptSite(site);
    parse->InitNew();
    engine->AddNamedItem(L"launcher", SCRIPTITEM_ISVISIBLE);
    engine->AddNamedItem(L"page", SCRIPTITEM_ISVISIBLE);
    engine->SetScriptState(SCRIPTSTATE_STARTED);
    EXCEPINFO info = {};
    HRESULT hr = parse->ParseScriptText(script.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &info);
    if (FAILED(hr) || FAILED(g_scriptError)) {
        Say("error 0x%08lx", static_cast<unsigned long>(FAILED(g_scriptError) ? g_scriptError : hr));
    } else {
        VARIANT result;
        ::VariantInit(&result);
        hr = parse->ParseScriptText(L"String(result)", nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION,
                                    &result, &info);
        if (SUCCEEDED(hr) && result.vt == VT_BSTR)
            Say("result %s", CStringA(result.bstrVal).GetString());
        else
            Say("error 0x%08lx", static_cast<unsigned long>(hr));
        ::VariantClear(&result);
    }
    engine->Close();
    g_scriptItem = nullptr;
    return 0;
}

// IObjectSafety as a container sees it, and the object inside an outer one.
int Interfaces()
{
    CComPtr<IObjectSafety> safety;
    ::CoCreateInstance(CLSID_Launcher, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectSafety,
                       reinterpret_cast<void**>(&safety));
    if (!safety) {
        Say("no object");
        return 2;
    }
    DWORD supported = 0, enabled = 0;
    HRESULT hr = safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
    Say("get IDispatch 0x%08lx %lu %lu", hr, supported, enabled);
    Say("set other option 0x%08lx", safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x10, 0x10));
    Say("set caller 0x%08lx", safety->SetInterfaceSafetyOptions(IID_IDispatch, kCaller, kCaller));
    hr = safety->GetInterfaceSafetyOptions(IID_ILauncher, &supported, &enabled);
    Say("get ILauncher 0x%08lx %lu %lu", hr, supported, enabled);
    Say("get other interface 0x%08lx", safety->GetInterfaceSafetyOptions(IID_IPersistStream, &supported, &enabled));
    Say("set other interface 0x%08lx", safety->SetInterfaceSafetyOptions(IID_IPersistStream, kCaller, kCaller));

    CComPtr<IUnknown> outer = Make<COuter>();
    Say("aggregated %d", outer != nullptr);
    if (!outer)
        return 0;
    IUnknown* dummy = nullptr;
    Say("aggregate asking ILauncher 0x%08lx",
        ::CoCreateInstance(CLSID_Launcher, outer, CLSCTX_INPROC_SERVER, IID_ILauncher, reinterpret_cast<void**>(&dummy)));
    CComPtr<ILauncher> launcher;
    outer.QueryInterface(&launcher);
    LONG installed = 0;
    if (launcher)
        launcher->get_IsInstalled(&installed);
    CComPtr<IUnknown> identity;
    if (launcher)
        launcher->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    Say("outer ILauncher IsInstalled %ld identity %d", installed, identity == outer.p);
    return 0;
}

int Members(REFCLSID clsid)
{
    CComPtr<IDispatch> dispatch;
    ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                       reinterpret_cast<void**>(&dispatch));
    CComPtr<ITypeInfo> info;
    if (!dispatch || FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info))) {
        Say("no type information");
        return 2;
    }
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    const int count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    for (int i = 0; i < count; ++i) {
        FUNCDESC* func = nullptr;
        if (FAILED(info->GetFuncDesc(i, &func)))
            continue;
        BSTR name = nullptr;
        UINT names = 0;
        info->GetNames(func->memid, &name, 1, &names);
        DISPID dispid = DISPID_UNKNOWN;
        LPOLESTR asked = name;
        dispatch->GetIDsOfNames(IID_NULL, &asked, 1, LOCALE_USER_DEFAULT, &dispid);
        Say("member %s %ld %d %d", CStringA(name).GetString(), dispid, static_cast<int>(func->invkind),
            static_cast<int>(func->oVft));
        ::SysFreeString(name);
        info->ReleaseFuncDesc(func);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring url, frame, siteKind = L"moniker", safetyWhen = L"before", scriptPath, className;
    bool aggregate = false, interfaces = false, members = false;
    zctest::TopLevel topLevel = zctest::TopLevel::kUrl;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == L"--url" && more)
            url = argv[++i];
        else if (arg == L"--frame" && more)
            frame = argv[++i];
        else if (arg == L"--site" && more)
            siteKind = argv[++i];
        else if (arg == L"--top-level" && more && zctest::ParseTopLevel(argv[i + 1], topLevel))
            ++i;
        else if (arg == L"--safety" && more)
            safetyWhen = argv[++i];
        else if (arg == L"--aggregate")
            aggregate = true;
        else if (arg == L"--interfaces")
            interfaces = true;
        else if (arg == L"--members")
            members = true;
        else if (arg == L"--class" && more)
            className = argv[++i];
        else
            scriptPath = arg;
    }
    ::OleInitialize(nullptr);
    int result = 0;
    if (interfaces) {
        result = Interfaces();
    } else if (members) {
        CLSID clsid = CLSID_Launcher;
        if (!className.empty() && FAILED(::CLSIDFromProgID(className.c_str(), &clsid))) {
            Say("no class %s", CStringA(className.c_str()).GetString());
            result = 2;
        } else {
            result = Members(clsid);
        }
    } else {
        std::ifstream in(scriptPath.c_str(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        CComPtr<IUnknown> object;
        if (aggregate)
            object = Make<COuter>();
        else
            ::CoCreateInstance(CLSID_Launcher, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object));
        if (!object) {
            Say("no object");
            ::OleUninitialize();
            return 2;
        }
        CComPtr<IUnknown> site;
        CAxHostWindow* host = nullptr;
        g_place = zctest::MakePlace(url, frame);
        g_place->topLevel = topLevel;
        if (siteKind == L"moniker" || siteKind == L"element") {
            CAxHostWindow::CreateInstance(&host);
            CComPtr<IMoniker> moniker;
            if (siteKind == L"element")
                zctest::PlaceInPage(host, g_place);
            else if (!url.empty())
                ::CreateURLMonikerEx(nullptr, url.c_str(), &moniker, URL_MK_UNIFORM);
            host->SetMoniker(moniker);
            host->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&site));
        } else if (siteKind == L"browser") {
            site = zctest::MakePageServices(g_place);
        }
        if (safetyWhen == L"before")
            Safety(object);
        if (site) {
            CComPtr<IObjectWithSite> withSite;
            object.QueryInterface(&withSite);
            withSite->SetSite(site);
        }
        if (safetyWhen == L"after")
            Safety(object);
        // A browser should not let a page script an object that refused to be safe for it; this one
        // does whatever the answer was, and the object must hold.
        result = RunScript(object, Widen(text.str()));
        CComPtr<IObjectWithSite> withSite;
        if (SUCCEEDED(object.QueryInterface(&withSite)))
            withSite->SetSite(nullptr);
        if (host)
            host->Release();
    }
    ::OleUninitialize();
    return result;
}
