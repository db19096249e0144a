// Window, tray and system helpers: placement tables, a real window centred, the tray record as
// the shell receives it, the OS code, and the browser command as a started browser sees it.
#include "ui/Win32Ui.h"

#include "DialogDriver.h"
#include "FakeBrowser.h"
#include "TempFolder.h"
#include "TestWindow.h"
#include "UiTestSupport.h"
#include "Win32TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zctest;

namespace {

bool Same(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b) != FALSE;
}

std::string Show(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

}  // namespace

TEST(Win32Ui, FitRectKeepsTheRectangleInsideTheWorkArea)
{
    const RECT area = {0, 0, 1000, 700};
    struct Case
    {
        const char* what;
        RECT in, out;
    } cases[] = {
        {"wider than the area", {-50, 100, 1100, 200}, {0, 100, 1000, 200}},
        {"10 px beyond the right edge", {810, 100, 1010, 200}, {800, 100, 1000, 200}},
        {"beyond right and bottom", {900, 650, 1050, 750}, {850, 600, 1000, 700}},
        {"before the left and top edges", {-20, -5, 80, 60}, {0, 0, 100, 65}},
        {"taller than the area", {10, -10, 60, 800}, {10, 0, 60, 700}},
        {"inside", {10, 10, 60, 60}, {10, 10, 60, 60}},
    };
    for (const Case& c : cases) {
        RECT out;
        FitRectToWorkArea(&c.in, &out, &area);
        EXPECT_TRUE(Same(out, c.out)) << c.what << ": " << Show(out);
    }
}

TEST(Win32Ui, CentringHalvesTowardZero)
{
    struct Case
    {
        RECT window, reference;
        POINT expected;
    } cases[] = {
        {{0, 0, 200, 100}, {0, 0, 1001, 701}, {400, 300}},
        {{0, 0, 101, 51}, {-301, -201, 0, 0}, {-200, -125}},
    };
    for (const Case& c : cases) {
        const POINT pt = CenterRectOn(c.window, c.reference);
        EXPECT_EQ(pt.x, c.expected.x);
        EXPECT_EQ(pt.y, c.expected.y);
    }
}

TEST(Win32Ui, RealWindowIsCentredOnItsReferenceOrTheWorkArea)
{
    const HWND hRef = MakePlainWindow({100, 100, 500, 400}, WS_VISIBLE);
    const HWND hHiddenRef = MakePlainWindow({100, 100, 500, 400}, 0);
    const HWND hWnd = MakePlainWindow({0, 0, 200, 100}, WS_VISIBLE);
    ASSERT_TRUE(hRef && hHiddenRef && hWnd);
    const RECT start = {0, 0, 200, 100};
    RECT work;
    GetMonitorRectsFromRect(&start, &work, nullptr);
    const POINT onWork = CenterRectOn({0, 0, 200, 100}, work);
    struct Case
    {
        const char* what;
        HWND hRef;
        POINT expected;
    } cases[] = {
        {"on a visible reference", hRef, {200, 200}},
        {"a hidden reference counts as none", hHiddenRef, onWork},
        {"no reference", nullptr, onWork},
    };
    for (const Case& c : cases) {
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_TRUE(CenterWindowOn(hWnd, c.hRef));
        RECT rc;
        GetWindowRect(hWnd, &rc);
        EXPECT_TRUE(Same(rc, {c.expected.x, c.expected.y, c.expected.x + 200, c.expected.y + 100}))
            << c.what << ": " << Show(rc);
    }
    for (HWND h : {hWnd, hHiddenRef, hRef})
        DestroyWindow(h);
}

TEST(Win32Ui, TextMeasuresCountLinesAndSkipEmptyOnes)
{
    HDC hdc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm;
    GetTextMetricsW(hdc, &tm);
    EXPECT_EQ(GetTextHeight(hdc, FALSE, L"one\ntwo\nthree"), 3 * tm.tmHeight);
    EXPECT_EQ(GetTextHeight(hdc, TRUE, L"one"), tm.tmHeight + tm.tmExternalLeading);
    EXPECT_EQ(GetMaxLineWidth(hdc, L"ab\n\nwide line\nc"), GetTextWidth(hdc, L"wide line"));
    EXPECT_EQ(GetMaxLineWidth(hdc, L""), 0);
    EXPECT_EQ(GetTextWidth(hdc, nullptr), 0);
    SelectObject(hdc, old);
    ReleaseDC(nullptr, hdc);
}

TEST(Win32Ui, UIFontFollowsTheLanguage)
{
    const struct
    {
        LANGID lang;
        const wchar_t* face;
    } cases[] = {{1041, L"MS UI Gothic"}, {1042, L"굴림"}, {1033, L"Arial"}, {2052, L"Arial"}};
    for (const auto& c : cases) {
        ScopedUILanguage language(c.lang);
        EXPECT_STREQ(GetUIFontFaceName(), c.face) << c.lang;
    }
}

// ---------------------------------------------------------------------------------------------
// Tray

