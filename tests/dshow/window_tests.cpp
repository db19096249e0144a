// The video window and control classes on real windows of the display: a control object sits on
// a fake renderer whose pin a fake source has connected, and the window state is read back with
// Win32.
#include "CFakeRenderer.h"
#include "CFakeVideoSource.h"
#include "DsTestSupport.h"

#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 5000;
constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 240;
// REFERENCE_TIME counts 100-ns units, so 400000 is 0.04 s per frame, the exact value
// get_AvgTimePerFrame is expected to report after connection.
constexpr REFERENCE_TIME kFrameTime = 400000;

// A window and its video: the pin is the renderer's, the rectangles and format are kept here.
class CTestVideoWindow : public CBaseControlWindow, public CBaseControlVideo {
public:
    // Both bases get the same filter, lock and outer unknown, and share one phr, so either base
    // can report a construction failure into the caller's HRESULT.
    CTestVideoWindow(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBaseControlWindow(pFilter, pLock, NAME("Test video window"), pFilter->GetOwner(), phr),
          CBaseControlVideo(pFilter, pLock, NAME("Test basic video"), pFilter->GetOwner(), phr)
    {
    }
    // Lets the window go before the bases are destroyed, so the window can no longer reach a dying
    // object; TearDown checks that the HWND is gone right after delete.
    ~CTestVideoWindow() override { DoneWithWindow(); }

    // All three IUnknown methods go to the owner reached through the window base; this settles the
    // ambiguity between the two bases and gives both control interfaces one identity and one
    // reference count.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return CBaseControlWindow::GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return CBaseControlWindow::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CBaseControlWindow::GetOwner()->Release(); }
    // Both bases can answer dispatch-family queries, so only the two basic-video IIDs go to the
    // video base and every other IID, IDispatch included, is answered by the window base.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2)
            return CBaseControlVideo::NonDelegatingQueryInterface(riid, ppv);
        return CBaseControlWindow::NonDelegatingQueryInterface(riid, ppv);
    }

    // Call after the pins connect and before CompleteConnect, as Connect does; the format must be
    // stored first because VideoRect, and so both default rectangles, read it.
    void Bind(CBasePin* pin, const CMediaType& mt)
    {
        m_format = mt;
        SetControlWindowPin(pin);
        SetControlVideoPin(pin);
        SetDefaultSourceRect();
        SetDefaultTargetRect();
    }

    // The popup style carries no WS_VISIBLE, so the window is created hidden; CS_HREDRAW and
    // CS_VREDRAW repaint the whole client area whenever its size changes.
    LPCTSTR GetClassWindowStyles(DWORD* pClassStyles, DWORD* pWindowStyles, DWORD* pWindowStylesEx) override
    {
        *pClassStyles = CS_HREDRAW | CS_VREDRAW;
        *pWindowStyles = WS_POPUP | WS_THICKFRAME;
        *pWindowStylesEx = 0;
        return TEXT("ZcDsTestVideoWindow");
    }
    // With the 320 by 240 format this is {0, 0, 320, 240}, the client size expected once
    // CompleteConnect has run.
    RECT GetDefaultRect() override { return VideoRect(); }

