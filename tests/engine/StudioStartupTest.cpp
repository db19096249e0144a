// The studio's start-up pieces that need no server: the command line, the single-instance block,
// the forwarders to the main window and the rectangle test.
#include <gtest/gtest.h>

#include "GlobalSetting.h"
#include "StudioApp.h"
#include "StudioForwarders.h"
#include "StudioInstance.h"
#include "RecordingStudioMain.h"

#include <string>
#include <vector>

namespace {

// Studio application object, used only for its command line parsing. The parse results land in
// g_GlobalSetting.
CZCStudioApp g_app;

// One command line, with the expected return and the three settings expected after it.
struct CommandCase {
    const wchar_t* arguments;
    BOOL result;
    const wchar_t* user;
    const wchar_t* key;
    const wchar_t* url;
};

// Every case starts with all three settings set to "stale". An expected "stale" means the parse
// wrote nothing, and an expected empty string means it cleared that field. Switch names match only
// in their exact case. A repeated switch keeps its last value. Tabs and line breaks separate
// words. Backslashes stay as written, even before a closing quote. The last two ids differ by one
// character: the shorter is accepted, the longer refused.
const CommandCase kCommandCases[] = {
    {L"/UserID u1 /SessionKey k1 /ZCInfo http://h/i.xml", TRUE, L"u1", L"k1", L"http://h/i.xml"},
    {L"/UserID u1 /SessionKey k1", TRUE, L"u1", L"k1", L""},
    // Fewer than four words, or an unterminated quote: nothing is taken.
    {L"/UserID u1 /SessionKey", FALSE, L"stale", L"stale", L"stale"},
    {L"/UserID u1 /ZCInfo http://h/i.xml /SessionKey", FALSE, L"u1", L"", L"http://h/i.xml"},
    {L"/userid u1 /SessionKey k1", FALSE, L"", L"k1", L""},
    {L"/UserID a /SessionKey k /UserID b", TRUE, L"b", L"k", L""},
    {L"  /UserID\tu1\r\n/SessionKey  k1 ", TRUE, L"u1", L"k1", L""},
    {L"/UserID u /SessionKey k /ZCInfo \"http://h/a b.xml\"", TRUE, L"u", L"k", L"http://h/a b.xml"},
    {L"/UserID u /SessionKey k /ZCInfo \"http://h/a", FALSE, L"stale", L"stale", L"stale"},
    {L"/UserID u /SessionKey \"k\\x\\\"", TRUE, L"u", L"k\\x\\", L""},
    {L"/UserID u /SessionKey k\\n", TRUE, L"u", L"k\\n", L""},
    // Ids that would leave the member's key, or name no member at all.
    {L"/UserID ..\\other /SessionKey k", FALSE, L"", L"k", L""},
    {L"/UserID a/b /SessionKey k", FALSE, L"", L"k", L""},
    {L"/UserID .hidden /SessionKey k", FALSE, L"", L"k", L""},
    {L"/UserID \"a b\" /SessionKey k", FALSE, L"", L"k", L""},
    {L"/UserID \"\" /SessionKey k", FALSE, L"", L"k", L""},
    {L"/UserID 회원_1.a@b-c /SessionKey k", TRUE, L"회원_1.a@b-c", L"k", L""},
    {L"/UserID aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa /SessionKey k", TRUE,
     L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", L"k", L""},
    {L"/UserID aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa /SessionKey k", FALSE, L"", L"k",
     L""},
};

TEST(StudioCommandLine, SwitchesAndValues)
{
    for (const CommandCase& c : kCommandCases) {
        // Reset before each case, so the checks show which fields this parse wrote.
        g_GlobalSetting.sUserID = L"stale";
        g_GlobalSetting.sSessionKey = L"stale";
        g_GlobalSetting.sZCInfoUrl = L"stale";
        std::wstring arguments = c.arguments;
        // m_lpCmdLine points into a local copy that lives for one pass of the loop. It is set to
        // null after the loop, so the app keeps no pointer to it.
        g_app.m_lpCmdLine = arguments.data();
        EXPECT_EQ(g_app.ParseCommandLine(), c.result) << c.arguments;
        EXPECT_STREQ(g_GlobalSetting.sUserID, c.user) << c.arguments;
        EXPECT_STREQ(g_GlobalSetting.sSessionKey, c.key) << c.arguments;
        EXPECT_STREQ(g_GlobalSetting.sZCInfoUrl, c.url) << c.arguments;
    }
    g_app.m_lpCmdLine = nullptr;
}

// The block as another studio process sees it, through a mapping of its own.
class InstanceBlockView {
public:
    explicit InstanceBlockView(const std::wstring& name)
    {
        // Opens the mapping under the studio's block name, or creates it, so this view and the
        // studio code see the same memory.
        m_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SZCInstanceBlock),
                                        name.c_str());
        m_pBlock = static_cast<SZCInstanceBlock*>(
            MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SZCInstanceBlock)));
    }
    ~InstanceBlockView()
    {
        UnmapViewOfFile(m_pBlock);
        CloseHandle(m_hMapping);
    }
    InstanceBlockView(const InstanceBlockView&) = delete;
    InstanceBlockView& operator=(const InstanceBlockView&) = delete;

    // The block stores the counter plus one, so a freshly zeroed mapping reads as -1, with no
    // studio counted in.
    LONG Counter() const { return m_pBlock->nCounterPlusOne - 1; }
    // The main window is stored as a LONG and widened back to a handle.
    HWND Window() const { return static_cast<HWND>(LongToHandle(m_pBlock->nMainWnd)); }

