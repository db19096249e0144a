#include "VMR9AllocatorPresenter.h"

#include <d3d9.h>
#include <vmr9.h>

#include "dsbase.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

bool IsEmpty(const RECT& rc)
{
    return rc.right <= rc.left || rc.bottom <= rc.top;
}

// Draws each picture the renderer hands over into the window: the surface is stretched into the
// video rectangle of a back buffer as large as the screen, and the window rectangle of it is shown.
// The renderer calls the allocator and presenter on its streaming thread; the graphs call SetRects
// on theirs, so the rectangles and the surfaces are kept under one lock.
class CVMR9AllocatorPresenter : public CUnknown,
                                public IVMRAllocatorPresenter,
                                public IVMRSurfaceAllocator9,
                                public IVMRImagePresenter9 {
public:
    CVMR9AllocatorPresenter(HWND window, HRESULT* phr);
    ~CVMR9AllocatorPresenter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IVMRAllocatorPresenter
    STDMETHODIMP CreateRenderer(IBaseFilter** renderer) override;
    STDMETHODIMP SetRects(RECT windowRect, RECT videoRect) override;
    STDMETHODIMP GetVideoSize(SIZE* size) override;

    // IVMRSurfaceAllocator9
    STDMETHODIMP InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* buffers) override;
    STDMETHODIMP TerminateDevice(DWORD_PTR userId) override;
    STDMETHODIMP GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface) override;
    STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;

    // IVMRImagePresenter9
    STDMETHODIMP StartPresenting(DWORD_PTR userId) override;
    STDMETHODIMP StopPresenting(DWORD_PTR userId) override;
    STDMETHODIMP PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;

private:
    void FreeSurfaces();

    CCritSec m_lock;
    HWND m_window;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    SIZE m_backBuffer = {};
    // Not referenced: it is part of the renderer, which holds this object; it is used only while the
    // renderer calls in.
    IVMRSurfaceAllocatorNotify9* m_notify = nullptr;
    std::vector<IDirect3DSurface9*> m_surfaces;
    RECT m_windowRect = {};
    RECT m_videoRect = {};
    SIZE m_videoSize = {};
};

CVMR9AllocatorPresenter::CVMR9AllocatorPresenter(HWND window, HRESULT* phr)
    : CUnknown(L"VMR9AllocatorPresenter", nullptr), m_window(window)
{
    if (!::IsWindow(window)) {
        *phr = E_INVALIDARG;
        return;
    }
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_d3d) {
        *phr = E_FAIL;
        return;
    }
    m_backBuffer = {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferWidth = static_cast<UINT>(m_backBuffer.cx);
    pp.BackBufferHeight = static_cast<UINT>(m_backBuffer.cy);
    pp.hDeviceWindow = window;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    HRESULT hr = E_FAIL;
    for (DWORD processing : {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING}) {
        hr = m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, processing | D3DCREATE_MULTITHREADED, &pp,
                                 &m_device);
        if (SUCCEEDED(hr))
            break;
    }
    *phr = hr;
}

CVMR9AllocatorPresenter::~CVMR9AllocatorPresenter()
{
    FreeSurfaces();
    if (m_device)
        m_device->Release();
    if (m_d3d)
        m_d3d->Release();
}

