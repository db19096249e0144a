// The socket library against Python peers (tests/servers/net_peer.py). Each case is run by
// tests/integration/test_net_peers.py with the peer's port in ZC_NET_PEER_PORT; the script then
// checks what the peer received.
#include "net/HttpClient.h"
#include "net/TcpSocket.h"
#include "net/ZASocket.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nettest::WaitFor;

namespace {

int PeerPort()
{
    const char* psz = getenv("ZC_NET_PEER_PORT");
    return psz ? atoi(psz) : 0;
}

int EnvInt(const char* pszName, int nDefault)
{
    const char* psz = getenv(pszName);
    return psz ? atoi(psz) : nDefault;
}

std::string Url(const char* pszPath)
{
    char sz[128];
    sprintf(sz, "http://127.0.0.1:%d/%s", PeerPort(), pszPath);
    return sz;
}

// The bytes the peers and the driver agree on: byte i of a stream of n.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)((i * 7 + (i >> 8) * 13) & 0xFF);
    return s;
}

std::string ReadAll(CTcpSocket& s)
{
    std::string text(s.GetReceivedSize(), '\0');
    int n = (int)text.size();
    if (n && !s.Read(&text[0], &n, true))
        return std::string();
    text.resize(n);
    return text;
}

class PeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PeerPort())
            GTEST_SKIP() << "run by test_net_peers.py (ZC_NET_PEER_PORT not set)";
    }
    nettest::WinsockScope m_winsock;
};

TEST_F(PeerTest, TcpEcho)
{
    CTcpSocket s;
    ASSERT_TRUE(s.Create(PeerPort()));
    ASSERT_EQ(1, s.Connect("localhost", PeerPort(), true, true, 5000));
    std::string sent = Pattern(100000);
    ASSERT_EQ((int)sent.size(), s.Write(sent.data(), (int)sent.size()));
    std::string got;
    ASSERT_TRUE(WaitFor([&] { s.Poll(); got += ReadAll(s); return got.size() >= sent.size(); }));
    EXPECT_TRUE(got == sent) << got.size() << " bytes came back";
    EXPECT_TRUE(s.Close());
}

TEST_F(PeerTest, TcpPeerSendsAndCloses)
{
    CTcpSocket s;
    ASSERT_TRUE(s.Create(PeerPort()));
    ASSERT_EQ(1, s.Connect("127.0.0.1", PeerPort(), true, true, 5000));
    ASSERT_TRUE(WaitFor([&] { return s.Poll() == 0; }));
    EXPECT_EQ(CTcpSocket::STATE_CLOSED, s.GetState());
    EXPECT_TRUE(ReadAll(s) == Pattern(EnvInt("ZC_NET_PEER_BYTES", 0)));
    EXPECT_FALSE(s.Close());
}

