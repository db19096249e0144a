// The WebBrowser host and the skin's web page control, against the WebBrowser stand-in put under
// the platform's class for this process; the kit's web_*.xml documents; Wine's own WebBrowser.
#include "FakeWebBrowser.h"
#include "ForeignContentCases.h"
#include "PagePowerCases.h"
#include "ServiceHostsForTest.h"
#include "SkinHarness.h"
#include "SkinPixels.h"

#include "WebBrowserWnd.h"
#include "ZXConBrowser.h"
#include "ZXWindowMain.h"
#include "script/ZXScript.h"

#include <exdispid.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace zctest;

namespace {

struct Heard {
    std::wstring what;
    std::wstring text;
    long a = 0, b = 0;
};

// Writes down what the host passes on; the navigation-error cancel flag is left or cleared as set.
class Listener : public CWebBrowserEventReceiver {
public:
    void OnBeforeNavigate(CWebBrowserWnd* b, const wchar_t* url, VARIANT_BOOL* cancel) override
    {
        Add(b, L"before", url, *cancel);
        if (cancelBefore)
            *cancel = VARIANT_TRUE;
    }
    void OnDocumentComplete(CWebBrowserWnd* b, const wchar_t* url) override { Add(b, L"complete", url); }
    void OnNewWindow(CWebBrowserWnd* b, VARIANT_BOOL* cancel) override { Add(b, L"newwindow", L"", *cancel); }
    void OnStatusTextChange(CWebBrowserWnd* b, const wchar_t* text) override { Add(b, L"status", text); }
    void OnTitleChange(CWebBrowserWnd* b, const wchar_t* text) override { Add(b, L"title", text); }
    void OnProgressChange(CWebBrowserWnd* b, long p, long m) override { Add(b, L"progress", L"", p, m); }
    void OnCommandStateChange(CWebBrowserWnd* b, long c, int e) override { Add(b, L"command", L"", c, e); }
    void OnNavigateError(CWebBrowserWnd* b, const wchar_t* url, long status, VARIANT_BOOL* cancel) override
    {
        Add(b, L"error", url, status, *cancel);
        if (showErrorPage)
            *cancel = VARIANT_FALSE;
    }
    void OnDocumentClick(CWebBrowserWnd* b, const wchar_t* id) override { Add(b, L"click", id); }

    std::vector<Heard> Of(const wchar_t* what) const
    {
        std::vector<Heard> found;
        for (const Heard& h : heard)
            if (h.what == what)
                found.push_back(h);
        return found;
    }

    CWebBrowserWnd* expected = nullptr;
    bool wrongBrowser = false;
    bool cancelBefore = false;
    bool showErrorPage = false;
    std::vector<Heard> heard;

private:
    void Add(CWebBrowserWnd* b, const wchar_t* what, const wchar_t* text, long a = 0, long c = 0)
    {
        wrongBrowser |= b != expected;
        heard.push_back(Heard{what, text ? text : L"", a, c});
    }
};

VARIANT Variant(VARTYPE type, long value)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    if (type == VT_BOOL)
        V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
    else
        V_I4(&v) = value;
    return v;
}

VARIANT Text(BSTR text)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = text;
    return v;
}

