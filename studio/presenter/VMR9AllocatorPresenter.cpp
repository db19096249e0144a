/*
 * Implements a renderless VMR-9 allocator-presenter. It makes a Direct3D 9 device whose back
 * buffer is as large as the largest adapter display mode, registers itself with the renderer
 * through CreateRenderer and AdviseNotify, and keeps the surfaces the renderer allocates. Each
 * PresentImage keeps a reference to the frame's surface and calls Paint, which fills the bands
 * around the video rectangle, stretches the frame into it, draws overlays and presents. m_lock
 * guards the surfaces, the current frame and the device state shared by the renderer's calls and
 * Paint. When a lost device can be reset, Paint rebuilds the device and allocators, invalidates
 * both overlay queues and hands the new device to the renderer.
 */
#include "VMR9Presenter.h"

#include "DebugTrace.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// A zero or negative width or height counts as empty, so inverted rectangles are empty too.
bool IsEmpty(const RECT& rc)
{
    return rc.right <= rc.left || rc.bottom <= rc.top;
}

// Nulls the pointer after releasing it, so the destructor and FreeSurfaces can run over the same
// pointers twice without a second Release.
template <class T> void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

// Trims the destination to 0..size and moves each source edge inward by the same fraction of the
// source. Example: source 0..100, destination -50..150, width 100: dw is 200, the right edge is 50
// over, so s.right drops by 50*100/200 = 25 to 75; the left edge is 50 under, so s.left rises to
// 25; the destination becomes 0..100.
void ClipToSize(SIZE size, RECT* source, RECT* destination)
{
    RECT& s = *source;
    RECT& d = *destination;
    // A destination wholly outside the surface, or an empty rectangle, empties both so callers can
    // test the destination alone.
    if (d.left >= size.cx || d.right < 0 || d.top >= size.cy || d.bottom < 0 || IsEmpty(s) || IsEmpty(d)) {
        SetRectEmpty(&s);
        SetRectEmpty(&d);
        return;
    }
    // Widths are taken once, before any edge moves, so every edge scales against the original
    // sizes; LONGLONG keeps the products from overflowing LONG.
    const LONGLONG sw = s.right - s.left, sh = s.bottom - s.top;
    const LONGLONG dw = d.right - d.left, dh = d.bottom - d.top;
    if (d.right > size.cx) {
        s.right -= static_cast<LONG>((d.right - size.cx) * sw / dw);
        d.right = size.cx;
    }
    if (d.bottom > size.cy) {
        s.bottom -= static_cast<LONG>((d.bottom - size.cy) * sh / dh);
        d.bottom = size.cy;
    }
    if (d.left < 0) {
        s.left += static_cast<LONG>(-LONGLONG(d.left) * sw / dw);
        d.left = 0;
    }
    if (d.top < 0) {
        s.top += static_cast<LONG>(-LONGLONG(d.top) * sh / dh);
        d.top = 0;
    }
}

// Returns E_POINTER for any null argument and passes a GetDesc failure through unchanged;
// otherwise clips against the surface's pixel size.
HRESULT ClipToSurface(IDirect3DSurface9* surface, RECT* source, RECT* destination)
{
    if (!surface || !source || !destination)
        return E_POINTER;
    D3DSURFACE_DESC desc;
    const HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    ClipToSize({LONG(desc.Width), LONG(desc.Height)}, source, destination);
    return S_OK;
}

