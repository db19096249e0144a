/*
 * Renders output pins of a DirectShow graph by trying, in order, the pin's own IStreamBuilder, the
 * graph's filter cache, filters already in the graph, and then registered and override filters
 * matched to the pin's media types, recursing through RenderFilter on every filter it connects.
 * GraphSnapshot records filter identities before each try, so a failed try can remove exactly what
 * it added. m_path holds the candidates currently being rendered through, so that one class is not
 * nested inside itself. Override entries below kGraphMeritDefault act as a block list, checked
 * against registered filters and, through CBlockingCallback, against the graph manager's own
 * rendering.
 */
#include "CGraphBuilder.h"

#include "ComPtr.h"
#include "DShowHelpers.h"

#include <dmodshow.h>

#include <algorithm>
#include <functional>
#include <new>

namespace {

// Filters whose connections only the system's own rendering knows how to finish.
constexpr CLSID kSystemRenderedClasses[] = {
    {0xd3cd7858, 0x971a, 0x4838, {0xac, 0xec, 0x40, 0xca, 0x5d, 0x52, 0x9d, 0xc8}},
    {0x0246ca20, 0x776d, 0x11d2, {0x80, 0x10, 0x00, 0x10, 0x4b, 0x9b, 0x85, 0x92}},
};

// Everything an enumerator gives, each with a reference: gathered before the graph changes.
template <class T, class Enum>
std::vector<CComPtr<T>> Gather(Enum* e)
{
    std::vector<CComPtr<T>> items;
    T* item = nullptr;
    // Attach keeps the reference Next returned without adding another. The loop ends on S_FALSE,
    // on any failure or on a null item, and returns whatever was gathered so far.
    while (e && e->Next(1, &item, nullptr) == S_OK && item) {
        CComPtr<T> held;
        held.Attach(item);
        items.push_back(held);
        item = nullptr;
    }
    return items;
}

// Filters currently in the graph, each held; empty when the graph cannot enumerate them.
std::vector<CComPtr<IBaseFilter>> GraphFilters(IFilterGraph* graph)
{
    CComPtr<IEnumFilters> e;
    if (FAILED(graph->EnumFilters(&e)))
        return {};
    return Gather<IBaseFilter>(e.p);
}

// Only IUnknown pointers of one COM object are guaranteed to compare equal, so filters are matched
// through this. The result is null for a null object or a failed query.
CComPtr<IUnknown> Identity(IUnknown* object)
{
    CComPtr<IUnknown> id;
    if (object)
        object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
    return id;
}

// The graph's filters at one moment, so that whatever a failed try added can be taken out again.
class GraphSnapshot {
public:
    // Each filter's identity is held, not just its address, so a filter released meanwhile cannot
    // have its address reused by one added later and be taken for known.
    explicit GraphSnapshot(IFilterGraph* graph) : m_graph(graph)
    {
        for (const CComPtr<IBaseFilter>& f : GraphFilters(graph))
            m_filters.push_back(Identity(f));
    }

    // Filters in the graph now whose identity was not present at construction; a filter removed
    // and added again since then still counts as known.
    std::vector<CComPtr<IBaseFilter>> AddedFilters() const
    {
        std::vector<CComPtr<IBaseFilter>> added;
        for (const CComPtr<IBaseFilter>& f : GraphFilters(m_graph)) {
            CComPtr<IUnknown> id = Identity(f);
            bool known = std::any_of(m_filters.begin(), m_filters.end(),
                                     [&](const CComPtr<IUnknown>& k) { return k.p == id.p; });
            if (!known)
                added.push_back(f);
        }
        return added;
    }

