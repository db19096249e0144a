// The module loader, the pin and classification helpers, device filters from display names and
// GUID texts.
#include "DShowHelpers.h"

#include "CFakeCopyFilter.h"
#include "CFakeRenderer.h"
#include "CFakeVideoSource.h"
#include "ComPtr.h"
#include "GraphFakes.h"
#include "GraphTestIds.h"
#include "GraphTestSupport.h"
#include "LoaderTestIds.h"

#include <atomic>
#include <cwctype>

namespace {

// ---------------------------------------------------------------------------------------------
// Module loader. Each test keeps its own cache and frees its modules at the end, so whether a
// module is loaded can be read from the process.

class ModuleLoaderTest : public GraphComTest {
protected:
    void SetUp() override
    {
        GraphComTest::SetUp();
        // The cache compares this full path beside the test program, and the first test reuses the
        // same text in upper case.
        m_path = BesideProgram(ZC_LOADER_MODULE);
    }
    void TearDown() override
    {
        // Frees only this test's cache, so the next test finds the loader module unloaded again;
        // AModuleThatCannotMakeTheClass… asserts exactly that before its first call.
        m_cache.FreeModules();
        GraphComTest::TearDown();
    }

    // Reads the interface IDs the loaded loader module records being asked for, through an export
    // looked up by name; with the module unloaded or the export absent the list is empty.
    std::vector<IID> Asked()
    {
        // GetProcAddress returns a FARPROC, which is cast through a plain function pointer to the
        // typed signature.
        auto asked = reinterpret_cast<PFNZCLOADERASKED>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(ZC_LOADER_MODULE), "ZcLoaderAsked")));
        IID iids[64];
        // At most 64 IDs are copied; the export's return value is the count written, which bounds
        // the vector built next.
        int n = asked ? asked(iids, 64) : 0;
        return std::vector<IID>(iids, iids + n);
    }
    // Clears the module's record so a following Asked() sees only later calls; the assertion fails
    // if the module is not loaded at this point.
    void ResetAsked()
    {
        auto reset = reinterpret_cast<PFNZCLOADERRESET>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(ZC_LOADER_MODULE), "ZcLoaderReset")));
        ASSERT_NE(reset, nullptr);
        reset();
    }

    ModuleCache m_cache;
    std::wstring m_path;
};

TEST_F(ModuleLoaderTest, SameModuleInAnotherCaseIsFoundInTheCacheAndAddsNoEntry)
{
    CComPtr<IPersist> first, second;
    ASSERT_EQ(CreateObjectFromModule(m_cache, m_path.c_str(), CLSID_LoaderDirect, IID_IPersist, reinterpret_cast<void**>(&first)), S_OK);
    // Upper-casing each unit gives the same file under a different spelling; the assertion after
    // it makes sure the path had lower-case letters, or the case would prove nothing.
    std::wstring upper = m_path;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    ASSERT_NE(upper, m_path);
    // Taken after the first load, to show that the cached entry holds the very module that is
    // loaded.
    HMODULE loaded = GetModuleHandleW(ZC_LOADER_MODULE);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(CreateObjectFromModule(m_cache, upper.c_str(), CLSID_LoaderFactory, IID_IPersist, reinterpret_cast<void**>(&second)), S_OK);

    const ModuleCache& view = m_cache;
    ASSERT_EQ(view.Count(), 1);
    EXPECT_EQ(std::wstring(view.Entry(0).path), m_path);
    EXPECT_EQ(view.Entry(0).module, loaded);
    EXPECT_TRUE(IsEqualCLSID(view.Entry(0).clsid, CLSID_LoaderDirect)) << "the entry names the first class";
    // The second object still comes from CLSID_LoaderFactory even though the single entry names
    // the first class.
    CLSID made = CLSID_NULL;
    second->GetClassID(&made);
    EXPECT_TRUE(IsEqualCLSID(made, CLSID_LoaderFactory));
}

