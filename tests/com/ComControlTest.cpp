// The test control from C++ clients: automation over its type library, object safety, connection
// points, persistence; and hosted in our container on the display, like Wine's WebBrowser object.
#include <gtest/gtest.h>

#include "combase.h"
#include "TestWindow.h"
#include "TextPropertyBag.h"
#include "ZcTestControl.h"

#include <exdisp.h>
#include <exdispid.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The control's module, loaded from beside the test program; nothing is registered.
class ControlModule {
public:
    // The DLL is loaded by bare name, so the normal search order finds the copy beside the test
    // program; if loading fails both function pointers keep their null defaults and Loaded reports
    // false.
    ControlModule() : m_module(LoadLibraryW(L"ZcTestControl.dll"))
    {
        if (m_module) {
            // The cast through a plain function pointer type turns the generic pointer from
            // GetProcAddress into the exact export signature.
            m_getClassObject = reinterpret_cast<decltype(m_getClassObject)>(
                reinterpret_cast<void (*)()>(GetProcAddress(m_module, "DllGetClassObject")));
            m_canUnloadNow = reinterpret_cast<decltype(m_canUnloadNow)>(
                reinterpret_cast<void (*)()>(GetProcAddress(m_module, "DllCanUnloadNow")));
        }
    }
    ~ControlModule()
    {
        if (m_module)
            FreeLibrary(m_module);
    }
    // Both exports must resolve; the fixture asserts this before any test calls through the
    // pointers.
    bool Loaded() const { return m_getClassObject && m_canUnloadNow; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const { return m_getClassObject(clsid, riid, ppv); }
    HRESULT CanUnloadNow() const { return m_canUnloadNow(); }

    template <class I>
    HRESULT Create(I** pp, IUnknown* outer = nullptr, REFIID riid = __uuidof(I)) const
    {
        CComPtr<IClassFactory> factory;
        HRESULT hr = GetClassObject(CLSID_TestControl, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        return FAILED(hr) ? hr : factory->CreateInstance(outer, riid, reinterpret_cast<void**>(pp));
    }

private:
    HMODULE m_module;
    HRESULT(WINAPI* m_getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(WINAPI* m_canUnloadNow)() = nullptr;
};

// Each test runs between OleInitialize and OleUninitialize, and TearDown looks for leaks on both
// sides: the DLL's CanUnloadNow must report S_OK, and this program's own module count, covering
// hosts, sinks and bags, must be zero.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(m_module.Loaded()) << "ZcTestControl.dll beside the test program";
    }
    void TearDown() override
    {
        EXPECT_EQ(S_OK, m_module.CanUnloadNow()) << "a control object or factory was left alive";
        EXPECT_EQ(0, g_ComModule.GetObjectCount()) << "a host, sink or bag of ours was left alive";
        OleUninitialize();
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the DLL stays
    // loaded until OLE has been uninitialized.
    ControlModule m_module;
};

// Folds any lookup failure, such as an unknown name, into DISPID_UNKNOWN so a table can compare
// found and missing names alike.
DISPID IdOf(IDispatch* disp, const wchar_t* name)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return SUCCEEDED(hr) ? id : DISPID_UNKNOWN;
}

// The vector holds the arguments last one first, the order rgvarg uses; it is taken by value so
// its storage stays valid for the whole Invoke.
HRESULT Call(IDispatch* disp, DISPID id, WORD flags, std::vector<CComVariant> argsLastFirst, VARIANT* result = nullptr)
{
    DISPID named = DISPID_PROPERTYPUT;
    // With no arguments a null array is passed rather than the data pointer of an empty vector.
    DISPPARAMS params = {argsLastFirst.empty() ? nullptr : argsLastFirst.data(), nullptr,
                         static_cast<UINT>(argsLastFirst.size()), 0};
    // A property put carries its value as the single named argument DISPID_PROPERTYPUT, as
    // standard automation requires for puts.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

TEST_F(ControlTest, DispatchGoesThroughTheTypeLibraryInTheModulesResources)
{
    CComPtr<IDispatch> disp;
    ASSERT_EQ(S_OK, m_module.Create(&disp));
    const struct {
        const wchar_t* name;
        DISPID id;
    } names[] = {{L"Add", 1}, {L"Caption", 2}, {L"Fire", 3}, {L"OnFired", 4}, {L"level", 5}, {L"Missing", DISPID_UNKNOWN}};
    for (const auto& n : names)
        EXPECT_EQ(n.id, IdOf(disp, n.name)) << n.name;

    CComVariant sum;
    ASSERT_EQ(S_OK, Call(disp, 1, DISPATCH_METHOD, {CComVariant(40), CComVariant(2)}, &sum));
    EXPECT_EQ(VT_I4, sum.vt);
    EXPECT_EQ(42, sum.lVal);
    // Arguments are converted by the type description: a string holding a number is a long.
    sum.Clear();
    // Last-first, the string 5 is the second parameter and 1 the first; the type description
    // coerces the string to a long, so the sum is 6.
    ASSERT_EQ(S_OK, Call(disp, 1, DISPATCH_METHOD, {CComVariant(L"5"), CComVariant(1)}, &sum));
    EXPECT_EQ(6, sum.lVal);
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(disp, 1, DISPATCH_METHOD, {CComVariant(1)}, &sum));

    ASSERT_EQ(S_OK, Call(disp, 2, DISPATCH_PROPERTYPUT, {CComVariant(L"on air")}));
    CComVariant caption;
    ASSERT_EQ(S_OK, Call(disp, 2, DISPATCH_PROPERTYGET, {}, &caption));
    ASSERT_EQ(VT_BSTR, caption.vt);
    EXPECT_STREQ(L"on air", caption.bstrVal);

    CComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, disp->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
    CComBSTR name;
    // MEMBERID_NIL asks for the documentation of the type itself, which gives the interface name.
    ASSERT_EQ(S_OK, info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr));
    EXPECT_TRUE(name == L"ITestControl");