    // The setters below store any rectangle unchecked, so every E_INVALIDARG seen for bad
    // rectangles must come from the base class before these are called.
    HRESULT SetDefaultTargetRect() override { m_target = VideoRect(); return S_OK; }
    // S_OK only while the stored rectangle equals the video rectangle; before a format is bound
    // both are all zero.
    HRESULT IsDefaultTargetRect() override { RECT rc = VideoRect(); return EqualRect(&rc, &m_target) ? S_OK : S_FALSE; }
    HRESULT SetTargetRect(RECT* rc) override { m_target = *rc; return S_OK; }
    HRESULT GetTargetRect(RECT* rc) override { *rc = m_target; return S_OK; }
    HRESULT SetDefaultSourceRect() override { m_source = VideoRect(); return S_OK; }
    HRESULT IsDefaultSourceRect() override { RECT rc = VideoRect(); return EqualRect(&rc, &m_source) ? S_OK : S_FALSE; }
    HRESULT SetSourceRect(RECT* rc) override { m_source = *rc; return S_OK; }
    HRESULT GetSourceRect(RECT* rc) override { *rc = m_source; return S_OK; }
    // GetCurrentImage passes this E_NOTIMPL through once connected.
    HRESULT GetStaticImage(long*, long*) override { return E_NOTIMPL; }
    VIDEOINFOHEADER* GetVideoFormat() override
    {
        // Only FORMAT_VideoInfo blocks are read as VIDEOINFOHEADER; any other format type gives
        // null, which VideoRect turns into an empty rectangle.
        return m_format.formattype == FORMAT_VideoInfo ? reinterpret_cast<VIDEOINFOHEADER*>(m_format.pbFormat) : nullptr;
    }
    // Counts every rectangle change the base reports, so m_updates can be checked to be above
    // zero.
    HRESULT OnUpdateRectangles() override { ++m_updates; return S_OK; }
    // kHandledAWhile runs whileHandling inside the object, as a long paint would.
    LRESULT OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        // Only this private message, and only with a hook set, bypasses the base; every other
        // message, and this one without a hook, takes the base's handling.
        if (uMsg == kHandledAWhile && whileHandling) {
            whileHandling();
            return 0;
        }
        return CBaseControlWindow::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    }

    // An id in the WM_APP range, so it cannot clash with system messages the base handles.
    static constexpr UINT kHandledAWhile = WM_APP + 7;
    int m_updates = 0;
    // Runs on the window's thread, inside the message dispatch that delivered kHandledAWhile.
    std::function<void()> whileHandling;

private:
    // Built from the bound format's biWidth and biHeight, e.g. 320 and 240 give {0, 0, 320, 240}.
    RECT VideoRect()
    {
        RECT rc = {0, 0, 0, 0};
        if (const VIDEOINFOHEADER* f = GetVideoFormat())
            SetRect(&rc, 0, 0, f->bmiHeader.biWidth, f->bmiHeader.biHeight);
        return rc;
    }

    CMediaType m_format;
    RECT m_target = {};
    RECT m_source = {};
};

// SetUp builds an unconnected graph and the window object with its HWND; Connect is left to each
// test, so the unconnected state can be checked first.
class VideoWindowTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_graph)),
                  S_OK);
        FakeSourceConfig src;
        src.width = kVideoWidth;
        src.height = kVideoHeight;
        src.frameTime = kFrameTime;
        m_source = CFakeVideoSource::Create(src);
        m_sink = CFakeRenderer::Create(FakeRendererConfig{});
        ASSERT_TRUE(m_source && m_sink);
        ASSERT_EQ(m_graph->AddFilter(m_source, L"source"), S_OK);
        ASSERT_EQ(m_graph->AddFilter(m_sink, L"sink"), S_OK);
        HRESULT hr = S_OK;
        // The object wraps the sink filter and the fixture's lock; it is deleted in TearDown
        // rather than released.
        m_window = new CTestVideoWindow(m_sink, &m_lock, &hr);
        // PrepareWindow creates the HWND on this thread, so only this thread's message pumping
        // serves it.
        ASSERT_EQ(m_window->PrepareWindow(), S_OK);
        m_hwnd = m_window->GetWindowHWND();
        ASSERT_TRUE(IsWindow(m_hwnd));
        // Plain casts to the object's own interfaces take no reference, so TearDown releases
        // neither pointer.
        m_vw = static_cast<IVideoWindow*>(m_window);
        m_bv = static_cast<IBasicVideo2*>(m_window);
    }

    void Connect()
    {
        IPin* out = FindPinByDirection(m_source, PINDIR_OUTPUT);
        IPin* in = FindPinByDirection(m_sink, PINDIR_INPUT);
        ASSERT_TRUE(out && in);
        // No media type is given, so the pins agree on one themselves; the agreed type is read
        // back from the input pin below.
        ASSERT_EQ(m_graph->ConnectDirect(out, in, nullptr), S_OK);
        AM_MEDIA_TYPE mt = {};
        ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
        // Bind copies the type into m_format, so the block can be freed straight after.
        m_window->Bind(m_sink->GetPin(0), *reinterpret_cast<CMediaType*>(&mt));
        FreeMediaType(mt);
        // The pins found above are released once the connection is made.
        out->Release();
        in->Release();
        // Runs after Bind so the window can size itself to the stored format.
        m_window->CompleteConnect();
    }

    void TearDown() override
    {
        // The window object goes first, while the graph and the sink it wraps are still alive.
        delete m_window;
        if (m_hwnd) {
            EXPECT_FALSE(IsWindow(m_hwnd));
        }
        if (m_graph)
            m_graph->Release();
        if (m_source)
            m_source->Release();
        if (m_sink)
            m_sink->Release();
        ComTest::TearDown();
    }

    RECT ClientRect()
    {
        RECT rc = {};
        GetClientRect(m_hwnd, &rc);
        return rc;
    }

    IGraphBuilder* m_graph = nullptr;
    CFakeVideoSource* m_source = nullptr;
    CFakeRenderer* m_sink = nullptr;
    CCritSec m_lock;
    CTestVideoWindow* m_window = nullptr;
    HWND m_hwnd = nullptr;
    IVideoWindow* m_vw = nullptr;
    IBasicVideo2* m_bv = nullptr;
};