TEST_F(ModuleLoaderTest, AsksTheModuleForTheInterfaceFirstAndForItsFactoryOnlyWhenThatFails)
{
    // Expected requests: a directly handed-out object needs only IPersist; a factory-made one
    // shows IPersist tried first, then IClassFactory.
    struct Case {
        const char* what;
        CLSID clsid;
        std::vector<IID> asked;
    } cases[] = {
        {"an object the module hands out itself", CLSID_LoaderDirect, {IID_IPersist}},
        {"an object made by the factory", CLSID_LoaderFactory, {IID_IPersist, IID_IClassFactory}},
    };
    CComPtr<IPersist> keep;
    // Loading once up front keeps the module in memory and cached, so ResetAsked can find its
    // export before the first case runs.
    ASSERT_EQ(CreateObjectFromModule(m_cache, m_path.c_str(), CLSID_LoaderDirect, IID_IPersist, reinterpret_cast<void**>(&keep)), S_OK);
    for (const Case& c : cases) {
        // Cleared before every case so the recorded list holds only that case's requests.
        ResetAsked();
        CComPtr<IPersist> object;
        EXPECT_EQ(CreateObjectFromModule(m_cache, m_path.c_str(), c.clsid, IID_IPersist, reinterpret_cast<void**>(&object)), S_OK) << c.what;
        EXPECT_EQ(Asked(), c.asked) << c.what;
    }
}

TEST_F(ModuleLoaderTest, AModuleThatCannotMakeTheClassIsFreedAndNotCachedAndLoadsAgainLater)
{
    // Precondition: the previous test's TearDown left the module unloaded.
    ASSERT_EQ(GetModuleHandleW(ZC_LOADER_MODULE), nullptr);
    // A non-null sentinel shows that a failing call writes nullptr to the out pointer.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CreateObjectFromModule(m_cache, m_path.c_str(), CLSID_LoaderNever, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // A failed class leaves no cache entry and the module is unloaded again, so the retry below
    // loads it afresh.
    EXPECT_EQ(m_cache.Count(), 0);
    EXPECT_EQ(GetModuleHandleW(ZC_LOADER_MODULE), nullptr);

    CComPtr<IPersist> made;
    EXPECT_EQ(CreateObjectFromModule(m_cache, m_path.c_str(), CLSID_LoaderDirect, IID_IPersist, reinterpret_cast<void**>(&made)), S_OK);
    EXPECT_NE(GetModuleHandleW(ZC_LOADER_MODULE), nullptr);
    EXPECT_EQ(m_cache.Count(), 1);
}

