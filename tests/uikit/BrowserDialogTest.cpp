// The web drop-down against the WebBrowser stand-in: which links it stops and reports, how it
// navigates, what it does without a control, and when it hides itself.
#include "CDlgBrowser.h"
#include "FakeWebBrowser.h"
#include "ForeignContentCases.h"
#include "PagePowerCases.h"
#include "ServiceHostsForTest.h"
#include "SkinHarness.h"
#include "UiKitHost.h"

#include <exdisp.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zctest;
using uikit::HostWnd;

class UiKitBrowserDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(UseLoopbackServiceHosts());
        m_class = std::make_unique<ScopedFakeBrowserClass>(CLSID_WebBrowser);
        ASSERT_TRUE(m_class->Registered());
        owner = std::make_unique<HostWnd>(RECT{100, 100, 400, 300});
        dlg = std::make_unique<CDlgBrowser>();
        ASSERT_TRUE(dlg->Create(owner.get()));
    }
    void TearDown() override
    {
        dlg.reset();
        owner.reset();
        PumpMessages();
        EXPECT_EQ(0, GetFakeBrowserCounts().objects);
        m_class.reset();
        OleUninitialize();
    }
    std::vector<std::wstring> Navigations() const
    {
        std::vector<std::wstring> urls;
        for (const FakeNavigateCall& call : LastFakeBrowserLog().navigations)
            urls.push_back(call.url);
        return urls;
    }

    std::unique_ptr<ScopedFakeBrowserClass> m_class;
    std::unique_ptr<HostWnd> owner;
    std::unique_ptr<CDlgBrowser> dlg;
};

TEST_F(UiKitBrowserDialog, FirstNavigateLoadsBlankThenThePageAndCaseNeverNavigatesTwice)
{
    dlg->Navigate(L"http://127.0.0.1/cate.php?x=A");
    PumpFakeBrowserMessages();
    ASSERT_NE(nullptr, dlg->GetBrowser());
    HWND browser = dlg->GetBrowser()->GetBrowserWindow();
    ASSERT_NE(nullptr, browser);
    EXPECT_EQ(dlg->m_hWnd, ::GetParent(browser));
    RECT r;
    ::GetWindowRect(browser, &r);
    EXPECT_EQ(300, r.bottom - r.top);
    EXPECT_EQ((std::vector<std::wstring>{L"about:blank", L"http://127.0.0.1/cate.php?x=A"}), Navigations());

    dlg->Navigate(L"HTTP://127.0.0.1/CATE.PHP?X=a");
    PumpFakeBrowserMessages();
    EXPECT_EQ(2u, Navigations().size());
    dlg->Navigate(L"http://127.0.0.1/lang.php");
    PumpFakeBrowserMessages();
    EXPECT_EQ(L"http://127.0.0.1/lang.php", Navigations().back());

    // List pages a description names off the service's hosts are never opened.
    for (const wchar_t* url : {L"http://evil.example/cate.php", L"file:///C:/windows/win.ini",
                               L"\\\\evil.example\\share\\cate.htm", L"http://127.0.0.1?@evil.example/x"}) {
        dlg->Navigate(url);
        PumpFakeBrowserMessages();
        EXPECT_EQ(L"http://127.0.0.1/lang.php", Navigations().back()) << CStringA(url).GetString();
    }
    EXPECT_EQ(3u, Navigations().size());
}

struct LinkCase {
    const wchar_t* url;
    VARIANT_BOOL cancel;
    const wchar_t* linkText;
    int posted;
};

