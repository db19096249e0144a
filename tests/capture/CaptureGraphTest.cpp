// The screen-capture filter in the platform's filter graph, feeding our test renderer, on a clock
// the test moves: stamps from the pause, the buffer grown on the first frame, packets reused, a
// stalled downstream whose frames are dropped at the source and counted (IAMDroppedFrames on the
// pin) without holding back the studio, an allocator that gives no buffers, and repeated state
// cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "CFakeRenderer.h"
#include "CaptureTestSupport.h"
#include "DsTestSupport.h"

namespace {

constexpr DWORD kWaitMs = 20000;
constexpr LONGLONG PERIOD = 400000;
constexpr ULONGLONG PERIOD_MS = PERIOD / 10000;
constexpr long FRAME_BYTES = 320 * 240 * 3;

// Moves one frame period every time it is read, so the grabber makes frames as fast as it can.
class RacingTicks : public ZTickSource64 {
public:
    ULONGLONG GetTick64() override { return m_now.fetch_add(PERIOD_MS); }

private:
    std::atomic<ULONGLONG> m_now{1000};
};

// A memory allocator that counts the buffers asked of it.
class CCountingAllocator : public CMemAllocator {
public:
    explicit CCountingAllocator(HRESULT* phr) : CMemAllocator(L"CountingAllocator", nullptr, phr) {}
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override
    {
        ++m_asked;
        return CMemAllocator::GetBuffer(sample, start, stop, flags);
    }
    long Asked() const { return m_asked; }

private:
    std::atomic<long> m_asked{0};
};

// A sink of RGB24 frames whose input offers a counting allocator and counts what it receives.
class CCountingSink : public CBaseFilter {
public:
    CCountingSink() : CBaseFilter(L"CountingSink", nullptr, &m_lock, CLSID_NULL)
    {
        HRESULT hr = S_OK;
        m_allocator = new CCountingAllocator(&hr);
        m_allocator->NonDelegatingAddRef();
        m_pin = new Pin(this, &hr);
    }
    ~CCountingSink() override
    {
        delete m_pin;
        m_allocator->NonDelegatingRelease();
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    CCountingAllocator* Allocator() { return m_allocator; }
    long Received() const { return m_received; }

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(CCountingSink* sink, HRESULT* phr) : CBaseInputPin(L"CountingPin", sink, &sink->m_lock, phr, L"In"), m_sink(sink)
        {
            m_pAllocator = sink->m_allocator;
            m_pAllocator->AddRef();
        }
        HRESULT CheckMediaType(const CMediaType* pmt) override
        {
            return pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_RGB24 ? S_OK : S_FALSE;
        }
        STDMETHODIMP Receive(IMediaSample* sample) override
        {
            const HRESULT hr = CBaseInputPin::Receive(sample);
            if (hr == S_OK)
                ++m_sink->m_received;
            return hr;
        }

    private:
        CCountingSink* m_sink;
    };
    CCritSec m_lock;
    CCountingAllocator* m_allocator = nullptr;
    Pin* m_pin = nullptr;
    std::atomic<long> m_received{0};
};

class CaptureGraphTest : public ComTest {
protected:
    void Build(ZTickSource64* ticks)
    {
        FakeRendererConfig config;
        config.acceptedSubtypes = {MEDIASUBTYPE_RGB24};
        config.useClock = false;
        m_sink = CFakeRenderer::Create(config);
        BuildInto(ticks, m_sink);
    }
    void BuildInto(ZTickSource64* ticks, IBaseFilter* sink)
    {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&m_graph)));
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
        m_filter = NewVideoFilter(ticks);
        ASSERT_EQ(ZCF_OK, m_filter->Initialize(320, 240, 25, 1, 1));
        ASSERT_EQ(S_OK, m_graph->AddFilter(m_filter, L"capture"));
        ASSERT_EQ(S_OK, m_graph->AddFilter(sink, L"sink"));
        IPin* out = FindPinByDirection(m_filter, PINDIR_OUTPUT);
        IPin* in = FindPinByDirection(sink, PINDIR_INPUT);
        ASSERT_TRUE(out && in);
        EXPECT_EQ(S_OK, m_graph->ConnectDirect(out, in, nullptr));
        out->Release();
        in->Release();
    }
    void TearDown() override
    {
        if (m_control)
            RunBounded("graph Stop at teardown", kWaitMs, [&] { m_control->Stop(); });
        if (m_control)
            m_control->Release();
        if (m_graph)
            m_graph->Release();
        if (m_sink)
            m_sink->Release();
        if (m_filter)
            m_filter->NonDelegatingRelease();
        ComTest::TearDown();
    }
    // The grabber reads its clock until TearDown stops the graph: the clock lives in the fixture,
    // past the end of the test body.
    ManualTicks& Manual(ULONGLONG start) { return m_manual.emplace(start); }
    RacingTicks& Racing() { return m_racing.emplace(); }
    ZPacketQueue& Queue() { return static_cast<CCapture_OutputPin*>(m_filter->GetPin(0))->Queue(); }
    ZPacketPool& Pool() { return static_cast<CCapture_OutputPin*>(m_filter->GetPin(0))->Pool(); }
    // The counts as the pipeline reads them: IAMDroppedFrames from the filter's output pin.
    template <class F>
    void WithDroppedFrames(F read)
    {
        IPin* out = FindPinByDirection(m_filter, PINDIR_OUTPUT);
        IAMDroppedFrames* frames = nullptr;
        EXPECT_TRUE(out && SUCCEEDED(out->QueryInterface(IID_IAMDroppedFrames, reinterpret_cast<void**>(&frames))));
        if (frames) {
            read(frames);
            frames->Release();
        }
        if (out)
            out->Release();
    }
    struct Counts {
        long dropped = -1, delivered = -1, averageSize = -1;
    };
    Counts ReadCounts()
    {
        Counts c;
        WithDroppedFrames([&](IAMDroppedFrames* frames) {
            EXPECT_EQ(S_OK, frames->GetNumDropped(&c.dropped));
            EXPECT_EQ(S_OK, frames->GetNumNotDropped(&c.delivered));
            EXPECT_EQ(S_OK, frames->GetAverageFrameSize(&c.averageSize));
        });
        return c;
    }
    std::vector<long> DroppedNumbers()
    {
        std::vector<long> numbers(IAMDROPPED_HISTORY);
        long copied = -1;
        WithDroppedFrames([&](IAMDroppedFrames* frames) {
            EXPECT_EQ(S_OK, frames->GetDroppedInfo(static_cast<long>(numbers.size()), numbers.data(), &copied));
        });
        numbers.resize(copied < 0 ? 0 : static_cast<size_t>(copied));
        return numbers;
    }
    static constexpr int IAMDROPPED_HISTORY = CVideoCapture_OutputPin::DROP_HISTORY;
    long Rendered() { return m_sink->RenderedCount(); }

    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    CVideoCapture_Filter* m_filter = nullptr;
    CFakeRenderer* m_sink = nullptr;
    std::optional<ManualTicks> m_manual;
    std::optional<RacingTicks> m_racing;
};

