// The overlay textures on a real Direct3D 9 device (a hidden window on the test display): sizes,
// the dirty area, copies to device memory, drawing onto a render target, and the subtitle queue
// filling them from a SubRip file.
#include <gtest/gtest.h>

#include <VMRTexture.h>
#include <VMRTextureQueue.h>
#include <SubtitleLoader.h>

#include <ComPtr.h>
#include <d3d9.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "TempFolder.h"

namespace {

// REFERENCE_TIME counts 100-nanosecond units, so one millisecond is 10000 of them; the cue times
// below are written as milliseconds times kMs.
const REFERENCE_TIME kMs = 10000;

class OverlayTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the presenter makes its device: a back buffer as large as the largest display mode,
        // software vertex processing, used from several threads.
        m_window = CreateWindowExW(0, L"STATIC", L"overlay texture test", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(nullptr, m_window);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(nullptr, m_d3d);
        UINT width = 0, height = 0;
        D3DDISPLAYMODE mode;
        // Walks the adapters until GetAdapterDisplayMode fails and takes the widest and tallest
        // mode separately, so displays of 1920x1080 and 1080x1920 give a 1920x1920 back buffer.
        for (UINT adapter = 0; SUCCEEDED(m_d3d->GetAdapterDisplayMode(adapter, &mode)); ++adapter) {
            width = std::max(width, mode.Width);
            height = std::max(height, mode.Height);
        }
        ASSERT_GT(width, 0u);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        // In windowed mode D3DFMT_UNKNOWN takes the display's current format.
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.hDeviceWindow = m_window;
        pp.Windowed = TRUE;
        pp.Flags = D3DPRESENTFLAG_VIDEO;
        const HRESULT hr = m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window,
                                               D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                                               &m_device);
        ASSERT_EQ(S_OK, hr);
    }
    // Each member is checked because SetUp may have stopped at an assertion part way; release runs
    // in the reverse order of creation.
    void TearDown() override
    {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
        if (m_window)
            DestroyWindow(m_window);
    }

    // Fills the whole surface of a locked texture, row by row from a function of the row.
    template <class F>
    void Fill(CVMRTexture* texture, F pixelOfRow)
    {
        // The ASSERT here leaves only Fill, not the calling test.
        BITMAP bitmap;
        ASSERT_EQ(S_OK, texture->Lock(&bitmap));
        // Walks the physical size, not the logical one, so padding rows and columns are filled
        // too; rows are stepped by bmWidthBytes because the pitch may exceed width x 4.
        for (int y = 0; y < texture->m_physical.cy; ++y) {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bitmap.bmBits) + size_t(y) * bitmap.bmWidthBytes);
            for (int x = 0; x < texture->m_physical.cx; ++x)
                row[x] = pixelOfRow(y);
        }
        // Unlock(nullptr) marks the whole texture dirty (see TheDirtyArea), so a filled texture is
        // always copied and cleared in full.
        texture->Unlock(nullptr);
    }

    // A render target filled with `background`, the texture drawn onto it, and its pixels read back.
    std::vector<DWORD> DrawAndRead(CVMRTexture* texture, const RECT& source, const RECT& destination, int width,
                                   int height, DWORD background)
    {
        std::vector<DWORD> pixels;
        CComPtr<IDirect3DSurface9> target, copy;
        EXPECT_EQ(S_OK, m_device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                     &target, nullptr));
        EXPECT_EQ(S_OK, m_device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                              nullptr));
        // An empty vector tells callers the surfaces could not be made; they check its size or
        // emptiness before indexing.
        if (!target || !copy)
            return pixels;
        m_device->SetRenderTarget(0, target);
        m_device->ColorFill(target, nullptr, background);
        EXPECT_EQ(S_OK, texture->Draw(&source, &destination, 0));
        // A default-pool render target cannot be locked, so its pixels are copied into the
        // system-memory surface first.
        EXPECT_EQ(S_OK, m_device->GetRenderTargetData(target, copy));
        D3DLOCKED_RECT locked;
        EXPECT_EQ(S_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + size_t(y) * locked.Pitch);
            pixels.insert(pixels.end(), row, row + width);
        }
        copy->UnlockRect();
        return pixels;
    }

    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

