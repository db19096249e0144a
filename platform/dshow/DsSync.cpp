/*
 * Implements the lock and event wrappers over Win32 critical sections and events. Lock and Unlock
 * keep an owner thread id and a depth, so CritCheckIn and CritCheckOut can answer for the calling
 * thread. WaitMsg waits on the event while still dispatching messages sent to the thread.
 */
#include "DsSync.h"

CCritSec::CCritSec() : m_currentOwner(0), m_lockCount(0)
{
    InitializeCriticalSection(&m_CritSec);
}

CCritSec::~CCritSec()
{
    DeleteCriticalSection(&m_CritSec);
}

void CCritSec::Lock()
{
    EnterCriticalSection(&m_CritSec);
    m_currentOwner = GetCurrentThreadId();
    ++m_lockCount;
}

void CCritSec::Unlock()
{
    // A lock taken twice by its owner clears the owner only at the second Unlock, and the owner is
    // cleared before the section is left.
    if (--m_lockCount == 0)
        m_currentOwner = 0;
    LeaveCriticalSection(&m_CritSec);
}

BOOL WINAPI CritCheckIn(const CCritSec* pcCrit)
{
    return pcCrit && pcCrit->m_currentOwner == GetCurrentThreadId();
}

BOOL WINAPI CritCheckOut(const CCritSec* pcCrit)
{
    return !pcCrit || pcCrit->m_currentOwner != GetCurrentThreadId();
}

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr)
{
    m_hEvent = CreateEvent(nullptr, fManualReset, FALSE, nullptr);
    // An earlier failure already stored in *phr is kept rather than overwritten.
    if (!m_hEvent && phr && SUCCEEDED(*phr))
        *phr = E_OUTOFMEMORY;
}

CAMEvent::CAMEvent(HRESULT* phr) : CAMEvent(FALSE, phr) {}

CAMEvent::~CAMEvent()
{
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

BOOL CAMMsgEvent::WaitMsg(DWORD dwTimeout)
{
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (dwTimeout != INFINITE) {
            // Unsigned subtraction stays correct across a tick-count wrap; with a 100 ms timeout
            // and 30 ms spent, 70 ms remain for the next wait.
            const DWORD spent = GetTickCount() - start;
            left = spent >= dwTimeout ? 0 : dwTimeout - spent;
        }
        const DWORD r = MsgWaitForMultipleObjects(1, &m_hEvent, FALSE, left, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0)
            return TRUE;
        if (r != WAIT_OBJECT_0 + 1)
            return FALSE;
        // Only sent messages are dispatched (a peek does that); posted ones stay queued for the
        // thread's own loop.
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
}
