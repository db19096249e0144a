// The graph builder under Wine's graph manager and filter mapper, with the test filters the
// fixture registered (zcgraphfilters.dll): which filters it chains, in which order, what it
// leaves behind when a try fails, and that no filter outlives its graph.
#include "CGraphBuilder.h"

#include "ComPtr.h"
#include "DShowHelpers.h"
#include "GraphFakes.h"
#include "GraphTestIds.h"
#include "GraphTestSupport.h"

#include <dmodshow.h>

#include <fstream>

namespace {

// Counts the registered test module's filters that are still alive, through the module's own
// export. It returns 0 when the module was never loaded in this process. It returns -1 when the
// module is loaded without that export, which makes the teardown check fail.
LONG ModuleFiltersAlive()
{
    HMODULE module = GetModuleHandleW(ZC_GRAPH_FILTERS_MODULE);
    if (!module)
        return 0;
    // GetProcAddress yields a FARPROC, so the cast goes through a plain function pointer type
    // before it reaches the module's counter type.
    auto alive = reinterpret_cast<PFNZCGRAPHLIVEFILTERS>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ZcGraphLiveFilters")));
    return alive ? alive() : -1;
}

class GraphBuilderTest : public GraphComTest {
protected:
    // Each test starts with a fresh graph manager in m_graph. The table-driven tests below replace
    // it for each case and release it themselves.
    void SetUp() override
    {
        GraphComTest::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_graph)),
                  S_OK);
    }
    void TearDown() override
    {
        // The graph holds a reference to every filter added to it, so it must go before the live
        // counts are read. Otherwise each filter still in it would be reported as outliving its
        // graph.
        m_graph.Release();
        EXPECT_EQ(GraphFakesAlive(), 0) << "a test filter made here outlived its graph";
        EXPECT_EQ(ModuleFiltersAlive(), 0) << "a registered test filter outlived its graph";
        GraphComTest::TearDown();
    }

    // A builder as the graphs make it: the block list holds the blocked class.
    std::unique_ptr<CGraphBuilder> Builder(bool blockList = true)
    {
        // The builder works on whatever m_graph holds at this call, which is why the loops assign
        // m_graph before asking for a builder.
        auto builder = std::make_unique<CGraphBuilder>(m_graph);
        // The override pins the blocked class at kGraphMeritBlocked. The case without the block
        // list shows that the class otherwise wins on its registered merit.
        if (blockList)
            builder->AddOverrideFilter(new CGraphRegFilter(CLSID_ZcBlocked, kGraphMeritBlocked));
        return builder;
    }

    CComPtr<IGraphBuilder> m_graph;
};

// Makes a source pin of the private major type in which only the subtype and the name vary. A name
// starting with ~ marks a pin the builder is expected to leave unrendered.
FakeSourcePin Out(GUID subtype, const WCHAR* name = L"Out")
{
    return {name, MEDIATYPE_ZcGraph, subtype};
}

