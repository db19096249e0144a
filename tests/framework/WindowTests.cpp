// Windows, the handle map, message maps, reflection, menus and drawing: real windows on the
// test display, messages sent and state read back.
#include "FwTestSupport.h"
#include "WindowTestsRes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using fwtest::PlainClass;

namespace {

// ---- Handle map ----

TEST(HandleMap, OwnWindowMapsToItsObjectAndForeignWindowsToTemporaries)
{
    // own is created through the framework and gets a permanent map entry; foreign is created with
    // the raw API and has none.
    CWnd own;
    ASSERT_TRUE(own.CreateEx(0, PlainClass(), L"own", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    HWND foreign = ::CreateWindowExW(0, PlainClass(), L"foreign", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                     AfxGetInstanceHandle(), nullptr);
    ASSERT_NE(foreign, nullptr);

    EXPECT_EQ(CWnd::FromHandle(own.m_hWnd), &own);
    EXPECT_EQ(CWnd::FromHandlePermanent(own.m_hWnd), &own);

    // FromHandle wraps a handle with no object in a temporary; FromHandlePermanent finds only
    // permanent entries.
    CWnd* temp = CWnd::FromHandle(foreign);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->m_hWnd, foreign);
    EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);
    EXPECT_EQ(CWnd::FromHandle(foreign), temp) << "one temporary per handle until idle time";
    CString text;
    temp->GetWindowText(text);
    EXPECT_STREQ(text, L"foreign");

    // Idle time frees temporaries but never the windows behind them.
    ZfIdleCleanup();
    EXPECT_TRUE(::IsWindow(foreign));
    // Cleanup leaves the foreign window without a permanent entry; it does not promote it.
    EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);

    // Another thread has its own map: our object is a stranger there.
    CWnd* seenThere = nullptr;
    // Starting non-null means the check below proves the other thread wrote nullptr.
    CWnd* permanentThere = &own;
    std::thread([&] {
        permanentThere = CWnd::FromHandlePermanent(own.m_hWnd);
        seenThere = CWnd::FromHandle(own.m_hWnd);
        // The other thread frees its own temporaries before it ends.
        ZfIdleCleanup();
    }).join();
    EXPECT_EQ(permanentThere, nullptr);
    EXPECT_NE(seenThere, &own);

    ::DestroyWindow(foreign);
}

