// The skin window on the test display: routing to controls, the host's share of the messages,
// hit testing, painting, regions, the shared tooltip and the window's life.
#include "SkinHarness.h"
#include "ZXSubTooltipWindow.h"
#include "ZXWindowMain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zctest;

namespace {

// The host's client area is 320 by 240 (420 - 100 and 340 - 100). That is why child skins are
// created at {0, 0, 320, 240} and the hit-test table below uses w = 320 and h = 240.
const RECT kHostRect = {100, 100, 420, 340};  // screen; the skin fills the host's client area

// Each test gets a fresh host and makes its skin on demand through MakeSkin. This lets a test
// choose a popup, a nested child or a plain child before the window exists.
class SkinWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real pointer away from our windows: a move the system makes up for the window under
        // it would reach the skin window, which reads the fake pointer.
        SetCursorPos(1270, 10);
        m_host = std::make_unique<SkinHost>(kHostRect);
    }
    void TearDown() override
    {
        // The skin is deleted before the host because it is the host's child or owned popup, and
        // its deletion is expected to undo what it did to the host, such as a window region.
        // Pumping afterwards drains whatever the test left queued.
        m_skin.reset();
        m_host.reset();
        PumpMessages();
    }

    // A skin window as a child of the host (or a popup owned by it) over its whole client area.
    ZXWindowMain* MakeSkin(bool popup = false, bool child = false)
    {
        // The popup and child flags are set on the object before Create. A popup is placed in
        // screen coordinates over kHostRect. A child takes the host's whole client rectangle {0,
        // 0, 320, 240} with id 1.
        m_skin = std::make_unique<ZXWindowMain>(nullptr);
        m_skin->m_bPopup = popup;
        m_skin->m_bChild = child;
        BOOL made = popup ? m_skin->Create(*m_host, kHostRect, WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, FALSE)
                          : m_skin->Create(*m_host, RECT{0, 0, 320, 240}, WS_CHILD | WS_VISIBLE, 0, 1, FALSE);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. A failed
        // Create still returns the object.
        EXPECT_TRUE(made);
        return m_skin.get();
    }
    RecordingControl* Add(const RECT& rect, COLORREF colour = CLR_INVALID)
    {
        // The test keeps only this raw pointer and never deletes the control itself; it is handed
        // to the skin by AddControl.
        auto* control = new RecordingControl(m_skin.get(), colour);
        m_skin->AddControl(control, FixedLayout(rect.left, rect.top, rect.right, rect.bottom));
        // Relayout gives the control its FixedLayout rectangle before the test hits or paints at
        // those coordinates.
        m_skin->Relayout(0);
        return control;
    }
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        // Sent synchronously, so each handler's effects and return value can be checked right
        // after the call.
        return SendMessageW(m_skin->GetHwnd(), message, wParam, lParam);
    }
    // A mouse move with the pointer at the client point (the window reads the pointer, not lParam).
    LRESULT MoveTo(int x, int y)
    {
        // The skin takes the pointer position from its cursor source, not from lParam, so the fake
        // pointer is placed first. lParam carries the same point only as the message's usual form.
        FakeCursor::AtClient(m_skin->GetHwnd(), x, y);
        return Send(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    }
    LPARAM ScreenLParam(int x, int y)
    {
        // Turns a client point into screen coordinates packed into an lParam. This is for
        // WM_NCHITTEST, WM_MOUSEWHEEL and WM_NCLBUTTONDBLCLK, whose lParam is in screen
        // coordinates.
        POINT p = {x, y};
        ClientToScreen(m_skin->GetHwnd(), &p);
        return MAKELPARAM(p.x, p.y);
    }
    void PresentAll()
    {
        // A null dirty rectangle makes the next Present cover the whole client area. The
        // full-window pixel checks that follow PresentAll rely on this.
        m_skin->SetDirtyRect(nullptr);
        m_skin->Present(nullptr, nullptr);
    }

    // Every test except RealPointerHoversLeavesAndClicks works with this fake pointer. That test
    // swaps the skin's cursor source out and back.
    FakeCursor m_cursor;
    std::unique_ptr<SkinHost> m_host;
    std::unique_ptr<ZXWindowMain> m_skin;
};

// ---------------------------------------------------------------------------------------------
// Mouse routing

TEST_F(SkinWindowTest, LaterControlTakesTheClickEarlierPaintsFirst)
{
    MakeSkin();
    // Red is added first and blue second; the two overlap in the square from 60 to 110.
    RecordingControl* earlier = Add({10, 10, 110, 110}, RGB(255, 0, 0));
    RecordingControl* later = Add({60, 60, 160, 160}, RGB(0, 0, 255));
    later->m_results.buttonDown = TRUE;
    PresentAll();
    // (20, 20) lies only in the earlier control. (80, 80) lies in both and shows blue, so the
    // later control is painted over the earlier one.
    EXPECT_EQ(PixelAt(m_skin->m_backBuffer, 20, 20), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(m_skin->m_backBuffer, 80, 80), RGB(0, 0, 255));
    // WindowPixel reads the screen, so this also checks that Present copied the back buffer out to
    // the window.
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 80, 80), RGB(0, 0, 255));

    // Only the later control is set to take the press, and the earlier control underneath it is
    // not offered the press at all.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 80));
    EXPECT_EQ(earlier->Count(ConOp::OnButtonDown), 0u);
    ASSERT_EQ(later->Count(ConOp::OnButtonDown), 1u);
    const auto call = later->Last(ConOp::OnButtonDown);
    // The arguments are button kind 1 for the left button, then the point relative to the control:
    // (80 - 60, 80 - 60) = (20, 20).
    EXPECT_EQ(call.a, 1);
    EXPECT_EQ(call.b, 20);
    EXPECT_EQ(call.c, 20);
    EXPECT_EQ(m_host->Count(WM_LBUTTONDOWN), 0u);  // taken

    // Nobody takes a press on the empty area: the host gets it, with the host's answer.
    m_host->m_results[WM_RBUTTONDOWN] = 77;
    // (200, 200) is outside both controls, so the press falls through to the host and Send returns
    // the host's own result of 77.
    EXPECT_EQ(Send(WM_RBUTTONDOWN, 0, MAKELPARAM(200, 200)), 77);
    EXPECT_EQ(m_host->Count(WM_RBUTTONDOWN), 1u);
}

TEST_F(SkinWindowTest, CaptureFollowsThePointerAndEndsOnRelease)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 60, 60});
    control->m_results.buttonDown = TRUE;
    // A nonzero capture result makes the skin capture the mouse for this control until the button
    // is released.
    control->m_results.capture = 1;
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_EQ(GetCapture(), m_skin->GetHwnd());

    // 200 - 10 = 190 and 150 - 10 = 140: moves stay relative to the captured control even outside
    // its rectangle.
    MoveTo(200, 150);  // far outside the control: still its move
    auto move = control->Last(ConOp::OnMouseMove);
    EXPECT_EQ(move.a, 190);
    EXPECT_EQ(move.b, 140);
    EXPECT_EQ(move.c, 1);

    // The release arrives at (200, 150), outside every control, and still goes to the captured
    // control with its local point (190, 140). The control refuses it, so WM_LBUTTONUP also
    // reaches the host.
    Send(WM_LBUTTONUP, 0, MAKELPARAM(200, 150));
    // Released over nothing: only the capture's end reaches the control.
    ASSERT_EQ(control->Count(ConOp::OnButtonUp), 1u);
    const auto up = control->Last(ConOp::OnButtonUp);
    EXPECT_EQ(up.a, 1);
    EXPECT_EQ(up.b, 190);
    EXPECT_EQ(up.c, 140);
    EXPECT_EQ(up.d, 1);
    EXPECT_EQ(m_host->Count(WM_LBUTTONUP), 1u);  // refused by the control: the host's
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SkinWindowTest, MovesReachTheControlOnceAndTheTopHostWhenUntaken)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 60, 60});
    // The first move over the control reaches it. The control neither takes the move nor asks for
    // a repaint, so the host also gets WM_MOUSEMOVE.
    MoveTo(20, 20);
    EXPECT_EQ(control->Count(ConOp::OnMouseMove), 1u);
    EXPECT_EQ(m_host->Count(WM_MOUSEMOVE), 1u);  // the control asked for no repaint

    MoveTo(20, 20);  // the same point: nobody
    EXPECT_EQ(control->Count(ConOp::OnMouseMove), 1u);
    EXPECT_EQ(m_host->Count(WM_MOUSEMOVE), 1u);

    // Once the control takes moves, the host stops receiving them; its count stays at 1.
    control->m_results.mouseMove = TRUE;
    MoveTo(25, 25);
    EXPECT_EQ(control->Count(ConOp::OnMouseMove), 2u);
    EXPECT_EQ(m_host->Count(WM_MOUSEMOVE), 1u);  // taken

    // The hover change went to the host once, with the control.
    const auto notices = m_host->Received(WM_ZXSKIN_NOTIFY);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].wParam, 0u);
    EXPECT_EQ(notices[0].lParam, reinterpret_cast<LPARAM>(static_cast<ZXConBase*>(control)));
}

