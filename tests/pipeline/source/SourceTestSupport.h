// What the source part's tests build around CGraphMain: a creator that records, refuses or
// replaces chosen classes, a scripted file source whose Load or joining a graph fails, and looks
// into the graph by filter name.
#pragma once

#include "CGraphMain.h"
#include "dsbase.h"

#include <functional>
#include <string>
#include <vector>

class CScriptingCreator : public CFilterCreator {
public:
    // Classes refused on both routes.
    std::vector<CLSID> refused;
    // Asked first for every class on either route: S_FALSE passes the class on to the real route.
    std::function<HRESULT(REFCLSID clsid, REFIID iid, void** ppv)> replace;
    // What was asked, in order: "module <file name> <clsid>" or "registered <clsid>".
    std::vector<std::wstring> asked;

    HRESULT CreateFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv) override;
    HRESULT CreateRegistered(REFCLSID clsid, REFIID iid, void** ppv) override;

private:
    HRESULT Scripted(REFCLSID clsid, REFIID iid, void** ppv);
};

// A file source of no streams whose Load answers loadResult and which refuses to join a graph when
// joinResult is a failure.
class CScriptedSource : public CBaseFilter, public IFileSourceFilter {
public:
    static CScriptedSource* Create(HRESULT loadResult, HRESULT joinResult); // one reference
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return m_loadResult; }
    STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }

private:
    CScriptedSource(HRESULT loadResult, HRESULT joinResult);
    CCritSec m_lock;
    HRESULT m_loadResult;
    HRESULT m_joinResult;
};

// The names of the graph's filters, in the graph's order.
std::vector<std::wstring> FilterNames(IGraphBuilder* graph);
// The filter of that name (a reference is added), or null.
IBaseFilter* FindFilterByName(IGraphBuilder* graph, const std::wstring& name);
// Whether any output pin of the filter is connected.
bool AnyOutputConnected(IBaseFilter* filter);
// The module's full path beside the test program.
std::wstring ProgramModule(LPCWSTR name);