// Listens, tells the driver the port on stdout, and echoes one client until it closes.
TEST_F(PeerTest, TcpServesAClient)
{
    CTcpSocket server;
    server.SetListenAddress(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(server.Create(0));
    ASSERT_TRUE(server.Listen(5));
    sockaddr_in a = {};
    int n = sizeof(a);
    getsockname(server.GetHandle(), (sockaddr*)&a, &n);
    printf("PORT %d\n", ntohs(a.sin_port));
    fflush(stdout);

    std::unique_ptr<CTcpSocket> client;
    ASSERT_TRUE(WaitFor([&] { client.reset(server.Accept()); return client != nullptr; }, 20000));
    CString strAddress;
    ASSERT_TRUE(client->GetPeerAddress(strAddress));
    EXPECT_STREQ(L"127.0.0.1", strAddress);
    size_t nEchoed = 0;
    ASSERT_TRUE(WaitFor([&] {
        int nAlive = client->Poll();
        std::string text = ReadAll(*client);
        nEchoed += text.size();
        if (!text.empty())
            client->Write(text.data(), (int)text.size());
        return nAlive == 0;
    }, 20000));
    printf("ECHOED %u\n", (unsigned)nEchoed);
}

// The request head of a POST with an open-ended body, as the push output sends it.
TEST_F(PeerTest, HttpPostHead)
{
    CHttpClient client;
    client.SetUserAgent(L"ZEVCAST/1.0");
    client.SetExtraHeaders("Cookie: HeaderLen=5;CastID=7");
    ASSERT_TRUE(client.BeginPost(Url("live/CAST").c_str(), NULL, -1));
    EXPECT_EQ(5, client.SendAll("HELLO", 5, 5000));
    ASSERT_TRUE(client.QueueSend("PAGE", 4));
    EXPECT_TRUE(WaitFor([&] { client.Pump(); return client.GetSocket()->GetSendPending() == 0; }));
    EXPECT_EQ(4, client.Send("END ", 4));
    client.Reset();
}

// Content length 0, a given content type, the default user agent, an extra header ending in a
// line feed (which ends that line and no more); then the answer is read.
TEST_F(PeerTest, HttpPostHeadWithLength)
{
    CHttpClient client;
    client.SetExtraHeaders("X-A: 1\n");
    ASSERT_TRUE(client.BeginPost(Url("form?x=1").c_str(), "text/plain", 0));
    EXPECT_TRUE(client.ReadResponseHeaders());
    EXPECT_EQ(200, client.GetStatus());
}

TEST_F(PeerTest, HttpMultipartUpload)
{
    std::string data = Pattern(EnvInt("ZC_NET_PEER_BYTES", 20000));
    CHttpClient client;
    ASSERT_TRUE(client.BeginFileUpload(Url("thumb/upload").c_str(), (int)data.size(), "THUMBNAIL",
                                       "snap 1.jpg"));
    for (size_t i = 0; i < data.size(); i += 8192)
    {
        int nBlock = (int)std::min<size_t>(8192, data.size() - i);
        ASSERT_EQ(nBlock, client.SendAll(data.data() + i, nBlock, 100000));
    }
    EXPECT_TRUE(client.EndFileUpload());
    EXPECT_EQ(200, client.GetStatus());
}

// The driver's table gives the answer and the outcome expected from it.
TEST_F(PeerTest, HttpResponse)
{
    CHttpClient client;
    client.SetResponseWait(EnvInt("ZC_NET_RESPONSE_WAIT", 4000));
    client.SetResponseDeadline(EnvInt("ZC_NET_RESPONSE_DEADLINE", CHttpClient::DEFAULT_RESPONSE_DEADLINE_MS));
    ASSERT_TRUE(client.BeginFileUpload(Url("up").c_str(), 3, "F", "a.bin"));
    ASSERT_EQ(3, client.SendAll("abc", 3, 5000));
    EXPECT_EQ(EnvInt("ZC_NET_EXPECT_OK", -1), client.EndFileUpload() ? 1 : 0);
    EXPECT_EQ(EnvInt("ZC_NET_EXPECT_STATUS", -1), client.GetStatus());
    const char* pszHeader = getenv("ZC_NET_EXPECT_HEADER");   // "name=value"
    if (pszHeader)
    {
        std::string nameValue(pszHeader);
        size_t nEq = nameValue.find('=');
        CString strValue;
        EXPECT_TRUE(client.FindResponseHeader(CString(nameValue.substr(0, nEq).c_str()), strValue));
        EXPECT_STREQ(CString(nameValue.substr(nEq + 1).c_str()), strValue);
    }
}

ULONGLONG ProcessorMs()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    ULARGE_INTEGER k = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
    ULARGE_INTEGER u = {{user.dwLowDateTime, user.dwHighDateTime}};
    return (k.QuadPart + u.QuadPart) / 10000;
}

