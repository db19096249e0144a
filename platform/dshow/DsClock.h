// Reference clocks: a time source plus a scheduler thread that signals events (one-shot advises)
// and releases semaphores (periodic advises) when their time arrives.
#pragma once

#include "DsRefTime.h"
#include "DsSync.h"
#include "DsUnknown.h"

#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <dshow.h>

// The advise list, ordered by time. Thread-safe; whoever drives it calls Advise with the time now.
class CAMSchedule : private CBaseObject {
public:
    // `ev` is set whenever a new earliest advise arrives, so the driving thread can re-plan its wait.
    explicit CAMSchedule(HANDLE ev);
    ~CAMSchedule();

    DWORD GetAdviseCount();
    REFERENCE_TIME GetNextAdviseTime();

    // One-shot (event set at time1) or periodic (semaphore released at time1, then every time2).
    // Returns the cookie, 0 when out of memory.
    DWORD_PTR AddAdvisePacket(const REFERENCE_TIME& time1, const REFERENCE_TIME& time2, HANDLE h, BOOL periodic);
    // S_OK when the advise was pending, S_FALSE when it was not (already fired or unknown).
    HRESULT Unadvise(DWORD_PTR dwAdviseCookie);

    // Fires everything due at rtTime and returns the time of the next advise (MAX_TIME if none).
    REFERENCE_TIME Advise(const REFERENCE_TIME& rtTime);

    HANDLE GetEvent() const { return m_ev; }

private:
    struct CAdvisePacket {
        CAdvisePacket* m_next;
        DWORD_PTR m_cookie;
        REFERENCE_TIME m_rtEventTime;
        REFERENCE_TIME m_rtPeriod; // 0 for a one-shot advise
        HANDLE m_hNotify;
    };

    // Inserts in time order (after advises with the same time); true when it became the head.
    bool Insert(CAdvisePacket* p);

    CCritSec m_Serialize;
    CAdvisePacket* m_head;
    DWORD m_count;
    DWORD_PTR m_nextCookie;
    HANDLE const m_ev;
};

// IReferenceClock over GetPrivateTime (timeGetTime by default), which derived clocks replace.
// The clock is its own lock (CAutoLock lock(this)), as derived clocks expect.
class CBaseReferenceClock : public CUnknown, public IReferenceClock, public CCritSec {
public:
    // Without a schedule given, the clock makes its own and a thread that drives it.
    CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CAMSchedule* pSched = nullptr);
#ifdef UNICODE
    CBaseReferenceClock(LPCSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CAMSchedule* pSched = nullptr);
#endif
    virtual ~CBaseReferenceClock();

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IReferenceClock
    // Never runs backwards: S_FALSE (and the last time again) when the private time has not moved on.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    // Sets hEvent at baseTime + streamTime; E_INVALIDARG unless that is in (0, MAX_TIME).
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    // Releases hSemaphore at startTime and every periodTime after; both must be positive.
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    virtual REFERENCE_TIME GetPrivateTime();
    // Moves the private time; the scheduler re-checks what is due.
    STDMETHODIMP SetTimeDelta(const REFERENCE_TIME& TimeDelta);

    CAMSchedule* GetSchedule() const { return m_pSchedule; }
    // Wakes the scheduler thread to re-check due advises (after the time was moved).
    void TriggerThread() { SetEvent(m_pSchedule->GetEvent()); }

private:
    static DWORD WINAPI AdviseThreadFunction(LPVOID p);
    DWORD AdviseThread();

    REFERENCE_TIME m_rtPrivateTime;
    DWORD m_dwPrevSystemTime;
    REFERENCE_TIME m_rtLastGotTime;
    REFERENCE_TIME m_rtNextAdvise;
    UINT m_TimerResolution;
    volatile BOOL m_bAbort;
    HANDLE m_hThread;
    CAMSchedule* m_pSchedule;
    bool m_bOwnSchedule;
};