// A plain window of this thread (an owner or a message drain).
HWND MakePlainWindow(DWORD style, HWND parent = nullptr)
{
    // A STATIC window made on the calling thread, so messages posted to it land in this thread's
    // queue, where PeekMessage can find them.
    return CreateWindowExW(0, L"STATIC", L"", style, 50, 60, 500, 400, parent, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

// Before any connection every listed call, reading or writing, answers VFW_E_NOT_CONNECTED.
TEST_F(VideoWindowTest, EverythingWaitsForTheConnection)
{
    long value = 0;
    long l = 0, t = 0, w = 0, h = 0;
    struct Case {
        const char* call;
        // Each lambda captures its output variables by reference, so the table needs no storage of
        // its own.
        std::function<HRESULT()> run;
    };
    const Case cases[] = {
        {"get_Visible", [&] { return m_vw->get_Visible(&value); }},
        {"put_Visible", [&] { return m_vw->put_Visible(OATRUE); }},
        {"put_Owner", [&] { return m_vw->put_Owner(0); }},
        {"GetWindowPosition", [&] { return m_vw->GetWindowPosition(&l, &t, &w, &h); }},
        {"SetWindowForeground", [&] { return m_vw->SetWindowForeground(OATRUE); }},
        {"GetVideoSize", [&] { return m_bv->GetVideoSize(&w, &h); }},
        {"get_SourceLeft", [&] { return m_bv->get_SourceLeft(&value); }},
        {"SetDestinationPosition", [&] { return m_bv->SetDestinationPosition(0, 0, 10, 10); }},
        {"GetCurrentImage", [&] { return m_bv->GetCurrentImage(&value, nullptr); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VFW_E_NOT_CONNECTED, c.run()) << c.call;
    // Nothing so far, not even put_Visible, has shown the window.
    EXPECT_FALSE(IsWindowVisible(m_hwnd)) << "created hidden";
}

TEST_F(VideoWindowTest, ConnectionSizesTheClientAreaToTheVideo)
{
    Connect();
    const RECT client = ClientRect();
    EXPECT_EQ(kVideoWidth, client.right);
    EXPECT_EQ(kVideoHeight, client.bottom);
    // Sizing to the video does not show the window.
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
    // The window's own position is left alone.
    long l = 0, t = 0, w = 0, h = 0;
    // Only the client size changes; the window stays at 0, 0.
    ASSERT_EQ(S_OK, m_vw->GetWindowPosition(&l, &t, &w, &h));
    EXPECT_EQ(0, l);
    EXPECT_EQ(0, t);
}

TEST_F(VideoWindowTest, PositionAndSizeAreTheWindowsRectangle)
{
    Connect();
    // Left, top, width and height, not left, top, right, bottom.
    ASSERT_EQ(S_OK, m_vw->SetWindowPosition(40, 30, 300, 200));
    long l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(S_OK, m_vw->GetWindowPosition(&l, &t, &w, &h));
    EXPECT_EQ(40, l);
    EXPECT_EQ(30, t);
    EXPECT_EQ(300, w);
    EXPECT_EQ(200, h);

    EXPECT_EQ(S_OK, m_vw->put_Left(70));
    EXPECT_EQ(S_OK, m_vw->put_Top(80));
    EXPECT_EQ(S_OK, m_vw->put_Width(250));
    EXPECT_EQ(S_OK, m_vw->put_Height(150));
    RECT rc = {};
    GetWindowRect(m_hwnd, &rc);
    EXPECT_EQ(70, rc.left);
    EXPECT_EQ(80, rc.top);
    EXPECT_EQ(250, rc.right - rc.left);
    EXPECT_EQ(150, rc.bottom - rc.top);
    EXPECT_EQ(S_OK, m_vw->get_Width(&w));
    EXPECT_EQ(250, w);
    // A negative width is refused.
    EXPECT_EQ(E_INVALIDARG, m_vw->put_Width(-1));
    // The window is neither minimised nor maximised, so its restore rectangle still has the width
    // of 250 set above.
    EXPECT_EQ(S_OK, m_vw->GetRestorePosition(&l, &t, &w, &h));
    EXPECT_EQ(250, w);
}

TEST_F(VideoWindowTest, StylesVisibilityAndState)
{
    Connect();
    // Each of these bits, added to an otherwise valid popup style, makes put_WindowStyle refuse
    // the whole style.
    for (const DWORD refused : {static_cast<DWORD>(WS_DISABLED), static_cast<DWORD>(WS_MINIMIZE),
                                static_cast<DWORD>(WS_MAXIMIZE), static_cast<DWORD>(WS_HSCROLL),
                                static_cast<DWORD>(WS_VSCROLL)})
        EXPECT_EQ(E_INVALIDARG, m_vw->put_WindowStyle(static_cast<long>(WS_POPUP | refused))) << std::hex << refused;
    EXPECT_EQ(S_OK, m_vw->put_WindowStyle(static_cast<long>(WS_POPUP | WS_CAPTION)));
    long style = 0;
    EXPECT_EQ(S_OK, m_vw->get_WindowStyle(&style));
    EXPECT_EQ(static_cast<DWORD>(WS_CAPTION), static_cast<DWORD>(style) & WS_CAPTION);
    EXPECT_EQ(0u, static_cast<DWORD>(style) & WS_VISIBLE) << "a style change does not show the window";

    long state = -1;
    EXPECT_EQ(S_OK, m_vw->get_WindowState(&state));
    // A hidden window reports SW_HIDE as its state; after put_Visible(OATRUE) it reports SW_SHOW.
    EXPECT_EQ(SW_HIDE, state);
    // Only OATRUE and OAFALSE are accepted; 5 is refused.
    EXPECT_EQ(E_INVALIDARG, m_vw->put_Visible(5));
    EXPECT_EQ(S_OK, m_vw->put_Visible(OATRUE));
    EXPECT_TRUE(IsWindowVisible(m_hwnd));
    long visible = 0;
    EXPECT_EQ(S_OK, m_vw->get_Visible(&visible));
    EXPECT_EQ(OATRUE, visible);
    EXPECT_EQ(S_OK, m_vw->get_WindowState(&state));
    EXPECT_EQ(SW_SHOW, state);
    EXPECT_EQ(S_OK, m_vw->put_Visible(OAFALSE));
    EXPECT_FALSE(IsWindowVisible(m_hwnd));

    EXPECT_EQ(S_OK, m_vw->put_WindowStyleEx(WS_EX_TOOLWINDOW));
    long exStyle = 0;
    EXPECT_EQ(S_OK, m_vw->get_WindowStyleEx(&exStyle));
    EXPECT_EQ(static_cast<DWORD>(WS_EX_TOOLWINDOW), static_cast<DWORD>(exStyle) & WS_EX_TOOLWINDOW);
}

TEST_F(VideoWindowTest, StoredSettingsRoundTrip)
{
    Connect();
    struct Case {
        const char* name;
        std::function<HRESULT(long)> put;
        std::function<HRESULT(long*)> get;
        long initial;
        long set;
        bool onlyOABool;
    };
    // onlyOABool marks the boolean settings, for which 2 must be refused; BorderColor is a colour
    // and accepts any value.
    const Case cases[] = {
        {"AutoShow", [&](long v) { return m_vw->put_AutoShow(v); }, [&](long* v) { return m_vw->get_AutoShow(v); },
         OATRUE, OAFALSE, true},
        {"BackgroundPalette", [&](long v) { return m_vw->put_BackgroundPalette(v); },
         [&](long* v) { return m_vw->get_BackgroundPalette(v); }, OAFALSE, OATRUE, true},
        {"HideCursor", [&](long v) { return m_vw->HideCursor(v); }, [&](long* v) { return m_vw->IsCursorHidden(v); },
         OAFALSE, OATRUE, true},
        {"BorderColor", [&](long v) { return m_vw->put_BorderColor(v); },
         [&](long* v) { return m_vw->get_BorderColor(v); }, 0, 0x00123456, false},
    };
    for (const Case& c : cases) {
        // A sentinel no setting starts at, so a get that writes nothing is caught by the
        // comparison with initial.
        long value = -7;
        EXPECT_EQ(S_OK, c.get(&value)) << c.name;
        EXPECT_EQ(c.initial, value) << c.name;
        EXPECT_EQ(S_OK, c.put(c.set)) << c.name;
        EXPECT_EQ(S_OK, c.get(&value)) << c.name;
        EXPECT_EQ(c.set, value) << c.name;
        if (c.onlyOABool) {
            EXPECT_EQ(E_INVALIDARG, c.put(2)) << c.name;
        }
        EXPECT_EQ(E_POINTER, c.get(nullptr)) << c.name;
    }
    // The object's own accessors agree with the last values put through the interface.
    EXPECT_TRUE(m_window->CursorHidden());
    EXPECT_FALSE(m_window->IsAutoShowEnabled());

    // A caption with non-ASCII text checks that the BSTR comes back unchanged; both strings are
    // freed afterwards.
    BSTR caption = SysAllocString(L"Vorschau 미리보기");
    EXPECT_EQ(S_OK, m_vw->put_Caption(caption));
    BSTR back = nullptr;
    EXPECT_EQ(S_OK, m_vw->get_Caption(&back));
    EXPECT_STREQ(caption, back);
    SysFreeString(caption);
    SysFreeString(back);

    long full = 0;
    EXPECT_EQ(E_NOTIMPL, m_vw->get_FullScreenMode(&full));
    EXPECT_EQ(E_NOTIMPL, m_vw->put_FullScreenMode(OATRUE));
    long w = 0, h = 0;
    // The ideal image size is refused while the filter is stopped.
    EXPECT_EQ(VFW_E_WRONG_STATE, m_vw->GetMaxIdealImageSize(&w, &h)) << "the filter is stopped";
}

TEST_F(VideoWindowTest, AnOwnerMakesItAChild)
{
    Connect();
    const HWND owner = MakePlainWindow(WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(owner);
    // Setting an owner makes the window its child: WS_CHILD replaces WS_POPUP.
    ASSERT_EQ(S_OK, m_vw->put_Owner(reinterpret_cast<OAHWND>(owner)));
    EXPECT_EQ(owner, GetParent(m_hwnd));
    LONG_PTR style = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & WS_POPUP);
    OAHWND got = 0;
    EXPECT_EQ(S_OK, m_vw->get_Owner(&got));
    EXPECT_EQ(reinterpret_cast<OAHWND>(owner), got);

    // Positions are now the owner's client coordinates.
    ASSERT_EQ(S_OK, m_vw->SetWindowPosition(10, 20, 100, 80));
    long l = 0, t = 0, w = 0, h = 0;
    EXPECT_EQ(S_OK, m_vw->GetWindowPosition(&l, &t, &w, &h));
    EXPECT_EQ(10, l);
    EXPECT_EQ(20, t);
    RECT inOwner = {};
    GetWindowRect(m_hwnd, &inOwner);
    // Converts both corners of the screen rectangle into the owner's client coordinates.
    MapWindowPoints(HWND_DESKTOP, owner, reinterpret_cast<POINT*>(&inOwner), 2);
    EXPECT_EQ(10, inOwner.left);
    EXPECT_EQ(20, inOwner.top);

    // Clearing the owner turns the window back into a popup with no parent.
    ASSERT_EQ(S_OK, m_vw->put_Owner(0));
    style = GetWindowLongPtrW(m_hwnd, GWL_STYLE);
    EXPECT_FALSE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_NE(owner, GetParent(m_hwnd));
    // The interface refuses this value as an owner.
    EXPECT_EQ(E_INVALIDARG, m_vw->put_Owner(static_cast<OAHWND>(0x1234)));
    DestroyWindow(owner);
}

TEST_F(VideoWindowTest, InputGoesToTheMessageDrain)
{
    Connect();
    const HWND drain = MakePlainWindow(WS_POPUP);
    ASSERT_TRUE(drain);
    MSG msg;
    // Without a drain the window keeps its input.
    SendMessageW(m_hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    EXPECT_FALSE(PeekMessageW(&msg, drain, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));

    ASSERT_EQ(S_OK, m_vw->put_MessageDrain(reinterpret_cast<OAHWND>(drain)));
    struct Case {
        UINT message;
        bool drained;
    };
    // Mouse and keyboard messages are forwarded to the drain with their wParam and lParam
    // unchanged; WM_SETTEXT is handled by the window and not forwarded.
    for (const Case c : {Case{WM_LBUTTONDOWN, true}, Case{WM_MOUSEMOVE, true}, Case{WM_KEYDOWN, true},
                         Case{WM_CHAR, true}, Case{WM_SETTEXT, false}}) {
        SendMessageW(m_hwnd, c.message, 0x41, MAKELPARAM(7, 8));
        // Forwarded input is posted, so it shows up in this thread's queue for the drain window.
        const bool got = PeekMessageW(&msg, drain, c.message, c.message, PM_REMOVE) != FALSE;
        EXPECT_EQ(c.drained, got) << std::hex << c.message;
        if (got) {
            EXPECT_EQ(static_cast<WPARAM>(0x41), msg.wParam);
            EXPECT_EQ(MAKELPARAM(7, 8), msg.lParam);
        }
    }
    OAHWND got = 0;
    EXPECT_EQ(S_OK, m_vw->get_MessageDrain(&got));
    EXPECT_EQ(reinterpret_cast<OAHWND>(drain), got);
    // The drain is cleared before its window is destroyed.
    EXPECT_EQ(S_OK, m_vw->put_MessageDrain(0));
    DestroyWindow(drain);
}

TEST_F(VideoWindowTest, ForegroundRequestShowsTheWindowFromAnyThread)
{
    Connect();
    // Asked on another thread, carried out on the window's own.
    RunBounded("SetWindowForeground on a worker", kWaitMs,
               [&] { EXPECT_EQ(S_OK, m_vw->SetWindowForeground(OATRUE)); });
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(m_hwnd) != FALSE; }, kWaitMs));
    // Only OATRUE and OAFALSE are accepted.
    EXPECT_EQ(E_INVALIDARG, m_vw->SetWindowForeground(3));
}

TEST_F(VideoWindowTest, CloseHidesAndKeepsTheWindow)
{
    Connect();
    ASSERT_EQ(S_OK, m_vw->put_Visible(OATRUE));
    // WM_CLOSE hides the window but does not destroy it.
    SendMessageW(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(m_hwnd));
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
}

TEST_F(VideoWindowTest, DoneWithWindowFromAnotherThreadLeavesItToItsOwnThread)
{
    // No Connect is needed here; the window was created in SetUp.
    RunBounded("DoneWithWindow on a worker", kWaitMs, [&] { m_window->DoneWithWindow(); });
    EXPECT_EQ(nullptr, m_window->GetWindowHWND());
    // Once GWLP_USERDATA is zero, the window procedure can no longer find the object.
    EXPECT_EQ(0, GetWindowLongPtrW(m_hwnd, GWLP_USERDATA)) << "the window no longer reaches the object";
    // The HWND itself is destroyed only when this thread, the window's own, pumps its messages.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(m_hwnd); }, kWaitMs));
}

// Another thread lets the window go while the window's thread is handling one of its messages in
// the object: DoneWithWindow cuts the window loose at once but returns only after that handler, so
// that the object may go right after it.
TEST_F(VideoWindowTest, DoneWithWindowFromAnotherThreadWaitsForTheMessageBeingHandled)
{
    // Manual reset, so the event stays signalled and the later wait still sees a SetEvent made
    // during the first wait.
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker;
    bool cutLoose = false;
    bool returnedMeanwhile = true;
    // Runs on this thread inside the SendMessageW below, so the window is busy in the object the
    // whole time the worker calls DoneWithWindow.
    m_window->whileHandling = [&] {
        worker = std::thread([&] {
            m_window->DoneWithWindow();
            SetEvent(returned);
        });
        const ULONGLONG deadline = GetTickCount64() + kWaitMs;
        // Polls until the worker has cleared the window's user data or kWaitMs passes; cutLoose
        // keeps the outcome of the last check.
        while (!(cutLoose = GetWindowLongPtrW(m_hwnd, GWLP_USERDATA) == 0) && GetTickCount64() < deadline)
            Sleep(1);
        // Nothing ends the wait but our return: a while to show it does not end before.
        returnedMeanwhile = WaitForSingleObject(returned, 250) == WAIT_OBJECT_0;
    };
    SendMessageW(m_hwnd, CTestVideoWindow::kHandledAWhile, 0, 0);
    EXPECT_TRUE(cutLoose) << "the window still reaches the object";
    EXPECT_FALSE(returnedMeanwhile) << "DoneWithWindow returned while the object was handling a message";
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(returned, kWaitMs)) << "it returns once the handler has";
    // Joined before the event is closed and before the std::thread is destroyed, which would
    // terminate the program if it were still joinable.
    worker.join();
    CloseHandle(returned);
    EXPECT_EQ(nullptr, m_window->GetWindowHWND());
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(m_hwnd); }, kWaitMs));
}