TEST_F(ModuleLoaderTest, RefusesBadArgumentsAndModulesThatAreNoComServers)
{
    const std::wstring noExport = BesideProgram(ZC_NOEXPORT_MODULE);
    // At exactly MAX_PATH units the path is refused as E_INVALIDARG before any load; one unit less
    // passes the length check and fails later as E_FAIL.
    const std::wstring longest(MAX_PATH - 1, L'a'); // fits: refused only because it is missing
    const std::wstring tooLong(MAX_PATH, L'a');
    const std::wstring missing = BesideProgram(L"zc-no-such-module.dll");
    struct Case {
        const char* what;
        const wchar_t* path;
        bool out;
        HRESULT expected;
    } cases[] = {
        {"no out pointer", m_path.c_str(), false, E_POINTER},
        {"no path", nullptr, true, E_INVALIDARG},
        {"a path of MAX_PATH units", tooLong.c_str(), true, E_INVALIDARG},
        {"a path of MAX_PATH - 1 units", longest.c_str(), true, E_FAIL},
        {"a missing module", missing.c_str(), true, E_FAIL},
        {"a module without DllGetClassObject", noExport.c_str(), true, E_FAIL},
    };
    for (const Case& c : cases) {
        // Starts null so every case, including the one with no out pointer, is checked for leaving
        // it null.
        IUnknown* object = nullptr;
        EXPECT_EQ(CreateObjectFromModule(m_cache, c.path, CLSID_LoaderDirect, IID_IUnknown, c.out ? reinterpret_cast<void**>(&object) : nullptr),
                  c.expected)
            << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
    // Not one refused case may leave an entry behind or keep the non-COM module loaded.
    EXPECT_EQ(m_cache.Count(), 0);
    EXPECT_EQ(GetModuleHandleW(ZC_NOEXPORT_MODULE), nullptr) << "the module is freed again";
}

TEST_F(ModuleLoaderTest, PropertyPagesComeFromTheModuleOfTheFirstClassItMade)
{
    CComPtr<IPersist> first, second;
    // Both objects come from one module, but the single cache entry names CLSID_LoaderDirect, as
    // the first test shows.
    ASSERT_EQ(CreateObjectFromModule(m_cache, m_path.c_str(), CLSID_LoaderDirect, IID_IPersist, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(CreateObjectFromModule(m_cache, m_path.c_str(), CLSID_LoaderFactory, IID_IPersist, reinterpret_cast<void**>(&second)), S_OK);

    CComPtr<IPropertyPage> page;
    EXPECT_EQ(CreatePropertyPageFromModule(m_cache, first, CLSID_LoaderPage, &page), S_OK);
    EXPECT_NE(page.p, nullptr);

    CComPtr<IPropertyPage> none;
    // The factory-made object's class matches no entry, so no module is found for it and the page
    // request fails with E_FAIL.
    EXPECT_EQ(CreatePropertyPageFromModule(m_cache, second, CLSID_LoaderPage, &none), E_FAIL);
    EXPECT_EQ(none.p, nullptr);
    EXPECT_EQ(m_cache.Count(), 1);
}

TEST_F(ModuleLoaderTest, TheStudiosCacheKeepsItsModules)
{
    // The process-wide cache outlives each test, so growth is measured from its count on entry.
    const int before = ModuleCache::Process().Count();
    {
        CComPtr<IPersist> object;
        // The overloads without a cache argument use ModuleCache::Process(); the extra entry and
        // the still-loaded module after the objects are released show that.
        ASSERT_EQ(CreateObjectFromModule(m_path.c_str(), CLSID_LoaderDirect, IID_IPersist, reinterpret_cast<void**>(&object)), S_OK);
        CComPtr<IPropertyPage> page;
        EXPECT_EQ(CreatePropertyPageFromModule(object, CLSID_LoaderPage, &page), S_OK);
    }
    EXPECT_EQ(ModuleCache::Process().Count(), before + 1);
    EXPECT_NE(GetModuleHandleW(ZC_LOADER_MODULE), nullptr) << "never freed";
}

// ---------------------------------------------------------------------------------------------
// Releasing a graph

using GraphReleaseTest = GraphComTest;

// The last reference takes the graph's clock along with the graph; a reference that is not the
// last leaves the graph, clock included, as it was.
TEST_F(GraphReleaseTest, TheLastReferenceTakesTheClockAlongAnEarlierOneChangesNothing)
{
    // Raw pointers, because ReleaseFilterGraph takes the variable and sets it to null, as checked
    // after each call.
    IGraphBuilder* graph = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              reinterpret_cast<void**>(&graph)));
    ASSERT_HRESULT_SUCCEEDED(graph->SetDefaultSyncSource());  // the clock a graph gets when it runs
    IMediaFilter* filter = Ask<IMediaFilter>(graph, IID_IMediaFilter);
    ASSERT_NE(filter, nullptr);
    IReferenceClock* clock = nullptr;
    // GetSyncSource adds a reference that the test holds until the end, where its Release
    // returning 0 shows the graph let go of the clock.
    ASSERT_HRESULT_SUCCEEDED(filter->GetSyncSource(&clock));
    ASSERT_NE(clock, nullptr);

    IGraphBuilder* other = graph;
    other->AddRef();
    // Dropped first so that only graph and other hold the graph.
    filter->Release();
    // other is not the last reference: it is nulled, yet the graph and its clock stay as they
    // were.
    ReleaseFilterGraph(other);
    EXPECT_EQ(other, nullptr);
    IReferenceClock* kept = nullptr;
    filter = Ask<IMediaFilter>(graph, IID_IMediaFilter);
    EXPECT_HRESULT_SUCCEEDED(filter->GetSyncSource(&kept));
    EXPECT_EQ(kept, clock);
    SafeRelease(kept);
    filter->Release();

    ReleaseFilterGraph(graph);
    EXPECT_EQ(graph, nullptr);
    // Our reference is the clock's last one only if the graph's release freed its own.
    EXPECT_EQ(clock->Release(), 0u);
}

// A clock that is no filter, like the graph's own system clock, whose thread serves the advise it
// is given only when the test says so: a thread that has not come round yet.
class CLateClock final : public IReferenceClock {
public:
    virtual ~CLateClock() = default;
    // Starts at 1 for the creator; Release never deletes, so the test can still read the count
    // once it reaches 0 and deletes the object itself.
    std::atomic<LONG> refs{1};
    // Atomic because the test thread reads it while a thread inside the graph may store the
    // handle.
    std::atomic<HANDLE> advised{nullptr};

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = riid == IID_IUnknown || riid == IID_IReferenceClock ? this : nullptr;
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP GetTime(REFERENCE_TIME* time) override
    {
        *time = 10000000;
        return S_OK;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT event, DWORD_PTR* cookie) override
    {
        // The event is only stored, never signalled; the test signals it later to stand for the
        // clock's thread arriving.
        advised = reinterpret_cast<HANDLE>(event);
        *cookie = 1;
        return S_OK;
    }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
    // Nothing to cancel, since no advise is ever acted on.
    STDMETHODIMP Unadvise(DWORD_PTR) override { return S_OK; }
};

// Released before its thread has served the advise, the clock could still be going round its loop
// and miss the release for good; the event must stay open for the thread that signals it.
TEST_F(GraphReleaseTest, AClockIsLetGoOnlyOnceItsThreadHasServedTheAdvise)
{
    // Kept when the case fails: a thread may still hold it then.
    auto* clock = new CLateClock;
    IGraphBuilder* graph = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              reinterpret_cast<void**>(&graph)));
    IMediaFilter* filter = Ask<IMediaFilter>(graph, IID_IMediaFilter);
    ASSERT_NE(filter, nullptr);
    // The graph takes its own reference to the clock here.
    ASSERT_HRESULT_SUCCEEDED(filter->SetSyncSource(clock));
    filter->Release();
    // The creator's reference goes, so refs now counts only what the graph and its release path
    // hold.
    clock->Release();

    // The bound is lowered for the release alone and set to 5000 right after, so later tests run
    // with that value.
    SetClockAdviseBound(200);
    ReleaseFilterGraph(graph);
    SetClockAdviseBound(5000);
    EXPECT_EQ(graph, nullptr);
    const HANDLE served = clock->advised;
    ASSERT_NE(served, nullptr) << "no advise was asked of the clock";
    EXPECT_GT(clock->refs.load(), 0) << "released before its thread served the advise";
    // An open, unsignalled event gives WAIT_TIMEOUT on a zero wait; a closed handle would instead
    // give WAIT_FAILED.
    EXPECT_EQ(WaitForSingleObject(served, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the advise's event was closed";

    // The clock's thread comes round at last.
    SetEvent(served);
    const DWORD start = GetTickCount();
    // Polls for up to 10 s in 10 ms steps; the unsigned tick difference stays correct if
    // GetTickCount wraps.
    while (clock->refs.load() > 0 && GetTickCount() - start < 10000)
        Sleep(10);
    ASSERT_EQ(clock->refs.load(), 0) << "never released once served";
    delete clock;
}

// ---------------------------------------------------------------------------------------------
// Pins and classification on filters of our base classes; their pins share the filter's count.

class CNoPinFilter : public CBaseFilter {
public:
    CNoPinFilter() : CBaseFilter(NAME("no pins"), nullptr, &m_lock, CLSID_NULL) {}
    // With no pins, every enumeration is empty and CountPins reports E_FAIL, as the pins test
    // expects.
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

private:
    CCritSec m_lock;
};

// An input pin that cannot say which way it points.
class CMutePin : public CBaseInputPin {
public:
    CMutePin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr) : CBaseInputPin(NAME("mute"), filter, lock, phr, L"Mute") {}
    // The base's direction lookup is replaced by a failure, which CountPins passes on as
    // E_UNEXPECTED.
    STDMETHODIMP QueryDirection(PIN_DIRECTION*) override { return E_UNEXPECTED; }
    // Refusing every type keeps the pin unconnectable.
    HRESULT CheckMediaType(const CMediaType*) override { return E_FAIL; }
};