TEST_F(SkinWindowTest, UntakenMoveOfANestedWindowStaysThere)
{
    // The child flag marks a nested skin. A move over its empty area at (100, 100) is taken by
    // nobody and still does not reach the host.
    MakeSkin(false, true);
    Add({10, 10, 60, 60});
    MoveTo(100, 100);
    EXPECT_EQ(m_host->Count(WM_MOUSEMOVE), 0u);
}

TEST_F(SkinWindowTest, RefusedDoubleClickActsAsPress)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 60, 60});
    // Each double click with its button kind and the plain press the host should receive in its
    // place.
    const struct {
        UINT message;
        int kind;
        UINT press;
    } cases[] = {{WM_LBUTTONDBLCLK, 1, WM_LBUTTONDOWN}, {WM_RBUTTONDBLCLK, 2, WM_RBUTTONDOWN},
                 {WM_MBUTTONDBLCLK, 3, WM_MBUTTONDOWN}};
    for (const auto& c : cases) {
        control->ClearCalls();
        m_host->Clear();
        Send(c.message, 0, MAKELPARAM(15, 25));
        std::vector<int> kinds;
        // Collects the button kinds in call order. A refused double click is first offered with
        // kind 4, then offered again as a press of its own button kind. The host then gets the
        // press message and never the double click.
        for (const auto& call : control->m_calls)
            if (call.op == ConOp::OnButtonDown)
                kinds.push_back(call.a);
        EXPECT_EQ(kinds, (std::vector<int>{4, c.kind})) << c.message;
        EXPECT_EQ(m_host->Count(c.press), 1u) << c.message;
        EXPECT_EQ(m_host->Count(c.message), 0u) << c.message;
    }
    // A control that takes double clicks keeps them.
    control->ClearCalls();
    // A control that takes the double click on its first offer gets exactly one call and no second
    // offer.
    control->m_results.buttonDown = TRUE;
    Send(WM_LBUTTONDBLCLK, 0, MAKELPARAM(15, 25));
    EXPECT_EQ(control->Count(ConOp::OnButtonDown), 1u);
    // The non-client double click arrives in screen coordinates.
    control->ClearCalls();
    // The screen lParam for client point (30, 40) reaches the control as (20, 30). It is converted
    // back to client coordinates and then made relative to the control at (10, 10).
    Send(WM_NCLBUTTONDBLCLK, HTCAPTION, ScreenLParam(30, 40));
    const auto call = control->Last(ConOp::OnButtonDown);
    EXPECT_EQ(call.b, 20);
    EXPECT_EQ(call.c, 30);
}

TEST_F(SkinWindowTest, WheelDeltaIsSigned)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 60, 60});
    // The delta travels as an unsigned WORD in the high word of wParam, and the test expects it
    // back as -120. The screen point for client (20, 30), less the control's origin (10, 10),
    // gives (10, 20).
    Send(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), ScreenLParam(20, 30));
    const auto call = control->Last(ConOp::OnMouseWheel);
    EXPECT_EQ(call.a, MK_SHIFT);
    EXPECT_EQ(call.b, -120);
    EXPECT_EQ(call.c, 10);
    EXPECT_EQ(call.d, 20);
    EXPECT_EQ(m_host->Count(WM_MOUSEWHEEL), 1u);  // not taken
    // A taken wheel is not forwarded, so the host's count stays at 1.
    control->m_results.wheel = TRUE;
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), ScreenLParam(20, 30));
    EXPECT_EQ(control->Last(ConOp::OnMouseWheel).b, 120);
    EXPECT_EQ(m_host->Count(WM_MOUSEWHEEL), 1u);
}

TEST_F(SkinWindowTest, LeavingATrackedControlRepaintsItOnScreen)
{
    MakeSkin();
    RecordingControl* first = Add({10, 10, 60, 60}, RGB(0, 128, 0));
    RecordingControl* second = Add({60, 10, 110, 60}, RGB(0, 0, 128));
    PresentAll();
    // trackLeave asks the skin to report leaving this control. mouseMove lets the control take the
    // move so the host is not involved.
    first->m_results.trackLeave = 1;
    first->m_results.mouseMove = TRUE;
    MoveTo(20, 20);
    // What the leave paints must reach the screen even though the next control dirties itself.
    first->m_colour = RGB(200, 200, 0);
    first->m_results.mouseLeave = TRUE;
    second->m_results.mouseMove = TRUE;
    MoveTo(70, 20);
    EXPECT_EQ(first->Count(ConOp::OnMouseLeave), 1u);
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 20, 20), RGB(200, 200, 0));
    // Leaving the window ends tracking too.
    second->m_results.trackLeave = 1;
    MoveTo(75, 20);
    // A leave of the whole window ends the hover of the control under the pointer, here the second
    // one.
    Send(WM_MOUSELEAVE);
    EXPECT_EQ(second->Count(ConOp::OnMouseLeave), 1u);
}

TEST_F(SkinWindowTest, RealPointerHoversLeavesAndClicks)
{
    // The system's pointer and input this time.
    const auto fake = ZXWindowBase::SetSkinCursorSource(nullptr);
    MakeSkin();
    RecordingControl* control = Add({20, 20, 120, 80});
    control->m_results.trackLeave = 1;
    control->m_results.buttonDown = TRUE;
    // Real input arrives through the queue, so each step pumps until its effect shows instead of
    // checking at once.
    PointerToClient(m_skin->GetHwnd(), 50, 50);
    ASSERT_TRUE(PumpUntil([&] { return m_host->Count(WM_ZXSKIN_NOTIFY) > 0; }));
    const auto notice = m_host->Received(WM_ZXSKIN_NOTIFY)[0];
    EXPECT_EQ(notice.wParam, 0u);
    EXPECT_EQ(notice.lParam, reinterpret_cast<LPARAM>(static_cast<ZXConBase*>(control)));

    // 200 pixels past the host's bottom-right corner is outside the skin. This should end the
    // tracked control's hover with one OnMouseLeave.
    SetCursorPos(kHostRect.right + 200, kHostRect.bottom + 200);  // out of the window
    EXPECT_TRUE(PumpUntil([&] { return control->Count(ConOp::OnMouseLeave) == 1; }));

    PointerToClient(m_skin->GetHwnd(), 60, 40);
    ASSERT_TRUE(PumpUntil([&] { return control->Count(ConOp::OnMouseMove) >= 2; }));
    // The click lands at client (60, 40). Less the control's origin (20, 20), that gives the
    // expected (40, 20) with button kind 1.
    LeftClickAtPointer();
    ASSERT_TRUE(PumpUntil([&] { return control->Count(ConOp::OnButtonDown) == 1; }));
    const auto press = control->Last(ConOp::OnButtonDown);
    EXPECT_EQ(press.a, 1);
    EXPECT_EQ(press.b, 40);
    EXPECT_EQ(press.c, 20);
    ZXWindowBase::SetSkinCursorSource(fake);
}