    CComQIPtr<IProvideClassInfo2> classInfo(disp);
    ASSERT_TRUE(classInfo);
    GUID source = GUID_NULL;
    // The default source interface is the event dispinterface that sinks advise on.
    EXPECT_EQ(S_OK, classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
    EXPECT_TRUE(IsEqualGUID(DIID__ITestControlEvents, source));
    CComPtr<ITypeInfo> coclass;
    ASSERT_EQ(S_OK, classInfo->GetClassInfo(&coclass));
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, coclass->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_COCLASS, attr->typekind);
    EXPECT_TRUE(IsEqualGUID(CLSID_TestControl, attr->guid));
    coclass->ReleaseTypeAttr(attr);

    CComQIPtr<ISupportErrorInfo> errorInfo(disp);
    ASSERT_TRUE(errorInfo);
    // Rich error information is claimed for the control's own interface but not for plain
    // IDispatch.
    EXPECT_EQ(S_OK, errorInfo->InterfaceSupportsErrorInfo(IID_ITestControl));
    EXPECT_EQ(S_FALSE, errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch));
}

TEST_F(ControlTest, ObjectSafetyOptionsOnlyEverNarrow)
{
    CComPtr<IObjectSafety> safety;
    ASSERT_EQ(S_OK, m_module.Create(&safety));
    constexpr DWORD caller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    constexpr DWORD data = INTERFACESAFE_FOR_UNTRUSTED_DATA;
    // enabled starts at 99 so the check proves the call wrote zero instead of leaving the variable
    // alone.
    DWORD supported = 0, enabled = 99;
    ASSERT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(caller | data, supported);
    EXPECT_EQ(0u, enabled) << "nothing is enabled before the container sets it";

    // The rows share one object and run in order, so each enabledAfter is the state built by the
    // rows above it; every row reads the options back for IID_IDispatch.
    const struct {
        REFIID iid;
        DWORD mask;
        DWORD set;
        HRESULT hr;
        DWORD enabledAfter;
    } cases[] = {
        {IID_IDispatch, caller, caller, S_OK, caller},
        {IID_IDispatch, caller | data, caller | data, S_OK, caller | data},
        {IID_IPersistPropertyBag, data, data, S_OK, caller | data},
        {IID_IDispatch, caller | data, 0, S_OK, caller | data},  // clearing an enabled option changes nothing
        {IID_IDispatch, INTERFACE_USES_DISPEX, INTERFACE_USES_DISPEX, E_FAIL, caller | data},  // unsupported
        {IID_IDispatch, caller | INTERFACE_USES_SECURITY_MANAGER, caller, E_FAIL, caller | data},
        {IID_IStream, caller, caller, E_NOINTERFACE, caller | data},  // not an interface of the control
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hr, safety->SetInterfaceSafetyOptions(c.iid, c.mask, c.set)) << std::hex << c.mask;
        ASSERT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
        EXPECT_EQ(c.enabledAfter, enabled) << std::hex << c.mask;
    }
    EXPECT_EQ(E_NOINTERFACE, safety->GetInterfaceSafetyOptions(IID_IStream, &supported, &enabled));
    EXPECT_EQ(E_POINTER, safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled));
}

