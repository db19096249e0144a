/*
 * Implements the overlay textures and the allocators that make them. A texture keeps a logical
 * size fitted inside its physical surface and a dirty rectangle; Clear, Unlock and CopyTo use that
 * rectangle to limit their work. The Direct3D 9 texture wraps a level-0 surface: it locks that
 * surface for CPU drawing, copies its pixels to another texture with UpdateTexture, and draws them
 * as a screen-space quad with premultiplied blending. An allocator keeps one scratch texture,
 * resized on every request, and hands out new device textures that the caller owns. The usual path
 * is scratch, Clear, Lock, draw, Unlock with the drawn area, NewTexture, then CopyTo.
 */
#include "VMRTexture.h"

#include <new>

// ---- CVMRTexture

void CVMRTexture::SetSize(int width, int height)
{
    m_logical = {width, height};
    // Width is fitted first and height is checked against that result, so both fit. With physical
    // 1024x512, a request of 2048x600 gives 1024x300 (600*1024/2048); a request of 800x1024 gives
    // 400x512.
    if (m_logical.cx > m_physical.cx) {
        m_logical.cy = MulDiv(m_logical.cy, m_physical.cx, m_logical.cx);
        m_logical.cx = m_physical.cx;
    }
    if (m_logical.cy > m_physical.cy) {
        m_logical.cx = MulDiv(m_logical.cx, m_physical.cy, m_logical.cy);
        m_logical.cy = m_physical.cy;
    }
}

void CVMRTexture::DescribeFormat(D3DFORMAT format, BITMAP* bitmap) const
{
    *bitmap = BITMAP{};
    bitmap->bmWidth = m_logical.cx;
    bitmap->bmHeight = m_logical.cy;
    // Any other format reports 0 bits per pixel, and Clear treats that as a failure.
    bitmap->bmBitsPixel = format == D3DFMT_A8R8G8B8 ? 32 : format == D3DFMT_A4R4G4B4 ? 16 : 0;
}

HRESULT CVMRTexture::Clear(DWORD color)
{
    // Nothing is dirty, so the surface is not locked at all.
    if (IsRectEmpty(&m_dirty))
        return S_FALSE;
    BITMAP bitmap;
    if (FAILED(Lock(&bitmap)))
        return E_FAIL;
    BYTE* bits = static_cast<BYTE*>(bitmap.bmBits);
    HRESULT hr = S_OK;
    for (LONG y = m_dirty.top; y < m_dirty.bottom && hr == S_OK; ++y) {
        // Rows are stepped by the pitch that Lock reported, which can be wider than the row of
        // pixels.
        BYTE* row = bits + size_t(y) * bitmap.bmWidthBytes;
        if (bitmap.bmBitsPixel == 32) {
            for (LONG x = m_dirty.left; x < m_dirty.right; ++x)
                reinterpret_cast<DWORD*>(row)[x] = color;
        } else if (bitmap.bmBitsPixel == 16) {
            for (LONG x = m_dirty.left; x < m_dirty.right; ++x)
                reinterpret_cast<WORD*>(row)[x] = WORD(color);
        } else {
            hr = E_FAIL;
        }
    }
    UnlockSurface();
    // On failure the dirty area is kept, so a later Clear covers it again.
    if (SUCCEEDED(hr))
        SetRectEmpty(&m_dirty);
    return hr;
}

HRESULT CVMRTexture::CopyTo(CVMRTexture* destination)
{
    if (!destination)
        return E_POINTER;
    destination->m_lines = m_lines;
    destination->m_start = m_start;
    destination->m_stop = m_stop;
    destination->m_dirty = m_dirty;
    // The logical size is refitted to the destination's own physical size rather than copied as it
    // is.
    destination->SetSize(m_logical.cx, m_logical.cy);
    // This is set after SetSize, which does not touch it.
    destination->m_reference = m_reference;
    return S_OK;
}

HRESULT CVMRTexture::Unlock(const RECT* dirty)
{
    const HRESULT hr = UnlockSurface();
    const RECT logical = {0, 0, m_logical.cx, m_logical.cy};
    if (dirty) {
        RECT grown = *dirty;
        // A dirty rectangle of {10,20,110,40} on a 100x50 texture grows to {9,19,111,41} and is
        // clipped to {9,19,100,41}. An empty rectangle still yields the one pixel at the origin.
        InflateRect(&grown, 1, 1);
        IntersectRect(&m_dirty, &grown, &logical);
    } else {
        m_dirty = logical;
    }
    return hr;
}