    // Collected first: removing filters while enumerating them would skip some.
    void RemoveAddedFilters()
    {
        for (const CComPtr<IBaseFilter>& f : AddedFilters())
            m_graph->RemoveFilter(f);
    }

private:
    // Not held: a snapshot lives only within one builder call, while the builder holds its own
    // reference to the graph.
    IFilterGraph* m_graph;
    std::vector<CComPtr<IUnknown>> m_filters;
};

bool IsConnected(IPin* pin)
{
    CComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
}

// The pin's distinct (major type, subtype) pairs in enumeration order.
std::vector<GUID> PinTypePairs(IPin* pin)
{
    std::vector<GUID> pairs;
    CComPtr<IEnumMediaTypes> e;
    if (FAILED(pin->EnumMediaTypes(&e)) || !e)
        return pairs;
    AM_MEDIA_TYPE* mt = nullptr;
    while (e->Next(1, &mt, nullptr) == S_OK && mt) {
        bool seen = false;
        // Pairs are stored flat, major type then subtype, so the scan steps by two. Example:
        // offered (Video, YUY2), (Video, YUY2), (Video, RGB24) give four GUIDs, which is two
        // pairs.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            seen = seen || (IsEqualGUID(pairs[i], mt->majortype) && IsEqualGUID(pairs[i + 1], mt->subtype));
        if (!seen) {
            pairs.push_back(mt->majortype);
            pairs.push_back(mt->subtype);
        }
        // Each media type from Next is allocated by the enumerator and is freed here together with
        // its format block.
        DeleteMediaType(mt);
        mt = nullptr;
    }
    return pairs;
}

// CLSID_NULL when the class cannot be read, which no class entry in IsBlocked matches, because
// null entries are skipped there.
CLSID ClassOf(IBaseFilter* filter)
{
    CLSID clsid = CLSID_NULL;
    if (FAILED(filter->GetClassID(&clsid)))
        clsid = CLSID_NULL;
    return clsid;
}

// Set on the graph's site while the graph manager renders on its own: it refuses the classes the
// builder blocks, both when it picks a registered filter and when it has made one. Disarmed, it
// refuses nothing and no longer reaches the builder.
class CBlockingCallback : public IAMGraphBuilderCallback {
public:
    // The reference count starts at one, and the creator takes that reference over through Attach.
    explicit CBlockingCallback(std::function<bool(REFCLSID, IMoniker*)> blocked) : m_blocked(std::move(blocked)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IAMGraphBuilderCallback) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IAMGraphBuilderCallback*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_ref)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG ref = InterlockedDecrement(&m_ref);
        if (ref == 0)
            delete this;
        return static_cast<ULONG>(ref);
    }

    // A failure here makes the graph manager pass over the registered filter the moniker names.
    // The class is read by building a CGraphRegFilter from the moniker, and the moniker itself is
    // also checked against blocked monikers.
    STDMETHODIMP SelectedFilter(IMoniker* moniker) override
    {
        if (!moniker || !m_blocked)
            return S_OK;
        CGraphRegFilter candidate(moniker);
        return m_blocked(candidate.m_clsid, moniker) ? E_FAIL : S_OK;
    }
    // Called after the graph manager has created a filter; failing rejects it. The check is by
    // class alone, since there is no moniker here.
    STDMETHODIMP CreatedFilter(IBaseFilter* filter) override
    {
        return filter && m_blocked && m_blocked(ClassOf(filter), nullptr) ? E_FAIL : S_OK;
    }

    // Empties the predicate, so both callbacks return S_OK and the lambda that captures the
    // builder is never called again, even if the graph keeps this object after the builder is
    // gone.
    void Disarm() { m_blocked = nullptr; }

private:
    virtual ~CBlockingCallback() = default;

    LONG m_ref = 1;
    std::function<bool(REFCLSID, IMoniker*)> m_blocked;
};

} // namespace

// Adds its own reference to the graph. Without the mapper, RenderFilter and RenderPin return
// E_POINTER.
CGraphBuilder::CGraphBuilder(IGraphBuilder* graph) : m_graph(graph)
{
    if (m_graph)
        m_graph->AddRef();
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&m_mapper))))
        m_mapper = nullptr;
}

// Owned overrides are deleted here; any that were lent to a candidate list have already been
// returned before RenderPin returned.
CGraphBuilder::~CGraphBuilder()
{
    for (CGraphFilter* f : m_overrides)
        delete f;
    if (m_mapper)
        m_mapper->Release();
    if (m_graph)
        m_graph->Release();
}

void CGraphBuilder::AddOverrideFilter(CGraphFilter* filter)
{
    if (!filter)
        return;
    // If storing fails, the filter is deleted, so ownership passes to the builder either way.
    try {
        m_overrides.push_back(filter);
    } catch (const std::bad_alloc&) {
        delete filter;
    }
}

HRESULT CGraphBuilder::RenderFile(LPCWSTR fileName)
{
    if (!m_graph)
        return E_POINTER;
    CComPtr<IBaseFilter> source;
    // The file name also serves as the filter's name in the graph.
    HRESULT hr = m_graph->AddSourceFilter(fileName, fileName, &source);
    if (FAILED(hr))
        return hr;
    return RenderFilter(source);
}