class CMutePinFilter : public CBaseFilter {
public:
    CMutePinFilter() : CBaseFilter(NAME("mute pin"), nullptr, &m_lock, CLSID_NULL), m_pin(this, &m_lock, &m_hr) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    CCritSec m_lock;
    // Declared before m_pin so it is initialised first: m_pin's constructor writes its result
    // through this address.
    HRESULT m_hr = S_OK;
    CMutePin m_pin;
};

// Returns the filter's IBaseFilter with the reference the query adds; for a filter just made with
// new that is its only one, so the caller's later Release destroys it.
IBaseFilter* Held(CBaseFilter* filter)
{
    IBaseFilter* f = nullptr;
    filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
    return f;
}

// The filter's IBaseFilter in place of the reference its creator handed out.
IBaseFilter* Adopt(CBaseFilter* created)
{
    IBaseFilter* f = Held(created);
    created->NonDelegatingRelease();
    return f;
}

using GraphPinsTest = GraphComTest;

TEST_F(GraphPinsTest, CountsFindsAndClassifiesPinsAndLeavesReferencesAsTheyWere)
{
    struct Case {
        const char* what;
        IBaseFilter* filter;
        HRESULT countResult;
        int inputs, outputs;
        bool renderer;
    } cases[] = {
        {"no pins", Held(new CNoPinFilter), E_FAIL, 0, 0, false},
        {"a pin that does not say its direction", Held(new CMutePinFilter), E_UNEXPECTED, 0, 1, false},
        {"input only", CreateGraphFake(*FindGraphFakeSpec(CLSID_ZcRendBLow)), S_OK, 1, 0, true},
        {"input and output", CreateGraphFake(*FindGraphFakeSpec(CLSID_ZcDecAB)), S_OK, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.filter, nullptr);
        // Taken before any helper runs, so the final check shows each helper returned the count to
        // this value.
        const ULONG refs = RefCount(c.filter);
        // Starting at -1 shows that CountPins writes both counts even when it fails.
        int in = -1, out = -1;
        EXPECT_EQ(CountPins(c.filter, &in, &out), c.countResult);
        EXPECT_EQ(in, c.inputs);
        EXPECT_EQ(out, c.outputs);

        IPin* input = GetInputPin(c.filter, 0);
        EXPECT_EQ(input != nullptr, c.inputs > 0);
        if (input) {
            // A pin shares its filter's count, so the owned pin raises the filter's count by one.
            EXPECT_EQ(RefCount(c.filter), refs + 1) << "GetInputPin adds a reference";
            EXPECT_EQ(GetPinFilter(input), c.filter);
            input->Release();
        }
        IPin* output = nullptr;
        // Only the decoder has an output whose direction can be read; the mute pin's output is not
        // found, so its case also expects E_FAIL.
        EXPECT_EQ(GetPin(c.filter, PINDIR_OUTPUT, 0, &output), c.inputs == 1 && c.outputs == 1 ? S_OK : E_FAIL);
        if (output)
            output->Release();
        // No fake here has a second output.
        EXPECT_EQ(GetOutputPin(c.filter, 1), nullptr);
        EXPECT_EQ(FindPinByDirection(c.filter, PINDIR_INPUT) != nullptr, c.inputs > 0);
        EXPECT_EQ(FindUnconnectedPin(c.filter, PINDIR_INPUT) != nullptr, c.inputs > 0);
        // The input-only fake counts as a renderer for any major type even unconnected, while the
        // next check needs a connection.
        EXPECT_EQ(IsRendererOfMajorType(c.filter, nullptr), c.renderer);
        EXPECT_FALSE(IsFilterOfMajorType(c.filter, nullptr)) << "nothing is connected";
        EXPECT_EQ(RefCount(c.filter), refs) << "lent results and every enumeration are released";
        c.filter->Release();
    }
    // Every fake made above has been destroyed by the releases in the loop.
    EXPECT_EQ(GraphFakesAlive(), 0);
}