TEST_F(CaptureGraphTest, FramesStampedFromThePauseAndBufferGrownOnTheFirst)
{
    ManualTicks& ticks = Manual(0xFFFFFFFFULL - PERIOD_MS); // the run crosses the 32-bit wrap
    Build(&ticks);
    ALLOCATOR_PROPERTIES before = {};
    ASSERT_EQ(S_OK, m_sink->AllocatorProperties(&before));
    EXPECT_EQ(320 * 240, before.cbBuffer);
    EXPECT_EQ(CVideoCapture_OutputPin::BUFFERS, before.cBuffers) << "a renderer holding one sample does not stall the pin";
    RunBounded("run", kWaitMs, [&] { EXPECT_TRUE(SUCCEEDED(m_control->Run())); });
    // The first frame is grabbed at the pause; each period one more, delivered one frame late.
    auto rendered = [&] { return static_cast<long>(m_sink->Signal().Get(m_sink->m_frames).size()); };
    for (long k = 1; k <= 3; ++k) {
        ASSERT_TRUE(PumpUntil([&] { return Queue().Count() + rendered() >= k; }, kWaitMs)) << "frame " << k << " grabbed";
        ticks.Advance(PERIOD_MS);
        ASSERT_TRUE(PumpUntil([&] { return rendered() >= k; }, kWaitMs)) << "frame " << k << " rendered";
    }
    const auto frames = m_sink->Signal().Get(m_sink->m_frames);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<LONGLONG>(i) * PERIOD, frames[i].start) << i;
        EXPECT_EQ(frames[i].start + PERIOD, frames[i].stop) << i;
        EXPECT_EQ(FRAME_BYTES, frames[i].length);
    }
    EXPECT_GE(m_sink->Signal().Get(m_sink->m_beginFlushes), 1);
    EXPECT_GE(m_sink->Signal().Get(m_sink->m_endFlushes), 1);
    ALLOCATOR_PROPERTIES after = {};
    ASSERT_EQ(S_OK, m_sink->AllocatorProperties(&after));
    EXPECT_EQ(FRAME_BYTES * 3 / 2, after.cbBuffer);
}

