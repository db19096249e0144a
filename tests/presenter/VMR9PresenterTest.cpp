// The Direct3D presenter on the test display, driven through the renderer's surface protocol by a
// stand-in for the renderer: what lands on the back buffer, the protocol's refusals, a lost device,
// and the overlays over real frames.
#include <gtest/gtest.h>

#include <SubtitleLoader.h>

#include <algorithm>
#include <memory>
#include <string>

#include "DialogDriver.h"
#include "PresenterTestUtil.h"
#include "ProcessCounts.h"
#include "TempFolder.h"
#include "TestWindow.h"

using namespace presentertest;

namespace {

// REFERENCE_TIME counts 100 ns units, so 10000 is 1 ms, and 1500 * kMs is 1.5 s.
const REFERENCE_TIME kMs = 10000;
// Colours are 0xRRGGBB, the form Fill splits into D3DCOLOR_XRGB and the back-buffer reads compare
// against.
const DWORD kGreen = 0x00FF00;
const DWORD kRed = 0xFF0000;
const DWORD kWhite = 0xFFFFFF;
const DWORD kNavy = 0x000040;

// Each test gets COM, a visible window at (20,20) with a 400×300 rectangle, and a fresh test
// presenter. The fake notify is given the presenter as its allocator, which is what lets
// InitializeDevice allocate surfaces through it.
class VMR9PresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_window = zctest::MakePlainWindow({20, 20, 420, 320}, WS_VISIBLE);
        ASSERT_NE(nullptr, m_window);
        HRESULT hr = E_FAIL;
        m_presenter = new CTestVMR9Presenter(m_window, &hr);
        ASSERT_EQ(S_OK, hr);
        m_notify.allocator = m_presenter;
    }
    void TearDown() override
    {
        // Surfaces handed out by GetSurface are released before the presenter that owns their
        // device.
        for (IDirect3DSurface9* surface : m_held)
            surface->Release();
        if (m_presenter)
            m_presenter->Release();
        DestroyWindow(m_window);
        CoUninitialize();
    }

    // The renderer's first steps: advise, allocate, take the first surface.
    IDirect3DSurface9* Connect(DWORD width, DWORD height, DWORD buffers = 1)
    {
        EXPECT_EQ(S_OK, m_presenter->AdviseNotify(&m_notify));
        VMR9AllocationInfo info = AllocationInfo(width, height);
        EXPECT_EQ(S_OK, m_presenter->InitializeDevice(VMR9_PRESENTER_USER_ID, &info, &buffers));
        return Surface(0);
    }
    // Only surfaces actually returned are held, so TearDown never releases a null pointer.
    IDirect3DSurface9* Surface(DWORD index)
    {
        IDirect3DSurface9* surface = nullptr;
        if (SUCCEEDED(m_presenter->GetSurface(VMR9_PRESENTER_USER_ID, index, 0, &surface)))
            m_held.push_back(surface);
        return surface;
    }
    void Fill(IDirect3DSurface9* surface, const RECT* rc, DWORD rgb)
    {
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(S_OK, surface->GetDevice(&device));
        // For example, kRed 0xFF0000 becomes XRGB(255, 0, 0).
        EXPECT_EQ(S_OK, device->ColorFill(surface, rc, D3DCOLOR_XRGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF)));
        device->Release();
    }
    void FillBackBuffer(DWORD rgb)
    {
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(S_OK, m_presenter->GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
        Fill(back, nullptr, rgb);
        back->Release();
    }
    HRESULT Present(IDirect3DSurface9* surface)
    {
        VMR9PresentationInfo info = {};
        info.lpSurf = surface;
        return m_presenter->PresentImage(VMR9_PRESENTER_USER_ID, &info);
    }
    BackBuffer Read() { return ReadBackBuffer(m_presenter->GetDevice()); }
    // The window is always 0,0–400,300; only the video rectangle inside it changes.
    void SetWindowRects(const RECT& video) { m_presenter->SetRects({0, 0, 400, 300}, video); }
    // The message or subtitle threads have caught up, and the frame is presented again.
    void SettleAndPresent(CVMRTextTextureQueue* queue, IDirect3DSurface9* surface)
    {
        // Overlay text is drawn by another thread, so the frame is presented again only once that
        // queue reports it has settled.
        ASSERT_TRUE(zctest::WaitUntil([&] { return queue->IsSettled() != FALSE; }, 10000));
        ASSERT_EQ(S_OK, Present(surface));
    }

    // Large yellow letters, easy to find over a dark frame.
    static SFontStyle BrightStyle()
    {
        SFontStyle style;
        style.bodyColor = RGB(255, 255, 0);
        style.size = 40;
        return style;
    }
    void ShowLiveMessage()
    {
        const SFontStyle style = BrightStyle();
        ASSERT_EQ(S_OK, m_presenter->SetMessageStyle(&style));
        ASSERT_EQ(S_OK, m_presenter->SetMessageText(L"LIVE"));
    }

    HWND m_window = nullptr;
    CTestVMR9Presenter* m_presenter = nullptr;
    CFakeAllocatorNotify m_notify;
    std::vector<IDirect3DSurface9*> m_held;
};

