// Windows of the template library on the display: the message map's search order, chaining,
// subclassing, the class registration and the end of a window's object.
#include <gtest/gtest.h>

#include "ComWindow.h"
#include "TestWindow.h"

#include <commctrl.h>

#include <string>

namespace {

constexpr UINT kFirst = WM_APP;
constexpr UINT kChained = WM_APP + 9;

// The earlier procedure of a subclassed window: what reaches DefWindowProc is recorded here.
std::string g_trail;

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg >= WM_APP || uMsg == WM_COMMAND || uMsg == WM_NOTIFY) {
        g_trail += 'D';
        return 100;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

// A window made elsewhere whose procedure records what reaches it.
HWND MakeRecordingWindow()
{
    HWND hWnd = zctest::MakePlainWindow(RECT{0, 0, 50, 50}, 0);
    if (hWnd)
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProc));
    return hWnd;
}

class CBaseWnd {
public:
    virtual ~CBaseWnd() = default;
    BEGIN_MSG_MAP_MIXIN(CBaseWnd)
        MESSAGE_HANDLER(kChained, OnChained)
    END_MSG_MAP()

    LRESULT OnChained(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        g_trail += 'B';
        bHandled = (wParam & 1) == 0;
        return 9;
    }
};

// wParam's bits tell each handler whether to clear bHandled: 1 the first, 2 the range, 4 the
// command and notify handlers.
class CMapWnd : public CWindowImpl<CMapWnd>, public CBaseWnd {
public:
    DECLARE_WND_CLASS_EX(L"ZCTESTMAP", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, COLOR_WINDOW)

    BEGIN_MSG_MAP(CMapWnd)
        MESSAGE_HANDLER(kFirst, OnFirst)
        MESSAGE_RANGE_HANDLER(kFirst, kFirst + 5, OnRange)
        COMMAND_ID_HANDLER(7, OnCommand)
        NOTIFY_HANDLER(7, NM_CLICK, OnNotify)
        CHAIN_MSG_MAP(CBaseWnd)
    END_MSG_MAP()

    LRESULT OnFirst(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        g_trail += '1';
        bHandled = (wParam & 1) == 0;
        return 1;
    }
    LRESULT OnRange(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled)
    {
        g_trail += static_cast<char>('a' + (uMsg - kFirst));
        bHandled = (wParam & 2) == 0;
        return 2;
    }
    LRESULT OnCommand(WORD code, WORD id, HWND, BOOL& bHandled)
    {
        g_trail += 'C';
        bHandled = (code & 4) == 0;
        return id;
    }
    LRESULT OnNotify(int, LPNMHDR pnmh, BOOL& bHandled)
    {
        g_trail += 'N';
        bHandled = pnmh->idFrom == 7 && (pnmh->hwndFrom == nullptr);
        return 4;
    }
};

struct MapCase {
    UINT msg;
    WPARAM wParam;
    const char* trail;
    LRESULT result;
};

const MapCase kMapCases[] = {
    {kFirst, 0, "1", 1},                    // the first entry keeps it
    {kFirst, 1, "1a", 2},                   // cleared: the range entry is next
    {kFirst, 3, "1aD", 100},                // both cleared: the earlier procedure
    {kFirst + 4, 0, "e", 2},                // only the range entry matches
    {kFirst + 4, 2, "eD", 100},
    {kFirst + 6, 0, "D", 100},              // no entry at all
    {kChained, 0, "B", 9},                  // found in the chained map
    {kChained, 1, "BD", 100},
    {WM_COMMAND, MAKEWPARAM(7, 0), "C", 7},
    {WM_COMMAND, MAKEWPARAM(7, 4), "CD", 100},
    {WM_COMMAND, MAKEWPARAM(8, 0), "D", 100},  // another id
};

TEST(ComWindow, MapEntriesAreSearchedInOrderUntilOneKeepsTheMessage)
{
    HWND hWnd = MakeRecordingWindow();
    ASSERT_TRUE(hWnd);
    CMapWnd wnd;
    ASSERT_TRUE(wnd.SubclassWindow(hWnd));
    for (const MapCase& c : kMapCases) {
        g_trail.clear();
        const LRESULT r = SendMessageW(hWnd, c.msg, c.wParam, 0);
        EXPECT_EQ(c.trail, g_trail) << "message " << std::hex << c.msg << " wParam " << c.wParam;
        EXPECT_EQ(c.result, r) << "message " << std::hex << c.msg << " wParam " << c.wParam;
    }
    NMHDR nm = {nullptr, 7, static_cast<UINT>(NM_CLICK)};
    g_trail.clear();
    EXPECT_EQ(4, SendMessageW(hWnd, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&nm)));
    nm.hwndFrom = hWnd;  // the handler lets this one go on
    EXPECT_EQ(100, SendMessageW(hWnd, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&nm)));
    EXPECT_EQ("NND", g_trail);

    EXPECT_EQ(hWnd, wnd.UnsubclassWindow());
    g_trail.clear();
    EXPECT_EQ(100, SendMessageW(hWnd, kFirst, 0, 0));
    EXPECT_EQ("D", g_trail) << "after unsubclassing the map is out of the way";
    DestroyWindow(hWnd);
}

