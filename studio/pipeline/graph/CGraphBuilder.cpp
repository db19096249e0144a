#include "CGraphBuilder.h"

#include "ComPtr.h"
#include "DShowHelpers.h"

#include <algorithm>
#include <new>

namespace {

// Filters whose connections only the system's own rendering knows how to finish.
constexpr CLSID kSystemRenderedClasses[] = {
    {0xd3cd7858, 0x971a, 0x4838, {0xac, 0xec, 0x40, 0xca, 0x5d, 0x52, 0x9d, 0xc8}},
    {0x0246ca20, 0x776d, 0x11d2, {0x80, 0x10, 0x00, 0x10, 0x4b, 0x9b, 0x85, 0x92}},
};
constexpr CLSID kDmoWrapper = {0x94297043, 0xbd82, 0x4dfd, {0xb0, 0xde, 0x81, 0x77, 0x73, 0x9f, 0x6d, 0x20}};

// Everything an enumerator gives, each with a reference: gathered before the graph changes.
template <class T, class Enum>
std::vector<CComPtr<T>> Gather(Enum* e)
{
    std::vector<CComPtr<T>> items;
    T* item = nullptr;
    while (e && e->Next(1, &item, nullptr) == S_OK && item) {
        CComPtr<T> held;
        held.Attach(item);
        items.push_back(held);
        item = nullptr;
    }
    return items;
}

std::vector<CComPtr<IBaseFilter>> GraphFilters(IFilterGraph* graph)
{
    CComPtr<IEnumFilters> e;
    if (FAILED(graph->EnumFilters(&e)))
        return {};
    return Gather<IBaseFilter>(e.p);
}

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
    explicit GraphSnapshot(IFilterGraph* graph) : m_graph(graph)
    {
        for (const CComPtr<IBaseFilter>& f : GraphFilters(graph))
            m_filters.push_back(Identity(f));
    }

    // Collected first: removing filters while enumerating them would skip some.
    void RemoveAddedFilters()
    {
        std::vector<CComPtr<IBaseFilter>> added;
        for (const CComPtr<IBaseFilter>& f : GraphFilters(m_graph)) {
            CComPtr<IUnknown> id = Identity(f);
            bool known = std::any_of(m_filters.begin(), m_filters.end(),
                                     [&](const CComPtr<IUnknown>& k) { return k.p == id.p; });
            if (!known)
                added.push_back(f);
        }
        for (const CComPtr<IBaseFilter>& f : added)
            m_graph->RemoveFilter(f);
    }

private:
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
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            seen = seen || (IsEqualGUID(pairs[i], mt->majortype) && IsEqualGUID(pairs[i + 1], mt->subtype));
        if (!seen) {
            pairs.push_back(mt->majortype);
            pairs.push_back(mt->subtype);
        }
        DeleteMediaType(mt);
        mt = nullptr;
    }
    return pairs;
}

} // namespace

CGraphBuilder::CGraphBuilder(IGraphBuilder* graph) : m_graph(graph)
{
    if (m_graph)
        m_graph->AddRef();
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&m_mapper))))
        m_mapper = nullptr;
}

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
    HRESULT hr = m_graph->AddSourceFilter(fileName, fileName, &source);
    if (FAILED(hr))
        return hr;
    return RenderFilter(source);
}

HRESULT CGraphBuilder::AddFilterToGraph(IBaseFilter* filter, LPCWSTR name)
{
    if (!m_graph || !filter)
        return E_POINTER;
    CComPtr<IUnknown> id = Identity(filter);
    for (const CComPtr<IBaseFilter>& f : GraphFilters(m_graph)) {
        if (Identity(f).p == id.p)
            return S_OK;
    }
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info)))
        return E_FAIL;
    if (info.pGraph) {
        // Another graph owns it: nothing of ours to add.
        info.pGraph->Release();
        return S_OK;
    }

    CString filterName = name ? name : L"";
    if (filterName.IsEmpty()) {
        CComPtr<IFileSourceFilter> fileSource;
        if (SUCCEEDED(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&fileSource))) &&
            fileSource) {
            LPOLESTR file = nullptr;
            AM_MEDIA_TYPE mt{};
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
            if (StringFromGUID2(clsid, text, kGuidStringChars))
                filterName = text;
        }
    }
    return SUCCEEDED(m_graph->AddFilter(filter, filterName)) ? S_OK : E_FAIL;
}