// A 640×480 frame in a 320×240 rectangle is drawn at half size. The rest of the 400×300 window
// must be black bands, and anything past the window keeps the white fill.
TEST_F(VMR9PresenterTest, FrameIsStretchedIntoTheVideoRectangleWithBlackBands)
{
    IDirect3DSurface9* frame = Connect(640, 480);
    ASSERT_NE(nullptr, frame);
    // The first two rows and columns are red: the even, trimmed source leaves them out.
    Fill(frame, nullptr, kRed);
    const RECT inner = {2, 2, 640, 480};
    Fill(frame, &inner, kGreen);
    FillBackBuffer(kWhite);
    SetWindowRects({0, 0, 320, 240});
    ASSERT_EQ(S_OK, Present(frame));

    const BackBuffer bb = Read();
    // The back buffer must be wider than 400 for the pixel read at x = 450 to exist.
    ASSERT_GT(bb.width, 400);
    EXPECT_EQ(0, bb.Count({0, 0, 320, 240}, [](DWORD c) { return c != kGreen; })) << "the whole frame, no red edge";
    EXPECT_EQ(0, bb.Count({320, 0, 400, 300}, [](DWORD c) { return c != 0; })) << "right band";
    EXPECT_EQ(0, bb.Count({0, 240, 400, 300}, [](DWORD c) { return c != 0; })) << "bottom band";
    EXPECT_EQ(kWhite, bb.At(450, 100)) << "nothing outside the window";
    EXPECT_EQ(kWhite, bb.At(100, 350));

    // What reaches the window, as GDI reads it.
    EXPECT_EQ(kGreen, WindowPixel(m_window, 160, 120, kGreen));
    EXPECT_EQ(0u, WindowPixel(m_window, 360, 120, 0));
    EXPECT_EQ(0u, WindowPixel(m_window, 160, 280, 0));
}

// The destination is 200 columns wide with 100 of them past the back buffer's edge, so only the
// left 320 source columns, which are green, are stretched into the 100 that remain.
TEST_F(VMR9PresenterTest, DestinationPastTheBackBufferIsTrimmedInProportion)
{
    IDirect3DSurface9* frame = Connect(640, 480);
    ASSERT_NE(nullptr, frame);
    const RECT left = {0, 0, 320, 480};
    Fill(frame, nullptr, kRed);
    Fill(frame, &left, kGreen);
    const LONG bw = m_presenter->GetBackBufferSize().cx;

    // Half of the 200 columns lie past the edge: the left half of the picture fills the rest.
    FillBackBuffer(kWhite);
    SetWindowRects({bw - 100, 0, bw + 100, 240});
    ASSERT_EQ(S_OK, Present(frame));
    BackBuffer bb = Read();
    EXPECT_EQ(0, bb.Count({bw - 98, 0, bw - 2, 240}, [](DWORD c) { return c != kGreen; }));
    // No red anywhere shows that the right half of the source was cut rather than squeezed in.
    EXPECT_EQ(0, bb.Count({0, 0, bw, bb.height}, [](DWORD c) { return c == kRed; }));

    // Wholly outside: nothing is stretched, and the window is still presented.
    FillBackBuffer(kWhite);
    const int before = m_presenter->presents;
    SetWindowRects({bw + 10, 0, bw + 210, 240});
    ASSERT_EQ(S_OK, Present(frame));
    // The counter counts device presents, so a destination wholly outside still costs one present
    // each for SetRects and PresentImage.
    EXPECT_EQ(before + 2, m_presenter->presents) << "SetRects and the frame each present";
    bb = Read();
    EXPECT_EQ(0, bb.Count({0, 0, bw, bb.height}, [](DWORD c) { return c == kRed || c == kGreen; }));
}

