// The polled socket, its name cache and the HTTP client's refusals, over loopback in-process.
#include "net/DnsCache.h"
#include "net/HttpClient.h"
#include "net/TcpSocket.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using nettest::WaitFor;

namespace {

const char UNRESOLVABLE[] = "zz-no-such-host.invalid";

class TcpSocketTest : public ::testing::Test
{
protected:
    nettest::WinsockScope m_winsock;
};

// A listening CTcpSocket on 127.0.0.1 and the port the system gave it.
int ListenOnLoopback(CTcpSocket& server)
{
    server.SetListenAddress(htonl(INADDR_LOOPBACK));
    if (!server.Create(0) || !server.Listen(5))
        return 0;
    sockaddr_in a = {};
    int n = sizeof(a);
    getsockname(server.GetHandle(), (sockaddr*)&a, &n);
    return ntohs(a.sin_port);
}

std::string ReadAll(CTcpSocket& s)
{
    std::string text(s.GetReceivedSize(), '\0');
    int n = (int)text.size();
    if (n && !s.Read(&text[0], &n, true))
        return "<read failed>";
    text.resize(n);
    return text;
}

TEST_F(TcpSocketTest, ConnectsAcceptsExchangesAndSeesThePeerClose)
{
    CTcpSocket server;
    int nPort = ListenOnLoopback(server);
    ASSERT_NE(0, nPort);
    EXPECT_EQ(CTcpSocket::STATE_LISTENING, server.GetState());

    CTcpSocket client;
    ASSERT_TRUE(client.Create(nPort));
    ASSERT_EQ(1, client.Connect("localhost", nPort, true, true, 5000));
    EXPECT_EQ(CTcpSocket::STATE_CONNECTED, client.GetState());

    std::unique_ptr<CTcpSocket> peer;
    ASSERT_TRUE(WaitFor([&] { peer.reset(server.Accept()); return peer != nullptr; }));
    EXPECT_EQ(CTcpSocket::STATE_CONNECTED, peer->GetState());
    CString strAddress;
    EXPECT_TRUE(peer->GetPeerAddress(strAddress));
    EXPECT_STREQ(L"127.0.0.1", strAddress);

    // Larger than both the rings' first blocks and one receive, so rings grow on both sides.
    std::string sent(100000, '\0');
    for (size_t i = 0; i < sent.size(); i++)
        sent[i] = (char)(i * 31 + (i >> 10));
    ASSERT_EQ((int)sent.size(), client.Write(sent.data(), (int)sent.size()));
    std::string got;
    ASSERT_TRUE(WaitFor([&] {
        client.Poll();
        peer->Poll();
        got += ReadAll(*peer);
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(sent, got);
    EXPECT_EQ(0, client.GetSendPending());

    // The peer answers and closes at once: the answer is still read after the close is seen.
    ASSERT_EQ(5, peer->Write("bye\r\n", 5));
    peer->Poll();
    peer.reset();
    ASSERT_TRUE(WaitFor([&] { return client.Poll() == 0; }));
    EXPECT_EQ(CTcpSocket::STATE_CLOSED, client.GetState());
    EXPECT_EQ("bye\r\n", ReadAll(client));
    EXPECT_EQ(-1, client.GetSendPending());
}

TEST_F(TcpSocketTest, RefusedConnectIsNotUsable)
{
    int nPort = nettest::RefusedPort();

    CTcpSocket waiting;
    ASSERT_TRUE(waiting.Create(nPort));
    EXPECT_EQ(0, waiting.Connect("127.0.0.1", nPort, true, true, 5000));
    EXPECT_EQ(CTcpSocket::STATE_ERROR, waiting.GetState());
    EXPECT_EQ(WSAECONNREFUSED, waiting.GetSocketError());

    // Without waiting, the poll that sees the failure reports the socket as unusable.
    CTcpSocket polled;
    ASSERT_TRUE(polled.Create(nPort));
    ASSERT_EQ(1, polled.Connect("127.0.0.1", nPort, true, false, 5000));
    int nPoll = 1;
    ASSERT_TRUE(WaitFor([&] {
        nPoll = polled.Poll();
        return polled.GetState() != CTcpSocket::STATE_CONNECTING;
    }));
    EXPECT_EQ(CTcpSocket::STATE_ERROR, polled.GetState());
    EXPECT_EQ(0, nPoll);
    EXPECT_EQ(WSAECONNREFUSED, polled.GetSocketError());
}

TEST_F(TcpSocketTest, PollClosesAConnectThatOutlivesItsTimeOut)
{
    // A listener that never accepts, with its queue filled: further connects stay pending.
    nettest::Listener full(1);
    std::vector<SOCKET> fillers;
    for (int i = 0; i < 4; i++)
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        nettest::SetNonBlocking(s);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((u_short)full.m_nPort);
        connect(s, (sockaddr*)&a, sizeof(a));
        fillers.push_back(s);
    }

    CTcpSocket client;
    ASSERT_TRUE(client.Create(full.m_nPort));
    ASSERT_EQ(1, client.Connect("127.0.0.1", full.m_nPort, true, false, 300));
    DWORD dwStart = GetTickCount();
    EXPECT_TRUE(WaitFor([&] { return client.Poll() == 0; }));
    EXPECT_GE(GetTickCount() - dwStart, 250u);
    EXPECT_EQ(CTcpSocket::STATE_CLOSED, client.GetState());
    for (SOCKET s : fillers)
        closesocket(s);
}

TEST_F(TcpSocketTest, ConnectRefusesWrongStateOrPort)
{
    CTcpSocket notCreated;
    EXPECT_EQ(0, notCreated.Connect("127.0.0.1", 80, true, true, 100));
    EXPECT_EQ(CTcpSocket::STATE_CONSTRUCTED, notCreated.GetState());

    CTcpSocket otherPort;
    ASSERT_TRUE(otherPort.Create(8080));
    EXPECT_EQ(0, otherPort.Connect("127.0.0.1", 8081, true, true, 100));
    EXPECT_EQ(CTcpSocket::STATE_CREATED, otherPort.GetState());

    // A port is never cut to 16 bits; 0 names no peer.
    CTcpSocket outOfRange;
    for (int nPort : {65536, 70000, -2})
    {
        EXPECT_FALSE(outOfRange.Create(nPort)) << nPort;
        EXPECT_EQ(CTcpSocket::STATE_ERROR, outOfRange.GetState());
    }
    ASSERT_TRUE(outOfRange.Create(0));
    EXPECT_EQ(0, outOfRange.Connect("127.0.0.1", 0, true, true, 100));
}

TEST_F(TcpSocketTest, UnresolvableNameFailsWithoutHanging)
{
    // The name wait is bounded by 100 tries of 50 ms: a hang would be stopped by the test runner.
    // How long the lookup takes is the machine resolver's business, not bounded here.
    CTcpSocket waiting;
    ASSERT_TRUE(waiting.Create(80));
    EXPECT_EQ(0, waiting.Connect(UNRESOLVABLE, 80, true, true, 1000));
    EXPECT_EQ(CTcpSocket::STATE_ERROR, waiting.GetState());

    CTcpSocket polled;
    ASSERT_TRUE(polled.Create(80));
    EXPECT_EQ(-1, polled.Connect(UNRESOLVABLE, 80, false, true, 1000));
    EXPECT_EQ(CTcpSocket::STATE_RESOLVING, polled.GetState());
}

TEST_F(TcpSocketTest, ListenOnlyFromCreatedAndAFailedBindEndsClosed)
{
    CTcpSocket constructed;
    EXPECT_FALSE(constructed.Listen(5));
    EXPECT_EQ(CTcpSocket::STATE_CONSTRUCTED, constructed.GetState());

    CTcpSocket first;
    int nPort = ListenOnLoopback(first);
    ASSERT_NE(0, nPort);
    EXPECT_FALSE(first.Listen(5));
    EXPECT_EQ(CTcpSocket::STATE_LISTENING, first.GetState());

    CTcpSocket second;
    second.SetListenAddress(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(second.Create(nPort));
    EXPECT_FALSE(second.Listen(5));
    EXPECT_EQ(CTcpSocket::STATE_CLOSED, second.GetState());
    EXPECT_EQ(WSAEADDRINUSE, second.GetSocketError());
}

TEST_F(TcpSocketTest, QueueingRefusedUntilConnectedAndDirectSendWaitsForTheRing)
{
    CTcpSocket idle;
    ASSERT_TRUE(idle.Create(80));
    EXPECT_EQ(0, idle.Write("x", 1));
    EXPECT_EQ(-1, idle.GetSendPending());
    CTcpSocket never;
    EXPECT_EQ(-1, never.SendDirect("x", 1));

    CTcpSocket server;
    int nPort = ListenOnLoopback(server);
    ASSERT_NE(0, nPort);
    CTcpSocket client;
    ASSERT_TRUE(client.Create(nPort));
    ASSERT_EQ(1, client.Connect("127.0.0.1", nPort, true, true, 5000));
    std::unique_ptr<CTcpSocket> peer;
    ASSERT_TRUE(WaitFor([&] { peer.reset(server.Accept()); return peer != nullptr; }));

    ASSERT_EQ(6, client.Write("queued", 6));
    EXPECT_EQ(0, client.SendDirect("direct", 6));   // would overtake the queued bytes
    EXPECT_EQ(6, client.GetSendPending());
    client.Poll();
    EXPECT_EQ(0, client.GetSendPending());
    EXPECT_EQ(6, client.SendDirect("direct", 6));
    std::string got;
    ASSERT_TRUE(WaitFor([&] { peer->Poll(); got += ReadAll(*peer); return got.size() >= 12; }));
    EXPECT_EQ("queueddirect", got);
}

TEST_F(TcpSocketTest, LocalAddressTextForms)
{
    CString strDecimal, strHex, strHexDotted;
    ASSERT_TRUE(GetLocalIPAddress(strDecimal, false, false));
    ASSERT_TRUE(GetLocalIPAddress(strHex, true, false));
    ASSERT_TRUE(GetLocalIPAddress(strHexDotted, true, true));
    unsigned a, b, c, d;
    EXPECT_EQ(4, swscanf(strDecimal, L"%u.%u.%u.%u", &a, &b, &c, &d)) << strDecimal.GetString();
    ASSERT_EQ(8, strHex.GetLength());
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(iswxdigit(strHex[i])) << strHex.GetString();
    wchar_t expected[16];
    swprintf(expected, 16, L"%02x.%02x.%02x.%02x", a, b, c, d);
    EXPECT_STREQ(expected, strHexDotted);
}

TEST(DnsCache, ResolvesLocalhostAndRemembersIt)
{
    CDnsCache cache;
    ULONG nAddress = 0;
    int nResult = 1;
    ASSERT_TRUE(WaitFor([&] { return (nResult = cache.Lookup("localhost", &nAddress)) != 1; }));
    ASSERT_EQ(0, nResult);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), nAddress);
    nAddress = 0;
    EXPECT_EQ(0, cache.Lookup("localhost", &nAddress));
    EXPECT_EQ(htonl(INADDR_LOOPBACK), nAddress);
}

TEST(DnsCache, UnresolvableNameFailsAndStaysFailed)
{
    CDnsCache cache;
    ULONG nAddress = 0;
    int nResult = 1;
    EXPECT_EQ(1, cache.Lookup(UNRESOLVABLE, &nAddress));
    ASSERT_TRUE(WaitFor([&] { return (nResult = cache.Lookup(UNRESOLVABLE, &nAddress)) != 1; }));
    EXPECT_EQ(-1, nResult);
    EXPECT_EQ(-1, cache.Lookup(UNRESOLVABLE, &nAddress));
}

TEST(DnsCache, DottedAddressesAnswerAtOnceAndOverlongNamesFail)
{
    CDnsCache cache;
    ULONG nAddress = 0;
    EXPECT_EQ(0, cache.Lookup("10.1.2.3", &nAddress));
    EXPECT_EQ(inet_addr("10.1.2.3"), nAddress);
    EXPECT_EQ(-1, cache.Lookup(std::string(256, 'a').c_str(), &nAddress));
}

// Holds the first name it is given until the test lets it go.
class HeldResolver : public IDnsResolver
{
public:
    HeldResolver()
        : m_hEntered(CreateEventW(NULL, TRUE, FALSE, NULL)), m_hRelease(CreateEventW(NULL, TRUE, FALSE, NULL))
    {
    }
    ~HeldResolver() override
    {
        CloseHandle(m_hEntered);
        CloseHandle(m_hRelease);
    }
    ULONG Resolve(const char*) override
    {
        m_nCalls++;
        SetEvent(m_hEntered);
        WaitForSingleObject(m_hRelease, 10000);
        m_bReturned = true;
        return htonl(INADDR_LOOPBACK);
    }
    HANDLE m_hEntered;
    HANDLE m_hRelease;
    std::atomic<int> m_nCalls{0};
    std::atomic<bool> m_bReturned{false};
};

// The cache goes only after the name being resolved, whose entry the resolver thread still
// writes; names waiting behind it are not resolved any more.
TEST(DnsCache, DestructionWaitsForTheNameBeingResolved)
{
    HeldResolver resolver;
    CDnsCache* pCache = new CDnsCache(64, &resolver);
    ULONG nAddress = 0;
    ASSERT_EQ(1, pCache->Lookup("held.example", &nAddress));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(resolver.m_hEntered, 10000));
    ASSERT_EQ(1, pCache->Lookup("waiting.example", &nAddress));

    HANDLE hDestroyed = CreateEventW(NULL, TRUE, FALSE, NULL);
    bool bResolverDoneFirst = false;
    std::thread destroyer([&] {
        delete pCache;
        bResolverDoneFirst = resolver.m_bReturned;
        SetEvent(hDestroyed);
    });
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(hDestroyed, 300)) << "destroyed under its resolver";
    SetEvent(resolver.m_hRelease);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hDestroyed, 10000));
    destroyer.join();
    CloseHandle(hDestroyed);
    EXPECT_TRUE(bResolverDoneFirst);
    EXPECT_EQ(1, resolver.m_nCalls.load());
}