// A sink that records the codes of the Fired events it gets.
HRESULT MakeRecordingSink(std::vector<LONG>* codes, IDispatch** sink)
{
    // The handler records only DISPID 1 calls with exactly one VT_I4 argument and returns S_OK for
    // everything, so other events are accepted and ignored; the captured vector must outlive the
    // sink.
    return CComDispatchSink::Create(
        DIID__ITestControlEvents,
        [codes](DISPID dispid, DISPPARAMS* params, VARIANT*) {
            if (dispid == 1 && params && params->cArgs == 1 && params->rgvarg[0].vt == VT_I4)
                codes->push_back(params->rgvarg[0].lVal);
            return S_OK;
        },
        sink);
}

TEST_F(ControlTest, EventsReachEveryConnectedSinkUntilItUnadvises)
{
    CComPtr<ITestControl> control;
    ASSERT_EQ(S_OK, m_module.Create(&control));
    std::vector<LONG> first, second;
    CComPtr<IDispatch> sink1, sink2;
    ASSERT_EQ(S_OK, MakeRecordingSink(&first, &sink1));
    ASSERT_EQ(S_OK, MakeRecordingSink(&second, &sink2));
    DWORD cookie1 = 0, cookie2 = 0;
    ASSERT_EQ(S_OK, ComAdvise(control, sink1, DIID__ITestControlEvents, &cookie1));
    ASSERT_EQ(S_OK, ComAdvise(control, sink2, DIID__ITestControlEvents, &cookie2));
    // Each connection gets its own cookie, which is how the later unadvise picks out just the
    // first sink.
    EXPECT_NE(cookie1, cookie2);
    DWORD unused = 0;
    EXPECT_EQ(CONNECT_E_NOCONNECTION, ComAdvise(control, sink1, IID_IPropertyNotifySink, &unused))
        << "one connection point only";

    CComQIPtr<IConnectionPointContainer> container(control);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(DIID__ITestControlEvents, &point));
    CComPtr<IEnumConnections> connections;
    ASSERT_EQ(S_OK, point->EnumConnections(&connections));
    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    // Each CONNECTDATA fetched holds a reference on its sink, which has to be released here or the
    // fixture's object count would not reach zero.
    EXPECT_EQ(S_FALSE, connections->Next(3, data, &fetched));
    EXPECT_EQ(2u, fetched);
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();
    CComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(S_OK, container->EnumConnectionPoints(&points));
    CComPtr<IConnectionPoint> listed;
    EXPECT_EQ(S_OK, points->Next(1, &listed, nullptr));
    // The enumerator must hand out the very connection point object that FindConnectionPoint
    // returned.
    EXPECT_TRUE(listed == point.p);

    ASSERT_EQ(S_OK, control->Fire(7));
    ASSERT_EQ(S_OK, ComUnadvise(control, DIID__ITestControlEvents, cookie1));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, ComUnadvise(control, DIID__ITestControlEvents, cookie1));
    ASSERT_EQ(S_OK, control->Fire(8));
    EXPECT_EQ(std::vector<LONG>({7}), first);
    // Fire(7) reached both sinks and Fire(8) only the one still connected.
    EXPECT_EQ(std::vector<LONG>({7, 8}), second);
    // A connection still open when the control goes is dropped with it (the fixture counts).
}