bool FileExistsW(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

BOOL g_connected = TRUE;
BOOL ConnectedForTest() { return g_connected; }

class WebTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        ASSERT_TRUE(UseLoopbackServiceHosts());
        m_class = std::make_unique<ScopedFakeBrowserClass>(CLSID_WebBrowser);
        ASSERT_TRUE(m_class->Registered());
        g_connected = TRUE;
        SetSkinConnectionTest(ConnectedForTest);
    }
    void TearDown() override
    {
        m_browser.reset();
        m_skin.reset();
        m_host.reset();
        PumpMessages();
        SetSkinConnectionTest(nullptr);
        const FakeBrowserCounts counts = GetFakeBrowserCounts();
        EXPECT_EQ(counts.objects, 0);
        EXPECT_EQ(counts.browserSinks, 0);
        EXPECT_EQ(counts.documentSinks, 0);
        m_class.reset();
        OleUninitialize();
    }

    // A host browser on the fake, created in a parent window of the test display.
    CWebBrowserWnd* MakeHost()
    {
        m_host = std::make_unique<SkinHost>(RECT{100, 100, 340, 300});
        m_browser = std::make_unique<CWebBrowserWnd>(&m_listener);
        m_listener.expected = m_browser.get();
        EXPECT_EQ(m_browser->Create(*m_host, RECT{}), 1);
        return m_browser.get();
    }

    ZXWindowMain* Build(const wchar_t* source, const wchar_t* document)
    {
        m_host = std::make_unique<SkinHost>(RECT{100, 100, 320, 320});
        m_skin = std::make_unique<ZXWindowMain>(nullptr);
        EXPECT_TRUE(m_skin->SetSkinSource(source));
        EXPECT_TRUE(m_skin->LoadSkin(document, 0, FALSE));
        EXPECT_TRUE(m_skin->Create(*m_host, RECT{0, 0, 200, 200}, WS_CHILD | WS_VISIBLE, 0, 1, FALSE));
        EXPECT_TRUE(m_skin->LoadControlIDs(Kit(L"ids\\web.xml")));
        EXPECT_TRUE(m_skin->BuildSkin(-1)) << CStringA(m_skin->GetLastErrorText()).GetString();
        PumpMessages();
        return m_skin.get();
    }
    // The skin of web_page.xml from the kit's `source`, its web control and the stand-in under it.
    ZXConBrowser* BuildPage(const wchar_t* source, FakeWebBrowser*& fake)
    {
        Build(Kit(source), L"web_page.xml");
        fake = LastFakeBrowser();
        return Web();
    }
    ZXConBrowser* Web()
    {
        int id = 0;
        EXPECT_TRUE(m_skin->GetControlIDByName(L"IDC_WEB", &id, TRUE));
        return dynamic_cast<ZXConBrowser*>(m_skin->GetControl(static_cast<DWORD>(id)));
    }
    COLORREF Pixel(int x, int y)
    {
        m_skin->SetDirtyRect(nullptr);
        m_skin->Present(nullptr, nullptr);
        return PixelAt(m_skin->m_backBuffer, x, y);
    }

    Listener m_listener;
    std::unique_ptr<ScopedFakeBrowserClass> m_class;
    std::unique_ptr<SkinHost> m_host;
    std::unique_ptr<CWebBrowserWnd> m_browser;
    std::unique_ptr<ZXWindowMain> m_skin;
};

// ---------------------------------------------------------------------------------------------
// The host

TEST_F(WebTest, CreateSitesAndActivatesInTheParent)
{
    CWebBrowserWnd* browser = MakeHost();
    const FakeBrowserLog& log = LastFakeBrowserLog();
    EXPECT_EQ(log.hostApp, L"My Web Host");
    EXPECT_EQ(log.hostObject, L"My Web View");
    // Asked during activation, before the browser window exists: the parent's rectangle.
    RECT parent;
    GetClientRect(*m_host, &parent);
    EXPECT_TRUE(EqualRect(&log.activationRect, &parent));
    EXPECT_EQ(log.activationFrame, m_host->Handle());

    HWND window = browser->GetBrowserWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, FakeBrowserWindow(LastFakeBrowser()));
    EXPECT_EQ(GetParent(window), m_host->Handle());
    HWND sibling = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 4, 4, *m_host, nullptr, nullptr, nullptr);
    EXPECT_EQ(browser->ContainsWindow(window), 1);
    EXPECT_EQ(browser->ContainsWindow(GetWindow(window, GW_CHILD)), 1);
    EXPECT_EQ(browser->ContainsWindow(sibling), 0);
    EXPECT_EQ(browser->ContainsWindow(*m_host), 0);
    EXPECT_EQ(GetFakeBrowserCounts().browserSinks, 1);

    browser->MoveWindow(5, 6, 70, 40, TRUE);
    RECT rc;
    GetWindowRect(window, &rc);
    MapWindowPoints(nullptr, *m_host, reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(rc.left, 5);
    EXPECT_EQ(rc.right - rc.left, 70);
    DestroyWindow(sibling);
}

