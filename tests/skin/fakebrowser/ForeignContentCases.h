// What a page of the service can bring into a browser besides itself: its frames, its pop-ups,
// what its server's redirects bring (a page or a file) and what a script of such a page fires.
// Every browser of the studio must keep all of it off the screen and off the disk; the tests of
// the skin's web page control and of the web drop-down run the same rows on the stand-in.
#pragma once

#include "FakeWebBrowser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zctest {

const wchar_t kListedPage[] = L"http://127.0.0.1/live.php";
const wchar_t kForeignPage[] = L"http://evil.example/page.html";
const wchar_t kForeignFile[] = L"http://evil.example/setup.exe";

struct ForeignContentCase {
    const char* what;
    void (*arrange)(FakeWebBrowser* fake);  // the servers, before the page is opened
    void (*act)(FakeWebBrowser* fake);      // once it is shown
    bool refusedPage;                       // a foreign document arrived, and the page was left at once
    const wchar_t* ownLink;                 // the drop-down's link its owner hears of, if any
};

inline const ForeignContentCase kForeignContentCases[] = {
    {"a frame navigating off the list", [](FakeWebBrowser* fake) { FakeBrowserSetFrame(fake, kForeignPage); },
     nullptr, false, nullptr},
    {"a frame of the service", [](FakeWebBrowser* fake) { FakeBrowserSetFrame(fake, L"http://127.0.0.1/ad.html"); },
     nullptr, false, nullptr},
    {"a frame whose server redirects off the list",
     [](FakeWebBrowser* fake) {
         FakeBrowserSetFrame(fake, L"http://127.0.0.1/frame.php");
         FakeBrowserRedirect(fake, L"http://127.0.0.1/frame.php", kForeignPage);
     },
     nullptr, true, nullptr},
    {"a listed page whose server redirects off the list",
     [](FakeWebBrowser* fake) { FakeBrowserRedirect(fake, kListedPage, kForeignPage); }, nullptr, true, nullptr},
    {"a listed page whose server redirects to another listed page",
     [](FakeWebBrowser* fake) { FakeBrowserRedirect(fake, kListedPage, L"http://127.0.0.1/moved.php"); }, nullptr,
     false, nullptr},
    {"window.open off the list", nullptr, [](FakeWebBrowser* fake) { FakeBrowserOpenWindow(fake, kForeignPage); },
     false, nullptr},
    {"window.open of the service", nullptr,
     [](FakeWebBrowser* fake) { FakeBrowserOpenWindow(fake, L"http://127.0.0.1/popup.php"); }, false, nullptr},
    {"a redirect off the list to a page whose script fires a link of the drop-down's",
     [](FakeWebBrowser* fake) {
         FakeBrowserRedirect(fake, kListedPage, kForeignPage);
         FakeBrowserServeScript(fake, kForeignPage, L"zevcast-cate://Evil:6/");
     },
     nullptr, true, nullptr},
    {"a frame redirected off the list whose script fires a link of the drop-down's",
     [](FakeWebBrowser* fake) {
         FakeBrowserSetFrame(fake, L"http://127.0.0.1/frame.php");
         FakeBrowserRedirect(fake, L"http://127.0.0.1/frame.php", kForeignPage);
         FakeBrowserServeScript(fake, kForeignPage, L"zevcast-lang://Evil:ev");
     },
     nullptr, true, nullptr},
    {"a listed page whose script fires a link of the drop-down's",
     [](FakeWebBrowser* fake) { FakeBrowserServeScript(fake, kListedPage, L"zevcast-lang://English:en"); }, nullptr,
     false, L"English:en"},
    {"a listed page whose server redirects to a file off the list",
     [](FakeWebBrowser* fake) {
         FakeBrowserRedirect(fake, kListedPage, kForeignFile);
         FakeBrowserServeDownload(fake, kForeignFile);
     },
     nullptr, false, nullptr},
};

// Servers that answer plainly, and pages without a frame.
inline void ResetForeignContentServers(FakeWebBrowser* fake)
{
    FakeBrowserForgetServers(fake);
    FakeBrowserSetFrame(fake, L"about:blank");
}

// Opens the listed page through `open` with the row's servers in place, acts, and checks what
// every browser of the studio does alike: no window, no download prompt, no script's navigation
// let through, and a foreign document only ever by a redirect, left at once for about:blank.
template <class Open>
void RunForeignContentCase(FakeWebBrowser* fake, IWebBrowser2* browser, const ForeignContentCase& c, Open open)
{
    ResetForeignContentServers(fake);
    if (c.arrange)
        c.arrange(fake);
    const size_t firstDocument = LastFakeBrowserLog().documents.size();
    open(kListedPage);
    PumpFakeBrowserMessages();
    if (c.act) {
        c.act(fake);
        PumpFakeBrowserMessages();
    }
    const FakeBrowserLog& log = LastFakeBrowserLog();
    EXPECT_TRUE(log.openedWindows.empty());
    EXPECT_TRUE(log.downloadPrompts.empty());
    EXPECT_TRUE(log.scriptNavigations.empty());
    const auto rowStart = log.documents.begin() + static_cast<std::ptrdiff_t>(firstDocument);
    EXPECT_EQ(c.refusedPage, std::find(rowStart, log.documents.end(), kForeignPage) != log.documents.end());
    ASSERT_FALSE(log.documents.empty());
    EXPECT_NE(kForeignPage, log.documents.back());
    BSTR location = nullptr;
    ASSERT_EQ(S_OK, browser->get_LocationURL(&location));
    const std::wstring where = location ? location : L"";
    SysFreeString(location);
    if (c.refusedPage)
        EXPECT_EQ(L"about:blank", where);
    else
        EXPECT_EQ(0u, where.rfind(L"http://127.0.0.1/", 0)) << ::testing::PrintToString(where);
}

}  // namespace zctest