TEST_F(UiKitBrowserDialog, SchemeLinksAreStoppedKeptAndReported)
{
    dlg->Navigate(L"http://127.0.0.1/cate.php");
    PumpFakeBrowserMessages();
    const LinkCase cases[] = {
        {L"zevcast-cate://Music:12/", VARIANT_TRUE, L"Music:12/", 1},
        {L"ZEVCAST-LANG://Korean%20Talk:ko", VARIANT_TRUE, L"Korean%20Talk:ko", 1},
        {L"Zevcast-Cate://", VARIANT_TRUE, L"", 1},
        {L"zevcast-cate:/Music:12/", VARIANT_TRUE, L"", 0},       // one slash missing: no page of ours
        {L"http://127.0.0.1/next.php", VARIANT_FALSE, L"", 0},    // a page of the service
        {L"about:blank", VARIANT_FALSE, L"", 0},
        {L"http://evil.example/next.php", VARIANT_TRUE, L"", 0},  // any other page is cancelled
        {L"file:///C:/windows/win.ini", VARIANT_TRUE, L"", 0},
        {L"\\\\evil.example\\share\\x.htm", VARIANT_TRUE, L"", 0},
        {L"zevcast-cat", VARIANT_TRUE, L"", 0},                   // shorter than a scheme
    };
    int posted = 0;
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.url).GetString());
        dlg->OnBeforeNavigate(dlg->GetBrowser(), L"zevcast-cate://reset", nullptr);
        PumpMessages();
        posted = owner->Count(WM_ZCSTUDIO_BROWSER_NAVIGATE);
        VARIANT_BOOL cancel = 123;
        dlg->OnBeforeNavigate(dlg->GetBrowser(), c.url, &cancel);
        PumpMessages();
        EXPECT_EQ(c.cancel, cancel);
        EXPECT_EQ(CString(c.posted ? c.linkText : L"reset"), dlg->GetLinkText());
        EXPECT_EQ(posted + c.posted, owner->Count(WM_ZCSTUDIO_BROWSER_NAVIGATE));
        if (c.posted) {
            EXPECT_EQ(reinterpret_cast<WPARAM>(dlg->m_hWnd), owner->Last(WM_ZCSTUDIO_BROWSER_NAVIGATE)->wParam);
        }
    }

    // Another browser's event changes nothing, not even its cancel flag.
    CWebBrowserWnd other(dlg.get());
    VARIANT_BOOL cancel = 123;
    dlg->OnBeforeNavigate(&other, L"zevcast-cate://Sports:3/", &cancel);
    EXPECT_EQ(123, cancel);
    EXPECT_EQ(CString(L"reset"), dlg->GetLinkText());

    // A link the page follows goes through the host's event and never leaves the page.
    const size_t before = LastFakeBrowserLog().cancelledNavigations;
    FakeBrowserFollowLink(LastFakeBrowser(), L"zevcast-lang://English:en");
    PumpFakeBrowserMessages();
    PumpMessages();
    EXPECT_EQ(before + 1, static_cast<size_t>(LastFakeBrowserLog().cancelledNavigations));
    EXPECT_EQ(CString(L"English:en"), dlg->GetLinkText());
}