TEST_F(ControlTest, ModuleCountsAndTheFactoryFollowTheClassFactoryRules)
{
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, m_module.GetClassObject(CLSID_TestControl, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "a live factory keeps the module";
    CComPtr<IUnknown> other;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              m_module.GetClassObject(IID_ITestControl, IID_IClassFactory, reinterpret_cast<void**>(&other)));
    CComPtr<IUnknown> outer;
    // A local sink with no handler serves as the outer unknown; being ours, it is counted by the
    // fixture too.
    ASSERT_EQ(S_OK, CComDispatchSink::Create(IID_IDispatch, nullptr, reinterpret_cast<IDispatch**>(&outer)));
    CComPtr<IUnknown> inner;
    // Under COM aggregation rules an outer object may ask only for IID_IUnknown, so IID_IDispatch
    // is refused while IID_IUnknown is granted.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IDispatch, reinterpret_cast<void**>(&inner)));
    EXPECT_EQ(S_OK, factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)))
        << "the control may be aggregated";
    inner.Release();
    // The lock is taken before the factory is released, so that afterwards only the lock holds the
    // module; a fresh factory is fetched to drop the lock, leaving nothing alive for TearDown.
    factory->LockServer(TRUE);
    factory.Release();
    EXPECT_EQ(S_FALSE, m_module.CanUnloadNow()) << "a server lock keeps the module";
    ASSERT_EQ(S_OK, m_module.GetClassObject(CLSID_TestControl, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    factory->LockServer(FALSE);
}

TEST_F(ControlTest, PropertiesSurviveAStreamRoundTrip)
{
    CComPtr<ITestControl> control;
    ASSERT_EQ(S_OK, m_module.Create(&control));
    control->put_Caption(CComBSTR(L"studio"));
    control->put_Level(-12);
    CComQIPtr<IPersistStreamInit> persist(control);
    ASSERT_TRUE(persist);
    // The puts have made the object dirty; Save with fClearDirty TRUE must clear the flag.
    EXPECT_EQ(S_OK, persist->IsDirty());
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    ASSERT_EQ(S_OK, persist->Save(stream, TRUE));
    EXPECT_EQ(S_FALSE, persist->IsDirty());

    CComPtr<ITestControl> copy;
    ASSERT_EQ(S_OK, m_module.Create(&copy));
    CComQIPtr<IPersistStreamInit> loader(copy);
    LARGE_INTEGER start = {};
    // Save leaves the stream positioned at its end, so it is rewound before the second control
    // loads it.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(S_OK, loader->Load(stream));
    CComBSTR caption;
    LONG level = 0;
    copy->get_Caption(&caption);
    copy->get_Level(&level);
    EXPECT_TRUE(caption == L"studio");
    EXPECT_EQ(-12, level);

    // A stream cut short fails instead of leaving half a value.
    ULARGE_INTEGER size = {};
    stream->Seek(start, STREAM_SEEK_END, &size);
    CComPtr<IStream> cut;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &cut));
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    // The cut stream keeps all but the last 3 bytes, so the final value is incomplete; only the
    // low DWORD is set, which is enough for this short stream.
    ULARGE_INTEGER part = {{static_cast<DWORD>(size.QuadPart - 3), 0}};
    stream->CopyTo(cut, part, nullptr, nullptr);
    cut->Seek(start, STREAM_SEEK_SET, nullptr);
    EXPECT_TRUE(FAILED(loader->Load(cut)));
}

// A host window in a visible parent; the caller gets the host's first reference.
CAxHostWindow* MakeHost(HWND* parent, const RECT& rect)
{
    *parent = zctest::MakePlainWindow(RECT{10, 10, 330, 250}, WS_VISIBLE | WS_CLIPCHILDREN);
    CAxHostWindow* host = nullptr;
    if (!*parent || FAILED(CAxHostWindow::CreateInstance(&host)))
        return nullptr;
    // If the host window cannot be created, the host's reference is dropped here, so a caller only
    // ever receives a host that has its window.
    if (!host->Create(*parent, rect)) {
        host->Release();
        return nullptr;
    }
    return host;
}

