// Periodic timers of skin controls, keyed by control and a key of the control's own, on the skin
// window's Win32 timers. WM_TIMER of the window comes back through DispatchTimer.
#pragma once

#include "framework.h"

class ZXConBase;

class ZXManTimer {
public:
    struct STimer {
        ZXConBase* pControl;
        int nKey;
        UINT nPeriod;
        DWORD dwID;
    };

    // The Win32 calls, replaceable so that tests can watch ids and periods.
    typedef UINT_PTR(WINAPI* PFN_SETTIMER)(HWND, UINT_PTR, UINT, TIMERPROC);
    typedef BOOL(WINAPI* PFN_KILLTIMER)(HWND, UINT_PTR);

    ZXManTimer();
    ~ZXManTimer();
    ZXManTimer(const ZXManTimer&) = delete;
    ZXManTimer& operator=(const ZXManTimer&) = delete;

    void SetWindow(HWND hWnd) { m_hWnd = hWnd; }
    void SetTimerFunctions(PFN_SETTIMER pfnSet, PFN_KILLTIMER pfnKill);

    // The same control and key again restarts its timer with the new period under the same id.
    int AddTimer(ZXConBase* control, int key, UINT periodMs);
    // 1 when the id is a control timer (its control got OnTimer), else 0.
    int DispatchTimer(UINT_PTR id);
    // There is no stop for one timer: a control's timer runs until the skin is cleared.
    void KillAllTimers();

    INT_PTR GetCount() const { return m_timers.GetCount(); }

protected:
    static const DWORD kFirstLastID = 100;
    static const DWORD kLastUsableID = 0x7FFFFF00;

    DWORD NextID();

    HWND m_hWnd;
    DWORD m_dwLastID;
    CList<STimer> m_timers;
    CMap<DWORD, DWORD, POSITION, POSITION> m_idMap;
    PFN_SETTIMER m_pfnSetTimer;
    PFN_KILLTIMER m_pfnKillTimer;
};
