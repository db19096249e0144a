// Downloads and the range reader against the HTTP fixture server (tests/servers/http_fixture.py).
// tests/integration/test_net_download.py starts the server and runs this program with its port
// in ZC_HTTP_PORT.
#include "NetTestSupport.h"
#include "TempFolder.h"

#include "net/HttpGetFile.h"
#include "net/ZHttpAsyncFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nettest::FixtureLog;
using nettest::FixtureUrl;
using nettest::HeaderValues;
using nettest::MessageSink;
using nettest::NewTag;
using nettest::Pattern;
using nettest::RequestLines;
using zctest::TempFolder;

class NetHttp : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(nettest::FixturePort(), 0) << "run by test_net_download.py"; }
};

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());  // the URLs here are ASCII
}

// Memory, file and dropped bodies, through the wide and the narrow entry, hold what was served.
TEST_F(NetHttp, BodiesEqualTheServedBytes)
{
    enum Mode { Memory, MemoryNarrow, File, FileNarrow, Dropped };
    for (size_t size : {size_t(0), size_t(25000), size_t(3 * 1024 * 1024 + 17)}) {
        for (Mode mode : {Memory, MemoryNarrow, File, FileNarrow, Dropped}) {
            SCOPED_TRACE("size " + std::to_string(size) + " mode " + std::to_string(mode));
            std::wstring url = FixtureUrl(L"/gen/" + std::to_wstring(size));
            TempFolder folder(L"net");
            folder.Write(L"target.bin", "old");
            std::wstring target = folder.Path(L"target.bin");
            char* body = nullptr;
            int count = -1, length = -2;
            BOOL ok = FALSE;
            switch (mode) {
            case Memory:
                ok = HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE, &body,
                                 &count, THREAD_PRIORITY_NORMAL, &length);
                break;
            case MemoryNarrow:
                ok = HttpGetFile(Narrow(url).c_str(), nullptr, nullptr, nullptr, TRUE, "t", -1, FALSE,
                                 &body, &count, THREAD_PRIORITY_NORMAL, &length);
                break;
            case File:
                ok = HttpGetFile(url.c_str(), target.c_str(), nullptr, nullptr, TRUE, L"t", -1, TRUE,
                                 nullptr, &count, THREAD_PRIORITY_NORMAL, &length);
                break;
            case FileNarrow:
                ok = HttpGetFile(Narrow(url).c_str(), Narrow(target).c_str(), nullptr, nullptr, TRUE,
                                 "t", -1, TRUE, nullptr, &count, THREAD_PRIORITY_NORMAL, &length);
                break;
            case Dropped:
                ok = HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, TRUE, nullptr,
                                 &count, THREAD_PRIORITY_NORMAL, &length);
                break;
            }
            ASSERT_TRUE(ok);
            EXPECT_EQ(count, static_cast<int>(size));
            EXPECT_EQ(length, static_cast<int>(size));
            std::string expected = Pattern(size);
            if (mode == Memory || mode == MemoryNarrow) {
                ASSERT_NE(body, nullptr);
                EXPECT_TRUE(std::string(body, size) == expected);
                EXPECT_EQ(body[size], '\0');
                delete[] body;
            }
            if (mode == File || mode == FileNarrow)
                EXPECT_TRUE(folder.Read(L"target.bin") == expected);
            else
                EXPECT_EQ(folder.Read(L"target.bin"), "old");
            EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"target.bin"});
        }
    }
}

TEST_F(NetHttp, ByteLimitStopsAfterTheReadThatReachesIt)
{
    std::wstring url = FixtureUrl(L"/gen/300000");
    char* body = nullptr;
    int count = 0;
    ASSERT_TRUE(HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, L"t", 12, FALSE, &body, &count));
    EXPECT_GE(count, 12);
    EXPECT_LE(count, 10240);
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(std::string(body, count) == Pattern(count));
    delete[] body;

    TempFolder folder(L"net");
    ASSERT_TRUE(HttpGetFile(url.c_str(), folder.Path(L"head.bin").c_str(), nullptr, nullptr, TRUE,
                            L"t", 20000, TRUE, nullptr, &count));
    EXPECT_GE(count, 20000);
    EXPECT_LT(count, 20000 + 10240);
    EXPECT_TRUE(folder.Read(L"head.bin") == Pattern(count));
}

