// ZCViewer.dll as a host meets it: loaded by path, asked for its class through DllGetClassObject,
// holding itself in memory while anything of it lives, and loaded a second time after a free.
#include "TestWindow.h"
#include "ZCViewer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

// A null module handle gives the test executable's path; the viewer module is expected in the same
// folder.
std::wstring ViewerPath()
{
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"ZCViewer.dll";
}

template <class F>
F Export(HMODULE module, const char* name)
{
    // The address is cast through a plain function pointer before the typed one; a missing export
    // stays null and is caught by the caller's asserts.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class ViewerModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test runs in its own single-threaded apartment with a fresh load of the module.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Load();
    }
    void TearDown() override
    {
        // Frees the load made in SetUp, or the reload made by the last round of the reload test,
        // before leaving the apartment.
        FreeLibrary(m_module);
        CoUninitialize();
    }
    void Load()
    {
        m_module = LoadLibraryW(ViewerPath().c_str());
        // A fatal assert here returns only from Load, so a failed load leaves both function
        // pointers null.
        ASSERT_NE(m_module, nullptr);
        m_getClassObject = Export<GetClassObjectFn>(m_module, "DllGetClassObject");
        m_canUnloadNow = Export<CanUnloadNowFn>(m_module, "DllCanUnloadNow");
        ASSERT_NE(m_getClassObject, nullptr);
        ASSERT_NE(m_canUnloadNow, nullptr);
    }
    IClassFactory* Factory()
    {
        IClassFactory* factory = nullptr;
        // A failure is recorded and null returned, so each caller asserts on the pointer before
        // using it.
        EXPECT_EQ(m_getClassObject(CLSID_ZCViewer, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        return factory;
    }

    HMODULE m_module = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
    CanUnloadNowFn m_canUnloadNow = nullptr;
};

TEST_F(ViewerModule, ClassObjectOnlyForItsClassAndFactoryInterfaces)
{
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT want;
    } cases[] = {
        {&CLSID_ZCViewer, &IID_IClassFactory, S_OK},
        {&CLSID_ZCViewer, &IID_IUnknown, S_OK},
        {&CLSID_ZCViewer, &IID_IZCViewer, E_NOINTERFACE},
        {&IID_IZCViewer, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_NULL, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
    };
    // The class object is offered only for the viewer's CLSID and only as IClassFactory or
    // IUnknown; asking it for IZCViewer fails, and so does passing an interface ID or CLSID_NULL
    // as the class.
    for (const Case& c : cases) {
        IUnknown* object = nullptr;
        EXPECT_EQ(m_getClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&object)), c.want);
        // The out pointer must be set exactly when the call succeeds and be null on each failure.
        EXPECT_EQ(object != nullptr, c.want == S_OK);
        if (object)
            object->Release();
    }
    // With every class object handed out released, nothing holds the module.
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

// An outer object that counts the references its inner object hands to it.
class Outer : public IUnknown {
public:
    // Refuses every interface; only its reference count is observed.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++ref; }
    // Frees nothing: the object lives on the test's stack and ref starts at 1.
    ULONG STDMETHODCALLTYPE Release() override { return --ref; }
    ULONG ref = 1;
};

TEST_F(ViewerModule, AggregationHandsOutOnlyTheIdentity)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    Outer outer;
    // A non-null sentinel shows whether the failing call clears the out pointer.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    // Aggregated creation is refused for an interface other than IUnknown.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IZCViewer, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Unaggregated, the factory still refuses to make the viewer as an IClassFactory.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object)), E_NOINTERFACE);

    IUnknown* inner = nullptr;
    // For IUnknown the factory returns the inner, non-delegating unknown, whose count is kept
    // apart from the outer's.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    // The interface's reference counting, the one QueryInterface adds included, is the outer object's.
    const ULONG before = outer.ref;
    IZCViewer* viewer = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IZCViewer, reinterpret_cast<void**>(&viewer)), S_OK);
    EXPECT_EQ(outer.ref, before + 1);
    viewer->AddRef();
    EXPECT_EQ(outer.ref, before + 2);
    viewer->Release();
    viewer->Release();
    // The two releases undo the QueryInterface and the AddRef, so the outer's count is back where
    // it was.
    EXPECT_EQ(outer.ref, before);
    // Releasing the inner unknown ends the aggregated object itself.
    inner->Release();
    factory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ViewerModule, StaysWhileAnythingOfItLives)
{
    IClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    // A live class factory alone keeps the module from unloading.
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    // The lock keeps the module loaded even after the factory's last reference goes.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    factory = Factory();
    // A second factory undoes the lock taken through the first one.
    factory->LockServer(FALSE);
    IZCViewer* viewer = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZCViewer, reinterpret_cast<void**>(&viewer)), S_OK);
    factory->Release();
    // With the factory released and the lock gone, only the live viewer still holds the module.
    EXPECT_EQ(m_canUnloadNow(), S_FALSE);
    viewer->Release();
    EXPECT_EQ(m_canUnloadNow(), S_OK);
}

TEST_F(ViewerModule, LoadsAgainAfterAFreeAndMakesItsWindow)
{
    HWND parent = zctest::MakePlainWindow({0, 0, 320, 240}, WS_VISIBLE);
    // Round 0 uses the SetUp load; round 1 frees it, checks it is gone and loads it again, so
    // making the window must also work after a fresh load.
    for (int round = 0; round < 2; ++round) {
        if (round > 0) {
            FreeLibrary(m_module);
            // A null handle means no other reference to the module survived the free.
            EXPECT_EQ(GetModuleHandleW(L"ZCViewer.dll"), nullptr) << "the module stayed loaded";
            Load();
        }
        IClassFactory* factory = Factory();
        ASSERT_NE(factory, nullptr);
        IZCViewer* viewer = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZCViewer, reinterpret_cast<void**>(&viewer)), S_OK);
        factory->Release();
        // The viewer's window goes at 0,0 with a size of 200 by 100 inside the parent.
        EXPECT_EQ(viewer->Create(0, 0, 0, 0, 200, 100, parent), S_OK) << "round " << round;
        EXPECT_NE(FindWindowExW(parent, nullptr, L"ZCViewer1.x", nullptr), nullptr);
        viewer->Destroy();
        viewer->Release();
        // Destroying and releasing the only viewer leaves the module free to unload.
        EXPECT_EQ(m_canUnloadNow(), S_OK);
        // The last viewer takes its window class with it.
        WNDCLASSW wc;
        EXPECT_FALSE(GetClassInfoW(m_module, L"ZCViewer1.x", &wc));
    }
    DestroyWindow(parent);
}

}  // namespace
