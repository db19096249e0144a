// The service-host allow-list: which hosts and URLs pass, and where the lists come from.
#include <gtest/gtest.h>

#include "ServiceHosts.h"
#include "ServiceHostsForTest.h"
#include "net/HttpGetFile.h"

#include <string>

namespace {

TEST(ServiceHostsTest, HostsMatchAnEntryOrANameUnderIt)
{
    const wchar_t* list = L" zevcast.example ; ;127.0.0.1;[::1]";
    const struct {
        const wchar_t* host;
        bool allowed;
    } cases[] = {
        {L"zevcast.example", true},
        {L"ZEVCAST.Example", true},
        {L"www.zevcast.example", true},
        {L"a.b.zevcast.example", true},
        {L"badzevcast.example", false},   // no dot boundary
        {L"zevcast.example.evil", false},
        {L"zevcast.example.", false},
        {L".zevcast.example", false},     // an empty label
        {L"example", false},
        {L"127.0.0.1", true},
        {L"x.127.0.0.1", false},          // an address matches only itself
        {L"x127.0.0.1", false},
        {L"127.0.0.10", false},
        {L"[::1]", true},
        // A resolver maps these to names of their own; they never fold to 'i' or 'k'.
        {L"zevcast.exampl\u0130", false},
        {L"www.zevcast.\u0130xample", false},
        {L"www.zevcast.example\u212A", false},
        {L"www.zevcast.e\u212Axample", false},
        {L"www%2ezevcast.example", false},
        {L"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostMatchesServiceList(c.host, list), c.allowed) << (c.host ? c.host : L"(null)");
    EXPECT_FALSE(HostMatchesServiceList(L"zevcast.example", L""));
    EXPECT_FALSE(HostMatchesServiceList(L"zevcast.example", L" ; "));
}

TEST(ServiceHostsTest, UrlsNeedHttpAListedHostAndNoTricks)
{
    const wchar_t* list = L"zevcast.example;127.0.0.1";
    const struct {
        const wchar_t* url;
        bool allowed;
    } cases[] = {
        {L"http://zevcast.example/ZCInfo.php?id=1", true},
        {L"https://www.zevcast.example/", true},
        {L"HTTP://ZevCast.Example:8080/x", true},
        {L"http://127.0.0.1:5000/desc.xml", true},
        {L"ftp://zevcast.example/x", false},
        {L"file:///C:/x.xml", false},
        {L"zevcast.example/x", false},
        {L"http://user@zevcast.example/", false},
        {L"http://user:pw@zevcast.example/", false},
        {L"http://@zevcast.example/", false},
        {L"http://zevcast.example@evil.example/", false},
        {L"http://evil.example/?zevcast.example", false},
        {L"http://evil.example#@zevcast.example", false},
        {L"http://zevcast.example/a b", false},
        {L"http://zevcast.example/\r\nHost: evil", false},
        {L"http://zevcast.example\\@evil.example/", false},
        {L"http://x127.0.0.1/", false},
        // The host a connection would reach must be the host checked: nothing but '/' ends it.
        {L"http://zevcast.example?@evil.example/x", false},
        {L"http://zevcast.example#@evil.example/x", false},
        {L"http://zevcast.example?x=1", false},
        {L"http://zevcast.example:80?@evil.example/x", false},
        {L"http://zevcast.example", true},
        {L"http://zevcast.example:0/", false},
        {L"http://zevcast.example:65536/", false},
        {L"http://zevcast.example:/", false},
        {L"http://www.zevcast.\u0130xample/", false},
        {L"http://", false},
        {L"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsServiceUrlInList(c.url, list), c.allowed) << (c.url ? c.url : L"(null)");
}

// Code and the pages that drive the controls come over https, or over http only from an entry that
// names "http://"; the studio's own rule takes either scheme from any entry.
TEST(ServiceHostsTest, PlainHttpOnlyFromAnEntryThatNamesIt)
{
    const wchar_t* list = L"secure.example; http://127.0.0.1 ;https://tls.example/";
    const struct {
        const wchar_t* url;
        bool secure;
        bool studio;
    } cases[] = {
        {L"https://secure.example/v.ini", true, true},
        {L"http://secure.example/v.ini", false, true},
        {L"http://www.secure.example/v.ini", false, true},
        {L"http://127.0.0.1:8080/v.ini", true, true},
        {L"https://127.0.0.1/v.ini", true, true},
        {L"http://tls.example/v.ini", false, true},
        {L"https://cdn.tls.example/v.ini", true, true},
        {L"https://evil.example/v.ini", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSecureServiceUrlInList(c.url, list), c.secure) << c.url;
        EXPECT_EQ(IsServiceUrlInList(c.url, list), c.studio) << c.url;
    }
    EXPECT_TRUE(HostMatchesServiceList(L"127.0.0.1", list));
    EXPECT_FALSE(HostMatchesServiceList(L"127.0.0.1", L"http://127.0.0.1\u0130"));
}

TEST(ServiceHostsTest, ListsComeFromTheSettingKeyWithDefaultsUnderExample)
{
    const std::wstring key = L"Software\\ZevCastTest\\Hosts-" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    EXPECT_EQ(GetServiceHostList(SERVICE_WEB_HOST, HKEY_CURRENT_USER, key.c_str()), L"www.zevcast.example");
    EXPECT_EQ(GetServiceHostList(SERVICE_SESSION_HOST, HKEY_CURRENT_USER, key.c_str()), L"session.zevcast.example");

    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const wchar_t web[] = L"a.example;b.example";
    RegSetValueExW(h, L"WebHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(web), sizeof(web));
    const wchar_t blank[] = L" ; ";
    RegSetValueExW(h, L"SessionHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(blank), sizeof(blank));
    EXPECT_EQ(GetServiceHostList(SERVICE_WEB_HOST, HKEY_CURRENT_USER, key.c_str()), L"a.example;b.example");
    EXPECT_EQ(GetServiceHostList(SERVICE_SESSION_HOST, HKEY_CURRENT_USER, key.c_str()), L"session.zevcast.example");
    // A value of another type is no list.
    const wchar_t expand[] = L"evil.example";
    RegSetValueExW(h, L"WebHost", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof(expand));
    EXPECT_EQ(GetServiceHostList(SERVICE_WEB_HOST, HKEY_CURRENT_USER, key.c_str()), L"www.zevcast.example");
    RegCloseKey(h);
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());

    // The studio's own reading: HKLM, as the tests set it.
    ASSERT_TRUE(zctest::UseLoopbackServiceHosts());
    EXPECT_EQ(GetPrimaryServiceHost(SERVICE_WEB_HOST), L"127.0.0.1");
    EXPECT_EQ(GetPrimaryServiceOrigin(SERVICE_WEB_HOST), L"http://127.0.0.1");
    EXPECT_TRUE(IsSecureServiceUrl(L"http://127.0.0.1:8000/v.ini", SERVICE_WEB_HOST));
    EXPECT_TRUE(IsServiceUrl(L"http://127.0.0.1:8000/ZCInfo", SERVICE_WEB_HOST));
    EXPECT_FALSE(IsServiceUrl(L"http://www.zevcast.example/ZCInfo", SERVICE_WEB_HOST));
    EXPECT_TRUE(IsServiceHost(L"127.0.0.1", SERVICE_SESSION_HOST));
    EXPECT_FALSE(IsServiceHost(L"localhost", SERVICE_SESSION_HOST));
}

// Where a live source's server may send the studio, one redirect at a time (the fixtures can serve
// no https, so the steps down from it are decided here).
TEST(ServiceHostsTest, LiveSourceRedirectsStayOnTheServiceAndOnHttps)
{
    ASSERT_TRUE(zctest::UseLoopbackServiceHosts());
    const struct {
        const wchar_t* from;
        const wchar_t* location;
        const wchar_t* target;  // empty: refused
    } cases[] = {
        {L"http://127.0.0.1:8000/live/1", L"/live/2", L"http://127.0.0.1:8000/live/2"},
        {L"http://127.0.0.1/live/1", L"https://127.0.0.1/live/1", L"https://127.0.0.1/live/1"},
        {L"https://127.0.0.1/live/1", L"/live/2", L"https://127.0.0.1/live/2"},
        {L"https://127.0.0.1/live/1", L"//127.0.0.1:8443/live/2", L"https://127.0.0.1:8443/live/2"},
        {L"https://127.0.0.1/live/1", L"http://127.0.0.1/live/1", L""},
        {L"HTTPS://127.0.0.1/live/1", L"HTTP://127.0.0.1:8000/live/1", L""},
        {L"http://127.0.0.1/live/1", L"http://evil.example/live/1", L""},
        {L"http://127.0.0.1/live/1", L"//evil.example/live/1", L""},
        {L"http://127.0.0.1/live/1", L"http://localhost/live/1", L""},
        {L"http://127.0.0.1/live/1", L"http://127.0.0.1?@evil.example/x", L""},
        {L"http://127.0.0.1/live/1", L"mms://127.0.0.1/live/1", L""},
        {L"http://127.0.0.1/live/1", L"file:///C:/Users/member/private.avi", L""},
        {L"http://127.0.0.1/live/1", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpRedirectTarget(c.from, c.location, IsServiceHttpStreamUrl), c.target)
            << c.from << L" -> " << c.location;
    }
}

} // namespace