TEST_F(GraphBuilderTest, RendersSourcesThroughTheFiltersTheRulesChoose)
{
    // Each case renders one fake source and compares the classes left in the graph, and the
    // outcomes follow from the spec table in GraphFakes.cpp. For F, decoder F-G (NORMAL+4)
    // outranks F-B (NORMAL), but G leads only to G-Dead, whose Dead output nothing accepts. So F-G
    // and G-Dead must be removed, leaving F-B with renderer B High (NORMAL+2 over B Low's NORMAL).
    struct Case {
        const char* what;
        std::vector<FakeSourcePin> pins;
        bool blockList;
        const CLSID* inGraph; // put in the graph before rendering
        HRESULT expected;
        std::vector<CLSID> classes; // besides the source
    } cases[] = {
        {"a decoder, then the renderer of higher merit; an uncreatable class above them is passed over",
         {Out(SUBTYPE_ZcA)}, true, nullptr, S_OK, {CLSID_ZcDecAB, CLSID_ZcRendBHigh}},
        {"on equal merit the exact type before the wildcard", {Out(SUBTYPE_ZcE)}, true, nullptr, S_OK, {CLSID_ZcRendEExact}},
        {"a decoder that gives its own input type is not offered to itself", {Out(SUBTYPE_ZcC)}, true, nullptr,
         VFW_E_CANNOT_RENDER, {}},
        {"a better decoder that leads nowhere leaves nothing behind", {Out(SUBTYPE_ZcF)}, true, nullptr, S_OK,
         {CLSID_ZcDecFB, CLSID_ZcRendBHigh}},
        {"one of two outputs renders", {Out(SUBTYPE_ZcA, L"Out1"), Out(SUBTYPE_ZcDead, L"Out2")}, true, nullptr,
         VFW_S_PARTIAL_RENDER, {CLSID_ZcDecAB, CLSID_ZcRendBHigh}},
        {"nothing takes the output", {Out(SUBTYPE_ZcDead)}, true, nullptr, VFW_E_CANNOT_RENDER, {}},
        {"an output named ~ is left alone", {Out(SUBTYPE_ZcB), Out(SUBTYPE_ZcDead, L"~Extra")}, true, nullptr, S_OK,
         {CLSID_ZcRendBHigh}},
        {"without the block list the blocked class wins on merit", {Out(SUBTYPE_ZcB)}, false, nullptr, S_OK,
         {CLSID_ZcBlocked}},
        {"a filter in the graph before any registered one", {Out(SUBTYPE_ZcB)}, true, &CLSID_ZcRendBLow, S_OK,
         {CLSID_ZcRendBLow}},
        {"a connection to a filter in the graph stays when rendering on from it fails", {Out(SUBTYPE_ZcF)}, true,
         &CLSID_ZcDecFG, VFW_E_CANNOT_RENDER, {CLSID_ZcDecFG}},
        {"a stream pin is offered to its parser under its type first",
         {{L"Stream", MEDIATYPE_Stream, SUBTYPE_ZcStream, FORMAT_ZcPrivate}}, true, nullptr, S_OK,
         {CLSID_ZcStreamParser, CLSID_ZcRendBHigh}},
        // Render is told of the block list: the blocked class, top of the merits, stays out.
        {"a class only the system renders hands the pin to Render", {Out(SUBTYPE_ZcH)}, true, nullptr, S_OK,
         {CLSID_ZcHandOver}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
        // Builder() reads m_graph, so m_graph must point at this case's graph first. The
        // assignment drops m_graph's hold on the previous case's graph.
        m_graph = graph;
        CComPtr<IBaseFilter> source;
        // Attach takes over the single reference the factory returns, so there is no extra AddRef
        // to balance.
        source.Attach(CreateGraphFakeSource({c.pins, CLSID_ZcSource}));
        ASSERT_NE(source.p, nullptr);
        CComPtr<IBaseFilter> preloaded;
        if (c.inGraph) {
            // The preloaded filter is made from its spec in this process, not through COM, so
            // GraphFakesAlive counts it rather than the module's counter.
            preloaded.Attach(CreateGraphFake(*FindGraphFakeSpec(*c.inGraph)));
            ASSERT_EQ(graph->AddFilter(preloaded, L"already here"), S_OK);
        }
        {
            // The builder lives only inside this block, so it is gone before the graph's contents
            // are compared.
            auto builder = Builder(c.blockList);
            EXPECT_EQ(builder->RenderFilter(source), c.expected);
        }
        std::vector<CLSID> expected = c.classes;
        // Every case leaves the source in the graph, so the source is added to the expectation
        // here rather than in each case.
        expected.push_back(CLSID_ZcSource);
        EXPECT_EQ(ClassesText(GraphClasses(graph)), ClassesText(Sorted(expected)));
        if (c.inGraph) {
            // Only cases with a preloaded filter check the source's pin. In the F-G case,
            // rendering on from F-G fails, yet the source must stay connected to it.
            EXPECT_EQ(FindUnconnectedPin(source, PINDIR_OUTPUT), nullptr) << "the source stays connected";
        }
        // Drops the fixture's reference. The loop's local pointer still holds the graph until this
        // iteration ends.
        m_graph.Release();
    }
}

TEST_F(GraphBuilderTest, AStreamBuilderOnThePinGoesFirstAndIsBackedOutWhenItFails)
{
    // In both modes the pin's stream builder adds renderer B Low. When it fails, the builder is
    // expected to call Backout once and remove B Low itself, because the fake's Backout only
    // counts. The rules then pick renderer B High.
    struct Case {
        const char* what;
        FakeStreamBuilder mode;
        CLSID chosen;
        LONG backouts;
    } cases[] = {
        {"its choice stands", FakeStreamBuilder::Succeeds, CLSID_ZcRendBLow, 0},
        {"what it added is removed and the rules choose", FakeStreamBuilder::Fails, CLSID_ZcRendBHigh, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
        m_graph = graph;
        FakeStreamBuilderCalls calls;
        FakeSourceConfig2 config{{Out(SUBTYPE_ZcB)}, CLSID_ZcSource};
        config.streamBuilder = c.mode;
        config.streamBuilderRenderer = &CLSID_ZcRendBLow;
        CComPtr<IBaseFilter> source;
        source.Attach(CreateGraphFakeSource(config, &calls));
        // The temporary builder is destroyed at the end of this statement, before the call counts
        // are read.
        EXPECT_EQ(Builder()->RenderFilter(source), S_OK);
        EXPECT_EQ(calls.renders, 1);
        EXPECT_EQ(calls.backouts, c.backouts);
        EXPECT_EQ(ClassesText(GraphClasses(graph)), ClassesText(Sorted({CLSID_ZcSource, c.chosen})));
        m_graph.Release();
    }
}

// Wine's graph keeps no filter cache (IGraphConfig answers E_NOTIMPL): this graph passes every
// call to Wine's and keeps the cache itself. Without a site it stands for a graph manager that
// takes no callback while it renders.
class CCachingGraph : public IGraphBuilder, public IGraphConfig, public IEnumFilters {
public:
    // Keeps a plain pointer to the inner graph and takes no reference to it. The test keeps the
    // inner graph alive for as long as the wrapper is used.
    explicit CCachingGraph(IGraphBuilder* inner) : m_inner(inner) {}
    // Holds a reference to each cached filter. The tests clear it before the teardown counts so
    // that no fake is left alive by the cache.
    std::vector<CComPtr<IBaseFilter>> m_cache;
    // When set, QueryInterface refuses IObjectWithSite even if the inner graph offers it.
    bool withoutSite = false;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Only IUnknown, IFilterGraph, IGraphBuilder and IGraphConfig resolve to the wrapper. Any
        // other interface comes from the inner graph, so calls made through it bypass the wrapper
        // and its cache. IEnumFilters is not handed out here, only by EnumCacheFilter.
        if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder)
            *ppv = static_cast<IGraphBuilder*>(this);
        else if (riid == IID_IGraphConfig)
            *ppv = static_cast<IGraphConfig*>(this);
        else if (riid == IID_IObjectWithSite && withoutSite)
            return E_NOINTERFACE;
        else
            return m_inner->QueryInterface(riid, ppv);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    // The count starts at 1, and reaching zero deletes nothing.
    STDMETHODIMP_(ULONG) Release() override { return --m_ref; } // lives on the test's stack

    // IFilterGraph and IGraphBuilder: Wine's.
    STDMETHODIMP AddFilter(IBaseFilter* f, LPCWSTR name) override { return m_inner->AddFilter(f, name); }
    STDMETHODIMP RemoveFilter(IBaseFilter* f) override { return m_inner->RemoveFilter(f); }
    STDMETHODIMP EnumFilters(IEnumFilters** e) override { return m_inner->EnumFilters(e); }
    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** f) override { return m_inner->FindFilterByName(name, f); }
    STDMETHODIMP ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override { return m_inner->ConnectDirect(out, in, mt); }
    STDMETHODIMP Reconnect(IPin* pin) override { return m_inner->Reconnect(pin); }
    STDMETHODIMP Disconnect(IPin* pin) override { return m_inner->Disconnect(pin); }
    STDMETHODIMP SetDefaultSyncSource() override { return m_inner->SetDefaultSyncSource(); }
    STDMETHODIMP Connect(IPin* out, IPin* in) override { return m_inner->Connect(out, in); }
    STDMETHODIMP Render(IPin* out) override { return m_inner->Render(out); }
    STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR list) override { return m_inner->RenderFile(file, list); }
    STDMETHODIMP AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** f) override { return m_inner->AddSourceFilter(file, name, f); }
    STDMETHODIMP SetLogFile(DWORD_PTR file) override { return m_inner->SetLogFile(file); }
    STDMETHODIMP Abort() override { return m_inner->Abort(); }
    STDMETHODIMP ShouldOperationContinue() override { return m_inner->ShouldOperationContinue(); }

    // IGraphConfig: the cache.
    STDMETHODIMP AddFilterToCache(IBaseFilter* f) override
    {
        // Takes a reference to the filter. The same filter can be added more than once.
        m_cache.push_back(f);
        return S_OK;
    }
    STDMETHODIMP EnumCacheFilter(IEnumFilters** e) override
    {
        // The wrapper is its own enumerator, so there is a single cursor: a new EnumCacheFilter
        // call restarts any walk already in progress.
        m_next = 0;
        *e = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP RemoveFilterFromCache(IBaseFilter* f) override
    {
        // Matches by raw pointer, and only the first match is removed. S_FALSE reports that the
        // filter was not cached.
        auto at = std::find_if(m_cache.begin(), m_cache.end(), [f](const CComPtr<IBaseFilter>& c) { return c.p == f; });
        if (at == m_cache.end())
            return S_FALSE;
        m_cache.erase(at);
        return S_OK;
    }
    STDMETHODIMP Reconnect(IPin*, IPin*, const AM_MEDIA_TYPE*, IBaseFilter*, HANDLE, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Reconfigure(IGraphConfigCallback*, PVOID, DWORD, HANDLE) override { return E_NOTIMPL; }
    STDMETHODIMP GetStartTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP PushThroughData(IPin*, IPinConnection*, HANDLE) override { return E_NOTIMPL; }
    STDMETHODIMP SetFilterFlags(IBaseFilter*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetFilterFlags(IBaseFilter*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilterEx(IBaseFilter*, DWORD) override { return E_NOTIMPL; }

    // IEnumFilters over the cache as it was when the walk began.
    STDMETHODIMP Next(ULONG count, IBaseFilter** f, ULONG* fetched) override
    {
        // Only single fetches are served: any other count gets S_FALSE with nothing written, as
        // does the end of the cache. The cursor indexes m_cache by position on each call.
        if (count != 1 || m_next >= m_cache.size())
            return S_FALSE;
        // CopyTo adds a reference that the caller then owns.
        m_cache[m_next++].CopyTo(f);
        if (fetched)
            *fetched = 1;
        return S_OK;
    }
    STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP Reset() override { m_next = 0; return S_OK; }
    STDMETHODIMP Clone(IEnumFilters**) override { return E_NOTIMPL; }

private:
    IGraphBuilder* m_inner;
    ULONG m_ref = 1;
    size_t m_next = 0;
};

TEST_F(GraphBuilderTest, FiltersInTheGraphsCacheComeFirstAndGoBackWhenTheyFail)
{
    // In the first case the cached B Low is used and taken out of the cache, leaving 0 entries. In
    // the second, the cached F-G leads nowhere and goes back to the cache (1 left), and the rules
    // then pick F-B and B High.
    struct Case {
        const char* what;
        GUID output;
        CLSID cached;
        std::vector<CLSID> classes; // besides the source
        size_t leftInCache;
    } cases[] = {
        {"a cached renderer before the registered ones", SUBTYPE_ZcB, CLSID_ZcRendBLow, {CLSID_ZcRendBLow}, 0},
        {"a cached decoder that leads nowhere", SUBTYPE_ZcF, CLSID_ZcDecFG, {CLSID_ZcDecFB, CLSID_ZcRendBHigh}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IGraphBuilder> inner;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&inner)), S_OK);
        // The builder gets the wrapper, so it reaches the cache through the wrapper's IGraphConfig
        // while the filters it adds land in the inner graph.
        CCachingGraph graph(inner);
        CComPtr<IBaseFilter> cached, source;
        cached.Attach(CreateGraphFake(*FindGraphFakeSpec(c.cached)));
        // The cache's reference keeps the filter alive while it is in no graph.
        graph.AddFilterToCache(cached);
        source.Attach(CreateGraphFakeSource({{Out(c.output)}, CLSID_ZcSource}));
        {
            CGraphBuilder builder(&graph);
            builder.AddOverrideFilter(new CGraphRegFilter(CLSID_ZcBlocked, kGraphMeritBlocked));
            EXPECT_EQ(builder.RenderFilter(source), S_OK);
        }
        std::vector<CLSID> expected = c.classes;
        expected.push_back(CLSID_ZcSource);
        // The inner graph is inspected because the wrapper keeps no filter list of its own.
        EXPECT_EQ(ClassesText(GraphClasses(inner)), ClassesText(Sorted(expected)));
        EXPECT_EQ(graph.m_cache.size(), c.leftInCache);
        // Clearing drops the cache's references before the next case starts and before TearDown
        // counts live fakes.
        graph.m_cache.clear();
    }
}

TEST_F(GraphBuilderTest, ABlockedClassThatRenderLetInIsTakenOutAgain)
{
    CComPtr<IGraphBuilder> inner;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&inner)), S_OK);
    CCachingGraph graph(inner);
    // With IObjectWithSite refused, the builder is expected to remove the blocked class that
    // Render put in, report VFW_E_CANNOT_RENDER, and leave only the source, with its output still
    // free.
    graph.withoutSite = true;
    CComPtr<IBaseFilter> source;
    source.Attach(CreateGraphFakeSource({{Out(SUBTYPE_ZcH)}, CLSID_ZcSource}));
    {
        CGraphBuilder builder(&graph);
        builder.AddOverrideFilter(new CGraphRegFilter(CLSID_ZcBlocked, kGraphMeritBlocked));
        EXPECT_EQ(builder.RenderFilter(source), VFW_E_CANNOT_RENDER);
    }
    EXPECT_EQ(ClassesText(GraphClasses(inner)), ClassesText({CLSID_ZcSource}));
    EXPECT_NE(FindUnconnectedPin(source, PINDIR_OUTPUT), nullptr);
}

