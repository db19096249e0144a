// Statics, buttons, the popup-menu button, sliders and the script natives, built from the fixture
// kit's documents (statics.xml, buttons.xml, natives.xml) into a skin window on the test display.
#include "DialogDriver.h"
#include "FakeBrowser.h"
#include "FakeTraceViewer.h"
#include "SkinHarness.h"
#include "SkinPixels.h"
#include "TempFolder.h"

#include "ZXConButton.h"
#include "ZXConListBox.h"
#include "ZXConMarquee.h"
#include "ZXConSlider.h"
#include "ZXConSplitter.h"
#include "ZXConStatic.h"
#include "ZXSkinErrors.h"
#include "ZXSkinNatives.h"
#include "ZXManAlign.h"
#include "ZXWindowMain.h"
#include "script/ZXScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zctest;

namespace {

const COLORREF kBlack = RGB(0, 0, 0);
// The kit's strip frames, nine-part blocks and slider pieces (tests/skin/kit/make_kit.py).
const COLORREF kFrames[4] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(200, 200, 0)};
COLORREF Block(int bx, int by) { return RGB(bx * 100 + 20, by * 100 + 20, 77); }
const COLORREF kKnob = RGB(250, 20, 20), kKnobHot = RGB(250, 250, 20), kFill = RGB(20, 20, 250);
const COLORREF kTrack = RGB(90, 90, 90), kTrackCap = RGB(160, 160, 160);

// Timers the window asks for, so that tests step animations themselves.
struct TimerLog {
    static std::vector<UINT_PTR>& Ids()
    {
        static std::vector<UINT_PTR> ids;
        return ids;
    }
    static UINT_PTR WINAPI Set(HWND, UINT_PTR id, UINT, TIMERPROC)
    {
        Ids().push_back(id);
        return id;
    }
    static BOOL WINAPI Kill(HWND, UINT_PTR) { return TRUE; }
};

class SkinControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCursorPos(1270, 10);
        TimerLog::Ids().clear();
    }
    void TearDown() override
    {
        m_skin.reset();
        m_host.reset();
        PumpMessages();
    }

    // The document built into a fresh window; fakeTimers keeps the animation timers for Step.
    ZXWindowMain* Build(const wchar_t* document, bool fakeTimers = true, RECT hostRect = {100, 100, 320, 320})
    {
        m_host = std::make_unique<SkinHost>(hostRect);
        m_skin = std::make_unique<ZXWindowMain>(nullptr);
        EXPECT_TRUE(m_skin->SetSkinSource(Kit(L"folder")));
        EXPECT_TRUE(m_skin->LoadSkin(document, 0, FALSE));
        EXPECT_TRUE(m_skin->Create(*m_host, RECT{0, 0, 200, 200}, WS_CHILD | WS_VISIBLE, 0, 1, FALSE));
        if (fakeTimers)
            m_skin->m_pTimerMan->SetTimerFunctions(TimerLog::Set, TimerLog::Kill);
        EXPECT_TRUE(m_skin->LoadControlIDs(Kit(L"ids\\ControlID.XML")));
        m_built = m_skin->BuildSkin(-1);
        EXPECT_TRUE(m_built) << CStringA(m_skin->GetLastErrorText()).GetString();
        Repaint();
        return m_skin.get();
    }
    // The window's error text after building a document that must fail.
    CString BuildFailure(const wchar_t* document)
    {
        m_host = std::make_unique<SkinHost>(RECT{100, 100, 320, 320});
        m_skin = std::make_unique<ZXWindowMain>(nullptr);
        m_skin->SetSkinSource(Kit(L"folder"));
        m_skin->LoadSkin(document, 0, FALSE);
        m_skin->Create(*m_host, RECT{0, 0, 100, 80}, WS_CHILD | WS_VISIBLE, 0, 1, FALSE);
        m_skin->LoadControlIDs(Kit(L"ids\\ControlID.XML"));
        EXPECT_FALSE(m_skin->BuildSkin(-1));
        return m_skin->GetLastErrorText();
    }
    int Id(const wchar_t* name)
    {
        int id = -1;
        EXPECT_TRUE(m_skin->GetControlIDByName(name, &id, TRUE)) << CStringA(name).GetString();
        return id;
    }
    template <class T>
    T* Control(const wchar_t* name)
    {
        T* control = dynamic_cast<T*>(m_skin->GetControl(static_cast<DWORD>(Id(name))));
        EXPECT_NE(control, nullptr) << CStringA(name).GetString();
        return control;
    }
    void Repaint()
    {
        m_skin->SetDirtyRect(nullptr);
        m_skin->Present(nullptr, nullptr);
    }
    COLORREF Pixel(int x, int y) { return PixelAt(m_skin->m_backBuffer, x, y); }
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageW(m_skin->GetHwnd(), message, wParam, lParam);
    }
    // Mouse messages with the (fake) pointer at the client point, as the window reads it.
    LRESULT Mouse(UINT message, int x, int y)
    {
        FakeCursor::AtClient(m_skin->GetHwnd(), x, y);
        return Send(message, 0, MAKELPARAM(x, y));
    }
    void Click(int x, int y, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP)
    {
        Mouse(down, x, y);
        Mouse(up, x, y);
    }
    // WM_COMMAND the host has received with this id (the posted ones once pumped).
    size_t Commands(int id)
    {
        PumpMessages();
        size_t count = 0;
        for (const auto& m : m_host->Received(WM_COMMAND))
            count += m.wParam == static_cast<WPARAM>(id);
        return count;
    }
    size_t Notices(WPARAM code)
    {
        size_t count = 0;
        for (const auto& m : m_host->Received(WM_ZXSKIN_NOTIFY))
            count += m.wParam == code;
        return count;
    }
    ZXSVal Run(const wchar_t* text)
    {
        ZXSVal value;
        int code = 0;
        EXPECT_TRUE(m_skin->m_pScript->Compile(text, value, code)) << CStringA(text).GetString();
        return value;
    }
    void StepTimers()
    {
        for (UINT_PTR id : TimerLog::Ids())
            m_skin->m_pTimerMan->DispatchTimer(id);
    }

    FakeCursor m_cursor;
    std::unique_ptr<SkinHost> m_host;
    std::unique_ptr<ZXWindowMain> m_skin;
    int m_built = 0;
};

// ---------------------------------------------------------------------------------------------
// Statics

TEST_F(SkinControlsTest, StaticImageTypesByPixels)
{
    Build(L"statics.xml");
    // Control i of the document sits in the i-th 40 x 30 cell of a grid five cells wide.
    const struct {
        int control;
        int x, y;
        COLORREF expected;
    } cases[] = {
        {0, 1, 1, Block(0, 0)},  {0, 0, 0, kBlack},       {0, 12, 0, kBlack},      {0, 17, 5, Block(1, 1)},
        {0, 25, 13, Block(0, 0)},                                                   // tile
        {1, 20, 15, Block(1, 1)}, {1, 38, 28, Block(2, 2)},                         // stretch
        {2, 1, 1, Block(0, 0)},  {2, 0, 0, kBlack},       {2, 20, 1, Block(1, 0)},  {2, 20, 15, kBlack},
        {2, 38, 28, Block(2, 2)},                                                   // frame
        {3, 20, 15, Block(1, 1)}, {3, 38, 28, Block(2, 2)},                         // fillframe
        {4, 1, 5, Block(0, 1)},  {4, 20, 5, Block(1, 1)}, {4, 38, 5, Block(2, 1)},  // hframe
        {5, 1, 1, Block(0, 0)},  {5, 1, 15, Block(0, 1)}, {5, 1, 28, Block(0, 2)},  // vframe
        {6, 5, 5, kFrames[0]},   {6, 0, 0, kBlack},       {6, 25, 5, kBlack},       // animation
        {7, 5, 5, kFrames[0]},   {7, 25, 5, kFrames[0]},  {7, 20, 0, kBlack},       // tileanimation
        {8, 1, 1, Block(0, 0)},  {8, 0, 0, kBlack},       {8, 13, 1, kBlack},       // plain copy
        {9, 0, 0, RGB(0x12, 0x34, 0x56)}, {9, 39, 29, RGB(0x12, 0x34, 0x56)},       // colour
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " at " << c.x << "," << c.y);
        const int left = (c.control % 5) * 40, top = (c.control / 5) * 40;
        EXPECT_EQ(Pixel(left + c.x, top + c.y), c.expected);
    }
}