HRESULT CGraphBuilder::AddFilterToGraph(IBaseFilter* filter, LPCWSTR name)
{
    if (!m_graph || !filter)
        return E_POINTER;
    // Compared by identity, so the same filter passed through another interface pointer is still
    // found and not added twice.
    CComPtr<IUnknown> id = Identity(filter);
    for (const CComPtr<IBaseFilter>& f : GraphFilters(m_graph)) {
        if (Identity(f).p == id.p)
            return S_OK;
    }
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return E_FAIL;
    // QueryFilterInfo adds a reference to the graph it reports, which is released here.
    if (info.pGraph) {
        // Another graph owns it: nothing of ours to add.
        info.pGraph->Release();
        return S_OK;
    }

    // Name precedence: the caller's name, then the file a file source has open, then the class as
    // GUID text, then "Unknown Filter" when there is no class.
    CString filterName = name ? name : L"";
    if (filterName.IsEmpty()) {
        CComPtr<IFileSourceFilter> fileSource;
        if (SUCCEEDED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fileSource))) &&
            fileSource) {
            LPOLESTR file = nullptr;
            AM_MEDIA_TYPE mt{};
            // GetCurFile allocates the name and the format block; both are freed whether or not
            // the name was used.
            if (SUCCEEDED(fileSource->GetCurFile(&file, &mt))) {
                if (file)
                    filterName = file;
                FreeMediaType(mt);
            }
            CoTaskMemFree(file);
        }
    }
    if (filterName.IsEmpty()) {
        CLSID clsid = GetFilterClsid(filter);
        if (IsEqualCLSID(clsid, CLSID_NULL)) {
            filterName = L"Unknown Filter";
        } else {
            WCHAR text[kGuidStringChars];
            // If the conversion fails, the name stays empty and the filter is added with an empty
            // name.
            if (StringFromGUID2(clsid, text, kGuidStringChars))
                filterName = text;
        }
    }
    // Any failure of AddFilter becomes E_FAIL.
    return SUCCEEDED(m_graph->AddFilter(filter, filterName)) ? S_OK : E_FAIL;
}

HRESULT CGraphBuilder::ConnectToFilter(IPin* pin, IBaseFilter* filter, const AM_MEDIA_TYPE* mediaType)
{
    if (!pin || !filter)
        return E_INVALIDARG;
    // Adding first lets ConnectDirect work with a filter the caller has not yet put in the graph;
    // a filter already present is left as it is.
    if (FAILED(AddFilterToGraph(filter)))
        return E_FAIL;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return VFW_E_CANNOT_CONNECT;
    IPin* in = nullptr;
    while (pins->Next(1, &in, nullptr) == S_OK && in) {
        CComPtr<IPin> held;
        held.Attach(in);
        in = nullptr;
        PIN_DIRECTION dir;
        // Only free inputs are tried. With a null mediaType, ConnectDirect leaves it to the two
        // pins to agree on a type.
        if (FAILED(held->QueryDirection(&dir)) || dir != PINDIR_INPUT || IsConnected(held))
            continue;
        // The first input that takes the connection wins, and later inputs are not tried.
        if (SUCCEEDED(m_graph->ConnectDirect(pin, held, mediaType)))
            return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT CGraphBuilder::RenderFilter(IBaseFilter* filter)
{
    if (!m_graph || !m_mapper || !filter)
        return E_POINTER;
    if (FAILED(AddFilterToGraph(filter)))
        return E_FAIL;

    // Rendering changes the graph, so the pins are gathered before any is rendered.
    CComPtr<IEnumPins> e;
    std::vector<CComPtr<IPin>> pins;
    if (SUCCEEDED(filter->EnumPins(&e)))
        pins = Gather<IPin>(e.p);
    int tried = 0, rendered = 0;
    for (const CComPtr<IPin>& pin : pins) {
        PIN_DIRECTION dir;
        // Inputs, and outputs that are already connected, are skipped.
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT || IsConnected(pin))
            continue;
        PIN_INFO info{};
        if (FAILED(pin->QueryPinInfo(&info)))
            continue;
        // QueryPinInfo adds a reference to the owning filter; only the pin's name is needed here.
        if (info.pFilter)
            info.pFilter->Release();
        // A leading '~' marks a pin that is not meant to be rendered by default.
        if (info.achName[0] == L'~')
            continue;
        ++tried;
        if (SUCCEEDED(RenderPin(pin)))
            ++rendered;
    }
    // Example: three renderable outputs of which two render give VFW_S_PARTIAL_RENDER, which is a
    // success code. A filter with no renderable output gives S_FALSE, also a success, and that is
    // what lets a renderer end a chain.
    if (tried == 0)
        return S_FALSE;
    if (rendered == tried)
        return S_OK;
    return rendered == 0 ? VFW_E_CANNOT_RENDER : VFW_S_PARTIAL_RENDER;
}

HRESULT CGraphBuilder::RenderThroughStreamBuilder(IPin* pin)
{
    CComPtr<IStreamBuilder> builder;
    if (FAILED(pin->QueryInterface(IID_IStreamBuilder, reinterpret_cast<void**>(&builder))) || !builder)
        return E_NOINTERFACE;
    // Taken before Render, so any filters that a failed render leaves behind after Backout can be
    // removed.
    GraphSnapshot before(m_graph);
    if (SUCCEEDED(builder->Render(pin, m_graph)))
        return S_OK;
    builder->Backout(pin, m_graph);
    before.RemoveAddedFilters();
    return E_FAIL;
}

HRESULT CGraphBuilder::RenderThroughCache(IPin* pin)
{
    CComPtr<IGraphConfig> config;
    if (FAILED(m_graph->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(&config))) || !config)
        return E_NOINTERFACE;
    // Taken out of the cache one by one below, so the cache is read whole first.
    CComPtr<IEnumFilters> e;
    if (FAILED(config->EnumCacheFilter(&e)) || !e)
        return E_NOINTERFACE;
    // For each cached filter, the snapshot is taken before the filter leaves the cache. On failure
    // the filter itself is therefore among those removed from the graph, before it goes back into
    // the cache.
    for (const CComPtr<IBaseFilter>& filter : Gather<IBaseFilter>(e.p)) {
        GraphSnapshot before(m_graph);
        config->RemoveFilterFromCache(filter);
        if (SUCCEEDED(ConnectToFilter(pin, filter, nullptr))) {
            HRESULT hr = RenderFilter(filter);
            // A partial render counts as success and ends the search with that result.
            if (SUCCEEDED(hr))
                return hr;
        }
        // Out of the graph first: a filter is either in the graph or in the cache.
        before.RemoveAddedFilters();
        config->AddFilterToCache(filter);
    }
    return E_FAIL;
}