TEST(ComWindow, ClassIsRegisteredOnceWithItsStylesAndEachWindowReachesItsOwnObject)
{
    CMapWnd one, two;
    ASSERT_TRUE(one.Create(nullptr, RECT{0, 0, 40, 40}, L"one", WS_POPUP));
    ASSERT_TRUE(two.Create(nullptr, RECT{50, 0, 90, 40}, L"two", WS_POPUP));
    EXPECT_FALSE(one.Create(nullptr, RECT{0, 0, 40, 40})) << "an object has one window";
    wchar_t name[32] = {};
    GetClassNameW(one, name, 32);
    EXPECT_STREQ(L"ZCTESTMAP", name);
    EXPECT_EQ(static_cast<ULONG_PTR>(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS), GetClassLongPtrW(one, GCL_STYLE));
    EXPECT_EQ(GetClassLongPtrW(one, GCW_ATOM), GetClassLongPtrW(two, GCW_ATOM));
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW))), GetClassLongPtrW(one, GCLP_HCURSOR));
    EXPECT_EQ(&one, CWindowImplRoot::FromHandle(one));
    EXPECT_EQ(&two, CWindowImplRoot::FromHandle(two));
    // Our own class has no earlier procedure: what the map leaves goes to DefWindowProcW.
    g_trail.clear();
    EXPECT_EQ(0, SendMessageW(one, kFirst, 3, 0));
    EXPECT_EQ("1a", g_trail);
    EXPECT_TRUE(one.DestroyWindow());
    EXPECT_EQ(nullptr, one.m_hWnd);
    EXPECT_EQ(&two, CWindowImplRoot::FromHandle(two));
    EXPECT_TRUE(two.DestroyWindow());
}

// A child class with its own brush and the traits' styles, as a viewer window is made.
class CTraitsWnd : public CWindowImpl<CTraitsWnd, CWindow, CWinTraits<0x56000000, 0>> {
public:
    DECLARE_WND_CLASS_BRUSH(L"ZCTESTTRAITS", CS_HREDRAW | CS_VREDRAW, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)))
    BEGIN_MSG_MAP(CTraitsWnd)
    END_MSG_MAP()
};

TEST(ComWindow, TraitsGiveTheStylesWhenCreateGetsNone)
{
    HWND parent = zctest::MakePlainWindow(RECT{0, 0, 100, 100}, 0);
    CTraitsWnd wnd;
    ASSERT_TRUE(wnd.Create(parent, RECT{0, 0, 30, 30}));
    EXPECT_EQ(0x56000000, GetWindowLongW(wnd, GWL_STYLE) & 0x56000000);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(GetStockObject(BLACK_BRUSH)), GetClassLongPtrW(wnd, GCLP_HBRBACKGROUND));
    DestroyWindow(parent);
    EXPECT_EQ(nullptr, wnd.m_hWnd) << "the object hears of its window's end";
}

// Counts its messages, its final message and its destruction.
class CSelfDeletingWnd : public CWindowImpl<CSelfDeletingWnd> {
public:
    explicit CSelfDeletingWnd(int* finals, int* deletes) : m_finals(finals), m_deletes(deletes) {}
    ~CSelfDeletingWnd() override { ++*m_deletes; }

    BEGIN_MSG_MAP(CSelfDeletingWnd)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
    {
        // A message sent while the window goes must still reach this object.
        ::SendMessageW(m_hWnd, WM_NULL, 0, 0);
        bHandled = FALSE;
        return 0;
    }
    void OnFinalMessage(HWND hWnd) override
    {
        ++*m_finals;
        EXPECT_FALSE(::IsWindow(hWnd) && FromHandle(hWnd) == this);
        EXPECT_EQ(nullptr, m_hWnd);
        delete this;
    }

private:
    int* m_finals;
    int* m_deletes;
};

TEST(ComWindow, OnFinalMessageComesOnceAfterTheLastMessageAndMayDeleteTheObject)
{
    int finals = 0, deletes = 0;
    HWND parent = MakeRecordingWindow();
    auto* child = new CSelfDeletingWnd(&finals, &deletes);
    HWND hWnd = child->Create(parent, RECT{0, 0, 20, 20}, nullptr, WS_CHILD, 0, 5);
    ASSERT_TRUE(hWnd);
    EXPECT_EQ(5, GetDlgCtrlID(hWnd));
    EXPECT_EQ(parent, GetParent(hWnd));
    DestroyWindow(parent);  // takes the child with it
    EXPECT_EQ(1, finals);
    EXPECT_EQ(1, deletes);
    EXPECT_EQ(nullptr, CWindowImplRoot::FromHandle(hWnd));
}

} // namespace
