// The asynchronous socket on its hidden window, driven by a message loop in the test, against
// plain loopback peers.
#include "net/ZASocket.h"

#include "NetTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nettest::WaitFor;

namespace {

const char UNRESOLVABLE[] = "zz-no-such-host.invalid";

struct SeenEvent
{
    UINT32 nEvent;
    UINT32 nError;
    std::string data;       // what a data event made readable
    int nSendQueued;        // bytes still queued when the event came
};

// Records every event and takes the received bytes as they are announced.
class Recorder : public ZASocketRcvr
{
public:
    int OnSocketNotify(ZASocket* pSocket, const SZASocketEvent* pEvent) override
    {
        SeenEvent e{pEvent->nEvent, pEvent->nError, std::string(), pSocket->GetSendQueueSize()};
        if (pEvent->nEvent == ZASOCKET_RECEIVE)
        {
            e.data.resize(pSocket->GetReceivedSize());
            int n = pSocket->Receive(&e.data[0], (int)e.data.size(), true);
            e.data.resize(n > 0 ? n : 0);
            received += e.data;
        }
        events.push_back(e);
        return 0;
    }

    bool Saw(UINT32 nEvent) const
    {
        for (const SeenEvent& e : events)
            if (e.nEvent == nEvent)
                return true;
        return false;
    }
    int Index(UINT32 nEvent, size_t nFrom = 0) const
    {
        for (size_t i = nFrom; i < events.size(); i++)
            if (events[i].nEvent == nEvent)
                return (int)i;
        return -1;
    }

    std::vector<SeenEvent> events;
    std::string received;
};

class ZASocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ZASocket::InitManagerWindow(GetModuleHandleW(NULL)));
        ASSERT_NE(nullptr, ZASocket::GetManagerWindow());
    }

    // Creates the socket with all six events and connects it to the listener; the peer is the
    // accepted end, non-blocking.
    void ConnectTo(ZASocket& s, Recorder& r, nettest::Listener& l, SOCKET& peer)
    {
        s.SetReceiver(&r);
        ASSERT_TRUE(s.Create(0, SOCK_STREAM, 0x3F));
        ASSERT_TRUE(s.Connect("127.0.0.1", l.m_nPort));
        ASSERT_TRUE(WaitFor([&] { return r.Saw(ZASOCKET_CONNECT); }));
        ASSERT_EQ(0u, r.events[0].nError);
        EXPECT_TRUE(s.IsConnected());
        peer = l.Accept();
        ASSERT_NE(INVALID_SOCKET, peer);
        nettest::SetNonBlocking(peer);
    }

    nettest::WinsockScope m_winsock;
};

// One socket already connected to a loopback peer when the test begins.
class ConnectedZASocketTest : public ZASocketTest
{
protected:
    void SetUp() override
    {
        ZASocketTest::SetUp();
        if (!HasFatalFailure())
            ConnectTo(sock, rec, listener, peer);
    }

    nettest::Listener listener;
    ZASocket sock;
    Recorder rec;
    SOCKET peer = INVALID_SOCKET;
};

std::string TakeAvailable(SOCKET s)
{
    std::string text;
    char buffer[65536];
    int n;
    while ((n = recv(s, buffer, sizeof(buffer), 0)) > 0)
        text.append(buffer, n);
    return text;
}

TEST_F(ConnectedZASocketTest, EventsComeInOrderAndTheLastLineBeforeTheClose)
{
    send(peer, "Hello,0,err_ok\r\n", 16, 0);
    ASSERT_TRUE(WaitFor([&] { return rec.received == "Hello,0,err_ok\r\n"; }));

    size_t nBeforeSend = rec.events.size();
    EXPECT_EQ(1, sock.Send("Ping,0,\r\n"));
    std::string atPeer;
    ASSERT_TRUE(WaitFor([&] { atPeer += TakeAvailable(peer); return atPeer == "Ping,0,\r\n"; }));
    int nEmptied = rec.Index(ZASOCKET_SEND_EMPTY, nBeforeSend);
    ASSERT_GE(nEmptied, 0);

    // The server's last line and its close arrive together: the line must still be announced,
    // and before the close.
    send(peer, "StopCast,0,err_ok\r\n", 19, 0);
    closesocket(peer);
    ASSERT_TRUE(WaitFor([&] { return rec.Saw(ZASOCKET_CLOSE); }));
    EXPECT_EQ("Hello,0,err_ok\r\nStopCast,0,err_ok\r\n", rec.received);

    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ((UINT32)ZASOCKET_CONNECT, rec.events.front().nEvent);
    EXPECT_EQ((UINT32)ZASOCKET_CLOSE, rec.events.back().nEvent);
    int nFirstData = rec.Index(ZASOCKET_RECEIVE);
    int nLastData = -1;
    for (size_t i = 0; i < rec.events.size(); i++)
        if (rec.events[i].nEvent == ZASOCKET_RECEIVE &&
            rec.events[i].data.find("StopCast") != std::string::npos)
            nLastData = (int)i;
    EXPECT_LT(0, nFirstData);
    EXPECT_LT(nFirstData, nEmptied);
    EXPECT_LT(nEmptied, nLastData);
    EXPECT_EQ((int)rec.events.size() - 1, rec.Index(ZASOCKET_CLOSE));
    EXPECT_FALSE(sock.IsUsable());
}

