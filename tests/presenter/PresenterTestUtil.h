// What the presenter tests on a Direct3D device share: a presenter whose device can be made to look
// lost, a stand-in for the renderer's side of the surface protocol, and the back buffer read back.
#pragma once

#include <VMR9Presenter.h>

#include <vector>

namespace presentertest {

// The presenter with its seams open: Present can report a lost device that is ready for a reset,
// and the queues are visible.
class CTestVMR9Presenter : public CVMR9AllocatorPresenter {
public:
    CTestVMR9Presenter(HWND window, HRESULT* phr) : CVMR9AllocatorPresenter(window, phr) {}

    CVMRSubTextureQueue* Subtitles() { return m_subQueue; }
    CVMRMsgTextureQueue* Messages() { return m_msgQueue; }

    int presents = 0;
    int loseNext = 0; // presents still to report a lost device
    // The colour at the video rectangle's centre of every back buffer presented, when asked for;
    // read it once the renderer has stopped.
    bool recordCentre = false;
    std::vector<DWORD> centres;

protected:
    HRESULT PresentDevice(IDirect3DDevice9* device, const RECT* source, const RECT* destination) override
    {
        ++presents;
        if (recordCentre)
            centres.push_back(CentrePixel(device));
        if (loseNext > 0) {
            --loseNext;
            m_lost = true;
            return D3DERR_DEVICELOST;
        }
        return CVMR9AllocatorPresenter::PresentDevice(device, source, destination);
    }
    HRESULT TestCooperativeLevel(IDirect3DDevice9* device) override
    {
        if (m_lost) {
            m_lost = false;
            return D3DERR_DEVICENOTRESET;
        }
        return CVMR9AllocatorPresenter::TestCooperativeLevel(device);
    }

private:
    DWORD CentrePixel(IDirect3DDevice9* device)
    {
        DWORD rgb = 0xFFFFFFFF;
        IDirect3DSurface9* back = nullptr;
        if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
            return rgb;
        const LONG x = (m_videoRect.left + m_videoRect.right) / 2, y = (m_videoRect.top + m_videoRect.bottom) / 2;
        const RECT one = {x, y, x + 1, y + 1};
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(back->LockRect(&locked, &one, D3DLOCK_READONLY))) {
            rgb = *static_cast<DWORD*>(locked.pBits) & 0xFFFFFF;
            back->UnlockRect();
        }
        back->Release();
        return rgb;
    }

    bool m_lost = false;
};

// The renderer's side of the surface protocol, as the platform's renderer speaks it: plain surfaces
// on the advised device; a new device makes it allocate again. It lives on the test's stack.
class CFakeAllocatorNotify : public IVMRSurfaceAllocatorNotify9 {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IVMRSurfaceAllocatorNotify9) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP AdviseSurfaceAllocator(DWORD_PTR, IVMRSurfaceAllocator9*) override { return S_OK; }
    STDMETHODIMP SetD3DDevice(IDirect3DDevice9* d, HMONITOR) override
    {
        device = d;
        return S_OK;
    }
    STDMETHODIMP ChangeD3DDevice(IDirect3DDevice9* d, HMONITOR) override
    {
        device = d;
        ++changes;
        if (!allocator)
            return S_OK;
        VMR9AllocationInfo info = lastInfo;
        DWORD count = lastCount;
        return allocator->InitializeDevice(VMR9_PRESENTER_USER_ID, &info, &count);
    }
    STDMETHODIMP AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count, IDirect3DSurface9** surfaces) override
    {
        if (!device)
            return E_FAIL;
        lastInfo = *info;
        lastCount = *count;
        const DWORD made = give ? std::min<DWORD>(give, *count) : *count;
        const UINT height = UINT(std::abs(int(info->dwHeight)));
        for (DWORD i = 0; i < made; ++i) {
            const HRESULT hr = device->CreateOffscreenPlainSurface(info->dwWidth, height, info->Format, D3DPOOL_DEFAULT,
                                                                  &surfaces[i], nullptr);
            if (FAILED(hr))
                return hr;
        }
        *count = made;
        return S_OK;
    }
    STDMETHODIMP NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    IDirect3DDevice9* device = nullptr; // not referenced: the presenter's
    IVMRSurfaceAllocator9* allocator = nullptr;
    VMR9AllocationInfo lastInfo = {};
    DWORD lastCount = 0;
    DWORD give = 0; // surfaces made at most (0: as many as asked)
    int changes = 0;
};

inline VMR9AllocationInfo AllocationInfo(DWORD width, DWORD height, D3DFORMAT format = D3DFMT_X8R8G8B8)
{
    VMR9AllocationInfo info = {};
    info.dwFlags = VMR9AllocFlag_OffscreenSurface;
    info.dwWidth = width;
    info.dwHeight = height;
    info.Format = format;
    info.Pool = D3DPOOL_DEFAULT;
    info.MinBuffers = 1;
    info.szAspectRatio = {LONG(width), LONG(height)};
    info.szNativeSize = {LONG(width), LONG(height)};
    return info;
}

// The device's back buffer (lockable, as the presenter makes it by default), row by row.
struct BackBuffer {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;

    DWORD At(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
    // Pixels in the rectangle whose colour the predicate accepts.
    template <class F> int Count(const RECT& rc, F accept) const
    {
        int n = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x)
                n += accept(At(x, y)) ? 1 : 0;
        return n;
    }
};

inline BackBuffer ReadBackBuffer(IDirect3DDevice9* device)
{
    BackBuffer out;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)))
        return out;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->GetDesc(&desc)) && SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        out.width = int(desc.Width);
        out.height = int(desc.Height);
        out.pixels.resize(size_t(out.width) * out.height);
        for (int y = 0; y < out.height; ++y)
            memcpy(&out.pixels[size_t(y) * out.width], static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch,
                   size_t(out.width) * 4);
        surface->UnlockRect();
    }
    surface->Release();
    return out;
}

inline void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// The window's pixel (0x00RRGGBB) as GDI reads it, once it is `expected`: what Direct3D presents
// reaches the window's surface after the window has handled its messages, not at once. The last
// pixel read when it never gets there.
inline DWORD WindowPixel(HWND window, int x, int y, DWORD expected, DWORD mask = 0xFFFFFF)
{
    DWORD rgb = 0;
    // Generous: on a starved machine the present that shows it can come seconds late.
    const ULONGLONG end = GetTickCount64() + 30000;
    do {
        PumpMessages();
        HDC dc = GetDC(window);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        rgb = RGB(GetBValue(c), GetGValue(c), GetRValue(c));
        if ((rgb & mask) == (expected & mask))
            break;
        Sleep(20);
    } while (GetTickCount64() < end);
    return rgb;
}

// Bright yellow, as the overlay tests draw their text.
inline bool IsYellowish(DWORD rgb)
{
    return ((rgb >> 16) & 0xFF) > 160 && ((rgb >> 8) & 0xFF) > 160 && (rgb & 0xFF) < 100;
}

} // namespace presentertest
