// The audio capture filter on the machine's real wave input (under the test runner: the null
// sound device, one input that records silence, possibly faster than real time).
#include <gtest/gtest.h>

#include <algorithm>

#include "AudioTestSupport.h"
#include "DialogDriver.h"
#include "DsTestSupport.h"

namespace {

constexpr DWORD kWaitMs = 30000;
constexpr size_t SECOND_BYTES = 176400;

class AudioDeviceTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        if (waveInGetNumDevs() == 0)
            GTEST_SKIP() << "no wave input device on this machine";
        m_graph = std::make_unique<AudioGraph>();
        ASSERT_EQ(S_OK, m_graph->Build(nullptr, [this] {
            auto made = std::make_unique<CAudioCapture>();
            m_recorder = made.get();
            return std::unique_ptr<CAudioCaptureBase>(std::move(made));
        }));
    }
    void TearDown() override
    {
        m_graph.reset();
        ComTest::TearDown();
    }
    size_t Bytes()
    {
        size_t n = 0;
        m_graph->sink->Signal().Read([&] { n = m_graph->sink->m_bytes.size(); });
        return n;
    }

    CAudioCapture* m_recorder = nullptr;
    std::unique_ptr<AudioGraph> m_graph;
};

TEST_F(AudioDeviceTest, RecordingGoesOnAfterTheFeederFallsBehind)
{
    const ULONGLONG started = GetTickCount64();
    RunBounded("run", kWaitMs, [&] { m_graph->control->Run(); });
    ASSERT_TRUE(zctest::WaitUntil([&] { return Bytes() > 0; }, kWaitMs)) << "the device records";
    // Held back 1.5 s, the feeder finds every one of the 20 buffers finished.
    m_recorder->HoldFeederOnce(1500);
    ASSERT_TRUE(zctest::WaitUntil([&] { return GetTickCount64() - started >= 3000; }, kWaitMs));
    const size_t atThreeSeconds = Bytes();
    ASSERT_TRUE(zctest::WaitUntil([&] { return Bytes() >= atThreeSeconds + SECOND_BYTES / 2; }, kWaitMs))
        << "data keeps coming after the late round: " << Bytes();
    const ULONGLONG elapsed = GetTickCount64() - started;
    RunBounded("stop", kWaitMs, [&] { m_graph->control->Stop(); });

    const std::vector<BYTE> bytes = m_graph->Bytes();
    EXPECT_GE(bytes.size(), 3 * SECOND_BYTES);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](BYTE b) { return b == 0; })) << "silence";
    for (const FakeRenderedFrame& f : m_graph->Frames())
        EXPECT_EQ(8820, f.length);
    // How fast the device records, for the notes: seconds of audio per second of wall clock.
    std::printf("recorded %.2f s of audio in %.2f s\n", static_cast<double>(bytes.size()) / SECOND_BYTES,
                static_cast<double>(elapsed) / 1000.0);
}

TEST_F(AudioDeviceTest, StateCyclesDoNotHang)
{
    RunBounded("twenty cycles", 120000, [&] {
        for (int i = 0; i < 20; ++i) {
            m_graph->control->Pause();
            m_graph->control->Run();
            m_graph->control->Stop();
        }
    });
    BOOL capturing = TRUE;
    m_graph->filter->IsCapturing(&capturing);
    EXPECT_FALSE(capturing);
}

} // namespace
