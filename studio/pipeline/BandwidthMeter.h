// Bytes per second over the last ten seconds: one counter per second of the clock, reused modulo
// ten, and a running total.
#pragma once

#include <windows.h>

class CBandwidthMeter {
public:
    enum { SECONDS = 10 };

    CBandwidthMeter();

    // now: seconds of the calendar clock (time()); the forms without it read the clock.
    void Add(DWORD bytes);
    void Add(DWORD bytes, LONGLONG now);
    // Bytes per second over the seconds that hold data, 0 before any data.
    DWORD GetAverage();
    DWORD GetAverage(LONGLONG now);

    ULONGLONG GetTotal() const { return m_total; }
    DWORD GetCounter(int index) const { return m_counters[index]; }
    int GetSecondsWithData() const { return m_secondsWithData; }

private:
    static int Slot(LONGLONG second) { return static_cast<int>(((second % SECONDS) + SECONDS) % SECONDS); }

    DWORD m_counters[SECONDS];
    LONGLONG m_lastSecond;  // -1 before the first addition
    int m_secondsWithData;
    ULONGLONG m_total;
};
