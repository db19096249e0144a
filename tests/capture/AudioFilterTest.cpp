// The audio capture filter as other modules and graphs see it: IZcfAudio through the raw slot
// table, the pin's type, packets stamped from the pause, and a stalled downstream that loses audio
// rather than holding up the recorder.
#include <gtest/gtest.h>

#include <cstring>

#include "AudioTestSupport.h"
#include "DialogDriver.h"
#include "DsTestSupport.h"

namespace {

// Positions of IZcfAudio's methods in its slot table as CallSlot reaches them; they start at 3
// because a COM interface begins with IUnknown's three methods, so a change in the interface's
// method order shows up here even where a call by name would still compile.
enum Slot {
    INITIALIZE = 3,
    IS_INITIALIZED = 4,
    IS_CAPTURING = 5,
    GET_FORMAT = 6,
    RESERVED_GET1 = 7,
    RESERVED_SET1 = 8,
    RESERVED_GET2 = 9,
    RESERVED_SET2 = 10,
};

constexpr DWORD kWaitMs = 20000;
// In 100 ns units: 8,820 / 176,400 = 0.05 s = 50 ms = 500,000 units.
constexpr LONGLONG BUFFER_TIME = 500000; // 8,820 bytes at 176,400 a second

class AudioFilterTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        FakeWaveIn::Get().Reset();
    }
    // Takes one reference with NonDelegatingAddRef and a second through the IZcfAudio query;
    // TearDown releases each one separately.
    void Make(const ZWaveInApi* waveIn, ZAudioRecorderFactory factory = {})
    {
        HRESULT hr = S_OK;
        m_filter = new CAudioCapture_Filter(nullptr, &hr, nullptr, waveIn, std::move(factory));
        m_filter->NonDelegatingAddRef();
        ASSERT_EQ(S_OK, m_filter->NonDelegatingQueryInterface(IID_IZcfAudio, reinterpret_cast<void**>(&m_audio)));
    }
    void TearDown() override
    {
        if (m_audio)
            m_audio->Release();
        if (m_filter)
            m_filter->NonDelegatingRelease();
        ComTest::TearDown();
    }
    // Starts at -1 so that a slot which never writes its output returns neither TRUE nor FALSE;
    // the slot's result code is ignored.
    BOOL Capturing()
    {
        BOOL capturing = -1;
        CallSlot(m_audio, IS_CAPTURING, &capturing);
        return capturing;
    }

    CAudioCapture_Filter* m_filter = nullptr;
    IZcfAudio* m_audio = nullptr;
};

// Only IS_INITIALIZED succeeds before Initialize; each failing query still clears its output, so
// the 0xAB fill and the 7s must come back as zeros across all 18 bytes of a WAVEFORMATEX with
// cbSize.
TEST_F(AudioFilterTest, BeforeInitializeEveryQueryFails)
{
    Make(FakeWaveInApi());
    BOOL flag = -1;
    EXPECT_EQ(ZCF_OK, CallSlot(m_audio, IS_INITIALIZED, &flag));
    EXPECT_FALSE(flag);
    flag = -1;
    EXPECT_EQ(ZCF_FAILED, CallSlot(m_audio, IS_CAPTURING, &flag));
    EXPECT_FALSE(flag);
    BYTE format[18];
    std::memset(format, 0xAB, sizeof format);
    EXPECT_EQ(ZCF_FAILED, CallSlot(m_audio, GET_FORMAT, reinterpret_cast<WAVEFORMATEX*>(format)));
    EXPECT_EQ(std::vector<BYTE>(18, 0), std::vector<BYTE>(format, format + 18));
    for (Slot get : {RESERVED_GET1, RESERVED_GET2}) {
        DWORD value = 7;
        EXPECT_EQ(ZCF_FAILED, CallSlot(m_audio, get, &value));
        EXPECT_EQ(0u, value);
    }
    for (Slot set : {RESERVED_SET1, RESERVED_SET2})
        EXPECT_EQ(ZCF_FAILED, CallSlot(m_audio, set, DWORD{1}));
    EXPECT_EQ(0, m_filter->GetPinCount());
}