TEST_F(GraphBuilderTest, ARendererHasNothingToRender)
{
    CComPtr<IBaseFilter> renderer;
    renderer.Attach(CreateGraphFake(*FindGraphFakeSpec(CLSID_ZcRendBLow)));
    auto builder = Builder();
    // The renderer has no output pin, so there is nothing to render and the result is S_FALSE. The
    // renderer is still added to the graph.
    EXPECT_EQ(builder->RenderFilter(renderer), S_FALSE);
    EXPECT_EQ(GraphClasses(m_graph).size(), 1u) << "it was added to the graph";
    EXPECT_EQ(builder->RenderFilter(nullptr), E_POINTER);
    EXPECT_EQ(builder->RenderPin(nullptr), E_POINTER);
    IPin* input = FindPinByDirection(renderer, PINDIR_INPUT);
    // RenderPin accepts output pins only.
    EXPECT_EQ(builder->RenderPin(input), E_UNEXPECTED) << "an input pin";
}

// A decoder the system's DMO wrapper hosts: the builder knows the wrapper by its class alone.
class CWrappedDecoderCandidate : public CGraphFilter {
public:
    // Only the class reported to the builder varies between cases. Create always makes the same
    // wrapped fake, whose own class is decoder A-B's, so the graph holds A-B in both cases.
    CWrappedDecoderCandidate(REFCLSID clsid, std::vector<std::wstring>* writes) : m_writes(writes)
    {
        m_name = L"Wrapped decoder";
        m_clsid = clsid;
        // MERIT_PREFERRED lies above the NORMAL-based merits of the registered decoders of A. The
        // wrapper case only logs its write if this candidate is the one tried.
        m_merit = GraphMerit(MERIT_PREFERRED);
        m_types = {MEDIATYPE_ZcGraph, SUBTYPE_ZcA};
    }
    HRESULT Create(IBaseFilter** out) override
    {
        *out = CreateGraphFakeWrappedDecoder(m_writes);
        return *out ? S_OK : E_FAIL;
    }

private:
    // Owned by the test; the fake appends each property write to it.
    std::vector<std::wstring>* m_writes;
};