// START, then PROGRESS with the growing total, then one COMPLETE; all carry the request id.
TEST_F(NetHttp, MessageSequenceToAWindow)
{
    struct Case
    {
        const wchar_t* path;
        bool toFile;
        int startLength;       // lParam of START
        int finalTotal;        // -1: no PROGRESS at all
        bool repeatedLast;     // the final empty read of file mode reports the total once more
        int complete;
    } cases[] = {
        {L"/gen/25000", false, 25000, 25000, false, 1},
        {L"/gen/25000", true, 25000, 25000, true, 1},
        {L"/gen/25000?length=none", false, -1, 25000, false, 1},
        {L"/reply?status=404&body=gone", false, 4, -1, false, 0},
        {L"/reply?status=404&body=gone", true, 4, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Narrow(c.path)) + (c.toFile ? " to file" : " to memory"));
        MessageSink sink({WM_HTTPGETFILE_START, WM_HTTPGETFILE_PROGRESS, WM_HTTPGETFILE_COMPLETE});
        TempFolder folder(L"net");
        char* body = nullptr;
        int id = 0;
        ASSERT_TRUE(HttpGetFile(FixtureUrl(c.path).c_str(), folder.Path(L"x.bin").c_str(),
                                sink.Handle(), &id, FALSE, L"t", -1, c.toFile, &body));
        ASSERT_TRUE(sink.WaitFor(WM_HTTPGETFILE_COMPLETE));
        const std::vector<nettest::Message>& got = sink.Received();
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got.front().message, WM_HTTPGETFILE_START);
        EXPECT_EQ(got.front().lParam, c.startLength);
        EXPECT_EQ(got.back().message, WM_HTTPGETFILE_COMPLETE);
        EXPECT_EQ(got.back().lParam, c.complete);
        std::vector<LPARAM> totals;
        for (const nettest::Message& m : got) {
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(id));
            if (m.message == WM_HTTPGETFILE_PROGRESS)
                totals.push_back(m.lParam);
        }
        EXPECT_EQ(got.size(), totals.size() + 2);
        if (c.finalTotal < 0) {
            EXPECT_TRUE(totals.empty());
        } else {
            ASSERT_FALSE(totals.empty());
            EXPECT_EQ(totals.back(), c.finalTotal);
            size_t rising = totals.size() - (c.repeatedLast ? 1 : 0);
            for (size_t i = 1; i < rising; ++i)
                EXPECT_GT(totals[i], totals[i - 1]);
            if (c.repeatedLast) {
                EXPECT_EQ(totals[totals.size() - 2], c.finalTotal);
            }
        }
        delete[] body;
    }
}

// The worker runs after the call returned: the agent and extra headers must be its own copies.
TEST_F(NetHttp, AsynchronousRequestCarriesAgentAndHeaders)
{
    MessageSink sink({WM_HTTPGETFILE_COMPLETE});
    std::wstring tag = NewTag("headers");
    {
        std::wstring agent = L"ZcAgent/" + tag;
        std::wstring headers = L"X-Zc-Test: " + tag + L"\r\n";
        ASSERT_TRUE(HttpGetFile(FixtureUrl(L"/gen/10?tag=" + tag).c_str(), nullptr, sink.Handle(),
                                nullptr, FALSE, agent.c_str(), -1, FALSE, nullptr, nullptr,
                                THREAD_PRIORITY_NORMAL, nullptr, headers.c_str()));
        agent.assign(agent.size(), L'#');
        headers.assign(headers.size(), L'#');
    }
    ASSERT_TRUE(sink.WaitFor(WM_HTTPGETFILE_COMPLETE));
    EXPECT_EQ(sink.Received().back().lParam, 1);
    std::string log = FixtureLog(tag);
    std::string narrowTag = Narrow(tag);
    EXPECT_EQ(HeaderValues(log, "User-Agent"), std::vector<std::string>{"ZcAgent/" + narrowTag});
    EXPECT_EQ(HeaderValues(log, "X-Zc-Test"), std::vector<std::string>{narrowTag});
}