// ---------------------------------------------------------------------------------------------
// Hit testing

TEST_F(SkinWindowTest, NcHitTestTable)
{
    MakeSkin();
    RecordingControl* caption = Add({100, 100, 150, 150});
    // Three controls answer fixed hit codes: HTCAPTION, -1 and HTMAXBUTTON. The table shows how
    // the skin treats each code under each mode.
    caption->m_nNcHitTest = HTCAPTION;
    RecordingControl* negative = Add({160, 100, 200, 150});
    negative->m_nNcHitTest = -1;
    RecordingControl* plain = Add({210, 100, 250, 150});
    plain->m_nNcHitTest = HTMAXBUTTON;
    // The frame thickness comes from the system. The table expects a corner answer at (fx, 16) and
    // at (16, fy), so a corner zone reaches along both edges beyond the frame thickness.
    const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
    const int w = 320, h = 240;
    // In mode 1 with a resize border, edges and corners answer resize codes and the inside answers
    // HTCLIENT. Without a border the control codes pass through, except -1, which becomes
    // HTCLIENT. In mode 2 only the top edge answers HTCAPTION; corners, other edges and the
    // max-button control answer HTCLIENT. A caption control and clientCaption still give
    // HTCAPTION.
    const struct {
        int resizeBorder, clientCaption, mode;
        int x, y;
        LRESULT expected;
    } cases[] = {
        {1, 0, 1, 0, 0, HTTOPLEFT},          {1, 0, 1, fx, 16, HTTOPLEFT},
        {1, 0, 1, 16, fy, HTTOPLEFT},        {1, 0, 1, w - 1, 10, HTTOPRIGHT},
        {1, 0, 1, w - 10, 0, HTTOPRIGHT},    {1, 0, 1, w - 1, h - 1, HTBOTTOMRIGHT},
        {1, 0, 1, 0, h - 10, HTBOTTOMLEFT},  {1, 0, 1, 100, 0, HTTOP},
        {1, 0, 1, 100, h - 1, HTBOTTOM},     {1, 0, 1, 0, 100, HTLEFT},
        {1, 0, 1, w - 1, 100, HTRIGHT},      {1, 0, 1, 50, 50, HTCLIENT},
        {1, 1, 1, 50, 50, HTCAPTION},        {0, 0, 1, 0, 0, HTCLIENT},
        {0, 0, 1, 120, 120, HTCAPTION},      {0, 0, 1, 170, 120, HTCLIENT},
        {0, 0, 1, 220, 120, HTMAXBUTTON},    {1, 0, 2, 100, 0, HTCAPTION},
        {1, 0, 2, 0, 0, HTCLIENT},           {1, 0, 2, w - 1, 100, HTCLIENT},
        {1, 0, 2, 0, h - 1, HTCLIENT},       {1, 0, 2, 220, 120, HTCLIENT},
        {1, 1, 2, 50, 50, HTCAPTION},        {1, 0, 2, 120, 120, HTCAPTION},
    };
    for (const auto& c : cases) {
        m_skin->m_bResizeBorder = c.resizeBorder;
        m_skin->m_bClientCaption = c.clientCaption;
        m_skin->m_nCaptionMode = c.mode;
        EXPECT_EQ(Send(WM_NCHITTEST, 0, ScreenLParam(c.x, c.y)), c.expected)
            << "border " << c.resizeBorder << " caption " << c.clientCaption << " mode " << c.mode << " at " << c.x
            << "," << c.y;
    }
    // Mode 0 leaves it to the system, which answers the client area as such.
    m_skin->m_nCaptionMode = 0;
    m_skin->m_bClientCaption = 1;
    EXPECT_EQ(Send(WM_NCHITTEST, 0, ScreenLParam(50, 50)), HTCLIENT);
}

// ---------------------------------------------------------------------------------------------
// Keys, close and the rest of the map

TEST_F(SkinWindowTest, CloseGoesToTheHostAndTheWindowStays)
{
    // A popup posts the close to the host. A nested child passes it nowhere. A plain child sends
    // it and returns the host's result. In every case the skin window itself survives.
    const struct {
        bool popup, child;
        size_t sent, posted;
    } cases[] = {{true, false, 0, 1}, {false, true, 0, 0}, {false, false, 1, 0}};
    for (const auto& c : cases) {
        m_host->Clear();
        MakeSkin(c.popup, c.child);
        m_host->m_results[WM_CLOSE] = 55;
        const LRESULT result = Send(WM_CLOSE);
        // Pumped so that a posted close has arrived before the counts are taken.
        PumpMessages();
        size_t sent = 0, posted = 0;
        for (const auto& m : m_host->Received(WM_CLOSE))
            (m.posted ? posted : sent)++;
        EXPECT_EQ(sent, c.sent) << c.popup << c.child;
        EXPECT_EQ(posted, c.posted) << c.popup << c.child;
        if (c.sent) {
            EXPECT_EQ(result, 55);
        }
        EXPECT_TRUE(IsWindow(m_skin->GetHwnd()));
        m_skin.reset();
    }
}

TEST_F(SkinWindowTest, KeysGoToTheFocusControlElseTheHost)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 60, 60});
    // With no focus control the key goes to the host and Send returns 0. lParam holds 3 in its low
    // word and 0x50 in its high word.
    EXPECT_EQ(Send(WM_KEYDOWN, VK_DOWN, MAKELPARAM(3, 0x50)), 0);
    EXPECT_EQ(m_host->Count(WM_KEYDOWN), 1u);
    EXPECT_EQ(control->Count(ConOp::OnKeyDown), 0u);

    // A press on a control with the focus flag makes it the focus control and focuses the window.
    control->m_nFlags = ZXCON_FLAG_TAKEFOCUS;
    control->m_results.buttonDown = TRUE;
    // The focus is put on the host first, so the press itself must move it to the skin window.
    SetFocus(*m_host);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    EXPECT_EQ(GetFocus(), m_skin->GetHwnd());
    EXPECT_EQ(m_skin->m_pFocusControl, control);

    control->m_results.keyDown = TRUE;
    // Taken, the key returns 1 and the host's count stays at 1. The control gets the key code and
    // the two halves of lParam as separate values.
    EXPECT_EQ(Send(WM_KEYDOWN, VK_DOWN, MAKELPARAM(3, 0x50)), 1);
    const auto call = control->Last(ConOp::OnKeyDown);
    EXPECT_EQ(call.a, VK_DOWN);
    EXPECT_EQ(call.b, 3);
    EXPECT_EQ(call.c, 0x50);
    EXPECT_EQ(m_host->Count(WM_KEYDOWN), 1u);
    EXPECT_EQ(Send(WM_KEYUP, VK_DOWN, 0), 0);  // refused: to the host
    EXPECT_EQ(control->Count(ConOp::OnKeyUp), 1u);
    EXPECT_EQ(m_host->Count(WM_KEYUP), 1u);
    // WM_CHAR ends at the host with a result of 0.
    EXPECT_EQ(Send(WM_CHAR, L'x', 1), 0);
    EXPECT_EQ(m_host->Count(WM_CHAR), 1u);

    // Losing the focus is told to the host with code 4.
    m_host->Clear();
    SetFocus(*m_host);
    const auto notices = m_host->Received(WM_ZXSKIN_NOTIFY);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].wParam, 4u);
    EXPECT_EQ(notices[0].lParam, 0);
}