TEST_F(GraphBuilderTest, TheDmoWrapperIsAskedForItsHighResolutionOutputBeforeConnecting)
{
    struct Case {
        const char* what;
        CLSID clsid;
        std::vector<std::wstring> writes;
    } cases[] = {
        {"the system's DMO wrapper", CLSID_DMOWrapperFilter, {L"_HIRESOUTPUT=true"}},
        {"any other class", CLSID_ZcDecAB, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CComPtr<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
        m_graph = graph;
        std::vector<std::wstring> writes;
        CComPtr<IBaseFilter> source;
        source.Attach(CreateGraphFakeSource({{Out(SUBTYPE_ZcA)}, CLSID_ZcSource}));
        {
            auto builder = Builder();
            builder->AddOverrideFilter(new CWrappedDecoderCandidate(c.clsid, &writes));
            EXPECT_EQ(builder->RenderFilter(source), S_OK);
        }
        // Each write is logged as name=value, with " after connecting" added if the input was
        // already connected. The expected entry therefore shows that the write came before
        // connecting, and only for the wrapper's class.
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(ClassesText(GraphClasses(graph)), ClassesText(Sorted({CLSID_ZcSource, CLSID_ZcDecAB, CLSID_ZcRendBHigh})));
        m_graph.Release();
    }
}

TEST_F(GraphBuilderTest, ConnectsStraightToAFreeInputOrNotAtAll)
{
    CComPtr<IBaseFilter> source, decoder, otherSource;
    source.Attach(CreateGraphFakeSource({{Out(SUBTYPE_ZcA)}, CLSID_ZcSource}));
    otherSource.Attach(CreateGraphFakeSource({{Out(SUBTYPE_ZcA)}, CLSID_ZcSource}));
    decoder.Attach(CreateGraphFake(*FindGraphFakeSpec(CLSID_ZcDecAB)));
    auto builder = Builder();
    IPin* out = FindPinByDirection(source, PINDIR_OUTPUT);
    // A null pin or a null filter is rejected before anything else is looked at.
    EXPECT_EQ(builder->ConnectToFilter(out, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(builder->ConnectToFilter(nullptr, decoder, nullptr), E_INVALIDARG);
    ASSERT_EQ(builder->AddFilterToGraph(source), S_OK);
    // The other fake source has no input pin at all.
    EXPECT_EQ(builder->ConnectToFilter(out, otherSource, nullptr), VFW_E_CANNOT_CONNECT) << "no input at all";
    EXPECT_EQ(builder->ConnectToFilter(out, decoder, nullptr), S_OK);
    IPin* out2 = FindPinByDirection(otherSource, PINDIR_OUTPUT);
    EXPECT_EQ(builder->ConnectToFilter(out2, decoder, nullptr), VFW_E_CANNOT_CONNECT) << "its input is taken";
    // ConnectToFilter only connects: it does not render onward from the decoder's output.
    EXPECT_EQ(FindUnconnectedPin(decoder, PINDIR_OUTPUT), FindPinByDirection(decoder, PINDIR_OUTPUT)) << "nothing beyond";
}

// QueryFilterInfo hands back the graph with a reference, which is released here. The value "?"
// marks a failed query.
std::wstring FilterName(IBaseFilter* filter)
{
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return L"?";
    if (info.pGraph)
        info.pGraph->Release();
    return info.achName;
}

// The expected names show the order of preference: the given name, then the source's current file,
// then the class as GUID text. "Unknown Filter" is used when the given name is empty and there is
// no class.
TEST_F(GraphBuilderTest, NamesTheFiltersItAdds)
{
    WCHAR classText[kGuidStringChars];
    StringFromGUID2(CLSID_ZcRendBLow, classText, kGuidStringChars);
    FakeSourceConfig2 withFile{{Out(SUBTYPE_ZcA)}, CLSID_ZcSource};
    withFile.currentFile = L"C:\\casts\\clip.zcg";
    struct Case {
        const char* what;
        IBaseFilter* filter;
        const wchar_t* given;
        std::wstring expected;
    } cases[] = {
        {"the name given", CreateGraphFake(*FindGraphFakeSpec(CLSID_ZcRendBLow)), L"Given", L"Given"},
        {"the current file", CreateGraphFakeSource(withFile), nullptr, L"C:\\casts\\clip.zcg"},
        {"the class", CreateGraphFake(*FindGraphFakeSpec(CLSID_ZcRendBLow)), nullptr, classText},
        {"no class", CreateGraphFakeSource({{Out(SUBTYPE_ZcA)}, CLSID_NULL}), L"", L"Unknown Filter"},
    };
    auto builder = Builder();
    for (const Case& c : cases) {
        ASSERT_NE(c.filter, nullptr) << c.what;
        EXPECT_EQ(builder->AddFilterToGraph(c.filter, c.given), S_OK) << c.what;
        EXPECT_EQ(FilterName(c.filter), c.expected) << c.what;
        // Adding a filter that is already in the graph succeeds without renaming it or adding it a
        // second time.
        EXPECT_EQ(builder->AddFilterToGraph(c.filter, L"again"), S_OK) << c.what;
        EXPECT_EQ(FilterName(c.filter), c.expected) << c.what << ": added once";
    }
    EXPECT_EQ(GraphClasses(m_graph).size(), 4u);
    // Drops the references the factories returned. The graph holds each filter until TearDown
    // releases it.
    for (const Case& c : cases)
        c.filter->Release();
    EXPECT_EQ(builder->AddFilterToGraph(nullptr), E_POINTER);
}

TEST_F(GraphBuilderTest, LeavesAFilterOfAnotherGraphWhereItIs)
{
    CComPtr<IGraphBuilder> other;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&other)), S_OK);
    CComPtr<IBaseFilter> renderer;
    renderer.Attach(CreateGraphFake(*FindGraphFakeSpec(CLSID_ZcRendBLow)));
    ASSERT_EQ(other->AddFilter(renderer, L"elsewhere"), S_OK);
    auto builder = Builder();
    // A filter that belongs to another graph is reported as added, yet it stays there under its
    // old name and m_graph stays empty.
    EXPECT_EQ(builder->AddFilterToGraph(renderer), S_OK);
    EXPECT_TRUE(GraphClasses(m_graph).empty());
    EXPECT_EQ(FilterName(renderer), L"elsewhere");
}