// Colour channel c (0 blue, 1 green, 2 red) of a pixel.
int Channel(DWORD pixel, int c)
{
    // For example, Channel(0xC0C0C0, 2) is 0xC0, 192.
    return int((pixel >> (8 * c)) & 0xFF);
}

} // namespace

TEST_F(OverlayTextureTest, SizesFollowTheAllocator)
{
    CVMR9TextureAllocator odd(m_device, 641, 481);
    CVMRTexture* scratch = nullptr;
    ASSERT_EQ(S_OK, odd.GetScratchTexture(&scratch));
    // The allocator rounds each odd dimension up to even: 641x481 gives a physical 642x482, while
    // the logical size stays as asked.
    EXPECT_EQ(642, scratch->m_physical.cx);
    EXPECT_EQ(482, scratch->m_physical.cy);
    EXPECT_EQ(641, scratch->m_logical.cx);
    EXPECT_EQ(481, scratch->m_logical.cy);
    CVMRTexture* again = nullptr;
    ASSERT_EQ(S_OK, odd.GetScratchTexture(&again));
    EXPECT_EQ(scratch, again) << "one scratch texture, kept";
    EXPECT_EQ(E_POINTER, odd.GetScratchTexture(nullptr));
    EXPECT_EQ(E_POINTER, odd.NewTexture(nullptr));

    CVMR9TextureAllocator allocator(m_device, 800, 600);
    allocator.SetTextureSize(640, 360);
    CVMRTexture* created = nullptr;
    ASSERT_EQ(S_OK, allocator.NewTexture(&created));
    // Textures from NewTexture belong to the caller; the scratch texture stays with the allocator
    // and is never deleted here.
    std::unique_ptr<CVMRTexture> texture(created);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(S_OK, texture->GetD3DTexture()->GetLevelDesc(0, &desc));
    EXPECT_EQ(D3DPOOL_DEFAULT, desc.Pool);
    EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
    EXPECT_EQ(640, texture->m_logical.cx);
    EXPECT_EQ(360, texture->m_logical.cy);
    EXPECT_EQ(800, texture->m_reference.cx);
    EXPECT_EQ(600, texture->m_reference.cy);
    ASSERT_EQ(S_OK, allocator.GetScratchTexture(&scratch));
    ASSERT_EQ(S_OK, scratch->GetD3DTexture()->GetLevelDesc(0, &desc));
    EXPECT_EQ(D3DPOOL_SYSTEMMEM, desc.Pool);

    // SetSize fits the size inside the 800x600 reference, keeping its shape: 1600x600 is
    // width-bound, giving 800x300; 600x1200 is height-bound, giving 300x600; 400x300 already fits
    // and is kept.
    const struct {
        int width, height, expectWidth, expectHeight;
    } sizes[] = {{1024, 768, 800, 600}, {1600, 600, 800, 300}, {600, 1200, 300, 600}, {400, 300, 400, 300}};
    for (const auto& s : sizes) {
        texture->SetSize(s.width, s.height);
        EXPECT_EQ(s.expectWidth, texture->m_logical.cx) << s.width << "x" << s.height;
        EXPECT_EQ(s.expectHeight, texture->m_logical.cy) << s.width << "x" << s.height;
    }
    BITMAP bitmap;
    ASSERT_EQ(S_OK, texture->Describe(&bitmap));
    EXPECT_EQ(400, bitmap.bmWidth);
    EXPECT_EQ(300, bitmap.bmHeight);
    EXPECT_EQ(32, bitmap.bmBitsPixel);
    // Unlike Lock, Describe gives the shape without a pixel pointer.
    EXPECT_EQ(nullptr, bitmap.bmBits);
}

