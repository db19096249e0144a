/*
 * Keeps pending timer advises and runs the reference clock that fires them. CAMSchedule holds a
 * singly linked list of packets sorted by event time, guarded by its own critical section. Its
 * Advise pops whatever is due, sets events for one-shot packets and re-inserts periodic ones.
 * CBaseReferenceClock builds its private time by adding timeGetTime deltas, scaled to reference
 * units, to a running total. When it owns its schedule, it also runs a thread that sleeps on the
 * schedule's auto-reset event until the next advise is due, or until a new earliest advise or a
 * time change wakes it.
 */
#include "DsClock.h"

#include <mmsystem.h>
#include <new>

// ---- CAMSchedule

CAMSchedule::CAMSchedule(HANDLE ev)
    : CBaseObject(NAME("CAMSchedule")), m_head(nullptr), m_count(0), m_nextCookie(1), m_ev(ev)
{
}

// Frees every pending packet. The notify handles belong to the callers and are not closed here.
CAMSchedule::~CAMSchedule()
{
    CAutoLock lock(&m_Serialize);
    while (m_head) {
        CAdvisePacket* p = m_head;
        m_head = p->m_next;
        delete p;
    }
}

DWORD CAMSchedule::GetAdviseCount()
{
    CAutoLock lock(&m_Serialize);
    return m_count;
}

REFERENCE_TIME CAMSchedule::GetNextAdviseTime()
{
    CAutoLock lock(&m_Serialize);
    return m_head ? m_head->m_rtEventTime : MAX_TIME;
}

// Callers must already hold m_Serialize. The `<=` walk puts a packet after others with the same
// time, so equal-time advises fire in the order they were added. Example: with times 10, 20, 20,
// 30, inserting 20 links it before 30 and returns false. The result is true only when pp never
// moved, that is, when the list was empty or the new time is strictly earlier than the head.
bool CAMSchedule::Insert(CAdvisePacket* p)
{
    CAdvisePacket** pp = &m_head;
    while (*pp && (*pp)->m_rtEventTime <= p->m_rtEventTime)
        pp = &(*pp)->m_next;
    p->m_next = *pp;
    *pp = p;
    return pp == &m_head;
}

DWORD_PTR CAMSchedule::AddAdvisePacket(const REFERENCE_TIME& time1, const REFERENCE_TIME& time2, HANDLE h,
                                       BOOL periodic)
{
    // Allocated before the lock is taken, so running out of memory returns 0 without touching the
    // list.
    CAdvisePacket* p = new (std::nothrow) CAdvisePacket;
    if (!p)
        return 0;
    p->m_next = nullptr;
    p->m_rtEventTime = time1;
    p->m_rtPeriod = periodic ? time2 : 0;
    p->m_hNotify = h;
    bool first;
    DWORD_PTR cookie;
    {
        CAutoLock lock(&m_Serialize);
        // Skipping 0 on wrap keeps 0 free to mean failure for AdviseTime and AdvisePeriodic.
        cookie = m_nextCookie++;
        if (m_nextCookie == 0)
            m_nextCookie = 1;
        p->m_cookie = cookie;
        first = Insert(p);
        m_count++;
    }
    // Set outside the lock, and only for a new head: any other insert falls after the time the
    // driving thread is already waiting for.
    if (first && m_ev)
        SetEvent(m_ev);
    return cookie;
}

// Linear search by cookie. Periodic packets stay on the list until they are removed here.
HRESULT CAMSchedule::Unadvise(DWORD_PTR dwAdviseCookie)
{
    CAutoLock lock(&m_Serialize);
    for (CAdvisePacket** pp = &m_head; *pp; pp = &(*pp)->m_next) {
        if ((*pp)->m_cookie != dwAdviseCookie)
            continue;
        CAdvisePacket* p = *pp;
        *pp = p->m_next;
        delete p;
        m_count--;
        return S_OK;
    }
    return S_FALSE;
}

// Periodic packets go back in at event time plus period and can fire again in the same call.
// Example: period 10, event time 100, rtTime 125. It releases at 100 (re-inserted at 110), at 110
// (re-inserted at 120) and at 120 (re-inserted at 130), then stops: three releases.
REFERENCE_TIME CAMSchedule::Advise(const REFERENCE_TIME& rtTime)
{
    CAutoLock lock(&m_Serialize);
    while (m_head && m_head->m_rtEventTime <= rtTime) {
        CAdvisePacket* p = m_head;
        m_head = p->m_next;
        if (p->m_rtPeriod > 0) {
            // One release per period elapsed: a late scheduler still counts every tick.
            ReleaseSemaphore(p->m_hNotify, 1, nullptr);
            p->m_rtEventTime += p->m_rtPeriod;
            Insert(p);
        } else {
            SetEvent(p->m_hNotify);
            delete p;
            m_count--;
        }
    }
    return m_head ? m_head->m_rtEventTime : MAX_TIME;
}

// ---- CBaseReferenceClock