TEST(HttpClient, RefusesBodiesOutsideARequest)
{
    CHttpClient client;
    EXPECT_EQ(-1, client.Send("x", 1));
    EXPECT_EQ(-1, client.SendAll("x", 1, 100));
    EXPECT_FALSE(client.QueueSend("x", 1));
    EXPECT_FALSE(client.Pump());
    EXPECT_FALSE(client.ReadResponseHeaders());
    EXPECT_FALSE(client.EndFileUpload());
}

TEST(HttpClient, BeginFailsOnRefusedPortAndUnresolvableHost)
{
    nettest::WinsockScope winsock;
    CHttpClient client;
    client.SetConnectTimeout(2000);
    char szUrl[64];
    sprintf(szUrl, "http://127.0.0.1:%d/up", nettest::RefusedPort());
    EXPECT_FALSE(client.BeginPost(szUrl, NULL, 0));
    EXPECT_EQ(-1, client.Send("x", 1));
    EXPECT_FALSE(client.BeginFileUpload("http://zz-no-such-host.invalid/up", 10, "F", "f.jpg"));
}

// The bytes of a connection up to the end of its request head (bounded).
std::string ReadHead(SOCKET hPeer)
{
    std::string head;
    char buffer[1024];
    DWORD dwStart = GetTickCount();
    while (head.find("\r\n\r\n") == std::string::npos && GetTickCount() - dwStart < 5000)
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(hPeer, &readable);
        timeval t = {0, 100000};
        if (select(0, &readable, NULL, NULL, &t) != 1)
            continue;
        int n = recv(hPeer, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        head.append(buffer, n);
    }
    return head;
}

