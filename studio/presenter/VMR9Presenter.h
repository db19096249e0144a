// The Direct3D 9 presenter behind CreateVMR9AllocatorPresenter: the VMR-9 renderer decodes into
// surfaces of its device; each frame is stretched onto a back buffer as large as the largest
// display mode, with black bands around the video rectangle and the overlays on top, and the
// window's part of it is presented into the window.
//
// Threads: the renderer's streaming thread presents, the graphs' thread moves the picture, the
// overlay queues render on threads of their own on the same (multithreaded) device. One lock, the
// presenter's, serialises painting and the surfaces; painting takes a queue lock inside it, and no
// queue thread takes the presenter's.
#pragma once

#include "VMRAllocatorPresenterImpl.h"

#include <d3d9.h>
#include <vmr9.h>

#include <vector>

// The renderer's user id for this presenter's surfaces.
const DWORD_PTR VMR9_PRESENTER_USER_ID = 0xAB028A;

// Pulls a destination that reaches past a surface of `size` in to its edges, moving the source's
// matching edges in proportion; a destination wholly outside, or either rectangle without area,
// empties both.
void ClipToSize(SIZE size, RECT* source, RECT* destination);
// As ClipToSize for the surface's own size; a surface whose size cannot be read changes nothing
// and gives its failure.
HRESULT ClipToSurface(IDirect3DSurface9* surface, RECT* source, RECT* destination);

class CVMR9AllocatorPresenter : public IVMRAllocatorPresenterImpl,
                                public IVMRSurfaceAllocator9,
                                public IVMRImagePresenter9,
                                public IVMRWindowlessControl9 {
public:
    // `renderer` is the class CreateRenderer makes (the platform's VMR-9 unless a test stands in).
    CVMR9AllocatorPresenter(HWND window, HRESULT* phr, REFCLSID renderer = CLSID_VideoMixingRenderer9);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return IVMRAllocatorPresenterImpl::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return IVMRAllocatorPresenterImpl::Release(); }

    // IVMRAllocatorPresenter
    STDMETHODIMP CreateRenderer(IBaseFilter** renderer) override;
    STDMETHODIMP Paint(BOOL redraw) override;

    // IVMRSurfaceAllocator9
    STDMETHODIMP InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* buffers) override;
    STDMETHODIMP TerminateDevice(DWORD_PTR userId) override;
    STDMETHODIMP GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface) override;
    STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;

    // IVMRImagePresenter9
    STDMETHODIMP StartPresenting(DWORD_PTR userId) override;
    STDMETHODIMP StopPresenting(DWORD_PTR userId) override;
    STDMETHODIMP PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;

    // IVMRWindowlessControl9: the renderer's own questions; the rest is the graphs' business.
    STDMETHODIMP GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight) override;
    STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoPosition(const RECT*, const RECT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoPosition(RECT* source, RECT* destination) override;
    STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetVideoClippingWindow(HWND) override { return E_NOTIMPL; }
    STDMETHODIMP RepaintVideo(HWND, HDC) override { return E_NOTIMPL; }
    STDMETHODIMP DisplayModeChanged() override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }

    // The device and the back-buffer size, for those that look at what was drawn.
    IDirect3DDevice9* GetDevice() const { return m_device; }
    SIZE GetBackBufferSize() const { return {LONG(m_backBufferWidth), LONG(m_backBufferHeight)}; }

protected:
    ~CVMR9AllocatorPresenter() override;

    // Where a test stands in for a device that gets lost (the platform's device never is).
    virtual HRESULT PresentDevice(IDirect3DDevice9* device, const RECT* source, const RECT* destination);
    virtual HRESULT TestCooperativeLevel(IDirect3DDevice9* device);
    // Makes the device, the texture allocators and the overlay threads (again); under the lock.
    HRESULT CreateDevice();

private:
    void FreeSurfaces();

    const CLSID m_rendererClass;
    UINT m_backBufferWidth = 0;
    UINT m_backBufferHeight = 0;
    BOOL m_lockableInUse = 0;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    // Not referenced: it is a part of the renderer, which holds this object, and a reference would
    // keep both alive for ever. The renderer gives up its surfaces (TerminateDevice) before it goes,
    // and without a surface nothing here reaches the notify interface.
    IVMRSurfaceAllocatorNotify9* m_notify = nullptr;
    std::vector<IDirect3DSurface9*> m_surfaces;
    IDirect3DSurface9* m_current = nullptr;
    D3DTEXTUREFILTERTYPE m_stretchFilter = D3DTEXF_NONE;
};
