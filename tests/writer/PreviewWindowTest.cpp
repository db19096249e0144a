// The writer's preview window on the display: where the picture goes, what closing and dragging
// do, when the window shows itself, and that a release on another thread leaves its paint nothing
// freed.
#include "CheckingHeap.h"
#include "WriterTestGraph.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr REFERENCE_TIME kFrame = 400000;
constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 240;
constexpr COLORREF kPicture = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// Everything posted to this thread before now has been dispatched.
bool PumpPending()
{
    const UINT marker = RegisterWindowMessageW(L"ZcPreviewTestMarker");
    bool seen = false;
    PostThreadMessageW(GetCurrentThreadId(), marker, 0, 0);
    const ULONGLONG deadline = GetTickCount64() + kWriterWaitMs;
    while (!seen && GetTickCount64() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr && msg.message == marker) {
                seen = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!seen)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return seen;
}

class PreviewReleaseTest : public ComTest {};

class PreviewTest : public ComTest {
protected:
    // The graph needs COM, which the base sets up first.
    void SetUp() override
    {
        ComTest::SetUp();
        m_graph = std::make_unique<WriterGraph>();
    }
    void TearDown() override
    {
        m_graph.reset();
        ComTest::TearDown();
    }

    // A writer whose video pin is connected, with an encoder that has a picture (or not).
    void Connect(bool withPicture = true)
    {
        ASSERT_TRUE(m_graph->Ready());
        m_graph->Writer()->makeEncoder = [withPicture](ZWriterInputPin* pin) -> ZStreamEncoder* {
            if (pin->ConnectionType().majortype != MEDIATYPE_Video)
                return nullptr;
            return new ZTestVideoEncoder(kPicture, withPicture);
        };
        m_video = m_graph->AddSource(RgbVideoType(kVideoWidth, kVideoHeight, kFrame), kVideoWidth * kVideoHeight * 4);
        ASSERT_TRUE(m_video);
        m_hwnd = Window().GetWindowHWND();
        ASSERT_TRUE(IsWindow(m_hwnd));
    }

    ZPreviewWindow& Window() { return m_graph->Writer()->PreviewWindow(); }
    IVideoWindow* VideoWindow()
    {
        IVideoWindow* vw = nullptr;
        m_graph->Writer()->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&vw));
        if (vw)
            vw->Release(); // the writer lives as long as the test
        return vw;
    }
    // Sizes the window so that its client area is width x height.
    void SetClientSize(int width, int height)
    {
        RECT rc = {0, 0, width, height};
        AdjustWindowRectEx(&rc, static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_EXSTYLE)));
        SetWindowPos(m_hwnd, nullptr, 100, 100, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    std::unique_ptr<WriterGraph> m_graph;
    CSamplePusher* m_video = nullptr;
    HWND m_hwnd = nullptr;
};

TEST(PreviewFit, KeepsTheAspectAndCentres)
{
    struct Case {
        RECT target;
        LONG srcWidth;
        LONG srcHeight;
        RECT expected;
    };
    const Case cases[] = {
        {{0, 0, 640, 240}, 320, 240, {160, 0, 480, 240}},   // wider target: full height, centred
        {{0, 0, 320, 480}, 320, 240, {0, 120, 320, 360}},   // taller target: full width, centred
        {{0, 0, 320, 240}, 320, 240, {0, 0, 320, 240}},     // same aspect: all of it
        {{0, 0, 100, 100}, 16, 9, {0, 22, 100, 78}},        // 100 / (16/9) = 56.25 -> 56
        {{10, 20, 650, 260}, 320, 240, {170, 20, 490, 260}},// the target's origin counts
        {{0, 0, 200, 100}, 50, 0, {50, 0, 150, 100}},       // no source height: aspect 1
        {{0, 0, 200, 0}, 320, 240, {0, -75, 200, 75}},      // no target height: aspect 1
    };
    for (const Case& c : cases) {
        const RECT got = FitPreviewRect(c.target, c.srcWidth, c.srcHeight);
        EXPECT_TRUE(EqualRect(&got, &c.expected))
            << c.srcWidth << "x" << c.srcHeight << " in " << c.target.right - c.target.left << "x"
            << c.target.bottom - c.target.top << ": got " << got.left << "," << got.top << "," << got.right << ","
            << got.bottom;
    }
}