private:
    HANDLE m_hMapping = nullptr;
    SZCInstanceBlock* m_pBlock = nullptr;
};

// Stands in for the studio's sleep, so each wait is counted rather than slept.
int g_sleeps = 0;
void WINAPI CountSleep(DWORD)
{
    ++g_sleeps;
}

// Registers the class, where a repeated registration fails and is ignored. Returns a minimised
// top-level window of that class, so a restore can be seen through IsIconic.
HWND MinimisedWindow(const wchar_t* className)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    const HWND hWnd = CreateWindowExW(0, className, L"studio", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                      nullptr, wc.hInstance, nullptr);
    ShowWindow(hWnd, SW_MINIMIZE);
    return hWnd;
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A block name per process, so separate test runs do not share a block.
        m_name = L"Local\\ZCStudio.Test." + std::to_wstring(GetCurrentProcessId());
        SetStudioInstanceBlockName(m_name.c_str());
        SetStudioInstanceSleep(CountSleep);
        g_sleeps = 0;
    }
    void TearDown() override
    {
        // Puts back the real sleep and block name for the tests that follow.
        SetStudioInstanceSleep(nullptr);
        SetStudioInstanceBlockName(nullptr);
    }

    // Another studio starting: its answer and how often it slept.
    std::pair<int, int> Start(const wchar_t* commandLine)
    {
        g_sleeps = 0;
        const int result = CheckSingleInstance(commandLine);
        return {result, g_sleeps};
    }

    std::wstring m_name;
};

TEST_F(SingleInstance, FirstRunsLaterOnesRaiseItOrLeaveIt)
{
    InstanceBlockView view(m_name);
    EXPECT_EQ(view.Counter(), -1);

    // The first caller gets 0 and no sleeps, and it counts in at 0.
    EXPECT_EQ(Start(L"\"C:\\Program Files\\ZCStudio.exe\" /UserID u /SessionKey k"), std::make_pair(0, 0));
    EXPECT_EQ(view.Counter(), 0);
    const HWND hStudio = MinimisedWindow(kStudioMainClass);
    PublishStudioWindow(hStudio);
    EXPECT_EQ(view.Window(), hStudio);

    // Started with arguments: the running studio is left as it is.
    EXPECT_EQ(Start(L"ZCStudio.exe /UserID u /SessionKey k"), std::make_pair(1, 0));
    EXPECT_EQ(view.Counter(), 1);
    EXPECT_TRUE(IsIconic(hStudio));
    LeaveSingleInstance();
    EXPECT_EQ(view.Counter(), 0);

    // Without arguments (blanks do not count): raised and restored, at once.
    EXPECT_EQ(Start(L"\"C:\\Program Files\\ZCStudio.exe\"  \t "), std::make_pair(1, 0));
    EXPECT_FALSE(IsIconic(hStudio));
    LeaveSingleInstance();

    // A third one after the second ended finds the first window at once.
    EXPECT_EQ(view.Counter(), 0);
    EXPECT_EQ(view.Window(), hStudio);
    EXPECT_EQ(Start(L"ZCStudio.exe"), std::make_pair(1, 0));
    LeaveSingleInstance();

    // A stale handle that now names another program's window is not touched.
    const HWND hOther = MinimisedWindow(L"SomeOtherProgram");
    PublishStudioWindow(hOther);
    // The published handle's class is not the studio's main class, so the window stays minimised.
    EXPECT_EQ(Start(L"ZCStudio.exe"), std::make_pair(1, 0));
    EXPECT_TRUE(IsIconic(hOther));
    LeaveSingleInstance();

    // No window published (the first is still starting, or failed): five seconds of waiting.
    WithdrawStudioWindow();
    // Five counted sleeps, and the answer is still 1.
    EXPECT_EQ(Start(L"ZCStudio.exe"), std::make_pair(1, 5));
    LeaveSingleInstance();

    // Published again, so the first studio's leaving can be seen to clear it.
    PublishStudioWindow(hStudio);
    LeaveSingleInstance();
    EXPECT_EQ(view.Counter(), -1);
    EXPECT_EQ(view.Window(), nullptr);
    // Counting out is once per count in: a second exit path takes nothing from other studios.
    LeaveSingleInstance();
    EXPECT_EQ(view.Counter(), -1);
    DestroyWindow(hStudio);
    DestroyWindow(hOther);
}