// Failures are reported through phr, not by throwing: the object exists even when phr holds an
// error. The order matters: the renderer probe and Direct3D come before CreateDevice, which needs
// m_d3d.
CVMR9AllocatorPresenter::CVMR9AllocatorPresenter(HWND window, HRESULT* phr, REFCLSID renderer)
    : IVMRAllocatorPresenterImpl(window), m_rendererClass(renderer)
{
    CAutoLock lock(&m_lock);
    if (!::IsWindow(window)) {
        *phr = E_INVALIDARG;
        return;
    }
    // A system without the renderer cannot preview: better said at once than at the first graph.
    IBaseFilter* probe = nullptr;
    // The probe filter is released at once; it only tests that the renderer class can be created.
    HRESULT hr = CoCreateInstance(m_rendererClass, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&probe));
    if (FAILED(hr)) {
        *phr = hr;
        return;
    }
    probe->Release();
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_d3d) {
        *phr = E_FAIL;
        return;
    }
    ::GetClientRect(window, &m_windowRect);
    // Allocations do not throw; a null queue makes CreateDevice return E_FAIL after the allocators
    // are built.
    m_subQueue = new (std::nothrow) CVMRSubTextureQueue(nullptr, 4);
    m_msgQueue = new (std::nothrow) CVMRMsgTextureQueue(nullptr);
    *phr = CreateDevice();
}

CVMR9AllocatorPresenter::~CVMR9AllocatorPresenter()
{
    // The queues' threads draw on the device: they end before it goes.
    DeleteOverlays();
    SafeRelease(m_current);
    for (IDirect3DSurface9*& surface : m_surfaces)
        SafeRelease(surface);
    m_notify = nullptr;
    SafeRelease(m_device);
    SafeRelease(m_d3d);
}

// IUnknown maps to the IVMRAllocatorPresenter base so every IUnknown query gives the same pointer;
// only a successful match adds a reference.
STDMETHODIMP CVMR9AllocatorPresenter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IVMRAllocatorPresenter)
        *ppv = static_cast<IVMRAllocatorPresenter*>(this);
    else if (riid == IID_IVMRSurfaceAllocator9)
        *ppv = static_cast<IVMRSurfaceAllocator9*>(this);
    else if (riid == IID_IVMRImagePresenter9)
        *ppv = static_cast<IVMRImagePresenter9*>(this);
    else if (riid == IID_IVMRWindowlessControl9)
        *ppv = static_cast<IVMRWindowlessControl9*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Detaches the allocators from both queues before releasing the old device, so the queues never
// draw with textures of a released device.
HRESULT CVMR9AllocatorPresenter::CreateDevice()
{
    if (m_subQueue)
        m_subQueue->SetAllocator(nullptr);
    if (m_msgQueue)
        m_msgQueue->SetAllocator(nullptr);
    SafeRelease(m_device);

    UINT width = 0, height = 0;
    D3DDISPLAYMODE mode;
    // Takes the largest width and the largest height over all adapters, stopping at the first
    // index that fails. Example: 1920x1080 and 1280x1440 give a 1920x1440 back buffer.
    for (UINT adapter = 0; SUCCEEDED(m_d3d->GetAdapterDisplayMode(adapter, &mode)); ++adapter) {
        width = std::max(width, mode.Width);
        height = std::max(height, mode.Height);
    }
    if (!width || !height)
        return E_UNEXPECTED;
    m_backBufferWidth = width;
    m_backBufferHeight = height;

    // The lockable choice is captured at creation, so Paint locks only a back buffer made
    // lockable.
    m_lockableInUse = m_lockableBackBuffer;
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.BackBufferCount = 0;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    // With a copy swap effect the back buffer keeps its contents after Present, so Paint(FALSE)
    // can present again without redrawing.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = m_window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = FALSE;
    pp.Flags = m_lockableInUse ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : D3DPRESENTFLAG_VIDEO;
    pp.FullScreen_RefreshRateInHz = 0;
    pp.PresentationInterval = 0;
    HRESULT hr = m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &m_device);
    if (FAILED(hr)) {
        m_device = nullptr;
        return hr;
    }
    D3DCAPS9 caps = {};
    m_stretchFilter = D3DTEXF_NONE;
    // Linear filtering is used only when both minification and magnification are linear for
    // StretchRect; otherwise no filter.
    if (SUCCEEDED(m_device->GetDeviceCaps(&caps)) && (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) &&
        (caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR))
        m_stretchFilter = D3DTEXF_LINEAR;

    // The queues hold no allocator now: the old ones can go.
    delete m_subAllocator;
    delete m_msgAllocator;
    // The subtitle allocator starts at the back buffer size and the message allocator at 800x600;
    // both are resized to the window below when its size is known.
    m_subAllocator = new (std::nothrow) CVMR9TextureAllocator(m_device, int(width), int(height));
    m_msgAllocator = new (std::nothrow) CVMR9TextureAllocator(m_device, 800, 600);
    if (!m_subAllocator || !m_msgAllocator)
        return E_FAIL;
    // Overlays are laid out for the window they are shown in, which may be known already.
    if (!IsEmpty(m_windowRect)) {
        const int w = m_windowRect.right - m_windowRect.left, h = m_windowRect.bottom - m_windowRect.top;
        m_subAllocator->SetTextureSize(w, h);
        m_msgAllocator->SetTextureSize(w, h);
    }
    if (!m_subQueue || !m_msgQueue)
        return E_FAIL;
    m_subQueue->SetAllocator(m_subAllocator);
    m_msgQueue->SetAllocator(m_msgAllocator);
    return S_OK;
}