TEST_F(AudioFilterTest, InitializeOnceGivesAPcmPinWithTheFormat)
{
    Make(FakeWaveInApi());
    WAVEFORMATEX given = StereoCdFormat();
    given.wFormatTag = 0x55; // the pin's type says PCM whatever tag the caller gave
    // Initialize works once: the second call fails even with different arguments.
    ASSERT_EQ(ZCF_OK, CallSlot(m_audio, INITIALIZE, static_cast<const WAVEFORMATEX*>(&given), DWORD{9}, DWORD{9}));
    EXPECT_EQ(ZCF_FAILED, CallSlot(m_audio, INITIALIZE, static_cast<const WAVEFORMATEX*>(&given), DWORD{0}, DWORD{0}));
    WAVEFORMATEX read = {};
    EXPECT_EQ(ZCF_OK, CallSlot(m_audio, GET_FORMAT, &read));
    // GET_FORMAT gives back the caller's format unchanged, tag included, while the pin's media
    // type below carries WAVE_FORMAT_PCM.
    EXPECT_EQ(0, std::memcmp(&given, &read, 18));
    BOOL capturing = -1;
    EXPECT_EQ(ZCF_OK, CallSlot(m_audio, IS_CAPTURING, &capturing));
    EXPECT_FALSE(capturing) << "stopped";
    for (Slot get : {RESERVED_GET1, RESERVED_GET2}) {
        DWORD value = 7;
        EXPECT_EQ(ZCF_FAILED, CallSlot(m_audio, get, &value));
    }

    ASSERT_EQ(1, m_filter->GetPinCount());
    CBasePin* pin = m_filter->GetPin(0);
    EXPECT_STREQ(L"Captured Audio Output Pin", pin->Name());
    CMediaType mt;
    ASSERT_EQ(S_OK, static_cast<CCapture_OutputPin*>(pin)->GetMediaType(0, &mt));
    EXPECT_EQ(MEDIATYPE_Audio, *mt.Type());
    EXPECT_EQ(MEDIASUBTYPE_PCM, *mt.Subtype());
    EXPECT_EQ(FORMAT_WaveFormatEx, *mt.FormatType());
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(1u, mt.GetSampleSize());
    ASSERT_EQ(18u, mt.FormatLength());
    WAVEFORMATEX expected = given;
    expected.wFormatTag = WAVE_FORMAT_PCM;
    EXPECT_EQ(0, std::memcmp(&expected, mt.Format(), 18));
    // Index 1 ends the list, so the pin offers exactly one media type.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, static_cast<CCapture_OutputPin*>(pin)->GetMediaType(1, &mt));
}

// With no wave-in device Initialize fails and leaves the filter uninitialised and pinless; these
// calls go through the interface by name rather than by slot.
TEST_F(AudioFilterTest, WithoutAWaveInDeviceThereIsNoPin)
{
    FakeWaveIn::Get().devices = 0;
    Make(FakeWaveInApi());
    const WAVEFORMATEX format = StereoCdFormat();
    EXPECT_EQ(ZCF_FAILED, m_audio->Initialize(&format, 0, 0));
    EXPECT_EQ(0, m_filter->GetPinCount());
    BOOL initialized = TRUE;
    m_audio->IsInitialized(&initialized);
    EXPECT_FALSE(initialized);
}

// A zero channel count still initialises, but Pause never opens the recorder and the filter never
// reports capturing.
TEST_F(AudioFilterTest, NoChannelsInitialisesButNeverCaptures)
{
    FakeRecorder* recorder = nullptr;
    Make(FakeWaveInApi(), [&] {
        auto made = std::make_unique<FakeRecorder>();
        recorder = made.get();
        return std::unique_ptr<CAudioCaptureBase>(std::move(made));
    });
    WAVEFORMATEX format = StereoCdFormat();
    format.nChannels = 0;
    ASSERT_EQ(ZCF_OK, m_audio->Initialize(&format, 0, 0));
    RunBounded("pause", kWaitMs, [&] { EXPECT_EQ(S_OK, m_filter->Pause()); });
    EXPECT_FALSE(Capturing());
    RunBounded("stop", kWaitMs, [&] { EXPECT_EQ(S_OK, m_filter->Stop()); });
    ASSERT_TRUE(recorder);
    EXPECT_EQ(0, recorder->Opens());
}

