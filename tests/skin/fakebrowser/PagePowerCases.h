// What no page of the studio's browsers may do, whichever browser shows it and wherever it comes
// from: the content that needs a power of the member's machine, and service pages over plain http
// where the host's allow-list entry does not name http. The tests of the skin's web page control and
// of the web drop-down run the same rows on the stand-in.
#pragma once

#include "FakeWebBrowser.h"
#include "FixedServiceHosts.h"
#include "ForeignContentCases.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace zctest {

struct PagePowerCase {
    const char* what;
    FakeContent content;
};

inline const PagePowerCase kPagePowers[] = {
    {"an ActiveX control", FakeContent::kActiveXControl},
    {"an object not marked safe, reading a file", FakeContent::kUnsafeObject},
    {"a binary behaviour", FakeContent::kBinaryBehavior},
    {"another domain's data", FakeContent::kCrossDomainRead},
    {"a file download", FakeContent::kFileDownload},
};

// Opens `page` through `open`, its document holding every row's content, and checks that the
// document arrived and that nothing of it happened, each refused by the host's own security
// manager: the zone's default would allow most of it, all of it for a local file.
template <class Open>
void ExpectNoPagePowers(FakeWebBrowser* fake, const std::wstring& page, Open open)
{
    ResetForeignContentServers(fake);
    std::vector<FakeContent> content;
    for (const PagePowerCase& c : kPagePowers)
        content.push_back(c.content);
    FakeBrowserServeContent(fake, page.c_str(), content);
    const size_t first = LastFakeBrowserLog().contentRuns.size();
    open(page.c_str());
    PumpFakeBrowserMessages();
    const FakeBrowserLog& log = LastFakeBrowserLog();
    ASSERT_EQ(first + std::size(kPagePowers), log.contentRuns.size()) << "the document did not arrive once";
    for (size_t i = 0; i < std::size(kPagePowers); ++i) {
        SCOPED_TRACE(kPagePowers[i].what);
        const FakeContentRun& run = log.contentRuns[first + i];
        EXPECT_EQ(page, run.page);
        EXPECT_FALSE(run.done);
        EXPECT_TRUE(run.managerAsked);
    }
}

// A service page by its scheme, under one allow-list entry for the web host.
struct PageSchemeCase {
    const wchar_t* entry;
    const wchar_t* page;      // opened by the owner
    const wchar_t* redirect;  // where the page's server sends the browser, or null
    bool shown;               // the page (or where it was redirected) is what the browser shows
};

inline const PageSchemeCase kPageSchemeCases[] = {
    {L"127.0.0.1", L"http://127.0.0.1/live.php", nullptr, false},
    {L"https://127.0.0.1", L"http://127.0.0.1/live.php", nullptr, false},
    {L"127.0.0.1", L"https://127.0.0.1/live.php", nullptr, true},
    {L"https://127.0.0.1", L"https://127.0.0.1/live.php", nullptr, true},
    {L"http://127.0.0.1", L"http://127.0.0.1/live.php", nullptr, true},
    {L"http://127.0.0.1", L"https://127.0.0.1/live.php", nullptr, true},
    // A server that sends the browser from https to http: the page lands where the rule refuses it.
    {L"127.0.0.1", L"https://127.0.0.1/live.php", L"http://127.0.0.1/moved.php", false},
};

// Opens the row's page through `open`, from the blank page, under the row's entry and checks what
// the browser shows in the end: the page, or (refused) the blank page.
template <class Open>
void RunPageSchemeCase(FakeWebBrowser* fake, IWebBrowser2* browser, const PageSchemeCase& c, Open open)
{
    CFixedServiceHosts hosts(c.entry, L"127.0.0.1");
    ResetForeignContentServers(fake);
    open(L"about:blank");
    PumpFakeBrowserMessages();
    if (c.redirect)
        FakeBrowserRedirect(fake, c.page, c.redirect);
    open(c.page);
    PumpFakeBrowserMessages();
    const std::wstring landing = c.redirect ? c.redirect : c.page;
    BSTR location = nullptr;
    ASSERT_EQ(S_OK, browser->get_LocationURL(&location));
    const std::wstring where = location ? location : L"";
    SysFreeString(location);
    EXPECT_EQ(c.shown ? landing : std::wstring(L"about:blank"), where);
}

}  // namespace zctest