// Whatever ends a download early leaves the file that was there, and no partial file beside it.
TEST_F(NetHttp, FailedDownloadsKeepTheTarget)
{
    const std::wstring urls[] = {
        FixtureUrl(L"/reply?status=404&body=gone"),
        FixtureUrl(L"/reply?status=503&size=5000"),
        FixtureUrl(L"/gen/30000?truncate=15000"),  // announced 30000, then the connection closes
        L"http://127.0.0.1:" + std::to_wstring(nettest::RefusedPort()) + L"/x",
    };
    for (const std::wstring& url : urls) {
        SCOPED_TRACE(Narrow(url));
        TempFolder folder(L"net");
        folder.Write(L"target.bin", "old");
        EXPECT_FALSE(HttpGetFile(url.c_str(), folder.Path(L"target.bin").c_str(), nullptr, nullptr,
                                 TRUE, L"t", -1, TRUE));
        EXPECT_EQ(folder.Read(L"target.bin"), "old");
        EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"target.bin"});
        char* body = reinterpret_cast<char*>(1);
        EXPECT_FALSE(HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE, &body));
        EXPECT_EQ(body, nullptr);
    }
}

// A server that trickles its response head never falls silent for a receive time-out; the
// caller's deadline still holds, the worker given up on ends by itself once the server stops,
// and the next download is not held up by it.
TEST_F(NetHttp, SynchronousDeadlineHoldsWhileTheHeadTrickles)
{
    char* body = reinterpret_cast<char*>(1);
    int count = -1;
    EXPECT_FALSE(HttpGetFile(FixtureUrl(L"/reply?body=late&head_trickle_ms=300&head_seconds=6").c_str(),
                             nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE, &body, &count,
                             THREAD_PRIORITY_NORMAL, nullptr, nullptr, nullptr, 2000));
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(HttpGetFileLastOpenFailed());
    // Wine's WinInet does not end the blocked open when the session is closed under it: the
    // worker runs until the server stops, then ends (each call waits up to 10 s for that).
    bool ended = false;
    for (int i = 0; i < 6 && !ended; ++i)
        ended = HttpGetFileCancel(-1) == 1;
    EXPECT_TRUE(ended) << "the worker given up on still runs a minute after its server stopped";

    ASSERT_TRUE(HttpGetFile(FixtureUrl(L"/gen/10").c_str(), nullptr, nullptr, nullptr, TRUE, L"t",
                            -1, FALSE, &body, &count, THREAD_PRIORITY_NORMAL, nullptr, nullptr,
                            nullptr, 20000));
    EXPECT_TRUE(std::string(body, count) == Pattern(10));
    EXPECT_FALSE(HttpGetFileLastOpenFailed());
    delete[] body;
}

TEST_F(NetHttp, CancelEndsADownloadAndKeepsTheTarget)
{
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "cancel all" : "cancel by id");
        MessageSink sink({WM_HTTPGETFILE_PROGRESS, WM_HTTPGETFILE_COMPLETE});
        TempFolder folder(L"net");
        folder.Write(L"target.bin", "old");
        int id = 0;
        // About 10 s of body: the cancel arrives long before its end.
        ASSERT_TRUE(HttpGetFile(FixtureUrl(L"/gen/2000000?chunk=4096&delay_ms=20").c_str(),
                                folder.Path(L"target.bin").c_str(), sink.Handle(), &id, FALSE, L"t",
                                -1, TRUE));
        ASSERT_TRUE(sink.WaitFor(WM_HTTPGETFILE_PROGRESS));
        EXPECT_EQ(HttpGetFileCancel(all ? -1 : id), 1);
        ASSERT_TRUE(sink.WaitFor(WM_HTTPGETFILE_COMPLETE));
        EXPECT_EQ(sink.Received().back().lParam, 0);
        const std::vector<nettest::Message>& got = sink.Received();
        ASSERT_GE(got.size(), 2u);
        EXPECT_LT(got[got.size() - 2].lParam, 2000000);
        EXPECT_EQ(folder.Read(L"target.bin"), "old");
        EXPECT_EQ(folder.Names(), std::vector<std::wstring>{L"target.bin"});
    }
}