TEST_F(SkinWindowTest, DialogCodeSizeLimitsCommandsAndFormat)
{
    MakeSkin();
    // A skin asks for tabs and all keys by default. With m_bActAsControl set it returns 0x2010
    // instead.
    EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_WANTTAB | DLGC_WANTALLKEYS);
    m_skin->m_bActAsControl = 1;
    EXPECT_EQ(Send(WM_GETDLGCODE), 0x2010);

    // Each field starts with a distinct value, so any entry the skin leaves alone can be seen. Max
    // width 800 fills both maximum x entries and min height 100 fills the minimum track y; limits
    // left unset change nothing.
    MINMAXINFO info = {};
    info.ptMaxSize = {1, 2};
    info.ptMaxTrackSize = {3, 4};
    info.ptMinTrackSize = {5, 6};
    m_skin->m_nMaxWidth = 800;
    m_skin->m_nMinHeight = 100;
    EXPECT_EQ(Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMaxSize.x, 800);
    EXPECT_EQ(info.ptMaxSize.y, 2);  // not set: left as it was
    EXPECT_EQ(info.ptMaxTrackSize.x, 800);
    EXPECT_EQ(info.ptMaxTrackSize.y, 4);
    EXPECT_EQ(info.ptMinTrackSize.x, 5);
    EXPECT_EQ(info.ptMinTrackSize.y, 100);

    // WM_COMMAND is posted on to the host. Send returns nonzero at once, and the host sees the
    // message only after pumping, with wParam unchanged.
    EXPECT_NE(Send(WM_COMMAND, MAKEWPARAM(1234, BN_CLICKED), 0), 0);
    EXPECT_EQ(m_host->Count(WM_COMMAND), 0u);  // posted, not yet there
    ASSERT_TRUE(PumpUntil([&] { return m_host->Count(WM_COMMAND) == 1; }));
    EXPECT_TRUE(m_host->Received(WM_COMMAND)[0].posted);
    EXPECT_EQ(m_host->Received(WM_COMMAND)[0].wParam, MAKEWPARAM(1234, BN_CLICKED));

    // The notify-format query is answered with Unicode, and a context menu request goes on to the
    // host.
    EXPECT_EQ(Send(WM_NOTIFYFORMAT, 0, NF_QUERY), NFR_UNICODE);
    Send(WM_CONTEXTMENU, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(m_host->Count(WM_CONTEXTMENU), 1u);
}

TEST_F(SkinWindowTest, NotifyRecordsReachTheHost)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 60, 60});
    // WM_APP + 7 has no meaning to the skin, so it is simply relayed to the host.
    const UINT inner = WM_APP + 7;
    m_host->m_results[inner] = 99;
    // SendNotify is synchronous and returns the host's 99. PostNotify is queued and arrives after
    // pumping with its wParam and lParam intact.
    EXPECT_EQ(control->SendNotify(inner, 11, 22), 99);
    ASSERT_EQ(m_host->Count(inner), 1u);
    EXPECT_FALSE(m_host->Received(inner)[0].posted);
    control->PostNotify(inner, 33, 44);
    ASSERT_TRUE(PumpUntil([&] { return m_host->Count(inner) == 2; }));
    const auto posted = m_host->Received(inner)[1];
    EXPECT_TRUE(posted.posted);
    EXPECT_EQ(posted.wParam, 33u);
    EXPECT_EQ(posted.lParam, 44);
}

// Script hooks: what the window hands them, recorded.
struct ScriptHookLog {
    // A function-local static, so the plain function pointers given to SetScriptHooks, which carry
    // no context, can still record into one place.
    static ScriptHookLog& Get()
    {
        static ScriptHookLog log;
        return log;
    }
    std::vector<ZXWindowMain*> registered;
    std::vector<std::wstring> texts;
    // Called with a window and its script engine. The test expects this only for a top window.
    static void Register(ZXWindowMain* window, ZXScript* script)
    {
        EXPECT_NE(script, nullptr);
        Get().registered.push_back(window);
    }
    // Returns 3 so the runner's result can be seen coming back through SendNotify.
    static LRESULT Run(ZXWindowMain*, const wchar_t* text)
    {
        Get().texts.push_back(text);
        return 3;
    }
};

TEST_F(SkinWindowTest, ScriptTextGoesToTheRunnerAndTopWindowsRegisterNatives)
{
    // The hooks are set before the skin is made so that its registration is recorded. The log is
    // then reset because the static outlives each test.
    ZXWindowMain::SetScriptHooks(ScriptHookLog::Register, ScriptHookLog::Run);
    ScriptHookLog::Get() = ScriptHookLog();
    MakeSkin();
    // A window built on m_skin shares its m_pScript and adds no registration of its own.
    ZXWindowMain nested(m_skin.get());  // borrows the engine: registers nothing
    ASSERT_EQ(ScriptHookLog::Get().registered, std::vector<ZXWindowMain*>{m_skin.get()});
    EXPECT_EQ(nested.m_pScript, m_skin->m_pScript);
    RecordingControl* control = Add({10, 10, 60, 60});
    const wchar_t* text = L"SetText(\"IDC_TITLE\", \"on air\");";
    // A WM_ZXSTRCMD notify carries the script text in wParam. It goes to the runner, the runner's
    // 3 is returned, and the host never sees the message.
    EXPECT_EQ(control->SendNotify(WM_ZXSTRCMD, reinterpret_cast<WPARAM>(text), 0), 3);
    EXPECT_EQ(ScriptHookLog::Get().texts, std::vector<std::wstring>{text});
    EXPECT_EQ(m_host->Count(WM_ZXSTRCMD), 0u);
    // The hooks are cleared so that windows in later tests do not record into the log.
    ZXWindowMain::SetScriptHooks(nullptr, nullptr);
}

TEST_F(SkinWindowTest, NestedWindowsQueriesThemesAndNotices)
{
    MakeSkin();
    RecordingControl* top = Add({0, 0, 20, 20});
    // The nested window is created as a child of the skin's window with id 9. It is also added to
    // the skin as a control, so it takes part in layout and in id lookups.
    auto* nested = new ZXWindowMain(m_skin.get());
    nested->m_bChild = 1;
    ASSERT_TRUE(nested->Create(m_skin->GetHwnd(), RECT{100, 100, 200, 200}, WS_CHILD | WS_VISIBLE, 0, 9, FALSE));
    m_skin->AddControl(nested, FixedLayout(100, 100, 200, 200));
    auto* inner = new RecordingControl(nested);
    nested->AddControl(inner, FixedLayout(5, 5, 25, 25));
    ASSERT_TRUE(m_skin->RegisterControlId(1, top));
    ASSERT_TRUE(m_skin->RegisterControlId(2, nested));
    ASSERT_TRUE(nested->RegisterControlId(3, inner));
    // Id 1 is already taken in the top window, so registering it again fails even for a different
    // control.
    EXPECT_FALSE(m_skin->RegisterControlId(1, inner));

    EXPECT_EQ(m_skin->GetControl(1), top);
    EXPECT_EQ(m_skin->GetControl(3), inner);  // one level down
    EXPECT_EQ(m_skin->GetControl(4), nullptr);
    // FindChildWindow answers only for ids that name a nested window; id 1 is a plain control.
    EXPECT_EQ(m_skin->FindChildWindow(2), nested);
    EXPECT_EQ(m_skin->FindChildWindow(1), nullptr);
    EXPECT_EQ(nested->GetControl(1), nullptr);
    // GetControl on the nested window does not see its parent's ids. GetControlFromTop with TRUE
    // starts the search from the top window.
    EXPECT_EQ(nested->GetControlFromTop(1, TRUE), top);

    // Notices of a nested window reach the top window's host; its notify records go up unchanged.
    EXPECT_EQ(inner->NotifySkinHost(2, 5), 0);
    const auto notices = m_host->Received(WM_ZXSKIN_NOTIFY);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].wParam, 2u);
    EXPECT_EQ(notices[0].lParam, 5);
    m_host->m_results[WM_APP + 1] = 12;
    EXPECT_EQ(inner->SendNotify(WM_APP + 1, 0, 0), 12);

    // A theme reaches the nested window's controls, then every control of the top window.
    const int theme[3] = {10, -20, 30};
    m_skin->ApplyColorTheme(theme);
    const auto call = inner->Last(ConOp::OnColorThemeChanged);
    // The three values arrive unchanged, the negative one included.
    EXPECT_EQ(call.a, 10);
    EXPECT_EQ(call.b, -20);
    EXPECT_EQ(call.c, 30);
    EXPECT_EQ(top->Count(ConOp::OnColorThemeChanged), 1u);

    // Clearing deletes the nested window too, through its record.
    const HWND nestedWindow = nested->GetHwnd();
    m_skin->ClearSkin();
    EXPECT_FALSE(IsWindow(nestedWindow));
    EXPECT_EQ(m_skin->GetControl(1), nullptr);
}