TEST_F(SkinControlsTest, StaticFontAndShadowOnlyWithFontColour)
{
    Build(L"statics.xml");
    auto greens = [&](const wchar_t* name) {
        const RECT r = Control<ZXConStatic>(name)->m_rect;
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                count += Pixel(x, y) == RGB(0, 255, 0);
        return count;
    };
    EXPECT_EQ(Control<ZXConStatic>(L"IDC_SHADOWYES")->m_pFont, m_skin->LookupFont(L"Label"));
    EXPECT_EQ(greens(L"IDC_SHADOWNO"), 0);
    EXPECT_GT(greens(L"IDC_SHADOWYES"), 0);
}

TEST_F(SkinControlsTest, AnimationStepsOnItsTimerAndAutosizesToOneFrame)
{
    Build(L"statics.xml");
    auto* anim = Control<ZXConStatic>(L"IDC_ANIM");
    auto* zero = Control<ZXConStatic>(L"IDC_ANIMZERO");
    auto* noSplit = Control<ZXConStatic>(L"IDC_ANISPLIT0");
    // 4 frames of 20 pixels: one frame wide, the gaps (2, 3, 4, 5) around it.
    EXPECT_EQ(anim->m_minSize.cx, 20);
    EXPECT_EQ(anim->m_minSize.cy, 20);
    EXPECT_EQ(anim->m_rect.right - anim->m_rect.left, 20);
    EXPECT_EQ(anim->m_rect.left, 162);
    EXPECT_EQ(noSplit->m_nFrameCount, 1);
    ASSERT_FALSE(TimerLog::Ids().empty());
    for (int frame : {0, 1, 2, 3, 0}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(anim->m_nCurrentFrame, frame);
        EXPECT_EQ(Pixel(anim->m_rect.left + 5, anim->m_rect.top + 5), kFrames[frame]);
        StepTimers();
    }
    EXPECT_EQ(zero->m_nCurrentFrame, 0);  // no rectangle: the frame stays
    EXPECT_EQ(noSplit->m_nCurrentFrame, 0);
    EXPECT_EQ(Pixel(noSplit->m_rect.left + 5, noSplit->m_rect.top + 5), kFrames[0]);  // the strip whole
}

TEST_F(SkinControlsTest, AnimationRunsOnARealTimer)
{
    Build(L"statics.xml", false);
    auto* anim = Control<ZXConStatic>(L"IDC_ANIM");
    EXPECT_TRUE(PumpUntil([&] { return anim->m_nCurrentFrame == 2; }, 3000));
}

TEST_F(SkinControlsTest, StaticClickModesTooltipsAndPlainStatics)
{
    Build(L"statics.xml");
    const int click1 = Id(L"IDC_CLICK1");
    // Click mode 1: press inside and release outside sends nothing; a click inside sends once.
    Mouse(WM_LBUTTONDOWN, 10, 130);
    Mouse(WM_LBUTTONUP, 10, 195);
    EXPECT_EQ(Commands(click1), 0u);
    Click(10, 130);
    EXPECT_EQ(Commands(click1), 1u);

    // Click mode 2: single clicks send nothing; the double-click's second press sends CMD.
    Click(50, 130);
    EXPECT_EQ(Commands(7), 0u);
    Mouse(WM_LBUTTONDBLCLK, 50, 130);
    EXPECT_EQ(Commands(7), 1u);

    // A tooltip static catches the pointer (the host hears of it) but sends nothing.
    auto* tip = Control<ZXConStatic>(L"IDC_TIP");
    m_host->Clear();
    Mouse(WM_MOUSEMOVE, 90, 130);
    ASSERT_EQ(Notices(0), 1u);
    EXPECT_EQ(m_host->Received(WM_ZXSKIN_NOTIFY)[0].lParam, reinterpret_cast<LPARAM>(static_cast<ZXConBase*>(tip)));
    Click(90, 130);
    EXPECT_EQ(Commands(Id(L"IDC_TIP")), 0u);

    // A plain static is not there for the mouse: no hover notice, the press reaches the host.
    m_host->Clear();
    Mouse(WM_MOUSEMOVE, 130, 130);
    EXPECT_EQ(Notices(0), 0u);
    Mouse(WM_LBUTTONDOWN, 130, 130);
    EXPECT_EQ(m_host->Count(WM_LBUTTONDOWN), 1u);
    Mouse(WM_LBUTTONUP, 130, 130);
}

// ---------------------------------------------------------------------------------------------
// Buttons

TEST_F(SkinControlsTest, FourFrameButtonStatesByPixels)
{
    Build(L"buttons.xml");
    auto* button = Control<ZXConButton>(L"IDC_B4");
    auto shown = [&] { return Pixel(15, 15); };
    EXPECT_EQ(shown(), kFrames[0]);
    m_host->Clear();
    Mouse(WM_MOUSEMOVE, 15, 15);
    EXPECT_EQ(shown(), kFrames[1]);
    EXPECT_EQ(m_host->Count(WM_MOUSEMOVE), 0u);  // repainted: the move was the button's
    Mouse(WM_LBUTTONDOWN, 15, 15);
    EXPECT_EQ(shown(), kFrames[2]);
    Mouse(WM_LBUTTONUP, 15, 15);
    EXPECT_EQ(Commands(Id(L"IDC_B4")), 1u);
    EXPECT_EQ(shown(), kFrames[1]);
    Send(WM_MOUSELEAVE);
    EXPECT_EQ(shown(), kFrames[0]);
    button->SetEnable(FALSE, TRUE);
    EXPECT_EQ(shown(), kFrames[3]);
}

TEST_F(SkinControlsTest, FrameButtonStretchesItsFrameOverTheControl)
{
    Build(L"buttons.xml");
    // A 20 x 20 frame drawn nine-part onto 60 x 30 at (140, 40): keyed corner, filled centre.
    EXPECT_EQ(Pixel(140, 40), kBlack);
    EXPECT_EQ(Pixel(170, 55), kFrames[0]);
    EXPECT_EQ(Pixel(199, 69), kFrames[0]);
    Mouse(WM_MOUSEMOVE, 170, 55);
    EXPECT_EQ(Pixel(170, 55), kFrames[1]);
    EXPECT_EQ(Pixel(140, 40), kBlack);
}

TEST_F(SkinControlsTest, TwoFrameButtonShowsOnlyThePress)
{
    Build(L"buttons.xml");
    EXPECT_EQ(Pixel(45, 15), kFrames[0]);
    m_host->Clear();
    Mouse(WM_MOUSEMOVE, 45, 15);
    EXPECT_EQ(m_host->Count(WM_MOUSEMOVE), 1u);  // no repaint: the host gets the move
    EXPECT_EQ(Pixel(45, 15), kFrames[0]);
    Mouse(WM_LBUTTONDOWN, 45, 15);
    EXPECT_EQ(Pixel(45, 15), kFrames[2]);
    // Out and released there: no command, back to normal.
    Mouse(WM_MOUSEMOVE, 150, 100);
    Mouse(WM_LBUTTONUP, 150, 100);
    EXPECT_EQ(Commands(Id(L"IDC_B2")), 0u);
    EXPECT_EQ(Control<ZXConButton>(L"IDC_B2")->m_nState, 0);
    EXPECT_EQ(Pixel(45, 15), kFrames[0]);
}

