/*
 * Provides the in-process fake filters the graph tests use: a table of transform and renderer
 * specs keyed by class, a source with configurable pins, an optional stream builder and file name,
 * and a decoder that logs the property writes a DMO wrapper would receive. Each fake carries an
 * AliveCount member, so GraphFakesAlive reports how many still exist. HandOut turns a newly built
 * object into one IBaseFilter reference, or destroys it when its construction failed. The spec
 * table is a function-local static, so the filters' references into it stay valid for the life of
 * the program.
 */
#include "GraphFakes.h"

#include "GraphTestIds.h"

#include <new>

namespace {

// Shared by every fake made in this module. It is updated with interlocked calls, so fakes
// destroyed on other threads are still counted correctly.
volatile LONG g_alive = 0;

// Counts the fake for as long as the object lives.
struct AliveCount {
    AliveCount() { InterlockedIncrement(&g_alive); }
    ~AliveCount() { InterlockedDecrement(&g_alive); }
    AliveCount(const AliveCount&) = delete;
    AliveCount& operator=(const AliveCount&) = delete;
};

// The major type must equal the spec's input major. A spec with refusesPrivateFormat rejects
// FORMAT_ZcPrivate, and an empty accepts list takes any subtype, as the blocked renderer does.
// Example: the stream parser refuses Stream/ZcStream offered with the private format, but accepts
// the same pair offered with another format.
bool Accepts(const FakeFilterSpec& spec, const AM_MEDIA_TYPE* mt)
{
    if (!IsEqualGUID(mt->majortype, spec.inMajor))
        return false;
    if (spec.refusesPrivateFormat && IsEqualGUID(mt->formattype, FORMAT_ZcPrivate))
        return false;
    if (spec.accepts.empty())
        return true;
    for (const GUID& s : spec.accepts) {
        if (IsEqualGUID(s, mt->subtype))
            return true;
    }
    return false;
}

// Raises the request to at least one 16-byte buffer aligned to 1. A request of {0 buffers, 0
// bytes, align 0} becomes {1, 16, 1}, and larger values pass through unchanged. The actual
// properties are discarded.
HRESULT OneSmallBuffer(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    pRequest->cBuffers = pRequest->cBuffers > 0 ? pRequest->cBuffers : 1;
    pRequest->cbBuffer = pRequest->cbBuffer > 16 ? pRequest->cbBuffer : 16;
    if (pRequest->cbAlign <= 0)
        pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pRequest, &actual);
}

class CZcTransform : public CTransformFilter {
public:
    CZcTransform(const FakeFilterSpec& spec, LPUNKNOWN pUnk) : CTransformFilter(NAME("ZC graph transform"), pUnk, *spec.clsid), m_spec(spec) {}