TEST_F(OverlayTextureTest, TheDirtyArea)
{
    CVMR9TextureAllocator allocator(m_device, 200, 100);
    CVMRTexture* texture = nullptr;
    ASSERT_EQ(S_OK, allocator.GetScratchTexture(&texture));
    const RECT whole = {0, 0, 200, 100};
    EXPECT_TRUE(EqualRect(&whole, &texture->m_dirty)) << "a new texture is dirty all over";
    EXPECT_EQ(S_OK, texture->Clear(VMR_TEXTURE_EMPTY));
    EXPECT_TRUE(IsRectEmpty(&texture->m_dirty));
    // With nothing dirty, Clear has nothing to write and reports S_FALSE.
    EXPECT_EQ(S_FALSE, texture->Clear(VMR_TEXTURE_EMPTY));

    // Unlock grows the given area by one pixel on each side, clipped to the texture:
    // {190,95,200,100} becomes {189,94,200,100}. Each unlock replaces the dirty area rather than
    // adding to it, as the third case follows a whole-texture one.
    const struct {
        RECT given, expect;
    } unlocks[] = {
        {{10, 20, 30, 40}, {9, 19, 31, 41}},
        {{0, 0, 200, 100}, {0, 0, 200, 100}},
        {{190, 95, 200, 100}, {189, 94, 200, 100}},
    };
    for (const auto& u : unlocks) {
        BITMAP bitmap;
        ASSERT_EQ(S_OK, texture->Lock(&bitmap));
        texture->Unlock(&u.given);
        EXPECT_TRUE(EqualRect(&u.expect, &texture->m_dirty)) << u.given.left << "," << u.given.top;
    }
    texture->m_lines.push_back({1, 2, 3, 4});
    BITMAP bitmap;
    ASSERT_EQ(S_OK, texture->Lock(&bitmap));
    EXPECT_TRUE(texture->m_lines.empty()) << "a lock begins a new drawing";
    EXPECT_EQ(200, bitmap.bmWidth);
    EXPECT_GE(bitmap.bmWidthBytes, 200 * 4);
    texture->Unlock(nullptr);
    EXPECT_TRUE(EqualRect(&whole, &texture->m_dirty));

    // Clear writes the dirty area alone.
    Fill(texture, [](int) { return 0x00112233u; });
    const RECT part = {10, 10, 20, 20};
    ASSERT_EQ(S_OK, texture->Lock(&bitmap));
    // The dirty area becomes {9,9,21,21}, replacing the whole area Fill left, so Clear touches
    // only that square: (20,20) lies inside, (21,21) and (8,8) outside.
    texture->Unlock(&part);
    ASSERT_EQ(S_OK, texture->Clear(VMR_TEXTURE_EMPTY));
    ASSERT_EQ(S_OK, texture->Lock(&bitmap));
    const auto at = [&](int x, int y) {
        return reinterpret_cast<DWORD*>(static_cast<BYTE*>(bitmap.bmBits) + size_t(y) * bitmap.bmWidthBytes)[x];
    };
    EXPECT_EQ(VMR_TEXTURE_EMPTY, at(9, 9));
    EXPECT_EQ(VMR_TEXTURE_EMPTY, at(20, 20));
    EXPECT_EQ(0x00112233u, at(8, 8));
    EXPECT_EQ(0x00112233u, at(21, 21));
    texture->Unlock(nullptr);
}