TEST_F(GraphPinsTest, NullArgumentsGiveNothing)
{
    int in = 1, out = 1;
    EXPECT_EQ(CountPins(nullptr, &in, &out), E_POINTER);
    EXPECT_EQ(GetPin(nullptr, PINDIR_INPUT, 0, nullptr), E_POINTER);
    EXPECT_EQ(GetInputPin(nullptr, 0), nullptr);
    EXPECT_EQ(FindPinByDirection(nullptr, PINDIR_OUTPUT), nullptr);
    EXPECT_EQ(FindUnconnectedPin(nullptr, PINDIR_OUTPUT), nullptr);
    EXPECT_EQ(GetPinFilter(nullptr), nullptr);
    EXPECT_TRUE(IsEqualCLSID(GetFilterClsid(nullptr), CLSID_NULL));
    EXPECT_FALSE(IsVideoFilter(nullptr));
}

// source -> copy transform -> renderer, RGB32 video, connected by Wine's graph manager.
TEST_F(GraphPinsTest, ClassifiesFiltersByTheMajorTypeOnTheirConnections)
{
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    CComPtr<IBaseFilter> source, copy, renderer;
    // Attach takes over the single reference Adopt returns without adding one.
    source.Attach(Adopt(CFakeVideoSource::Create(FakeSourceConfig{})));
    copy.Attach(Adopt(CFakeCopyFilter::Create()));
    renderer.Attach(Adopt(CFakeRenderer::Create(FakeRendererConfig{})));
    ASSERT_EQ(graph->AddFilter(source, L"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(copy, L"copy"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer, L"renderer"), S_OK);

    EXPECT_FALSE(IsVideoFilter(copy)) << "not connected yet";
    // FindPinByDirection's results are passed inline and not released, as they are lent.
    ASSERT_EQ(graph->ConnectDirect(FindPinByDirection(source, PINDIR_OUTPUT), FindPinByDirection(copy, PINDIR_INPUT), nullptr), S_OK);
    // Classification needs both sides connected; an input connection alone is not enough.
    EXPECT_FALSE(IsVideoFilter(copy)) << "output not connected";
    // The connected input is no longer found as unconnected.
    EXPECT_EQ(FindUnconnectedPin(copy, PINDIR_INPUT), nullptr);
    ASSERT_EQ(graph->ConnectDirect(FindPinByDirection(copy, PINDIR_OUTPUT), FindPinByDirection(renderer, PINDIR_INPUT), nullptr), S_OK);

    // Measured after connecting, so only the classification calls in the table below are checked.
    const ULONG refs = RefCount(copy);
    // Each result is computed while the array is built, all before the reference check.
    struct Case {
        const char* what;
        bool result, expected;
    } cases[] = {
        {"the transform is a video filter", IsVideoFilter(copy), true},
        {"the transform is no audio filter", IsAudioFilter(copy), false},
        {"the transform is a filter of any type", IsFilterOfMajorType(copy, nullptr), true},
        {"the source has no input", IsFilterOfMajorType(source, nullptr), false},
        {"the renderer renders video", IsRendererOfMajorType(renderer, &MEDIATYPE_Video), true},
        {"the renderer renders no audio", IsRendererOfMajorType(renderer, &MEDIATYPE_Audio), false},
        {"a filter with an output is no renderer", IsRendererOfMajorType(copy, &MEDIATYPE_Video), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(RefCount(copy), refs) << "connection types and pins are released";
    EXPECT_TRUE(IsEqualCLSID(GetFilterClsid(copy), CLSID_FakeCopyFilter));
}

// ---------------------------------------------------------------------------------------------
// Device filters from display names

// The display name and friendly name of the first moniker of the category for which `pick`
// holds (all of them when pick is null).
bool FindMoniker(REFCLSID category, const CLSID* filterClass, std::wstring* displayName, std::wstring* friendlyName)
{
    // Builds the class enumerator for the category; a category with no devices yields S_FALSE,
    // hence the comparison with S_OK.
    CComPtr<ICreateDevEnum> devices;
    CComPtr<IEnumMoniker> monikers;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, reinterpret_cast<void**>(&devices))) ||
        devices->CreateClassEnumerator(category, &monikers, 0) != S_OK)
        return false;
    IMoniker* m = nullptr;
    while (monikers->Next(1, &m, nullptr) == S_OK) {
        CComPtr<IMoniker> moniker;
        // Attach hands each moniker to a smart pointer, so it is released on continue and on
        // return alike.
        moniker.Attach(m);
        CComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
            continue;
        VARIANT v;
        VariantInit(&v);
        bool wanted = true;
        // When a class is wanted, the bag's CLSID text is parsed; a missing or unparsable value
        // leaves CLSID_NULL, which matches no class.
        if (filterClass) {
            CLSID clsid = CLSID_NULL;
            if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR)
                CLSIDFromString(v.bstrVal, &clsid);
            // Cleared before v is reused for the friendly name.
            VariantClear(&v);
            wanted = IsEqualCLSID(clsid, *filterClass);
        }
        if (!wanted)
            continue;
        // A missing friendly name leaves the caller's string unchanged.
        if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
            *friendlyName = v.bstrVal;
        VariantClear(&v);
        CComPtr<IBindCtx> ctx;
        LPOLESTR name = nullptr;
        // Only the first wanted moniker is named; its display name is copied, then freed with
        // CoTaskMemFree.
        CreateBindCtx(0, &ctx);
        if (FAILED(moniker->GetDisplayName(ctx, nullptr, &name)))
            return false;
        *displayName = name;
        CoTaskMemFree(name);
        return true;
    }
    return false;
}