TEST_F(SkinControlsTest, RightClicksEventScriptsAndDoubleClicks)
{
    Build(L"buttons.xml");
    // ID2 7 and no RCMD: a right click sends 7.
    Click(100, 20, WM_RBUTTONDOWN, WM_RBUTTONUP);
    EXPECT_EQ(Commands(7), 1u);
    // Neither: the press is not the button's, the host gets it.
    m_host->Clear();
    Click(150, 20, WM_RBUTTONDOWN, WM_RBUTTONUP);
    EXPECT_EQ(m_host->Count(WM_RBUTTONDOWN), 1u);
    EXPECT_EQ(Commands(Id(L"IDC_BNORIGHT")), 0u);

    // An event script runs instead of the left command; the right click still sends its own.
    m_host->Clear();
    Click(20, 50);
    EXPECT_EQ(Run(L"g_event;").num, 1);
    EXPECT_EQ(Commands(Id(L"IDC_BEVENT")), 0u);
    Click(20, 50, WM_RBUTTONDOWN, WM_RBUTTONUP);
    EXPECT_EQ(Commands(7), 1u);

    // A double-click presses the button, and its release ends that press.
    auto* button = Control<ZXConButton>(L"IDC_B4");
    Mouse(WM_LBUTTONDBLCLK, 15, 15);
    Mouse(WM_LBUTTONUP, 15, 15);
    EXPECT_EQ(button->m_nPressedKind, 0);
    EXPECT_EQ(Commands(Id(L"IDC_B4")), 1u);
    Click(15, 15);
    EXPECT_EQ(Commands(Id(L"IDC_B4")), 2u);
}

TEST_F(SkinControlsTest, ButtonLayoutMainAndParseErrors)
{
    Build(L"buttons.xml");
    auto* button = Control<ZXConButton>(L"IDC_B3");
    // A -3 split of a 90-pixel strip: one frame of 30 with the gaps (2, 3, 4, 5) around it.
    EXPECT_EQ(button->m_minSize.cx, 30);
    EXPECT_EQ(button->m_rect.right - button->m_rect.left, 30);
    EXPECT_EQ(button->m_rect.left, 62);
    EXPECT_EQ(Run(L"g_main;").num, 1);  // main() once, after the build

    const struct {
        const wchar_t* document;
        int code;
        const wchar_t* detail;
    } cases[] = {
        {L"err_fontname.xml", ZXERR_BAD_FONT_NAME, L"StaticControl(NoSuchFont)"},
        {L"err_staticimage.xml", ZXERR_MISSING_ATTRIBUTE, L"StaticControl(Image)"},
        {L"err_statictype.xml", ZXERR_BAD_ATTRIBUTE_VALUE, L"StaticControl(StaticControlType=glass)"},
        {L"err_buttonimage.xml", ZXERR_IMAGE_OPEN, L"ButtonControl(missing.bmp)"},
        {L"err_buttontype.xml", ZXERR_MISSING_ATTRIBUTE, L"ButtonControl(ButtonControlType)"},
        {L"err_split.xml", ZXERR_BAD_ATTRIBUTE_VALUE, L"ButtonControl(Split=6)"},
        {L"err_menuid.xml", ZXERR_BAD_MENU_ID, L"PopupMenuButtonControl(IDR_NOMENU)"},
        {L"err_orientation.xml", ZXERR_BAD_ATTRIBUTE_VALUE, L"SliderControl(Orientation=diagonal)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(c.document).GetString());
        EXPECT_EQ(BuildFailure(c.document), ZXSkinErrorText(c.code) + L" " + c.detail);
    }
}

// ---------------------------------------------------------------------------------------------
// Popup-menu button

// Works the open menu from a timer inside the menu's own loop: records where it lies, then
// chooses the first item (keys) or closes it (EndMenu) or clicks at the pointer (SendInput).
struct MenuDriver {
    enum Action { Choose, Dismiss, ClickAtPointer };
    static MenuDriver*& Current()
    {
        static MenuDriver* current = nullptr;
        return current;
    }
    explicit MenuDriver(Action action) : m_action(action)
    {
        Current() = this;
        m_timer = SetTimer(nullptr, 0, 30, Tick);
    }
    ~MenuDriver()
    {
        KillTimer(nullptr, m_timer);
        Current() = nullptr;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        MenuDriver* self = Current();
        HWND menu = FindWindowW(L"#32768", nullptr);
        if (!self || !menu || !IsWindowVisible(menu) || self->m_done)
            return;
        self->m_done = true;
        ++self->m_opened;
        GetWindowRect(menu, &self->m_menuRect);
        if (self->m_action == Choose) {
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
        } else if (self->m_action == Dismiss) {
            EndMenu();
        } else {
            LeftClickAtPointer();
        }
    }
    Action m_action;
    UINT_PTR m_timer = 0;
    bool m_done = false;
    int m_opened = 0;
    RECT m_menuRect = {};
};

TEST_F(SkinControlsTest, PopupMenuChoiceReachesTheHostUnlessItAnswers)
{
    Build(L"buttons.xml");
    std::vector<SZxPopupMenuOpen> opens;
    std::vector<HMENU> submenus;  // of the menu while it is open
    std::vector<SZxPopupMenuResult> results;
    m_host->m_onMessage = [&](UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == WM_ZXSKIN_NOTIFY && wParam == 2)
        {
            opens.push_back(*reinterpret_cast<const SZxPopupMenuOpen*>(lParam));
            submenus.push_back(GetSubMenu(opens.back().hMenu, 0));
        }
        if (msg == WM_ZXSKIN_NOTIFY && wParam == 3)
            results.push_back(*reinterpret_cast<const SZxPopupMenuResult*>(lParam));
    };
    {
        MenuDriver driver(MenuDriver::Choose);
        Click(20, 80);
        EXPECT_EQ(driver.m_opened, 1);
        // Below the button, which lies at client (10, 70)-(60, 90).
        POINT bottom = {10, 90};
        ClientToScreen(m_skin->GetHwnd(), &bottom);
        EXPECT_GE(driver.m_menuRect.top, bottom.y - 1);
    }
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].nMenuID, 300);
    EXPECT_EQ(opens[0].nSubMenu, 0);
    EXPECT_EQ(opens[0].hPopupMenu, submenus[0]);
    EXPECT_NE(submenus[0], nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].nMenuID, 300);
    EXPECT_EQ(results[0].nCommand, 401);
    EXPECT_EQ(Commands(401), 1u);
    EXPECT_EQ(Control<ZXConButton>(L"IDC_MENUBTN")->m_nState, 0);

    m_host->m_results[WM_ZXSKIN_NOTIFY] = 1;  // the host handles the choice itself
    {
        MenuDriver driver(MenuDriver::Choose);
        Click(20, 80);
    }
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(Commands(401), 1u);
}

TEST_F(SkinControlsTest, PopupMenuNearTheBottomOpensAbove)
{
    const int screenBottom = GetSystemMetrics(SM_CYSCREEN);
    Build(L"buttons.xml", true, RECT{100, screenBottom - 100, 320, screenBottom + 120});
    MenuDriver driver(MenuDriver::Dismiss);
    Click(20, 80);
    ASSERT_EQ(driver.m_opened, 1);
    POINT top = {10, 70};
    ClientToScreen(m_skin->GetHwnd(), &top);
    EXPECT_LE(driver.m_menuRect.bottom, top.y + 1);
}

TEST_F(SkinControlsTest, ClickOnTheButtonWhileOpenClosesWithoutReopening)
{
    const auto fake = ZXWindowBase::SetSkinCursorSource(nullptr);  // the real pointer and input
    Build(L"buttons.xml");
    size_t opened = 0;
    m_host->m_onMessage = [&](UINT msg, WPARAM wParam, LPARAM) {
        opened += msg == WM_ZXSKIN_NOTIFY && wParam == 2;
    };
    MenuDriver driver(MenuDriver::ClickAtPointer);
    PointerToClient(m_skin->GetHwnd(), 30, 80);
    LeftClickAtPointer();
    ASSERT_TRUE(PumpUntil([&] { return driver.m_opened == 1; }, 5000));
    PumpFor(500);
    EXPECT_EQ(opened, 1u);
    EXPECT_EQ(FindWindowW(L"#32768", nullptr) && IsWindowVisible(FindWindowW(L"#32768", nullptr)), false);
    ZXWindowBase::SetSkinCursorSource(fake);
}

// ---------------------------------------------------------------------------------------------
// Sliders