TEST_F(VideoWindowTest, DispatchHasNoTypeInformation)
{
    IDispatch* dispatch = nullptr;
    // Asks the window base directly; this is the IDispatch the object's own
    // NonDelegatingQueryInterface would also hand out.
    ASSERT_EQ(S_OK, m_window->CBaseControlWindow::NonDelegatingQueryInterface(IID_IDispatch,
                                                                               reinterpret_cast<void**>(&dispatch)));
    UINT count = 7;
    EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    // A non-null sentinel that is never dereferenced, so the check below proves GetTypeInfo resets
    // the out pointer to null.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(DISP_E_BADINDEX, dispatch->GetTypeInfo(0, 0, &info));
    EXPECT_EQ(nullptr, info);
    LPOLESTR name = const_cast<LPOLESTR>(L"Visible");
    // DISPID 5 is a sentinel, overwritten with DISPID_UNKNOWN when the name is not found.
    DISPID id = 5;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
    EXPECT_EQ(DISPID_UNKNOWN, id);
    DISPPARAMS none = {};
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr));
    dispatch->Release();

    IBasicVideo2* video = nullptr;
    // This goes through the override, which sends IBasicVideo2 to the video base.
    EXPECT_EQ(S_OK, m_window->NonDelegatingQueryInterface(IID_IBasicVideo2, reinterpret_cast<void**>(&video)));
    ASSERT_TRUE(video);
    EXPECT_EQ(S_OK, video->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    video->Release();
}