// The device never closes, yet Stop still returns S_OK and stops capturing after exactly
// CLOSE_ATTEMPTS tries; RunBounded bounds the wait so a hang fails the test instead of blocking
// it.
TEST_F(AudioFilterTest, StopReturnsWhenTheDeviceNeverCloses)
{
    Make(FakeWaveInApi());
    const WAVEFORMATEX format = StereoCdFormat();
    ASSERT_EQ(ZCF_OK, m_audio->Initialize(&format, 0, 0));
    RunBounded("pause", kWaitMs, [&] { EXPECT_EQ(S_OK, m_filter->Pause()); });
    ASSERT_TRUE(zctest::WaitUntil([&] { return Capturing() == TRUE; }, kWaitMs));
    FakeWaveIn::Get().closeFails = true;
    RunBounded("stop", kWaitMs, [&] { EXPECT_EQ(S_OK, m_filter->Stop()); });
    EXPECT_FALSE(Capturing());
    EXPECT_EQ(CAudioCapture::CLOSE_ATTEMPTS, FakeWaveIn::Get().closeAttempts.load());
}

// The fake recorder shares m_ticks with the graph, so the tests set the clock used for stamps.
// Format is virtual so a subclass can change the format before Initialize, and Connect comes after
// Initialize because the pin exists only once Initialize has run.
class AudioGraphTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        m_graph = std::make_unique<AudioGraph>();
        m_graph->Make(&m_ticks, [this] {
            auto made = std::make_unique<FakeRecorder>(&m_ticks);
            m_recorder = made.get();
            return std::unique_ptr<CAudioCaptureBase>(std::move(made));
        });
        const WAVEFORMATEX format = Format();
        ASSERT_EQ(ZCF_OK, m_graph->filter->Initialize(&format, 0, 0));
        ASSERT_EQ(S_OK, m_graph->Connect());
    }
    virtual WAVEFORMATEX Format() { return StereoCdFormat(); }
    void TearDown() override
    {
        m_graph.reset();
        ComTest::TearDown();
    }
    long Rendered() { return m_graph->sink->RenderedCount(); }

    // Close below the 32-bit wrap of the millisecond count, which the stamps cross.
    ManualTicks m_ticks{(1ULL << 32) - 100};
    FakeRecorder* m_recorder = nullptr;
    std::unique_ptr<AudioGraph> m_graph;
};

// The stamps of packets whose buffers end at `ends` (ticks), against the time of the pause.
void ExpectStamps(const std::vector<FakeRenderedFrame>& frames, const std::vector<ULONGLONG>& ends, ULONGLONG pausedAt)
{
    // Ticks are milliseconds and stamps are 100 ns units, hence the factor of 10,000. The stop
    // time is the buffer's end measured from the pause, and the start is 50 ms earlier but never
    // below 0. For an end at 30 ms: stop 300,000, start 0. For an end at 250 ms: stop 2,500,000,
    // start 2,000,000.
    const LONGLONG base = static_cast<LONGLONG>(pausedAt) * 10000;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const LONGLONG now = static_cast<LONGLONG>(ends[i]) * 10000;
        EXPECT_EQ(now - base, frames[i].stop);
        EXPECT_EQ(now - BUFFER_TIME > base ? now - base - BUFFER_TIME : 0, frames[i].start);
    }
}