TEST_F(SkinControlsTest, SliderRangesPositionsAndDragging)
{
    Build(L"buttons.xml");
    auto* slider = Control<ZXConSlider>(L"IDC_SLIDER");
    slider->SetRange(0, 100, TRUE);
    slider->SetPos(150, FALSE);
    EXPECT_EQ(slider->GetPos(), 100);
    slider->SetPos(-5, FALSE);
    EXPECT_EQ(slider->GetPos(), 0);

    slider->SetRange(100, 0, TRUE);  // reversed
    slider->SetPos(30, FALSE);
    EXPECT_EQ(slider->m_nPos, 70);
    EXPECT_EQ(slider->GetPos(), 30);

    // 200 wide, edges 5 and 5: the pointer maps from x 5 (minimum) to 195 (maximum).
    slider->SetRange(0, 100, TRUE);
    const struct {
        int x, value;
    } points[] = {{0, 0}, {5, 0}, {100, 50}, {195, 100}, {199, 100}};
    for (const auto& p : points)
        EXPECT_EQ(slider->ValueAt(p.x, 5), p.value) << p.x;

    // A press jumps there and reports before any move; SetPos waits for the drag unless forced.
    m_host->Clear();
    Mouse(WM_LBUTTONDOWN, 100, 105);
    ASSERT_EQ(m_host->Count(WM_ZXCONSLIDER_POSCHANGE), 1u);
    EXPECT_EQ(m_host->Received(WM_ZXCONSLIDER_POSCHANGE)[0].wParam, 50u);
    EXPECT_EQ(m_host->Received(WM_ZXCONSLIDER_POSCHANGE)[0].lParam, Id(L"IDC_SLIDER"));
    slider->SetPos(10, FALSE);
    EXPECT_EQ(slider->GetPos(), 50);
    slider->SetPos(10, TRUE);
    EXPECT_EQ(slider->GetPos(), 10);
    Mouse(WM_MOUSEMOVE, 195, 105);
    EXPECT_EQ(slider->GetPos(), 100);
    EXPECT_EQ(m_host->Received(WM_ZXCONSLIDER_POSCHANGE).back().wParam, 100u);
    Mouse(WM_LBUTTONUP, 195, 105);
    ASSERT_EQ(m_host->Count(WM_ZXCONSLIDER_POSCHANGE_END), 1u);
    EXPECT_EQ(m_host->Received(WM_ZXCONSLIDER_POSCHANGE_END)[0].wParam, 100u);
    EXPECT_EQ(slider->m_bDragging, 0);
}

TEST_F(SkinControlsTest, SliderScansOnlyOnChangeAndShowsItsKnob)
{
    Build(L"buttons.xml");
    auto* slider = Control<ZXConSlider>(L"IDC_SLIDER");
    slider->SetRange(0, 100, TRUE);
    slider->SetPos(50, TRUE);
    Repaint();
    // Fill up to the knob, the knob centred at 5 + 95; after it a fill slider shows only the
    // track's end cap (the window shows through where it has no empty image).
    EXPECT_EQ(Pixel(50, 105), kFill);
    EXPECT_EQ(Pixel(100, 105), kKnob);
    EXPECT_EQ(Pixel(150, 105), kBlack);
    EXPECT_EQ(Pixel(198, 105), kTrackCap);
    // A knob-only slider repeats the track's middle between the caps.
    EXPECT_EQ(Pixel(150, 125), kTrack);
    EXPECT_EQ(Pixel(199, 125), kTrackCap);

    m_host->Clear();
    Mouse(WM_MOUSEMOVE, 60, 104);
    Mouse(WM_MOUSEMOVE, 60, 106);  // the same value
    Mouse(WM_MOUSEMOVE, 62, 106);
    const auto scans = m_host->Received(WM_ZXCONSLIDER_POSSCANNING);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].wParam, static_cast<WPARAM>(slider->ValueAt(60, 0)));
    EXPECT_EQ(scans[1].wParam, static_cast<WPARAM>(slider->ValueAt(62, 0)));
    EXPECT_EQ(m_host->Count(WM_ZXCONSLIDER_POSCHANGE), 0u);
    EXPECT_EQ(Pixel(100, 105), kKnobHot);
    Send(WM_MOUSELEAVE);
    EXPECT_EQ(Pixel(100, 105), kKnob);
}

struct RecordingSliderParent : ZXConSliderParent {
    std::vector<std::pair<int, int>> changes, ends, scans;
    void OnSliderPosChange(int value, int id) override { changes.emplace_back(value, id); }
    void OnSliderPosChangeEnd(int value, int id) override { ends.emplace_back(value, id); }
    void OnSliderScanning(int value, int id) override { scans.emplace_back(value, id); }
};

TEST_F(SkinControlsTest, SliderPageThumbAndAdoptingParent)
{
    Build(L"buttons.xml");
    auto* thumb = Control<ZXConSlider>(L"IDC_THUMB");
    thumb->SetRangeAndPage(0, 90, 10, TRUE);
    EXPECT_EQ(thumb->m_nKnobLength, 20);  // 200 x 10 / (10 + 90), longer than the 10-pixel image

    RecordingSliderParent parent;
    auto* slider = Control<ZXConSlider>(L"IDC_SLIDER");
    slider->SetSliderParent(&parent);
    slider->SetRange(0, 100, TRUE);
    m_host->Clear();
    Mouse(WM_LBUTTONDOWN, 100, 105);
    Mouse(WM_LBUTTONUP, 100, 105);
    const int id = Id(L"IDC_SLIDER");
    EXPECT_EQ(parent.changes, (std::vector<std::pair<int, int>>{{50, id}}));
    EXPECT_EQ(parent.ends, (std::vector<std::pair<int, int>>{{50, id}}));
    EXPECT_EQ(m_host->Count(WM_ZXCONSLIDER_POSCHANGE) + m_host->Count(WM_ZXCONSLIDER_POSCHANGE_END), 0u);
}

// ---------------------------------------------------------------------------------------------
// Script natives and event scripts

// What a message box on this thread said while the action ran; the box is closed with OK.
struct BoxSeen {
    bool shown = false;
    std::wstring text, caption;
};

BoxSeen ShowAndClose(const std::function<void()>& action)
{
    BoxSeen seen;
    DialogQuery query;
    query.threadId = GetCurrentThreadId();
    query.className = L"#32770";
    {
        DialogAnswerer closer(query, [&](HWND box) {
            if (!box)
                return;
            seen.shown = true;
            seen.caption = WindowText(box);
            seen.text = DialogMessageText(box);
            PressButton(box, IDOK);
        }, 5000);
        action();
    }
    return seen;
}

TEST_F(SkinControlsTest, NativesFindControlsByNameWithTheirAliases)
{
    Build(L"natives.xml");
    // A name only the nested skin's map knows still reaches the host.
    Run(L"SendCommand(\"IDC_NESTONLY\"); SCMD(\"IDC_NESTONLY\"); SendCommand(\"IDC_NOWHERE\");");
    EXPECT_EQ(Commands(5100), 2u);

    auto* label = Control<ZXConStatic>(L"IDC_LABEL");
    EXPECT_EQ(Run(L"GetControlText(\"IDC_LABEL\");").text, L"hello");
    Run(L"SetControlText(\"IDC_LABEL\", \"on air\");");
    EXPECT_EQ(Run(L"GCT(\"IDC_LABEL\");").text, L"on air");
    Run(L"SCT(\"IDC_LABEL\", \"off\");");
    EXPECT_EQ(label->GetText(0), L"off");
    EXPECT_EQ(Run(L"GCT(\"IDC_NOWHERE\");").text, L"");

    Run(L"SetControlTextColor(\"IDC_LABEL\", 0x0000ff);");
    EXPECT_EQ(label->m_clrText, 0xFF0000u);
    Run(L"SCTC(\"IDC_LABEL\", 0x00ff00);");
    EXPECT_EQ(label->m_clrText, RGB(0, 255, 0));

    EXPECT_EQ(Run(L"GetControlShow(\"IDC_LABEL\");").num, 1);
    Run(L"ShowControl(\"IDC_LABEL\", 0);");
    EXPECT_EQ(Run(L"GetControlShow(\"IDC_LABEL\");").num, 0);
    Run(L"SC(\"IDC_LABEL\", 1);");
    EXPECT_EQ(label->m_bShow, 1);
    EXPECT_EQ(Run(L"GetControlShow(\"IDC_NOWHERE\");").num, 0);

    // Image sets of statics and buttons; a slider and a missing set are left alone.
    auto* button = Control<ZXConButton>(L"IDC_B4");
    Run(L"SetImageNum(\"IDC_LABEL\", 1); SETIN(\"IDC_B4\", 1); SetImageNum(\"IDC_SLIDER\", 1);");
    EXPECT_EQ(label->m_nCurrentImage, 1);
    EXPECT_EQ(button->m_nCurrentImage, 1);
    Run(L"SetImageNum(\"IDC_LABEL\", 4);");
    EXPECT_EQ(label->m_nCurrentImage, 1);

    // The whole window drawn again.
    auto scribble = [&] {
        GdiFlush();
        m_skin->m_backBuffer.GetPixelAddress(150, 90)[2] = 255;
        ASSERT_NE(Pixel(150, 90), kBlack);
    };
    scribble();
    Run(L"RefreshAll(\"\");");
    EXPECT_EQ(Pixel(150, 90), kBlack);
    scribble();
    Run(L"RA(\"\"); RA(\"IDC_CHILDWIN\"); RA(\"IDC_NOWHERE\");");
    EXPECT_EQ(Pixel(150, 90), kBlack);
    Run(L"Navigate(\"IDC_LABEL\", \"http://127.0.0.1/\");");  // not a browser: nothing
}