TEST_F(WebTest, NavigateShowsTheControlAndPassesTheUrlAlone)
{
    MakeHost()->Navigate(L"http://127.0.0.1/a.html");
    const FakeBrowserLog& log = LastFakeBrowserLog();
    ASSERT_EQ(log.navigations.size(), 1u);
    EXPECT_EQ(log.navigations[0].url, L"http://127.0.0.1/a.html");
    EXPECT_EQ(log.navigations[0].urlType, VT_BSTR);
    EXPECT_EQ(log.navigations[0].emptyOthers, 4);
    EXPECT_EQ(log.putVisibleTrue, 1);
}

TEST_F(WebTest, EventsReachTheListenerTopFrameOnlyWhereSaid)
{
    CWebBrowserWnd* browser = MakeHost();
    browser->Navigate(L"http://127.0.0.1/top.html");
    PumpMessages();
    // The inner frame's before and document complete stay with the control.
    ASSERT_EQ(m_listener.Of(L"before").size(), 1u);
    EXPECT_EQ(m_listener.Of(L"before")[0].text, L"http://127.0.0.1/top.html");
    EXPECT_EQ(m_listener.Of(L"before")[0].a, VARIANT_FALSE);
    ASSERT_EQ(m_listener.Of(L"complete").size(), 1u);
    EXPECT_EQ(m_listener.Of(L"complete")[0].text, L"http://127.0.0.1/top.html");
    EXPECT_EQ(GetFakeBrowserCounts().documentSinks, 1);

    FakeWebBrowser* fake = LastFakeBrowser();
    BSTR status = SysAllocString(L"Loading"), title = SysAllocString(L"Kit page");
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT cancelRef;
    VariantInit(&cancelRef);
    V_VT(&cancelRef) = VT_BOOL | VT_BYREF;
    V_BOOLREF(&cancelRef) = &cancel;
    VARIANT noWindow;
    VariantInit(&noWindow);
    FakeBrowserFire(fake, DISPID_STATUSTEXTCHANGE, {Text(status)});
    FakeBrowserFire(fake, DISPID_TITLECHANGE, {Text(title)});
    FakeBrowserFire(fake, DISPID_PROGRESSCHANGE, {Variant(VT_I4, 30), Variant(VT_I4, 100)});
    FakeBrowserFire(fake, DISPID_COMMANDSTATECHANGE, {Variant(VT_I4, CSC_NAVIGATEBACK), Variant(VT_BOOL, 1)});
    FakeBrowserFire(fake, DISPID_COMMANDSTATECHANGE, {Variant(VT_I4, CSC_NAVIGATEFORWARD), Variant(VT_BOOL, 0)});
    FakeBrowserFire(fake, DISPID_NEWWINDOW2, {noWindow, cancelRef});
    FakeBrowserFire(fake, 9999, {});
    SysFreeString(status);
    SysFreeString(title);
    EXPECT_FALSE(m_listener.wrongBrowser);

    ASSERT_EQ(m_listener.Of(L"status").size(), 1u);
    EXPECT_EQ(m_listener.Of(L"status")[0].text, L"Loading");
    ASSERT_EQ(m_listener.Of(L"title").size(), 1u);
    EXPECT_EQ(m_listener.Of(L"title")[0].text, L"Kit page");
    ASSERT_EQ(m_listener.Of(L"progress").size(), 1u);
    EXPECT_EQ(m_listener.Of(L"progress")[0].a, 30);
    EXPECT_EQ(m_listener.Of(L"progress")[0].b, 100);
    const auto commands = m_listener.Of(L"command");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].a, CSC_NAVIGATEBACK);
    EXPECT_EQ(commands[0].b, 1);
    EXPECT_EQ(commands[1].a, CSC_NAVIGATEFORWARD);
    EXPECT_EQ(commands[1].b, 0);
    EXPECT_EQ(m_listener.Of(L"newwindow").size(), 1u);
}