namespace {

struct TrayCall
{
    DWORD operation;
    NOTIFYICONDATAW data;
};
std::vector<TrayCall> g_trayCalls;
BOOL g_trayAnswer = TRUE;

BOOL WINAPI CaptureTray(DWORD dwMessage, PNOTIFYICONDATAW pData)
{
    TrayCall call = {dwMessage, {}};
    memcpy(&call.data, pData, pData->cbSize < sizeof(call.data) ? pData->cbSize : sizeof(call.data));
    g_trayCalls.push_back(call);
    return g_trayAnswer;
}

HICON OwnIcon()
{
    return CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
}

bool IconAlive(HICON hIcon)
{
    ICONINFO info = {};
    if (!GetIconInfo(hIcon, &info))
        return false;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return true;
}

}  // namespace

TEST(Win32Ui, TrayRecordAsTheShellReceivesIt)
{
    const PFN_SHELLNOTIFYICON previous = SetShellNotifyIconFunction(CaptureTray);
    const HWND hWnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
    const std::wstring longTip(200, L't');
    struct Case
    {
        const char* what;
        BOOL answer;
        DWORD operation;
        bool withIcon;
        const wchar_t* tip;
        std::wstring expectedTip;
    } cases[] = {
        {"add, long tip", TRUE, NIM_ADD, true, longTip.c_str(), longTip.substr(0, 127)},
        {"modify refused by the shell", FALSE, NIM_MODIFY, true, L"Casting", L"Casting"},
        {"add without a tip", TRUE, NIM_ADD, true, nullptr, L""},
        {"delete", TRUE, NIM_DELETE, false, nullptr, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_trayCalls.clear();
        g_trayAnswer = c.answer;
        const HICON hIcon = c.withIcon ? OwnIcon() : nullptr;
        BOOL result = FALSE;
        if (c.operation == NIM_ADD)
            result = AddTrayIcon(hWnd, 7, hIcon, c.tip);
        else if (c.operation == NIM_MODIFY)
            result = ModifyTrayIcon(hWnd, 7, hIcon, c.tip);
        else
            result = DeleteTrayIcon(hWnd, 7);
        EXPECT_EQ(result, c.answer);
        ASSERT_EQ(g_trayCalls.size(), 1u);
        const TrayCall& call = g_trayCalls[0];
        EXPECT_EQ(call.operation, c.operation);
        EXPECT_EQ(call.data.cbSize, sizeof(void*) == 8 ? 952u : 936u);
        EXPECT_EQ(call.data.hWnd, hWnd);
        EXPECT_EQ(call.data.uID, 7u);
        EXPECT_EQ(call.data.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
        EXPECT_EQ(call.data.uCallbackMessage, WM_TRAY_NOTIFY);
        EXPECT_EQ(call.data.hIcon, hIcon);
        EXPECT_EQ(std::wstring(call.data.szTip), c.expectedTip);
        if (hIcon) {
            EXPECT_FALSE(IconAlive(hIcon)) << "the icon handed over is destroyed";
        }
    }
    SetShellNotifyIconFunction(previous);
}

TEST(Win32Ui, RealTrayIconComesAndGoes)
{
    const HWND hWnd = MakePlainWindow({0, 0, 10, 10}, 0);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_TRUE(AddTrayIcon(hWnd, 1, OwnIcon(), L"ZevCast"));
    EXPECT_TRUE(ModifyTrayIcon(hWnd, 1, OwnIcon(), L"ZevCast - casting"));
    EXPECT_TRUE(DeleteTrayIcon(hWnd, 1));
    DestroyWindow(hWnd);
}

// ---------------------------------------------------------------------------------------------
// OS version

TEST(Win32Ui, OSCodeOfEachVersionRecord)
{
    const struct
    {
        DWORD platform, major, minor;
        const wchar_t* sp;
        int code;
    } cases[] = {
        {VER_PLATFORM_WIN32s, 3, 10, L"", OSV_WIN32S},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, L"", OSV_WIN95},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, L" C", OSV_WIN95_OSR2},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, L"", OSV_WIN98},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, L" A ", OSV_WIN98_SE},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, L"", OSV_WINME},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 20, L"", OSV_UNKNOWN},
        {VER_PLATFORM_WIN32_NT, 3, 51, L"", OSV_WINNT3},
        {VER_PLATFORM_WIN32_NT, 4, 0, L"Service Pack 6", OSV_WINNT4},
        {VER_PLATFORM_WIN32_NT, 5, 0, L"", OSV_WIN2000},
        {VER_PLATFORM_WIN32_NT, 5, 1, L"Service Pack 3", OSV_WINXP},
        {VER_PLATFORM_WIN32_NT, 5, 2, L"", OSV_WIN2003},
        {VER_PLATFORM_WIN32_NT, 5, 3, L"", OSV_LATER_NT},
        {VER_PLATFORM_WIN32_NT, 6, 0, L"", OSV_VISTA},
        {VER_PLATFORM_WIN32_NT, 6, 1, L"", OSV_LATER_NT},
        {VER_PLATFORM_WIN32_NT, 10, 0, L"", OSV_LATER_NT},
        {VER_PLATFORM_WIN32_NT, 2, 0, L"", OSV_LATER_NT},
        {7, 1, 0, L"", OSV_UNKNOWN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapOSVersionCode(c.platform, c.major, c.minor, c.sp), c.code)
            << c.platform << " " << c.major << "." << c.minor;
    }
}