TEST_F(SkinControlsTest, OpenHomepageStartsTheDefaultBrowser)
{
    Build(L"natives.xml");
    TempFolder folder(L"homepage");
    ScopedBrowserCommand command;
    command.Write(L"\"" + FakeBrowserPath() + L"\" \"%1\"");
    SetEnvironmentVariableW(L"ZC_FAKE_BROWSER_LOG", folder.Path(L"argv.txt").c_str());
    Run(L"OpenHomepage(\"http://127.0.0.1/home page\");");
    EXPECT_TRUE(WaitUntil([&] { return folder.Read(L"argv.txt").find("end\n") != std::string::npos; }, 20000));
    EXPECT_EQ(folder.Read(L"argv.txt"), "http://127.0.0.1/home%20page\nend\n");
    SetEnvironmentVariableW(L"ZC_FAKE_BROWSER_LOG", nullptr);
}

TEST_F(SkinControlsTest, NumberNatives)
{
    Build(L"natives.xml");
    const struct {
        const wchar_t* text;
        int value;
    } cases[] = {{L"42", 42}, {L"  -7 dB", -7}, {L"abc", 0}, {L"", 0}, {L"12.9", 12}};
    for (const auto& c : cases) {
        const CString script = CString(L"atoi(\"") + c.text + L"\");";
        EXPECT_EQ(Run(script).num, c.value) << CStringA(c.text).GetString();
    }
    // Each result is the machine's own copy: a kept text keeps its number.
    Run(L"g_kept = itoa(5); string other; other = itoa(-6);");
    EXPECT_EQ(Run(L"g_kept;").text, L"5");
    EXPECT_EQ(Run(L"itoa(-6);").text, L"-6");
}

TEST_F(SkinControlsTest, MessageBoxesOfTheNatives)
{
    Build(L"natives.xml");
    const struct {
        const wchar_t* script;
        const wchar_t* text;
        const wchar_t* caption;
    } cases[] = {
        {L"ShowControl(\"IDC_NOWHERE\", 0);", L"ShowControl() Failed - Can't Find Control ID", L"ZXS"},
        {L"SC(\"IDC_SHAPE\", 0);", L"ShowControl() Failed - Can't Find Child Control", L"ZXS"},
        {L"MessageBoxNum(-12);", L"-12", L"ZXS"},
        {L"MB(\"plain\");", L"plain", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(c.script).GetString());
        const BoxSeen seen = ShowAndClose([&] { Run(c.script); });
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.caption, c.caption);
    }
}

TEST_F(SkinControlsTest, EventScriptsShowTextsFailAndTraceResults)
{
    Build(L"natives.xml");
    // Single quotes in the skin's attribute become double quotes before the script runs.
    const BoxSeen seen = ShowAndClose([&] { Click(10, 40); });
    EXPECT_EQ(seen.text, L"from an event");
    EXPECT_EQ(Commands(Id(L"IDC_EVENT")), 0u);

    // A broken script: the host hears of it (code 1), the error text names it, nothing else.
    m_host->Clear();
    Click(80, 40);
    EXPECT_EQ(Notices(1), 1u);
    EXPECT_EQ(Commands(Id(L"IDC_BROKEN")), 0u);
    const CString error = m_skin->GetLastErrorText();
    EXPECT_EQ(error.Find(ZXSkinErrorText(ZXERR_SCRIPT)), 0);
    EXPECT_GE(error.Find(L"EXP:"), 0);
    EXPECT_GE(error.Find(L"CODE:"), 0);

    // A host runs text through a record; a result reaches the trace channel.
    FakeViewer viewer(L"RECV_CLASS", L"RECV");
    const wchar_t* script = L"40 + 2;";
    SNotifyRecord record = {WM_ZXSTRCMD, reinterpret_cast<WPARAM>(script), 0, 1};
    EXPECT_EQ(Send(WM_ZXSKINCONTROL_NOTIFY, reinterpret_cast<WPARAM>(&record)), 0);
    ASSERT_TRUE(PumpUntil([&] { return viewer.Count() > 0; }, 3000));
    std::vector<std::string> lines;
    for (const auto& r : viewer.AllRecords())
        lines.push_back(r.bytes.c_str());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ZXSCRIPT RESULT : 42"), lines.end());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Splitters and marquees (splitter.xml, xsplit.xml, marquee.xml: 300 x 200 windows)

class SkinPanesTest : public SkinControlsTest {
protected:
    ZXWindowMain* BuildWide(const wchar_t* document)
    {
        Build(document);
        SetWindowPos(m_skin->GetHwnd(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Repaint();
        return m_skin.get();
    }
    int Count(const RECT& area, COLORREF colour)
    {
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                count += Pixel(x, y) == colour;
        return count;
    }
};

const COLORREF kPaneColours[4] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(200, 200, 0)};
const COLORREF kBarH = RGB(0, 120, 240), kBarV = RGB(240, 120, 0), kCentre = RGB(255, 255, 255);

TEST_F(SkinPanesTest, SplitterDragResizesItsControlAndLaysTheWindowOut)
{
    BuildWide(L"splitter.xml");
    auto* a = Control<ZXConStatic>(L"IDC_PANEA");
    auto* b = Control<ZXConStatic>(L"IDC_PANEB");
    ASSERT_EQ(a->m_rect.right, 100);
    EXPECT_TRUE(Control<ZXConSplitter>(L"IDC_SPLIT")->HitTest(0, 0));
    Mouse(WM_LBUTTONDOWN, 103, 100);
    Mouse(WM_MOUSEMOVE, 133, 90);
    ZXManAlign* node = m_skin->m_pControlLayout->FindNode(a);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_layout.nWidth, 130);
    EXPECT_EQ(node->m_layout.nHeight, 0);  // 5 - 10, kept at 0
    EXPECT_EQ(a->m_rect.right, 130);
    EXPECT_EQ(b->m_rect.left, 136);
    EXPECT_EQ(Pixel(125, 50), kPaneColours[0]);
    EXPECT_EQ(Pixel(133, 50), RGB(255, 255, 255));
    EXPECT_EQ(Pixel(140, 50), kPaneColours[1]);
    Mouse(WM_LBUTTONUP, 133, 90);
    Mouse(WM_MOUSEMOVE, 180, 90);  // released: no more resizing
    EXPECT_EQ(node->m_layout.nWidth, 130);
}

TEST_F(SkinPanesTest, CrossSplitterPaneSizes)
{
    BuildWide(L"xsplit.xml");
    auto* x = Control<ZXConXSplitter>(L"IDC_XSPLIT");
    ASSERT_EQ(x->m_rect.right - x->m_rect.left, 300);
    const struct {
        int alignLeft, paneWidth, width;
        RECT minimum;
        int left, right;
    } cases[] = {
        {1, 100, 300, {0, 0, 0, 0}, 100, 194},
        {0, 100, 300, {0, 0, 0, 0}, 194, 100},
        {1, 7, 300, {50, 0, 50, 0}, 50, 244},     // the left side takes its minimum from the right
        {1, 290, 300, {50, 0, 50, 0}, 244, 50},   // and the other way round
        {1, 500, 300, {0, 0, 0, 0}, 294, 0},      // clamped to the room beside the bar
        {1, 100, 4, {0, 0, 0, 0}, 0, 0},          // narrower than the bar: no room, not less
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignLeft << " " << c.paneWidth << " in " << c.width);
        x->m_bAlignToLeft = c.alignLeft;
        x->m_nPaneWidth = c.paneWidth;
        x->m_rcMinPane = c.minimum;
        x->m_rect.right = x->m_rect.left + c.width;
        const auto panes = x->ComputePanes();
        EXPECT_EQ(panes.left, c.left);
        EXPECT_EQ(panes.right, c.right);
    }
}

