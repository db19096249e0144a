// Overlay textures in plain memory, so the queues run without Direct3D: the pixels are a vector,
// copies copy them when the source is dirty, as the device's textures do.
#pragma once

#include <VMRTexture.h>

#include <atomic>
#include <vector>

namespace overlaytest {

class CCpuTexture : public CVMRTexture {
public:
    CCpuTexture(int width, int height) : pixels(size_t(width) * height, VMR_TEXTURE_EMPTY)
    {
        m_physical = m_logical = {width, height};
        m_dirty = {0, 0, width, height};
    }

    // There is no device texture; the queues only ask whether the entry has pixels.
    IDirect3DTexture9* GetD3DTexture() override { return reinterpret_cast<IDirect3DTexture9*>(this); }
    HRESULT Describe(BITMAP* bitmap) override
    {
        if (!bitmap)
            return E_FAIL;
        DescribeFormat(D3DFMT_A8R8G8B8, bitmap);
        return S_OK;
    }
    HRESULT Lock(BITMAP* bitmap) override
    {
        if (FAILED(Describe(bitmap)))
            return E_FAIL;
        bitmap->bmWidthBytes = m_physical.cx * 4;
        bitmap->bmBits = pixels.data();
        m_lines.clear();
        ++locks;
        return S_OK;
    }
    HRESULT CopyTo(CVMRTexture* destination) override
    {
        const HRESULT hr = CVMRTexture::CopyTo(destination);
        if (FAILED(hr))
            return hr;
        if (IsRectEmpty(&m_dirty))
            return S_FALSE;
        static_cast<CCpuTexture*>(destination)->pixels = pixels;
        return S_OK;
    }
    HRESULT Draw(const RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }

    // Top-down memory rows.
    DWORD At(int x, int y) const { return pixels[size_t(y) * m_physical.cx + x]; }
    // The rows and columns that carry ink, or an empty rectangle.
    RECT InkBounds() const
    {
        RECT ink = {};
        for (int y = 0; y < m_physical.cy; ++y)
            for (int x = 0; x < m_physical.cx; ++x)
                if (At(x, y) != VMR_TEXTURE_EMPTY) {
                    const RECT px = {x, y, x + 1, y + 1};
                    UnionRect(&ink, &ink, &px);
                }
        return ink;
    }

    std::vector<DWORD> pixels;
    int locks = 0;

protected:
    HRESULT UnlockSurface() override { return S_OK; }
};

class CCpuTextureAllocator : public CVMRTextureAllocator {
public:
    CCpuTextureAllocator(int width, int height) : CVMRTextureAllocator(width, height) {}

    BOOL CreateTexture(BOOL, CVMRTexture** texture) override
    {
        if (fail)
            return 0;
        *texture = new CCpuTexture(m_createWidth, m_createHeight);
        ++created;
        return 1;
    }

    std::atomic<bool> fail{false};
    std::atomic<int> created{0};
};

} // namespace overlaytest
