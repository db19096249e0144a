/*
 * Implements the source tests' helpers. CScriptingCreator logs every creation request to asked,
 * then checks refused and replace, and hands the request to CFilterCreator only when neither
 * answered (replace returned S_FALSE or is empty). CScriptedSource is a pinless filter whose Load
 * and graph join return the results it was built with. The free functions list, find and inspect a
 * graph's filters by name, and build paths beside the test executable.
 */
#include "SourceTestSupport.h"

#include "DShowHelpers.h"

namespace {
// Class id given to CBaseFilter for CScriptedSource.
const CLSID kClsidScriptedSource = {0x6a1f3e20, 0x51c4, 0x4d8e, {0x9b, 0x37, 0x0c, 0x5e, 0x82, 0x41, 0xa6, 0x19}};

std::wstring GuidText(REFCLSID clsid)
{
    // Zeroed, so the text is still terminated if GuidToString writes nothing.
    wchar_t text[kGuidStringChars] = {};
    GuidToString(clsid, text, kGuidStringChars);
    return text;
}
} // namespace

HRESULT CScriptingCreator::Scripted(REFCLSID clsid, REFIID iid, void** ppv)
{
    // A refused class wins over replace: CLSID_ZAsfSource in refused gives REGDB_E_CLASSNOTREG
    // even when replace would have made it.
    for (const CLSID& c : refused)
        if (IsEqualCLSID(c, clsid))
            return REGDB_E_CLASSNOTREG;
    return replace ? replace(clsid, iid, ppv) : S_FALSE;
}

HRESULT CScriptingCreator::CreateFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv)
{
    const wchar_t* file = wcsrchr(path, L'\\');
    // Logs only the part after the last backslash, or the whole path if there is none. It logs
    // before the refusal check, so refused classes appear in asked too.
    asked.push_back(L"module " + std::wstring(file ? file + 1 : path) + L" " + GuidText(clsid));
    const HRESULT hr = Scripted(clsid, iid, ppv);
    // S_FALSE from Scripted means that neither refused nor replace claimed the class, so the
    // module is loaded for real.
    return hr == S_FALSE ? CFilterCreator::CreateFromModule(path, clsid, iid, ppv) : hr;
}

HRESULT CScriptingCreator::CreateRegistered(REFCLSID clsid, REFIID iid, void** ppv)
{
    // Logged before Scripted, like the module route, so every request is recorded whatever its
    // outcome.
    asked.push_back(L"registered " + GuidText(clsid));
    const HRESULT hr = Scripted(clsid, iid, ppv);
    return hr == S_FALSE ? CFilterCreator::CreateRegistered(clsid, iid, ppv) : hr;
}

CScriptedSource::CScriptedSource(HRESULT loadResult, HRESULT joinResult)
    : CBaseFilter(L"scripted source", nullptr, &m_lock, kClsidScriptedSource), m_loadResult(loadResult),
      m_joinResult(joinResult)
{
}

// CBaseFilter starts with no references; this gives the caller exactly one.
CScriptedSource* CScriptedSource::Create(HRESULT loadResult, HRESULT joinResult)
{
    auto* source = new CScriptedSource(loadResult, joinResult);
    source->NonDelegatingAddRef();
    return source;
}

STDMETHODIMP CScriptedSource::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // GetInterface adds the reference the caller receives.
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CScriptedSource::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    // Only joining a real graph fails. Leaving (a null graph) always goes through, so a graph can
    // still remove the filter.
    if (graph && FAILED(m_joinResult))
        return m_joinResult;
    return CBaseFilter::JoinFilterGraph(graph, name);
}

std::vector<std::wstring> FilterNames(IGraphBuilder* graph)
{
    std::vector<std::wstring> names;
    IEnumFilters* filters = nullptr;
    // A null graph or a failed enumeration gives an empty list instead of an error.
    if (!graph || FAILED(graph->EnumFilters(&filters)))
        return names;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        FILTER_INFO info = {};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            names.emplace_back(info.achName);
            // QueryFilterInfo hands out a reference to the graph, which must be released.
            if (info.pGraph)
                info.pGraph->Release();
        }
        filter->Release();
    }
    filters->Release();
    return names;
}

IBaseFilter* FindFilterByName(IGraphBuilder* graph, const std::wstring& name)
{
    IBaseFilter* filter = nullptr;
    // Not found gives null; the caller owns the reference otherwise.
    if (!graph || FAILED(graph->FindFilterByName(name.c_str(), &filter)))
        return nullptr;
    return filter;
}

bool AnyOutputConnected(IBaseFilter* filter)
{
    // Walks output pins by index until GetOutputPin returns null. With no outputs, or none
    // connected, the result is false.
    for (int i = 0;; ++i) {
        IPin* pin = GetOutputPin(filter, i);
        if (!pin)
            return false;
        IPin* peer = nullptr;
        // An unconnected pin fails ConnectedTo and leaves peer null; the peer reference is
        // released either way.
        const bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
        if (peer)
            peer->Release();
        pin->Release();
        if (connected)
            return true;
    }
}

std::wstring ProgramModule(LPCWSTR name)
{
    wchar_t path[MAX_PATH];
    // Keeps the executable's directory up to and including its last backslash, then appends the
    // name.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *(wcsrchr(path, L'\\') + 1) = 0;
    return std::wstring(path) + name;
}
