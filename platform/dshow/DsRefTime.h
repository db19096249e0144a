// Reference time (100 ns units) with millisecond helpers.
#pragma once

#include <windows.h>
#ifndef NO_DSHOW_STRSAFE
#define NO_DSHOW_STRSAFE
#endif
#include <strmif.h>

#ifndef UNITS
// 100 ns units per second; dividing by MILLISECONDS gives 10,000 units per millisecond.
#define UNITS 10000000
#endif
#ifndef MILLISECONDS
#define MILLISECONDS (1000)
#endif
#ifndef MAX_TIME
#define MAX_TIME 0x7FFFFFFFFFFFFFFF
#endif
// Multiplies in 64 bits: 300,000 ms × 10,000 = 3,000,000,000, which is beyond 32-bit range but
// stays exact here.
#define MILLISECONDS_TO_100NS_UNITS(lMs) Int32x32To64((lMs), (UNITS / MILLISECONDS))

inline LONG ConvertToMilliseconds(const REFERENCE_TIME& rt)
{
    // Integer division truncates toward zero: 25,000 units gives 2 ms and -25,000 gives -2.
    return static_cast<LONG>(rt / (UNITS / MILLISECONDS));
}

class CRefTime {
public:
    REFERENCE_TIME m_time;

    CRefTime() : m_time(0) {}
    CRefTime(LONG msecs) : m_time(MILLISECONDS_TO_100NS_UNITS(msecs)) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}

    operator REFERENCE_TIME() const { return m_time; }

    CRefTime& operator=(const CRefTime& rt) = default;
    CRefTime& operator=(const LONGLONG ll)
    {
        m_time = ll;
        return *this;
    }
    CRefTime& operator+=(const CRefTime& rt)
    {
        m_time += rt.m_time;
        return *this;
    }
    CRefTime& operator-=(const CRefTime& rt)
    {
        m_time -= rt.m_time;
        return *this;
    }

    LONG Millisecs() const { return ConvertToMilliseconds(m_time); }
    LONGLONG GetUnits() const { return m_time; }
};