TEST_F(SkinPanesTest, CrossSplitterPaintsHitsAndDrags)
{
    BuildWide(L"xsplit.xml");
    auto* x = Control<ZXConXSplitter>(L"IDC_XSPLIT");
    // Panes 100 | 6 | 194 wide and 50 | 6 | 144 high.
    const struct {
        int px, py;
        COLORREF colour;
    } pixels[] = {{50, 25, kPaneColours[0]}, {200, 25, kPaneColours[1]}, {50, 150, kPaneColours[2]},
                  {200, 150, kPaneColours[3]}, {50, 52, kBarH},  {103, 25, kBarV},
                  {103, 53, kCentre}};
    for (const auto& p : pixels)
        EXPECT_EQ(Pixel(p.px, p.py), p.colour) << p.px << "," << p.py;

    const struct {
        int px, py, part;
        HCURSOR cursor;
    } parts[] = {
        {100, 10, ZXConXSplitter::PART_VBAR, m_skin->FindCursor(L"Hand")},
        {106, 10, ZXConXSplitter::PART_VBAR, m_skin->FindCursor(L"Hand")},  // the far edge is the bar's
        {107, 10, ZXConXSplitter::PART_NONE, nullptr},
        {10, 56, ZXConXSplitter::PART_HBAR, nullptr},  // no "CursorH": the window's own
        {103, 53, ZXConXSplitter::PART_CROSS, m_skin->FindCursor(L"Cross")},
    };
    for (const auto& p : parts) {
        SCOPED_TRACE(testing::Message() << p.px << "," << p.py);
        EXPECT_EQ(x->GetHitPart(p.px, p.py), p.part);
        EXPECT_EQ(x->HitTest(p.px, p.py), p.part != ZXConXSplitter::PART_NONE);
        EXPECT_EQ(x->GetCursor(POINT{p.px, p.py}), p.cursor);
    }
    ASSERT_NE(m_skin->FindCursor(L"Hand"), nullptr);

    // The crossing dragged to (153, 103): every pane follows.
    Mouse(WM_LBUTTONDOWN, 103, 53);
    Mouse(WM_MOUSEMOVE, 153, 103);
    Mouse(WM_LBUTTONUP, 153, 103);
    const struct {
        const wchar_t* name;
        RECT rect;
    } panes[] = {{L"IDC_LT", {0, 0, 150, 100}},
                 {L"IDC_RT", {156, 0, 300, 100}},
                 {L"IDC_LB", {0, 106, 150, 200}},
                 {L"IDC_RB", {156, 106, 300, 200}}};
    for (const auto& p : panes) {
        SCOPED_TRACE(CStringA(p.name).GetString());
        const RECT r = Control<ZXConStatic>(p.name)->m_rect;
        EXPECT_TRUE(EqualRect(&r, &p.rect)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    Repaint();
    EXPECT_EQ(Pixel(120, 50), kPaneColours[0]);
    EXPECT_EQ(Pixel(153, 50), kBarV);
}

TEST_F(SkinPanesTest, CrossSplitterWithAMissingPaneLeavesTheLayout)
{
    BuildWide(L"xsplit_missing.xml");
    EXPECT_TRUE(IsRectEmpty(&Control<ZXConStatic>(L"IDC_LT")->m_rect));
    Mouse(WM_LBUTTONDOWN, 103, 53);
    Mouse(WM_MOUSEMOVE, 153, 103);
    Mouse(WM_LBUTTONUP, 153, 103);
    EXPECT_TRUE(IsRectEmpty(&Control<ZXConStatic>(L"IDC_LT")->m_rect));
}

// A cross splitter inside one of its own panes lays itself out once per pass, not without end.
TEST_F(SkinPanesTest, CrossSplitterInsideItsPaneEnds)
{
    ZXWindowMain* skin = BuildWide(L"xsplit_inpane.xml");
    ASSERT_NE(nullptr, Control<ZXConXSplitter>(L"IDC_XSPLIT"));
    skin->RefreshAll();
    EXPECT_FALSE(Control<ZXConXSplitter>(L"IDC_XSPLIT")->m_bRelayout);
}

TEST_F(SkinPanesTest, SplitterMarqueeAndListDocumentErrors)
{
    const struct {
        const wchar_t* document;
        int code;
        const wchar_t* detail;
    } cases[] = {
        {L"err_splitterassoc.xml", ZXERR_NO_SPLITTER_CONTROL, L"SplitterControl(IDC_NOPE)"},
        {L"err_xsplitpane.xml", ZXERR_MISSING_ATTRIBUTE, L"ControlRT"},
        {L"err_xsplitself.xml", ZXERR_NO_SPLITTER_CONTROL, L"IDC_XSPLIT"},
        {L"err_xsplitimage.xml", ZXERR_IMAGE_OPEN, L"missing.bmp"},
        {L"err_behavior.xml", ZXERR_BAD_ATTRIBUTE_VALUE, L"Behavior=bounce"},
        {L"err_direction.xml", ZXERR_BAD_ATTRIBUTE_VALUE, L"Direction=Left"},
        {L"err_marqueefont.xml", ZXERR_BAD_FONT_NAME, L"NoSuchFont"},
        {L"err_itemheight.xml", ZXERR_ZERO_ITEM_HEIGHT, L""},
        {L"err_lbslider.xml", ZXERR_NO_SLIDER_CONTROL, L"IDC_NOPE"},
        {L"err_lbheader.xml", ZXERR_NO_HEADER_ID, L"ColumnHeaderID"},
        {L"err_lbcolumn.xml", ZXERR_NO_HEADER_CONTROL, L"IDC_NOPE"},
        {L"err_lbframe.xml", ZXERR_IMAGE_OPEN, L"missing.bmp"},
        {L"err_lbfont.xml", ZXERR_BAD_FONT_NAME, L"NoSuchFont"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(c.document).GetString());
        EXPECT_EQ(BuildFailure(c.document), ZXSkinErrorText(c.code) + L" " + c.detail);
        // The failed marquee's 10 ms timer went with the cleared skin: nothing calls into it.
        PumpFor(60);
    }
}

TEST_F(SkinPanesTest, ScrollMarqueesWrapAroundInEachDirection)
{
    BuildWide(L"marquee.xml");
    const struct {
        const wchar_t* name;
        int imageSize;  // along the axis
        int start, restart;
    } cases[] = {
        {L"IDC_MQLEFT", 100, 100, -300},
        {L"IDC_MQRIGHT", 100, -100, 300},
        {L"IDC_MQUP", 10, 10, -20},
        {L"IDC_MQDOWN", 10, -10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(c.name).GetString());
        auto* m = Control<ZXConMarquee>(c.name);
        const bool horizontal = m->m_nDirection <= ZXConMarquee::DIR_RIGHT;
        m->OnTimer(ZXConMarquee::kTimerKey);  // renders the text, then the first step
        ASSERT_NE(m->m_pTextImage, nullptr);
        EXPECT_EQ(horizontal ? m->m_nOffsetX : m->m_nOffsetY, c.start > 0 ? 1 : -1);
        (horizontal ? m->m_nImageWidth : m->m_nImageHeight) = c.imageSize;
        (horizontal ? m->m_nOffsetX : m->m_nOffsetY) = c.start;
        m->OnTimer(ZXConMarquee::kTimerKey);
        EXPECT_EQ(horizontal ? m->m_nOffsetX : m->m_nOffsetY, c.restart);
        m->OnTimer(ZXConMarquee::kTimerKey);
        EXPECT_EQ(horizontal ? m->m_nOffsetX : m->m_nOffsetY, c.restart + (c.start > 0 ? 1 : -1));
    }
    // The vertical banners are turned: taller than wide.
    auto* up = Control<ZXConMarquee>(L"IDC_MQUP");
    EXPECT_GT(up->m_pTextImage->GetHeight(), up->m_pTextImage->GetWidth());

    // Through the timer manager, and painted where the offset puts the text: starting at x 250.
    auto* left = Control<ZXConMarquee>(L"IDC_MQLEFT");
    left->m_nImageWidth = left->m_pTextImage->GetWidth();
    left->m_nOffsetX = -251;
    StepTimers();
    EXPECT_EQ(left->m_nOffsetX, -250);
    Repaint();
    EXPECT_EQ(Count(RECT{0, 0, 250, 20}, RGB(255, 255, 255)), 0);
    EXPECT_GT(Count(RECT{250, 0, 300, 20}, RGB(255, 255, 255)), 0);
}

TEST_F(SkinPanesTest, MarqueesAtRestWhenTheTextFits)
{
    BuildWide(L"marquee.xml");
    // A scrolling text within one step of rest settles there; an alternating one never moves.
    for (const auto& [name, nudge] : {std::pair{L"IDC_MQLARGE", 1}, std::pair{L"IDC_MQALT", 0}}) {
        SCOPED_TRACE(CStringA(name).GetString());
        auto* m = Control<ZXConMarquee>(name);
        m->OnTimer(ZXConMarquee::kTimerKey);
        ASSERT_NE(m->m_pTextImage, nullptr);
        ASSERT_LT(m->m_nImageWidth, 300);
        m->m_nOffsetX = nudge;
        for (int i = 0; i < 40; ++i) {
            m->OnTimer(ZXConMarquee::kTimerKey);
            EXPECT_EQ(m->m_nOffsetX, 0);
        }
    }
}

TEST_F(SkinPanesTest, AlternateMarqueeBouncesWithPauses)
{
    BuildWide(L"marquee.xml");
    auto* m = Control<ZXConMarquee>(L"IDC_MQALT");
    m->OnTimer(ZXConMarquee::kTimerKey);
    m->SetRect(0, 88, 100, 20, FALSE);
    m->m_nImageWidth = 150;
    m->m_nOffsetX = 0;
    std::vector<int> offsets;
    for (int tick = 1; tick <= 193; ++tick) {
        m->OnTimer(ZXConMarquee::kTimerKey);
        offsets.push_back(m->m_nOffsetX);
    }
    // 30 ticks of pause, 50 steps, the bounce and 30 more ticks at 50, 50 steps back, and again.
    const struct {
        int tick, offset;
    } expected[] = {{1, 0}, {30, 0}, {31, 1}, {80, 50}, {111, 50}, {112, 49}, {161, 0}, {192, 0}, {193, 1}};
    for (const auto& e : expected)
        EXPECT_EQ(offsets[e.tick - 1], e.offset) << "tick " << e.tick;
    EXPECT_EQ(*std::max_element(offsets.begin(), offsets.end()), 50);
    EXPECT_EQ(*std::min_element(offsets.begin(), offsets.end()), 0);
}

TEST_F(SkinPanesTest, VerticalTurnsFollowThePixelMaps)
{
    ZDib source;
    ASSERT_TRUE(source.Create(40, 10, 24));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            BYTE* p = source.GetPixelAddress(x, y);
            p[0] = 7, p[1] = static_cast<BYTE>(y), p[2] = static_cast<BYTE>(x);
        }
    std::unique_ptr<ZDib> left(ZXConMarquee::TurnImage(source, ZXConMarquee::VERTICAL_LEFT));
    std::unique_ptr<ZDib> right(ZXConMarquee::TurnImage(source, ZXConMarquee::VERTICAL_RIGHT));
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->GetWidth(), 10);
    EXPECT_EQ(left->GetHeight(), 40);
    EXPECT_EQ(right->GetWidth(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x) {
            const COLORREF colour = RGB(x, y, 7);
            ASSERT_EQ(PixelAt(*left, y, 39 - x), colour) << x << "," << y;  // first row: left column, upwards
            ASSERT_EQ(PixelAt(*right, 9 - y, x), colour) << x << "," << y;
        }
}

TEST_F(SkinPanesTest, MarqueeTextsClicksAndRichText)
{
    BuildWide(L"marquee.xml");
    // Rich text keeps its colours in the image.
    auto* rich = Control<ZXConMarquee>(L"IDC_MQRICH");
    rich->OnTimer(ZXConMarquee::kTimerKey);
    ASSERT_NE(rich->m_pTextImage, nullptr);
    int green = 0, red = 0;
    for (int y = 0; y < rich->m_pTextImage->GetHeight(); ++y)
        for (int x = 0; x < rich->m_pTextImage->GetWidth(); ++x) {
            const COLORREF c = PixelAt(*rich->m_pTextImage, x, y);
            green += c == RGB(0, 255, 0);
            red += c == RGB(255, 0, 0);
        }
    EXPECT_GT(green, 0);
    EXPECT_GT(red, 0);

    // A text set while the control is too small drops the image; with room again it is rendered.
    auto* m = Control<ZXConMarquee>(L"IDC_MQLEFT");
    m->SetRect(0, 0, 0, 0, FALSE);
    m->SetText(L"changed", 0);
    EXPECT_EQ(m->m_pTextImage, nullptr);
    EXPECT_FALSE(m->HitTest(0, 0));
    m->SetRect(0, 0, 300, 20, FALSE);
    m->SetText(L"changed", 0);
    EXPECT_NE(m->m_pTextImage, nullptr);

    // A click released outside sends nothing; one inside sends the command.
    Mouse(WM_LBUTTONDOWN, 50, 180);
    Mouse(WM_LBUTTONUP, 150, 180);
    EXPECT_EQ(Commands(7), 0u);
    Click(50, 180);
    EXPECT_EQ(Commands(7), 1u);
    EXPECT_FALSE(m->HitTest(10, 10));  // no click mode, no tooltip: the mouse goes through
}

// ---------------------------------------------------------------------------------------------
// List box (list.xml): a 200 x 120 list with a 4-pixel frame, a 12-pixel header, a 10-pixel
// slider and 10-pixel rows; row r starts at y 16 + 10 r.

// Holds keys down in the thread's keyboard state, as GetKeyState reads it.
class HeldKeys {
public:
    explicit HeldKeys(std::initializer_list<int> keys)
    {
        GetKeyboardState(m_saved);
        BYTE state[256];
        memcpy(state, m_saved, sizeof(state));
        for (int key : keys)
            state[key] = 0x80;
        SetKeyboardState(state);
    }
    ~HeldKeys() { SetKeyboardState(m_saved); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    BYTE m_saved[256];
};

class SkinListTest : public SkinPanesTest {
protected:
    ZXConListBox* BuildList(int items, UINT style = 0)
    {
        BuildWide(L"list.xml");
        m_list = Control<ZXConListBox>(L"IDC_LIST");
        m_list->m_nStyle = style;
        for (int i = 0; i < items; ++i) {
            CString name;
            name.Format(L"item %d", i);
            const wchar_t* texts[] = {name, L"v"};
            EXPECT_EQ(m_list->AddItem(texts, 2, i), i);
        }
        Repaint();
        return m_list;
    }
    static int RowY(int row) { return 16 + row * 10 + 5; }
    void ClickRow(int row, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP) { Click(40, RowY(row), down, up); }
    std::vector<int> Selected()
    {
        std::vector<int> items;
        for (int i = 0; i < m_list->GetCount(); ++i)
            if (m_list->IsSelected(i))
                items.push_back(i);
        return items;
    }
    size_t Changes() { return m_host->Count(ZXLBM_ITEMCHANGED); }

    ZXConListBox* m_list = nullptr;
};

TEST_F(SkinListTest, MouseSelectionByStyle)
{
    using Items = std::vector<int>;
    {
        SCOPED_TRACE("single select");
        BuildList(8);
        ClickRow(3);
        ClickRow(5);
        EXPECT_EQ(Selected(), Items{5});
        EXPECT_EQ(m_list->m_nCaret, 5);
        EXPECT_EQ(m_list->m_nAnchor, 5);
        EXPECT_EQ(Changes(), 2u);
        EXPECT_EQ(m_host->Received(ZXLBM_ITEMCHANGED)[0].wParam, static_cast<WPARAM>(Id(L"IDC_LIST")));
        ClickRow(5, WM_RBUTTONDOWN, WM_RBUTTONUP);  // a right press on a selected item changes nothing
        EXPECT_EQ(Selected(), Items{5});
        EXPECT_EQ(Changes(), 2u);
        m_host->Clear();
        Mouse(WM_LBUTTONDOWN, 40, RowY(9));  // below the last item: cleared, taken
        EXPECT_EQ(m_host->Count(WM_LBUTTONDOWN), 0u);
        Mouse(WM_LBUTTONUP, 40, RowY(9));
        EXPECT_EQ(Selected(), Items{});
    }
    {
        SCOPED_TRACE("multi select");
        BuildList(8, ZXConListBox::STYLE_MULTISELECT);
        ClickRow(2);
        {
            HeldKeys shift{VK_SHIFT};
            ClickRow(6);
        }
        EXPECT_EQ(Selected(), (Items{2, 3, 4, 5, 6}));
        {
            HeldKeys ctrl{VK_CONTROL};
            ClickRow(4);
        }
        EXPECT_EQ(Selected(), (Items{2, 3, 5, 6}));
        EXPECT_EQ(Changes(), 3u);
    }
    {
        SCOPED_TRACE("drag style");
        BuildList(8, ZXConListBox::STYLE_MULTISELECT | ZXConListBox::STYLE_DRAG);
        m_list->SelectRange(1, 4, TRUE, FALSE);
        Mouse(WM_LBUTTONDOWN, 40, RowY(3));
        EXPECT_EQ(Selected(), (Items{1, 2, 3, 4}));  // kept for a drag
        Mouse(WM_LBUTTONUP, 40, RowY(3));
        EXPECT_EQ(Selected(), Items{3});  // released without moving: that one
        m_list->SelectRange(1, 4, TRUE, FALSE);
        Mouse(WM_LBUTTONDOWN, 40, RowY(3));
        Mouse(WM_MOUSEMOVE, 40, RowY(6));  // moved off the pressed, selected item: the drag starts
        EXPECT_EQ(m_list->m_bDragStarted, 1);
        Mouse(WM_LBUTTONUP, 40, RowY(6));
        EXPECT_EQ(Selected(), (Items{1, 2, 3, 4}));
        EXPECT_EQ(m_list->m_bDragStarted, 0);
    }
    {
        SCOPED_TRACE("easy multi select");
        BuildList(8, ZXConListBox::STYLE_MULTISELECT | ZXConListBox::STYLE_EZMULTISELECT);
        ClickRow(1);
        ClickRow(3);
        EXPECT_EQ(Selected(), (Items{1, 3}));
        ClickRow(1);
        EXPECT_EQ(Selected(), Items{3});
    }
}

TEST_F(SkinListTest, KeysMoveTheCaret)
{
    using Items = std::vector<int>;
    BuildList(30, ZXConListBox::STYLE_MULTISELECT);
    ClickRow(0);  // takes the keyboard focus
    const size_t changes = Changes();
    auto key = [&](UINT vk) {
        Send(WM_KEYDOWN, vk, 0);
        Send(WM_KEYUP, vk, 0);
    };
    key(VK_END);
    EXPECT_EQ(Selected(), Items{29});
    EXPECT_EQ(m_list->m_nTopIndex, 20);
    key(VK_DOWN);  // the last item stays
    EXPECT_EQ(Selected(), Items{29});
    key(VK_HOME);
    EXPECT_EQ(Selected(), Items{0});
    key(VK_NEXT);  // by the visible rows
    EXPECT_EQ(Selected(), Items{10});
    EXPECT_EQ(m_list->m_nTopIndex, 1);
    {
        HeldKeys shift{VK_SHIFT};
        key(VK_DOWN);
        key(VK_DOWN);
    }
    EXPECT_EQ(Selected(), (Items{10, 11, 12}));
    EXPECT_EQ(m_list->m_nCaret, 12);
    EXPECT_EQ(Changes(), changes);  // keys select without a notification
    {
        HeldKeys ctrl{VK_CONTROL};
        key('A');
    }
    EXPECT_EQ(Selected().size(), 30u);
    EXPECT_EQ(Changes(), changes + 1);
}

TEST_F(SkinListTest, ScrollStateFollowsTheSlider)
{
    BuildList(30);
    auto* slider = Control<ZXConSlider>(L"IDC_LBSLIDER");
    EXPECT_EQ(m_list->m_nSliderWidth, 10);
    EXPECT_EQ(m_list->GetVisibleRows(), 10);
    EXPECT_EQ(slider->m_nMin, 0);
    EXPECT_EQ(slider->m_nMax, 20);
    EXPECT_EQ(slider->m_nPage, 10);
    m_list->m_nStyle = ZXConListBox::STYLE_MULTISELECT;
    m_list->SetSel(7, TRUE, FALSE);
    m_list->SetSel(16, TRUE, FALSE);
    m_list->OnSliderPosChange(Id(L"IDC_LBSLIDER"), 7);
    Repaint();
    EXPECT_EQ(m_list->m_nTopIndex, 7);
    EXPECT_EQ(slider->GetPos(), 7);
    // Items 7 and 16 (selected, framed) in the first and last rows; 8 plain in between.
    EXPECT_EQ(Pixel(180, 16 + 5), Block(1, 1));
    EXPECT_EQ(Pixel(180, 16 + 95), Block(1, 1));
    EXPECT_EQ(Pixel(180, 16 + 15), RGB(0x6d, 0x7e, 0xbc));
    m_list->RemoveAll();
    EXPECT_EQ(slider->m_nMin, -1);
    EXPECT_EQ(m_list->m_nTopIndex, 0);
}

TEST_F(SkinListTest, StateColoursFramesAndThemes)
{
    BuildList(3);
    m_list->SetSel(1, TRUE, FALSE);
    m_list->SetCurrentItem(2);
    Repaint();
    EXPECT_EQ(Pixel(2, 2), Block(0, 0));              // the frame stays without a background
    EXPECT_EQ(Pixel(180, RowY(0)), RGB(0x6d, 0x7e, 0xbc));  // plain
    EXPECT_EQ(Pixel(180, RowY(1)), Block(1, 1));            // selected: its frame
    EXPECT_EQ(Pixel(180, RowY(2)), RGB(0, 0, 0));           // current, "transparent" background
    EXPECT_EQ(Pixel(180, RowY(5)), RGB(0, 0, 0));           // no item: the inner area's colour 0
    EXPECT_EQ(m_list->GetItemText(1, 0), L"item 1");
    EXPECT_EQ(m_list->GetItemValue(2), 2);

    const int offsets[3] = {10, -10, 300};
    m_list->OnColorThemeChanged(offsets);
    EXPECT_EQ(m_list->m_colours[ZXConListBox::CLR_TEXTBK], RGB(0x6d + 10, 0x7e - 10, 255));
    EXPECT_EQ(m_list->m_colours[ZXConListBox::CLR_CURTEXTBK], CLR_INVALID);
    Repaint();
    EXPECT_EQ(Pixel(180, RowY(0)), RGB(0x6d + 10, 0x7e - 10, 255));
}

TEST_F(SkinListTest, TruncatedCellBecomesTheTooltip)
{
    BuildList(0);
    const wchar_t* texts[] = {L"Q&A: a cell text far wider than its column", L"fits"};
    m_list->AddItem(texts, 2, 0);
    EXPECT_EQ(m_list->m_items[0]->columns[0].truncated, 1);
    EXPECT_EQ(m_list->m_items[0]->columns[1].truncated, 0);
    Mouse(WM_MOUSEMOVE, 30, RowY(0));
    EXPECT_EQ(m_list->m_strTooltip, L"Q&&A: a cell text far wider than its column");
    Mouse(WM_MOUSEMOVE, 100, RowY(0));
    EXPECT_TRUE(m_list->m_strTooltip.IsEmpty());

    // The second list's header is a slider and its column is missing: no header height, and
    // the column as wide as the row.
    auto* other = Control<ZXConListBox>(L"IDC_LIST2");
    EXPECT_EQ(other->m_pHeader, nullptr);
    EXPECT_EQ(other->m_nHeaderHeight, 0);
    const wchar_t* wide[] = {L"a", L"b"};
    other->AddItem(wide, 2, 0);
    EXPECT_EQ(other->GetRowRect(0).top, 0);
    EXPECT_EQ(other->ColumnFromX(150), 0);
}
