// The wave-input recorder against a driver the test plays: every finished buffer is collected and
// queued again however late the feeder runs, and closing never frees what the driver may still
// hold, nor waits for ever on a device that will not close.
#include <gtest/gtest.h>

#include <algorithm>

#include "AudioTestSupport.h"
#include "DialogDriver.h"
#include "DsTestSupport.h"

namespace {

struct Collected {
    std::atomic<long> buffers{0};
    std::atomic<long> bytes{0};
    std::atomic<int> opens{0};
};

ZAudioCallbacks CollectingCallbacks()
{
    return {
        [](DWORD, WORD, WORD, DWORD_PTR user) {
            reinterpret_cast<Collected*>(user)->opens++;
            return 1;
        },
        [](DWORD_PTR) {},
        [](const BYTE*, DWORD size, DWORD_PTR user) {
            auto* c = reinterpret_cast<Collected*>(user);
            c->bytes += static_cast<long>(size);
            c->buffers++;
        },
    };
}

class AudioRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { FakeWaveIn::Get().Reset(); }
    BOOL Open() { return m_recorder.Open(44100, 16, 2, CollectingCallbacks(), reinterpret_cast<DWORD_PTR>(&m_got)); }

    FakeWaveIn& m_driver = FakeWaveIn::Get();
    Collected m_got;
    CAudioCapture m_recorder{FakeWaveInApi()};
};

TEST_F(AudioRecorderTest, OpensTwentyBuffersOfFiftyMilliseconds)
{
    ASSERT_TRUE(Open());
    EXPECT_EQ(1, m_got.opens.load());
    EXPECT_EQ(20, m_driver.Queued());
    ASSERT_EQ(1, m_driver.Complete(1, 0x11));
    ASSERT_TRUE(zctest::WaitUntil([&] { return m_got.buffers == 1; }, 5000));
    EXPECT_EQ(8820, m_got.bytes.load());
}

TEST_F(AudioRecorderTest, RefusesFormatsWithAZero)
{
    const ZAudioCallbacks callbacks = CollectingCallbacks();
    const DWORD_PTR user = reinterpret_cast<DWORD_PTR>(&m_got);
    EXPECT_FALSE(m_recorder.Open(0, 16, 2, callbacks, user));
    EXPECT_FALSE(m_recorder.Open(44100, 0, 2, callbacks, user));
    EXPECT_FALSE(m_recorder.Open(44100, 16, 0, callbacks, user));
    EXPECT_TRUE(m_driver.Calls().empty()) << "the device is not touched";
}

TEST_F(AudioRecorderTest, AnOpenNoticeOtherThanOneClosesTheDeviceAgain)
{
    const ZAudioCallbacks refusing = {[](DWORD, WORD, WORD, DWORD_PTR) { return 0; }, nullptr, nullptr};
    EXPECT_FALSE(m_recorder.Open(44100, 16, 2, refusing, 0));
    const auto calls = m_driver.Calls();
    EXPECT_EQ("close", calls.back());
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "start"));
}

TEST_F(AudioRecorderTest, EveryBufferFinishedBetweenTwoRoundsIsCollected)
{
    ASSERT_TRUE(Open());
    // All twenty finish while the feeder is late: it must still take all of them and give them
    // back, or the device runs dry and recording stops for good.
    m_recorder.HoldFeederOnce(300);
    ASSERT_EQ(20, m_driver.Complete(20, 0x22));
    ASSERT_TRUE(zctest::WaitUntil([&] { return m_got.buffers == 20; }, 5000)) << m_got.buffers;
    ASSERT_TRUE(zctest::WaitUntil([&] { return m_driver.Queued() == 20; }, 5000)) << "re-queued: " << m_driver.Queued();
    for (long round = 1; round <= 3; ++round) {
        ASSERT_EQ(20, m_driver.Complete(20, 0x33));
        ASSERT_TRUE(zctest::WaitUntil([&] { return m_got.buffers == 20 + round * 20; }, 5000)) << m_got.buffers;
        ASSERT_TRUE(zctest::WaitUntil([&] { return m_driver.Queued() == 20; }, 5000));
    }
}

TEST_F(AudioRecorderTest, FailingStopStillResetsAndUnpreparesBeforeClosing)
{
    ASSERT_TRUE(Open());
    m_driver.stopFails = true;
    m_recorder.Close();
    std::vector<std::string> calls = m_driver.Calls();
    const auto stop = std::find(calls.begin(), calls.end(), "stop");
    ASSERT_NE(calls.end(), stop);
    const std::vector<std::string> expected = [] {
        std::vector<std::string> v{"stop", "reset"};
        v.insert(v.end(), 20, "unprepare");
        v.push_back("close");
        return v;
    }();
    EXPECT_EQ(expected, std::vector<std::string>(stop, calls.end()));
    EXPECT_EQ(0, m_driver.unprepareRefused.load()) << "every buffer was back from the device";
}

TEST_F(AudioRecorderTest, ACloseThatNeverSucceedsGivesUpAfterItsBound)
{
    ASSERT_TRUE(Open());
    m_driver.closeFails = true;
    RunBounded("close of a device that will not close", 20000, [&] { m_recorder.Close(); });
    EXPECT_EQ(CAudioCapture::CLOSE_ATTEMPTS, m_driver.closeAttempts.load());
    // The recorder can open again afterwards.
    m_driver.closeFails = false;
    EXPECT_TRUE(Open());
}

} // namespace
