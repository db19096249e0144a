// Locks and events of the filter layer: thin owners of Win32 critical sections and events.
#pragma once

#include <windows.h>

#include "DsDebug.h"

class CCritSec {
public:
    CCritSec();
    ~CCritSec();
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock();
    void Unlock();

private:
    friend BOOL WINAPI CritCheckIn(const CCritSec* pcCrit);
    friend BOOL WINAPI CritCheckOut(const CCritSec* pcCrit);

    CRITICAL_SECTION m_CritSec;
    // Owner and depth let CritCheckIn answer for assertions about who holds the lock.
    volatile DWORD m_currentOwner;
    LONG m_lockCount; // touched only by the owner
};

// Whether the calling thread holds / does not hold the lock.
BOOL WINAPI CritCheckIn(const CCritSec* pcCrit);
BOOL WINAPI CritCheckOut(const CCritSec* pcCrit);

// Holds a CCritSec for the life of a scope.
class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

protected:
    CCritSec* m_pLock;
};

// A Win32 event owned by the object; auto-reset unless asked otherwise.
class CAMEvent {
public:
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    explicit CAMEvent(HRESULT* phr);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    BOOL Wait(DWORD dwTimeout = INFINITE) { return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0; }
    void Reset() { ResetEvent(m_hEvent); }
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent;
};

// An event whose wait keeps answering messages sent to the waiting thread's windows, so a thread
// that owns windows can wait for a worker that sends to them without a deadlock.
class CAMMsgEvent : public CAMEvent {
public:
    explicit CAMMsgEvent(HRESULT* phr = nullptr) : CAMEvent(FALSE, phr) {}
    BOOL WaitMsg(DWORD dwTimeout = INFINITE);
};