CBaseReferenceClock::CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CAMSchedule* pSched)
    : CUnknown(pName, pUnk), m_rtLastGotTime(0), m_rtNextAdvise(MAX_TIME), m_TimerResolution(0), m_bAbort(FALSE),
      m_hThread(nullptr), m_pSchedule(pSched), m_bOwnSchedule(false)
{
    TIMECAPS tc;
    // Asks for the finest system timer period so that timeGetTime and the thread's waits are
    // finer. A zero m_TimerResolution tells the destructor no period was set.
    if (timeGetDevCaps(&tc, sizeof(tc)) == TIMERR_NOERROR) {
        m_TimerResolution = tc.wPeriodMin ? tc.wPeriodMin : 1;
        timeBeginPeriod(m_TimerResolution);
    }
    m_dwPrevSystemTime = timeGetTime();
    // Private time starts at the current system time, scaled, rather than at zero.
    m_rtPrivateTime = static_cast<REFERENCE_TIME>(UNITS / MILLISECONDS) * m_dwPrevSystemTime;

    if (!m_pSchedule) {
        // Auto-reset event: each SetEvent releases one wait of the advise thread.
        HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        m_pSchedule = ev ? new (std::nothrow) CAMSchedule(ev) : nullptr;
        if (!m_pSchedule) {
            if (ev)
                CloseHandle(ev);
            if (phr)
                *phr = E_OUTOFMEMORY;
            return;
        }
        m_bOwnSchedule = true;
        // The thread starts at once. If it cannot start, phr gets E_FAIL, but the schedule stays
        // owned and is deleted by the destructor.
        m_hThread = CreateThread(nullptr, 0, AdviseThreadFunction, this, 0, nullptr);
        if (!m_hThread && phr)
            *phr = E_FAIL;
    }
}

#ifdef UNICODE
CBaseReferenceClock::CBaseReferenceClock(LPCSTR, LPUNKNOWN pUnk, HRESULT* phr, CAMSchedule* pSched)
    : CBaseReferenceClock(static_cast<LPCTSTR>(nullptr), pUnk, phr, pSched)
{
}
#endif

CBaseReferenceClock::~CBaseReferenceClock()
{
    // The thread must stop before the schedule goes, because it waits on the schedule's event and
    // calls Advise.
    if (m_hThread) {
        m_bAbort = TRUE;
        TriggerThread();
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    if (m_bOwnSchedule) {
        const HANDLE ev = m_pSchedule->GetEvent();
        delete m_pSchedule;
        // Closed after the schedule is deleted, since the schedule's destructor leaves the event
        // open.
        CloseHandle(ev);
    }
    if (m_TimerResolution)
        timeEndPeriod(m_TimerResolution);
}

STDMETHODIMP CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IReferenceClock)
        return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* pTime)
{
    CheckPointer(pTime, E_POINTER);
    CAutoLock lock(this);
    const REFERENCE_TIME now = GetPrivateTime();
    HRESULT hr = S_FALSE;
    // Example: last returned time 500, private time 480 after a negative SetTimeDelta. The call
    // answers 500 with S_FALSE until the private time passes 500.
    if (now > m_rtLastGotTime) {
        m_rtLastGotTime = now;
        hr = S_OK;
    }
    *pTime = m_rtLastGotTime;
    return hr;
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                             DWORD_PTR* pdwAdviseCookie)
{
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    if (!hEvent)
        return E_INVALIDARG;
    const REFERENCE_TIME when = baseTime + streamTime;
    if (when <= 0 || when == MAX_TIME)
        return E_INVALIDARG;
    *pdwAdviseCookie = m_pSchedule->AddAdvisePacket(when, 0, reinterpret_cast<HANDLE>(hEvent), FALSE);
    return *pdwAdviseCookie ? NOERROR : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                 HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie)
{
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    if (!hSemaphore || startTime <= 0 || periodTime <= 0 || startTime == MAX_TIME)
        return E_INVALIDARG;
    *pdwAdviseCookie = m_pSchedule->AddAdvisePacket(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore), TRUE);
    return *pdwAdviseCookie ? NOERROR : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie)
{
    return m_pSchedule->Unadvise(dwAdviseCookie);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime()
{
    CAutoLock lock(this);
    const DWORD now = timeGetTime();
    // Unsigned difference: right across the 49-day wrap of timeGetTime.
    m_rtPrivateTime += static_cast<REFERENCE_TIME>(UNITS / MILLISECONDS) * static_cast<DWORD>(now - m_dwPrevSystemTime);
    m_dwPrevSystemTime = now;
    return m_rtPrivateTime;
}

STDMETHODIMP CBaseReferenceClock::SetTimeDelta(const REFERENCE_TIME& TimeDelta)
{
    {
        CAutoLock lock(this);
        m_rtPrivateTime += TimeDelta;
    }
    // Outside the lock. A forward jump may make advises due at once, and a backward one may leave
    // the thread's planned wait too short.
    TriggerThread();
    return NOERROR;
}

DWORD WINAPI CBaseReferenceClock::AdviseThreadFunction(LPVOID p)
{
    return static_cast<CBaseReferenceClock*>(p)->AdviseThread();
}

DWORD CBaseReferenceClock::AdviseThread()
{
    DWORD dwWait = INFINITE;
    for (;;) {
        // The first wait is INFINITE until an advise is added. The thread wakes on a new head, on
        // TriggerThread or on its timeout.
        WaitForSingleObject(m_pSchedule->GetEvent(), dwWait);
        if (m_bAbort)
            break;
        const REFERENCE_TIME now = GetPrivateTime();
        // What falls due within the next millisecond fires now: the wait cannot be finer.
        m_rtNextAdvise = m_pSchedule->Advise(now + UNITS / MILLISECONDS);
        if (m_rtNextAdvise == MAX_TIME) {
            dwWait = INFINITE;
        } else {
            // Example: next advise 3.5 ms after now gives ms = 3 and a 3 ms wait. An advise
            // already due gives ms below 1 and a 1 ms wait. The upper clamp keeps the wait a
            // finite DWORD below INFINITE.
            const LONGLONG ms = (m_rtNextAdvise - now) / (UNITS / MILLISECONDS);
            dwWait = ms < 1 ? 1 : (ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms));
        }
    }
    return 0;
}
