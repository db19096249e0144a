/*
 * A test double for the video presenter and a filter creator that records and can refuse requests,
 * used around the graph wrappers. The presenter creates the real VMR9 allocator-presenter on its
 * window at the first CreateRenderer, logs every SetRects pair before passing it on, and reports
 * its own videoSize when one is set. The creator adds an entry to asked for each request, fails it
 * when a flag says so, and otherwise hands it to CFilterCreator. PeerName follows a pin to the
 * filter it is connected to.
 */
#include "GraphsTestSupport.h"

#include "DShowHelpers.h"
#include "ProcessCounts.h"
#include "ZFilterControl.h"
#include "ZWriter.h"


CTestPresenter::CTestPresenter(HWND window) : CUnknown(L"Test presenter", nullptr), m_window(window) {}

CTestPresenter::~CTestPresenter()
{
    if (m_pInner)
        m_pInner->Release();
}

CTestPresenter* CTestPresenter::Create(HWND window)
{
    auto* presenter = new CTestPresenter(window);
    // The caller owns the first reference; there is no separate AddRef to make.
    presenter->NonDelegatingAddRef();
    return presenter;
}

STDMETHODIMP CTestPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IVMRAllocatorPresenter)
        return GetInterface(static_cast<IVMRAllocatorPresenter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTestPresenter::CreateRenderer(IBaseFilter** renderer)
{
    if (!m_pInner) {
        const HRESULT hr = CreateVMR9AllocatorPresenter(m_window, &m_pInner);
        if (FAILED(hr))
            return hr;
    }
    return m_pInner->CreateRenderer(renderer);
}

STDMETHODIMP CTestPresenter::SetRects(RECT windowRect, RECT videoRect)
{
    // The pair is recorded before forwarding, so it is kept even when no inner presenter exists
    // and S_OK is returned.
    rects.push_back({windowRect, videoRect});
    return m_pInner ? m_pInner->SetRects(windowRect, videoRect) : S_OK;
}

STDMETHODIMP CTestPresenter::GetVideoSize(SIZE* size)
{
    // If either dimension is set, the stored size is returned as it is; for example {640, 0} comes
    // back as 640 x 0. Before CreateRenderer runs it returns 0 x 0.
    if (videoSize.cx || videoSize.cy || !m_pInner) {
        *size = videoSize;
        return S_OK;
    }
    return m_pInner->GetVideoSize(size);
}

CGraphTestCreator::~CGraphTestCreator()
{
    if (lastPresenter)
        lastPresenter->Release();
}

HRESULT CGraphTestCreator::CreateFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv)
{
    const wchar_t* slash = wcsrchr(path, L'\\');
    // Only the file name is recorded, so "C:\dir\zwriter.dll" becomes "module zwriter.dll".
    asked.push_back(std::wstring(L"module ") + (slash ? slash + 1 : path));
    if (IsEqualGUID(clsid, CLSID_ZOgmWriter) && refuseWriterModule)
        return E_FAIL;
    // The first video filter is allowed through this route; only the ones after it are refused.
    if (IsEqualGUID(clsid, CLSID_ZVideoFilter) && refuseConverterZvf && m_zvfMade > 0)
        return E_FAIL;
    const HRESULT hr = CFilterCreator::CreateFromModule(path, clsid, iid, ppv);
    // Only successes are counted, so a failed first attempt does not use up the one allowed
    // filter.
    if (SUCCEEDED(hr) && IsEqualGUID(clsid, CLSID_ZVideoFilter))
        ++m_zvfMade;
    return hr;
}

HRESULT CGraphTestCreator::CreateRegistered(REFCLSID clsid, REFIID iid, void** ppv)
{
    wchar_t text[kGuidStringChars];
    GuidToString(clsid, text, kGuidStringChars);
    asked.push_back(std::wstring(L"registered ") + text);
    if (IsEqualGUID(clsid, CLSID_ZOgmWriter)) {
        // Nothing registers the writer in the test prefix: its registered route is its module file.
        if (refuseWriterRegistered)
            return REGDB_E_CLASSNOTREG;
        // This calls the base CreateFromModule directly, so no "module" entry is recorded and
        // refuseWriterModule does not apply here.
        return CFilterCreator::CreateFromModule(ProgramModule(L"zwriter.dll").c_str(), clsid, iid, ppv);
    }
    if (IsEqualGUID(clsid, CLSID_ZVideoFilter) && refuseConverterZvf)
        return REGDB_E_CLASSNOTREG;
    return CFilterCreator::CreateRegistered(clsid, iid, ppv);
}

HRESULT CGraphTestCreator::CreatePresenter(HWND videoWindow, IVMRAllocatorPresenter** presenter)
{
    *presenter = nullptr;
    if (FAILED(presenterResult))
        return presenterResult;
    CTestPresenter* made = CTestPresenter::Create(videoWindow);
    if (lastPresenter)
        lastPresenter->Release();
    // lastPresenter keeps the reference from Create; the AddRef below is the caller's.
    lastPresenter = made;
    made->AddRef();
    *presenter = made;
    return S_OK;
}

std::wstring PeerName(IBaseFilter* filter, PIN_DIRECTION dir, int index)
{
    IPin* pin = nullptr;
    if (!filter || FAILED(GetPin(filter, dir, index, &pin)))
        return L"";
    std::wstring name;
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
        PIN_INFO info = {};
        // QueryPinInfo adds a reference to pFilter and QueryFilterInfo adds one to pGraph; both
        // are released below.
        if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
            FILTER_INFO fi = {};
            if (SUCCEEDED(info.pFilter->QueryFilterInfo(&fi))) {
                name = fi.achName;
                if (fi.pGraph)
                    fi.pGraph->Release();
            }
            info.pFilter->Release();
        }
        peer->Release();
    }
    pin->Release();
    return name;
}

DWORD ThreadCount()
{
    return zctest::ThreadCount();
}

DWORD HandleCount()
{
    return zctest::HandleCount();
}