// Clipping moves the source by the same fraction as the destination. Past the right, 100 of 200
// columns remain, so the source keeps 320 of 640. Past every edge, the visible part starts at 1024
// of 3072, so the source left is 100 × 1024 / 3072 = 33.3, giving 33, and the right is 66.7,
// giving 67. A result with nothing left is an all-zero pair of rectangles.
TEST(ClipToSizeTest, EdgesPastTheSurfaceMoveTheSourceInProportion)
{
    const SIZE surface = {1024, 768};
    const struct {
        const char* name;
        RECT source, destination;
        RECT clippedSource, clippedDestination;
    } rows[] = {
        {"inside", {0, 0, 640, 480}, {0, 0, 320, 240}, {0, 0, 640, 480}, {0, 0, 320, 240}},
        {"past the right", {0, 0, 640, 480}, {924, 0, 1124, 240}, {0, 0, 320, 480}, {924, 0, 1024, 240}},
        {"past the bottom", {0, 0, 640, 480}, {0, 668, 320, 908}, {0, 0, 640, 200}, {0, 668, 320, 768}},
        {"past the left and top", {0, 0, 640, 480}, {-160, -120, 160, 120}, {320, 240, 640, 480}, {0, 0, 160, 120}},
        {"past every edge", {0, 0, 100, 100}, {-1024, -768, 2048, 1536}, {33, 33, 67, 67}, {0, 0, 1024, 768}},
        {"wholly right", {0, 0, 640, 480}, {1024, 0, 1324, 240}, {}, {}},
        {"wholly above", {0, 0, 640, 480}, {0, -300, 320, -1}, {}, {}},
        {"empty source", {0, 0, 0, 480}, {0, 0, 320, 240}, {}, {}},
        {"empty destination", {0, 0, 640, 480}, {10, 10, 10, 240}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RECT s = row.source, d = row.destination;
        ClipToSize(surface, &s, &d);
        EXPECT_TRUE(EqualRect(&s, &row.clippedSource)) << s.left << "," << s.top << "," << s.right << "," << s.bottom;
        EXPECT_TRUE(EqualRect(&d, &row.clippedDestination)) << d.left << "," << d.top << "," << d.right << "," << d.bottom;
    }
    RECT s = {0, 0, 1, 1}, d = {0, 0, 1, 1};
    // The surface form of the clip rejects a null surface before it looks at the rectangles.
    EXPECT_EQ(E_POINTER, ClipToSurface(nullptr, &s, &d));
}

// Before AdviseNotify, PresentImage and InitializeDevice fail, while StartPresenting already
// succeeds. After it, the notify holds the presenter's own device.
TEST_F(VMR9PresenterTest, RendererProtocolRefusals)
{
    VMR9AllocationInfo info = AllocationInfo(320, 240);
    DWORD buffers = 1;
    // Nothing to present before the renderer has advised its notify interface.
    EXPECT_EQ(E_FAIL, m_presenter->PresentImage(VMR9_PRESENTER_USER_ID, nullptr));
    EXPECT_EQ(E_FAIL, m_presenter->InitializeDevice(VMR9_PRESENTER_USER_ID, &info, &buffers));
    EXPECT_EQ(S_OK, m_presenter->StartPresenting(VMR9_PRESENTER_USER_ID));
    EXPECT_EQ(S_OK, m_presenter->AdviseNotify(&m_notify));
    EXPECT_EQ(m_presenter->GetDevice(), m_notify.device);

    EXPECT_EQ(E_POINTER, m_presenter->PresentImage(VMR9_PRESENTER_USER_ID, nullptr));
    EXPECT_EQ(E_POINTER, Present(nullptr));
    EXPECT_EQ(E_POINTER, m_presenter->InitializeDevice(VMR9_PRESENTER_USER_ID, nullptr, &buffers));
    buffers = 0;
    EXPECT_EQ(E_INVALIDARG, m_presenter->InitializeDevice(VMR9_PRESENTER_USER_ID, &info, &buffers));
    EXPECT_EQ(S_FALSE, m_presenter->Paint(TRUE)) << "no frame yet";

    // Fewer surfaces than asked, and a height given upside down.
    m_notify.give = 2;
    info.dwHeight = DWORD(-240);
    buffers = 3;
    ASSERT_EQ(S_OK, m_presenter->InitializeDevice(VMR9_PRESENTER_USER_ID, &info, &buffers));
    EXPECT_EQ(2u, buffers);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(E_POINTER, m_presenter->GetSurface(VMR9_PRESENTER_USER_ID, 0, 0, nullptr));
    EXPECT_NE(nullptr, Surface(1));
    // Indexes from the returned count upward are refused.
    EXPECT_EQ(E_FAIL, m_presenter->GetSurface(VMR9_PRESENTER_USER_ID, 2, 0, &surface));
    EXPECT_EQ(E_FAIL, m_presenter->GetSurface(VMR9_PRESENTER_USER_ID, 5, 0, &surface));
    LONG w = 0, h = 0, ax = 0, ay = 0;
    EXPECT_EQ(S_OK, m_presenter->GetNativeVideoSize(&w, &h, &ax, &ay));
    EXPECT_EQ(320, w);
    EXPECT_EQ(240, h);
    // Null outputs are accepted and simply not written.
    EXPECT_EQ(S_OK, m_presenter->GetNativeVideoSize(nullptr, nullptr, nullptr, nullptr));
    RECT source = {}, destination = {1, 1, 1, 1};
    EXPECT_EQ(S_OK, m_presenter->GetVideoPosition(&source, &destination));
    EXPECT_EQ(240, source.bottom);
    EXPECT_EQ(E_NOTIMPL, m_presenter->SetVideoPosition(&source, &destination));

    // After the renderer let the surfaces go, their entries are empty.
    EXPECT_EQ(S_OK, m_presenter->TerminateDevice(VMR9_PRESENTER_USER_ID));
    EXPECT_EQ(E_FAIL, m_presenter->GetSurface(VMR9_PRESENTER_USER_ID, 0, 0, &surface));
    EXPECT_EQ(nullptr, surface);
    EXPECT_EQ(S_OK, m_presenter->StopPresenting(VMR9_PRESENTER_USER_ID));
}

// A window handle that fails still hands out an object through the out pointer, and its single
// reference belongs to the caller.
TEST_F(VMR9PresenterTest, FactoryHandsOverTheObjectEvenWhenItFails)
{
    EXPECT_EQ(E_POINTER, CreateVMR9AllocatorPresenter(m_window, nullptr));
    IVMRAllocatorPresenter* made = reinterpret_cast<IVMRAllocatorPresenter*>(1);
    EXPECT_EQ(E_INVALIDARG, CreateVMR9AllocatorPresenter(reinterpret_cast<HWND>(0x7FFF0), &made));
    ASSERT_NE(nullptr, made) << "the caller releases a failed presenter";
    EXPECT_EQ(0u, made->Release());

    // A system without the renderer: said when the presenter is made, not at the first graph.
    const CLSID missing = {0x0badc0de, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 1}};
    HRESULT hr = S_OK;
    auto* presenter = new CVMR9AllocatorPresenter(m_window, &hr, missing);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, hr);
    EXPECT_EQ(0u, presenter->Release());

    ASSERT_EQ(S_OK, CreateVMR9AllocatorPresenter(m_window, &made));
    IBaseFilter* renderer = nullptr;
    EXPECT_EQ(E_POINTER, made->CreateRenderer(nullptr));
    ASSERT_EQ(S_OK, made->CreateRenderer(&renderer));
    // A count of 0 on the renderer shows it held no reference of its own to itself once its
    // allocator was released.
    EXPECT_EQ(0u, renderer->Release()) << "the renderer let go of its allocator as it went";
    EXPECT_EQ(0u, made->Release());
}