// Each step runs only when the one before succeeded: renderless mode, registration of this object
// as the allocator under VMR9_PRESENTER_USER_ID, then AdviseNotify. Any failure releases the
// filter and gives E_FAIL whatever the cause.
STDMETHODIMP CVMR9AllocatorPresenter::CreateRenderer(IBaseFilter** renderer)
{
    if (!renderer)
        return E_POINTER;
    *renderer = nullptr;
    IBaseFilter* filter = nullptr;
    if (FAILED(CoCreateInstance(m_rendererClass, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        return E_FAIL;
    IVMRFilterConfig9* config = nullptr;
    IVMRSurfaceAllocatorNotify9* notify = nullptr;
    HRESULT hr = filter->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
    if (SUCCEEDED(hr))
        hr = config->SetRenderingMode(VMR9Mode_Renderless);
    if (SUCCEEDED(hr))
        hr = filter->QueryInterface(IID_IVMRSurfaceAllocatorNotify9, reinterpret_cast<void**>(&notify));
    if (SUCCEEDED(hr))
        hr = notify->AdviseSurfaceAllocator(VMR9_PRESENTER_USER_ID, static_cast<IVMRSurfaceAllocator9*>(this));
    if (SUCCEEDED(hr))
        hr = AdviseNotify(notify);
    SafeRelease(notify);
    SafeRelease(config);
    if (FAILED(hr)) {
        filter->Release();
        return E_FAIL;
    }
    *renderer = filter;
    return S_OK;
}

// Takes m_lock itself; the critical section is reentrant, so callers already holding it may call
// this.
void CVMR9AllocatorPresenter::FreeSurfaces()
{
    CAutoLock lock(&m_lock);
    SafeRelease(m_current);
    for (IDirect3DSurface9*& surface : m_surfaces)
        SafeRelease(surface);
}

// Needs m_notify, which AdviseNotify sets during CreateRenderer.
STDMETHODIMP CVMR9AllocatorPresenter::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, DWORD* buffers)
{
    if (!info || !buffers)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!m_notify)
        return E_FAIL;
    // No buffer leaves no first surface to try the format on.
    if (*buffers == 0)
        return E_INVALIDARG;
    FreeSurfaces();
    // Entries start null, so any the helper leaves unfilled stay null and GetSurface refuses them.
    m_surfaces.assign(*buffers, nullptr);
    HRESULT hr = m_notify->AllocateSurfaceHelper(info, buffers, m_surfaces.data());
    if (FAILED(hr))
        return hr;

    // A format the device cannot stretch from is refused here, so the renderer offers another.
    IDirect3DSurface9* backBuffer = nullptr;
    // A trial stretch of the first surface into the back buffer, which is then cleared.
    hr = m_device && m_surfaces[0] ? m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) : E_FAIL;
    if (SUCCEEDED(hr)) {
        hr = m_device->StretchRect(m_surfaces[0], nullptr, backBuffer, nullptr, D3DTEXF_NONE);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        backBuffer->Release();
    }
    if (FAILED(hr)) {
        FreeSurfaces();
        return E_FAIL;
    }
    m_nativeWidth = static_cast<int>(info->dwWidth);
    // abs keeps the stored height positive when the renderer's height reads as negative once cast
    // to int.
    m_nativeHeight = std::abs(static_cast<int>(info->dwHeight));
    m_aspectX = m_nativeWidth;
    m_aspectY = m_nativeHeight;
    // The aspect ratio defaults to the native size unless both given parts are positive.
    if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0) {
        m_aspectX = info->szAspectRatio.cx;
        m_aspectY = info->szAspectRatio.cy;
    }
    if (m_subQueue)
        m_subQueue->SetVideoSize(m_nativeWidth, m_nativeHeight);
    if (m_msgQueue)
        m_msgQueue->SetVideoSize(m_nativeWidth, m_nativeHeight);
    return hr;
}

