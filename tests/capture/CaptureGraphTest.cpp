// The screen-capture filter in the platform's filter graph, feeding our test renderer, on a clock
// the test moves: stamps from the pause, the buffer grown on the first frame, a stalled downstream
// that holds back the grabber but not the studio, and repeated state cycles.
#include <gtest/gtest.h>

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

class CaptureGraphTest : public ComTest {
protected:
    void Build(ZTickSource64* ticks)
    {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&m_graph)));
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
        m_filter = NewVideoFilter(ticks);
        ASSERT_EQ(ZCF_OK, m_filter->Initialize(320, 240, 25, 1, 1));
        FakeRendererConfig config;
        config.acceptedSubtypes = {MEDIASUBTYPE_RGB24};
        config.useClock = false;
        m_sink = CFakeRenderer::Create(config);
        ASSERT_EQ(S_OK, m_graph->AddFilter(m_filter, L"capture"));
        ASSERT_EQ(S_OK, m_graph->AddFilter(m_sink, L"sink"));
        IPin* out = FindPinByDirection(m_filter, PINDIR_OUTPUT);
        IPin* in = FindPinByDirection(m_sink, PINDIR_INPUT);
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

TEST_F(CaptureGraphTest, StalledDownstreamBoundsTheQueueButNotTheSetters)
{
    RacingTicks& ticks = Racing();
    Build(&ticks);
    // Paused, the renderer holds its first sample: nothing more leaves the pin.
    RunBounded("pause", kWaitMs, [&] { m_control->Pause(); });
    // 92 frames are the first to reach 20 MiB; the grabber then waits for room.
    const int full = static_cast<int>(20971520 / FRAME_BYTES) + 1;
    ASSERT_TRUE(PumpUntil([&] { return Queue().Count() >= full; }, kWaitMs)) << Queue().Count();
    RunBounded("SetSourceRect while the grabber waits", 2000,
               [&] { EXPECT_EQ(ZCF_DONE, m_filter->SetSourceRect(0, 10, 10, 330, 250)); });
    EXPECT_EQ(full, Queue().Count());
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

} // namespace