HRESULT CGraphBuilder::RenderThroughGraphFilters(IPin* pin)
{
    // Filters are listed before any try, so filters added by a nested RenderFilter are not tried
    // by this loop.
    for (const CComPtr<IBaseFilter>& filter : GraphFilters(m_graph)) {
        // A connection made here stays even when rendering onward fails.
        if (SUCCEEDED(ConnectToFilter(pin, filter, nullptr))) {
            HRESULT hr = RenderFilter(filter);
            if (SUCCEEDED(hr))
                return hr;
        }
    }
    return E_FAIL;
}

// A candidate is on the path when it is the same object as one being rendered through, or shares a
// non-null class with one. This keeps, for example, a filter whose own output type it also accepts
// from being nested inside itself without end.
bool CGraphBuilder::OnPath(const CGraphFilter* candidate) const
{
    for (const CGraphFilter* f : m_path) {
        if (f == candidate || (!IsEqualCLSID(candidate->m_clsid, CLSID_NULL) && IsEqualCLSID(f->m_clsid, candidate->m_clsid)))
            return true;
    }
    return false;
}

// A registered filter is dropped when an override names the same moniker or the same non-null
// class, so the override's own entry and merit decide instead, whether it is offered or blocked.
bool CGraphBuilder::DuplicatesOverride(const CGraphRegFilter& candidate) const
{
    for (const CGraphFilter* f : m_overrides) {
        auto* reg = dynamic_cast<const CGraphRegFilter*>(f);
        if (!reg)
            continue;
        if (reg->m_moniker && candidate.m_moniker && reg->m_moniker->IsEqual(candidate.m_moniker) == S_OK)
            return true;
        if (!IsEqualCLSID(reg->m_clsid, CLSID_NULL) && IsEqualCLSID(reg->m_clsid, candidate.m_clsid))
            return true;
    }
    return false;
}