TEST_F(NetHttp, LastOpenFailedFollowsSynchronousOpens)
{
    std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(nettest::RefusedPort()) + L"/x";
    EXPECT_FALSE(HttpGetFile(refused.c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE));
    EXPECT_TRUE(HttpGetFileLastOpenFailed());
    EXPECT_TRUE(HttpGetFile(FixtureUrl(L"/gen/10").c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE));
    EXPECT_FALSE(HttpGetFileLastOpenFailed());
    // An answer with an error status was opened all the same.
    EXPECT_FALSE(HttpGetFile(FixtureUrl(L"/reply?status=404").c_str(), nullptr, nullptr, nullptr,
                             TRUE, L"t", -1, FALSE));
    EXPECT_FALSE(HttpGetFileLastOpenFailed());

    MessageSink sink({WM_HTTPGETFILE_COMPLETE});
    ASSERT_TRUE(HttpGetFile(refused.c_str(), nullptr, sink.Handle(), nullptr, FALSE, L"t", -1, FALSE));
    ASSERT_TRUE(sink.WaitFor(WM_HTTPGETFILE_COMPLETE));
    EXPECT_EQ(sink.Received().back().lParam, 0);
    EXPECT_FALSE(HttpGetFileLastOpenFailed());
}

TEST_F(NetHttp, StatusCodes)
{
    for (int status : {200, 206, 403, 404, 503}) {
        std::wstring url = FixtureUrl(L"/reply?status=" + std::to_wstring(status) + L"&body=x");
        EXPECT_EQ(HttpGetStatusCode(url.c_str(), L"t"), status);
    }
}

// Both the download and the range reader send a space of the URL as %20.
TEST_F(NetHttp, SpacesTravelAsPercent20)
{
    std::wstring tag = NewTag("space");
    std::wstring url = FixtureUrl(L"/files/with space.txt?tag=" + tag);
    char* body = nullptr;
    ASSERT_TRUE(HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE, &body));
    EXPECT_STREQ(body, "spaced\n");
    delete[] body;
    ZHttpAsyncFile file(10000, L"t");
    ASSERT_TRUE(file.Open(url.c_str()));
    char text[16] = {};
    EXPECT_EQ(file.Read(text, sizeof(text)), 7);
    EXPECT_STREQ(text, "spaced\n");
    std::string line = "GET /files/with%20space.txt?tag=" + Narrow(tag) + " HTTP/1.1";
    EXPECT_EQ(RequestLines(FixtureLog(tag)), (std::vector<std::string>{line, line}));
}

TEST_F(NetHttp, RangeHeadersFollowTheSeeks)
{
    std::wstring tag = NewTag("ranges");
    ZHttpAsyncFile file(10000, L"ZcRange");
    ASSERT_TRUE(file.Open(FixtureUrl(L"/gen/20000?tag=" + tag).c_str()));
    EXPECT_EQ(file.GetPosition(), 0);
    EXPECT_EQ(file.GetLength(), 20000);
    EXPECT_EQ(file.Seek(5000), 5000);
    std::string bytes(100, '\0');
    EXPECT_EQ(file.Read(bytes.data(), 100), 100);
    EXPECT_TRUE(bytes == Pattern(100, 5000));
    EXPECT_EQ(file.GetPosition(), 5100);
    EXPECT_EQ(file.Seek(5100), 5100);  // already there: nothing is sent
    EXPECT_EQ(file.Read(bytes.data(), 100), 100);
    EXPECT_TRUE(bytes == Pattern(100, 5100));
    EXPECT_EQ(file.Seek(10), 10);
    EXPECT_EQ(file.Read(bytes.data(), 100), 100);
    EXPECT_TRUE(bytes == Pattern(100, 10));
    EXPECT_EQ(file.GetPosition(), 110);

    std::string log = FixtureLog(tag);
    EXPECT_EQ(HeaderValues(log, "Range"),
              (std::vector<std::string>{"bytes=0-", "bytes=5000-", "bytes=10-"}));
    EXPECT_EQ(HeaderValues(log, "User-Agent"), std::vector<std::string>(3, "ZcRange"));
}

// Reading to the end counts every byte once and asks for nothing past the end.
TEST_F(NetHttp, PositionAccountingToTheEnd)
{
    std::wstring tag = NewTag("position");
    ZHttpAsyncFile file(10000, L"t");
    ASSERT_TRUE(file.Open(FixtureUrl(L"/gen/25000?tag=" + tag).c_str()));
    std::string all;
    char chunk[4096];
    for (int i = 0; i < 20; ++i) {
        int read = file.Read(chunk, sizeof(chunk));
        if (read == 0)
            break;
        all.append(chunk, read);
        EXPECT_EQ(file.GetPosition(), static_cast<LONGLONG>(all.size()));
    }
    EXPECT_TRUE(all == Pattern(25000));
    EXPECT_EQ(file.Read(chunk, sizeof(chunk)), 0);
    EXPECT_EQ(file.GetPosition(), 25000);
    EXPECT_EQ(HeaderValues(FixtureLog(tag), "Range"), std::vector<std::string>{"bytes=0-"});
}

