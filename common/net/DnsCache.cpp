/*
 * Keeps a fixed table of host entries that one worker thread at a time fills in. Lookup, on the
 * owner's thread, finds or claims an entry and starts the worker. The worker resolves pending
 * entries in table order outside the lock and marks each one done. m_bIdle tells both sides
 * whether a worker runs and lets the destructor stop it between names.
 */
#include "DnsCache.h"

#include <string.h>

// A count of 0 or less becomes 1, and the () zero-fills the entries so that each starts free.
CDnsCache::CDnsCache(int nEntries, IDnsResolver* pResolver)
    : m_bIdle(TRUE), m_hThread(NULL), m_pResolver(pResolver), m_nEntries(nEntries > 0 ? nEntries : 1),
      m_pEntries(new SEntry[m_nEntries]())
{
    InitializeCriticalSection(&m_lock);
}

CDnsCache::~CDnsCache()
{
    // Ends the resolver after the name it is working on.
    InterlockedExchange(&m_bIdle, TRUE);
    if (m_hThread)
    {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    delete[] m_pEntries;
    DeleteCriticalSection(&m_lock);
}

int CDnsCache::Lookup(const char* pszName, ULONG* pAddress)
{
    if (!pszName)
        return -1;
    // A dotted address is returned at once without touching the table.
    ULONG nDotted = inet_addr(pszName);
    if (nDotted != INADDR_NONE)
    {
        *pAddress = nDotted;
        return 0;
    }
    // NAME_SIZE includes the terminator, so names of up to 255 characters fit.
    if (strlen(pszName) >= NAME_SIZE)
        return -1;

    time_t tNow = time(NULL);
    int nResult = 1;
    EnterCriticalSection(&m_lock);
    SEntry* pFree = NULL;
    SEntry* pOldest = NULL;
    SEntry* pHit = NULL;
    // One pass finds the matching entry, the first free one, and the least recently used done one.
    // Pending entries are never picked for reuse, so a name being resolved is never overwritten.
    for (int i = 0; i < m_nEntries && !pHit; i++)
    {
        SEntry& e = m_pEntries[i];
        if (e.tLastUse == 0)
        {
            if (!pFree)
                pFree = &e;
        }
        else if (strcmp(e.szName, pszName) == 0)
            pHit = &e;
        else if (e.bDone && (!pOldest || e.tLastUse < pOldest->tLastUse))
            pOldest = &e;
    }

    if (pHit)
    {
        // A pending hit keeps nResult at 1, so the worker is still started below.
        pHit->tLastUse = tNow;
        if (pHit->bDone)
        {
            if (pHit->nAddress == INADDR_NONE)
                nResult = -1;
            else
            {
                *pAddress = pHit->nAddress;
                nResult = 0;
            }
        }
    }
    else
    {
        SEntry* pEntry = pFree ? pFree : pOldest;
        if (!pEntry)
            nResult = -1;
        else
        {
            strcpy(pEntry->szName, pszName);
            pEntry->nAddress = INADDR_NONE;
            pEntry->bDone = false;
            pEntry->tLastUse = tNow;
        }
    }
    LeaveCriticalSection(&m_lock);

    if (nResult == 1)
        StartResolver();
    return nResult;
}

void CDnsCache::StartResolver()
{
    if (!m_bIdle)
        return;
    // A finished worker is joined and its handle closed before the next one starts.
    if (m_hThread)
    {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = NULL;
    }
    InterlockedExchange(&m_bIdle, FALSE);
    m_hThread = CreateThread(NULL, 0, ResolverProc, this, 0, NULL);
    if (!m_hThread)
        InterlockedExchange(&m_bIdle, TRUE);
}

DWORD WINAPI CDnsCache::ResolverProc(LPVOID pParam)
{
    static_cast<CDnsCache*>(pParam)->Resolve();
    return 0;
}

void CDnsCache::Resolve()
{
    WSADATA wsa;
    // Winsock is started on this thread for gethostbyname. Without it and without a resolver,
    // pending names are marked done with INADDR_NONE, and their lookups then return -1.
    bool bStarted = WSAStartup(MAKEWORD(1, 1), &wsa) == 0;

    char szName[NAME_SIZE];
    for (int i = 0; i < m_nEntries && !m_bIdle; i++)
    {
        // The entry cannot be reused while it is not done, so its name stays put while the lock
        // is dropped for the (blocking) resolution.
        EnterCriticalSection(&m_lock);
        bool bPending = m_pEntries[i].tLastUse != 0 && !m_pEntries[i].bDone;
        if (bPending)
            strcpy(szName, m_pEntries[i].szName);
        LeaveCriticalSection(&m_lock);
        if (!bPending)
            continue;

        ULONG nAddress = INADDR_NONE;
        if (m_pResolver)
            nAddress = m_pResolver->Resolve(szName);
        else if (bStarted)
        {
            hostent* pHost = gethostbyname(szName);
            // Only an IPv4 answer is used, and only its first address.
            if (pHost && pHost->h_addrtype == AF_INET && pHost->h_addr_list && pHost->h_addr_list[0])
                memcpy(&nAddress, pHost->h_addr_list[0], sizeof(nAddress));
        }

        EnterCriticalSection(&m_lock);
        m_pEntries[i].nAddress = nAddress;
        m_pEntries[i].bDone = true;
        LeaveCriticalSection(&m_lock);
    }

    if (bStarted)
        WSACleanup();
    InterlockedExchange(&m_bIdle, TRUE);
}
