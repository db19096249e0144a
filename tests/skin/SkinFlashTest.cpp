// The Flash host and the skin's Flash control against the Flash stand-in (tests/skin/fakeflash),
// which regsvr32 registered under the platform control's class in the test prefix; the kit's
// flash*.xml documents; the mouse hook with real clicks.
#include "SkinHarness.h"

#include "ZXConBrowser.h"
#include "ZXConFlash.h"
#include "ZXWindowMain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zctest;

namespace {

BOOL g_connected = TRUE;
BOOL ConnectedForTest() { return g_connected; }

// What the stand-in wrote down, read through its dispatch by name.
std::wstring FlashLog(ZXConFlash* flash)
{
    // Returns an empty string when there is no control, no ActiveX object, no TestLog name or no
    // string result, so callers can poll it before the movie exists.
    IDispatch* dispatch = flash ? flash->GetFlash() : nullptr;
    if (!dispatch)
        return L"";
    LPOLESTR name = const_cast<LPOLESTR>(L"TestLog");
    DISPID id = 0;
    if (FAILED(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id)))
        return L"";
    DISPPARAMS none = {};
    VARIANT result;
    VariantInit(&result);
    // The result is copied into the wstring before VariantClear frees the BSTR.
    dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    std::wstring text = V_VT(&result) == VT_BSTR && V_BSTR(&result) ? V_BSTR(&result) : L"";
    VariantClear(&result);
    return text;
}

bool Has(const std::wstring& log, const wchar_t* entry) { return log.find(entry) != std::wstring::npos; }

// Builds one skin window from a kit document inside its own SkinHost. The steps must run in this
// order: source, document, window, control IDs, then BuildSkin.
struct FlashSkin {
    std::unique_ptr<SkinHost> host;
    std::unique_ptr<ZXWindowMain> skin;

    FlashSkin(const wchar_t* document, RECT at)
    {
        host = std::make_unique<SkinHost>(at);
        skin = std::make_unique<ZXWindowMain>(nullptr);
        EXPECT_TRUE(skin->SetSkinSource(Kit(L"folder")));
        EXPECT_TRUE(skin->LoadSkin(document, 0, FALSE));
        // The skin window is a child at the host's client origin, 200 by 150.
        EXPECT_TRUE(skin->Create(*host, RECT{0, 0, 200, 150}, WS_CHILD | WS_VISIBLE, 0, 1, FALSE));
        EXPECT_TRUE(skin->LoadControlIDs(Kit(L"ids\\web.xml")));
        EXPECT_TRUE(skin->BuildSkin(-1)) << CStringA(skin->GetLastErrorText()).GetString();
        PumpMessages();
    }
    // The skin goes before its host window. The pump then runs what its teardown posted, so the
    // hook count checked in TearDown is final.
    ~FlashSkin()
    {
        skin.reset();
        host.reset();
        PumpMessages();
    }
    // Looks the control up by name, then by ID. The result is null when the control is not a
    // ZXConFlash.
    ZXConFlash* Flash()
    {
        int id = 0;
        EXPECT_TRUE(skin->GetControlIDByName(L"IDC_FLASH", &id, TRUE));
        return dynamic_cast<ZXConFlash*>(skin->GetControl(static_cast<DWORD>(id)));
    }
};

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        g_connected = TRUE;
        SetSkinConnectionTest(ConnectedForTest);
        // Parks the pointer well to the right of every host rectangle used here (x at most 600),
        // so the tests start with no hover.
        SetCursorPos(1270, 10);
    }
    void TearDown() override
    {
        PumpMessages();
        SetSkinConnectionTest(nullptr);
        // Each test must release every Flash control, so the shared mouse hook manager is gone.
        EXPECT_EQ(CFlashMouseHookMan::Get(), nullptr);
        OleUninitialize();
    }
};

