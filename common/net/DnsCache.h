#pragma once

#include <winsock2.h>
#include <windows.h>
#include <time.h>

// Turns a host name into an IPv4 address (network order; INADDR_NONE when it does not resolve).
// Called on the cache's resolver thread.
class IDnsResolver
{
public:
    virtual ULONG Resolve(const char* pszName) = 0;
    virtual ~IDnsResolver() {}
};

// Host name cache whose misses are resolved on a background thread, so that a connect waits for a
// name only as long as its caller allows. The owner's thread adds entries on lookup and the
// resolver thread fills them in; both touch the entries only under the cache's lock.
class CDnsCache
{
public:
    enum { NAME_SIZE = 256 };

    // Without a resolver, names are resolved by the system (gethostbyname). The resolver must
    // outlive the cache.
    explicit CDnsCache(int nEntries = 64, IDnsResolver* pResolver = NULL);
    ~CDnsCache();
    CDnsCache(const CDnsCache&) = delete;
    CDnsCache& operator=(const CDnsCache&) = delete;

    // 0: *pAddress holds the address (network order); 1: resolution pending; -1: the name does
    // not resolve, does not fit an entry, or every entry is still pending.
    int Lookup(const char* pszName, ULONG* pAddress);

private:
    struct SEntry
    {
        time_t tLastUse;    // 0 marks a free entry
        bool bDone;
        ULONG nAddress;     // INADDR_NONE for a name that did not resolve
        char szName[NAME_SIZE];
    };

    void StartResolver();
    void Resolve();
    static DWORD WINAPI ResolverProc(LPVOID pParam);

    volatile LONG m_bIdle;  // set while no resolver thread runs; set by the destructor to stop it
    HANDLE m_hThread;
    IDnsResolver* m_pResolver;
    int m_nEntries;
    SEntry* m_pEntries;
    CRITICAL_SECTION m_lock;
};
