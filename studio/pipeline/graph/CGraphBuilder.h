// The studio's own connection engine: renders a filter's outputs down to renderers by trying the
// filters already in the graph, then registered filters by merit, so that filters the studio blocks
// never enter its graphs. One builder serves one build and is dropped afterwards.
#pragma once

#include "GraphFilter.h"

#include <vector>

class CGraphBuilder {
public:
    // Holds a reference to the graph; makes the system filter mapper (null when that fails).
    explicit CGraphBuilder(IGraphBuilder* graph);
    ~CGraphBuilder();
    CGraphBuilder(const CGraphBuilder&) = delete;
    CGraphBuilder& operator=(const CGraphBuilder&) = delete;

    // Takes ownership. A candidate below kGraphMeritDefault is never offered, and registered
    // filters of its class or moniker are dropped: that is how a filter is blocked.
    void AddOverrideFilter(CGraphFilter* filter);

    // The graph's source filter for the file, rendered.
    HRESULT RenderFile(LPCWSTR fileName);
    // Renders each unconnected output whose name does not begin with "~": S_OK when all did,
    // VFW_S_PARTIAL_RENDER when some, VFW_E_CANNOT_RENDER when none, S_FALSE when there was none
    // to render (a renderer).
    HRESULT RenderFilter(IBaseFilter* filter);
    // Renders one unconnected output pin; a non-negative result is success.
    HRESULT RenderPin(IPin* pin);
    // Connects the pin straight to the first free input of the filter that takes it (no filter in
    // between); VFW_E_CANNOT_CONNECT when none does.
    HRESULT ConnectToFilter(IPin* pin, IBaseFilter* filter, const AM_MEDIA_TYPE* mediaType);
    // Adds the filter unless it already belongs to this or another graph, under the name given, its
    // current file, its class text, or "Unknown Filter".
    HRESULT AddFilterToGraph(IBaseFilter* filter, LPCWSTR name = nullptr);

    // This build records no dead ends; the viewer calls this between its tries.
    void ClearDeadEnds() {}

private:
    bool OnPath(const CGraphFilter* candidate) const;
    bool DuplicatesOverride(const CGraphRegFilter& candidate) const;
    // An override entry below the offered merit names the class or the moniker.
    bool IsBlocked(REFCLSID clsid, IMoniker* moniker) const;
    HRESULT RenderThroughSystem(IPin* pin);
    HRESULT RenderThroughCandidate(IPin* pin, CGraphFilter* candidate, const std::vector<GUID>& pinTypes);
    HRESULT RenderThroughStreamBuilder(IPin* pin);
    HRESULT RenderThroughCache(IPin* pin);
    HRESULT RenderThroughGraphFilters(IPin* pin);
    void ReleaseCandidate(CGraphFilter* candidate);

    IGraphBuilder* m_graph = nullptr;
    IFilterMapper2* m_mapper = nullptr;
    std::vector<CGraphFilter*> m_path;      // candidates being rendered through, outermost first
    std::vector<CGraphFilter*> m_overrides; // owned
};