TEST_F(OverlayTextureTest, DrawBlendsPremultipliedPixels)
{
    CVMR9TextureAllocator allocator(m_device, 64, 64);
    CVMRTexture* scratch = nullptr;
    ASSERT_EQ(S_OK, allocator.GetScratchTexture(&scratch));
    // Four bands of 16 rows: half transparent, alpha 254, alpha 255 (both never drawn), opaque.
    const DWORD bands[4] = {0x80402010, 0xFE808080, 0xFF404040, 0x00FF0000};
    Fill(scratch, [&](int y) { return bands[y / 16]; });
    CVMRTexture* created = nullptr;
    ASSERT_EQ(S_OK, allocator.NewTexture(&created));
    std::unique_ptr<CVMRTexture> texture(created);
    ASSERT_EQ(S_OK, scratch->CopyTo(texture.get()));

    D3DCAPS9 caps;
    ASSERT_EQ(S_OK, m_device->GetDeviceCaps(&caps));
    // Skipping alpha 254 and 255 needs the LESS compare; without it those bands are not checked,
    // though the final expectation still fails.
    const bool alphaTest = (caps.AlphaCmpCaps & D3DPCMPCAPS_LESS) != 0;
    const DWORD background = 0xC0C0C0;
    // dest = src + dest x srcAlpha / 255, per channel.
    const auto blend = [&](DWORD src, int c) {
        // Colour channels are premultiplied, so the source is added whole and only the background
        // is scaled; min() saturates at 255.
        return std::min(255, Channel(src, c) + Channel(background, c) * int(src >> 24) / 255);
    };
    const RECT source = {0, 0, 64, 64};
    const RECT upright = {0, 0, 64, 64};
    // Top 64 and bottom 0 flip the picture vertically, so band rows are sampled from the other
    // end.
    const RECT upsideDown = {0, 64, 64, 0};
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "upside down" : "upright");
        const std::vector<DWORD> pixels =
            DrawAndRead(texture.get(), source, reversed ? upsideDown : upright, 64, 64, background);
        ASSERT_EQ(64u * 64u, pixels.size());
        for (int band = 0; band < 4; ++band) {
            // Samples the middle row of each band at column 32, e.g. band 0 at row 8 upright and
            // row 55 upside down.
            const int row = reversed ? 63 - (band * 16 + 8) : band * 16 + 8;
            const DWORD src = bands[band];
            const bool skipped = (src >> 24) >= 254;
            if (skipped && !alphaTest)
                continue;
            for (int c = 0; c < 3; ++c) {
                const int expect = skipped ? Channel(background, c) : blend(src, c);
                EXPECT_NEAR(expect, Channel(pixels[size_t(row) * 64 + 32], c), 1) << "band " << band << " channel " << c;
            }
        }
    }
    EXPECT_TRUE(alphaTest) << "the device skips transparent pixels";

    const RECT r = {0, 0, 1, 1};
    EXPECT_EQ(E_POINTER, texture->Draw(nullptr, &r, 0));
    EXPECT_EQ(E_POINTER, texture->Draw(&r, nullptr, 0));
    // A CVMRNullTexture has no Direct3D texture, so drawing, locking and clearing it all fail.
    CVMRNullTexture gap(0, 1);
    EXPECT_EQ(E_FAIL, gap.Draw(&r, &r, 0));
    EXPECT_EQ(nullptr, gap.GetD3DTexture());
    BITMAP bitmap;
    EXPECT_EQ(E_FAIL, gap.Lock(&bitmap));
    EXPECT_EQ(E_FAIL, gap.Clear(VMR_TEXTURE_EMPTY));
}

TEST_F(OverlayTextureTest, CopiesCarryPixelsOnlyWhenDirty)
{
    CVMR9TextureAllocator allocator(m_device, 32, 32);
    CVMRTexture* scratch = nullptr;
    ASSERT_EQ(S_OK, allocator.GetScratchTexture(&scratch));
    Fill(scratch, [](int) { return 0x000000FFu; }); // opaque blue
    // Times and line rectangles travel with every successful copy, alongside the pixels.
    scratch->m_start = 5;
    scratch->m_stop = 9;
    scratch->m_lines = {{0, 0, 32, 10}};
    CVMRTexture* created = nullptr;
    ASSERT_EQ(S_OK, allocator.NewTexture(&created));
    std::unique_ptr<CVMRTexture> texture(created);
    EXPECT_EQ(S_OK, scratch->CopyTo(texture.get()));
    EXPECT_EQ(5, texture->m_start);
    EXPECT_EQ(9, texture->m_stop);
    ASSERT_EQ(1u, texture->m_lines.size());
    EXPECT_EQ(10, texture->m_lines[0].bottom);

    // Drawn again but left clean: the copy keeps the pixels it had.
    Fill(scratch, [](int) { return 0x00FF0000u; }); // opaque red
    // With the dirty area empty, CopyTo reports S_FALSE and leaves the target's pixels, so the
    // draw below still shows the earlier blue.
    SetRectEmpty(&scratch->m_dirty);
    EXPECT_EQ(S_FALSE, scratch->CopyTo(texture.get()));
    const RECT all = {0, 0, 32, 32};
    const std::vector<DWORD> pixels = DrawAndRead(texture.get(), all, all, 32, 32, 0);
    ASSERT_FALSE(pixels.empty());
    // Only the colour bits are compared, since the top byte of an X8R8G8B8 target carries no
    // meaning.
    EXPECT_EQ(0xFFu, pixels[16 * 32 + 16] & 0xFFFFFF);
    EXPECT_EQ(E_POINTER, scratch->CopyTo(nullptr));
}