TEST_F(WebTest, BeforeNavigateCancelStopsTheNavigation)
{
    m_listener.cancelBefore = true;
    MakeHost()->Navigate(L"http://127.0.0.1/no.html");
    PumpMessages();
    EXPECT_EQ(LastFakeBrowserLog().cancelledNavigations, 1);
    EXPECT_TRUE(m_listener.Of(L"complete").empty());
}

TEST_F(WebTest, NavigationErrorsAreCancelledUnlessTheListenerClearsTheFlag)
{
    for (bool showPage : {false, true}) {
        SCOPED_TRACE(showPage ? "listener clears" : "listener leaves");
        m_listener = Listener();
        m_listener.showErrorPage = showPage;
        MakeHost()->Navigate(L"fail:nowhere");
        PumpMessages();
        const auto errors = m_listener.Of(L"error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, L"fail:nowhere");
        EXPECT_EQ(errors[0].a, 404);
        EXPECT_EQ(errors[0].b, VARIANT_TRUE);  // preset before the listener is asked
        EXPECT_EQ(LastFakeBrowserLog().errorPagesShown, showPage ? 1 : 0);
        EXPECT_EQ(m_listener.Of(L"complete").size(), showPage ? 1u : 0u);
        m_browser.reset();
    }
}

TEST_F(WebTest, ClicksGiveTheElementIdOrItsParentsAndFollowEachNewDocument)
{
    CWebBrowserWnd* browser = MakeHost();
    browser->Navigate(L"http://127.0.0.1/one.html");
    PumpMessages();
    FakeWebBrowser* fake = LastFakeBrowser();
    FakeBrowserClick(fake, L"link", L"box");
    FakeBrowserClick(fake, L"", L"box");
    FakeBrowserClick(fake, L"", L"");

    // A second top-level document gets its own sinks; the first's are gone.
    browser->Navigate(L"http://127.0.0.1/two.html");
    EXPECT_EQ(GetFakeBrowserCounts().documentSinks, 0);
    PumpMessages();
    EXPECT_EQ(GetFakeBrowserCounts().documentSinks, 1);
    FakeBrowserClick(fake, L"second", L"");
    // A link followed inside the page is a new top-level document too.
    FakeBrowserFollowLink(fake, L"http://127.0.0.1/three.html");
    PumpMessages();
    EXPECT_EQ(GetFakeBrowserCounts().documentSinks, 1);
    FakeBrowserClick(fake, L"third", L"");

    const auto clicks = m_listener.Of(L"click");
    ASSERT_EQ(clicks.size(), 5u);
    EXPECT_EQ(clicks[0].text, L"link");
    EXPECT_EQ(clicks[1].text, L"box");
    EXPECT_EQ(clicks[2].text, L"");
    EXPECT_EQ(clicks[3].text, L"second");
    EXPECT_EQ(clicks[4].text, L"third");
    EXPECT_EQ(m_listener.Of(L"complete").back().text, L"http://127.0.0.1/three.html");
}

TEST_F(WebTest, TeardownClosesWithoutSavingThenClearsTheSite)
{
    MakeHost()->Navigate(L"http://127.0.0.1/a.html");
    PumpMessages();
    EXPECT_GT(GetFakeBrowserCounts().objects, 0);
    m_browser.reset();
    const FakeBrowserLog& log = LastFakeBrowserLog();
    EXPECT_EQ(log.closeCalls, 1);
    EXPECT_EQ(log.closeNoSave, 1);
    EXPECT_EQ(log.siteClearedAfterClose, 1);
    EXPECT_EQ(LastFakeBrowser(), nullptr);
    // The counts are checked at 0 after every test.
}

// ---------------------------------------------------------------------------------------------
// The skin's web page control

TEST_F(WebTest, PageOrOfflinePageByConnectionAndSkinSource)
{
    // The text after "./" is kept as written, separator included.
    const std::wstring folderPage = std::wstring(Kit(L"folder").GetString()) + L"\\web/page.html";
    const struct {
        const wchar_t* source;
        const wchar_t* document;
        BOOL connected;
        const wchar_t* expected;  // null: the skin's own page, resolved from where the skin came from
    } cases[] = {
        {L"folder", L"web_page.xml", TRUE, nullptr},
        {L"folder", L"web_page.xml", FALSE, L"http://127.0.0.1/offline.html"},
        {L"kit.zip", L"web_page.xml", TRUE, nullptr},
        {L"folder", L"web_nooff.xml", TRUE, L"http://127.0.0.1/on.html"},
        {L"folder", L"web_nooff.xml", FALSE, L"http://127.0.0.1/on.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.source).GetString() << " " << CStringA(c.document).GetString()
                                        << " connected " << c.connected);
        g_connected = c.connected;
        Build(Kit(c.source), c.document);
        ASSERT_EQ(LastFakeBrowserLog().navigations.size(), 1u);
        const std::wstring url = LastFakeBrowserLog().navigations[0].url;
        if (c.expected) {
            EXPECT_EQ(url, c.expected);
        } else {
            EXPECT_EQ(url.substr(url.size() - 14), L"\\web/page.html");
            EXPECT_TRUE(FileExistsW(url)) << CStringA(url.c_str()).GetString();
            if (wcscmp(c.source, L"folder") == 0)
                EXPECT_EQ(url, folderPage);
            else
                EXPECT_EQ(url.find(Kit(L"").GetString()), std::wstring::npos);  // the extraction folder
        }
        m_skin.reset();
    }
}

TEST_F(WebTest, ZeroSizeKeepsThePagePendingUntilAUsableRectangle)
{
    Build(Kit(L"folder"), L"web_zero.xml");
    ZXConBrowser* web = Web();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(LastFakeBrowser(), nullptr);  // not even created
    EXPECT_FALSE(web->m_strPendingURL.IsEmpty());
    web->SetRect(10, 10, 0, 40, FALSE);
    EXPECT_EQ(LastFakeBrowser(), nullptr);
    web->SetRect(10, 10, 90, 60, FALSE);
    EXPECT_TRUE(web->m_strPendingURL.IsEmpty());
    ASSERT_EQ(LastFakeBrowserLog().navigations.size(), 1u);
    EXPECT_EQ(LastFakeBrowserLog().navigations[0].url, std::wstring(Kit(L"folder").GetString()) + L"\\web/page.html");
    EXPECT_TRUE(PumpUntil([&] { return web->m_bPageShown != 0; }));
    EXPECT_TRUE(IsWindowVisible(web->GetBrowserWindow()));

    // Emptied again: hidden and out of the keyboard's way; a usable size shows the page again.
    web->SetRect(10, 10, 0, 0, FALSE);
    EXPECT_FALSE(IsWindowVisible(web->GetBrowserWindow()));
    EXPECT_FALSE(IsWindowEnabled(web->GetBrowserWindow()));
    web->SetRect(10, 10, 90, 60, FALSE);
    EXPECT_TRUE(IsWindowVisible(web->GetBrowserWindow()));
    EXPECT_TRUE(IsWindowEnabled(web->GetBrowserWindow()));
}

TEST_F(WebTest, BackgroundColourUntilThePageShowsAndOfflineHide)
{
    const struct {
        const wchar_t* document;
        BOOL connected;
        bool shown;
        COLORREF background;
    } cases[] = {
        {L"web_page.xml", TRUE, true, RGB(0, 255, 0)},
        {L"web_hide.xml", TRUE, true, RGB(255, 0, 0)},
        {L"web_hide.xml", FALSE, false, RGB(255, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.document).GetString() << " connected " << c.connected);
        g_connected = c.connected;
        Build(Kit(L"folder"), c.document);
        ZXConBrowser* web = Web();
        ASSERT_NE(web, nullptr);
        // Completed before Build returned, or not yet: either way the colour shows until then.
        HWND window = web->GetBrowserWindow();
        ASSERT_NE(window, nullptr);
        PumpFor(100);
        EXPECT_EQ(web->m_bPageShown != 0, c.shown);
        EXPECT_EQ(IsWindowVisible(window) != 0, c.shown);
        EXPECT_EQ(Pixel(50, 50) == c.background, !c.shown);
        m_skin.reset();
    }
}

TEST_F(WebTest, NavigateFromScript)
{
    Build(Kit(L"folder"), L"web_nooff.xml");
    ZXSVal value;
    int code = 0;
    EXPECT_TRUE(m_skin->m_pScript->Compile(L"Navigate(\"IDC_WEB\", \"http://127.0.0.1/script.html\");", value, code));
    const auto& navigations = LastFakeBrowserLog().navigations;
    ASSERT_EQ(navigations.size(), 2u);
    EXPECT_EQ(navigations[1].url, L"http://127.0.0.1/script.html");
}

// The control shows the service's pages and the skin's own files: those under the folder its "./"
// pages resolve to, however the browser spells them.
TEST_F(WebTest, TheControlTakesListedPagesAndTheSkinsOwnFiles)
{
    const std::wstring folder = Kit(L"folder").GetString();
    std::wstring folderUrl = L"file:///" + folder;
    std::replace(folderUrl.begin(), folderUrl.end(), L'\\', L'/');
    const struct {
        const wchar_t* source;
        std::wstring url;
        bool allowed;
    } cases[] = {
        {L"folder", folder + L"\\web/page.html", true},
        {L"folder", folderUrl + L"/web/page.html", true},
        {L"folder", folderUrl + L"/web/%70age.html", true},
        {L"folder", folder + L"\\web\\..\\..\\kit_md5.txt", false},    // climbs out
        {L"folder", folderUrl + L"/web/%2e%2e/%2e%2e/kit_md5.txt", false},  // the same, escaped
        {L"folder", folder + L"x\\page.html", false},                      // a sibling sharing the name
        {L"folder", folder, false},                                          // the folder itself
        {L"folder", L"\\\\evil.example\\share\\page.html", false},
        {L"folder", L"file://evil.example/share/page.html", false},
        {L"folder", L"http://127.0.0.1/page.html", true},
        {L"folder", L"about:blank", true},
        {L"folder", L"http://evil.example/page.html", false},
        {L"folder", L"javascript:alert(1)", false},
        {L"folder", L"zevcast-cate://Music:12/", false},
        {L"kit.zip", folder + L"\\web/page.html", false},  // another skin's folder
    };
    for (const wchar_t* source : {L"folder", L"kit.zip"}) {
        SCOPED_TRACE(CStringA(source).GetString());
        Build(Kit(source), L"web_page.xml");
        ZXConBrowser* web = Web();
        ASSERT_NE(web, nullptr);
        // The skin's own page, from the skin folder or the archive's extraction folder.
        ASSERT_EQ(LastFakeBrowserLog().navigations.size(), 1u);
        EXPECT_TRUE(web->IsAllowedPage(LastFakeBrowserLog().navigations[0].url.c_str()));
        for (const auto& c : cases) {
            if (wcscmp(c.source, source) == 0) {
                EXPECT_EQ(c.allowed, web->IsAllowedPage(c.url.c_str())) << CStringA(c.url.c_str()).GetString();
            }
        }
        m_skin.reset();
    }
}

TEST_F(WebTest, ContentFromOffTheListIsNeverLeftOnShow)
{
    FakeWebBrowser* fake = nullptr;
    ZXConBrowser* web = BuildPage(L"folder", fake);
    ASSERT_NE(web, nullptr);
    ASSERT_NE(fake, nullptr);
    HWND window = web->GetBrowserWindow();
    ASSERT_TRUE(PumpUntil([&] { return web->m_bPageShown != 0; }));
    for (const ForeignContentCase& c : kForeignContentCases) {
        SCOPED_TRACE(c.what);
        RunForeignContentCase(fake, web->GetWebBrowser(), c, [&](const wchar_t* url) { web->Navigate(url); });
        EXPECT_EQ(!c.refusedPage, web->m_bPageShown != 0);
        EXPECT_EQ(!c.refusedPage, IsWindowVisible(window) != 0);
        // In the page's place, the control's background colour.
        if (c.refusedPage) {
            EXPECT_EQ(Pixel(50, 50), RGB(0, 255, 0));
        }

        // The next page of the service shows again.
        ResetForeignContentServers(fake);
        web->Navigate(kListedPage);
        PumpFakeBrowserMessages();
        EXPECT_TRUE(IsWindowVisible(window));
    }
}

// The skin's own page runs in the local machine zone, a service page in the Internet zone: neither
// may reach the member's files or run code beside the page's script.
TEST_F(WebTest, NoPageGetsAPowerOfTheMachine)
{
    for (const wchar_t* source : {L"folder", L"kit.zip"}) {
        SCOPED_TRACE(CStringA(source).GetString());
        FakeWebBrowser* fake = nullptr;
        ZXConBrowser* web = BuildPage(source, fake);
        ASSERT_NE(web, nullptr);
        ASSERT_NE(fake, nullptr);
        ASSERT_EQ(LastFakeBrowserLog().navigations.size(), 1u);
        const std::wstring skinPage = LastFakeBrowserLog().navigations[0].url;
        const auto open = [&](const wchar_t* url) { web->Navigate(url); };
        {
            SCOPED_TRACE("the skin's page");
            ExpectNoPagePowers(fake, skinPage, open);
        }
        {
            SCOPED_TRACE("a listed page");
            ExpectNoPagePowers(fake, kListedPage, open);
        }
        m_skin.reset();
    }
}

TEST_F(WebTest, ServicePagesComeOverHttpsUnlessTheEntryNamesHttp)
{
    FakeWebBrowser* fake = nullptr;
    ZXConBrowser* web = BuildPage(L"folder", fake);
    ASSERT_NE(web, nullptr);
    ASSERT_NE(fake, nullptr);
    for (const PageSchemeCase& c : kPageSchemeCases) {
        SCOPED_TRACE(testing::Message() << CStringA(c.entry).GetString() << " " << CStringA(c.page).GetString()
                                        << (c.redirect ? " redirected" : ""));
        RunPageSchemeCase(fake, web->GetWebBrowser(), c, [&](const wchar_t* url) { web->Navigate(url); });
    }
}

TEST_F(WebTest, FailedCreationLeavesAPaintedControlAndNoSecondAttempt)
{
    m_class.reset();
    const CLSID saved = CWebBrowserWnd::s_clsidBrowser;
    CWebBrowserWnd::s_clsidBrowser = CLSID_FakeWebBrowser;  // registered nowhere
    Build(Kit(L"folder"), L"web_page.xml");
    ZXConBrowser* web = Web();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->GetBrowserWindow(), nullptr);
    m_class = std::make_unique<ScopedFakeBrowserClass>(CLSID_FakeWebBrowser);
    web->Navigate(L"http://127.0.0.1/later.html");
    EXPECT_EQ(LastFakeBrowser(), nullptr);
    EXPECT_EQ(Pixel(50, 50), RGB(0, 255, 0));
    CWebBrowserWnd::s_clsidBrowser = saved;
}

}  // namespace

namespace {

// Wine's own WebBrowser, as a user of the studio under Wine gets it: it has no HTML engine here
// (the runner leaves Wine's out), so pages stay blank, but the host must neither crash nor hang.
TEST(WineWebBrowser, CreatedActivatedAdvisedNavigatedAndTornDown)
{
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    {
        SkinHost host(RECT{100, 100, 340, 300});
        Listener listener;
        CWebBrowserWnd browser(&listener);
        listener.expected = &browser;
        ASSERT_EQ(browser.Create(host, RECT{}), 1);
        EXPECT_NE(browser.GetWebBrowser(), nullptr);
        HWND window = browser.GetBrowserWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(browser.ContainsWindow(window), 1);
        browser.MoveWindow(0, 0, 200, 150, TRUE);
        browser.Navigate(Kit(L"folder\\web\\page.html"));
        PumpFor(1500);
        EXPECT_FALSE(listener.wrongBrowser);
        EXPECT_TRUE(IsWindow(host));
    }
    PumpMessages();
    OleUninitialize();
}

}  // namespace
