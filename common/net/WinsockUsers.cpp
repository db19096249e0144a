/*
 * Keeps one count of live socket objects under a lock, so only the first Add calls WSAStartup and
 * only the Remove that brings the count back to zero calls WSACleanup.
 */
#include "WinsockUsers.h"

bool CWinsockUsers::Add()
{
    AcquireSRWLockExclusive(&m_lock);
    if (InterlockedIncrement(&m_nUsers) == 1)
    {
        WSADATA wsa;
        m_bStarted = WSAStartup(MAKEWORD(1, 1), &wsa) == 0;
    }
    bool bStarted = m_bStarted;
    ReleaseSRWLockExclusive(&m_lock);
    return bStarted;
}

void CWinsockUsers::Remove()
{
    AcquireSRWLockExclusive(&m_lock);
    if (InterlockedDecrement(&m_nUsers) == 0 && m_bStarted)
    {
        WSACleanup();
        m_bStarted = false;
    }
    ReleaseSRWLockExclusive(&m_lock);
}