TEST_F(OverlayTextureTest, GetD3DTextureKeepsNoReference)
{
    CVMR9TextureAllocator allocator(m_device, 16, 16);
    CVMRTexture* scratch = nullptr;
    ASSERT_EQ(S_OK, allocator.GetScratchTexture(&scratch));
    IDirect3DTexture9* texture = scratch->GetD3DTexture();
    ASSERT_NE(nullptr, texture);
    // AddRef followed by Release returns the current count without changing it.
    const auto count = [&] {
        texture->AddRef();
        return texture->Release();
    };
    const ULONG before = count();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(texture, scratch->GetD3DTexture());
    EXPECT_EQ(before, count());
}

TEST_F(OverlayTextureTest, SubRipCuesBecomeTexturesWithTheirTimes)
{
    zctest::TempFolder folder(L"overlay");
    const std::wstring path = folder.Write(L"cues.srt",
                                           "1\r\n00:00:00,500 --> 00:00:01,500\r\nFirst cue\r\n\r\n"
                                           "2\r\n00:00:02,000 --> 00:00:03,000\r\nSecond\r\n\r\n");
    SSubOpenParam param = {0x00FFFFFF, 0, 1252, 23976, 1000};
    ISubPicProvider* provider = nullptr;
    ASSERT_EQ(S_OK, LoadSubtitleProvider(&provider, path.c_str(), &param));
    // This extra reference is balanced by the Release after the queue's block.
    provider->AddRef();

    CVMR9TextureAllocator allocator(m_device, 640, 360);
    {
        CVMRSubTextureQueue queue(&allocator);
        queue.SetProvider(provider);
        queue.SetTime(0);
        // The queue fills its textures from the provider outside this thread, so the test polls
        // IsSettled until it holds or the wait runs out.
        ASSERT_TRUE(zctest::WaitUntil([&] { return queue.IsSettled() != FALSE; }, 10000));
        // Cues at 0.5-1.5 s and 2-3 s, each followed by an empty texture for the gap up to the
        // next cue or the end.
        EXPECT_EQ(4, queue.GetCount()) << "two cues and the gaps after them";

        const RECT all = {0, 0, 640, 360};
        std::vector<DWORD> drawn[2];
        // 1000 ms falls inside the first cue and 2500 ms inside the second.
        const REFERENCE_TIME at[2] = {1000 * kMs, 2500 * kMs};
        const REFERENCE_TIME spans[2][2] = {{500 * kMs, 1500 * kMs}, {2000 * kMs, 3000 * kMs}};
        for (int i = 0; i < 2; ++i) {
            // The queue's lock is held for as long as the returned texture is read and drawn.
            CAutoLock lock(&queue.GetLock());
            CVMRTexture* shown = nullptr;
            ASSERT_TRUE(queue.GetTexture(at[i], &shown));
            EXPECT_EQ(spans[i][0], shown->m_start);
            EXPECT_EQ(spans[i][1], shown->m_stop);
            EXPECT_EQ(1u, shown->m_lines.size());
            drawn[i] = DrawAndRead(shown, all, all, 640, 360, 0);
            if (i == 0) {
                // 1700 ms lies between the first cue's end at 1500 and the second's start at 2000.
                EXPECT_FALSE(queue.GetTexture(1700 * kMs, &shown)) << "nothing between the cues";
            }
        }
        // Different cue text must give different pixels, showing each texture holds its own cue.
        EXPECT_NE(drawn[0], drawn[1]);
        // The provider is detached before the queue is destroyed at the end of this block, before
        // the test's own reference is released.
        queue.SetProvider(nullptr);
    }
    provider->Release();
}