HRESULT CGraphBuilder::ConnectToFilter(IPin* pin, IBaseFilter* filter, const AM_MEDIA_TYPE* mediaType)
{
    if (!pin || !filter)
        return E_INVALIDARG;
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
        if (FAILED(held->QueryDirection(&dir)) || dir != PINDIR_INPUT || IsConnected(held))
            continue;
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
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT || IsConnected(pin))
            continue;
        PIN_INFO info{};
        if (FAILED(pin->QueryPinInfo(&info)))
            continue;
        if (info.pFilter)
            info.pFilter->Release();
        if (info.achName[0] == L'~')
            continue;
        ++tried;
        if (SUCCEEDED(RenderPin(pin)))
            ++rendered;
    }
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
    for (const CComPtr<IBaseFilter>& filter : Gather<IBaseFilter>(e.p)) {
        GraphSnapshot before(m_graph);
        config->RemoveFilterFromCache(filter);
        if (SUCCEEDED(ConnectToFilter(pin, filter, nullptr))) {
            HRESULT hr = RenderFilter(filter);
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

bool CGraphBuilder::OnPath(const CGraphFilter* candidate) const
{
    for (const CGraphFilter* f : m_path) {
        if (f == candidate || (!IsEqualCLSID(candidate->m_clsid, CLSID_NULL) && IsEqualCLSID(f->m_clsid, candidate->m_clsid)))
            return true;
    }
    return false;
}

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
    GraphSnapshot before(m_graph);
    if (FAILED(AddFilterToGraph(filter, candidate->m_name)))
        return E_FAIL;

    if (IsEqualCLSID(candidate->m_clsid, kDmoWrapper)) {
        // Lets the wrapped decoder offer its high-resolution output formats.
        CComPtr<IPropertyBag> bag;
        if (SUCCEEDED(filter->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_BOOL;
            v.boolVal = VARIANT_TRUE;
            bag->Write(L"_HIRESOUTPUT", &v);
        }
    }

    bool connected = false;
    if (pinTypes.size() == 2 && IsEqualGUID(pinTypes[0], MEDIATYPE_Stream) && !IsEqualGUID(pinTypes[1], GUID_NULL)) {
        // A byte stream is offered to a parser under its subtype first.
        AM_MEDIA_TYPE mt{};
        mt.majortype = pinTypes[0];
        mt.subtype = pinTypes[1];
        mt.formattype = FORMAT_None;
        connected = SUCCEEDED(ConnectToFilter(pin, filter, &mt));
    }
    if (!connected)
        connected = SUCCEEDED(ConnectToFilter(pin, filter, nullptr));
    if (connected) {
        m_path.push_back(candidate);
        HRESULT hr = RenderFilter(filter);
        m_path.pop_back();
        if (SUCCEEDED(hr))
            return hr;
    }
    m_graph->RemoveFilter(filter);
    before.RemoveAddedFilters();
    return E_FAIL;
}

HRESULT CGraphBuilder::RenderPin(IPin* pin)
{
    if (!m_graph || !m_mapper || !pin)
        return E_POINTER;
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT || IsConnected(pin))
        return E_UNEXPECTED;

    if (SUCCEEDED(RenderThroughStreamBuilder(pin)))
        return S_OK;
    HRESULT hr = RenderThroughCache(pin);
    if (SUCCEEDED(hr))
        return hr;
    hr = RenderThroughGraphFilters(pin);
    if (SUCCEEDED(hr))
        return hr;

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
                    if (DuplicatesOverride(*candidate) || OnPath(candidate)) {
                        delete candidate;
                        continue;
                    }
                    candidates.push_back({candidate, FALSE});
                }
            }
        }
        for (CGraphFilter* f : m_overrides) {
            if (f->m_merit >= kGraphMeritDefault && !OnPath(f) && CheckTypes(f->m_types, pinTypes)) {
                ++f->m_extraRefs; // lent to this list
                candidates.push_back({f, FALSE});
            }
        }
        for (SortFilter& c : candidates)
            c.exact = CheckTypesExact(c.filter->m_types, pinTypes) ? TRUE : FALSE;
        std::sort(candidates.begin(), candidates.end(), SortFilterBefore);

        for (SortFilter& c : candidates) {
            for (const CLSID& system : kSystemRenderedClasses) {
                if (IsEqualCLSID(c.filter->m_clsid, system)) {
                    releaseAll();
                    return m_graph->Render(pin);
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