// ---- CVMR9Texture

CVMR9Texture::CVMR9Texture(IDirect3DSurface9* surface) : m_surface(surface)
{
    // The reference is taken before GetDesc, because the destructor releases it whatever GetDesc
    // returned.
    m_surface->AddRef();
    D3DSURFACE_DESC desc;
    // If GetDesc fails, every size and the dirty area stay zero.
    if (SUCCEEDED(m_surface->GetDesc(&desc))) {
        m_physical = {LONG(desc.Width), LONG(desc.Height)};
        m_logical = m_physical;
        // A new surface holds undefined pixels, so all of it is dirty and the first Clear reaches
        // every pixel.
        m_dirty = {0, 0, m_physical.cx, m_physical.cy};
    }
}

CVMR9Texture::~CVMR9Texture()
{
    m_surface->Release();
}

IDirect3DTexture9* CVMR9Texture::GetD3DTexture()
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(m_surface->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))))
        return nullptr;
    // The surface holds its container: the reference GetContainer added is not ours to keep.
    texture->Release();
    // The pointer stays valid for as long as this object holds the surface.
    return texture;
}

HRESULT CVMR9Texture::Describe(BITMAP* bitmap)
{
    D3DSURFACE_DESC desc;
    if (!bitmap || FAILED(m_surface->GetDesc(&desc)))
        return E_FAIL;
    // The logical size is reported, not the surface size; Lock adds the pitch and the bits
    // afterwards.
    DescribeFormat(desc.Format, bitmap);
    return S_OK;
}

HRESULT CVMR9Texture::Lock(BITMAP* bitmap)
{
    if (FAILED(Describe(bitmap)))
        return E_FAIL;
    D3DLOCKED_RECT locked;
    // The whole surface is locked, even when only part of it will be drawn.
    if (FAILED(m_surface->LockRect(&locked, nullptr, 0)))
        return E_FAIL;
    bitmap->bmWidthBytes = locked.Pitch;
    bitmap->bmBits = locked.pBits;
    m_lines.clear();
    return S_OK;
}

HRESULT CVMR9Texture::UnlockSurface()
{
    return m_surface->UnlockRect();
}

HRESULT CVMR9Texture::CopyTo(CVMRTexture* destination)
{
    const HRESULT hr = CVMRTexture::CopyTo(destination);
    if (FAILED(hr))
        return hr;
    // The lines and times have already been copied, so an undrawn entry still carries its span.
    if (IsRectEmpty(&m_dirty))
        return S_FALSE;
    IDirect3DTexture9* source = GetD3DTexture();
    // A null texture has no Direct3D texture, so it fails here.
    IDirect3DTexture9* target = destination->GetD3DTexture();
    IDirect3DDevice9* device = nullptr;
    if (!source || !target || FAILED(m_surface->GetDevice(&device)))
        return E_FAIL;
    // UpdateTexture copies from a system-memory texture to a default-pool one, which is how the
    // scratch texture and NewTexture's textures are created.
    const HRESULT updated = device->UpdateTexture(source, target);
    device->Release();
    return SUCCEEDED(updated) ? S_OK : E_FAIL;
}

