// The exports of a filter module built on the layer, called as COM calls them: the module is loaded
// with LoadLibrary and reached only through GetProcAddress.
#include "dsbase.h"

#include "TestFilterIds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef HRESULT(STDAPICALLTYPE* PFNGETCLASSOBJECT)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* PFNCANUNLOADNOW)();

// Returns the named export as F, or null when the module lacks it. Going through void (*)() avoids
// a direct cast between two mismatched function pointer types.
template <class F>
F Export(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Gives the path of file in the executable's own directory. If the path has no separator,
// find_last_of gives npos, npos + 1 wraps to 0, and only the file name remains.
std::wstring BesideProgram(const wchar_t* file)
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + file;
}

// An outer object for aggregation: it only has to exist.
class Outer : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on the test's stack and is never freed through
    // them.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

struct FilterModuleTest : ::testing::Test {
    HMODULE module = nullptr;
    PFNGETCLASSOBJECT getClassObject = nullptr;
    PFNCANUNLOADNOW canUnloadNow = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // Loaded directly from beside the test program, so the tests need no registration.
        module = LoadLibraryW(BesideProgram(L"zctestfilter.dll").c_str());
        ASSERT_NE(nullptr, module);
        getClassObject = Export<PFNGETCLASSOBJECT>(module, "DllGetClassObject");
        canUnloadNow = Export<PFNCANUNLOADNOW>(module, "DllCanUnloadNow");
        ASSERT_NE(nullptr, getClassObject);
        ASSERT_NE(nullptr, canUnloadNow);
        // These exports are only looked up, never called. The PFNCANUNLOADNOW type only yields a
        // pointer to compare with null.
        for (const char* name : {"DllRegisterServer", "DllUnregisterServer"})
            EXPECT_NE(nullptr, Export<PFNCANUNLOADNOW>(module, name)) << name;
    }
    void TearDown() override
    {
        // Skipped when loading failed. Every test must have released all objects, factories and
        // locks it took, or DllCanUnloadNow answers S_FALSE here.
        if (module) {
            EXPECT_EQ(S_OK, canUnloadNow()) << "something of the module is still alive";
            FreeLibrary(module);
        }
        CoUninitialize();
    }

    HRESULT Factory(REFCLSID clsid, IClassFactory** factory)
    {
        return getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
    }
};

TEST_F(FilterModuleTest, AttachRunsTheTemplatesInitRoutines)
{
    auto counts = Export<PFNZCTESTINITCOUNTS>(module, "ZcTestInitCounts");
    ASSERT_NE(nullptr, counts);
    // Preset to -1 so an export that writes nothing cannot pass.
    LONG loads = -1;
    LONG unloads = -1;
    // The expected counts are 1 and 0. Only the sink template in g_Templates has an init routine,
    // CountInit, and the module is not detached before TearDown.
    counts(&loads, &unloads);
    EXPECT_EQ(1, loads);  // one template has an init routine
    EXPECT_EQ(0, unloads);
}

TEST_F(FilterModuleTest, ClassObjectsComeOnlyFromTheTable)
{
    const CLSID unknownClass = {0x7c1e5a40, 0x2f6b, 0x4d1a, {0xb3, 0x52, 0x19, 0x8e, 0x64, 0x0d, 0x71, 0x7f}};
    struct Case {
        const CLSID* clsid;
        const IID* iid;
        HRESULT expected;
    };
    // A listed class gives its factory as IClassFactory or IUnknown. An unlisted class gives
    // CLASS_E_CLASSNOTAVAILABLE. Asking for IBaseFilter gives E_NOINTERFACE, because the class
    // object is a factory, not a filter.
    const Case cases[] = {
        {&CLSID_ZcTestSink, &IID_IClassFactory, S_OK},
        {&CLSID_ZcTestCapture, &IID_IUnknown, S_OK},
        {&CLSID_ZcTestPlain, &IID_IClassFactory, S_OK},
        {&unknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_ZcTestSink, &IID_IBaseFilter, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // A non-null sentinel, so each failing case must set out back to null rather than leave it
        // alone.
        IUnknown* out = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(c.expected, getClassObject(*c.clsid, *c.iid, reinterpret_cast<void**>(&out)));
        // The reference from each successful case is dropped so TearDown's unload check finds
        // none.
        if (SUCCEEDED(c.expected))
            out->Release();
        else
            EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(E_POINTER, getClassObject(CLSID_ZcTestSink, IID_IClassFactory, nullptr));
}

TEST_F(FilterModuleTest, FactoryMakesFiltersAndFollowsTheAggregationRule)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, Factory(CLSID_ZcTestSink, &factory));

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
    CLSID clsid = {};
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_ZcTestSink, clsid));
    // Zero means the creation reference was the only one and the filter is now freed.
    EXPECT_EQ(0u, filter->Release());

    // An outer object must take the inner one by its own unknown.
    Outer outer;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(&outer, IID_IBaseFilter, &out));
    EXPECT_EQ(nullptr, out);
    IUnknown* inner = nullptr;
    // With an outer, IUnknown yields the inner object's own unknown. A Release delegated to Outer
    // would return its fixed 1, so 0 shows the inner count is separate and now gone.
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
    EXPECT_EQ(0u, inner->Release());

    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr));
    factory->Release();
}