namespace {

int g_versionQueries = 0;
BOOL WINAPI FakeVista(LPOSVERSIONINFOW pInfo)
{
    ++g_versionQueries;
    pInfo->dwPlatformId = VER_PLATFORM_WIN32_NT;
    pInfo->dwMajorVersion = 6;
    pInfo->dwMinorVersion = 0;
    lstrcpyW(pInfo->szCSDVersion, L"Service Pack 2");
    return TRUE;
}

}  // namespace

TEST(Win32Ui, OSCodeIsAskedOnceUnlessTheServicePackIsWanted)
{
    const PFN_GETVERSIONEXW previous = SetVersionQueryFunction(FakeVista);
    g_versionQueries = 0;
    CString servicePack;
    EXPECT_EQ(GetOSVersionCode(&servicePack), OSV_VISTA);
    EXPECT_EQ(servicePack, L"Service Pack 2");
    EXPECT_EQ(GetOSVersionCode(), OSV_VISTA);
    EXPECT_EQ(GetOSVersionCode(), OSV_VISTA);
    EXPECT_EQ(g_versionQueries, 1);
    EXPECT_EQ(GetOSVersionCode(&servicePack), OSV_VISTA);
    EXPECT_EQ(g_versionQueries, 2);
    SetVersionQueryFunction(previous);
    GetOSVersionCode(&servicePack);  // the real system's code for whoever asks next
}

// ---------------------------------------------------------------------------------------------
// Browser

TEST(Win32Ui, BrowserCommandGetsTheUrlAsOneArgument)
{
    const wchar_t* url = L"http://127.0.0.1/a b\"c\td";
    const std::wstring encoded = L"http://127.0.0.1/a%20b%22c%09d";
    const struct
    {
        const wchar_t* command;
        std::wstring expected;
    } cases[] = {
        {L"\"C:\\b.exe\" \"%1\"", L"\"C:\\b.exe\" \"" + encoded + L"\""},
        {L"C:\\b.exe %1", L"C:\\b.exe " + encoded},
        {L"\"C:\\b.exe\" -nohome", L"\"C:\\b.exe\" -nohome " + encoded},
        {L"b.exe \"%1\" \"%1\"", L"b.exe \"" + encoded + L"\" \"" + encoded + L"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(BuildBrowserCommand(c.command, url)), c.expected) << c.command;
    EXPECT_EQ(std::wstring(EncodeUrlForCommandLine(L"http://h/%41?q=1&r=\x7f")), L"http://h/%41?q=1&r=%7F");
}

TEST(Win32Ui, OpenUrlStartsTheBrowserWithExactlyTheUrl)
{
    const std::wstring browser = FakeBrowserPath();
    ASSERT_NE(GetFileAttributesW(browser.c_str()), INVALID_FILE_ATTRIBUTES);
    TempFolder folder(L"browser");
    ScopedBrowserCommand command;
    const std::string expected = "http://127.0.0.1/a%20b%22c\n";
    const struct
    {
        const char* what;
        std::wstring command;
    } cases[] = {
        {"quoted placeholder", L"\"" + browser + L"\" \"%1\""},
        {"bare placeholder", L"\"" + browser + L"\" %1"},
        {"no placeholder", L"\"" + browser + L"\""},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring log = L"argv" + std::to_wstring(++serial) + L".txt";
        SetEnvironmentVariableW(L"ZC_FAKE_BROWSER_LOG", folder.Path(log).c_str());
        command.Write(c.command);
        ASSERT_TRUE(OpenUrlInBrowser(L"http://127.0.0.1/a b\"c"));
        ASSERT_TRUE(WaitUntil([&] { return folder.Read(log).find("end\n") != std::string::npos; }, 20000));
        EXPECT_EQ(folder.Read(log), expected + "end\n");
    }
    SetEnvironmentVariableW(L"ZC_FAKE_BROWSER_LOG", nullptr);
}

// ---------------------------------------------------------------------------------------------
// Idle timers, message filter, composition

TEST(Win32Ui, IdleTimerResetLeavesTheSettingsAsTheyWere)
{
    BOOL screenSaver = FALSE, blocked = FALSE;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &screenSaver, 0);
    SystemParametersInfoW(SPI_GETBLOCKSENDINPUTRESETS, 0, &blocked, 0);
    ResetIdleTimers();
    BOOL screenSaverAfter = !screenSaver, blockedAfter = !blocked;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &screenSaverAfter, 0);
    SystemParametersInfoW(SPI_GETBLOCKSENDINPUTRESETS, 0, &blockedAfter, 0);
    EXPECT_EQ(screenSaverAfter, screenSaver);
    EXPECT_EQ(blockedAfter, blocked);
}
