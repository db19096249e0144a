// Overlay textures: the pixels of one prepared overlay with the rectangles of its rendered lines and
// the time span in which it is shown, and the factories that make them.
//
// Pixels are 32-bit, colour premultiplied, the alpha byte holding transparency (0 opaque, 255 fully
// transparent, 0xFF000000 empty), so drawing is dest = src + dest x srcAlpha.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <atomic>
#include <vector>

#ifndef REFERENCE_TIME_DEFINED
#define REFERENCE_TIME_DEFINED
typedef LONGLONG REFERENCE_TIME;
#endif

// The empty overlay colour.
const DWORD VMR_TEXTURE_EMPTY = 0xFF000000;

class CVMRTexture {
public:
    CVMRTexture() = default;
    CVMRTexture(const CVMRTexture&) = delete;
    CVMRTexture& operator=(const CVMRTexture&) = delete;

    virtual ~CVMRTexture() = default;
    // The Direct3D texture, or null for an entry without pixels.
    virtual IDirect3DTexture9* GetD3DTexture() = 0;
    // Writes the colour over the dirty area only: a reused texture is cleared no wider than it was
    // drawn. S_FALSE when nothing is dirty.
    virtual HRESULT Clear(DWORD color);
    virtual HRESULT Describe(BITMAP* bitmap) = 0;
    // Lines, times, dirty area and sizes; the pixel forms copy the pixels when anything is dirty.
    virtual HRESULT CopyTo(CVMRTexture* destination);
    // Locks the whole surface for the CPU and empties the line rectangles (a new drawing begins).
    virtual HRESULT Lock(BITMAP* bitmap) = 0;
    // The dirty area becomes `dirty` grown by one pixel (the filtering of Draw reaches that far),
    // clipped to the logical size; the whole logical area without one.
    virtual HRESULT Unlock(const RECT* dirty);
    virtual HRESULT Draw(const RECT* source, const RECT* destination, DWORD flags) = 0;

    // Requests a logical size; it is scaled down, aspect kept, to fit the physical size.
    void SetSize(int width, int height);

    std::vector<RECT> m_lines;  // top-down texture rows
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    RECT m_dirty = {};
    SIZE m_physical = {};
    SIZE m_logical = {};
    SIZE m_reference = {};

protected:
    // The surface's own unlock, without touching the dirty area.
    virtual HRESULT UnlockSurface() = 0;
    // Describe's answer for a surface of the given format and the logical size.
    void DescribeFormat(D3DFORMAT format, BITMAP* bitmap) const;
};

// A Direct3D 9 texture, reached through its level-0 surface.
class CVMR9Texture : public CVMRTexture {
public:
    // Takes a reference of its own on the surface.
    explicit CVMR9Texture(IDirect3DSurface9* surface);
    ~CVMR9Texture() override;

    IDirect3DTexture9* GetD3DTexture() override;
    HRESULT Describe(BITMAP* bitmap) override;
    HRESULT CopyTo(CVMRTexture* destination) override;
    HRESULT Lock(BITMAP* bitmap) override;
    HRESULT Draw(const RECT* source, const RECT* destination, DWORD flags) override;

protected:
    HRESULT UnlockSurface() override;

private:
    IDirect3DSurface9* m_surface;
};

// A gap between entries: a time span in which nothing is shown.
class CVMRNullTexture : public CVMRTexture {
public:
    CVMRNullTexture(REFERENCE_TIME start, REFERENCE_TIME stop)
    {
        m_start = start;
        m_stop = stop;
    }

    IDirect3DTexture9* GetD3DTexture() override { return nullptr; }
    HRESULT Clear(DWORD) override { return E_FAIL; }
    HRESULT Describe(BITMAP*) override { return E_FAIL; }
    HRESULT Lock(BITMAP*) override { return E_FAIL; }
    HRESULT Unlock(const RECT*) override { return E_FAIL; }
    HRESULT Draw(const RECT*, const RECT*, DWORD) override { return E_FAIL; }

protected:
    HRESULT UnlockSurface() override { return E_FAIL; }
};

// Makes the textures of one overlay: a scratch texture in system memory that the CPU draws into,
// kept and reused, and textures the device draws from, owned by whoever asked for them.
class CVMRTextureAllocator {
public:
    CVMRTextureAllocator(int width, int height);
    CVMRTextureAllocator(const CVMRTextureAllocator&) = delete;
    CVMRTextureAllocator& operator=(const CVMRTextureAllocator&) = delete;

    // 1 and the new texture, or 0.
    virtual BOOL CreateTexture(BOOL systemMemory, CVMRTexture** texture) = 0;
    virtual ~CVMRTextureAllocator();

    // The scratch texture, sized to the current size; the allocator keeps it.
    HRESULT GetScratchTexture(CVMRTexture** texture);
    // A new texture in device memory, sized to the current size; the caller owns it.
    HRESULT NewTexture(CVMRTexture** texture);

    // The size the overlay is laid out for (the presenter's window); textures made from now on
    // take it as their logical size.
    void SetTextureSize(int width, int height);
    SIZE GetTextureSize() const { return {m_width, m_height}; }
    SIZE GetCreationSize() const { return {m_createWidth, m_createHeight}; }

protected:
    void SizeTexture(CVMRTexture* texture) const;

    CVMRTexture* m_scratch = nullptr;
    // Set by the presenter's thread, read by the render threads.
    std::atomic<int> m_width;
    std::atomic<int> m_height;
    int m_createWidth;
    int m_createHeight;
    BOOL m_scratchInSystemMemory = 1;
};

// Textures of one Direct3D 9 device, A8R8G8B8, of the creation size rounded up to even.
class CVMR9TextureAllocator : public CVMRTextureAllocator {
public:
    // Takes a reference of its own on the device.
    CVMR9TextureAllocator(IDirect3DDevice9* device, int width, int height);
    ~CVMR9TextureAllocator() override;

    BOOL CreateTexture(BOOL systemMemory, CVMRTexture** texture) override;

private:
    IDirect3DDevice9* m_device;
};