TEST_F(FilterModuleTest, CanUnloadOnlyWhenNoObjectFactoryOrLockRemains)
{
    EXPECT_EQ(S_OK, canUnloadNow());
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, Factory(CLSID_ZcTestPlain, &factory));
    EXPECT_EQ(S_FALSE, canUnloadNow());  // the factory itself

    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
    // The lock keeps the module from unloading after the factory is released. It belongs to the
    // module, so a second factory can undo it below.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory->Release();
    EXPECT_EQ(S_FALSE, canUnloadNow());  // the object and the lock
    object->Release();
    EXPECT_EQ(S_FALSE, canUnloadNow());  // the lock
    ASSERT_EQ(S_OK, Factory(CLSID_ZcTestPlain, &factory));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory->Release();
    EXPECT_EQ(S_OK, canUnloadNow());
}

// The older filter mapper, used when IFilterMapper2 is missing: registration through it must be
// visible to its own enumeration, and removal must take it away again.
TEST(FilterMapperFallback, RegistersPinsAndTypesThroughIFilterMapper)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // A class id and subtype used only here, so the search counts this registration alone.
    const CLSID clsid = {0x7c1e5a40, 0x2f6b, 0x4d1a, {0xb3, 0x52, 0x19, 0x8e, 0x64, 0x0d, 0x71, 0x20}};
    const GUID subtype = {0x7c1e5a40, 0x2f6b, 0x4d1a, {0xb3, 0x52, 0x19, 0x8e, 0x64, 0x0d, 0x71, 0x21}};
    const AMOVIESETUP_MEDIATYPE types[] = {{&MEDIATYPE_Video, &subtype}};
    const AMOVIESETUP_PIN pins[] = {{L"In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, types}};
    const AMOVIESETUP_FILTER setup = {&clsid, L"ZC Old Mapper Test", MERIT_NORMAL, 1, pins};

    IFilterMapper* mapper = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                     reinterpret_cast<void**>(&mapper)));
    // Counts entries for clsid among filters of merit MERIT_DO_NOT_USE or higher whose input takes
    // video of the subtype, with no render or output demand. GUID_NULL output types match
    // anything. A failed or empty search counts 0.
    auto found = [&] {
        IEnumRegFilters* e = nullptr;
        int count = 0;
        if (SUCCEEDED(mapper->EnumMatchingFilters(&e, MERIT_DO_NOT_USE, TRUE, MEDIATYPE_Video, subtype, FALSE, FALSE,
                                                  GUID_NULL, GUID_NULL)) &&
            e) {
            REGFILTER* rf = nullptr;
            ULONG got = 0;
            // Next returns S_OK only when the item was fetched. Each REGFILTER is one
            // CoTaskMemAlloc block, freed after its class id is compared.
            while (e->Next(1, &rf, &got) == S_OK && got == 1) {
                count += IsEqualCLSID(rf->Clsid, clsid) ? 1 : 0;
                CoTaskMemFree(rf);
            }
            e->Release();
        }
        return count;
    };
    EXPECT_EQ(S_OK, AMovieSetupRegisterFilter(&setup, mapper, TRUE));
    EXPECT_EQ(S_OK, AMovieSetupRegisterFilter(&setup, mapper, TRUE));  // again: still one entry
    EXPECT_EQ(1, found());
    // Removal with the same setup data takes the entry away, so the count falls from 1 to 0.
    EXPECT_EQ(S_OK, AMovieSetupRegisterFilter(&setup, mapper, FALSE));
    EXPECT_EQ(0, found());
    EXPECT_EQ(S_OK, AMovieSetupRegisterFilter(&setup, mapper, FALSE));  // nothing left: no failure
    mapper->Release();
    AMovieSetupUnregisterServer(clsid);
    CoUninitialize();
}

} // namespace