// The push output sends its stream header with SendAll while the socket may still hold the
// request head: as long as the peer takes nothing, SendAll waits on the socket rather than asking
// it again and again.
TEST_F(PeerTest, SendAllWaitsForASlowReader)
{
    CHttpClient client;
    ASSERT_TRUE(client.BeginPost(Url("slow").c_str(), NULL, -1));
    // A small send buffer (the peer's window is small too): the queued bytes stay in the socket's
    // ring for as long as the peer reads nothing.
    int nSendBuffer = 8192;
    setsockopt(client.GetSocket()->GetHandle(), SOL_SOCKET, SO_SNDBUF, (const char*)&nSendBuffer,
               sizeof(nSendBuffer));
    std::string queued = Pattern(EnvInt("ZC_NET_PEER_BYTES", 256 << 10));
    ASSERT_TRUE(client.QueueSend(queued.data(), (int)queued.size()));
    ULONGLONG nStart = GetTickCount64(), nProcessor = ProcessorMs();
    EXPECT_EQ(5, client.SendAll("HELLO", 5, 30000));
    ULONGLONG nWall = GetTickCount64() - nStart;
    nProcessor = ProcessorMs() - nProcessor;
    printf("SendAll took %llu ms, %llu ms of processor time\n", nWall, nProcessor);
    // Waiting costs next to nothing; asking again and again kept a Wine process at about 40%.
    EXPECT_LT(nProcessor * 10, nWall) << "SendAll kept the processor busy while the peer read nothing";
    EXPECT_TRUE(WaitFor([&] { client.Pump(); return client.GetSocket()->GetSendPending() == 0; }, 30000));
}

// The answer's wait starts again only when bytes of the answer come: a peer that keeps taking
// the request slowly and never answers does not keep the client waiting for as long as it takes.
TEST_F(PeerTest, ResponseWaitIsNotExtendedBySending)
{
    CHttpClient client;
    client.SetResponseWait(1000);
    ASSERT_TRUE(client.BeginPost(Url("trickle").c_str(), NULL, -1));
    int nSendBuffer = 8192;
    setsockopt(client.GetSocket()->GetHandle(), SOL_SOCKET, SO_SNDBUF, (const char*)&nSendBuffer,
               sizeof(nSendBuffer));
    std::string queued = Pattern(256 << 10);
    ASSERT_TRUE(client.QueueSend(queued.data(), (int)queued.size()));
    // The script checks that the client, not the peer, ended the connection.
    EXPECT_FALSE(client.ReadResponseHeaders());
    EXPECT_GT(client.GetSocket()->GetSendPending(), 0) << "the wait went on while the peer took the request";
}

// Counts what a socket receives, reading all of it or none; the queue it saw at its fullest.
class FloodCounter : public ZASocketRcvr
{
public:
    explicit FloodCounter(bool bReads) : m_bReads(bReads) {}
    int OnSocketNotify(ZASocket* pSocket, const SZASocketEvent* pEvent) override
    {
        m_nMostQueued = std::max(m_nMostQueued, pSocket->GetReceivedSize());
        if (pEvent->nEvent == ZASOCKET_RECEIVE && m_bReads)
        {
            std::vector<char> bytes(pSocket->GetReceivedSize());
            int n = pSocket->Receive(bytes.data(), (int)bytes.size(), true);
            m_nBytes += n > 0 ? n : 0;
        }
        if (pEvent->nEvent == ZASOCKET_CLOSE)
        {
            m_bClosed = true;
            m_nCloseError = pEvent->nError;
        }
        return 0;
    }
    const bool m_bReads;
    long long m_nBytes = 0;
    int m_nMostQueued = 0;
    bool m_bClosed = false;
    UINT32 m_nCloseError = 0;
};