TEST_F(CaptureGraphTest, TheFirstSampleAfterEachStartIsADiscontinuityAndSyncPoint)
{
    ManualTicks& ticks = Manual(5000);
    Build(&ticks);
    auto rendered = [&] { return static_cast<long>(m_sink->Signal().Get(m_sink->m_frames).size()); };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "after a stop");
        const long before = rendered();
        RunBounded("run", kWaitMs, [&] { m_control->Run(); });
        for (long k = 1; k <= 2; ++k) {
            ASSERT_TRUE(PumpUntil([&] { return Queue().Count() >= 1; }, kWaitMs));
            ticks.Advance(PERIOD_MS);
            ASSERT_TRUE(PumpUntil([&] { return rendered() >= before + k; }, kWaitMs)) << "frame " << k;
        }
        const auto frames = m_sink->Signal().Get(m_sink->m_frames);
        EXPECT_TRUE(frames[before].discontinuity);
        EXPECT_TRUE(frames[before].syncPoint);
        EXPECT_FALSE(frames[before + 1].discontinuity);
        RunBounded("stop", kWaitMs, [&] { m_control->Stop(); });
    }
}

TEST_F(CaptureGraphTest, PacketsAreReusedAndDeliveredFramesCounted)
{
    ManualTicks& ticks = Manual(5000);
    Build(&ticks);
    auto rendered = [&] { return static_cast<long>(m_sink->Signal().Get(m_sink->m_frames).size()); };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "after a stop: counts start again");
        const long before = rendered();
        RunBounded("run", kWaitMs, [&] { m_control->Run(); });
        // One frame a period, each rendered before the next is grabbed: a steady stream.
        const long frames = 40;
        for (long k = 1; k <= frames; ++k) {
            ASSERT_TRUE(PumpUntil([&] { return Queue().Count() >= 1; }, kWaitMs)) << "frame " << k;
            ticks.Advance(PERIOD_MS);
            ASSERT_TRUE(PumpUntil([&] { return rendered() >= before + k; }, kWaitMs)) << "frame " << k;
        }
        // One packet held back, one being copied, one being filled: nothing made per frame.
        EXPECT_LE(Pool().Made(), 3);
        ASSERT_TRUE(PumpUntil([&] { return ReadCounts().delivered >= frames; }, kWaitMs));
        const Counts c = ReadCounts();
        EXPECT_EQ(0, c.dropped);
        EXPECT_EQ(frames, c.delivered);
        EXPECT_EQ(FRAME_BYTES, c.averageSize);
        RunBounded("stop", kWaitMs, [&] { m_control->Stop(); });
        EXPECT_EQ(frames, ReadCounts().delivered) << "a reading after the stop is the total";
    }
}