TEST_F(PreviewTest, ConnectionSizesTheWindowAndAnswersBasicVideo)
{
    ASSERT_TRUE(m_graph->Ready());
    long w = 0, h = 0;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, VideoWindow()->GetWindowPosition(&w, &h, &w, &h)) << "no video pin yet";
    Connect();
    RECT client = {};
    GetClientRect(m_hwnd, &client);
    EXPECT_EQ(kVideoWidth, client.right);
    EXPECT_EQ(kVideoHeight, client.bottom);
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    wchar_t className[64] = {};
    GetClassNameW(m_hwnd, className, 64);
    EXPECT_STREQ(L"VideoRenderer", className);
    EXPECT_EQ(static_cast<LONG_PTR>(WS_POPUP | WS_THICKFRAME),
              GetWindowLongPtrW(m_hwnd, GWL_STYLE) & (WS_POPUP | WS_THICKFRAME | WS_CAPTION));

    IBasicVideo* video = nullptr;
    ASSERT_EQ(S_OK, m_graph->Writer()->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video)));
    EXPECT_EQ(S_OK, video->GetVideoSize(&w, &h));
    EXPECT_EQ(kVideoWidth, w);
    EXPECT_EQ(kVideoHeight, h);
    EXPECT_EQ(S_OK, video->IsUsingDefaultSource());
    EXPECT_EQ(S_OK, video->IsUsingDefaultDestination());
    long size = 0;
    EXPECT_EQ(E_NOTIMPL, video->GetCurrentImage(&size, nullptr));
    video->Release();
}

// The picture keeps its aspect inside the client area; the rest is left as it was.
TEST_F(PreviewTest, PaintFitsThePictureIntoTheClientArea)
{
    Connect();
    struct Case {
        int clientWidth;
        int clientHeight;
        RECT picture;
    };
    for (const Case c : {Case{640, 240, {160, 0, 480, 240}}, Case{320, 480, {0, 120, 320, 360}}}) {
        SetClientSize(c.clientWidth, c.clientHeight);
        RECT client = {};
        GetClientRect(m_hwnd, &client);
        ASSERT_EQ(c.clientWidth, client.right);
        ASSERT_EQ(c.clientHeight, client.bottom);
        Canvas canvas(c.clientWidth, c.clientHeight);
        EXPECT_EQ(0, SendMessageW(m_hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.Dc()), 0));
        const RECT& p = c.picture;
        const struct {
            int x;
            int y;
            COLORREF colour;
        } probes[] = {
            {p.left, p.top, kPicture},
            {p.right - 1, p.bottom - 1, kPicture},
            {(p.left + p.right) / 2, (p.top + p.bottom) / 2, kPicture},
            {p.left > 0 ? p.left - 1 : p.left, p.top > 0 ? p.top - 1 : p.top, p.left > 0 || p.top > 0 ? kWhite : kPicture},
            {p.right < c.clientWidth ? p.right : p.right - 1, p.bottom < c.clientHeight ? p.bottom : p.bottom - 1,
             p.right < c.clientWidth || p.bottom < c.clientHeight ? kWhite : kPicture},
        };
        for (const auto& probe : probes)
            EXPECT_EQ(probe.colour, canvas.At(probe.x, probe.y))
                << c.clientWidth << "x" << c.clientHeight << " at " << probe.x << "," << probe.y;
    }
    // The encoder paints from the mux thread, into the window's own DC.
    RunBounded("Paint on another thread", kWriterWaitMs, [&] { EXPECT_TRUE(Window().Paint()); });
}

TEST_F(PreviewTest, WithoutAPictureTheClientAreaIsBlack)
{
    ASSERT_TRUE(m_graph->Ready());
    m_hwnd = Window().GetWindowHWND();
    SetClientSize(64, 48);
    Canvas unconnected(64, 48);
    SendMessageW(m_hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(unconnected.Dc()), 0);
    EXPECT_TRUE(unconnected.All(kBlack)) << "no video pin";
    EXPECT_FALSE(Window().Paint());

    Connect(false);
    Canvas noPicture(kVideoWidth, kVideoHeight);
    SendMessageW(m_hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(noPicture.Dc()), 0);
    EXPECT_TRUE(noPicture.All(kBlack)) << "an encoder without a picture yet";
}

TEST_F(PreviewTest, CloseAsksToStopAndOnlyHides)
{
    Connect();
    ASSERT_EQ(S_OK, VideoWindow()->put_Visible(OATRUE));
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(m_hwnd));
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    ASSERT_TRUE(m_graph->WaitForEvent(EC_USERABORT));
    for (const GraphEvent& e : m_graph->Events()) {
        if (e.code == EC_USERABORT) {
            EXPECT_EQ(0, e.param1);
            EXPECT_EQ(0, e.param2);
        }
    }
}