// Requests whose head would carry what a URL or a caller's header must not put there, or whose
// port does not fit, are refused before anything is sent: the first request the listener sees is
// the one sent after them.
TEST(HttpClient, RefusedRequestsSendNothing)
{
    nettest::WinsockScope winsock;
    nettest::Listener listener;
    ASSERT_NE(0, listener.m_nPort);
    const int p = listener.m_nPort;
    const struct
    {
        const char* what;
        std::string url;
        const char* extra;
        int nUploadSize;  // a file upload of this size, or a plain POST when -1
    } cases[] = {
        {"CR LF in the path", "http://127.0.0.1:" + std::to_string(p) + "/a\r\nX-Evil: 1", NULL, -1},
        {"a line feed in the host", "http://127.0.0.1\nX-Evil:" + std::to_string(p) + "/b", NULL, -1},
        {"CR LF inside the extra header", "http://127.0.0.1:" + std::to_string(p) + "/c",
         "Cookie: CastID=1\r\nX-Evil: 1", -1},
        {"an empty line after the extra header", "http://127.0.0.1:" + std::to_string(p) + "/d",
         "Cookie: CastID=1\n\n", -1},
        {"a control character in the extra header", "http://127.0.0.1:" + std::to_string(p) + "/e",
         "Cookie: CastID=1\x7f", -1},
        // Cut to 16 bits, this port would be the listener's.
        {"a port above 65535", "http://127.0.0.1:" + std::to_string(p + 65536) + "/f", NULL, -1},
        {"a negative upload length", "http://127.0.0.1:" + std::to_string(p) + "/g", NULL, -0x7FFFFFFF},
        // An allow-list that ends the host at '?' or '#' saw "listed.invalid"; these must not reach
        // the listener named after the '@'.
        {"'?@' after the host", "http://listed.invalid?@127.0.0.1:" + std::to_string(p) + "/h", NULL, 10},
        {"'#@' after the host", "http://listed.invalid#@127.0.0.1:" + std::to_string(p) + "/i", NULL, 10},
        {"a user before the host", "http://listed.invalid@127.0.0.1:" + std::to_string(p) + "/j", NULL, -1},
    };
    for (const auto& c : cases)
    {
        CHttpClient refused;
        refused.SetExtraHeaders(c.extra);
        if (c.nUploadSize == -1)
            EXPECT_FALSE(refused.BeginPost(c.url.c_str(), NULL, 0)) << c.what;
        else
            EXPECT_FALSE(refused.BeginFileUpload(c.url.c_str(), c.nUploadSize, "F", "f.jpg")) << c.what;
    }

    // A caller's line feed at the end of its header is the end of that line, nothing more.
    CHttpClient sent;
    sent.SetExtraHeaders("Cookie: CastID=7;\n");
    ASSERT_TRUE(sent.BeginPost(("http://127.0.0.1:" + std::to_string(p) + "/sent").c_str(), NULL, 0));
    ASSERT_TRUE(WaitFor([&] { sent.Pump(); return sent.GetSocket()->GetSendPending() == 0; }));
    SOCKET hPeer = listener.Accept();
    ASSERT_NE(INVALID_SOCKET, hPeer);
    EXPECT_EQ("POST /sent HTTP/1.1\r\n"
              "User-Agent: HttpClient/1.0\r\n"
              "Connection: close\r\n"
              "Host: 127.0.0.1\r\n"
              "Cache-Control: no-cache\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 0\r\n"
              "Cookie: CastID=7;\r\n"
              "\r\n",
              ReadHead(hPeer));
    closesocket(hPeer);
}