// A peer that sends without pause: the window's thread keeps answering other messages, and what
// the owner leaves unread never grows past the socket's limit (the peer is closed instead).
TEST_F(PeerTest, AsyncFloodLeavesTheWindowAnswering)
{
    ASSERT_TRUE(ZASocket::InitManagerWindow(GetModuleHandleW(NULL)));
    const bool bReads = EnvInt("ZC_NET_FLOOD_READS", 1) != 0;
    ZASocket sock;
    FloodCounter counter(bReads);
    sock.SetReceiver(&counter);
    ASSERT_TRUE(sock.Create(0, SOCK_STREAM, 0x3F));
    ASSERT_TRUE(sock.Connect(L"127.0.0.1", PeerPort()));

    HWND hWnd = ZASocket::GetManagerWindow();
    HANDLE hDone = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::atomic<int> nAsked{0}, nUnanswered{0};
    std::thread prober([&] {
        do
        {
            DWORD_PTR nResult = 0;
            if (!SendMessageTimeoutW(hWnd, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &nResult))
                nUnanswered++;
            nAsked++;
        } while (WaitForSingleObject(hDone, 20) == WAIT_TIMEOUT);
    });
    bool bClosed = WaitFor([&] { return counter.m_bClosed; }, 120000);
    SetEvent(hDone);
    prober.join();
    CloseHandle(hDone);
    ASSERT_TRUE(bClosed);

    // A starved window misses nearly every probe; a loaded machine may delay one now and then
    // (one in twenty, and one at any rate: a short flood asks only a few times).
    EXPECT_GT(nAsked.load(), 0);
    EXPECT_LE(nUnanswered.load(), 1 + nAsked.load() / 20) << nUnanswered.load() << " unanswered of "
                                                          << nAsked.load() << " messages";
    if (bReads)
    {
        EXPECT_LE(counter.m_nMostQueued, ZASocket::READ_BUDGET + ZASocket::PIECE);
        EXPECT_EQ(EnvInt("ZC_NET_PEER_BYTES", 0), counter.m_nBytes);
        EXPECT_EQ(0u, counter.m_nCloseError);
    }
    else
    {
        EXPECT_EQ((UINT32)WSAENOBUFS, counter.m_nCloseError);
        EXPECT_LE(sock.GetReceivedSize(), ZASocket::DEFAULT_RECEIVE_LIMIT + ZASocket::PIECE);
    }
}

class Recorder : public ZASocketRcvr
{
public:
    int OnSocketNotify(ZASocket* pSocket, const SZASocketEvent* pEvent) override
    {
        events.push_back(pEvent->nEvent);
        if (pEvent->nEvent == ZASOCKET_RECEIVE)
        {
            std::string text(pSocket->GetReceivedSize(), '\0');
            int n = pSocket->Receive(&text[0], (int)text.size(), true);
            received += text.substr(0, n > 0 ? n : 0);
            lines.push_back(received);
        }
        return 0;
    }
    std::vector<UINT32> events;
    std::vector<std::string> lines;
    std::string received;
};

// A session-like conversation: the server greets, takes a long line, says its last line and
// closes at once.
TEST_F(PeerTest, AsyncSession)
{
    ASSERT_TRUE(ZASocket::InitManagerWindow(GetModuleHandleW(NULL)));
    ZASocket sock;
    Recorder rec;
    sock.SetReceiver(&rec);
    ASSERT_TRUE(sock.Create(0, SOCK_STREAM, 0x3F));
    ASSERT_TRUE(sock.Connect(L"localhost", PeerPort()));
    ASSERT_TRUE(WaitFor([&] { return rec.received.find("\r\n") != std::string::npos; }));
    std::string line = "SetCastInfo,2," + std::string(EnvInt("ZC_NET_PEER_BYTES", 100) - 16, 'x') + "\r\n";
    EXPECT_EQ(1, sock.Send(line.c_str()));
    ASSERT_TRUE(WaitFor([&] { return !rec.events.empty() && rec.events.back() == ZASOCKET_CLOSE; }));
    EXPECT_EQ("Hello,0,err_ok\r\nStopCast,0,err_ok\r\n", rec.received);
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ((UINT32)ZASOCKET_CONNECT, rec.events.front());
}

} // namespace