TEST_F(PreviewTest, ThePictureDragsTheWindow)
{
    Connect();
    SetClientSize(kVideoWidth, kVideoHeight);
    ASSERT_EQ(S_OK, VideoWindow()->put_Visible(OATRUE));
    RECT window = {};
    GetWindowRect(m_hwnd, &window);
    POINT inside = {kVideoWidth / 2, kVideoHeight / 2};
    ClientToScreen(m_hwnd, &inside);
    EXPECT_EQ(HTCAPTION, SendMessageW(m_hwnd, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)));
    // The frame still sizes the window.
    const LRESULT edge = SendMessageW(m_hwnd, WM_NCHITTEST, 0, MAKELPARAM(window.left, (window.top + window.bottom) / 2));
    EXPECT_NE(HTCAPTION, edge);
    EXPECT_NE(HTCLIENT, edge);
}

TEST_F(PreviewTest, AHiddenCursorIsHiddenOverTheWindow)
{
    Connect();
    const LPARAM overClient = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    ASSERT_EQ(S_OK, VideoWindow()->HideCursor(OATRUE));
    EXPECT_EQ(1, SendMessageW(m_hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hwnd), overClient));
    EXPECT_EQ(nullptr, GetCursor());
    ASSERT_EQ(S_OK, VideoWindow()->HideCursor(OAFALSE));
    SendMessageW(m_hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hwnd), overClient);
    EXPECT_NE(nullptr, GetCursor()) << "the class cursor again";
}

// Streaming shows the window when AutoShow is on, and leaves it alone when it is off.
TEST_F(PreviewTest, AutoShowAtTheStartOfStreaming)
{
    Connect();
    ASSERT_EQ(S_OK, VideoWindow()->put_AutoShow(OAFALSE));
    ASSERT_EQ(S_OK, m_graph->Pause());
    ASSERT_TRUE(PumpPending());
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    ASSERT_EQ(S_OK, m_graph->Stop());

    ASSERT_EQ(S_OK, VideoWindow()->put_AutoShow(OATRUE));
    ASSERT_EQ(S_OK, m_graph->Pause());
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(m_hwnd) != FALSE; }, kWriterWaitMs));
    ASSERT_EQ(S_OK, m_graph->Stop());
    EXPECT_TRUE(IsWindowVisible(m_hwnd)) << "stopping leaves the window as it is";
}

// The last release of a writer may come on another thread while the window's own thread paints
// it (a graph let go of on a thread of its own). The writer's video pin is still connected at the
// end (its source let go of its side only), so a paint reaches for the pin, its encoder and its
// picture; under the checking heap whatever the release freed faults when read.
TEST_F(PreviewReleaseTest, APaintWhileAnotherThreadReleasesTheWriterReadsNothingFreed)
{
    zctest::CheckingHeap heap;
    const CMediaType type = RgbVideoType(kVideoWidth, kVideoHeight, kFrame);
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        ZTestWriter* writer = ZTestWriter::Create();
        ASSERT_TRUE(writer);
        writer->makeEncoder = [](ZWriterInputPin*) -> ZStreamEncoder* { return new ZTestVideoEncoder(kPicture); };
        CSamplePusher* source = CSamplePusher::Create(type, kVideoWidth * kVideoHeight * 4);
        ASSERT_TRUE(source);
        ASSERT_EQ(S_OK, source->OutputPin()->Connect(writer->GetPin(0), &type));
        ASSERT_EQ(S_OK, source->OutputPin()->Disconnect());
        const HWND hwnd = writer->PreviewWindow().GetWindowHWND();
        ASSERT_TRUE(IsWindow(hwnd));

        HANDLE painting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> released{false};
        std::thread release([&] {
            WaitForSingleObject(painting, kWriterWaitMs);
            writer->Release();
            released = true;
        });
        // As the window's thread does: paints and dispatches what comes.
        Canvas canvas(32, 24);
        const ULONGLONG deadline = GetTickCount64() + kWriterWaitMs;
        while (!released && GetTickCount64() < deadline) {
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.Dc()), 0);
            SetEvent(painting);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
        }
        release.join();
        CloseHandle(painting);
        EXPECT_TRUE(released) << "the release did not end";
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }, kWriterWaitMs)) << "its thread closes the window";
        source->Release();
    }
    EXPECT_EQ(0, zctest::CheckingHeap::Unchecked());
}

} // namespace