    HRESULT CheckInputType(const CMediaType* mtIn) override { return Accepts(m_spec, mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    // The input type is not consulted. The only accepted output is the private major type with the
    // spec's outSubtype, which matches GetMediaType's single offer.
    HRESULT CheckTransform(const CMediaType*, const CMediaType* mtOut) override
    {
        return IsEqualGUID(mtOut->majortype, MEDIATYPE_ZcGraph) && IsEqualGUID(mtOut->subtype, m_spec.outSubtype)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override
    {
        return OneSmallBuffer(pAlloc, pRequest);
    }
    // Offers one type at position 0; any later position ends the enumeration.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override
    {
        if (iPosition < 0)
            return E_INVALIDARG;
        if (iPosition > 0)
            return VFW_S_NO_MORE_ITEMS;
        pMediaType->SetType(&MEDIATYPE_ZcGraph);
        pMediaType->SetSubtype(&m_spec.outSubtype);
        pMediaType->SetFormatType(&FORMAT_None);
        return S_OK;
    }
    // Leaves the output sample untouched, since no data flows in these tests.
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return S_OK; }

private:
    const FakeFilterSpec& m_spec;
    AliveCount m_alive;
};

class CZcRenderer : public CBaseRenderer {
public:
    CZcRenderer(const FakeFilterSpec& spec, LPUNKNOWN pUnk, HRESULT* phr)
        : CBaseRenderer(*spec.clsid, NAME("ZC graph renderer"), pUnk, phr), m_spec(spec)
    {
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override { return Accepts(m_spec, pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

private:
    const FakeFilterSpec& m_spec;
    AliveCount m_alive;
};

// Fixes the input major type to the private one. The stream parser's entry is written out in full
// so that it can take MEDIATYPE_Stream and set the refusal flag.
FakeFilterSpec Spec(const CLSID& clsid, const WCHAR* name, FakeRole role, std::vector<GUID> accepts, GUID out,
                    DWORD merit, GUID registered)
{
    return FakeFilterSpec{&clsid, name, role, MEDIATYPE_ZcGraph, std::move(accepts), out, merit, registered};
}

} // namespace

const std::vector<FakeFilterSpec>& GraphFakeSpecs()
{
    using R = FakeRole;
    // Built once, on the first call. The static lifetime keeps every reference the fakes hold into
    // it valid.
    static const std::vector<FakeFilterSpec> specs = [] {
        std::vector<FakeFilterSpec> s{
            Spec(CLSID_ZcDecAB, L"ZC Decoder A-B", R::Transform, {SUBTYPE_ZcA}, SUBTYPE_ZcB, MERIT_NORMAL, SUBTYPE_ZcA),
            Spec(CLSID_ZcRendBLow, L"ZC Renderer B Low", R::Renderer, {SUBTYPE_ZcB}, GUID_NULL, MERIT_NORMAL, SUBTYPE_ZcB),
            Spec(CLSID_ZcRendBHigh, L"ZC Renderer B High", R::Renderer, {SUBTYPE_ZcB}, GUID_NULL, MERIT_NORMAL + 2,
                 SUBTYPE_ZcB),
            Spec(CLSID_ZcRendEExact, L"ZC Renderer E Exact", R::Renderer, {SUBTYPE_ZcE}, GUID_NULL, MERIT_NORMAL,
                 SUBTYPE_ZcE),
            Spec(CLSID_ZcRendWild, L"ZC Renderer Wildcard", R::Renderer, {SUBTYPE_ZcB, SUBTYPE_ZcE}, GUID_NULL,
                 MERIT_NORMAL, GUID_NULL),
            Spec(CLSID_ZcDecCC, L"ZC Decoder C-C", R::Transform, {SUBTYPE_ZcC}, SUBTYPE_ZcC, MERIT_NORMAL, SUBTYPE_ZcC),
            Spec(CLSID_ZcDecFG, L"ZC Decoder F-G", R::Transform, {SUBTYPE_ZcF}, SUBTYPE_ZcG, MERIT_NORMAL + 4, SUBTYPE_ZcF),
            Spec(CLSID_ZcDecGDead, L"ZC Decoder G-Dead", R::Transform, {SUBTYPE_ZcG}, SUBTYPE_ZcDead, MERIT_NORMAL,
                 SUBTYPE_ZcG),
            Spec(CLSID_ZcDecFB, L"ZC Decoder F-B", R::Transform, {SUBTYPE_ZcF}, SUBTYPE_ZcB, MERIT_NORMAL, SUBTYPE_ZcF),
            Spec(CLSID_ZcUncreatable, L"ZC Uncreatable", R::Uncreatable, {SUBTYPE_ZcA}, GUID_NULL, MERIT_NORMAL + 6,
                 SUBTYPE_ZcA),
            // Takes everything of the private major type, at a merit nothing beats: only the block
            // list keeps it out.
            Spec(CLSID_ZcBlocked, L"ZC Blocked Renderer", R::Renderer, {}, GUID_NULL, kZcBlockedMerit, GUID_NULL),
            Spec(CLSID_ZcHandOver, L"ZC Hand-over Renderer", R::Renderer, {SUBTYPE_ZcH}, GUID_NULL, MERIT_NORMAL,
                 SUBTYPE_ZcH),
            // Above the system's catch-all stream splitter, which cannot run in our prefixes anyway.
            FakeFilterSpec{&CLSID_ZcStreamParser, L"ZC Stream Parser", R::Transform, MEDIATYPE_Stream,
                           {SUBTYPE_ZcStream}, SUBTYPE_ZcB, MERIT_PREFERRED + 1, SUBTYPE_ZcStream, true},
        };
        return s;
    }();
    return specs;
}

// A linear search that returns null for a class not in the table.
const FakeFilterSpec* FindGraphFakeSpec(REFCLSID clsid)
{
    for (const FakeFilterSpec& s : GraphFakeSpecs()) {
        if (IsEqualCLSID(*s.clsid, clsid))
            return &s;
    }
    return nullptr;
}

// Only the Transform and Renderer roles build an object. The Uncreatable role, an unknown class
// and a failed allocation all give null with *phr set to E_FAIL.
CUnknown* CreateGraphFakeInstance(REFCLSID clsid, LPUNKNOWN pUnk, HRESULT* phr)
{
    const FakeFilterSpec* spec = FindGraphFakeSpec(clsid);
    CUnknown* object = nullptr;
    if (spec && spec->role == FakeRole::Transform)
        object = new (std::nothrow) CZcTransform(*spec, pUnk);
    else if (spec && spec->role == FakeRole::Renderer)
        object = new (std::nothrow) CZcRenderer(*spec, pUnk, phr);
    if (!object && phr)
        *phr = E_FAIL;
    return object;
}

namespace {

// The new object's IBaseFilter, or null (and the object gone) when its construction failed.
IBaseFilter* HandOut(CUnknown* object, HRESULT hr)
{
    if (!object)
        return nullptr;
    IBaseFilter* filter = nullptr;
    // A CUnknown starts with a count of zero. This AddRef brings it to 1, the query adds the
    // caller's reference, and the Release below leaves exactly that one. When hr failed, nothing
    // is queried, so the Release takes the count to zero and deletes the object.
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    object->NonDelegatingRelease();
    return filter;
}

} // namespace

IBaseFilter* CreateGraphFake(const FakeFilterSpec& spec)
{
    HRESULT hr = S_OK;
    // The class is looked up again, so a spec that is not in the table yields null.
    CUnknown* object = CreateGraphFakeInstance(*spec.clsid, nullptr, &hr);
    return HandOut(object, hr);
}

namespace {

// The decoder of A as the system's DMO wrapper hosts one: its settings arrive as properties.
class CZcWrappedDecoder : public CZcTransform, public IPropertyBag {
public:
    explicit CZcWrappedDecoder(std::vector<std::wstring>* writes)
        : CZcTransform(*FindGraphFakeSpec(CLSID_ZcDecAB), nullptr), m_writes(writes)
    {
    }

    // DECLARE_IUNKNOWN routes IPropertyBag's IUnknown calls through the filter's own reference
    // counting.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IPropertyBag)
            return GetInterface(static_cast<IPropertyBag*>(this), ppv);
        return CZcTransform::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_INVALIDARG; }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override
    {
        const bool isTrue = value && value->vt == VT_BOOL && value->boolVal == VARIANT_TRUE;
        // m_pInput stays null until the transform's pins are first created, so it is checked
        // before IsConnected is called.
        const bool connected = m_pInput && m_pInput->IsConnected();
        m_writes->push_back(std::wstring(name ? name : L"") + (isTrue ? L"=true" : L"=other") +
                            (connected ? L" after connecting" : L""));
        return S_OK;
    }

private:
    std::vector<std::wstring>* m_writes;
};

} // namespace

IBaseFilter* CreateGraphFakeWrappedDecoder(std::vector<std::wstring>* writes)
{
    return HandOut(new (std::nothrow) CZcWrappedDecoder(writes), S_OK);
}

LONG GraphFakesAlive()
{
    return g_alive;
}

// ---------------------------------------------------------------------------------------------

namespace {

class CZcSource;

class CZcSourceStream : public CSourceStream, public IStreamBuilder {
public:
    CZcSourceStream(HRESULT* phr, CSource* pFilter, const FakeSourcePin& pin, const FakeSourceConfig2& config,
                    FakeStreamBuilderCalls* calls)
        : CSourceStream(NAME("ZC graph source pin"), phr, pFilter, pin.name), m_pin(pin), m_config(config), m_calls(calls)
    {
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // IStreamBuilder is offered only when the config asks for a stream builder.
        if (riid == IID_IStreamBuilder && m_config.streamBuilder != FakeStreamBuilder::None)
            return GetInterface(static_cast<IStreamBuilder*>(this), ppv);
        return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }

    // Puts its own choice of renderer in the graph; connects it only when told to succeed.
    STDMETHODIMP Render(IPin* ppinOut, IGraphBuilder* pGraph) override
    {
        if (m_calls)
            InterlockedIncrement(&m_calls->renders);
        IBaseFilter* renderer = nullptr;
        // The renderer is made through COM, so it is a registered filter counted by the module
        // rather than by g_alive.
        if (!m_config.streamBuilderRenderer ||
            FAILED(CoCreateInstance(*m_config.streamBuilderRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&renderer))))
            return E_FAIL;
        HRESULT hr = pGraph->AddFilter(renderer, L"Stream builder's renderer");
        // In Fails mode the renderer is left in the graph and E_FAIL is returned. Taking it out
        // falls to the builder, because Backout here only counts.
        if (SUCCEEDED(hr) && m_config.streamBuilder == FakeStreamBuilder::Succeeds) {
            IEnumPins* pins = nullptr;
            IPin* in = nullptr;
            hr = E_FAIL;
            if (SUCCEEDED(renderer->EnumPins(&pins))) {
                // A renderer's first pin is its input.
                if (pins->Next(1, &in, nullptr) == S_OK) {
                    hr = pGraph->ConnectDirect(ppinOut, in, nullptr);
                    in->Release();
                }
                pins->Release();
            }
        } else {
            hr = E_FAIL;
        }
        renderer->Release();
        return hr;
    }
    STDMETHODIMP Backout(IPin*, IGraphBuilder*) override
    {
        if (m_calls)
            InterlockedIncrement(&m_calls->backouts);
        return S_OK;
    }

protected:
    HRESULT GetMediaType(CMediaType* pMediaType) override
    {
        pMediaType->SetType(&m_pin.major);
        pMediaType->SetSubtype(&m_pin.subtype);
        pMediaType->SetFormatType(&m_pin.formatType);
        return S_OK;
    }
    // Any format: a parser may be offered the type without this pin's format.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        return IsEqualGUID(pmt->majortype, m_pin.major) && IsEqualGUID(pmt->subtype, m_pin.subtype)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override
    {
        return OneSmallBuffer(pAlloc, pRequest);
    }
    // S_FALSE makes the base class signal end of stream, so no sample is ever delivered.
    HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }

private:
    const FakeSourcePin m_pin;
    // Refers to the owning filter's copy of the config, which lives as long as the filter.
    const FakeSourceConfig2& m_config;
    FakeStreamBuilderCalls* m_calls;
};

class CZcSource : public CSource, public IFileSourceFilter {
public:
    CZcSource(const FakeSourceConfig2& config, FakeStreamBuilderCalls* calls, HRESULT* phr)
        : CSource(NAME("ZC graph source"), nullptr, config.clsid, phr), m_config(config)
    {
        // The pins get the filter's own copy of the config, not the caller's, so their references
        // stay valid after the caller's config is gone.
        for (const FakeSourcePin& pin : m_config.pins) {
            // The pin adds itself to the filter.
            if (!new (std::nothrow) CZcSourceStream(phr, this, pin, m_config, calls))
                *phr = E_OUTOFMEMORY;
        }
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Exposed only when the config names a current file, so a source without one falls through
        // to the other naming rules.
        if (riid == IID_IFileSourceFilter && m_config.currentFile)
            return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CSource::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override
    {
        if (!ppszFileName)
            return E_POINTER;
        // The copy includes the terminator. The caller frees the string with CoTaskMemFree.
        size_t bytes = (wcslen(m_config.currentFile) + 1) * sizeof(WCHAR);
        *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*ppszFileName)
            return E_OUTOFMEMORY;
        memcpy(*ppszFileName, m_config.currentFile, bytes);
        if (pmt)
            ZeroMemory(pmt, sizeof(*pmt));
        return S_OK;
    }

private:
    const FakeSourceConfig2 m_config;
    AliveCount m_alive;
};

} // namespace

IBaseFilter* CreateGraphFakeSource(const FakeSourceConfig2& config, FakeStreamBuilderCalls* calls)
{
    HRESULT hr = S_OK;
    // calls may be null, and the pins then count nothing.
    CUnknown* source = new (std::nothrow) CZcSource(config, calls, &hr);
    return HandOut(source, hr);
}