TEST_F(AudioGraphTest, PacketsAreStampedFromThePauseAndFlaggedAfterEachStart)
{
    struct Case {
        const char* name;
        ULONGLONG runAfterMs;  // from the pause to Run
        LONGLONG firstEndMs;   // the first buffer ends this long after the pause
    };
    const Case cases[] = {
        {"the first buffer ends 30 ms after the pause: its start is 0", 0, 30},
        {"Run comes late: stamps still count from the pause", 200, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before Pause, because the stamps count from this moment and not from Run.
        const ULONGLONG pausedAt = m_ticks.GetTick64();
        RunBounded("pause", kWaitMs, [&] { m_graph->control->Pause(); });
        m_ticks.Advance(c.runAfterMs);
        RunBounded("run", kWaitMs, [&] { m_graph->control->Run(); });
        const long before = Rendered();
        // Each buffer moves the clock 50 ms on before it is stamped.
        m_ticks.Set(pausedAt + c.firstEndMs - 50);
        m_recorder->Feed(4);
        // The newest packet stays back: three of four arrive.
        ASSERT_TRUE(zctest::WaitUntil([&] { return Rendered() == before + 3; }, kWaitMs)) << Rendered();
        const auto all = m_graph->Frames();
        // The sink keeps frames from earlier cases, so only those rendered in this case are
        // checked.
        const std::vector<FakeRenderedFrame> frames(all.begin() + before, all.end());
        std::vector<ULONGLONG> ends;
        for (int i = 0; i < 3; ++i)
            ends.push_back(pausedAt + c.firstEndMs + 50 * i);
        ExpectStamps(frames, ends, pausedAt);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(static_cast<long>(FakeRecorder::BUFFER_BYTES), frames[i].length);
            EXPECT_EQ(i == 0, frames[i].discontinuity) << "only the first after each start";
            EXPECT_TRUE(frames[i].syncPoint);
        }
        RunBounded("stop", kWaitMs, [&] { m_graph->control->Stop(); });
        // Moves the next case's pause a second on from this one.
        m_ticks.Advance(1000);
    }
}

// A caller that leaves the average rate at 0: durations come from the opened format.
class AudioGraphWithoutAverageRateTest : public AudioGraphTest {
protected:
    WAVEFORMATEX Format() override
    {
        WAVEFORMATEX format = StereoCdFormat();
        format.nAvgBytesPerSec = 0;
        return format;
    }
};

// Run on a stopped graph pauses first, so pausedAt is read just before it. After Advance(1000),
// the buffer ends are 1,050 and 1,100 ms. Expecting a start 500,000 units before the stop shows
// that an 8,820-byte buffer still counts as 50 ms when the average rate is 0.
TEST_F(AudioGraphWithoutAverageRateTest, DurationsComeFromTheOpenedFormat)
{
    const ULONGLONG pausedAt = m_ticks.GetTick64();
    RunBounded("run", kWaitMs, [&] { m_graph->control->Run(); });
    m_ticks.Advance(1000);
    m_recorder->Feed(3);
    ASSERT_TRUE(zctest::WaitUntil([&] { return Rendered() == 2; }, kWaitMs)) << Rendered();
    ExpectStamps(m_graph->Frames(), {pausedAt + 1050, pausedAt + 1100}, pausedAt);
}

TEST_F(AudioGraphTest, AStalledDownstreamLosesAudioButNeverHoldsTheRecorder)
{
    // Paused, the sink keeps its first sample: nothing more leaves the pin.
    RunBounded("pause", kWaitMs, [&] { m_graph->control->Pause(); });
    m_recorder->FreeRun(1);
    // One packet more than fits in 1 MiB. With 8,820-byte buffers that is 118 + 1 = 119 packets,
    // or 1,049,580 bytes.
    const int full = static_cast<int>(1048576 / FakeRecorder::BUFFER_BYTES) + 1;
    ASSERT_TRUE(zctest::WaitUntil([&] { return m_graph->Queue().Count() >= full; }, kWaitMs)) << m_graph->Queue().Count();
    // From here the queue's count must stay at full while the recorder feeds at least 100 more
    // buffers, which shows the extra buffers are dropped rather than waited on.
    const long fedAtFull = m_recorder->Fed();
    ASSERT_TRUE(zctest::WaitUntil([&] { return m_recorder->Fed() >= fedAtFull + 100; }, kWaitMs))
        << "the recorder goes on at its pace";
    EXPECT_EQ(full, m_graph->Queue().Count());
    EXPECT_GE(m_graph->Queue().TotalBytes(), 1048576u);
    RunBounded("run", kWaitMs, [&] { m_graph->control->Run(); });
    ASSERT_TRUE(zctest::WaitUntil([&] { return Rendered() >= full; }, kWaitMs));
    RunBounded("stop", kWaitMs, [&] { m_graph->control->Stop(); });
    // Rendered stays below Fed because the buffers that arrived while the queue was full are gone;
    // Stop leaves the queue empty.
    EXPECT_LT(Rendered(), m_recorder->Fed()) << "what came while the queue was full is lost";
    EXPECT_EQ(0, m_graph->Queue().Count());
}

} // namespace
