// The HTTP POST output against plain sockets of the test: starting, stopping before the header
// exists, and starting again after a failure. The push itself is checked against the cast sink
// (test_pipeline_outputs.py).
#include <gtest/gtest.h>

#include <string>

#include "OutputTestUtil.h"
#include "PipelineMessages.h"
#include "ZOggHttpPostOutput.h"

using namespace outtest;

namespace {

std::wstring CastUrl(int port)
{
    return L"http://127.0.0.1:" + std::to_wstring(port) + L"/CAST";
}

// Reads from a blocking socket until the bytes end with `tail` or the peer closes.
std::string ReadUntil(SOCKET s, const std::string& tail, DWORD timeoutMs = 10000)
{
    std::string got;
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval step = {0, 50000};
        if (::select(0, &readable, nullptr, nullptr, &step) != 1)
            continue;
        char chunk[8192];
        const int n = ::recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        got.append(chunk, n);
        if (got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0)
            break;
    }
    return got;
}

}  // namespace

TEST(ZOggHttpPostOutput, AnObjectWithoutAStreamBufferIsRefused)
{
    NotifyWindow notes;
    ZOggHttpPostOutput output(notes.Handle());
    NoStreamBuffer noBuffer;
    for (IUnknown* object : {static_cast<IUnknown*>(nullptr), static_cast<IUnknown*>(&noBuffer)})
        EXPECT_EQ(output.Start(L"http://127.0.0.1:1/CAST", L"", object), E_FAIL);
    EXPECT_TRUE(notes.Codes(WM_HTTPPOST_NOTIFY).empty());
}

TEST(ZOggHttpPostOutput, StopBeforeTheHeaderEndsWithoutConnecting)
{
    nettest::WinsockScope winsock;
    nettest::Listener relay;
    NotifyWindow notes;
    auto* buffer = new ZOggStreamBuffer(10000000, FALSE);
    BufferRef ref(buffer);
    ZOggHttpPostOutput output(notes.Handle());
    ASSERT_EQ(output.Start(CastUrl(relay.m_nPort).c_str(), L";CastID=7", static_cast<IZOggStream*>(buffer)), S_OK);
    output.Stop();
    ASSERT_TRUE(notes.WaitFor(WM_HTTPPOST_NOTIFY));
    EXPECT_EQ(notes.Codes(WM_HTTPPOST_NOTIFY), std::vector<WPARAM>{ZOggHttpPostOutput::NotifyEnded});
    EXPECT_EQ(relay.Accept(0), INVALID_SOCKET) << "no connection was tried";
}

TEST(ZOggHttpPostOutput, AfterAFailureStartBeginsAFreshPush)
{
    nettest::WinsockScope winsock;
    Broadcast cast(20, 0.8);
    auto* buffer = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
    BufferRef ref(buffer);
    ASSERT_EQ(WritePages(buffer, cast.pages), S_OK);
    NotifyWindow notes;
    ZOggHttpPostOutput output(notes.Handle());

    ASSERT_EQ(output.Start(CastUrl(nettest::RefusedPort()).c_str(), L"", static_cast<IZOggStream*>(buffer)), S_OK);
    ASSERT_TRUE(notes.WaitFor(WM_HTTPPOST_NOTIFY));
    EXPECT_EQ(notes.Codes(WM_HTTPPOST_NOTIFY), std::vector<WPARAM>{ZOggHttpPostOutput::NotifyConnectFailed});

    nettest::Listener relay;
    ASSERT_EQ(output.Start(CastUrl(relay.m_nPort).c_str(), L";CastID=7", static_cast<IZOggStream*>(buffer)), S_OK);
    SOCKET accepted = relay.Accept();
    ASSERT_NE(accepted, INVALID_SOCKET);
    // The whole buffered window, from the first page to the newest.
    const Bytes header = cast.Header();
    std::string pages;
    ForEachListedPage(buffer, [&](ZOggPage* page) { pages += AsText(*page); });
    std::string got = ReadUntil(accepted, pages.substr(pages.size() - 64));
    ASSERT_TRUE(notes.WaitFor(WM_HTTPPOST_NOTIFY, 2));
    output.Stop();
    got += ReadUntil(accepted, "END ");
    ::closesocket(accepted);

    const size_t body = got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_NE(got.find("Cookie: HeaderLen=" + std::to_string(header.size()) + ";CastID=7\r\n"), std::string::npos)
        << got.substr(0, body);
    EXPECT_EQ(got.substr(body + 4), AsText(header) + pages + "END ");
    EXPECT_EQ(notes.Codes(WM_HTTPPOST_NOTIFY),
              (std::vector<WPARAM>{ZOggHttpPostOutput::NotifyConnectFailed, ZOggHttpPostOutput::NotifyConnected,
                                   ZOggHttpPostOutput::NotifyEnded}));
}

// A relay that takes a few kilobytes and then nothing is a send failure once the stall limit has
// passed on the output's clock (here every reading of the clock moves it a second), and what it
// says back is read and let go meanwhile.
TEST(ZOggHttpPostOutput, ARelayThatStopsTakingBytesIsASendFailure)
{
    nettest::WinsockScope winsock;
    std::vector<Bytes> frames(24, Bytes(100 * 1024, 0x33));
    TestStream video = MakeOgmVideoFrames(kVideoSerial, frames, 1280, 720, "MJPG", 1);
    video.Page(true);
    auto* buffer = new ZOggStreamBuffer(3600LL * 10000000, FALSE);
    BufferRef ref(buffer);
    ASSERT_EQ(WritePages(buffer, video.pages), S_OK);
    nettest::Listener relay;
    int window = 4096;
    ::setsockopt(relay.m_hSocket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&window), sizeof(window));
    NotifyWindow notes;
    FakeTicks ticks(1000);
    ZOggHttpPostOutput output(notes.Handle());
    output.SetTickSource(&ticks);
    ASSERT_EQ(output.Start(CastUrl(relay.m_nPort).c_str(), L"", static_cast<IZOggStream*>(buffer)), S_OK);
    SOCKET accepted = relay.Accept();
    ASSERT_NE(accepted, INVALID_SOCKET);
    char some[4096];
    ASSERT_GT(::recv(accepted, some, sizeof some, 0), 0);
    const std::string reply(256 * 1024, 'r');
    ::send(accepted, reply.data(), static_cast<int>(reply.size()), 0);
    ASSERT_TRUE(notes.WaitFor(WM_HTTPPOST_NOTIFY, 2));
    EXPECT_EQ(notes.Codes(WM_HTTPPOST_NOTIFY),
              (std::vector<WPARAM>{ZOggHttpPostOutput::NotifyConnected, ZOggHttpPostOutput::NotifySendFailed}));
    output.Stop();
    ::closesocket(accepted);
}