STDMETHODIMP CVMR9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IVMRAllocatorPresenter)
        return GetInterface(static_cast<IVMRAllocatorPresenter*>(this), ppv);
    if (riid == IID_IVMRSurfaceAllocator9)
        return GetInterface(static_cast<IVMRSurfaceAllocator9*>(this), ppv);
    if (riid == IID_IVMRImagePresenter9)
        return GetInterface(static_cast<IVMRImagePresenter9*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CVMR9AllocatorPresenter::CreateRenderer(IBaseFilter** renderer)
{
    CheckPointer(renderer, E_POINTER);
    *renderer = nullptr;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    if (FAILED(hr))
        return hr;
    IVMRFilterConfig9* config = nullptr;
    IVMRSurfaceAllocatorNotify9* notify = nullptr;
    if (FAILED(filter->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config)))) {
        hr = E_FAIL;
    } else {
        hr = config->SetRenderingMode(VMR9Mode_Renderless);
        if (SUCCEEDED(hr))
            hr = filter->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify));
        if (SUCCEEDED(hr))
            hr = notify->AdviseSurfaceAllocator(reinterpret_cast<DWORD_PTR>(this), static_cast<IVMRSurfaceAllocator9*>(this));
        if (SUCCEEDED(hr))
            hr = AdviseNotify(notify);
        if (SUCCEEDED(hr))
            hr = notify->SetD3DDevice(m_device, m_d3d->GetAdapterMonitor(D3DADAPTER_DEFAULT));
        if (notify)
            notify->Release();
        config->Release();
    }
    if (FAILED(hr)) {
        filter->Release();
        return hr;
    }
    *renderer = filter;
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::SetRects(RECT windowRect, RECT videoRect)
{
    CAutoLock lock(&m_lock);
    m_windowRect = windowRect;
    m_videoRect = videoRect;
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetVideoSize(SIZE* size)
{
    CheckPointer(size, E_POINTER);
    CAutoLock lock(&m_lock);
    *size = m_videoSize;
    return S_OK;
}

void CVMR9AllocatorPresenter::FreeSurfaces()
{
    for (IDirect3DSurface9* surface : m_surfaces)
        if (surface)
            surface->Release();
    m_surfaces.clear();
}

STDMETHODIMP CVMR9AllocatorPresenter::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, DWORD* buffers)
{
    CheckPointer(info, E_POINTER);
    CheckPointer(buffers, E_POINTER);
    CAutoLock lock(&m_lock);
    if (!m_notify)
        return E_UNEXPECTED;
    FreeSurfaces();
    m_surfaces.assign(*buffers, nullptr);
    HRESULT hr = m_notify->AllocateSurfaceHelper(info, buffers, m_surfaces.data());
    // Some formats are refused as textures but accepted as plain surfaces, which StretchRect draws.
    if (FAILED(hr) && (info->dwFlags & VMR9AllocFlag_TextureSurface)) {
        info->dwFlags = (info->dwFlags & ~VMR9AllocFlag_TextureSurface) | VMR9AllocFlag_OffscreenSurface;
        hr = m_notify->AllocateSurfaceHelper(info, buffers, m_surfaces.data());
    }
    if (FAILED(hr)) {
        FreeSurfaces();
        return hr;
    }
    m_surfaces.resize(*buffers);
    LONG width = static_cast<LONG>(info->dwWidth);
    if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0)
        width = MulDiv(static_cast<int>(info->dwHeight), info->szAspectRatio.cx, info->szAspectRatio.cy);
    m_videoSize = {width, static_cast<LONG>(info->dwHeight)};
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::TerminateDevice(DWORD_PTR)
{
    CAutoLock lock(&m_lock);
    FreeSurfaces();
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface)
{
    CheckPointer(surface, E_POINTER);
    CAutoLock lock(&m_lock);
    if (index >= m_surfaces.size() || !m_surfaces[index])
        return E_FAIL;
    *surface = m_surfaces[index];
    (*surface)->AddRef();
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify)
{
    CAutoLock lock(&m_lock);
    m_notify = notify;
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::StartPresenting(DWORD_PTR)
{
    return m_device ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP CVMR9AllocatorPresenter::StopPresenting(DWORD_PTR)
{
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* info)
{
    CheckPointer(info, E_POINTER);
    if (!info->lpSurf)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    RECT window = m_windowRect;
    RECT video = m_videoRect;
    if (IsEmpty(window)) {
        ::GetClientRect(m_window, &window);
        video = window;
    }
    // The back buffer holds the window rectangle at its origin.
    RECT source = {0, 0, std::min(window.right - window.left, m_backBuffer.cx),
                   std::min(window.bottom - window.top, m_backBuffer.cy)};
    RECT target = video;
    ::OffsetRect(&target, -window.left, -window.top);
    ::IntersectRect(&target, &target, &source);
    if (IsEmpty(source) || IsEmpty(target))
        return S_OK;
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return S_OK;
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    m_device->StretchRect(info->lpSurf, nullptr, backBuffer, &target, D3DTEXF_LINEAR);
    backBuffer->Release();
    RECT shown = {window.left, window.top, window.left + source.right, window.top + source.bottom};
    // A lost device shows nothing until the renderer allocates again; the stream goes on.
    m_device->Present(&source, &shown, nullptr, nullptr);
    return S_OK;
}

} // namespace

HRESULT CreateVMR9AllocatorPresenter(HWND videoWindow, IVMRAllocatorPresenter** presenter)
{
    CheckPointer(presenter, E_POINTER);
    *presenter = nullptr;
    HRESULT hr = S_OK;
    auto* object = new (std::nothrow) CVMR9AllocatorPresenter(videoWindow, &hr);
    if (!object)
        return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    if (FAILED(hr)) {
        object->NonDelegatingRelease();
        return hr;
    }
    *presenter = object;
    return hr;
}