TEST_F(GraphBuilderTest, RendersAFileThroughTheSystemSourceAndTheParserOfItsType)
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    ASSERT_NE(GetTempFileNameW(folder, L"zcg", 0, path), 0u);
    {
        // Binary mode writes the bytes exactly as given.
        std::ofstream file(path, std::ios::binary);
        file << "ZCGM" << std::string(60, '\x01');
    }
    {
        auto builder = Builder();
        // The file is expected to go through the system's async reader and the stream parser to
        // renderer B High.
        EXPECT_EQ(builder->RenderFile(path), S_OK);
        EXPECT_EQ(ClassesText(GraphClasses(m_graph)),
                  ClassesText(Sorted({CLSID_AsyncReader, CLSID_ZcStreamParser, CLSID_ZcRendBHigh})));
        CComPtr<IBaseFilter> source;
        EXPECT_EQ(m_graph->FindFilterByName(path, &source), S_OK) << "named after the file";
        std::wstring missing = std::wstring(path) + L".missing";
        // A path that does not exist must fail, whatever the code.
        EXPECT_TRUE(FAILED(builder->RenderFile(missing.c_str())));
    }
    // The graph that holds the reader is released before the file is deleted.
    m_graph.Release();
    DeleteFileW(path);
}

TEST_F(GraphBuilderTest, RegistryCandidatesReadTheirEntries)
{
    CGraphRegFilter byClass(CLSID_ZcRendBHigh);
    EXPECT_EQ(std::wstring(byClass.m_name), L"ZC Renderer B High");
    EXPECT_EQ(byClass.m_merit, GraphMerit(MERIT_NORMAL + 2));
    EXPECT_EQ(byClass.m_types, (std::vector<GUID>{MEDIATYPE_ZcGraph, SUBTYPE_ZcB}));

    CGraphRegFilter blocked(CLSID_ZcBlocked, kGraphMeritBlocked);
    // An explicit merit replaces the registry's; the other fields still come from the registry.
    EXPECT_EQ(blocked.m_merit, kGraphMeritBlocked) << "an explicit merit replaces the registry's";
    EXPECT_EQ(blocked.m_types, (std::vector<GUID>{MEDIATYPE_ZcGraph, GUID_NULL}));

    struct Case {
        const char* what;
        CGraphRegFilter candidate;
        HRESULT expected;
    } cases[] = {
        {"a registered class", CGraphRegFilter(CLSID_ZcDecAB), S_OK},
        {"a class that cannot be made", CGraphRegFilter(CLSID_ZcUncreatable), E_FAIL},
        {"no class", CGraphRegFilter(CLSID_NULL), E_FAIL},
    };
    for (Case& c : cases) {
        CComPtr<IBaseFilter> filter;
        // A failed Create leaves the pointer null, as the next check requires.
        EXPECT_EQ(c.candidate.Create(&filter), c.expected) << c.what;
        EXPECT_EQ(filter.p != nullptr, c.expected == S_OK) << c.what;
    }
    EXPECT_EQ(byClass.Create(nullptr), E_POINTER);
}