// Records every message the object sees, from the first one on.
class CRecordingWnd : public CWnd {
public:
    // Pushed before forwarding, so the order is the order the object saw the messages in.
    std::vector<UINT> seen;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        seen.push_back(message);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

TEST(HandleMap, ObjectIsAttachedBeforeTheFirstCreationMessage)
{
    // System classes too: their own procedure keeps doing its work behind ours.
    for (const wchar_t* cls : {static_cast<const wchar_t*>(PlainClass()), L"STATIC", L"BUTTON", L"EDIT"}) {
        SCOPED_TRACE(testing::Message() << "class " << CStringA(cls).GetString());
        CRecordingWnd wnd;
        ASSERT_TRUE(wnd.CreateEx(0, cls, L"텍스트", WS_POPUP, 0, 0, 80, 30, nullptr, nullptr));
        // Index of the first occurrence of message, or -1 when it never arrived.
        auto index = [&](UINT message) {
            for (size_t i = 0; i < wnd.seen.size(); ++i) {
                if (wnd.seen[i] == message)
                    return static_cast<int>(i);
            }
            return -1;
        };
        // Seeing WM_NCCREATE, and seeing it before WM_CREATE, shows the object was attached before
        // creation messages flowed.
        ASSERT_GE(index(WM_NCCREATE), 0);
        EXPECT_LT(index(WM_NCCREATE), index(WM_CREATE));
        // The creation text is readable, so the class's own procedure still handled creation
        // behind the object.
        EXPECT_STREQ(fwtest::TextOf(wnd.m_hWnd), L"텍스트");
        ASSERT_TRUE(wnd.DestroyWindow());
        // Destruction detaches the object, clearing m_hWnd, and WM_NCDESTROY is the last message
        // it records.
        EXPECT_EQ(wnd.m_hWnd, nullptr);
        EXPECT_EQ(wnd.seen.back(), static_cast<UINT>(WM_NCDESTROY));
    }
}

class CRedStatic : public CStatic {
public:
    int paints = 0;

protected:
    // Counts each paint and fills the whole client area red.
    afx_msg void OnPaint()
    {
        ++paints;
        CPaintDC dc(this);
        CRect rect;
        GetClientRect(&rect);
        dc.FillSolidRect(&rect, RGB(255, 0, 0));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRedStatic, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(HandleMap, StaticSubclassPaintsThroughItsMapAndKeepsTheSystemText)
{
    fwtest::Frame frame;
    CRedStatic label;
    ASSERT_TRUE(label.Create(L"방송 중", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(10, 10, 110, 40), &frame.wnd, 1001));

    label.Invalidate();
    // Invalidate then UpdateWindow makes WM_PAINT run before the call returns, so the count and
    // pixel can be read at once.
    label.UpdateWindow();
    EXPECT_GE(label.paints, 1);
    CClientDC dc(&label);
    // (50, 15) lies inside the 100 by 30 client area.
    EXPECT_EQ(dc.GetPixel(50, 15), RGB(255, 0, 0));

    // WM_SETTEXT and WM_GETTEXT are the system class's own business.
    label.SetWindowText(L"미리보기");
    CString text;
    label.GetWindowText(text);
    EXPECT_STREQ(text, L"미리보기");
    // The child id resolves to the permanent object, not to a temporary.
    EXPECT_EQ(frame.wnd.GetDlgItem(1001), &label);
}

class CSelfDeleting : public CWnd {
public:
    // Counts destructor runs; the test resets it per case and expects exactly 1.
    static int destructions;
    bool failCreate = false;
    ~CSelfDeleting() override { ++destructions; }

protected:
    // The object frees itself after its window is gone, so no caller may delete it.
    void PostNcDestroy() override { delete this; }
    afx_msg int OnCreate(LPCREATESTRUCT cs)
    {
        // Returning -1 from OnCreate makes the window creation fail.
        return failCreate ? -1 : CWnd::OnCreate(cs);
    }
    DECLARE_MESSAGE_MAP()
};
int CSelfDeleting::destructions = 0;

BEGIN_MESSAGE_MAP(CSelfDeleting, CWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(HandleMap, SelfDeletingWindowIsFreedExactlyOnce)
{
    enum How { ObjectDestroy, RawDestroy, ParentDestroyed, CreationRefused };
    struct Case {
        const char* name;
        How how;
    } cases[] = {
        {"DestroyWindow on the object", ObjectDestroy},
        {"DestroyWindow on the handle", RawDestroy},
        {"parent destroyed", ParentDestroyed},
        {"WM_CREATE refuses", CreationRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSelfDeleting::destructions = 0;
        CWnd parent;
        ASSERT_TRUE(parent.CreateEx(0, PlainClass(), L"parent", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
        // Allocated on the heap and never deleted by the test: PostNcDestroy is the only delete.
        auto* child = new CSelfDeleting;
        child->failCreate = c.how == CreationRefused;
        HWND hChild = nullptr;
        BOOL created = child->Create(PlainClass(), L"child", WS_CHILD, CRect(0, 0, 10, 10), &parent, 7);
        // On refusal the handle stays null, yet the object must still have been freed once by the
        // failed Create.
        if (c.how == CreationRefused) {
            EXPECT_FALSE(created);
        } else {
            ASSERT_TRUE(created);
            hChild = child->m_hWnd;
        }
        switch (c.how) {
        case ObjectDestroy:
            EXPECT_TRUE(child->DestroyWindow());
            break;
        case RawDestroy:
            EXPECT_TRUE(::DestroyWindow(hChild));
            break;
        case ParentDestroyed:
            // Destroying the parent destroys the child window with it, which reaches
            // PostNcDestroy.
            parent.DestroyWindow();
            break;
        case CreationRefused:
            break;
        }
        EXPECT_EQ(CSelfDeleting::destructions, 1);
        if (hChild) {
            // Once destroyed, the handle must have no permanent entry pointing at the freed
            // object.
            EXPECT_EQ(CWnd::FromHandlePermanent(hChild), nullptr);
        }
    }
}

// ---- Message maps ----

UINT WM_TEST_REGISTERED = ::RegisterWindowMessageW(L"WM_TEST_REGISTERED");
// Ids from WM_APP up are private to the application, so no system handler takes them.
constexpr UINT WM_TEST_BASE = WM_APP + 1;
constexpr UINT WM_TEST_DERIVED = WM_APP + 2;

struct Hit {
    // name identifies the handler; arg1 and arg2 hold up to two of its arguments.
    std::string name;
    UINT_PTR arg1 = 0;
    INT_PTR arg2 = 0;
};

class CMapBase : public CWnd {
public:
    std::vector<Hit> hits;

protected:
    afx_msg void OnBaseCommand() { hits.push_back({"base command"}); }
    afx_msg LRESULT OnBaseMessage(WPARAM wParam, LPARAM lParam)
    {
        hits.push_back({"base message", wParam, lParam});
        // Distinct return values let each case confirm which handler produced the result.
        return 11;
    }
    // Overridden below: the derived map's entry wins.
    afx_msg void OnShared() { hits.push_back({"base shared"}); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMapBase, CWnd)
    ON_COMMAND(100, OnBaseCommand)
    ON_COMMAND(101, OnShared)
    ON_MESSAGE(WM_TEST_BASE, OnBaseMessage)
END_MESSAGE_MAP()

class CMapDerived : public CMapBase {
protected:
    afx_msg void OnCommand200() { hits.push_back({"command 200"}); }
    afx_msg void OnRange(UINT nID) { hits.push_back({"range", nID}); }
    afx_msg void OnEditChange(UINT nID) { hits.push_back({"edit change", nID}); }
    afx_msg void OnShared() { hits.push_back({"derived shared"}); }
    afx_msg LRESULT OnRegistered(WPARAM wParam, LPARAM lParam)
    {
        hits.push_back({"registered", wParam, lParam});
        // The XOR result matches only if both arguments arrived with every bit intact.
        return static_cast<LRESULT>(wParam) ^ lParam;
    }
    afx_msg LRESULT OnDerivedMessage(WPARAM wParam, LPARAM lParam)
    {
        hits.push_back({"derived message", wParam, lParam});
        return 22;
    }
    afx_msg void OnClick400(NMHDR* pNMHDR, LRESULT* pResult)
    {
        // The value written to *pResult becomes the SendMessage result, 33.
        hits.push_back({"notify 400", pNMHDR->idFrom});
        *pResult = 33;
    }
    afx_msg void OnTimer(UINT_PTR nIDEvent) { hits.push_back({"timer", nIDEvent}); }
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point)
    {
        // The point is packed as x * 1000 + y so a negative x survives: (-5, 7) gives -4993.
        hits.push_back({"lbuttondown", nFlags, point.x * 1000 + point.y});
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMapDerived, CMapBase)
    ON_COMMAND(200, OnCommand200)
    ON_COMMAND(101, OnShared)
    ON_COMMAND_RANGE(300, 305, OnRange)
    ON_CONTROL_RANGE(EN_CHANGE, 500, 509, OnEditChange)
    ON_REGISTERED_MESSAGE(WM_TEST_REGISTERED, OnRegistered)
    ON_MESSAGE(WM_TEST_DERIVED, OnDerivedMessage)
    ON_NOTIFY(NM_CLICK, 400, OnClick400)
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TEST(MessageMap, SentMessagesReachTheirHandlersWithTheirArguments)
{
    CMapDerived wnd;
    ASSERT_TRUE(wnd.CreateEx(0, PlainClass(), L"map", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    // A real child with id 505, inside the 500..509 control range, so lParam can carry its handle.
    HWND edit = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 10, 10, wnd.m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(505)), AfxGetInstanceHandle(), nullptr);
    ASSERT_NE(edit, nullptr);
    // The fields are hwndFrom, idFrom and code; only idFrom 400 is in the map.
    NMHDR click = {edit, 400, static_cast<UINT>(NM_CLICK)};
    NMHDR otherClick = {edit, 401, static_cast<UINT>(NM_CLICK)};
    // Pointer-sized values must arrive whole on x86_64.
    const WPARAM wideW = static_cast<WPARAM>(sizeof(void*) == 8 ? 0x1122334455667788ull : 0x11223344u);
    const LPARAM wideL = static_cast<LPARAM>(sizeof(void*) == 8 ? 0x0102030405060708ll : 0x01020304);

    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* handler;  // null: nothing in the map takes it
        UINT_PTR arg1;
        INT_PTR arg2;
        // Expected return: 1 for handled commands, 0 where nothing takes the message or the
        // handler returns nothing.
        LRESULT result;
    } cases[] = {
        {"menu command", WM_COMMAND, MAKEWPARAM(200, 0), 0, "command 200", 0, 0, 1},
        {"accelerator command", WM_COMMAND, MAKEWPARAM(200, 1), 0, "command 200", 0, 0, 1},
        {"range first", WM_COMMAND, MAKEWPARAM(300, 0), 0, "range", 300, 0, 1},
        {"range last", WM_COMMAND, MAKEWPARAM(305, 0), 0, "range", 305, 0, 1},
        {"past the range", WM_COMMAND, MAKEWPARAM(306, 0), 0, nullptr, 0, 0, 0},
        {"control range", WM_COMMAND, MAKEWPARAM(505, EN_CHANGE), reinterpret_cast<LPARAM>(edit), "edit change", 505, 0, 1},
        {"other notification of the control", WM_COMMAND, MAKEWPARAM(505, EN_SETFOCUS), reinterpret_cast<LPARAM>(edit), nullptr, 0, 0, 0},
        {"base-class command", WM_COMMAND, MAKEWPARAM(100, 0), 0, "base command", 0, 0, 1},
        {"command in both maps", WM_COMMAND, MAKEWPARAM(101, 0), 0, "derived shared", 0, 0, 1},
        {"registered message", WM_TEST_REGISTERED, wideW, wideL, "registered", wideW, wideL,
         static_cast<LRESULT>(wideW) ^ wideL},
        {"own message", WM_TEST_DERIVED, 5, -6, "derived message", 5, -6, 22},
        {"base-class message", WM_TEST_BASE, 7, 8, "base message", 7, 8, 11},
        {"notification", WM_NOTIFY, 400, reinterpret_cast<LPARAM>(&click), "notify 400", 400, 0, 33},
        {"notification of another control", WM_NOTIFY, 401, reinterpret_cast<LPARAM>(&otherClick), nullptr, 0, 0, 0},
        {"timer", WM_TIMER, 0x77, 0, "timer", 0x77, 0, 0},
        {"mouse at negative x", WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, 7), "lbuttondown", MK_LBUTTON, -5 * 1000 + 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd.hits.clear();
        // SendMessage is synchronous, so the handler's hit is recorded on return.
        LRESULT result = wnd.SendMessage(c.message, c.wParam, c.lParam);
        if (!c.handler) {
            // The streamed name is evaluated only on failure, when hits is not empty.
            EXPECT_TRUE(wnd.hits.empty()) << wnd.hits.front().name;
            continue;
        }
        ASSERT_EQ(wnd.hits.size(), 1u);
        EXPECT_EQ(wnd.hits[0].name, c.handler);
        EXPECT_EQ(wnd.hits[0].arg1, c.arg1);
        EXPECT_EQ(wnd.hits[0].arg2, c.arg2);
        EXPECT_EQ(result, c.result);
    }
}

// ---- Reflection ----

class COwnerDrawn : public CButton {
public:
    int draws = 0;
    int clicks = 0;
    // Fills the item rectangle blue, which the pixel check below reads back.
    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override
    {
        ++draws;
        CDC::FromHandle(lpDIS->hDC)->FillSolidRect(&lpDIS->rcItem, RGB(0, 0, 255));
    }

protected:
    afx_msg void OnClicked() { ++clicks; }
    // Reached through the parent's WM_CTLCOLOR reflection; sets the mode on the parent's DC and
    // returns the gray stock brush.
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT)
    {
        pDC->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
    }
    DECLARE_MESSAGE_MAP()
};

// Reflection lets the button take BN_CLICKED and the colour request that the system sends its
// parent.
BEGIN_MESSAGE_MAP(COwnerDrawn, CButton)
    ON_CONTROL_REFLECT(BN_CLICKED, OnClicked)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CParentWnd : public CWnd {
public:
    int parentClicks = 0;

protected:
    afx_msg void OnButton() { ++parentClicks; }
    DECLARE_MESSAGE_MAP()
};

// The parent maps both ids; for 600 the button's reflected handler must get there first.
BEGIN_MESSAGE_MAP(CParentWnd, CWnd)
    ON_BN_CLICKED(600, OnButton)
    ON_BN_CLICKED(601, OnButton)
END_MESSAGE_MAP()

TEST(Reflection, ControlsHandleWhatTheySentTheirParentFirst)
{
    CParentWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, PlainClass(), L"parent", WS_POPUP | WS_VISIBLE, 20, 20, 200, 100, nullptr, nullptr));
    COwnerDrawn button;
    // BS_OWNERDRAW makes the system send WM_DRAWITEM to the parent, which must forward it to
    // DrawItem.
    ASSERT_TRUE(button.Create(L"OK", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 90, 40), &parent, 600));
    CButton plain;  // bound, but with nothing of its own: the parent keeps the notification
    ASSERT_TRUE(plain.Create(L"plain", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(100, 10, 190, 40), &parent, 601));

    // The parent's WM_DRAWITEM ends in the button's DrawItem, and its pixels are the button's.
    button.Invalidate();
    button.UpdateWindow();
    EXPECT_GE(button.draws, 1);
    CClientDC dc(&button);
    EXPECT_EQ(dc.GetPixel(40, 15), RGB(0, 0, 255));

    parent.SendMessage(WM_COMMAND, MAKEWPARAM(600, BN_CLICKED), reinterpret_cast<LPARAM>(button.m_hWnd));
    EXPECT_EQ(button.clicks, 1);
    // The reflected handler consumed the click, so the parent's entry for 600 never ran.
    EXPECT_EQ(parent.parentClicks, 0);
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(601, BN_CLICKED), reinterpret_cast<LPARAM>(plain.m_hWnd));
    EXPECT_EQ(parent.parentClicks, 1);

    CClientDC parentDC(&parent);
    // The button's handle in lParam routes this to the reflected CtlColor, which acts on parentDC.
    LRESULT brush = parent.SendMessage(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(parentDC.m_hDC),
                                       reinterpret_cast<LPARAM>(button.m_hWnd));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH)));
    EXPECT_EQ(parentDC.GetBkMode(), TRANSPARENT);
}