// Whether the window itself is shown: the hidden drop-down hides its children from IsWindowVisible.
bool Shown(HWND window)
{
    return window && (::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

TEST_F(UiKitBrowserDialog, ContentFromOffTheListIsNeverLeftOnShow)
{
    dlg->Navigate(L"http://127.0.0.1/cate.php");
    PumpFakeBrowserMessages();
    FakeWebBrowser* fake = LastFakeBrowser();
    ASSERT_NE(nullptr, fake);
    HWND browser = dlg->GetBrowser()->GetBrowserWindow();
    for (const ForeignContentCase& c : kForeignContentCases) {
        SCOPED_TRACE(c.what);
        const int posted = owner->Count(WM_ZCSTUDIO_BROWSER_NAVIGATE);
        const CString linkText = dlg->GetLinkText();
        RunForeignContentCase(fake, dlg->GetBrowser()->GetWebBrowser(), c,
                              [&](const wchar_t* url) { dlg->Navigate(url); });
        PumpMessages();
        // A link counts only from a page whose every document is on the list.
        EXPECT_EQ(posted + (c.ownLink ? 1 : 0), owner->Count(WM_ZCSTUDIO_BROWSER_NAVIGATE));
        EXPECT_STREQ(c.ownLink ? c.ownLink : linkText.GetString(), dlg->GetLinkText().GetString());
        EXPECT_EQ(!c.refusedPage, Shown(browser));
        HWND notice = dlg->GetNoticeWindow();
        EXPECT_EQ(c.refusedPage, Shown(notice));
        if (c.refusedPage) {
            wchar_t text[64] = {};
            ::GetWindowTextW(notice, text, 64);
            EXPECT_STREQ(CDlgBrowser::kNoticeText, text);
        }

        // The owner's next page of the service, even the same one, takes the notice's place.
        ResetForeignContentServers(fake);
        dlg->Navigate(kListedPage);
        PumpFakeBrowserMessages();
        EXPECT_TRUE(Shown(browser));
        EXPECT_FALSE(Shown(dlg->GetNoticeWindow()));
        dlg->Navigate(L"http://127.0.0.1/cate.php");
        PumpFakeBrowserMessages();
    }
}

TEST_F(UiKitBrowserDialog, NoPageGetsAPowerOfTheMachine)
{
    dlg->Navigate(L"http://127.0.0.1/cate.php");
    PumpFakeBrowserMessages();
    FakeWebBrowser* fake = LastFakeBrowser();
    ASSERT_NE(nullptr, fake);
    ExpectNoPagePowers(fake, kListedPage, [&](const wchar_t* url) { dlg->Navigate(url); });
}

TEST_F(UiKitBrowserDialog, ServicePagesComeOverHttpsUnlessTheEntryNamesHttp)
{
    dlg->Navigate(L"http://127.0.0.1/cate.php");
    PumpFakeBrowserMessages();
    FakeWebBrowser* fake = LastFakeBrowser();
    ASSERT_NE(nullptr, fake);
    for (const PageSchemeCase& c : kPageSchemeCases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.entry).GetString() << " " << CStringA(c.page).GetString()
                                        << (c.redirect ? " redirected" : ""));
        RunPageSchemeCase(fake, dlg->GetBrowser()->GetWebBrowser(), c,
                          [&](const wchar_t* url) { dlg->Navigate(url); });
    }
}

TEST_F(UiKitBrowserDialog, WithoutAControlNothingNavigatesAndTheNextCallTriesAgain)
{
    const CLSID saved = CWebBrowserWnd::s_clsidBrowser;
    // {00000000-0000-0000-C000-0000000000F0}: no such class.
    CWebBrowserWnd::s_clsidBrowser = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0xF0}};
    dlg->Navigate(L"http://127.0.0.1/cate.php");
    PumpFakeBrowserMessages();
    CWebBrowserWnd::s_clsidBrowser = saved;
    EXPECT_EQ(nullptr, LastFakeBrowser());
    ASSERT_NE(nullptr, dlg->GetBrowser());
    EXPECT_EQ(nullptr, dlg->GetBrowser()->GetBrowserWindow());

    dlg->Navigate(L"http://127.0.0.1/cate.php");
    PumpFakeBrowserMessages();
    ASSERT_NE(nullptr, LastFakeBrowser());
    EXPECT_EQ((std::vector<std::wstring>{L"about:blank", L"http://127.0.0.1/cate.php"}), Navigations());
}

TEST_F(UiKitBrowserDialog, HidesWhenTheUserTurnsToAnotherWindowNotWhenShown)
{
    dlg->Navigate(L"http://127.0.0.1/cate.php");
    PumpFakeBrowserMessages();
    dlg->SetWindowPos(&CWnd::wndTopMost, 120, 140, 150, 300, SWP_SHOWWINDOW);
    ::SetForegroundWindow(dlg->m_hWnd);
    ::SetFocus(dlg->GetBrowser()->GetBrowserWindow());
    PumpFor(150);
    EXPECT_TRUE(dlg->IsWindowVisible()) << "shown and focused";

    HostWnd other(RECT{500, 100, 600, 200});
    ::SetForegroundWindow(other);
    ::SetActiveWindow(other);
    EXPECT_TRUE(PumpUntil([&] { return !dlg->IsWindowVisible(); }));
}

}  // namespace