TEST_F(CaptureGraphTest, StalledDownstreamDropsAtTheSourceAndHoldsBackNeitherGrabberNorSetters)
{
    RacingTicks& ticks = Racing();
    Build(&ticks);
    // Paused, the renderer holds its first sample: nothing more leaves the pin.
    RunBounded("pause", kWaitMs, [&] { m_control->Pause(); });
    // 92 frames are the first to reach 20 MiB; every frame after them is dropped and counted.
    const int full = static_cast<int>(20971520 / FRAME_BYTES) + 1;
    ASSERT_TRUE(PumpUntil([&] { return Queue().Count() >= full; }, kWaitMs)) << Queue().Count();
    // Periods the racing clock let the grab thread miss count as drops too, also before the queue
    // filled: only the drops after that are the full queue's.
    const long droppedWhenFull = ReadCounts().dropped;
    ASSERT_TRUE(PumpUntil([&] { return ReadCounts().dropped >= droppedWhenFull + 10; }, kWaitMs))
        << "the grabber goes on";
    RunBounded("SetSourceRect while frames are dropped", 2000,
               [&] { EXPECT_EQ(ZCF_DONE, m_filter->SetSourceRect(0, 10, 10, 330, 250)); });
    EXPECT_EQ(full, Queue().Count());
    // The numbers of the latest drops, oldest first, each a frame period after the pause.
    const std::vector<long> numbers = DroppedNumbers();
    ASSERT_GE(numbers.size(), 10u);
    for (size_t i = 1; i < numbers.size(); ++i)
        EXPECT_LT(numbers[i - 1], numbers[i]) << i;
    for (size_t i = numbers.size() - 10; i < numbers.size(); ++i)
        EXPECT_GE(numbers[i], full) << "the queued frames came first";
    EXPECT_LE(Pool().Made(), full + 2) << "a dropped frame takes no packet";
    RunBounded("stop with a full queue", kWaitMs, [&] { m_control->Stop(); });
    EXPECT_EQ(0, Queue().Count());
    BOOL capturing = TRUE;
    m_filter->IsCapturing(&capturing);
    EXPECT_FALSE(capturing);
}

TEST_F(CaptureGraphTest, StateCyclesDoNotHang)
{
    RacingTicks& ticks = Racing();
    Build(&ticks);
    RunBounded("twenty cycles", 60000, [&] {
        for (int i = 0; i < 20; ++i) {
            m_control->Pause();
            m_control->Run();
            m_control->Stop();
        }
    });
    BOOL capturing = TRUE;
    m_filter->IsCapturing(&capturing);
    EXPECT_FALSE(capturing);
}

// An allocator decommitted under the pin (a downstream that stops first) gives no buffers until
// it is committed again: the pin waits for its stop, asking again only now and then, not every
// millisecond, and goes on by itself once buffers come back.
TEST_F(CaptureGraphTest, WithoutBuffersThePinWaitsInsteadOfPolling)
{
    RacingTicks& ticks = Racing();
    auto* sink = new CCountingSink;
    sink->AddRef();
    BuildInto(&ticks, sink);
    RunBounded("run", kWaitMs, [&] { m_control->Run(); });
    ASSERT_TRUE(PumpUntil([&] { return sink->Received() >= 2; }, kWaitMs)) << "the buffers grew to a frame";
    CCountingAllocator* allocator = sink->Allocator();
    allocator->Decommit();
    const long before = allocator->Asked();
    const ULONGLONG from = ::GetTickCount64();
    // A window to count in, not a wait for a condition: asking every millisecond would make
    // hundreds of asks here. The bound follows the window's real length, which a loaded machine
    // stretches.
    ::Sleep(1000);
    const long asked = allocator->Asked() - before;
    const ULONGLONG window = ::GetTickCount64() - from;
    EXPECT_LE(asked, static_cast<long>(window / CCapture_OutputPin::NO_BUFFER_WAIT_MS) + 5)
        << "asked " << asked << " times in " << window << " ms";
    const long received = sink->Received();
    allocator->Commit();
    EXPECT_TRUE(PumpUntil([&] { return sink->Received() > received; }, kWaitMs)) << "frames go on";
    RunBounded("stop", kWaitMs, [&] { m_control->Stop(); });
    sink->Release();
}

} // namespace
