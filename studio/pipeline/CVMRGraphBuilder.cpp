#include "CVMRGraphBuilder.h"

#include <new>

namespace {

template <class T>
void Hold(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

} // namespace

CVMRVideoWindow::CVMRVideoWindow(IVMRAllocatorPresenter* presenter)
    : CBaseVideoWindow(L"VMRVideoWindow", nullptr), m_pPresenter(presenter)
{
    if (m_pPresenter)
        m_pPresenter->AddRef();
}

CVMRVideoWindow::~CVMRVideoWindow()
{
    if (m_pPresenter)
        m_pPresenter->Release();
}

STDMETHODIMP CVMRVideoWindow::SetWindowPosition(long left, long top, long width, long height)
{
    if (m_pPresenter) {
        const RECT rc = {left, top, left + width, top + height};
        m_pPresenter->SetRects(rc, rc);
    }
    return S_OK;
}

CVMRBasicVideo::CVMRBasicVideo(IVMRAllocatorPresenter* presenter)
    : CBaseBasicVideo(L"VMRBasicVideo", nullptr), m_pPresenter(presenter)
{
    if (m_pPresenter)
        m_pPresenter->AddRef();
}

CVMRBasicVideo::~CVMRBasicVideo()
{
    if (m_pPresenter)
        m_pPresenter->Release();
}

STDMETHODIMP CVMRBasicVideo::GetVideoSize(long* width, long* height)
{
    CheckPointer(width, E_POINTER);
    CheckPointer(height, E_POINTER);
    SIZE size = {};
    if (m_pPresenter)
        m_pPresenter->GetVideoSize(&size);
    *width = size.cx;
    *height = size.cy;
    return S_OK;
}

CVMRGraphBuilder::CVMRGraphBuilder(LPUNKNOWN outer, HRESULT* phr) : CUnknown(L"VMRGraphBuilder", outer)
{
    const HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                        reinterpret_cast<void**>(&m_pInner));
    if (phr)
        *phr = hr;
}

CVMRGraphBuilder::~CVMRGraphBuilder()
{
    Hold<IVideoWindow>(m_pVideoWindow, nullptr);
    Hold<IBasicVideo>(m_pBasicVideo, nullptr);
    if (m_pInner)
        m_pInner->Release();
}

void CVMRGraphBuilder::SetVideoWindow(IVideoWindow* window)
{
    Hold(m_pVideoWindow, window);
}

void CVMRGraphBuilder::SetBasicVideo(IBasicVideo* video)
{
    Hold(m_pBasicVideo, video);
}

STDMETHODIMP CVMRGraphBuilder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IVideoWindow && m_pVideoWindow)
        return GetInterface(m_pVideoWindow, ppv);
    if (riid == IID_IBasicVideo && m_pBasicVideo)
        return GetInterface(m_pBasicVideo, ppv);
    if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
        return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IUnknown)
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    if (!m_pInner) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return m_pInner->QueryInterface(riid, ppv);
}

#define ZC_INNER(call)               \
    if (!m_pInner)                   \
        return E_UNEXPECTED;         \
    return m_pInner->call

STDMETHODIMP CVMRGraphBuilder::AddFilter(IBaseFilter* filter, LPCWSTR name) { ZC_INNER(AddFilter(filter, name)); }
STDMETHODIMP CVMRGraphBuilder::RemoveFilter(IBaseFilter* filter) { ZC_INNER(RemoveFilter(filter)); }
STDMETHODIMP CVMRGraphBuilder::EnumFilters(IEnumFilters** enumerator) { ZC_INNER(EnumFilters(enumerator)); }
STDMETHODIMP CVMRGraphBuilder::FindFilterByName(LPCWSTR name, IBaseFilter** filter)
{
    ZC_INNER(FindFilterByName(name, filter));
}
STDMETHODIMP CVMRGraphBuilder::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt)
{
    ZC_INNER(ConnectDirect(out, in, mt));
}
STDMETHODIMP CVMRGraphBuilder::Reconnect(IPin* pin) { ZC_INNER(Reconnect(pin)); }
STDMETHODIMP CVMRGraphBuilder::Disconnect(IPin* pin) { ZC_INNER(Disconnect(pin)); }
STDMETHODIMP CVMRGraphBuilder::SetDefaultSyncSource() { ZC_INNER(SetDefaultSyncSource()); }
STDMETHODIMP CVMRGraphBuilder::Connect(IPin* out, IPin* in) { ZC_INNER(Connect(out, in)); }
STDMETHODIMP CVMRGraphBuilder::Render(IPin* out) { ZC_INNER(Render(out)); }
STDMETHODIMP CVMRGraphBuilder::RenderFile(LPCWSTR file, LPCWSTR playList) { ZC_INNER(RenderFile(file, playList)); }
STDMETHODIMP CVMRGraphBuilder::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter)
{
    ZC_INNER(AddSourceFilter(file, name, filter));
}
STDMETHODIMP CVMRGraphBuilder::SetLogFile(DWORD_PTR file) { ZC_INNER(SetLogFile(file)); }
STDMETHODIMP CVMRGraphBuilder::Abort() { ZC_INNER(Abort()); }
STDMETHODIMP CVMRGraphBuilder::ShouldOperationContinue() { ZC_INNER(ShouldOperationContinue()); }

#undef ZC_INNER

HRESULT CreateVMRGraphBuilder(CVMRGraphBuilder** wrapper, IGraphBuilder** graph)
{
    *wrapper = nullptr;
    *graph = nullptr;
    HRESULT hr = S_OK;
    auto* object = new (std::nothrow) CVMRGraphBuilder(nullptr, &hr);
    if (!object)
        return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    if (FAILED(hr)) {
        object->NonDelegatingRelease();
        return hr;
    }
    *wrapper = object;
    *graph = static_cast<IGraphBuilder*>(object);
    (*graph)->AddRef();
    return S_OK;
}

void InstallPresenterObjects(CVMRGraphBuilder* wrapper, IVMRAllocatorPresenter* presenter, CVMRVideoWindow** window,
                             CVMRBasicVideo** video)
{
    auto* newWindow = new CVMRVideoWindow(presenter);
    newWindow->NonDelegatingAddRef();
    auto* newVideo = new CVMRBasicVideo(presenter);
    newVideo->NonDelegatingAddRef();
    if (wrapper) {
        wrapper->SetVideoWindow(newWindow);
        wrapper->SetBasicVideo(newVideo);
    }
    if (*window)
        (*window)->NonDelegatingRelease();
    if (*video)
        (*video)->NonDelegatingRelease();
    *window = newWindow;
    *video = newVideo;
}