STDMETHODIMP CVMR9AllocatorPresenter::TerminateDevice(DWORD_PTR)
{
    FreeSurfaces();
    return S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface)
{
    if (!surface)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    // Entries stay empty after the surfaces are freed, or when the renderer made fewer than asked.
    if (index >= m_surfaces.size() || !m_surfaces[index])
        return E_FAIL;
    *surface = m_surfaces[index];
    (*surface)->AddRef();
    return S_OK;
}

// A null pointer just clears m_notify. Otherwise the renderer gets this device and the default
// adapter's monitor.
STDMETHODIMP CVMR9AllocatorPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify)
{
    CAutoLock lock(&m_lock);
    m_notify = notify;
    if (!notify)
        return S_OK;
    const HRESULT hr = notify->SetD3DDevice(m_device, m_d3d ? m_d3d->GetAdapterMonitor(D3DADAPTER_DEFAULT) : nullptr);
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::StartPresenting(DWORD_PTR)
{
    CAutoLock lock(&m_lock);
    return m_device ? S_OK : E_FAIL;
}

STDMETHODIMP CVMR9AllocatorPresenter::StopPresenting(DWORD_PTR)
{
    return S_OK;
}

// The first locked check reads the device before the arguments are checked; the second lock swaps
// the current frame, taking a reference so Paint can repaint it until the next frame arrives.
STDMETHODIMP CVMR9AllocatorPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* info)
{
    D3DDEVICE_CREATION_PARAMETERS params;
    {
        CAutoLock lock(&m_lock);
        if (!m_device || !m_notify || FAILED(m_device->GetCreationParameters(&params)))
            return E_FAIL;
    }
    if (!info || !info->lpSurf)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_current != info->lpSurf) {
        SafeRelease(m_current);
        m_current = info->lpSurf;
        m_current->AddRef();
    }
    // Any Paint failure is reported as E_FAIL; S_FALSE from Paint counts as success.
    return FAILED(Paint(TRUE)) ? E_FAIL : S_OK;
}

STDMETHODIMP CVMR9AllocatorPresenter::GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight)
{
    CAutoLock lock(&m_lock);
    if (width)
        *width = m_nativeWidth;
    if (height)
        *height = m_nativeHeight;
    if (aspectWidth)
        *aspectWidth = m_aspectX;
    if (aspectHeight)
        *aspectHeight = m_aspectY;
    return S_OK;
}

// The source is always the whole native frame.
STDMETHODIMP CVMR9AllocatorPresenter::GetVideoPosition(RECT* source, RECT* destination)
{
    CAutoLock lock(&m_lock);
    if (source)
        *source = {0, 0, m_nativeWidth, m_nativeHeight};
    if (destination)
        *destination = m_videoRect;
    return S_OK;
}

HRESULT CVMR9AllocatorPresenter::PresentDevice(IDirect3DDevice9* device, const RECT* source, const RECT* destination)
{
    return device->Present(source, destination, nullptr, nullptr);
}

HRESULT CVMR9AllocatorPresenter::TestCooperativeLevel(IDirect3DDevice9* device)
{
    return device->TestCooperativeLevel();
}