TEST_F(GraphBuilderTest, MonikerCandidatesTakeTheirClassFromTheMonikerAndTheFilter)
{
    CComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)), S_OK);
    GUID types[] = {MEDIATYPE_ZcGraph, SUBTYPE_ZcE};
    CComPtr<IEnumMoniker> monikers;
    // Asks the mapper for filters that have an input of the E pair and a merit above
    // MERIT_DO_NOT_USE. The first moniker returned is expected to be renderer E Exact.
    ASSERT_EQ(mapper->EnumMatchingFilters(&monikers, 0, TRUE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr,
                                          FALSE, FALSE, 0, nullptr, nullptr, nullptr),
              S_OK);
    CComPtr<IMoniker> moniker;
    ASSERT_EQ(monikers->Next(1, &moniker, nullptr), S_OK);
    CGraphRegFilter candidate(moniker);
    EXPECT_TRUE(IsEqualCLSID(candidate.m_clsid, CLSID_ZcRendEExact));
    EXPECT_EQ(std::wstring(candidate.m_name), L"ZC Renderer E Exact");
    EXPECT_FALSE(candidate.m_displayName.IsEmpty());
    EXPECT_EQ(candidate.m_merit, GraphMerit(MERIT_NORMAL));
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(candidate.Create(&filter), S_OK);
    // Create must make a filter whose own class matches the one read from the moniker.
    EXPECT_TRUE(IsEqualCLSID(GetFilterClsid(filter), CLSID_ZcRendEExact));
}

