#include "ZXManTimer.h"

#include "ZXConBase.h"

ZXManTimer::ZXManTimer()
    : m_hWnd(nullptr), m_dwLastID(kFirstLastID), m_pfnSetTimer(::SetTimer), m_pfnKillTimer(::KillTimer)
{
}

ZXManTimer::~ZXManTimer() { KillAllTimers(); }

void ZXManTimer::SetTimerFunctions(PFN_SETTIMER pfnSet, PFN_KILLTIMER pfnKill)
{
    m_pfnSetTimer = pfnSet ? pfnSet : ::SetTimer;
    m_pfnKillTimer = pfnKill ? pfnKill : ::KillTimer;
}

DWORD ZXManTimer::NextID()
{
    // Past the top the ids start over at 101, stepping over those still running.
    POSITION pos;
    do {
        if (m_dwLastID >= kLastUsableID)
            m_dwLastID = kFirstLastID;
        ++m_dwLastID;
    } while (m_idMap.Lookup(m_dwLastID, pos));
    return m_dwLastID;
}

int ZXManTimer::AddTimer(ZXConBase* control, int key, UINT periodMs)
{
    for (POSITION pos = m_timers.GetHeadPosition(); pos;) {
        STimer& timer = m_timers.GetNext(pos);
        if (timer.pControl == control && timer.nKey == key) {
            m_pfnSetTimer(m_hWnd, timer.dwID, periodMs, nullptr);
            timer.nPeriod = periodMs;
            return 1;
        }
    }
    const DWORD id = NextID();
    m_pfnSetTimer(m_hWnd, id, periodMs, nullptr);
    m_idMap[id] = m_timers.AddTail(STimer{control, key, periodMs, id});
    return 1;
}

int ZXManTimer::DispatchTimer(UINT_PTR id)
{
    POSITION pos;
    if (id > kLastUsableID || !m_idMap.Lookup(static_cast<DWORD>(id), pos))
        return 0;
    const STimer& timer = m_timers.GetAt(pos);
    timer.pControl->OnTimer(timer.nKey);
    return 1;
}

void ZXManTimer::KillAllTimers()
{
    if (IsWindow(m_hWnd))
        for (POSITION pos = m_timers.GetHeadPosition(); pos;)
            m_pfnKillTimer(m_hWnd, m_timers.GetNext(pos).dwID);
    m_timers.RemoveAll();
    m_idMap.RemoveAll();
}