TEST_F(ControlTest, HostedControlIsActiveInPlaceInAChildWindowAndGoesCleanly)
{
    HWND parent = nullptr;
    CAxHostWindow* host = MakeHost(&parent, RECT{20, 10, 220, 110});
    ASSERT_TRUE(host);

    CComPtr<IUnknown> control;
    ASSERT_EQ(S_OK, m_module.Create(&control));
    // The bag supplies properties by name as text: Level arrives as the string 12 and reads back
    // as the number 12, and the Unknown entry must not stop the load.
    CComPtr<IPropertyBag> bag = CTextBag::Make({{L"Caption", L"from the page"}, {L"Level", L"12"}, {L"Unknown", L"x"}});
    ASSERT_EQ(S_OK, host->AttachControl(control, bag));
    bag.Release();

    EXPECT_TRUE(host->IsInPlaceActive());
    CComQIPtr<IOleWindow> window(control);
    HWND hwndControl = nullptr;
    ASSERT_EQ(S_OK, window->GetWindow(&hwndControl));
    EXPECT_EQ(host->m_hWnd, GetParent(hwndControl)) << "the control's window is a child of the host";
    EXPECT_TRUE(IsWindowVisible(hwndControl));
    RECT rc;
    GetClientRect(hwndControl, &rc);
    // The control fills the host's client area, 200 by 100 from the rectangle (220 - 20, 110 - 10)
    // given to MakeHost.
    EXPECT_EQ(200, rc.right);
    EXPECT_EQ(100, rc.bottom);
    host->MoveWindow(0, 0, 150, 60);
    GetClientRect(hwndControl, &rc);
    EXPECT_EQ(150, rc.right) << "the host passes its size on";
    EXPECT_EQ(60, rc.bottom);

    CComQIPtr<ITestControl> test(control);
    CComBSTR caption;
    LONG level = 0;
    test->get_Caption(&caption);
    test->get_Level(&level);
    EXPECT_TRUE(caption == L"from the page");
    EXPECT_EQ(12, level);

    std::vector<LONG> codes;
    CComPtr<IDispatch> sink;
    ASSERT_EQ(S_OK, MakeRecordingSink(&codes, &sink));
    // The host advises the sink on the control's event point, so Fire(3) reaches the recorder
    // through a connection the host made.
    ASSERT_EQ(S_OK, host->AdviseControlEvents(DIID__ITestControlEvents, sink));
    test->Fire(3);
    EXPECT_EQ(std::vector<LONG>({3}), codes);

    // The ambient properties the control reads through its site.
    CComQIPtr<IOleObject> ole(control);
    CComPtr<IOleClientSite> site;
    ASSERT_EQ(S_OK, ole->GetClientSite(&site));
    CComQIPtr<IDispatch> ambient(site);
    ASSERT_TRUE(ambient);
    CComVariant userMode;
    ASSERT_EQ(S_OK, Call(ambient, DISPID_AMBIENT_USERMODE, DISPATCH_PROPERTYGET, {}, &userMode));
    // The site reports user mode rather than design mode as an ambient property.
    EXPECT_EQ(VARIANT_TRUE, userMode.boolVal);
    site.Release();
    ambient.Release();
    ole.Release();

    // The test drops its own references first, so what happens when the parent is destroyed
    // depends only on the host.
    test.Release();
    window.Release();
    control.Release();
    sink.Release();
    DestroyWindow(parent);  // the host window goes with its parent and takes the control along
    EXPECT_FALSE(IsWindow(hwndControl));
    // Zero shows the test held the last reference to the host; the window's reference went with
    // the window.
    EXPECT_EQ(0u, host->Release());
    // The fixture checks that the control, the host, the bag and the sink are all gone.
}

TEST_F(ControlTest, HostsWinesWebBrowserWithoutAPage)
{
    EXPECT_TRUE(ComAxWinInit());
    HWND parent = nullptr;
    CAxHostWindow* host = MakeHost(&parent, RECT{0, 0, 300, 200});
    ASSERT_TRUE(host);
    CComPtr<IUnknown> browserUnknown;
    // The control's class id is given as braced text, and no property bag is supplied.
    ASSERT_EQ(S_OK, host->CreateControl(L"{8856F961-340A-11D0-A96B-00C04FD705A2}", nullptr, &browserUnknown));
    EXPECT_TRUE(host->IsInPlaceActive());
    CComPtr<IWebBrowser2> browser;
    ASSERT_EQ(S_OK, host->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)));

    CComPtr<IDispatch> sink;
    ASSERT_EQ(S_OK, CComDispatchSink::Create(DIID_DWebBrowserEvents2, [](DISPID, DISPPARAMS*, VARIANT*) { return S_OK; },
                                             &sink));
    EXPECT_EQ(S_OK, host->AdviseControlEvents(DIID_DWebBrowserEvents2, sink));
    // IID_IPropertyBag serves only as an id the browser has no connection point for.
    EXPECT_TRUE(FAILED(host->AdviseControlEvents(IID_IPropertyBag, sink))) << "a point the browser lacks";

    // Without an HTML engine the navigation goes nowhere; it must only come back.
    CComVariant url(L"about:blank"), empty;
    browser->Navigate2(&url, &empty, &empty, &empty, &empty);
    MSG msg;
    // At most 50 pending messages are pumped, so the loop ends even if the browser keeps posting
    // new ones.
    for (int i = 0; i < 50 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        DispatchMessageW(&msg);

    browser.Release();
    browserUnknown.Release();
    sink.Release();
    // Here the host window is destroyed directly, ahead of its parent, and the window's reference
    // on the host goes with it.
    host->DestroyWindow();
    EXPECT_EQ(0u, host->Release()) << "the window's reference is gone with the window";
    DestroyWindow(parent);
}

} // namespace