TEST_F(SkinWindowTest, CursorOfTheControlUnderThePointer)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 60, 60});
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    control->m_results.cursor = hand;
    // The pointer is at client (20, 30), inside the control at (10, 10), so the control is asked
    // with (10, 20).
    FakeCursor::AtClient(m_skin->GetHwnd(), 20, 30);
    const WPARAM self = reinterpret_cast<WPARAM>(m_skin->GetHwnd());
    EXPECT_FALSE(Send(WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));  // the skin names no cursor
    EXPECT_EQ(control->Count(ConOp::GetCursor), 0u);
    // Once the skin has a registered cursor, WM_SETCURSOR asks the control under the pointer, sets
    // its cursor (here the hand) and returns TRUE.
    m_skin->RegisterCursor(L"busy", CopyCursor(LoadCursorW(nullptr, IDC_WAIT)));
    EXPECT_TRUE(Send(WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), hand);
    const auto call = control->Last(ConOp::GetCursor);
    EXPECT_EQ(call.a, 10);
    EXPECT_EQ(call.b, 20);
    control->m_minSize = SIZE{100, 0};  // too small: not asked
    control->ClearCalls();
    Send(WM_SETCURSOR, self, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(control->Count(ConOp::GetCursor), 0u);
}

TEST_F(SkinWindowTest, TimersReachTheirControlOnly)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 60, 60});
    // OnTimer is expected with 5, the control's own timer value, after a real tick.
    control->SetTimer(5, 10);
    ASSERT_TRUE(PumpUntil([&] { return control->Count(ConOp::OnTimer) > 0; }));
    EXPECT_EQ(control->Last(ConOp::OnTimer).a, 5);
    // The timers are killed so that no real tick arrives during the checks that follow.
    m_skin->m_pTimerMan->KillAllTimers();
    control->ClearCalls();
    // An id the window never gave out returns 0 and is passed to no control.
    EXPECT_EQ(Send(WM_TIMER, 4242), 0);  // an id the window never gave out
    EXPECT_EQ(control->Count(ConOp::OnTimer), 0u);
}

// ---------------------------------------------------------------------------------------------
// Painting

TEST_F(SkinWindowTest, Backgrounds)
{
    MakeSkin();
    ZDib tile;
    ASSERT_TRUE(tile.CreateFilled(2, 2, 24, RGB(10, 20, 30)));
    // In a 24-bit DIB the first byte of a pixel is blue.
    tile.GetPixelAddress(1, 1)[0] = 200;  // (1,1) is RGB(10, 20, 200)
    // The tile is 2 by 2, so (101, 51) maps to (101 % 2, 51 % 2) = (1, 1) and shows the marked
    // pixel. Stretched over 320 by 240, (319, 239) falls on (1, 1) and (10, 10) on (0, 0).
    // ZXBKGND_NONE draws the image once from the origin, so (1, 1) is the marked pixel.
    const struct {
        int type;
        ZDib* image;
        COLORREF clr;
        POINT at;
        COLORREF expected;
    } cases[] = {
        {ZXBKGND_TILE, &tile, 0, {0, 0}, RGB(10, 20, 30)},
        {ZXBKGND_TILE, &tile, 0, {101, 51}, RGB(10, 20, 200)},
        {ZXBKGND_COLOR, nullptr, RGB(1, 2, 3), {300, 200}, RGB(1, 2, 3)},
        {ZXBKGND_NONE, &tile, 0, {1, 1}, RGB(10, 20, 200)},
        {ZXBKGND_STRETCH, &tile, 0, {319, 239}, RGB(10, 20, 200)},
        {ZXBKGND_STRETCH, &tile, 0, {10, 10}, RGB(10, 20, 30)},
    };
    for (const auto& c : cases) {
        // The buffer is refilled with white each round, so a point that a background fails to
        // cover shows white.
        m_skin->m_backBuffer.Fill(RGB(255, 255, 255));
        m_skin->m_nBkgndType = c.type;
        m_skin->m_pBkgndImage = c.image;
        m_skin->m_clrBkgnd = c.clr;
        PresentAll();
        EXPECT_EQ(PixelAt(m_skin->m_backBuffer, c.at.x, c.at.y), c.expected) << c.type;
        EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), c.at.x, c.at.y), c.expected) << c.type;
    }
    // Type 4 draws the image once: beyond it the buffer keeps what it had.
    m_skin->m_nBkgndType = ZXBKGND_NONE;
    m_skin->m_backBuffer.Fill(RGB(255, 255, 255));
    PresentAll();
    EXPECT_EQ(PixelAt(m_skin->m_backBuffer, 3, 3), RGB(255, 255, 255));
    // The skin keeps only a pointer to the image, and the image is a local of this test.
    m_skin->m_pBkgndImage = nullptr;
}

TEST_F(SkinWindowTest, FrameBackgroundKeepsItsCorners)
{
    MakeSkin();
    ZDib frame;
    ASSERT_TRUE(frame.CreateFilled(30, 30, 24, RGB(0, 0, 0)));
    // A black 30-by-30 image with a white 10-by-10 centre. Framed over 320 by 240, the corners
    // stay black and the middle is filled from the white centre.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) {
            BYTE* p = frame.GetPixelAddress(x, y);
            p[0] = p[1] = p[2] = 255;
        }
    m_skin->m_nBkgndType = ZXBKGND_FRAME;
    m_skin->m_pBkgndImage = &frame;
    PresentAll();
    EXPECT_EQ(PixelAt(m_skin->m_backBuffer, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(m_skin->m_backBuffer, 319, 239), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(m_skin->m_backBuffer, 160, 120), RGB(255, 255, 255));
    m_skin->m_pBkgndImage = nullptr;
}