// Entries at or above kGraphMeritDefault are offers and never block. A lower entry blocks by
// moniker when both sides have one, or else by a non-null class.
bool CGraphBuilder::IsBlocked(REFCLSID clsid, IMoniker* moniker) const
{
    for (const CGraphFilter* f : m_overrides) {
        if (f->m_merit >= kGraphMeritDefault)
            continue; // offered, not blocked
        auto* reg = dynamic_cast<const CGraphRegFilter*>(f);
        if (moniker && reg && reg->m_moniker && reg->m_moniker->IsEqual(moniker) == S_OK)
            return true;
        if (!IsEqualCLSID(f->m_clsid, CLSID_NULL) && IsEqualCLSID(f->m_clsid, clsid))
            return true;
    }
    return false;
}

// The graph manager's own rendering knows nothing of the block list: it is told through the
// callback on its site, and whatever blocked class got in all the same (a graph manager that
// ignores the callback) is taken out again with everything that rendering added.
HRESULT CGraphBuilder::RenderThroughSystem(IPin* pin)
{
    // The previous site is saved so it can be put back after Render.
    CComPtr<IObjectWithSite> siteHost;
    CComPtr<IUnknown> previousSite;
    CComPtr<IAMGraphBuilderCallback> callback;
    // Attach takes over the callback's initial reference, so the callback is freed once neither
    // this function nor the graph's site holds it.
    auto* blocking = new CBlockingCallback([this](REFCLSID clsid, IMoniker* moniker) { return IsBlocked(clsid, moniker); });
    callback.Attach(blocking);
    if (SUCCEEDED(m_graph->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&siteHost))) && siteHost) {
        siteHost->GetSite(IID_IUnknown, reinterpret_cast<void**>(&previousSite));
        siteHost->SetSite(callback);
    }
    GraphSnapshot before(m_graph);
    // The snapshot is taken just before Render, so only what this render adds is inspected.
    HRESULT hr = m_graph->Render(pin);
    // Wine's graph takes no null site: where there was none, the callback stays, disarmed.
    blocking->Disarm();
    if (siteHost && previousSite)
        siteHost->SetSite(previousSite);
    // A blocked class that got in anyway voids the whole render: every filter the render added is
    // removed, and the result becomes VFW_E_CANNOT_RENDER.
    const std::vector<CComPtr<IBaseFilter>> added = before.AddedFilters();
    if (std::any_of(added.begin(), added.end(), [this](const CComPtr<IBaseFilter>& f) { return IsBlocked(ClassOf(f), nullptr); })) {
        before.RemoveAddedFilters();
        hr = VFW_E_CANNOT_RENDER;
    }
    return hr;
}

// Override filters are lent to candidate lists with m_extraRefs counted up. Returning one counts
// it down, and a candidate with no extra references left is deleted.
void CGraphBuilder::ReleaseCandidate(CGraphFilter* candidate)
{
    if (candidate->m_extraRefs > 0)
        --candidate->m_extraRefs;
    else
        delete candidate;
}