// A capture window that only counts ApplyPIPRect calls.
class FakeCaptureWindow : public CVCapRecWnd {
public:
    void ApplyPIPRect() override { ++applied; }
    int applied = 0;
};

TEST(StudioForwarders, WithoutMainWindowEachGivesItsFailure)
{
    // With no main window, the HRESULT forwarders give E_FAIL and GetStudioDev gives null. The
    // void ones return without effect.
    SetStudioMainWnd(nullptr);
    EXPECT_EQ(ShowCaptureWindow(0, TRUE), E_FAIL);
    EXPECT_EQ(UpdateCaptureWindowsPIP(TRUE), E_FAIL);
    EXPECT_EQ(SetCaptureShowMouse(0, TRUE), E_FAIL);
    EXPECT_EQ(SetCaptureKeepRatio(0, TRUE), E_FAIL);
    EXPECT_EQ(GetStudioDev(), nullptr);
    OpenSettingPage(1);
    ApplyCaptureWindowsPIPRect();
    UpdateCastInfo();
    ShowMsg(TRUE);
    ShowLogo(TRUE);
    RestartThumbnailTimer();
    StopThumbnailTimer();
}

TEST(StudioForwarders, EachCallArrivesOnce)
{
    zctest::CRecordingStudioMain main;
    FakeCaptureWindow capture;
    // Only slot 1 holds a capture window, so ApplyCaptureWindowsPIPRect reaches it exactly once.
    main.m_pCapRecWnd[1] = &capture;
    SetStudioMainWnd(&main);

    EXPECT_EQ(ShowCaptureWindow(1, TRUE), S_OK);
    EXPECT_EQ(ShowCaptureWindow(2, TRUE), E_FAIL); // never reaches the window
    EXPECT_EQ(UpdateCaptureWindowsPIP(FALSE), S_OK);
    OpenSettingPage(4);
    ApplyCaptureWindowsPIPRect();
    UpdateCastInfo();
    ShowMsg(TRUE);
    ShowLogo(FALSE);
    // These two pass the main window's answer straight back.
    EXPECT_EQ(SetCaptureShowMouse(0, TRUE), 1);
    EXPECT_EQ(SetCaptureKeepRatio(1, FALSE), 1);
    EXPECT_EQ(GetStudioDev(), static_cast<CZCStudio_Dev*>(&main.m_studio));
    RestartThumbnailTimer();
    StopThumbnailTimer();
    // With the main window answering 0, ShowCaptureWindow turns that answer into E_FAIL.
    main.m_nAnswer = 0;
    EXPECT_EQ(ShowCaptureWindow(0, FALSE), E_FAIL);

    // The recording main window logs each call it receives. ApplyCaptureWindowsPIPRect goes to the
    // capture window instead, so it shows in capture.applied rather than in this log.
    std::vector<std::wstring> calls;
    for (INT_PTR i = 0; i < main.m_arCalls.GetSize(); ++i)
        calls.push_back(main.m_arCalls[i].GetString());
    const std::vector<std::wstring> expected = {
        L"ShowCaptureWindow 1 1", L"UpdateCaptureWindowsPIP 0", L"OpenSettingPage 4", L"UpdateCastInfo",
        L"ShowMsg 1", L"ShowLogo 0", L"SetCaptureShowMouse 0 1", L"SetCaptureKeepRatio 1 0", L"GetStudioDev",
        L"RestartThumbnailTimer", L"StopThumbnailTimer", L"ShowCaptureWindow 0 0"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(capture.applied, 1);
    // Cleared so that later tests see no main window.
    SetStudioMainWnd(nullptr);
}

TEST(StudioGeometry, IsRectTouching)
{
    // By these cases, touching needs a shared edge line whose spans meet. Equal left and right
    // edges far apart do not touch, and neither does overlap without a shared edge line.
    const RECT a = {0, 0, 10, 10};
    const struct {
        RECT b;
        bool touching;
        const char* what;
    } cases[] = {
        {{10, 0, 20, 10}, true, "right neighbour"},
        {{0, 10, 10, 20}, true, "neighbour below"},
        {{10, 10, 20, 20}, true, "corner to corner"},
        {{-8, -30, 2, 0}, true, "above, overlapping in x"},
        {{11, 0, 20, 10}, false, "one pixel apart"},
        {{5, 5, 15, 15}, false, "overlapping, no shared edges"},
        {{0, 0, 10, 10}, true, "the same rectangle"},
        {{-5, 0, 10, 5}, true, "overlapping with equal right and top"},
        {{0, 20, 10, 30}, false, "equal left, far below"},
        {{3, 3, 7, 7}, false, "inside"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRectTouching(a, c.b), c.touching) << c.what;
}

} // namespace