TEST_F(VideoWindowTest, BasicVideoDescribesTheConnection)
{
    Connect();
    long w = 0, h = 0;
    ASSERT_EQ(S_OK, m_bv->GetVideoSize(&w, &h));
    EXPECT_EQ(kVideoWidth, w);
    EXPECT_EQ(kVideoHeight, h);
    EXPECT_EQ(S_OK, m_bv->get_VideoWidth(&w));
    EXPECT_EQ(kVideoWidth, w);
    REFTIME frame = 0;
    EXPECT_EQ(S_OK, m_bv->get_AvgTimePerFrame(&frame));
    // 400000 units of 100 ns is 0.04 s.
    EXPECT_DOUBLE_EQ(0.04, frame);
    long x = 0, y = 0;
    EXPECT_EQ(S_OK, m_bv->GetPreferredAspectRatio(&x, &y));
    // The ratio is the raw video size, 320 to 240, not reduced.
    EXPECT_EQ(kVideoWidth, x);
    EXPECT_EQ(kVideoHeight, y);
    long got = 0;
    // The connected format carries no palette.
    EXPECT_EQ(VFW_E_NO_PALETTE_AVAILABLE, m_bv->GetVideoPaletteEntries(0, 16, &got, nullptr));
    long size = 0;
    EXPECT_EQ(E_NOTIMPL, m_bv->GetCurrentImage(&size, nullptr)) << "the derived class's answer";
}

