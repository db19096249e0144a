// The reference clock and its advise scheduler.
#include "DsTestSupport.h"

namespace {

// Reference time counts 100-ns units, so one millisecond is 10,000 of them.
constexpr REFERENCE_TIME kMs = UNITS / MILLISECONDS;

// A clock whose time moves only when the test says so.
class CManualClock : public CBaseReferenceClock {
public:
    explicit CManualClock(HRESULT* phr) : CBaseReferenceClock(NAME("manual clock"), nullptr, phr) {}
    // The base clock takes its time from here, so time moves only through Advance.
    REFERENCE_TIME GetPrivateTime() override
    {
        CAutoLock lock(this);
        return m_now;
    }
    void Advance(REFERENCE_TIME to)
    {
        {
            CAutoLock lock(this);
            m_now = to;
        }
        // The lock is dropped before the advise thread is woken, since that thread reads the time
        // through GetPrivateTime and would otherwise wait on it.
        TriggerThread();
    }

private:
    // Starting at 1000 ms leaves room to advise at later times and to move the private time
    // backwards.
    REFERENCE_TIME m_now = 1000 * kMs;
};

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Recorded so that TearDown can check every object the test made is gone.
        m_before = CBaseObject::ObjectsActive();
        HRESULT hr = S_OK;
        m_clock = new CManualClock(&hr);
        // A new object holds no references. This one is dropped by NonDelegatingRelease in
        // TearDown, after the one held in m_rc.
        m_clock->NonDelegatingAddRef();
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(m_clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&m_rc)), S_OK);
        // Auto-reset events, so a successful wait in Fires or IsSet also clears the event.
        for (HANDLE& ev : m_events)
            ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override
    {
        for (HANDLE ev : m_events)
            CloseHandle(ev);
        m_rc->Release();
        m_clock->NonDelegatingRelease();
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_before);
    }
    DWORD_PTR Advise(REFERENCE_TIME at, HANDLE ev)
    {
        DWORD_PTR cookie = 0;
        // Base 0 makes the stream time the absolute clock time to fire at; a valid cookie is never
        // zero.
        EXPECT_EQ(m_rc->AdviseTime(0, at, reinterpret_cast<HEVENT>(ev), &cookie), S_OK);
        EXPECT_NE(cookie, 0u);
        return cookie;
    }
    static bool IsSet(HANDLE ev) { return WaitForSingleObject(ev, 0) == WAIT_OBJECT_0; }
    // Five seconds leaves the advise thread time to run after Advance wakes it.
    static bool Fires(HANDLE ev) { return WaitForSingleObject(ev, 5000) == WAIT_OBJECT_0; }

    LONG m_before = 0;
    CManualClock* m_clock = nullptr;
    IReferenceClock* m_rc = nullptr;
    HANDLE m_events[4] = {};
};

TEST_F(ClockTest, AdvisesFireInTimeOrderOnlyWhenDue)
{
    // Registered out of order on purpose.
    Advise(1300 * kMs, m_events[2]);
    Advise(1100 * kMs, m_events[0]);
    Advise(1200 * kMs, m_events[1]);

    // Only the 1100 ms advise is due; the other two must stay unsignalled.
    m_clock->Advance(1100 * kMs);
    ASSERT_TRUE(Fires(m_events[0]));
    EXPECT_FALSE(IsSet(m_events[1]));
    EXPECT_FALSE(IsSet(m_events[2]));

    // At 1250 ms the 1200 ms advise is due, but the 1300 ms one is still ahead.
    m_clock->Advance(1250 * kMs);
    ASSERT_TRUE(Fires(m_events[1]));
    EXPECT_FALSE(IsSet(m_events[2]));

    m_clock->Advance(1300 * kMs);
    ASSERT_TRUE(Fires(m_events[2]));
    EXPECT_EQ(m_clock->GetSchedule()->GetAdviseCount(), 0u);
}

TEST_F(ClockTest, UnadvisedEventNeverFires)
{
    const DWORD_PTR cancelled = Advise(1100 * kMs, m_events[0]);
    Advise(1200 * kMs, m_events[1]);
    EXPECT_EQ(m_rc->Unadvise(cancelled), S_OK);
    // A cookie that was already removed answers S_FALSE.
    EXPECT_EQ(m_rc->Unadvise(cancelled), S_FALSE);

    // Once the later advise has fired, the scheduler has passed the cancelled one's time.
    m_clock->Advance(1200 * kMs);
    ASSERT_TRUE(Fires(m_events[1]));
    EXPECT_FALSE(IsSet(m_events[0]));
}

