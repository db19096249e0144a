#pragma once

#include <winsock2.h>
#include <windows.h>

// Counts the live objects of one socket class: the first one starts Winsock 1.1, the last one
// cleans it up. Sockets are made and destroyed on several threads at once (the push thread, the
// streaming server's thread, the UI thread), and a second object must not use Winsock before the
// first one's WSAStartup has returned, so the count and the start-up change under one lock.
class CWinsockUsers
{
public:
    // True when Winsock was started (by this call or an earlier one).
    bool Add();
    void Remove();

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
    LONG m_nUsers = 0;
    bool m_bStarted = false;
};
