// Downloads and the range reader without a server: refusals, a refused port, the stream-name
// predicates. What needs answers runs against the HTTP fixture (NetHttpTest.cpp).
#include "NetTestSupport.h"
#include "TempFolder.h"

#include "net/HttpGetFile.h"
#include "net/StreamUrls.h"
#include "net/ZHttpAsyncFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nettest::RefusedPort;
using zctest::TempFolder;

std::wstring RefusedUrl()
{
    return L"http://127.0.0.1:" + std::to_wstring(RefusedPort()) + L"/nothing";
}

TEST(StreamUrls, SchemeTable)
{
    struct Case
    {
        const char* url;
        BOOL expected;
    } cases[] = {
        {"zevs://cast.example/live", TRUE},
        {"ZEVS://cast.example/live", TRUE},
        {"ZeVs://host:8000/a?b", TRUE},
        {"zevsx://cast.example/live", FALSE},  // five letters
        {"zev://cast.example/live", FALSE},
        {"http://cast.example/live", FALSE},
        {"zevs", FALSE},                        // no scheme at all
        {"", FALSE},
    };
    for (const Case& c : cases) {
        std::wstring wide(c.url, c.url + strlen(c.url));
        EXPECT_EQ(IsStreamSchemeUrl(c.url), c.expected) << c.url;
        EXPECT_EQ(IsStreamSchemeUrl(wide.c_str()), c.expected) << c.url;
    }
    EXPECT_FALSE(IsStreamSchemeUrl(static_cast<LPCWSTR>(nullptr)));
    EXPECT_FALSE(IsStreamSchemeUrl(static_cast<LPCSTR>(nullptr)));
}

TEST(StreamUrls, LengthPrefixedKeyTable)
{
    struct Case
    {
        const char* key;
        BOOL expected;
    } cases[] = {
        {"001aABCDEFGHIJKLMNOPQRSTUV", TRUE},    // 0x1a = 26 characters
        {"001AABCDEFGHIJKLMNOPQRSTUV", TRUE},    // hexadecimal in either case
        {"001aABCDEFGHIJKLMNOPQRSTU", FALSE},    // one short
        {"001aABCDEFGHIJKLM OPQRSTUV", FALSE},   // a space lies below '0'
        {"001aABCDEFGHIJKLM{OPQRSTUV", FALSE},   // '{' lies above 'z'
        {"0004", TRUE},
        {"4xyz", TRUE},                          // the prefix ends at the first non-digit
        {"5abcd", FALSE},                        // at most four digits: 0x5abc
        {"2z", TRUE},
        {"1", TRUE},
        {"zzzz", FALSE},                         // no hexadecimal digit
        {"", FALSE},
    };
    for (const Case& c : cases) {
        std::wstring wide(c.key, c.key + strlen(c.key));
        EXPECT_EQ(IsLengthPrefixedKey(c.key), c.expected) << c.key;
        EXPECT_EQ(IsLengthPrefixedKey(wide.c_str()), c.expected) << c.key;
    }
}

TEST(HttpGetFile, RefusalsTakeNoRequestId)
{
    TempFolder folder(L"net");
    std::wstring agent(512, L'a');
    int before = 0, id = -7, after = 0;
    ASSERT_FALSE(HttpGetFile(RefusedUrl().c_str(), nullptr, nullptr, &before, TRUE, L"t", -1, FALSE));

    EXPECT_FALSE(HttpGetFile(RefusedUrl().c_str(), nullptr, nullptr, &id, TRUE, agent.c_str(), -1, FALSE));
    EXPECT_FALSE(HttpGetFile((L"http://127.0.0.1/" + std::wstring(1100, L'x')).c_str(), nullptr,
                             nullptr, &id, TRUE, L"t", -1, FALSE));
    EXPECT_FALSE(HttpGetFile(RefusedUrl().c_str(), folder.Path(L"missing\\x.bin").c_str(), nullptr,
                             &id, TRUE, L"t", -1, TRUE));
    folder.Write(L"readonly.bin", "kept");
    SetFileAttributesW(folder.Path(L"readonly.bin").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(HttpGetFile(RefusedUrl().c_str(), folder.Path(L"readonly.bin").c_str(), nullptr,
                             &id, TRUE, L"t", -1, TRUE));
    EXPECT_EQ(id, -7);

    ASSERT_FALSE(HttpGetFile(RefusedUrl().c_str(), nullptr, nullptr, &after, TRUE, L"t", -1, FALSE));
    EXPECT_EQ(after, before + 1);
    // A refused target leaves its folder as it was.
    EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"readonly.bin"});
}

TEST(HttpGetFile, RequestIdsIncreaseByOne)
{
    int ids[4] = {};
    for (int& id : ids)
        HttpGetFile(RefusedUrl().c_str(), nullptr, nullptr, &id, TRUE, L"t", -1, FALSE);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
    EXPECT_GT(ids[0], 0);
}

TEST(HttpGetFile, RefusedPortSetsLastOpenFailed)
{
    char* body = reinterpret_cast<char*>(1);
    int count = -1, length = 5;
    EXPECT_FALSE(HttpGetFile(RefusedUrl().c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE,
                             &body, &count, THREAD_PRIORITY_NORMAL, &length));
    EXPECT_TRUE(HttpGetFileLastOpenFailed());
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(length, -1);
    // The next synchronous call clears it first, even one that is refused.
    EXPECT_FALSE(HttpGetFile(RefusedUrl().c_str(), nullptr, nullptr, nullptr, TRUE,
                             std::wstring(600, L'a').c_str(), -1, FALSE));
    EXPECT_FALSE(HttpGetFileLastOpenFailed());
}

TEST(HttpGetFile, SynchronousDownloadKeepsCallerPriority)
{
    HANDLE thread = GetCurrentThread();
    ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    HttpGetFile(RefusedUrl().c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE, nullptr,
                nullptr, THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
    SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
}

TEST(HttpGetFile, StatusCodeWithoutAnswer)
{
    EXPECT_EQ(HttpGetStatusCode(RefusedUrl().c_str(), L"t"), -1);
    EXPECT_EQ(HttpGetStatusCode(RefusedUrl().c_str(), std::wstring(512, L'a').c_str()), 0);
    EXPECT_EQ(HttpGetStatusCode(nullptr, L"t"), 0);
}

TEST(HttpGetFile, CancelWithNothingRunning)
{
    EXPECT_EQ(HttpGetFileCancel(-1), 1);
    // A request for an id that is not running expires unanswered.
    EXPECT_EQ(HttpGetFileCancel(0x7FFFFFF0), 0);
}

TEST(ZHttpAsyncFile, OpenRefusals)
{
    ZHttpAsyncFile file(2000, L"t");
    const std::wstring refused[] = {
        L"",
        L"http://127.0.0.1/" + std::wstring(2040, L'x'),
        L"not a url",
        RefusedUrl(),
    };
    EXPECT_FALSE(file.Open(nullptr));
    for (const std::wstring& url : refused) {
        EXPECT_FALSE(file.Open(url.c_str())) << url.size();
        char byte;
        EXPECT_EQ(file.Read(&byte, 1), 0);
        EXPECT_EQ(file.GetPosition(), -1);
        EXPECT_EQ(file.Seek(0), -1);
        EXPECT_FALSE(file.SupportsRange());
    }
}

}  // namespace