TEST_F(SkinWindowTest, PresentCopiesOnlyTheDirtyRectangle)
{
    MakeSkin();
    m_skin->m_nBkgndType = ZXBKGND_COLOR;
    m_skin->m_clrBkgnd = RGB(0, 0, 200);
    PresentAll();
    // A marker on the screen outside the dirty rectangle survives the present.
    HDC dc = GetDC(m_skin->GetHwnd());
    RECT marker = {200, 150, 210, 160};
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &marker, brush);
    DeleteObject(brush);
    ReleaseDC(m_skin->GetHwnd(), dc);
    // The colour changes without a redraw, so the new red appears only where the next render
    // reaches.
    m_skin->m_clrBkgnd = RGB(200, 0, 0);
    RECT dirty = {0, 0, 50, 50};
    m_skin->SetDirtyRect(&dirty);
    RECT other = {10, 10, 40, 40};
    m_skin->SetDirtyRect(&other);  // replaces the first
    RECT empty = {5, 5, 5, 5};
    m_skin->SetDirtyRect(&empty);  // changes nothing
    m_skin->Present(nullptr, nullptr);
    // (20, 20) lies in the replacing rectangle {10, 10, 40, 40} and turns red. (5, 5) lies only in
    // the replaced one, so it stays blue both on screen and in the buffer.
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 20, 20), RGB(200, 0, 0));
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 5, 5), RGB(0, 0, 200));
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 205, 155), RGB(0, 255, 0));
    // The render was clipped too: the back buffer outside keeps the old colour.
    EXPECT_EQ(PixelAt(m_skin->m_backBuffer, 5, 5), RGB(0, 0, 200));
    RECT clip;
    // After Present the back buffer has no clip left and the dirty flag is cleared.
    EXPECT_FALSE(m_skin->m_backBuffer.GetClipRect(&clip));
    EXPECT_EQ(m_skin->m_bDirty, 0);
}

TEST_F(SkinWindowTest, DirtyRenderPaintsOnlyControlsItTouches)
{
    MakeSkin();
    RecordingControl* inside = Add({10, 10, 30, 30}, RGB(1, 1, 1));
    RecordingControl* outside = Add({100, 100, 130, 130}, RGB(2, 2, 2));
    // Calls from earlier layout and painting are cleared, so only this Present's paints are
    // counted.
    inside->ClearCalls();
    outside->ClearCalls();
    // Only controls meeting the dirty control's rectangle are painted. The control at (100, 100)
    // is not.
    m_skin->SetDirtyControl(inside);
    m_skin->Present(nullptr, nullptr);
    EXPECT_EQ(inside->Count(ConOp::Paint), 1u);
    EXPECT_EQ(outside->Count(ConOp::Paint), 0u);
}

TEST_F(SkinWindowTest, BackBufferGrowsButNeverShrinks)
{
    MakeSkin();
    EXPECT_EQ(m_skin->m_backBuffer.GetWidth(), 320);
    EXPECT_EQ(m_skin->m_backBuffer.GetHeight(), 240);
    // The address is kept to check that the ZDib object itself stays in place while its bitmap
    // changes.
    const ZDib* buffer = &m_skin->m_backBuffer;
    SetWindowPos(m_skin->GetHwnd(), nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(m_skin->m_backBuffer.GetWidth(), 400);
    EXPECT_EQ(m_skin->m_backBuffer.GetHeight(), 300);
    const HBITMAP grown = m_skin->m_backBuffer.GetBitmap();
    // Shrinking keeps the same bitmap; nothing is reallocated.
    SetWindowPos(m_skin->GetHwnd(), nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(m_skin->m_backBuffer.GetBitmap(), grown);
    EXPECT_EQ(m_skin->m_backBuffer.GetWidth(), 400);
    // Each side keeps its largest size: the width grows from 400 to 450, while the height stays
    // 300 although the window is 80 high.
    SetWindowPos(m_skin->GetHwnd(), nullptr, 0, 0, 450, 80, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(m_skin->m_backBuffer.GetWidth(), 450);
    EXPECT_EQ(m_skin->m_backBuffer.GetHeight(), 300);  // the other side did not shrink either
    EXPECT_EQ(&m_skin->m_backBuffer, buffer);  // controls keep their pointer
}

TEST_F(SkinWindowTest, RefreshAllLeavesNoTraceOfAMovedControl)
{
    MakeSkin();
    m_skin->m_nBkgndType = ZXBKGND_COLOR;
    m_skin->m_clrBkgnd = RGB(255, 255, 255);
    auto* control = new RecordingControl(m_skin.get(), RGB(0, 0, 0));
    // AddControl returns the control's layout node. Changing its m_layout moves the control at the
    // next layout.
    ZXManAlign* node = m_skin->AddControl(control, FixedLayout(10, 10, 50, 50));
    m_skin->Relayout(0);
    PresentAll();
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 20, 20), RGB(0, 0, 0));
    node->m_layout = FixedLayout(100, 100, 140, 140);
    control->ClearCalls();
    // RefreshAll lays out again, rebuilds each control once and repaints everything. The old spot
    // shows the white background on screen as well as in the buffer.
    m_skin->RefreshAll();
    EXPECT_EQ(control->Count(ConOp::Rebuild), 1u);
    EXPECT_EQ(PixelAt(m_skin->m_backBuffer, 20, 20), RGB(255, 255, 255));
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 20, 20), RGB(255, 255, 255));
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 120, 120), RGB(0, 0, 0));
}

TEST_F(SkinWindowTest, InvalidateAndRefreshMessages)
{
    MakeSkin();
    RecordingControl* control = Add({10, 10, 50, 50}, RGB(9, 9, 9));
    PresentAll();
    control->m_colour = RGB(90, 90, 90);
    control->Invalidate();  // sent: on the screen at once
    EXPECT_EQ(WindowPixel(m_skin->GetHwnd(), 20, 20), RGB(90, 90, 90));
    control->ClearCalls();
    control->Refresh();  // posted: relayout, rebuild, repaint
    ASSERT_TRUE(PumpUntil([&] { return control->Count(ConOp::Rebuild) == 1; }));
    EXPECT_GE(control->Count(ConOp::Paint), 1u);
    // A refresh still queued when the skin is cleared never arrives.
    control->Refresh();
    m_skin->ClearSkin();
    PumpFor(50);
}

// ---------------------------------------------------------------------------------------------
// Regions

// A region control standing in for the skin's: a rectangle piece of its own size.
class TestRegionControl : public RecordingControl, public ZXRegionPiece {
public:
    // RGN_OR by default, so the skin unites the pieces.
    explicit TestRegionControl(ZXWindowBase* owner, int mode = RGN_OR) : RecordingControl(owner), m_mode(mode) {}
    // Each piece owns its region handle and deletes it with itself or when it is replaced.
    ~TestRegionControl() override
    {
        if (m_region)
            DeleteObject(m_region);
    }
    // The region is rebuilt at each size to match the control's own rectangle and is placed back
    // at the origin.
    void OnSize(int cx, int cy) override
    {
        RecordingControl::OnSize(cx, cy);
        if (m_region)
            DeleteObject(m_region);
        m_region = CreateRectRgn(0, 0, cx, cy);
        m_pos = POINT{0, 0};
    }
    HRGN GetRegion() override { return m_region; }
    POINT GetRegionPos() override { return m_pos; }
    void SetRegionPos(POINT position) override { m_pos = position; }
    int GetCombineMode() override { return m_mode; }

    HRGN m_region = nullptr;
    POINT m_pos = {0, 0};
    int m_mode;
};