TEST_F(VMR9PresenterTest, EveryInterfaceSharesOneIdentityAndCount)
{
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(S_OK, m_presenter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first)));
    ASSERT_EQ(S_OK, m_presenter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)));
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IVMRAllocatorPresenter*>(m_presenter)), first);
    // The creator holds one reference, the two queries add two, and this AddRef adds one, which
    // makes 4.
    EXPECT_EQ(4u, first->AddRef()) << "one for the creator, two for the queries, one here";
    first->Release();

    IVMRImagePresenter9* presenter = nullptr;
    ASSERT_EQ(S_OK, m_presenter->QueryInterface(IID_IVMRImagePresenter9, reinterpret_cast<void**>(&presenter)));
    IUnknown* back = nullptr;
    ASSERT_EQ(S_OK, presenter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(first, back);
    // The 4 is the creator, first, second and back, after the query through IVMRImagePresenter9 is
    // released.
    EXPECT_EQ(4u, presenter->Release());
    back->Release();
    second->Release();
    // The one left is the creator's, which TearDown releases.
    EXPECT_EQ(1u, first->Release());

    // The pointer starts non-null to show that a failed query clears it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, m_presenter->QueryInterface(IID_IBaseFilter, &none));
    EXPECT_EQ(nullptr, none);
}