TEST(GraphTypeMatchTest, WildcardsMatchAnythingAndExactMatchesWantBothGuids)
{
    const GUID Z = MEDIATYPE_ZcGraph, A = SUBTYPE_ZcA, B = SUBTYPE_ZcB, N = GUID_NULL;
    // Types are flat lists of major/subtype pairs. GUID_NULL on either side matches any GUID, an
    // exact match needs both GUIDs equal, and an empty pin list matches nothing.
    struct Case {
        const char* what;
        std::vector<GUID> candidate, pin;
        bool match, exact;
    } cases[] = {
        {"equal pair", {Z, A}, {Z, A}, true, true},
        {"other subtype", {Z, A}, {Z, B}, false, false},
        {"wildcard subtype in the candidate", {Z, N}, {Z, B}, true, false},
        {"wildcard subtype on the pin", {Z, A}, {Z, N}, true, false},
        {"full wildcard", {N, N}, {Z, B}, true, false},
        {"second pair of each", {Z, B, Z, A}, {MEDIATYPE_Video, N, Z, A}, true, true},
        {"no pin types", {Z, A}, {}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckTypes(c.candidate, c.pin), c.match) << c.what;
        EXPECT_EQ(CheckTypesExact(c.candidate, c.pin), c.exact) << c.what;
    }
}

} // namespace