using GraphDisplayNameTest = GraphComTest;

TEST_F(GraphDisplayNameTest, BindsDeviceAndFilterMonikersWithTheirFriendlyNames)
{
    struct Case {
        const char* what;
        CLSID category;
        const CLSID* filterClass;
    } cases[] = {
        {"the audio input device", CLSID_AudioInputDeviceCategory, nullptr},
        {"a registered test filter", CLSID_LegacyAmFilterCategory, &CLSID_ZcRendBHigh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring displayName, expectedName;
        ASSERT_TRUE(FindMoniker(c.category, c.filterClass, &displayName, &expectedName));
        IBaseFilter* filter = nullptr;
        // Preset so the check below shows the friendly name is overwritten with the moniker's own.
        CString friendly = L"stale";
        ASSERT_TRUE(CreateFilterFromDisplayName(displayName.c_str(), &filter, friendly));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(std::wstring(friendly), expectedName);
        if (c.filterClass) {
            EXPECT_TRUE(IsEqualCLSID(GetFilterClsid(filter), *c.filterClass));
        }
        filter->Release();
    }
}

TEST_F(GraphDisplayNameTest, NamesThatDoNotBindGiveFalse)
{
    // Names a member's registry could hold: only the device enumerator's own kind is even parsed.
    const std::wstring filterClass = [] {
        wchar_t text[64] = {};
        StringFromGUID2(CLSID_ZcRendBHigh, text, 64);
        return std::wstring(text);
    }();
    const std::wstring hostile[] = {
        L"script:http://127.0.0.1/x.sct",
        L"new:" + filterClass.substr(1, filterClass.size() - 2),
        L"clsid:" + filterClass.substr(1, filterClass.size() - 2) + L":",
        L"http://127.0.0.1/filter",
        L"C:\\windows\\win.ini",
    };
    for (const std::wstring& name : hostile) {
        SCOPED_TRACE(CStringA(name.c_str()).GetString());
        CComPtr<IBindCtx> bind;
        ASSERT_EQ(S_OK, CreateBindCtx(0, &bind));
        CComPtr<IMoniker> moniker;
        // Names of other moniker kinds must be refused and must leave the out pointer null.
        EXPECT_FALSE(ParseDeviceMoniker(name.c_str(), bind, &moniker));
        EXPECT_EQ(nullptr, moniker.p);
        IBaseFilter* filter = nullptr;
        CString friendly = L"stale";
        EXPECT_FALSE(CreateFilterFromDisplayName(name.c_str(), &filter, friendly));
        EXPECT_EQ(filter, nullptr);
    }
    // Text that is no moniker, a device name that matches nothing, and the empty string; failure
    // also clears the friendly name.
    for (const wchar_t* name : {L"not a moniker at all", L"@device:sw:{00000000-0000-0000-0000-000000000000}\\nothing", L""}) {
        IBaseFilter* filter = nullptr;
        CString friendly = L"stale";
        EXPECT_FALSE(CreateFilterFromDisplayName(name, &filter, friendly));
        EXPECT_EQ(filter, nullptr);
        EXPECT_TRUE(friendly.IsEmpty());
    }
    CString friendly;
    // No out pointer gives false, even for a name in device form.
    EXPECT_FALSE(CreateFilterFromDisplayName(L"@device:sw:x", nullptr, friendly));
}

// ---------------------------------------------------------------------------------------------
// GUID texts

TEST(GuidTextTest, RoundTripsAndRefusesMalformedTexts)
{
    struct Case {
        const wchar_t* text;
        bool valid;
        GUID guid;
    } cases[] = {
        {L"{5E0A7C31-91D2-4B6E-8F40-2C176A3D0001}", true, MEDIATYPE_ZcGraph},
        {L"{00000000-0000-0000-0000-000000000000}", true, GUID_NULL},
        {L"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", true,
         {0xffffffff, 0xffff, 0xffff, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}},
        {L"{5e0a7c31-91d2-4b6e-8f40-2c176a3d0001}", true, MEDIATYPE_ZcGraph},
        {L"{5E0A7C31-91D2-4B6E-8F40-2C176A3D00}", false, GUID_NULL},
        {L"5E0A7C31-91D2-4B6E-8F40-2C176A3D0001", false, GUID_NULL},
        {L"{5E0A7C31-91D2-4B6E}", false, GUID_NULL},
        {L"", false, GUID_NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + wcslen(c.text)));
        // Guards around the GUID catch a scan that writes past its fields.
        struct {
            DWORD before = 0xA5A5A5A5;
            // Starts as a value other than GUID_NULL, so the invalid cases show that a failing
            // parse writes GUID_NULL.
            GUID guid = MEDIATYPE_Video;
            DWORD after = 0x5A5A5A5A;
        } slot;
        EXPECT_EQ(StringToGuid(c.text, &slot.guid), c.valid);
        EXPECT_TRUE(IsEqualGUID(slot.guid, c.guid));
        EXPECT_EQ(slot.before, 0xA5A5A5A5u);
        EXPECT_EQ(slot.after, 0x5A5A5A5Au);
        if (c.valid) {
            wchar_t text[kGuidStringChars];
            // The returned count is 38 characters, excluding the terminator: 32 hex digits, 4
            // dashes and 2 braces.
            ASSERT_EQ(GuidToString(slot.guid, text, kGuidStringChars), 38);
            wchar_t expected[kGuidStringChars];
            StringFromGUID2(c.guid, expected, kGuidStringChars);
            EXPECT_STREQ(text, expected) << "upper case, grouped 8-4-4-4-12 in braces";
        }
    }
    wchar_t small[kGuidStringChars - 1];
    // A buffer one character short is refused with 0.
    EXPECT_EQ(GuidToString(GUID_NULL, small, kGuidStringChars - 1), 0);
}

} // namespace