TEST_F(ClockTest, PeriodicAdviseReleasesOncePerPeriodUntilUnadvised)
{
    // A semaphore with room for 100 releases counts every period, where an event would merge them.
    HANDLE sem = CreateSemaphore(nullptr, 0, 100, nullptr);
    DWORD_PTR cookie = 0;
    ASSERT_EQ(m_rc->AdvisePeriodic(1100 * kMs, 100 * kMs, reinterpret_cast<HSEMAPHORE>(sem), &cookie), S_OK);

    for (int tick = 0; tick < 3; tick++) {
        m_clock->Advance((1100 + 100 * tick) * kMs);
        ASSERT_TRUE(Fires(sem)) << tick;
        // A wait on the semaphore takes one count, so a second count here would mean two releases
        // for one period.
        EXPECT_FALSE(IsSet(sem)) << tick; // exactly one release per period
    }
    // A late scheduler still counts every period that passed.
    m_clock->Advance(1600 * kMs);
    // Periods at 1400, 1500 and 1600 ms passed, so three counts are waiting.
    for (int missed = 0; missed < 3; missed++)
        ASSERT_TRUE(Fires(sem)) << missed;
    EXPECT_FALSE(IsSet(sem));

    EXPECT_EQ(m_rc->Unadvise(cookie), S_OK);
    // This later one-shot advise firing shows that the scheduler ran past the periodic advise's
    // next time without releasing it.
    Advise(1800 * kMs, m_events[0]);
    m_clock->Advance(1800 * kMs);
    ASSERT_TRUE(Fires(m_events[0]));
    EXPECT_FALSE(IsSet(sem));
    CloseHandle(sem);
}

TEST_F(ClockTest, RefusesTimesOutsideTheRange)
{
    DWORD_PTR cookie = 1;
    // Base plus stream is 0, 0, -5 and MAX_TIME in turn. Each must be refused, with the cookie
    // cleared from 1 to 0.
    struct Case {
        REFERENCE_TIME base, stream;
    } cases[] = {{0, 0}, {100, -100}, {-5, 0}, {0, MAX_TIME}};
    for (const Case& c : cases) {
        EXPECT_EQ(m_rc->AdviseTime(c.base, c.stream, reinterpret_cast<HEVENT>(m_events[0]), &cookie), E_INVALIDARG);
        EXPECT_EQ(cookie, 0u);
    }
    // A periodic advise is refused for a start time of zero and for a period of zero.
    EXPECT_EQ(m_rc->AdvisePeriodic(0, kMs, reinterpret_cast<HSEMAPHORE>(m_events[0]), &cookie), E_INVALIDARG);
    EXPECT_EQ(m_rc->AdvisePeriodic(kMs, 0, reinterpret_cast<HSEMAPHORE>(m_events[0]), &cookie), E_INVALIDARG);
    // A null cookie pointer gives E_POINTER.
    EXPECT_EQ(m_rc->AdviseTime(0, kMs, reinterpret_cast<HEVENT>(m_events[0]), nullptr), E_POINTER);
}

TEST_F(ClockTest, TimeNeverRunsBackwards)
{
    REFERENCE_TIME t = 0;
    EXPECT_EQ(m_rc->GetTime(&t), S_OK);
    EXPECT_EQ(t, 1000 * kMs);
    // S_FALSE means the time has not moved on since the last read.
    EXPECT_EQ(m_rc->GetTime(&t), S_FALSE); // not moved on
    m_clock->Advance(900 * kMs);
    // A private time moved back is not reported: the clock keeps its last value, 1000 ms, and
    // answers S_FALSE.
    EXPECT_EQ(m_rc->GetTime(&t), S_FALSE);
    EXPECT_EQ(t, 1000 * kMs);
    m_clock->Advance(1001 * kMs);
    EXPECT_EQ(m_rc->GetTime(&t), S_OK);
    EXPECT_EQ(t, 1001 * kMs);
}

TEST(RealClockTest, AdviseFiresAtItsTimeOnTheSystemTimer)
{
    HRESULT hr = S_OK;
    auto* clock = new CBaseReferenceClock(NAME("system clock"), nullptr, &hr);
    clock->NonDelegatingAddRef();
    ASSERT_EQ(hr, S_OK);
    IReferenceClock* rc = nullptr;
    ASSERT_EQ(clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc)), S_OK);

    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    REFERENCE_TIME now = 0;
    rc->GetTime(&now);
    DWORD_PTR cookie = 0;
    // Base now and stream 30 ms: due 30 ms after the time just read.
    ASSERT_EQ(rc->AdviseTime(now, 30 * kMs, reinterpret_cast<HEVENT>(ev), &cookie), S_OK);
    ASSERT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    REFERENCE_TIME fired = 0;
    rc->GetTime(&fired);
    // The scheduler may fire up to a millisecond early, never much more.
    EXPECT_GE(fired, now + 29 * kMs);

    CloseHandle(ev);
    rc->Release();
    clock->NonDelegatingRelease();
}

} // namespace