TEST_F(SkinWindowTest, RegionShapesThePopupOrTheHost)
{
    // A popup and a plain child in turn, each with two pieces at {0, 0, 100, 50} and {150, 100,
    // 200, 200}.
    for (bool popup : {true, false}) {
        MakeSkin(popup);
        m_skin->AddRegionControl(new TestRegionControl(m_skin.get()), FixedLayout(0, 0, 100, 50));
        m_skin->AddRegionControl(new TestRegionControl(m_skin.get()), FixedLayout(150, 100, 200, 200));
        // After the resize, the union holds (50, 25) and (170, 150). (120, 80) lies in neither
        // piece.
        SetWindowPos(m_skin->GetHwnd(), nullptr, 0, 0, 300, 220, SWP_NOMOVE | SWP_NOZORDER);
        // A popup shapes its own window, while a child shapes the host. The other window of the
        // pair gets no region.
        HWND shaped = popup ? m_skin->GetHwnd() : m_host->Handle();
        HWND other = popup ? m_host->Handle() : m_skin->GetHwnd();
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(GetWindowRgn(shaped, region), ERROR) << popup;
        EXPECT_TRUE(PtInRegion(region, 50, 25)) << popup;
        EXPECT_TRUE(PtInRegion(region, 170, 150)) << popup;
        EXPECT_FALSE(PtInRegion(region, 120, 80)) << popup;
        EXPECT_EQ(GetWindowRgn(other, region), ERROR) << popup;

        // A zero client size keeps the region the window has.
        SetWindowPos(m_skin->GetHwnd(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
        ASSERT_NE(GetWindowRgn(shaped, region), ERROR) << popup;
        EXPECT_TRUE(PtInRegion(region, 170, 150)) << popup;
        DeleteObject(region);

        // Clearing the skin removes the applied region; so does deleting it, for the host it shaped.
        if (popup)
            m_skin->ClearSkin();
        else
            m_skin.reset();
        region = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(GetWindowRgn(shaped, region), ERROR) << popup;
        DeleteObject(region);
        // The popup case still needs its object deleted; in the child case the pointer is already
        // null.
        m_skin.reset();
    }
}

TEST_F(SkinWindowTest, MoveParentTakesTheHostAlong)
{
    MakeSkin(true);
    // With m_bMoveParent set, the host follows the popup. Moving the popup to (150, 160) at 200 by
    // 100 puts the host's window rectangle at the same place and size.
    m_skin->m_bMoveParent = 1;
    SetWindowPos(m_skin->GetHwnd(), nullptr, 150, 160, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT host;
    GetWindowRect(*m_host, &host);
    EXPECT_EQ(host.left, 150);
    EXPECT_EQ(host.top, 160);
    EXPECT_EQ(host.right - host.left, 200);
    EXPECT_EQ(host.bottom - host.top, 100);
}

// ---------------------------------------------------------------------------------------------
// Life

TEST_F(SkinWindowTest, HostDeletingTheSkinInItsDestroyIsSafe)
{
    MakeSkin();
    Add({10, 10, 60, 60});
    // Released from the fixture so that the host's handler can delete the skin without TearDown
    // deleting it again.
    ZXWindowMain* skin = m_skin.release();
    const HWND skinWindow = skin->GetHwnd();
    // The skin object is deleted from inside the host's WM_DESTROY, while the host and its child
    // windows are being destroyed.
    m_host->m_onMessage = [&](UINT message, WPARAM, LPARAM) {
        if (message == WM_DESTROY) {
            delete skin;
            skin = nullptr;
        }
    };
    DestroyWindow(*m_host);
    EXPECT_EQ(skin, nullptr);
    EXPECT_FALSE(IsWindow(skinWindow));
    PumpMessages();
}

TEST_F(SkinWindowTest, CreateTwiceFailsAndDeletingThroughTheRecordDeletesTheWindow)
{
    MakeSkin();
    // A second Create on the same object fails, and the first window stays.
    EXPECT_FALSE(m_skin->Create(*m_host, RECT{0, 0, 10, 10}, WS_CHILD, 0, 2, FALSE));
    const HWND window = m_skin->GetHwnd();
    // The skin is handled through its ZXConBase record, as a parent handles a nested window.
    // Destroy through it removes the window, and the object can still be deleted after that.
    ZXConBase* record = m_skin.release();
    record->Destroy();
    EXPECT_FALSE(IsWindow(window));
    delete record;
}

// ---------------------------------------------------------------------------------------------
// The shared tooltip

TEST_F(SkinWindowTest, TooltipFollowsLiveWindows)
{
    const int before = ZXWindowMain::GetLiveWindowCount();
    // No window from an earlier test may still be counted, or the tooltip checks below would be
    // off.
    ASSERT_EQ(before, 0);
    EXPECT_EQ(ZXWindowMain::GetSharedTooltip(), nullptr);
    {
        // Constructed and deleted without Create, the window leaves the count at 0, so only
        // created windows are counted.
        ZXWindowMain neverCreated(nullptr);  // a skin that failed to load is deleted uncreated
    }
    EXPECT_EQ(ZXWindowMain::GetLiveWindowCount(), 0);
    MakeSkin();
    // The first created window brings the shared tooltip into being.
    ZXSubTooltipWindow* tooltip = ZXWindowMain::GetSharedTooltip();
    ASSERT_NE(tooltip, nullptr);
    const HWND tipWindow = tooltip->m_hWnd;
    EXPECT_TRUE(IsWindow(tipWindow));
    EXPECT_EQ(ZXWindowMain::GetLiveWindowCount(), 1);

    // One object, two windows in turn: each counts once.
    m_skin->Destroy();
    EXPECT_EQ(ZXWindowMain::GetLiveWindowCount(), 0);
    EXPECT_EQ(ZXWindowMain::GetSharedTooltip(), nullptr);
    EXPECT_FALSE(IsWindow(tipWindow));
    EXPECT_EQ(ZXSubTooltipWindow::GetLiveCount(), 0);
    // The same object, created again, counts once more, and a second window raises the count to 2.
    ASSERT_TRUE(m_skin->Create(*m_host, RECT{0, 0, 320, 240}, WS_CHILD | WS_VISIBLE, 0, 1, FALSE));
    ZXWindowMain second(nullptr);
    ASSERT_TRUE(second.Create(*m_host, RECT{0, 0, 20, 20}, WS_CHILD, 0, 2, FALSE));
    EXPECT_EQ(ZXWindowMain::GetLiveWindowCount(), 2);
    ASSERT_NE(ZXWindowMain::GetSharedTooltip(), nullptr);
    second.Destroy();
    EXPECT_NE(ZXWindowMain::GetSharedTooltip(), nullptr);  // a live window still uses it
    // Deleting the last live window takes the tooltip with it.
    m_skin.reset();
    EXPECT_EQ(ZXWindowMain::GetSharedTooltip(), nullptr);
    EXPECT_EQ(ZXSubTooltipWindow::GetLiveCount(), 0);
}

TEST_F(SkinWindowTest, TooltipShowsForTheControlUnderThePointer)
{
    MakeSkin();
    RecordingControl* tipped = Add({10, 10, 60, 60});
    tipped->m_strTooltip = L"Start the broadcast";
    RecordingControl* tiny = Add({70, 10, 120, 60});
    tiny->m_strTooltip = L"too small";
    // A minimum width of 100 is more than this 50-wide control has, so it gets no tip.
    tiny->m_minSize = SIZE{100, 10};
    ZXSubTooltipWindow* tooltip = ZXWindowMain::GetSharedTooltip();
    MoveTo(20, 20);
    EXPECT_TRUE(IsWindowVisible(tooltip->m_hWnd));
    // The tip's owner is the control, compared as its ZXConBase pointer.
    EXPECT_EQ(tooltip->GetOwner(), static_cast<const void*>(static_cast<ZXConBase*>(tipped)));
    EXPECT_EQ(tooltip->GetText(), CString(L"Start the broadcast"));
    MoveTo(80, 20);  // too small for a tip: the old one stays until something hides it
    EXPECT_EQ(tooltip->GetText(), CString(L"Start the broadcast"));
    MoveTo(200, 200);  // nothing under the pointer
    EXPECT_FALSE(IsWindowVisible(tooltip->m_hWnd));
    // While a control holds the capture no tip is shown.
    tipped->m_results.buttonDown = TRUE;
    tipped->m_results.capture = 1;
    // The press starts a capture, and moves during it show no tip.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
    MoveTo(30, 30);
    EXPECT_FALSE(IsWindowVisible(tooltip->m_hWnd));
    // Released so that the capture ends before the fixture is torn down.
    Send(WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
}

// Starts each test with a skin made and the shared tip at hand. FakeClock::Now() sets the time the
// tip's repeat rule reads.
class TooltipTest : public SkinWindowTest {
protected:
    void SetUp() override
    {
        SkinWindowTest::SetUp();
        MakeSkin();
        m_tip = ZXWindowMain::GetSharedTooltip();
        ASSERT_NE(m_tip, nullptr);
        // The pointer is placed at screen (300, 300). A tip placed at the pointer appears at (300,
        // 320).
        FakeCursor::At() = POINT{300, 300};
    }
    FakeClock m_clock;
    ZXSubTooltipWindow* m_tip = nullptr;
};

TEST_F(TooltipTest, RepeatRuleOnTheClock)
{
    int a = 0, b = 0;
    const void* A = &a;
    const void* B = &b;
    // Near the counter's wrap, so the 2000 ms rule is checked across it.
    const DWORD t0 = 0xFFFFFF00u;
    enum Op { kShow, kHide };
    const struct {
        Op op;
        DWORD at;
        const void* owner;
        const wchar_t* text;
        int shown;  // Show's result
        const void* ownerAfter;
    } steps[] = {
        {kShow, t0, A, L"one", 1, A},
        {kShow, t0 + 500, A, L"one", 0, A},     // same owner and text within 2000 ms
        {kShow, t0 + 1999, A, L"one", 0, A},
        {kShow, t0 + 1999, A, L"two", 1, A},    // other text at once
        {kShow, t0 + 2100, B, L"two", 1, B},    // other owner at once
        {kShow, t0 + 4100, B, L"two", 1, B},    // 2000 ms later: again
        {kHide, t0 + 4200, A, nullptr, 0, nullptr},  // another owner's hide resets owner and time
        {kShow, t0 + 4300, B, L"two", 1, B},
        {kHide, t0 + 4400, nullptr, nullptr, 0, nullptr},
        {kShow, t0 + 4500, B, L"two", 1, B},
        {kShow, t0 + 4600, B, L"", 0, nullptr},  // empty text hides
    };
    // Each step either shows or hides at its time and then checks who owns the tip. A hide for
    // another owner still clears the owner and the time, so B's next show goes through.
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const auto& s = steps[i];
        FakeClock::Now() = s.at;
        if (s.op == kShow)
            EXPECT_EQ(m_tip->Show(s.text, nullptr, s.owner, 2000), s.shown) << "step " << i;
        else
            m_tip->Hide(s.owner);
        EXPECT_EQ(m_tip->GetOwner(), s.ownerAfter) << "step " << i;
    }
    // Hide for another owner leaves the tip on the screen.
    FakeClock::Now() = t0 + 10000;
    ASSERT_EQ(m_tip->Show(L"three", nullptr, A, 2000), 1);
    m_tip->Hide(B);
    EXPECT_TRUE(IsWindowVisible(m_tip->m_hWnd));
    m_tip->Hide(A);  // A is no longer the owner either
    EXPECT_TRUE(IsWindowVisible(m_tip->m_hWnd));
    // A null owner hides the tip whoever shows it.
    m_tip->Hide(nullptr);
    EXPECT_FALSE(IsWindowVisible(m_tip->m_hWnd));
}

TEST_F(TooltipTest, SizePlacementAndPixels)
{
    int owner = 0;
    // Three lines, the middle one longest. The width is that line measured in DEFAULT_GUI_FONT
    // plus 6, and the height is three text heights plus 6.
    ASSERT_EQ(m_tip->Show(L"first line\nthe second, longer line\nthird", nullptr, &owner, 2000), 1);
    HDC dc = GetDC(m_tip->m_hWnd);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE longest;
    GetTextExtentPoint32W(dc, L"the second, longer line", 23, &longest);
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(m_tip->m_hWnd, dc);
    RECT rect;
    GetWindowRect(m_tip->m_hWnd, &rect);
    EXPECT_EQ(rect.right - rect.left, longest.cx + 6);
    EXPECT_EQ(rect.bottom - rect.top, 3 * tm.tmHeight + 6);
    // The left edge is at the pointer's x of 300, and the top is 20 below its y of 300.
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.top, 320);  // below the pointer
    const LONG_PTR ex = GetWindowLongPtrW(m_tip->m_hWnd, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    // The tip has no owner window and is kept topmost as a tool window.
    EXPECT_EQ(GetWindow(m_tip->m_hWnd, GW_OWNER), nullptr);

    // Fill inside, black outline on the edges, text somewhere inside.
    ASSERT_TRUE(PumpUntil([&] { return WindowPixel(m_tip->m_hWnd, 1, 1) == RGB(255, 255, 200); }));
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    EXPECT_EQ(WindowPixel(m_tip->m_hWnd, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(WindowPixel(m_tip->m_hWnd, w - 1, h / 2), RGB(0, 0, 0));
    EXPECT_EQ(WindowPixel(m_tip->m_hWnd, w / 2, h - 1), RGB(0, 0, 0));
    EXPECT_EQ(WindowPixel(m_tip->m_hWnd, 1, h - 2), RGB(255, 255, 200));
    // InkBounds looks in the back image for pixels that differ from the fill. A non-empty result
    // means text was drawn.
    RECT ink = InkBounds(*m_tip->GetBackImage(), RGB(255, 255, 200));
    EXPECT_FALSE(IsRectEmpty(&ink));

    // A shorter text later: the back image keeps its size.
    const int imageWidth = m_tip->GetBackImage()->GetWidth();
    // The clock moves on so that the repeat rule does not refuse the new text for the same owner.
    FakeClock::Now() += 5000;
    ASSERT_EQ(m_tip->Show(L"x", nullptr, &owner, 2000), 1);
    EXPECT_EQ(m_tip->GetBackImage()->GetWidth(), imageWidth);
}

TEST_F(TooltipTest, NearTheBottomItGoesAboveThePointer)
{
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The pointer is 5 pixels above the work area's bottom. The tip then ends 10 above that
    // bottom, 5 pixels above the pointer.
    FakeCursor::At() = POINT{200, work.bottom - 5};
    int owner = 0;
    ASSERT_EQ(m_tip->Show(L"tip", nullptr, &owner, 2000), 1);
    RECT rect;
    GetWindowRect(m_tip->m_hWnd, &rect);
    EXPECT_EQ(rect.bottom, work.bottom - 10);
    EXPECT_LT(rect.bottom, FakeCursor::At().y);
    // A given position is used as it is.
    FakeClock::Now() += 5000;
    // A position passed in is used as given, with no room made for the pointer.
    POINT at = {40, 50};
    ASSERT_EQ(m_tip->Show(L"tip", &at, &owner, 2000), 1);
    GetWindowRect(m_tip->m_hWnd, &rect);
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 50);
}

TEST_F(TooltipTest, GoneAfterItsDurationOrAMoveOverIt)
{
    int owner = 0;
    // A 30 ms duration. Pumping until the tip hides shows that it goes by itself, and the owner is
    // cleared with it.
    ASSERT_EQ(m_tip->Show(L"short", nullptr, &owner, 30), 1);
    EXPECT_TRUE(IsWindowVisible(m_tip->m_hWnd));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(m_tip->m_hWnd); }));
    EXPECT_EQ(m_tip->GetOwner(), nullptr);
    FakeClock::Now() += 5000;
    // A long duration, so only the mouse move sent to the tip itself can hide it here.
    ASSERT_EQ(m_tip->Show(L"short", nullptr, &owner, 60000), 1);
    SendMessageW(m_tip->m_hWnd, WM_MOUSEMOVE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(m_tip->m_hWnd));
}

}  // namespace