TEST_F(ConnectedZASocketTest, LargeSendIsEmptiedOnlyWhenTheLastPieceHasLeft)
{
    // Several megabytes: more than the loopback buffers hold while the peer does not read, so
    // the flush must stop on a full socket and go on at FD_WRITE.
    std::string text(8 * 1024 * 1024 + 123, '\0');
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (char)('A' + (i * 7 + (i >> 12)) % 26);
    size_t nBefore = rec.events.size();
    EXPECT_EQ(1, sock.Send(text.c_str()));
    EXPECT_GT(sock.GetSendQueueSize(), 0);
    EXPECT_EQ(-1, rec.Index(ZASOCKET_SEND_EMPTY, nBefore));

    std::string atPeer;
    ASSERT_TRUE(WaitFor([&] {
        atPeer += TakeAvailable(peer);
        return atPeer.size() >= text.size() && rec.Index(ZASOCKET_SEND_EMPTY, nBefore) >= 0;
    }, 20000));
    EXPECT_TRUE(atPeer == text) << "bytes differ or are missing: " << atPeer.size();
    int nEmptied = rec.Index(ZASOCKET_SEND_EMPTY, nBefore);
    EXPECT_EQ(0, rec.events[nEmptied].nSendQueued);
    closesocket(peer);
}

TEST_F(ZASocketTest, NothingReachesTheOwnerAfterClose)
{
    nettest::Listener listener;
    ZASocket closed, sentinel;
    Recorder closedRec, sentinelRec;
    SOCKET closedPeer = INVALID_SOCKET, sentinelPeer = INVALID_SOCKET;
    ConnectTo(closed, closedRec, listener, closedPeer);
    ConnectTo(sentinel, sentinelRec, listener, sentinelPeer);
    ASSERT_FALSE(HasFatalFailure());

    SOCKET hOld = closed.GetHandle();
    size_t nBefore = closedRec.events.size();
    // Events for the closed socket are already on their way when it closes.
    send(closedPeer, "late data\r\n", 11, 0);
    closesocket(closedPeer);
    send(sentinelPeer, "sentinel\r\n", 10, 0);
    closed.Close();
    // A close event for the old handle, as Winsock may still have queued it.
    PostMessageW(ZASocket::GetManagerWindow(), WM_ZASOCKETWND_NOTIFY, (WPARAM)hOld,
                 WSAMAKESELECTREPLY(FD_CLOSE, 0));
    ASSERT_TRUE(WaitFor([&] { return sentinelRec.received == "sentinel\r\n"; }));
    EXPECT_EQ(nBefore, closedRec.events.size());
    EXPECT_EQ(0, closed.GetReceivedSize());
    EXPECT_EQ(0, closed.Send("after close\r\n"));
    closesocket(sentinelPeer);
}

TEST_F(ZASocketTest, SendBeforeCreateQueuesNothing)
{
    ZASocket sock;
    EXPECT_EQ(0, sock.Send("Auth,1,key,user\r\n"));
    EXPECT_EQ(0, sock.GetSendQueueSize());
    EXPECT_FALSE(sock.Connect("127.0.0.1", 1));
}

TEST_F(ZASocketTest, UnknownHostFailsWithInvalidArgument)
{
    ZASocket sock;
    ASSERT_TRUE(sock.Create(0, SOCK_STREAM, 0x3F));
    // No connection is tried: how long the lookup takes is the machine resolver's business.
    EXPECT_FALSE(sock.Connect(UNRESOLVABLE, 22300));
    EXPECT_EQ(WSAEINVAL, WSAGetLastError());
    // The failed name did not use up the socket.
    EXPECT_FALSE(sock.Connect(L"zz-no-such-host-either.invalid", 22300));
}

TEST_F(ZASocketTest, RefusedConnectIsReportedAndTheSocketConnectsAgain)
{
    ZASocket sock;
    Recorder rec;
    sock.SetReceiver(&rec);
    ASSERT_TRUE(sock.Create(0, SOCK_STREAM, 0x3F));
    ASSERT_TRUE(sock.Connect("127.0.0.1", nettest::RefusedPort()));
    ASSERT_TRUE(WaitFor([&] { return rec.Saw(ZASOCKET_CONNECT); }));
    EXPECT_EQ((UINT32)WSAECONNREFUSED, rec.events[0].nError);
    EXPECT_FALSE(sock.IsConnected());
    sock.Close();

    // The session client keeps one socket object and reconnects it.
    nettest::Listener listener;
    Recorder again;
    SOCKET peer = INVALID_SOCKET;
    ConnectTo(sock, again, listener, peer);
    ASSERT_FALSE(HasFatalFailure());
    closesocket(peer);
}

} // namespace