TEST_F(VMR9PresenterTest, LostDeviceIsBuiltAgainAndFramesGoOn)
{
    IDirect3DSurface9* frame = Connect(320, 240);
    ASSERT_NE(nullptr, frame);
    SetWindowRects({0, 0, 400, 300});
    ShowLiveMessage();
    IDirect3DDevice9* const old = m_presenter->GetDevice();
    // The extra reference keeps the old device alive, so the new one cannot reuse its address and
    // the comparison below stays meaningful.
    old->AddRef();

    // The next present loses the device. The presenter builds a new one and tells the renderer
    // once through the notify, which records the device.
    m_presenter->loseNext = 1;
    EXPECT_EQ(S_OK, Present(frame));
    EXPECT_EQ(1, m_notify.changes);
    EXPECT_NE(old, m_presenter->GetDevice());
    EXPECT_EQ(m_presenter->GetDevice(), m_notify.device);
    old->Release();

    // The renderer allocated again on the new device (its answer to ChangeD3DDevice).
    IDirect3DSurface9* renewed = Surface(0);
    ASSERT_NE(nullptr, renewed);
    // The fake notify allocated fresh surfaces on the new device, so surface 0 is a different
    // object.
    EXPECT_NE(frame, renewed);
    Fill(renewed, nullptr, kNavy);
    EXPECT_NE(nullptr, m_presenter->Messages()->GetThreadHandle()) << "the message thread runs again";
    EXPECT_NE(nullptr, m_presenter->Subtitles()->GetThreadHandle());
    SettleAndPresent(m_presenter->Messages(), renewed);
    const BackBuffer bb = Read();
    EXPECT_EQ(kNavy, bb.At(200, 200));
    EXPECT_GT(bb.Count({0, 0, 200, 80}, IsYellowish), 50) << "the message, rendered on the new device";
}

// A 640×360 frame in the 400×300 window. The message must appear in the top-left 200×80 and
// nowhere from row 100 down, and SetMessageVisible(FALSE) removes it at the next present.
TEST_F(VMR9PresenterTest, MessageShowsNearTheTopLeftCorner)
{
    IDirect3DSurface9* frame = Connect(640, 360);
    ASSERT_NE(nullptr, frame);
    Fill(frame, nullptr, kNavy);
    SetWindowRects({0, 0, 400, 300});
    ShowLiveMessage();
    SettleAndPresent(m_presenter->Messages(), frame);

    BackBuffer bb = Read();
    EXPECT_GT(bb.Count({0, 0, 200, 80}, IsYellowish), 50);
    EXPECT_EQ(0, bb.Count({0, 100, 400, 300}, IsYellowish));

    ASSERT_EQ(S_OK, m_presenter->SetMessageVisible(FALSE));
    ASSERT_EQ(S_OK, Present(frame));
    bb = Read();
    EXPECT_EQ(0, bb.Count({0, 0, 400, 300}, IsYellowish));
}

// The cue runs from 1 s to 2 s. At 1.5 s the text must be in the bottom band of the window and
// nowhere above row 180, and at 2.5 s it must be gone.
TEST_F(VMR9PresenterTest, SubtitleShowsNearTheBottomDuringItsCueOnly)
{
    zctest::TempFolder folder(L"presenter");
    const std::wstring path =
        folder.Write(L"cue.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nOn the air\r\n\r\n");
    SSubOpenParam param = {0x0000FFFF, 0, 1252, 23976, 1000};
    ISubPicProvider* provider = nullptr;
    ASSERT_EQ(S_OK, LoadSubtitleProvider(&provider, path.c_str(), &param));
    provider->AddRef();

    IDirect3DSurface9* frame = Connect(640, 360);
    ASSERT_NE(nullptr, frame);
    Fill(frame, nullptr, kNavy);
    SetWindowRects({0, 0, 400, 300});
    const SFontStyle style = BrightStyle();
    ASSERT_EQ(S_OK, m_presenter->SetSubtitleStyle(&style));
    ASSERT_EQ(S_OK, m_presenter->SetSubtitleProvider(provider));

    ASSERT_EQ(S_OK, m_presenter->SetSubtitleTime(1500 * kMs));
    SettleAndPresent(m_presenter->Subtitles(), frame);
    BackBuffer bb = Read();
    EXPECT_GT(bb.Count({0, 200, 400, 300}, IsYellowish), 50) << "near 90% of the height";
    EXPECT_EQ(0, bb.Count({0, 0, 400, 180}, IsYellowish));

    ASSERT_EQ(S_OK, m_presenter->SetSubtitleTime(2500 * kMs));
    SettleAndPresent(m_presenter->Subtitles(), frame);
    bb = Read();
    EXPECT_EQ(0, bb.Count({0, 0, 400, 300}, IsYellowish));

    // The presenter is detached from the provider before this test gives up its own reference.
    ASSERT_EQ(S_OK, m_presenter->SetSubtitleProvider(nullptr));
    provider->Release();
}

} // namespace