// An answer cut short is asked for again from the same position, so no byte is lost or doubled.
TEST_F(NetHttp, ShortAnswerIsAskedForAgain)
{
    std::wstring tag = NewTag("short");
    ZHttpAsyncFile file(10000, L"t");
    ASSERT_TRUE(file.Open(FixtureUrl(L"/gen/20000?truncate=3000&tag=" + tag).c_str()));
    std::string bytes(8000, '\0');
    ASSERT_EQ(file.Read(bytes.data(), 8000), 3000);
    EXPECT_TRUE(bytes.substr(0, 3000) == Pattern(3000));
    ASSERT_EQ(file.Read(bytes.data(), 8000), 3000);
    EXPECT_TRUE(bytes.substr(0, 3000) == Pattern(3000, 3000));
    EXPECT_EQ(file.GetPosition(), 6000);
    EXPECT_EQ(HeaderValues(FixtureLog(tag), "Range"),
              (std::vector<std::string>{"bytes=0-", "bytes=0-", "bytes=3000-"}));
}

TEST_F(NetHttp, SupportsRangeTable)
{
    struct Case
    {
        const wchar_t* path;
        BOOL expected;
    } cases[] = {
        {L"/gen/1000", TRUE},
        {L"/gen/1000?version=1.0", FALSE},
        {L"/gen/1000?length=none", FALSE},
        {L"/gen/1000?range=ignore", TRUE},  // only what the answer says is judged
    };
    for (const Case& c : cases) {
        ZHttpAsyncFile file(10000, L"t");
        ASSERT_TRUE(file.Open(FixtureUrl(c.path).c_str())) << Narrow(c.path);
        EXPECT_EQ(file.SupportsRange(), c.expected) << Narrow(c.path);
    }
}

TEST_F(NetHttp, ContentType)
{
    ZHttpAsyncFile file(10000, L"t");
    ASSERT_TRUE(file.Open(FixtureUrl(L"/reply?body=%3Czox%3E&ctype=xzm/application").c_str()));
    wchar_t type[16];
    EXPECT_EQ(file.GetContentType(type, 16), 15);
    EXPECT_STREQ(type, L"xzm/application");
    EXPECT_EQ(file.GetContentType(type, 15), 15);  // no room for the terminator
    EXPECT_STREQ(type, L"");
    char bytes[16] = {};
    EXPECT_EQ(file.Read(bytes, sizeof(bytes)), 5);
    EXPECT_STREQ(bytes, "<zox>");
}

// A server that sends the whole resource for every Range request gives data only from byte 0.
TEST_F(NetHttp, ServerIgnoringRange)
{
    std::wstring tag = NewTag("ignore");
    ZHttpAsyncFile file(10000, L"t");
    ASSERT_TRUE(file.Open(FixtureUrl(L"/gen/20000?range=ignore&tag=" + tag).c_str()));
    std::string bytes(100, '\0');
    EXPECT_EQ(file.Read(bytes.data(), 100), 100);
    EXPECT_TRUE(bytes == Pattern(100));
    EXPECT_EQ(file.Seek(5000), -1);
    EXPECT_EQ(file.Read(bytes.data(), 100), 0);
    EXPECT_EQ(file.Seek(0), 0);
    EXPECT_EQ(file.Read(bytes.data(), 100), 100);
    EXPECT_TRUE(bytes == Pattern(100));
}

