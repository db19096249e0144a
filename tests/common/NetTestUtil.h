// Loopback helpers shared by the socket tests.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <functional>

namespace nettest {

// Winsock for the test's own plain sockets, for the life of the object.
class WinsockScope
{
public:
    WinsockScope() { WSADATA wsa; m_bStarted = WSAStartup(MAKEWORD(2, 2), &wsa) == 0; }
    ~WinsockScope() { if (m_bStarted) WSACleanup(); }
    bool m_bStarted;
};

// A plain listening socket on 127.0.0.1 with a port the system chose.
class Listener
{
public:
    explicit Listener(int nBacklog = 5)
    {
        m_hSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(m_hSocket, (sockaddr*)&a, sizeof(a)) == 0 && listen(m_hSocket, nBacklog) == 0)
        {
            int n = sizeof(a);
            getsockname(m_hSocket, (sockaddr*)&a, &n);
            m_nPort = ntohs(a.sin_port);
        }
    }
    ~Listener() { if (m_hSocket != INVALID_SOCKET) closesocket(m_hSocket); }

    // One connection, waiting at most nTimeoutMs; INVALID_SOCKET when none came.
    SOCKET Accept(int nTimeoutMs = 5000)
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_hSocket, &readable);
        timeval t = {nTimeoutMs / 1000, (nTimeoutMs % 1000) * 1000};
        if (select(0, &readable, NULL, NULL, &t) != 1)
            return INVALID_SOCKET;
        return accept(m_hSocket, NULL, NULL);
    }
    void Close() { closesocket(m_hSocket); m_hSocket = INVALID_SOCKET; }

    SOCKET m_hSocket = INVALID_SOCKET;
    int m_nPort = 0;
};

// A port on 127.0.0.1 that nobody listens on (taken from the system, then released).
inline int RefusedPort()
{
    WinsockScope winsock;  // callers need not have started Winsock themselves
    Listener l;
    int nPort = l.m_nPort;
    l.Close();
    return nPort;
}

inline void SetNonBlocking(SOCKET s)
{
    u_long n = 1;
    ioctlsocket(s, FIONBIO, &n);
}

// Calls the step until it returns true or the time is up; between steps it waits for window
// messages (and dispatches them) for at most 10 ms, so socket events keep flowing.
inline bool WaitFor(const std::function<bool()>& step, DWORD nTimeoutMs = 5000)
{
    DWORD dwStart = GetTickCount();
    for (;;)
    {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (step())
            return true;
        if (GetTickCount() - dwStart > nTimeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
}

} // namespace nettest