// A peer that accepts the request and then reads nothing: SendAll gives up at its no-progress
// limit, or at once when its owner cancels, and the sending thread ends by itself.
TEST(HttpClient, SendAllGivesUpOnAPeerThatStopsReading)
{
    nettest::WinsockScope winsock;
    const struct
    {
        const char* what;
        DWORD nLimitMs;
        bool bCancel;
    } cases[] = {
        {"the no-progress limit", 1500, false},
        {"a cancel long before the limit", 600000, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        nettest::Listener listener;
        int nWindow = 4096;
        setsockopt(listener.m_hSocket, SOL_SOCKET, SO_RCVBUF, (const char*)&nWindow, sizeof(nWindow));
        HANDLE hCancel = CreateEventW(NULL, TRUE, FALSE, NULL);
        CHttpClient client;
        client.SetCancelEvent(hCancel);
        char szUrl[64];
        sprintf(szUrl, "http://127.0.0.1:%d/stall", listener.m_nPort);
        ASSERT_TRUE(client.BeginPost(szUrl, NULL, -1));
        SOCKET hPeer = listener.Accept();
        ASSERT_NE(INVALID_SOCKET, hPeer);
        setsockopt(client.GetSocket()->GetHandle(), SOL_SOCKET, SO_SNDBUF, (const char*)&nWindow, sizeof(nWindow));

        const std::string body(32 << 20, 'b');
        std::atomic<int> nResult(0);
        std::atomic<bool> bDone(false);
        std::thread sender([&] {
            nResult = client.SendAll(body.data(), (int)body.size(), c.nLimitMs);
            bDone = true;
        });
        if (c.bCancel)
            SetEvent(hCancel);
        const bool bEnded = WaitFor([&] { return bDone.load(); }, 120000);
        closesocket(hPeer);  // a send still waiting fails now, so that the thread can be joined
        sender.join();
        EXPECT_TRUE(bEnded) << "the send did not give up";
        EXPECT_EQ(-1, nResult.load());
        CloseHandle(hCancel);
    }
}

} // namespace