TEST_F(FlashTest, MovieLoadedThenStoppedWithItsColourSwapped)
{
    FlashSkin s(L"flash.xml", RECT{100, 100, 300, 250});
    ZXConFlash* flash = s.Flash();
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(flash->GetFlash(), nullptr);
    const std::wstring movie = std::wstring(Kit(L"folder").GetString()) + L"\\web/movie.swf";
    const std::wstring expected = L"BackgroundColor FF0000\nLoadMovie 0 " + movie + L"\nStop\n";
    EXPECT_EQ(FlashLog(flash).substr(0, expected.size()), expected);

    HWND host = flash->GetHostWindow();
    wchar_t title[64] = {};
    GetWindowTextW(host, title, 64);
    EXPECT_STREQ(title, L"It'sMyFlashWnd");
    EXPECT_EQ(GetParent(host), s.skin->GetHwnd());
    EXPECT_TRUE(IsWindowVisible(host));
    EXPECT_EQ(flash->GetFlashWindow(), GetWindow(host, GW_CHILD));
    RECT rc;
    GetWindowRect(host, &rc);
    // Maps the host's screen rectangle into skin client coordinates. The host sits at 20,20 and is
    // 100 by 80.
    MapWindowPoints(nullptr, s.skin->GetHwnd(), reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(rc.left, 20);
    EXPECT_EQ(rc.top, 20);
    EXPECT_EQ(rc.right, 120);
    EXPECT_EQ(rc.bottom, 100);
}

TEST_F(FlashTest, OfflineHideHidesEvenWhenConnected)
{
    FlashSkin s(L"flash_hide.xml", RECT{100, 100, 300, 250});
    ZXConFlash* flash = s.Flash();
    ASSERT_NE(flash, nullptr);
    // The document hides the control although g_connected is TRUE, and a relayout keeps it hidden.
    EXPECT_EQ(flash->m_bShow, 0);
    EXPECT_FALSE(IsWindowVisible(flash->GetHostWindow()));
    s.skin->Relayout(1);
    EXPECT_FALSE(IsWindowVisible(flash->GetHostWindow()));
}

TEST_F(FlashTest, MissingClassParsesAndShowsNothing)
{
    const CLSID saved = CFlashWnd::s_clsidFlash;
    // {9E3C2B11-0000-4000-8000-00000000F1A5}: registered nowhere.
    CFlashWnd::s_clsidFlash = {0x9E3C2B11, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xF1, 0xA5}};
    {
        // The inner scope destroys the skin before the class ID is restored, so teardown runs
        // under the unregistered ID too.
        FlashSkin s(L"flash.xml", RECT{100, 100, 300, 250});
        ZXConFlash* flash = s.Flash();
        ASSERT_NE(flash, nullptr);
        EXPECT_EQ(flash->GetFlash(), nullptr);
        EXPECT_EQ(flash->GetHostWindow(), nullptr);
        EXPECT_EQ(GetWindow(s.skin->GetHwnd(), GW_CHILD), nullptr);
        // With no ActiveX object, loading a movie returns 0 instead of failing elsewhere.
        EXPECT_EQ(flash->LoadMovie(L"x.swf"), 0);
    }
    CFlashWnd::s_clsidFlash = saved;
}

TEST_F(FlashTest, RightClicksGoToTheSkinWindowLeftClicksToTheMovie)
{
    FlashSkin s(L"flash.xml", RECT{100, 100, 300, 250});
    ZXConFlash* flash = s.Flash();
    ASSERT_NE(flash, nullptr);
    HWND movie = flash->GetFlashWindow();
    ASSERT_NE(movie, nullptr);
    // Drops what the host logged while the skin was built, so only the clicks are counted.
    s.host->Clear();

    // Client point (60, 50) of the skin window lies over the movie.
    PointerToClient(s.skin->GetHwnd(), 60, 50);
    SendButtons(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    EXPECT_TRUE(PumpUntil([&] { return s.host->Count(WM_RBUTTONUP) > 0; }));
    // Gives any late delivery to the movie time to arrive before its absence is checked.
    PumpFor(100);
    const std::wstring afterRight = FlashLog(flash);
    EXPECT_FALSE(Has(afterRight, L"Mouse 0204"));
    EXPECT_FALSE(Has(afterRight, L"Mouse 0205"));
    // The skin window handled both at that client point and passed them to its host.
    for (UINT message : {WM_RBUTTONDOWN, WM_RBUTTONUP}) {
        const auto got = s.host->Received(message);
        ASSERT_EQ(got.size(), 1u) << message;
        EXPECT_EQ(static_cast<short>(LOWORD(got[0].lParam)), 60);
        EXPECT_EQ(static_cast<short>(HIWORD(got[0].lParam)), 50);
    }

    LeftClickAtPointer();
    EXPECT_TRUE(PumpUntil([&] { return Has(FlashLog(flash), L"Mouse 0202"); }));
    // The press is logged at 40,30: the client point 60,50 less the host's offset 20,20 found in
    // the first test.
    EXPECT_TRUE(Has(FlashLog(flash), L"Mouse 0201 40,30"));
}

TEST_F(FlashTest, TwoWindowsShareOneHookUntilTheLastControlGoes)
{
    auto first = std::make_unique<FlashSkin>(L"flash.xml", RECT{100, 100, 300, 250});
    auto second = std::make_unique<FlashSkin>(L"flash.xml", RECT{400, 100, 600, 250});
    CFlashMouseHookMan* hooks = CFlashMouseHookMan::Get();
    ASSERT_NE(hooks, nullptr);
    EXPECT_NE(hooks->GetHook(), nullptr);
    // Two windows share one hook, with one reference per control.
    EXPECT_EQ(hooks->GetRefCount(), 2);
    first.reset();
    // Releasing one control leaves the same manager in place with one reference left.
    EXPECT_EQ(CFlashMouseHookMan::Get(), hooks);
    EXPECT_EQ(hooks->GetRefCount(), 1);
    second.reset();
    EXPECT_EQ(CFlashMouseHookMan::Get(), nullptr);
}

}  // namespace