// From byte 0 an error answer is the content (the media-kind detection judges it by its bytes
// and type); further on only a 206 answer is, anything else is the end.
TEST_F(NetHttp, ErrorPagesAreContentOnlyFromTheStart)
{
    const struct {
        const wchar_t* path;
        std::string body;
    } pages[] = {
        {L"/reply?status=404&body=gone", "gone"},
        {L"/reply?status=503&size=300", Pattern(300)},
        {L"/files/missing.bin", "not found\n"},
    };
    for (const auto& page : pages) {
        ZHttpAsyncFile file(10000, L"t");
        ASSERT_TRUE(file.Open(FixtureUrl(page.path).c_str())) << Narrow(page.path);
        EXPECT_EQ(file.GetLength(), static_cast<LONGLONG>(page.body.size()));
        std::string bytes(page.body.size() + 10, '\0');
        EXPECT_EQ(file.Read(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(page.body.size()));
        bytes.resize(page.body.size());
        EXPECT_TRUE(bytes == page.body) << Narrow(page.path);
        // Past the start the same answer is no part of anything.
        EXPECT_EQ(file.Seek(2), -1) << Narrow(page.path);
        EXPECT_EQ(file.Read(bytes.data(), 1), 0);
    }
    std::wstring tag = NewTag("past-end");
    ZHttpAsyncFile file(10000, L"t");
    ASSERT_TRUE(file.Open(FixtureUrl(L"/gen/1000?tag=" + tag).c_str()));
    EXPECT_EQ(file.Seek(1500), -1);  // 416
    char bytes[100];
    EXPECT_EQ(file.Read(bytes, 100), 0);
    EXPECT_EQ(file.Seek(900), 900);
    EXPECT_EQ(file.Read(bytes, 100), 100);
    EXPECT_EQ(file.Read(bytes, 100), 0);
    EXPECT_EQ(HeaderValues(FixtureLog(tag), "Range"),
              (std::vector<std::string>{"bytes=0-", "bytes=1500-", "bytes=900-"}));
}

// A resource of unknown length read up to the last position a Range header can name ends there
// instead of wrapping the position around.
TEST_F(NetHttp, ReadingStopsAtTheLastPosition)
{
    ZHttpAsyncFile file(10000, L"t");
    ASSERT_TRUE(file.Open(FixtureUrl(L"/reply?status=206&size=100&length=none").c_str()));
    ASSERT_EQ(file.GetLength(), 0);
    const LONGLONG last = 0x7FFFFFFF;
    ASSERT_EQ(file.Seek(last - 10), last - 10);
    char bytes[100];
    EXPECT_EQ(file.Read(bytes, 100), 10);
    EXPECT_EQ(file.GetPosition(), last);
    EXPECT_EQ(file.Read(bytes, 100), 0);
    EXPECT_EQ(file.GetPosition(), last);
}

}  // namespace

// A redirect's target was judged by no one: without a filter none is followed, whichever fetch
// meets it, and the foreign host (a name off the list for this same server) is never asked.
TEST_F(NetHttp, RedirectsAreNotFollowedWithoutAFilter)
{
    const std::wstring tag = NewTag("foreign");
    std::wstring target = L"http%3A%2F%2Flocalhost%3A" + std::to_wstring(nettest::FixturePort()) +
                          L"%2Fgen%2F10%3Ftag%3D" + tag;
    enum Fetch { Memory, ToFile, Status, Ranged };
    for (int status : {301, 302, 303, 307, 308}) {
        const std::wstring url =
            FixtureUrl(L"/reply?status=" + std::to_wstring(status) + L"&body=moved&location=" + target);
        for (Fetch fetch : {Memory, ToFile, Status, Ranged}) {
            SCOPED_TRACE("status " + std::to_string(status) + " fetch " + std::to_string(fetch));
            TempFolder folder(L"net");
            folder.Write(L"target.bin", "old");
            switch (fetch) {
            case Memory: {
                char* body = nullptr;
                EXPECT_FALSE(HttpGetFile(url.c_str(), nullptr, nullptr, nullptr, TRUE, L"t", -1, FALSE, &body));
                EXPECT_EQ(body, nullptr);
                EXPECT_FALSE(HttpGetFileLastOpenFailed());
                break;
            }
            case ToFile:
                EXPECT_FALSE(HttpGetFile(url.c_str(), folder.Path(L"target.bin").c_str(), nullptr, nullptr, TRUE,
                                         L"t", -1, TRUE));
                EXPECT_EQ(folder.Read(L"target.bin"), "old");
                break;
            case Status:
                EXPECT_EQ(HttpGetStatusCode(url.c_str(), L"t"), status);
                break;
            case Ranged: {
                ZHttpAsyncFile file(10000, L"t");
                EXPECT_FALSE(file.Open(url.c_str()));
                break;
            }
            }
        }
    }
    // The redirects themselves name the tag escaped; only a request to the target has it plain.
    EXPECT_EQ(FixtureLog(L"/gen/10?tag=" + tag), "");
}
