/*
 * Keeps bytes per second in a ring of ten counters indexed by the calendar second modulo ten. Add
 * first clears the slots of any seconds skipped since the last addition, then counts the bytes.
 * GetAverage first advances the ring with a zero addition, then averages the newest
 * m_secondsWithData slots.
 */
#include "BandwidthMeter.h"

#include <string.h>
#include <time.h>

CBandwidthMeter::CBandwidthMeter() : m_lastSecond(-1), m_secondsWithData(0), m_total(0)
{
    memset(m_counters, 0, sizeof(m_counters));
}

void CBandwidthMeter::Add(DWORD bytes)
{
    Add(bytes, static_cast<LONGLONG>(time(nullptr)));
}

void CBandwidthMeter::Add(DWORD bytes, LONGLONG now)
{
    if (m_lastSecond == -1) {
        m_lastSecond = now;
        m_secondsWithData = 1;
    }
    if (now != m_lastSecond) {
        const LONGLONG gap = now - m_lastSecond;
        // Example: data at second 100, then at 103. The gap of 3 clears slots 1, 2 and 3 and makes
        // m_secondsWithData 1 + 3 = 4. A gap of 12 takes the else branch and gives 10.
        if (gap > 0 && gap < SECONDS) {
            for (LONGLONG s = m_lastSecond + 1; s <= now; ++s)
                m_counters[Slot(s)] = 0;
            const LONGLONG seconds = m_secondsWithData + gap;
            m_secondsWithData = static_cast<int>(seconds < SECONDS ? seconds : static_cast<LONGLONG>(SECONDS));
        } else {
            // Ten seconds or more without data; or the clock was set back, when the counters no
            // longer say which second they hold.
            memset(m_counters, 0, sizeof(m_counters));
            m_secondsWithData = gap > 0 ? static_cast<int>(SECONDS) : 1;
        }
        m_lastSecond = now;
    }
    m_counters[Slot(now)] += bytes;
    m_total += bytes;
}

DWORD CBandwidthMeter::GetAverage()
{
    return GetAverage(static_cast<LONGLONG>(time(nullptr)));
}

DWORD CBandwidthMeter::GetAverage(LONGLONG now)
{
    if (m_secondsWithData == 0)
        return 0;
    // A zero addition moves the window up to now, so seconds without data count as zeros and are
    // not stale slots; a backward clock empties the ring here too.
    Add(0, now);
    ULONGLONG sum = 0;
    for (int i = 0; i < m_secondsWithData; ++i)
        sum += m_counters[Slot(now - i)];
    return static_cast<DWORD>(sum / m_secondsWithData);
}