// ---- Menus ----

TEST(Menu, ResourceMenuIsEditedThroughTemporaryWrappers)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    // The same temporary wrapper comes back for the same handle until idle time.
    EXPECT_EQ(menu.GetSubMenu(0), popup);
    EXPECT_EQ(popup->GetMenuItemCount(), 4);

    CString text;
    popup->GetMenuString(ID_SHOW_CAPTURE1, text, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"캡처 보기#1");

    popup->CheckMenuItem(ID_SHOW_CAPTURE1, MF_BYCOMMAND | MF_CHECKED);
    EXPECT_TRUE(popup->GetMenuState(ID_SHOW_CAPTURE1, MF_BYCOMMAND) & MF_CHECKED);
    // Removing one item and inserting a separator before ID_APP_EXIT keeps the count at 4, with
    // ID_APP_EXIT last at index 3.
    popup->RemoveMenu(ID_INIT_CAPTURE1, MF_BYCOMMAND);
    popup->InsertMenu(ID_APP_EXIT, MF_BYCOMMAND | MF_SEPARATOR);
    EXPECT_EQ(popup->GetMenuItemCount(), 4);
    EXPECT_EQ(popup->GetMenuItemID(3), static_cast<UINT>(ID_APP_EXIT));

    // A temporary never destroys the menu it wraps.
    HMENU hPopup = popup->m_hMenu;
    ZfIdleCleanup();
    EXPECT_TRUE(::IsMenu(hPopup));
}