HRESULT CVMR9Texture::Draw(const RECT* source, const RECT* destination, DWORD)
{
    if (!source || !destination)
        return E_POINTER;
    IDirect3DTexture9* texture = GetD3DTexture();
    if (!texture)
        return E_NOINTERFACE;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(texture->GetDevice(&device)))
        return E_FAIL;
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc))) {
        device->Release();
        return E_FAIL;
    }
    // Texture coordinates are divided by the full level-0 size. A logical source of {0,0,640,360}
    // on a 1024x512 texture samples u 0 to 0.625 and v 0 to about 0.703.
    const float w = float(desc.Width), h = float(desc.Height);

    device->SetTexture(0, texture);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Premultiplied colour over what lies below, kept in the proportion of the transparency.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    D3DCAPS9 caps;
    // The empty colour has alpha 255, and a reference of 254 with LESS discards exactly those
    // pixels.
    if (SUCCEEDED(device->GetDeviceCaps(&caps)) && (caps.AlphaCmpCaps & D3DPCMPCAPS_LESS)) {
        // Untouched pixels cost nothing where the device can skip them.
        device->SetRenderState(D3DRS_ALPHAREF, 254);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    }

    struct Vertex {
        // XYZRHW vertices are pretransformed, so the destination is given in render-target pixels.
        float x, y, z, rhw, u, v;
    };
    static_assert(sizeof(Vertex) == 24, "vertex stride");
    const float l = float(destination->left), r = float(destination->right);
    const float t = float(destination->top), b = float(destination->bottom);
    const float u0 = source->left / w, u1 = source->right / w;
    const float v0 = source->top / h, v1 = source->bottom / h;
    // The order top-left, top-right, bottom-left, bottom-right makes two triangles that cover the
    // rectangle.
    const Vertex strip[4] = {
        {l, t, 0.5f, 2.0f, u0, v0},
        {r, t, 0.5f, 2.0f, u1, v0},
        {l, b, 0.5f, 2.0f, u0, v1},
        {r, b, 0.5f, 2.0f, u1, v1},
    };
    HRESULT hr = E_FAIL;
    // If BeginScene fails, the render states set above remain on the device.
    if (SUCCEEDED(device->BeginScene())) {
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex));
        device->EndScene();
        hr = S_OK;
    }
    // The texture is unbound so the device no longer refers to it after this call.
    device->SetTexture(0, nullptr);
    device->Release();
    return hr;
}

// ---- CVMRTextureAllocator

CVMRTextureAllocator::CVMRTextureAllocator(int width, int height)
    : m_width(width), m_height(height), m_createWidth(width), m_createHeight(height)
{
}

CVMRTextureAllocator::~CVMRTextureAllocator()
{
    // The derived destructor has already deleted the scratch texture and nulled the pointer, so
    // this delete does nothing after it.
    delete m_scratch;
}

void CVMRTextureAllocator::SetTextureSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void CVMRTextureAllocator::SizeTexture(CVMRTexture* texture) const
{
    texture->SetSize(m_width, m_height);
    // The creation size is recorded as the reference against which the logical size was laid out.
    texture->m_reference = {m_createWidth, m_createHeight};
}

HRESULT CVMRTextureAllocator::GetScratchTexture(CVMRTexture** texture)
{
    if (!texture)
        return E_POINTER;
    *texture = nullptr;
    // The scratch texture is created once; it is resized on each call because SetTextureSize may
    // have changed the size since.
    if (!m_scratch && !CreateTexture(m_scratchInSystemMemory, &m_scratch)) {
        m_scratch = nullptr;
        return E_OUTOFMEMORY;
    }
    SizeTexture(m_scratch);
    *texture = m_scratch;
    return S_OK;
}

HRESULT CVMRTextureAllocator::NewTexture(CVMRTexture** texture)
{
    if (!texture)
        return E_POINTER;
    *texture = nullptr;
    CVMRTexture* created = nullptr;
    if (!CreateTexture(FALSE, &created) || !created)
        return E_OUTOFMEMORY;
    SizeTexture(created);
    *texture = created;
    return S_OK;
}

// ---- CVMR9TextureAllocator

CVMR9TextureAllocator::CVMR9TextureAllocator(IDirect3DDevice9* device, int width, int height)
    : CVMRTextureAllocator(width, height), m_device(device)
{
    m_device->AddRef();
}

CVMR9TextureAllocator::~CVMR9TextureAllocator()
{
    // The scratch texture belongs to the device: it goes before the device's last reference.
    delete m_scratch;
    m_scratch = nullptr;
    m_device->Release();
}

BOOL CVMR9TextureAllocator::CreateTexture(BOOL systemMemory, CVMRTexture** texture)
{
    if (!texture)
        return 0;
    *texture = nullptr;
    IDirect3DTexture9* created = nullptr;
    // The creation size is rounded up to even: 1279 becomes 1280 and 720 stays 720. The texture
    // has one level and no usage flags.
    if (FAILED(m_device->CreateTexture(UINT((m_createWidth + 1) & ~1), UINT((m_createHeight + 1) & ~1), 1, 0,
                                       D3DFMT_A8R8G8B8, systemMemory ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT, &created,
                                       nullptr)))
        return 0;
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr = created->GetSurfaceLevel(0, &surface);
    // The surface keeps its texture alive from here on.
    created->Release();
    if (FAILED(hr))
        return 0;
    *texture = new (std::nothrow) CVMR9Texture(surface);
    // The new object holds its own reference to the surface. If allocation failed, this release
    // frees the surface together with its texture.
    surface->Release();
    return *texture != nullptr;
}