TEST_F(VideoWindowTest, SourceAndDestinationRectanglesAreChecked)
{
    Connect();
    EXPECT_EQ(S_OK, m_bv->IsUsingDefaultSource());
    EXPECT_EQ(S_OK, m_bv->IsUsingDefaultDestination());

    struct Case {
        const char* name;
        bool source;
        RECT rc; // left, top, right, bottom
        HRESULT expected;
    };
    // Sources must lie inside 0..320 by 0..240 with positive size; destinations may lie anywhere
    // but need positive width and height.
    const Case cases[] = {
        {"source inside the video", true, {10, 20, 110, 220}, S_OK},
        {"source the whole video", true, {0, 0, kVideoWidth, kVideoHeight}, S_OK},
        {"source left of the video", true, {-1, 0, 100, 100}, E_INVALIDARG},
        {"source past the right edge", true, {0, 0, kVideoWidth + 1, 100}, E_INVALIDARG},
        {"source past the bottom", true, {0, 0, 100, kVideoHeight + 1}, E_INVALIDARG},
        {"source without width", true, {50, 0, 50, 100}, E_INVALIDARG},
        {"destination anywhere", false, {-30, -40, 500, 600}, S_OK},
        {"destination without height", false, {0, 10, 100, 10}, E_INVALIDARG},
        {"destination upside down", false, {100, 0, 0, 100}, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        long l0 = 0, t0 = 0, w0 = 0, h0 = 0;
        // Stores the rectangle before the call, to prove that a refused call leaves it unchanged.
        c.source ? m_bv->GetSourcePosition(&l0, &t0, &w0, &h0) : m_bv->GetDestinationPosition(&l0, &t0, &w0, &h0);
        // The case's corners become a size: {10, 20, 110, 220} is 100 by 200, {50, 0, 50, 100} has
        // width 0 and {100, 0, 0, 100} has width -100.
        const long width = c.rc.right - c.rc.left;
        const long height = c.rc.bottom - c.rc.top;
        const HRESULT hr = c.source ? m_bv->SetSourcePosition(c.rc.left, c.rc.top, width, height)
                                    : m_bv->SetDestinationPosition(c.rc.left, c.rc.top, width, height);
        EXPECT_EQ(c.expected, hr) << c.name;
        long l = 0, t = 0, w = 0, h = 0;
        c.source ? m_bv->GetSourcePosition(&l, &t, &w, &h) : m_bv->GetDestinationPosition(&l, &t, &w, &h);
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(c.rc.left, l) << c.name;
            EXPECT_EQ(c.rc.top, t) << c.name;
            EXPECT_EQ(width, w) << c.name;
            EXPECT_EQ(height, h) << c.name;
        } else {
            EXPECT_TRUE(l == l0 && t == t0 && w == w0 && h == h0) << c.name << ": a refused rectangle changes nothing";
        }
    }

    // Single edges move the rectangle or change its size, checked the same way.
    ASSERT_EQ(S_OK, m_bv->SetSourcePosition(0, 0, 100, 100));
    // Moves the 100-wide rectangle to 50..150, keeping its width.
    EXPECT_EQ(S_OK, m_bv->put_SourceLeft(50));
    long value = 0;
    EXPECT_EQ(S_OK, m_bv->get_SourceWidth(&value));
    EXPECT_EQ(100, value) << "moving keeps the width";
    // 320 - 99 = 221, and 221 + 100 = 321 is past the right edge, so the move is refused.
    EXPECT_EQ(E_INVALIDARG, m_bv->put_SourceLeft(kVideoWidth - 99));
    EXPECT_EQ(S_OK, m_bv->put_SourceHeight(40));
    EXPECT_EQ(S_OK, m_bv->get_SourceHeight(&value));
    EXPECT_EQ(40, value);
    EXPECT_EQ(S_OK, m_bv->put_DestinationWidth(33));
    EXPECT_EQ(S_OK, m_bv->get_DestinationWidth(&value));
    EXPECT_EQ(33, value);
    // A zero height is refused for destinations as well.
    EXPECT_EQ(E_INVALIDARG, m_bv->put_DestinationHeight(0));

    // The single-edge changes left the source away from the video rectangle;
    // SetDefaultSourcePosition restores it.
    EXPECT_EQ(S_FALSE, m_bv->IsUsingDefaultSource());
    EXPECT_EQ(S_OK, m_bv->SetDefaultSourcePosition());
    EXPECT_EQ(S_OK, m_bv->IsUsingDefaultSource());
    EXPECT_EQ(S_FALSE, m_bv->IsUsingDefaultDestination());
    EXPECT_EQ(S_OK, m_bv->SetDefaultDestinationPosition());
    EXPECT_EQ(S_OK, m_bv->IsUsingDefaultDestination());
    EXPECT_GT(m_window->m_updates, 0) << "the derived class hears of every change";
}

} // namespace