HRESULT CGraphBuilder::RenderThroughCandidate(IPin* pin, CGraphFilter* candidate, const std::vector<GUID>& pinTypes)
{
    CComPtr<IBaseFilter> filter;
    if (FAILED(candidate->Create(&filter)) || !filter)
        return E_FAIL;
    // Taken before the new filter is added, so on failure the filter and everything rendered
    // behind it are removed.
    GraphSnapshot before(m_graph);
    if (FAILED(AddFilterToGraph(filter, candidate->m_name)))
        return E_FAIL;

    if (IsEqualCLSID(candidate->m_clsid, CLSID_DMOWrapperFilter)) {
        // Lets the wrapped decoder offer its high-resolution output formats.
        CComPtr<IPropertyBag> bag;
        if (SUCCEEDED(filter->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag) {
            VARIANT v;
            VariantInit(&v);
            // The VARIANT holds only a VT_BOOL, so nothing needs clearing after Write.
            v.vt = VT_BOOL;
            v.boolVal = VARIANT_TRUE;
            bag->Write(L"_HIRESOUTPUT", &v);
        }
    }

    bool connected = false;
    // Applies only when the pin offers exactly one pair (two GUIDs) whose major type is
    // MEDIATYPE_Stream and whose subtype is known. The partial type carries no format block.
    if (pinTypes.size() == 2 && IsEqualGUID(pinTypes[0], MEDIATYPE_Stream) && !IsEqualGUID(pinTypes[1], GUID_NULL)) {
        // A byte stream is offered to a parser under its subtype first.
        AM_MEDIA_TYPE mt{};
        mt.majortype = pinTypes[0];
        mt.subtype = pinTypes[1];
        mt.formattype = FORMAT_None;
        connected = SUCCEEDED(ConnectToFilter(pin, filter, &mt));
    }
    // If the typed try failed or was not made, the pins negotiate freely.
    if (!connected)
        connected = SUCCEEDED(ConnectToFilter(pin, filter, nullptr));
    if (connected) {
        // Pushed for the recursive RenderFilter, so deeper candidate searches skip this class; it
        // is popped whatever the result.
        m_path.push_back(candidate);
        HRESULT hr = RenderFilter(filter);
        m_path.pop_back();
        if (SUCCEEDED(hr))
            return hr;
    }
    // After this the snapshot no longer finds the filter, and removes only what rendering behind
    // it added.
    m_graph->RemoveFilter(filter);
    before.RemoveAddedFilters();
    return E_FAIL;
}

HRESULT CGraphBuilder::RenderPin(IPin* pin)
{
    if (!m_graph || !m_mapper || !pin)
        return E_POINTER;
    PIN_DIRECTION dir;
    // Only free output pins can be rendered; anything else gives E_UNEXPECTED.
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT || IsConnected(pin))
        return E_UNEXPECTED;

    // Order of tries: the pin's own stream builder, the graph's cache, filters already in the
    // graph, then a sorted list of candidates.
    if (SUCCEEDED(RenderThroughStreamBuilder(pin)))
        return S_OK;
    HRESULT hr = RenderThroughCache(pin);
    if (SUCCEEDED(hr))
        return hr;
    hr = RenderThroughGraphFilters(pin);
    if (SUCCEEDED(hr))
        return hr;

    // Each entry holds either a registered filter made here or a lent override. releaseAll returns
    // each one once, on every exit, including an allocation failure.
    std::vector<SortFilter> candidates;
    auto releaseAll = [&] {
        for (SortFilter& c : candidates)
            ReleaseCandidate(c.filter);
        candidates.clear();
    };
    try {
        const std::vector<GUID> pinTypes = PinTypePairs(pin);
        if (!pinTypes.empty()) {
            CComPtr<IEnumMoniker> monikers;
            // Asks for registered filters with merit above MERIT_DO_NOT_USE that have an input pin
            // accepting any of the pin's pairs; pinTypes.size() / 2 is the pair count.
            if (SUCCEEDED(m_mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                                        static_cast<DWORD>(pinTypes.size() / 2), pinTypes.data(),
                                                        nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr,
                                                        nullptr)) &&
                monikers) {
                IMoniker* m = nullptr;
                while (monikers->Next(1, &m, nullptr) == S_OK && m) {
                    auto* candidate = new CGraphRegFilter(m);
                    m->Release();
                    m = nullptr;
                    // The enumerator's reference is released once the candidate is built.
                    // Candidates that an override covers, or that are already on the path, are
                    // discarded.
                    if (DuplicatesOverride(*candidate) || OnPath(candidate)) {
                        delete candidate;
                        continue;
                    }
                    candidates.push_back({candidate, FALSE});
                }
            }
        }
        for (CGraphFilter* f : m_overrides) {
            // Only offered overrides (merit at or above kGraphMeritDefault) whose types CheckTypes
            // matches join the list; blocked ones never do.
            if (f->m_merit >= kGraphMeritDefault && !OnPath(f) && CheckTypes(f->m_types, pinTypes)) {
                ++f->m_extraRefs; // lent to this list
                candidates.push_back({f, FALSE});
            }
        }
        // exact is computed before sorting so that SortFilterBefore can compare it.
        for (SortFilter& c : candidates)
            c.exact = CheckTypesExact(c.filter->m_types, pinTypes) ? TRUE : FALSE;
        std::sort(candidates.begin(), candidates.end(), SortFilterBefore);

        for (SortFilter& c : candidates) {
            // Reaching a system-rendered class in sorted order stops the search. The whole pin
            // goes to the graph manager's own rendering, and candidates after it are never tried.
            for (const CLSID& system : kSystemRenderedClasses) {
                if (IsEqualCLSID(c.filter->m_clsid, system)) {
                    releaseAll();
                    return RenderThroughSystem(pin);
                }
            }
            hr = RenderThroughCandidate(pin, c.filter, pinTypes);
            if (SUCCEEDED(hr)) {
                releaseAll();
                return hr;
            }
        }
    } catch (const std::bad_alloc&) {
        releaseAll();
        return E_OUTOFMEMORY;
    }
    releaseAll();
    return E_FAIL;
}