// Returns S_FALSE when there is no window area, no video size or no frame yet. Works on the device
// of the current surface.
STDMETHODIMP CVMR9AllocatorPresenter::Paint(BOOL redraw)
{
    CAutoLock lock(&m_lock);
    if (IsEmpty(m_windowRect) || m_nativeWidth <= 0 || m_nativeHeight <= 0 || !m_current)
        return S_FALSE;
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = m_current->GetDevice(&device);
    if (FAILED(hr))
        return hr;
    IDirect3DSurface9* backBuffer = nullptr;
    hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    // The back buffer's top-left W x H area is presented into the window rectangle.
    const LONG W = m_windowRect.right - m_windowRect.left, H = m_windowRect.bottom - m_windowRect.top;
    RECT source = {0, 0, m_nativeWidth, m_nativeHeight};
    RECT destination = m_videoRect;
    const RECT client = {0, 0, W, H};
    if (redraw) {
        const RECT& v = m_videoRect;
        // Left, right, top and bottom bands overlap at the corners; empty ones are skipped.
        const RECT bands[] = {{0, 0, v.left, H}, {v.right, 0, W, H}, {0, 0, W, v.top}, {0, v.bottom, W, H}};
        for (const RECT& band : bands)
            if (!IsEmpty(band))
                device->ColorFill(backBuffer, &band, 0);
        ClipToSurface(backBuffer, &source, &destination);
        // Even edges keep the chroma pairs of packed formats whole; the first two rows and columns,
        // where decoders leave their edge, are left out.
        source.left = (source.left & ~1) + 2;
        source.top = (source.top & ~1) + 2;
        source.right &= ~1;
        source.bottom &= ~1;
        if (!IsEmpty(destination))
            device->StretchRect(m_current, &source, backBuffer, &destination, m_stretchFilter);
        DrawOverlays();
    }
    if (m_lockableInUse) {
        // The lock waits until the device has finished drawing the frame (a setting: it costs time).
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(backBuffer->LockRect(&locked, nullptr, 0)))
            backBuffer->UnlockRect();
    }
    backBuffer->Release();
    hr = PresentDevice(device, &client, &m_windowRect);
    // A reset is attempted only when Present reported a lost device and the device now says it can
    // be reset.
    const bool reset = hr == D3DERR_DEVICELOST && TestCooperativeLevel(device) == D3DERR_DEVICENOTRESET;
    device->Release();
    // A device that is lost but not yet resettable is not an error; the next Paint tries again.
    if (hr == D3DERR_DEVICELOST && !reset)
        return S_OK;
    if (!reset)
        return hr;

    DebugTrace(L"Presenter: the Direct3D device was lost; a new one is made");
    // The surfaces belong to the old device, so they go before the new one is made.
    FreeSurfaces();
    hr = CreateDevice();
    if (FAILED(hr))
        return hr;
    // The overlays were rendered on the old device: they are prepared again on the new one.
    if (m_subQueue)
        m_subQueue->Invalidate(m_subtitleClock);
    if (m_msgQueue)
        m_msgQueue->Invalidate(m_subtitleClock);
    // The renderer learns of the new device here, and allocates surfaces for it again.
    hr = m_notify ? m_notify->ChangeD3DDevice(m_device, m_d3d->GetAdapterMonitor(D3DADAPTER_DEFAULT)) : E_FAIL;
    return FAILED(hr) ? hr : S_OK;
}

// The presenter is returned even when construction set a failure code: the caller receives both.
HRESULT CreateVMR9AllocatorPresenter(HWND videoWindow, IVMRAllocatorPresenter** presenter)
{
    if (!presenter)
        return E_POINTER;
    *presenter = nullptr;
    HRESULT hr = S_OK;
    auto* object = new (std::nothrow) CVMR9AllocatorPresenter(videoWindow, &hr);
    if (!object)
        return E_OUTOFMEMORY;
    *presenter = object;
    return hr;
}