// ---- Drawing ----

TEST(Gdi, DragFrameMovesWithoutLeavingTraces)
{
    // The screen DC serves only as the model for the memory DC and bitmap.
    CClientDC screen(nullptr);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(&screen));
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&screen, 100, 100));
    // The previous bitmap is kept so it can be selected back at the end.
    CBitmap* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 100, 100, RGB(255, 255, 255));

    CRect first(10, 10, 50, 50);
    CRect second(30, 30, 80, 80);
    CBrush white(RGB(255, 255, 255));  // inverts white to black
    // With no previous rectangle the call only draws a 3-pixel frame along the inside of first.
    dc.DrawDragRect(&first, CSize(3, 3), nullptr, CSize(0, 0), &white);
    EXPECT_NE(dc.GetPixel(11, 11), RGB(255, 255, 255)) << "frame drawn";
    // (30, 20) is more than 3 pixels from every edge of first, so it lies inside the frame.
    EXPECT_EQ(dc.GetPixel(30, 20), RGB(255, 255, 255)) << "inside untouched";

    // The previous rectangle and size make the call invert the old frame back before drawing the
    // new one.
    dc.DrawDragRect(&second, CSize(3, 3), &first, CSize(3, 3), &white);
    EXPECT_EQ(dc.GetPixel(11, 11), RGB(255, 255, 255)) << "old frame erased";
    // (48, 48) is on the old frame's edge and inside second; it must come back white, not be drawn
    // twice.
    EXPECT_EQ(dc.GetPixel(48, 48), RGB(255, 255, 255)) << "old frame erased inside the new rectangle";
    EXPECT_NE(dc.GetPixel(31, 60), RGB(255, 255, 255)) << "new frame drawn";
    EXPECT_NE(dc.GetPixel(31, 31), RGB(255, 255, 255)) << "new frame drawn at its corner";

    // Drawing second again with no previous rectangle inverts its frame back, leaving the bitmap
    // all white.
    dc.DrawDragRect(&second, CSize(3, 3), nullptr, CSize(0, 0), &white);
    for (POINT pt : {POINT{11, 11}, POINT{48, 48}, POINT{31, 31}, POINT{31, 60}, POINT{79, 79}})
        EXPECT_EQ(dc.GetPixel(pt.x, pt.y), RGB(255, 255, 255)) << pt.x << "," << pt.y;
    // Selecting the old bitmap back frees bitmap before dc and bitmap are destroyed.
    dc.SelectObject(old);
}

}  // namespace
